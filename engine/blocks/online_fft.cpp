// On-line harmonic analysis (see online_fft.h).
//
// Reads:  TIME, DELT, DATAINIT (s1_).
// Writes: the claimed STOR and STORF slots, NEXC (s2_), NSTORF (storage_);
//         the console output unit, before an abort.

#include "blocks/online_fft.h"

#include <array>
#include <cmath>
#include <string>

#include "casefiles/routines.h"
#include "casefiles/services.h"
#include "kernel/fio.h"
#include "kernel/records.h"
#include "kernel/storage_claim.h"
#include "models/dense_matrix.h"

namespace korva::fft {
namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kHalfPi = 1.5707963267948966;
constexpr double kDegreesPerRadian = 57.29577951308232;
constexpr double kRmsOfPeak = 0.707106781186548;
constexpr double kNothing = 1e-20;
constexpr int kMaxSamples = 512;
constexpr char kRoutine[] = "ON_LINE_FFT";

// A sample falls due on the step whose time it reaches within this fraction
// of a step.  The next-sample time is a running sum, and a snapshot keeps it
// to 16 significant digits: a sample instant that falls on a step time must
// not move to the next step by a rounding in the last digits, whether the
// run started from data or from a snapshot.
constexpr double kDueMargin = 1e-6;

// Normalised frequency of table index j: 216 = 0.84375 * 256.
constexpr double kTableScale = 216.0;

// Storage layout of the anti-aliasing filter.
constexpr int kFilterSlots = 49;
constexpr int kFilterOrder = 6;
constexpr int kInputVector = 36;   // slots 37..42
constexpr int kFilterState = 42;   // slots 43..48
constexpr int kFilterInput = 49;

// Coefficients of the normalised sixth-order Butterworth polynomial,
// a0 .. a6.
constexpr std::array<double, 7> kButterworth6{1.0,
                                              3.863703305156273,
                                              7.464101615137755,
                                              9.141620172685641,
                                              7.464101615137755,
                                              3.863703305156273,
                                              1.0};

// Prints the lines of a refusal, one each as they stand, and ends the run.
[[noreturn]] void refuse(std::initializer_list<std::string> lines) {
    for (const std::string& l : lines) fio::write_fmt(io_.IUOUT, "(a)", {l});
    quit(kRoutine, 0);
}

void check_harmonic_count(Int nh) {
    if (allowed_harmonic_count(nh)) return;
    refuse({"ERROR: ON LINE FFT",
            "Number of Harmonics in On-Line Frequency Scanner is " + std::to_string(nh) + ";",
            "it must be 7, 15, 31, 63, 127 or 255."});
}

void check_fundamental(double f0) {
    if (f0 > 0.0) return;  // also refuses NaN
    refuse({"ERROR: ON LINE FFT", "Fundamental frequency of On-Line Frequency Scanner must be above zero."});
}

// cos and sin of 2*pi*j/512, j = 0..255: the twiddle factors of every
// transform length (length M uses every (512/M)-th entry).
struct Twiddles {
    std::array<double, kMaxSamples / 2> c{};
    std::array<double, kMaxSamples / 2> s{};
    Twiddles() {
        for (int j = 0; j < kMaxSamples / 2; ++j) {
            const double a = kTwoPi * j / kMaxSamples;
            c[j] = std::cos(a);
            s[j] = std::sin(a);
        }
    }
};

const Twiddles& twiddles() {
    static const Twiddles t;
    return t;
}

// Discrete Fourier transform Y(h) = sum x_k exp(-2 pi i h k / m) of m real
// samples (m a power of two up to 512), radix 2, decimation in time.
void transform(const double* x, int m, double* re, double* im) {
    int bits = 0;
    while ((1 << bits) < m) ++bits;
    for (int k = 0; k < m; ++k) {
        int r = 0;
        for (int b = 0; b < bits; ++b) r |= ((k >> b) & 1) << (bits - 1 - b);
        re[r] = x[k];
        im[r] = 0.0;
    }
    const Twiddles& w = twiddles();
    for (int len = 2; len <= m; len <<= 1) {
        const int half = len / 2;
        const int stride = kMaxSamples / len;
        for (int start = 0; start < m; start += len) {
            for (int j = 0; j < half; ++j) {
                const double wr = w.c[j * stride];
                const double wi = -w.s[j * stride];
                const int p = start + j;
                const int q = p + half;
                const double tr = wr * re[q] - wi * im[q];
                const double ti = wr * im[q] + wi * re[q];
                re[q] = re[p] - tr;
                im[q] = im[p] - ti;
                re[p] += tr;
                im[p] += ti;
            }
        }
    }
}

struct Tables {
    std::array<double, kMaxHarmonics> mag{};
    std::array<double, kMaxHarmonics> phs{};
    Tables() {
        // The sixth-order Butterworth polynomial is the product of three
        // quadratics p^2 + 2 sin(t) p + 1, t = 15, 45 and 75 degrees; each
        // lags by atan2(2 sin(t) w, 1 - w^2), which runs from 0 to pi.
        for (int j = 1; j <= kMaxHarmonics; ++j) {
            const double w = j / kTableScale;
            mag[j - 1] = std::sqrt(1.0 + std::pow(w, 12));
            double lag = 0.0;
            for (const double t : {kPi / 12.0, kPi / 4.0, 5.0 * kPi / 12.0}) {
                lag += std::atan2(2.0 * std::sin(t) * w, 1.0 - w * w);
            }
            phs[j - 1] = lag;
        }
    }
};

const Tables& tables() {
    static const Tables t;
    return t;
}

}  // namespace

