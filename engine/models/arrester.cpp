// The metal-oxide surge arrester (see arrester.h).
//
// Reads:  TIME, DATAINIT, MAINPASS (s1_), NEXC (s2_), NSTORI (storage_),
//         VNODE through vbranch_, GEQ, EBR, OPENBR, SWLVL, IEF, IET, THISBR,
//         GEQOFF, EBROFF (branches_), IORV (int1_), INTERPOLATE (options_),
//         NSS, NBR (int2_), the current unit IUNIT and CURKEY (fnames_).
// Writes: the claimed STOR record and STORI slots, ISTORX, SOURCE, GEQON,
//         EBRON, GEQOFF, EBROFF, THISBR (branches_), BRANCH_R
//         (harm_branch__), IORV, SWFRAC (int1_); the branch state through the
//         switch service.

#include "models/arrester.h"

#include <array>
#include <cmath>
#include <string_view>

#include "casefiles/records.h"
#include "casefiles/routines.h"
#include "casefiles/services.h"
#include "kernel/fio.h"
#include "kernel/records.h"
#include "kernel/routines.h"
#include "kernel/storage_claim.h"
#include "network/records.h"
#include "network/switch_service.h"

namespace korva::arrester {

const double kBuiltInCurrent[kBuiltInPoints] = {0.001, 0.01, 0.1, 0.2, 0.38, 0.65, 1.11, 1.5, 2.0, 2.8, 200.0};
const double kBuiltInVoltage[kBuiltInPoints] = {1.1, 1.6, 1.7, 1.739, 1.777, 1.815, 1.853, 1.881, 1.91, 1.948, 3.2};

}  // namespace korva::arrester

