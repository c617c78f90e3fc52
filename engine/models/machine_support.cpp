// Machine support routines (see machine_support.h).
//
// Reads:  NEXC and the machine record in STOR (s2_).
// Writes: the record slots each routine names; numbered message 264 on the
//         console.

#include "models/machine_support.h"

#include <array>
#include <cmath>

#include <string>

#include "casefiles/records.h"
#include "casefiles/routines.h"
#include "kernel/records.h"
#include "kernel/routines.h"

namespace korva {
namespace {

// Works on one machine record in STOR, reached through S(), so that the routines pass results to
// each other by leaving them in slots. Saturation curves are turned once into factors relative to
// their first point and are then only read by the lookup. param_ fills a record from a size table
// and calls satm_ and sat_ to bring its curves into that form. xinv_ must have filled the inverse
// matrices of both axes before axis_ multiplies by them. trdqo_ stands apart and uses its
// arguments alone.
constexpr int kCurvePairs = 9;
constexpr Int kNotMonotonic = 264;
constexpr double kThirdTurn = 2.094395102393195;  // 2*pi/3

// Slot k of the machine record.
double& S(int k) { return s2_.STOR(s2_.NEXC + k); }

// a / b, or `fallback` when b is zero or the quotient is not finite.
double ratio(double a, double b, double fallback) {
    // The quotient is tested as well because a tiny non-zero divisor can still overflow.
    if (b == 0.0) return fallback;
    const double q = a / b;
    return std::isfinite(q) ? q : fallback;
}

// Slots of pair p (0 = point 0) of the curve at `isat`.
int current_slot(int isat, int p) { return isat + 2 * (p - 1); }
// For the curve at 63, pair 1 lies in slots 63 and 64, pair 9 in 79 and 80, and point 0 in 61 and
// 62.
int value_slot(int isat, int p) { return isat + 2 * p - 1; }

// Number of valid pairs (1..9) before the first negative current.
int valid_pairs(int isat) {
    // The limit of nine is tested first, so a full curve needs no end marker and the slot after it
    // is not read.
    int n = 0;
    while (n < kCurvePairs && S(current_slot(isat, n + 1)) >= 0.0) ++n;
    return n;
}

void warn_not_monotonic() {
    const Int n = kNotMonotonic, zero = 0;
    const double rzero = 0.0;
    const char blank = ' ';
    outmsg_(&n, &zero, &zero, &zero, &rzero, &rzero, &blank, 1);
}

void normalise(int isat) {
    // The ratio of value to current at the first pair is the unsaturated slope. It is taken before
    // the loop, which overwrites that pair.
    const double x0 = ratio(S(isat + 1), S(isat), 0.0);
    S(isat - 1) = 1.0;
    double scale = 1.0;
    if (isat == 63) scale = ratio(std::sqrt(2.0) * x0, S(28), 1.0);
    if (isat == 83) scale = ratio(x0, S(27) + S(29), 1.0);
    const int n = valid_pairs(isat);
    for (int p = 1; p <= n; ++p) {
        double& cur = S(current_slot(isat, p));
        double& val = S(value_slot(isat, p));
        // The factor needs the unscaled current, so it is formed before cur is scaled. For
        // kLargerCurve2, x0 = 0.286/1.196 = 0.2391, and the second pair gives 0.4/(1.82 * 0.2391)
        // = 0.919. With the medium class, scale = 0.2391/(0.046 + 0.122) = 1.423, which moves the
        // first current from 1.196 to 1.702.
        val = ratio(val, cur * x0, 1.0);
        cur *= scale;
    }
}

void check(int isat) {
    const int n = valid_pairs(isat);
    for (int p = 1; p <= n; ++p) {
        // Equal neighbours pass. Pair 1 is compared with point 0, and the first offending pair
        // ends the check, so a curve gives at most one message per call.
        if (S(current_slot(isat, p)) < S(current_slot(isat, p - 1)) ||
            S(value_slot(isat, p)) > S(value_slot(isat, p - 1))) {
            warn_not_monotonic();
            return;
        }
    }
}

struct Lookup {
    double f;
    double fs;
};

Lookup lookup(double i, int isat) {
    const auto cur = [isat](int p) { return S(current_slot(isat, p)); };
    const auto val = [isat](int p) { return S(value_slot(isat, p)); };
    const int n = valid_pairs(isat);
    if (n < 1) return {1.0, 1.0};
    for (int p = 1; p <= n; ++p) {
        if (cur(p) > i) {
            const double span = cur(p) - cur(p - 1);
            // From the second pair on, the failed test of the pair before ensures cur(p - 1) <= i
            // < cur(p), so the span is positive. The guard serves the first segment, where the
            // current of point 0 has not been compared with i.
            if (span <= 0.0) return {val(p - 1), val(p - 1)};
            const double f = val(p - 1) + (i - cur(p - 1)) * (val(p) - val(p - 1)) / span;
            // Slope of current times factor between the two points. Between (0.099, 1.0) and
            // (0.148, 0.98), i = 0.12 gives f = 0.991 and fs = 0.04604/0.049 = 0.940.
            const double fs = (val(p) * cur(p) - val(p - 1) * cur(p - 1)) / span;
            return {f, fs};
        }
    }
    // Beyond the last valid pair: exponential through the last two points.
    const double span = cur(n) - cur(n - 1);
    const double q = ratio(val(n), val(n - 1), 0.0);
    if (span <= 0.0 || q <= 0.0) return {val(n), val(n)};
    // Chosen so that f equals val(n) at cur(n), which joins the curve without a jump. For (0.894,
    // 0.561) and (1.219, 0.428), alpha = 0.833, and one more span out, at 1.544, f has fallen by
    // the same ratio to 0.327.
    const double alpha = std::log(q) / (cur(n - 1) - cur(n));
    const double f = val(n - 1) * std::exp((cur(n - 1) - i) * alpha);
    // Does not depend on i: past the last pair the incremental factor stays at that of the last
    // segment.
    const double fs = (val(n) * cur(n) - val(n - 1) * cur(n - 1)) / span;
    return {f, fs};
}

// Typical data of one size class of squirrel-cage machine.
struct SizeClass {
    double r1, x27, x28, x29, x4, x5, x6, k58, x59, point0_value;
    std::array<double, 18> curve1;  // nine pairs, slots 63..80
};

constexpr SizeClass kSmall{0.0767, 0.0799, 1.917, 0.171, 0.424, 0.071, 0.311, 136.0, 0.01, 1.0,
                           {0.099, 1.0, 0.148, 0.98, 0.194, 0.978, 0.246, 0.965, 0.301, 0.941, 0.358, 0.923,
                            0.424, 0.886, 0.894, 0.561, 1.219, 0.428}};
constexpr SizeClass kMedium{0.066, 0.046, 3.86, 0.122, 0.105, 0.298, 0.018, 200.0, 0.008, 1.0,
                            {0.151, 1.0, 0.215, 0.984, 0.248, 0.975, 0.307, 0.919, 0.342, 0.88, 0.377, 0.838,
                             0.429, 0.77, 0.493, 0.684, 0.555, 0.646}};
// The first value, 0.5, lies outside the window satm_ tests, so param_ has this curve converted to
// factors. The medium curve starts at 1.0 and passes unchanged.
constexpr SizeClass kLarge{0.015, 0.091, 6.319, 0.1418, 0.0539, 0.0507, 0.0095, 373.3, 0.0062, 0.0,
                           {0.078, 0.5, 0.111, 0.7, 0.128, 0.8, 0.159, 0.938, 0.177, 1.0, 0.195, 1.05, 0.222,
                            1.1, 0.255, 1.125, 0.287, 1.197}};

constexpr std::array<double, 18> kSmallCurve2 = {0.781, 1.0,   0.995, 0.951, 1.312, 0.934, 1.637, 0.872, 2.094,
                                                 0.824, 2.856, 0.759, 3.821, 0.7,   4.714, 0.659, 5.287, 0.642};
// The pair of -1.0 ends the curve after four points; param_ copies the first ten numbers, marker
// included.
constexpr std::array<double, 12> kLargerCurve2 = {1.196, 0.286, 1.82, 0.4, 2.861, 0.564, 5.882, 0.981, -1.0, -1.0};

}  // namespace

namespace machine {

void read_data_record(std::string_view routine, int number, fio::InList items) {
    constexpr char kMarker[] = "MACHINE-RECORD:";
    const std::string who(routine);
    for (;;) {
        // Set again on each pass, since an INCLUDE: has left its own keyword here.
        fnames_.CURKEY = kMarker;
        rdcmnt_();
        if (!fnames_.CURKEY.equals("INCLUDE:")) break;
    }
    if (!fnames_.CURKEY.equals(kMarker)) {
        const std::string found = fnames_.CURKEY.str();
        fio::write_list(io_.IUOUT, {who + ": machine data record " + std::to_string(number) + " is missing" +
                                    (found.empty() ? std::string() : " (found " + found + ")")});
        quit(routine, 1);
    }
    if (fio::read_list(fnames_.IUNIT, items) != fio::IoStatus::ok) {
        say_read_failure(fio::IoStatus::error,
                         {who + ": machine data record " + std::to_string(number) + " cannot be read"});
        quit(routine, 1);
    }
}

}  // namespace machine
}  // namespace korva