bool allowed_harmonic_count(Int nh) {
    switch (nh) {
        case 7:
        case 15:
        case 31:
        case 63:
        case 127:
        case 255:
            return true;
        default:
            return false;
    }
}

double correction_magnitude(int j) { return tables().mag.at(static_cast<std::size_t>(j - 1)); }
double correction_phase(int j) { return tables().phs.at(static_cast<std::size_t>(j - 1)); }

namespace {

// A cosine phase in radians in the unit and reference of `unit`.
double convert_phase(double rad, Int unit) {
    switch (unit) {
        case 1:
            return rad * kDegreesPerRadian;
        case 2: {
            const double p = rad + kHalfPi;
            return p > kPi ? p - kTwoPi : p;
        }
        case 3: {
            const double p = rad * kDegreesPerRadian + 90.0;
            return p > 180.0 ? p - 360.0 : p;
        }
        default:
            return rad;
    }
}

// One transform into the caller's arrays (NH already checked).
void analyse(const double* samples, Int nh, double* mag, double* ph, double& dc) {
    const int m = 2 * nh + 2;
    std::array<double, kMaxSamples> re;
    std::array<double, kMaxSamples> im;
    transform(samples, m, re.data(), im.data());
    for (int h = 1; h <= nh; ++h) {
        const double a = std::hypot(re[h], im[h]);
        mag[h - 1] = 2.0 * a / m;
        // + 0.0 turns a negative zero into a positive one, so that the phase
        // stays in (-pi, pi].
        ph[h - 1] = a < kNothing ? 0.0 : std::atan2(im[h] + 0.0, re[h]);
    }
    const double y0 = std::hypot(re[0], im[0]);
    dc = y0 < kNothing ? 0.0 : std::copysign(std::hypot(re[0] + re[m / 2], im[0] + im[m / 2]) / m, re[0]);
}

void correct(Int nh, double* mag, double* ph) {
    const int step = 256 / (nh + 1);
    const Tables& t = tables();
    for (int h = 1; h <= nh; ++h) {
        const int j = h * step;
        mag[h - 1] *= t.mag[j - 1];
        const double p = ph[h - 1] + t.phs[j - 1];
        ph[h - 1] = p > kPi ? p - kTwoPi : p;
    }
}

// The anti-aliasing filter on its 49 slots.
class SixthOrderFilter {
public:
    explicit SixthOrderFilter(const StorView<double>& s) : s_(s) {}

    double step(double x, double fc, const std::array<double, 7>& a, bool design) {
        const double wc = kTwoPi * fc;
        const double h = s1_.DELT;
        if (is_true(s1_.DATAINIT)) {
            for (int i = 1; i <= kFilterOrder; ++i) s_(kFilterState + i) = 0.0;
            s_(kFilterInput) = 0.0;
        }
        if (design || is_true(s1_.DATAINIT)) redesign(wc, h, a);
        const double drive = 0.5 * h * wc * (x + s_(kFilterInput)) / a[6];
        std::array<double, kFilterOrder> next{};
        for (int i = 1; i <= kFilterOrder; ++i) {
            double sum = s_(kInputVector + i) * drive;
            for (int j = 1; j <= kFilterOrder; ++j) sum += phi(i, j) * s_(kFilterState + j);
            next[i - 1] = sum;
        }
        for (int i = 1; i <= kFilterOrder; ++i) s_(kFilterState + i) = next[i - 1];
        s_(kFilterInput) = x;
        return next[0];
    }

private:
    double& phi(int i, int j) const { return s_((i - 1) * kFilterOrder + j); }