namespace korva {
namespace {

using arrester::kBuiltInPoints;
using arrester::kCheckNone;
using arrester::kCheckSegments;
using arrester::kMaxPoints;
using arrester::kTableAt;
using arrester::record_size;

constexpr std::string_view kRoutine = "VZNO50";
constexpr double kNoEvent = 1.5;         // SWFRAC: no switching event pending
constexpr double kNoRise = 1e-20;        // a step of current or voltage at most this is no rise
constexpr double kSameConductance = 1e-20;
constexpr double kNoSource = 1e-20;
constexpr Int kBadCurveMessage = 446;
constexpr char kRecordMarker[] = "ARRESTER-RECORD:";

void say(fio::OutList items) { fio::write_list(io_.IUOUT, items); }

[[noreturn]] void refuse(fio::OutList items) {
    say(items);
    quit(kRoutine, 0);
}

// The curve as scaled points 1..n (kA, kV); point 0 is the origin.
struct Curve {
    int n = 0;
    std::array<double, kMaxPoints + 1> i{};
    std::array<double, kMaxPoints + 1> v{};
};

bool positive(double x) { return x > 0.0 && std::isfinite(x); }

double base_or_one(double base) { return positive(base) ? base : 1.0; }

// Positions the current unit at the next data line and reads up to 100
// pairs "I V" into `pairs` (left 0 where the record ends early).  A keyword
// where the record was expected, numbers that cannot be read or the end of
// the file end the run, as the other data records do: with the last line
// read and the data file, and the value that could not be read.
void read_pairs(std::array<double, 2 * kMaxPoints>& pairs) {
    pairs.fill(0.0);
    for (;;) {
        fnames_.CURKEY = kRecordMarker;
        rdcmnt_();
        if (!fnames_.CURKEY.equals("INCLUDE:")) break;
    }
    if (!fnames_.CURKEY.equals(kRecordMarker)) {
        say({"VZNO50: the arrester's V-I record is missing; found " + fnames_.CURKEY.str()});
        quit_in_current_file(kRoutine);
    }
    const fio::IoStatus st = fio::Transfer::read_list(fnames_.IUNIT).get_array(pairs.data(), 2 * kMaxPoints).finish();
    if (st != fio::IoStatus::ok) {
        say_read_failure(fio::IoStatus::error,
                         {"VZNO50: the arrester's V-I record cannot be read (it must hold numbers and end with '/')"});
        quit_in_current_file(kRoutine);
    }
}

// The curve of the data: the leading points whose current and voltage are
// both positive, scaled; the built-in curve when there is none.
Curve scaled_curve(const std::array<double, 2 * kMaxPoints>& pairs, double vbase, double ibase) {
    Curve c;
    while (c.n < kMaxPoints && positive(pairs[2 * c.n]) && positive(pairs[2 * c.n + 1])) ++c.n;
    const bool built_in = c.n == 0;
    if (built_in) c.n = kBuiltInPoints;
    for (int k = 1; k <= c.n; ++k) {
        const double ipu = built_in ? arrester::kBuiltInCurrent[k - 1] : pairs[2 * (k - 1)];
        const double vpu = built_in ? arrester::kBuiltInVoltage[k - 1] : pairs[2 * (k - 1) + 1];
        c.i[k] = ipu * ibase;
        c.v[k] = vpu * vbase;
    }
    return c;
}

// Message 446 for the arrester on branch br of ss: it ends the run.
[[noreturn]] void bad_curve(Int ss, Int br) {
    const Int n = kBadCurveMessage;
    const Int from = branches_.IEF(br, ss);
    const Int to = branches_.IET(br, ss);
    const double zero = 0.0;
    const char blank = ' ';
    outmsg_(&n, &ss, &from, &to, &zero, &zero, &blank, 1);
    quit(kRoutine, 0);  // not reached: the message ends the run
}

// Writes the segment table of the curve into the record; a segment along
// which the current or the voltage does not rise is refused.
void store_table(const Curve& c, const StorView<double>& rec, Int ss, Int br) {
    const int n = c.n;
    for (int k = 1; k <= n; ++k) {
        const double di = c.i[k] - c.i[k - 1];
        const double dv = c.v[k] - c.v[k - 1];
        if (!(di > kNoRise) || !(dv > kNoRise)) bad_curve(ss, br);
        const double r = dv / di;
        rec(kTableAt + k) = 1.0 / r;
        rec(kTableAt + n + k) = 0.5 * ((c.v[k] + c.v[k - 1]) - (c.i[k] + c.i[k - 1]) * r);
        rec(kTableAt + 2 * n + k) = c.v[k - 1];
    }
    rec(kTableAt + 3 * n + 1) = c.v[n];
}

// Whole number x within lo..hi, or false.
bool whole_in(double x, Int lo, Int hi, Int& out) {
    if (!(x >= lo - 0.5 && x < hi + 0.5)) return false;
    out = nint(x);
    return true;
}

// Segments of the record that starts after STOR slot b and belongs to
// branch br of ss: its own size, its table base and the segment count of
// the branch must agree.  0 when they do not.
int recorded_segments(Int b, Int br, Int ss) {
    if (b < 0 || b > kStorSize - record_size(1)) return 0;
    Int n = 0;
    Int l = 0;
    Int e = 0;
    if (!whole_in(branches_.EBROFF(br, ss), 1, kMaxPoints, n)) return 0;
    if (!whole_in(branches_.GEQOFF(br, ss), 0, kStorSize, l) || l != b + kTableAt) return 0;
    if (b + record_size(n) > kStorSize) return 0;
    if (!whole_in(s2_.STOR(b + 1), 0, kStorSize, e) || e != b + record_size(n)) return 0;
    return n;
}

void turn_on(Int ss, Int br, Int check, double level) { korva_turnon__(&ss, &br, &check, &level); }

// Active segment (1..n) of the branch voltage magnitude a.
int segment_of(const StorView<double>& rec, int n, double a) {
    for (int k = 1; k <= n; ++k) {
        const double lower = rec(kTableAt + 2 * n + k);
        const double upper = k < n ? rec(kTableAt + 2 * n + k + 1) : rec(kTableAt + 3 * n + 1);
        if (lower <= a && a < upper) return k;
    }
    return n;
}

void run_enabled(const StorView<double>& rec, int n, Int ss, Int br, bool first) {
    int1_.IORV(br, ss) = kCheckSegments;
    const double v = vbranch_(&ss, &br);
    const int k = segment_of(rec, n, std::fabs(v));
    const double held = std::fabs(branches_.SWLVL(br, ss));
    const bool moved = !(held < kMaxPoints) || k - 1 != nint(held);
    if (!first && !moved) return;
    const double s = v < 0.0 ? -1.0 : 1.0;
    branches_.GEQON(br, ss) = rec(kTableAt + k);
    branches_.EBRON(br, ss) = -s * rec(kTableAt + n + k);
    turn_on(ss, br, kCheckSegments, s * (k - 1));
    if (!first && is_true(options_.INTERPOLATE(ss))) say({"Arrester WARNING: Non-Interpolated Switching"});
}

// A disabled arrester is the resistance 1/G_1 without source that no check
// moves, and keeps no energy.
void run_disabled(const StorView<double>& rec, int n, Int ss, Int br) {
    int1_.IORV(br, ss) = kCheckNone;
    const int e = record_size(n);
    rec(e - 2) = 0.0;
    rec(e - 1) = 0.0;
    rec(e) = 0.0;
    rec(2) = s1_.TIME;
    const double g1 = rec(kTableAt + 1);
    const bool off_segment_one = std::fabs(g1 - branches_.GEQ(br, ss)) > kSameConductance ||
                                 std::fabs(branches_.EBR(br, ss)) > kNoSource || is_true(branches_.OPENBR(br, ss));
    if (off_segment_one) {
        branches_.EBRON(br, ss) = 0.0;
        branches_.GEQON(br, ss) = g1;
        turn_on(ss, br, kCheckNone, 0.0);
    }
}

}  // namespace
}  // namespace korva