using namespace korva;

extern "C" {

int sat_(const Int* isat) {
    const int k = *isat;
    const double v0 = S(k - 1);
    // Written as a negation so that a NaN also leads to normalising. normalise() sets this slot to
    // 1.0, which keeps a second call from scaling the currents again.
    if (!(v0 > 0.999 && v0 <= 1.001)) normalise(k);
    check(k);
    return 0;
}

int satrn_(const double* i, double* f, double* fs, const Int* isat) {
    const Lookup r = lookup(*i, *isat);
    *f = r.f;
    *fs = r.fs;
    return 0;
}

int satm_() {
    if (S(64) >= 0.999 && S(64) < 1.001) return 0;
    const double x1 = S(27);
    // Slot 27 is taken off the slope, leaving the magnetising part. For the large class, 0.5/0.078
    // - 0.091 = 6.319; the second pair gives (0.7/0.111 - 0.091)/6.319 = 0.984. Currents are left
    // unscaled.
    const double x0 = ratio(S(64), S(63), 0.0) - x1;
    S(62) = 1.0;
    const int n = valid_pairs(63);
    for (int p = 1; p <= n; ++p) {
        double& val = S(value_slot(63, p));
        val = ratio(ratio(val, S(current_slot(63, p)), 0.0) - x1, x0, 1.0);
    }
    return 0;
}

int param_() {
    // Must be read before slot 24 receives the resistance. A further call needs a negative rating
    // put back there first.
    const double hp = -S(24);
    const SizeClass& c = hp <= 10.0 ? kSmall : (hp <= 500.0 ? kMedium : kLarge);
    S(24) = c.r1;
    S(27) = c.x27;
    S(28) = c.x28;
    S(29) = c.x29;
    S(4) = c.x4;
    S(5) = c.x5;
    S(6) = c.x6;
    // A zero divisor leaves slot 58 as it stood.
    if (S(60) != 0.0) S(58) = c.k58 / S(60);
    S(59) = c.x59;
    S(61) = 0.0;
    S(62) = c.point0_value;
    for (int k = 0; k < 18; ++k) S(63 + k) = c.curve1[k];
    if (hp <= 10.0) {
        S(81) = 0.0;
        S(82) = 1.0;
        for (int k = 0; k < 18; ++k) S(83 + k) = kSmallCurve2[k];
        return 0;
    }
    // Needs slot 27 and the first curve, both stored above.
    satm_();
    S(81) = 0.0;
    // A zero here makes sat_ normalise the second curve, using slots 27 and 29 from above.
    S(82) = 0.0;
    for (int k = 0; k < 10; ++k) S(83 + k) = kLargerCurve2[k];
    const Int second = 83;
    sat_(&second);
    return 0;
}

int xinv_(const Int* istart, const Int* nwind) {
    const int s = *istart;
    const double xm = S(s + 1);
    const double x1 = xm + S(54);
    const double x4 = xm + S(s + 2);
    const double x3 = x4 + S(s + 3);
    const double x5 = x4 + S(s + 4);
    std::array<double, 6> a{};  // 11, 12, 13, 22, 23, 33
    if (*nwind == 2) {
        a = {x3, -xm, 0.0, x1, 0.0, 0.0};
    } else {
        // Cofactors of the symmetric matrix with rows (x1, xm, xm), (xm, x3, x4), (xm, x4, x5).
        // The determinant below expands along its first row and serves both forms, as a 13 of zero
        // drops out. With two windings, xm = 2, x1 = 2.1 and x3 = 2.2 give d = 0.62 and entries
        // 3.548, -3.226 and 3.387.
        a = {x5 * x3 - x4 * x4, (x4 - x5) * xm, (x4 - x3) * xm, x1 * x5 - xm * xm, xm * xm - x1 * x4,
             x1 * x3 - xm * xm};
    }
    const double d = (a[1] + a[2]) * xm + x1 * a[0];
    for (int k = 0; k < 6; ++k) S(s + 13 + k) = ratio(a[k], d, 0.0);
    return 0;
}

int axis_(const double* cd, double* dd, const double* cq, double* dq, Int* id, Int* iq) {
    *id += 13;
    *iq += 13;
    // Multiplies by a symmetric matrix of which only the upper triangle is stored, in the order
    // xinv_ writes it.
    const auto apply = [](int base, const std::array<double, 3>& v, double* out) {
        const double a11 = S(base), a12 = S(base + 1), a13 = S(base + 2);
        const double a22 = S(base + 3), a23 = S(base + 4), a33 = S(base + 5);
        out[0] = a11 * v[0] + a12 * v[1] + a13 * v[2];
        out[1] = a12 * v[0] + a22 * v[1] + a23 * v[2];
        out[2] = a13 * v[0] + a23 * v[1] + a33 * v[2];
    };
    const double psi_d = S(54) * cd[0] + (cd[0] + cd[1] + cd[2]) * S(1);
    const double psi_q = (cq[0] + cq[1] + cq[2]) * S(31) + S(54) * cq[0];
    // Voltage left for each winding after its resistive drop. The speed terms couple the axes with
    // opposite signs, and the third windings have no driving term.
    const std::array<double, 3> sd = {S(7) - S(24) * cd[0] - S(30) * psi_q, S(8) - S(5) * cd[1], -S(6) * cd[2]};
    const std::array<double, 3> sq = {S(37) - S(24) * cq[0] + S(30) * psi_d, S(38) - S(35) * cq[1],
                                      -S(36) * cq[2]};
    apply(*id, sd, dd);
    apply(*iq, sq, dq);
    return 0;
}

int trdqo_(double* a, double* b, double* c, double* d, double* q, double* o, const double* theta, const Int* dir) {
    // Cosines a third of a turn apart sum to zero, so the third follows from the other two. At
    // theta = 0, phases 1, -0.5, -0.5 give d = 1, q = 0 and o = 0.
    const double c1 = std::cos(*theta), c2 = std::cos(*theta - kThirdTurn), c3 = -c1 - c2;
    const double s1 = std::sin(*theta), s2 = std::sin(*theta - kThirdTurn), s3 = -s1 - s2;
    if (*dir >= 0) {
        *d = 0.666666666666667 * (c1 * *a + c2 * *b + c3 * *c);
        *q = 0.666666666666667 * (s1 * *a + s2 * *b + s3 * *c);
        *o = 0.333333333333333 * (*a + *b + *c);
    } else {
        // Copies taken first, so that writing the phases cannot disturb the inputs if a caller
        // passes the same variables for both.
        const double dd = *d, qq = *q, oo = *o;
        *a = c1 * dd + s1 * qq + oo;
        *b = c2 * dd + s2 * qq + oo;
        *c = c3 * dd + s3 * qq + oo;
    }
    return 0;
}
}