    // Companion form x_k' = wc x_(k+1), x6' = wc (u/a6 - sum a_(k-1)/a6 x_k),
    // discretised with the trapezoidal rule.
    void redesign(double wc, double h, const std::array<double, 7>& a) {
        constexpr int n = kFilterOrder;
        // Column-major 6x6 matrices for the dense matrix routines.
        std::array<double, n * n> lhs{};   // I - (h/2) Ac
        std::array<double, n * n> rhs{};   // I + (h/2) Ac
        const auto at = [](std::array<double, n * n>& m, int i, int j) -> double& {
            return m[static_cast<std::size_t>((i - 1) + n * (j - 1))];
        };
        const double k = 0.5 * h * wc;
        for (int i = 1; i <= n; ++i) {
            at(lhs, i, i) = 1.0;
            at(rhs, i, i) = 1.0;
        }
        for (int i = 1; i < n; ++i) {
            at(lhs, i, i + 1) -= k;
            at(rhs, i, i + 1) += k;
        }
        for (int j = 1; j <= n; ++j) {
            const double c = -a[static_cast<std::size_t>(j - 1)] / a[6];
            at(lhs, n, j) -= k * c;
            at(rhs, n, j) += k * c;
        }
        std::array<double, n * n> inv{};
        std::array<double, n * n> work{};
        std::array<Int, n> l{};
        std::array<Int, n> m{};
        const Int size = n;
        matinv_(lhs.data(), inv.data(), &size, &size, work.data(), l.data(), m.data());
        std::array<double, n * n> prod{};
        const double one = 1.0;
        mymatmul_(inv.data(), rhs.data(), &size, &size, &size, prod.data(), &one);
        for (int i = 1; i <= n; ++i) {
            for (int j = 1; j <= n; ++j) phi(i, j) = at(prod, i, j);
            s_(kInputVector + i) = at(inv, i, n);
        }
    }

    const StorView<double>& s_;
};

// The slots of one ftn180_ instance behind its filter slots.
class Analyser {
public:
    Analyser(const StorView<double>& s, int m, int nh) : s_(s), m_(m), nh_(nh) {}
    double& next_time() const { return s_(kFilterSlots + 1); }
    double& counter() const { return s_(kFilterSlots + 2); }
    double& previous() const { return s_(kFilterSlots + 3); }
    double& sample(int k) const { return s_(kFilterSlots + 3 + k); }        // k = 1..M
    double& magnitude(int h) const { return s_(kFilterSlots + m_ + 3 + h); }  // h = 1..NH
    double& phase(int h) const { return s_(kFilterSlots + m_ + 3 + nh_ + h); }
    double& mean() const { return s_(kFilterSlots + 2 * m_ + 2); }
    double* samples() const { return &sample(1); }

private:
    const StorView<double>& s_;
    int m_;
    int nh_;
};

}  // namespace
}  // namespace korva::fft

using namespace korva;
using namespace korva::fft;