using namespace korva;

extern "C" {

int vzno50_(const Int* ss_arg, const Int* br_arg, const double* vbase, const double* ibase, const Int* flag) {
    const Int ss = *ss_arg;
    const Int br = *br_arg;
    const Len name_len = static_cast<Len>(kRoutine.size());
    korva_testbrn__(kRoutine.data(), &br, &ss, name_len);
    korva_testswa__(kRoutine.data(), &br, &ss, name_len);

    const Int b = s2_.NEXC;
    storage_.ISTORX = b;
    const bool first = is_true(s1_.DATAINIT);

    // The size of the record: from the data on the first step of a start
    // from data, from the record itself afterwards.
    Curve curve;
    int n = 0;
    if (first) {
        std::array<double, 2 * kMaxPoints> pairs;
        read_pairs(pairs);
        curve = scaled_curve(pairs, base_or_one(*vbase), base_or_one(*ibase));
        n = curve.n;
    } else {
        n = recorded_segments(b, br, ss);
        if (n == 0) {
            refuse({"VZNO50: no arrester record in the storage for branch", br, "of subsystem", ss,
                    "(the calls of the case code changed order?)"});
        }
    }
    const StorView<double> rec = claim_stor(record_size(n));
    const StorView<Int> slots = claim_stori(2);
    branches_.SOURCE(br, ss) = kTrue;

    if (first) {
        slots(2) = b;
        branches_.THISBR(br, ss) = slots.first_index();
        store_table(curve, rec, ss, br);
        harm_branch__.BRANCH_R(br, ss) = 1.0 / rec(kTableAt + 1);
        branches_.EBROFF(br, ss) = n;
        branches_.GEQOFF(br, ss) = b + kTableAt;
        rec(1) = b + record_size(n);
        rec(2) = 0.0;
        rec(3) = *flag;
        const int e = record_size(n);
        rec(e - 2) = 0.0;
        rec(e - 1) = 0.0;
        rec(e) = 0.0;
    }
    const bool regular = is_true(s1_.MAINPASS);
    if (regular) rec(3) = *flag;
    int1_.SWFRAC(br, ss) = kNoEvent;
    if (!regular) return 0;

    if (*flag == 1) {
        run_enabled(rec, n, ss, br, first);
    } else {
        run_disabled(rec, n, ss, br);
    }
    return 0;
}

double e_vzno50__(const Int* ss_arg, const Int* br_arg) {
    const Int ss = *ss_arg;
    const Int br = *br_arg;
    if (ss < 1 || ss > int2_.NSS || ss > kMaxSubsystems) return 0.0;
    if (br < 1 || br > int2_.NBR(ss) || br > kMaxBranches) return 0.0;
    const Int check = int1_.IORV(br, ss);
    if (check != kCheckSegments && check != kCheckNone) return 0.0;
    const Int first_slot = branches_.THISBR(br, ss);
    if (first_slot < 1 || first_slot >= kModelStorSize) return 0.0;
    const Int b = storage_.STORI(first_slot + 1);
    const int n = recorded_segments(b, br, ss);
    if (n == 0) return 0.0;
    const Int e = b + record_size(n);
    storage_.ISTORX = e;
    return s2_.STOR(e);
}

int vznint_(const double* d1, const double* d2, const double* d3, const Int* i1, const Int* i2, const Int* i3,
            const Int* i4, const Int* i5) {
    say({"CALL VZNINT(", *d1, *d2, *d3, *i1, *i2, *i3, *i4, *i5, ")"});
    say({"VZNINT has been discontinued and is no longer supported."});
    say({"Please see the Migration section of the KORVA on-line help."});
    quit("VZNINT", 0);
}
}