extern "C" {

int ftn180_(const Int* magtype, const Int* iphunit, const Int* nh, const Int* ifilt, const void* unused,
            const double* f0, const double* x, Int* nsamp, double* mag, double* ph, double* dc) {
    (void)unused;
    const Int n = *nh;
    check_harmonic_count(n);
    check_fundamental(*f0);
    const int m = 2 * n + 2;
    const StorView<double> s = claim_stor(kFilterSlots + 2 * m + 2);
    const StorView<double> f = claim_storf(1);
    const Analyser a(s, m, n);
    const bool filtered = *ifilt == 1;
    const double interval = 1.0 / (m * *f0);

    double y = *x;
    if (filtered) {
        const double fc = filter_cutoff(n, *f0);
        const bool design = std::fabs(fc - f(1)) > 0.5 || is_true(s1_.DATAINIT);
        // The cut-off is remembered only when the filter is designed with
        // it, so that a slow drift adds up until it forces a redesign.
        if (design) f(1) = fc;
        y = SixthOrderFilter(s).step(*x, fc, kButterworth6, design);
    }

    if (is_true(s1_.DATAINIT)) {
        a.next_time() = interval;
        a.counter() = 1.0;
        a.previous() = 0.0;
        for (int k = 1; k <= m; ++k) a.sample(k) = 0.0;
        for (int h = 1; h <= n; ++h) a.magnitude(h) = a.phase(h) = 0.0;
        a.mean() = 0.0;
    }

    const double t = a.next_time();
    if (t - s1_.TIME <= kDueMargin * s1_.DELT) {
        const double delt = s1_.DELT;
        // The buffer position of the last sample, 1..M.
        const int k = stored_index(kRoutine, a.counter(), 1, m);
        const double r = (t - s1_.TIME + delt) / delt;
        a.sample(k % m + 1) = a.previous() + (y - a.previous()) * r;
        if (interval < delt) {
            refuse({"ERROR: ON LINE FFT", "Sampling rate is too high for calculation time step.",
                    "Reduce time step in Project Settings or Reduce",
                    "Number of Harmonics in On-Line Frequency Scanner."});
        }
        analyse(a.samples(), n, mag, ph, *dc);
        if (filtered) correct(n, mag, ph);
        for (int h = 1; h <= n; ++h) {
            if (*magtype == 0) mag[h - 1] *= kRmsOfPeak;
            ph[h - 1] = convert_phase(ph[h - 1], *iphunit);
            a.magnitude(h) = mag[h - 1];
            a.phase(h) = ph[h - 1];
        }
        a.mean() = *dc;
        a.next_time() = t + interval;
        a.counter() = k % m + 1;
        *nsamp = k % m + 1;
    } else {
        for (int h = 1; h <= n; ++h) {
            mag[h - 1] = a.magnitude(h);
            ph[h - 1] = a.phase(h);
        }
        *dc = a.mean();
        *nsamp = 0;
    }
    a.previous() = y;
    return 0;
}

double pfft49_(const double* x, const double* fc, const double* a0, const double* a1, const double* a2,
               const double* a3, const double* a4, const double* a5, const double* a6, const Int* recal) {
    const StorView<double> s = claim_stor(kFilterSlots);
    const std::array<double, 7> a{*a0, *a1, *a2, *a3, *a4, *a5, *a6};
    return SixthOrderFilter(s).step(*x, *fc, a, *recal != 0);
}

int ftcaln_(const double* samples, const Int* nh, double* mag, double* ph, double* dc) {
    check_harmonic_count(*nh);
    analyse(samples, *nh, mag, ph, *dc);
    return 0;
}

int zftn_(const Int* nh, double* mag, double* ph) {
    check_harmonic_count(*nh);
    correct(*nh, mag, ph);
    return 0;
}

int ftseqn_(const Int* nh, const Int* iphunit, double* ma, double* mb, double* mc, double* pa, double* pb,
            double* pc) {
    constexpr double kThird = 0.333333333333333;
    struct C {
        double re, im;
        C operator+(C o) const { return {re + o.re, im + o.im}; }
        C operator*(C o) const { return {re * o.re - im * o.im, re * o.im + im * o.re}; }
    };
    const C a{-0.5, 0.8660254037844386};
    const C a2 = a * a;
    const auto phasor = [](double mag, double phase) { return C{mag * std::cos(phase), mag * std::sin(phase)}; };
    const auto put = [&](C v, double& mag, double& phase) {
        const double r = std::hypot(v.re, v.im);
        mag = r * kThird;
        phase = convert_phase(r < kNothing ? 0.0 : std::atan2(v.im + 0.0, v.re), *iphunit);
    };
    for (int h = 0; h < *nh; ++h) {
        const C va = phasor(ma[h], pa[h]);
        const C vb = phasor(mb[h], pb[h]);
        const C vc = phasor(mc[h], pc[h]);
        put(va + a * vb + a2 * vc, ma[h], pa[h]);
        put(va + a2 * vb + a * vc, mb[h], pb[h]);
        put(va + vb + vc, mc[h], pc[h]);
    }
    return 0;
}

int ftrac2_(const Int* enab, const Int* iunit, const double* ph, const double* finit, double* fout) {
    const StorView<double> s = claim_stor(2);
    if (is_true(s1_.DATAINIT)) s(1) = *finit;
    if (*enab == 1) {
        const bool radians = *iunit == 0 || *iunit == 2;
        const double half_turn = radians ? kPi : 180.0;
        const double per_turn = radians ? 1.0 / kTwoPi : 1.0 / 360.0;
        double freq = s(1);
        if (s1_.TIME >= 2.0 / freq) {
            double d = *ph - s(2);
            if (d > half_turn) {
                d -= 2.0 * half_turn;
            } else if (d < -half_turn) {
                d += 2.0 * half_turn;
            }
            freq += freq * d * per_turn;
            s(1) = freq;
        }
        s(2) = *ph;
    }
    *fout = s(1);
    return 0;
}

double thdn_(const Int* n, const Int* ipct, const double* mag, double* hd) {
    if (std::fabs(mag[0]) < kNothing) return 0.0;
    hd[0] = 1.0;
    double sum = 0.0;
    for (int k = 2; k <= *n; ++k) {
        hd[k - 1] = mag[k - 1] / mag[0];
        sum += hd[k - 1] * hd[k - 1];
    }
    double thd = std::sqrt(sum);
    if (*ipct > 0) {
        for (int k = 1; k <= *n; ++k) hd[k - 1] *= 100.0;
        thd *= 100.0;
    }
    return thd;
}
}
