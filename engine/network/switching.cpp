// Switching events inside a step, the switching of due branches and the
// chatter detection (see switching.h).
#include "network/switching.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>

#include "casefiles/network_access.h"
#include "casefiles/records.h"
#include "casefiles/services.h"
#include "kernel/fio.h"
#include "kernel/records.h"
#include "network/ideal.h"
#include "network/pe_switch.h"
#include "network/records.h"
#include "network/switch_service.h"

namespace korva {
namespace {

constexpr double kNoEvent = 1.5;       // event fraction meaning "none in this interval"
constexpr double kMinFraction = 1e-4;  // earliest event fraction, and the width of a group of events
constexpr double kLevelMargin = 1e-10; // margin of the level checks and of the arrester bands

// Check types (IORV) besides those the switch service names.
constexpr Int kCurrentCrossing = 2;
constexpr Int kCurrentAbove = 13;  // -13: below
constexpr Int kVoltageCrossing = 10;
constexpr Int kArrester = 5;
static_assert(kCheckCurrentFalls == -kCurrentAbove);

constexpr Int kDiodeType = kPeKindBase;  // device kind 0
constexpr int kRepeatAlternations = 5;  // an arrester reports beyond this many alternations
constexpr int kExcessAlternations = 10; // and stops interpolating at this many

// The most negative integer (a damaged snapshot) stays negative and matches
// no check type, segment or count.
Int abs_int(Int v) { return magnitude(v); }

// Node voltage of the new solution and of the last accepted state, ground 0.
double vsol(Int n) { return n == 0 ? 0.0 : spcial_.VSOL(n); }
double vnode(Int n, Int ss) { return n == 0 ? 0.0 : s0_.VNODE(n, ss); }

// A timed switching belongs to the interval [start, end) of the run clock:
// an instant at a step boundary is taken by the interval that starts there,
// and so by exactly one step.  The margin absorbs the rounding of instants
// that models compute as TIME - DELT and the like.
double boundary_margin(double t) { return 1e-9 * s1_.DELT + 8.0 * DBL_EPSILON * std::fabs(t); }

bool timed_switching_due(double level) {
    const double start = int1_.TSUB;
    const double end = s1_.TIME;
    return level >= start - boundary_margin(start) && level < end - boundary_margin(end);
}

// The V-I curve of an arrester branch in the storage: n segments from base
// b, G(0..n-1) at b+1.., E(0..n-1) at b+n+1.., breakpoints V(1..n+1) at
// b+2n+1...  A branch checked as an arrester without a curve in reach of
// the storage has no segments (`valid` false) and never switches.
class ArresterCurve {
public:
    ArresterCurve(Int b, Int ss) {
        const double base = branches_.GEQOFF(b, ss);
        const double n = branches_.EBROFF(b, ss);
        if (base >= 0.0 && base < kStorSize && n >= 0.5 && n < kStorSize) {
            base_ = nint(base);
            n_ = nint(n);
            valid_ = base_ <= kStorSize - 3 * n_ - 1;
        }
    }
    bool valid() const { return valid_; }
    double g(Int s) const { return s2_.STOR(base_ + 1 + clamp_segment(s)); }
    double e(Int s) const { return s2_.STOR(base_ + n_ + 1 + clamp_segment(s)); }
    double v(Int k) const { return s2_.STOR(base_ + 2 * n_ + std::clamp<Int>(k, 1, n_ + 1)); }

    // Signed segment of a voltage: the first k with V(k) <= |v| < V(k+1)
    // gives k - 1 (the last segment beyond), negative for a negative voltage.
    Int segment_of(double volts) const {
        const double a = std::fabs(volts);
        Int s = n_ - 1;
        for (Int k = 1; k <= n_; ++k) {
            if (v(k) <= a && a < v(k + 1)) {
                s = k - 1;
                break;
            }
        }
        return volts < 0.0 ? -s : s;
    }

    // Band of a signed segment: (-V(2), V(2)) for segment 0, else
    // (V(|s|+1), V(|s|+2)) times `sign`.
    void band(Int s, double sign, double& lo, double& hi) const {
        if (s == 0) {
            lo = -v(2);
            hi = v(2);
            return;
        }
        const Int a = clamp_segment(abs_int(s));
        lo = sign * v(a + 1);
        hi = sign * v(a + 2);
    }

    Int clamp_segment(Int s) const { return std::clamp<Int>(s, 0, n_ - 1); }

private:
    Int base_ = 0;
    Int n_ = 0;
    bool valid_ = false;
};

bool near(double v, double bound) { return std::fabs(v - bound) < kLevelMargin; }

// The fraction at which an arrester's voltage leaves its present segment
// (level p) between vold and vnew, 1.5 when it stays; EBRON of the branch
// receives the change of level to make: the segment next to the one the
// voltage leaves, in the direction it goes, less p (0 when none).
double arrester_event(Int b, Int ss, double vold, double vnew, double level) {
    double x = kNoEvent;
    Int d = 0;
    const ArresterCurve curve(b, ss);
    if (curve.valid()) {
        const Int p = nint(level);
        double lo;
        double hi;
        curve.band(p, p < 0 ? -1.0 : 1.0, lo, hi);
        Int old = curve.segment_of(vold);
        if (old != p && (near(vold, lo) || near(vold, hi))) old = p;
        const Int now = curve.segment_of(vnew);
        if (!near(vnew, lo) && !near(vnew, hi) && now != old) {
            double blo;
            double bhi;
            curve.band(old, vold < 0.0 ? -1.0 : 1.0, blo, bhi);
            // The bound the voltage leaves by: away from zero when the
            // segment number grows in magnitude; segment 0 by the side of
            // the new voltage.
            bool upper;
            if (old == 0) {
                upper = now > 0;
            } else if (vold >= 0.0) {
                upper = old < now;
            } else {
                upper = old > now;
            }
            const double bound = upper ? bhi : blo;
            x = korva_interpx__(&vold, &vnew, &bound);
            // Signed levels: the segment entered is old + 1 going up, old - 1
            // going down; the level held may be that of the other polarity.
            const Int entered = old + (now > old ? 1 : -1);
            d = entered - p;
        }
    }
    branches_.EBRON(b, ss) = d;
    return x;
}

// The branch current of the new solution (ideal branches from the
// ideal-branch current recovery).
double new_current(Int b, Int ss, const double* xcount, const Logical* startflag, const Logical* instantaneous) {
    double c = korva_ivdcnew__(&ss, &b, xcount, startflag, instantaneous);
    if (is_true(branches_.IDEALBR(b, ss))) {
        const Logical finished = kFalse;
        idlcur_(&ss, xcount, &b, &c, &finished, instantaneous);
    }
    return c;
}

// Fraction of the solution interval at which switch b meets its check, 1.5
// when it does not (before the 1e-4 floor).
double event_fraction(Int b, Int ss, const double* xcount, const Logical* startflag, const Logical* instantaneous) {
    storage_.ISTORX = branches_.THISBR(b, ss);
    const Int iorv = int1_.IORV(b, ss);
    const Int c = abs_int(iorv);
    const double level = branches_.SWLVL(b, ss);
    const Int f = branches_.IEF(b, ss);
    const Int t = branches_.IET(b, ss);
    double x = kNoEvent;

    // A crossing in either direction (2, 10), or the value found above (13,
    // 3) or below (-13, -3) the level: at the start of the interval when it
    // was there already.
    auto crossing = [&](double before, double after) {
        if ((before <= level && level < after) || (after < level && level <= before)) {
            x = korva_interpx__(&before, &after, &level);
        }
    };
    auto rise = [&](double before, double after) {
        if (after > level + kLevelMargin) {
            x = before > level + kLevelMargin ? 0.0 : korva_interpx__(&before, &after, &level);
        }
    };
    auto fall = [&](double before, double after) {
        if (after < level - kLevelMargin) {
            x = before >= level - kLevelMargin ? korva_interpx__(&before, &after, &level) : 0.0;
        }
    };

    if (c == kCurrentCrossing || c == kCurrentAbove) {
        const double cold = branches_.CBR(b, ss);
        const double cnew = new_current(b, ss, xcount, startflag, instantaneous);
        if (c == kCurrentCrossing) crossing(cold, cnew);
        if (iorv == kCurrentAbove) rise(cold, cnew);
        if (iorv == -kCurrentAbove) fall(cold, cnew);
    } else if (c == kVoltageCrossing || c == kCheckVoltageRises) {
        const double vold = vnode(f, ss) - vnode(t, ss);
        const double vnew = vsol(f) - vsol(t);
        if (c == kVoltageCrossing) crossing(vold, vnew);
        if (iorv == kCheckVoltageRises) rise(vold, vnew);
        if (iorv == -kCheckVoltageRises) fall(vold, vnew);
    } else if (c == kCheckTimed) {
        if (!is_true(*instantaneous) && timed_switching_due(level)) x = (level - int1_.TSUB) / s1_.DELT;
    } else if (c == kArrester) {
        x = arrester_event(b, ss, vnode(f, ss) - vnode(t, ss), vsol(f) - vsol(t), level);
    }
    // A solution that has gone astray (NaN) switches nothing.
    return std::isnan(x) ? kNoEvent : x;
}

// The switchings that the bound on switchings per step holds back to the
// end of the step.
struct HeldBack {
    Int ss = 0;
    int count = 0;
    bool holding = false;  // the bound is reached: events are not interpolated
    bool any = false;      // some switch is due
    std::array<bool, kMaxBranches + 1> due{};
};
HeldBack g_held;

void clear_held() {
    if (g_held.any) g_held.due.fill(false);
    g_held.any = false;
}

// The storage record of a power-electronic device reached through its
// branch, when it lies within the storage.
struct DeviceRecord {
    Int type = 0;  // 10 + kind
    Int f = 0;     // base in STORF: +1 conduction level, +2 blocking level
    Int s = 0;     // base in STOR: +10 turn-on instant, +11 turn-off instant
};

bool device_record(Int b, Int ss, DeviceRecord& rec) {
    const Int i0 = branches_.THISBR(b, ss);
    if (i0 < 1 || i0 > kModelStorSize - kPeStorAt) return false;
    rec.type = storage_.STORI(i0);
    if (rec.type < kPeKindBase || rec.type > kPeLastKind) return false;
    rec.f = storage_.STORI(i0 + kPeRealsAt);
    rec.s = storage_.STORI(i0 + kPeStorAt);
    return rec.f >= 0 && rec.f <= kModelStorSize - kPeBlockingLevel && rec.s >= 0 && rec.s <= kStorSize - kPeTurnOffAt;
}

// An arrester moves to the segment its event search found, counting the
// alternations of the direction.
void switch_arrester(Int b, Int ss) {
    const Int d = nint(branches_.EBRON(b, ss));
    const double v = vbranch_(&ss, &b);
    Int& count = temp1_.SWCOUNT(b);
    if (d <= 0) count = count < 0 ? 0 : -(count + 1);
    if (d >= 1) count = count < 0 ? 1 - count : 0;
    if (abs_int(count) >= kExcessAlternations) {
        temp1_.SWCHK(b) = kFalse;
        fio::write_list(io_.IUOUT, {"Arrester: Excess Switching:", ss, b, int1_.TSUB});
    } else if (abs_int(count) > kRepeatAlternations) {
        fio::write_list(io_.IUOUT, {"Arrester: Repeat Switching:", ss, b, int1_.TSUB});
    }
    const double level = d + branches_.SWLVL(b, ss);
    const ArresterCurve curve(b, ss);
    if (curve.valid()) {
        const Int s = curve.clamp_segment(nint(std::fabs(level)));
        branches_.GEQON(b, ss) = curve.g(s);
        branches_.EBRON(b, ss) = v >= 0.0 ? -curve.e(s) : curve.e(s);
    }
    korva_turnon__(&ss, &b, &kArrester, &level);
}

// A power-electronic device alternates between its blocking and conduction
// checks, recording the instant, within its budget of switchings per step.
void switch_device(Int b, Int ss, const DeviceRecord& rec) {
    Int& budget = temp1_.SWCOUNT(b);
    budget -= 1;
    if (budget < 1) {
        temp1_.SWCHK(b) = kFalse;
        fio::write_list(io_.IUOUT, {"PESwitch: Reached 10 (max) interp./step.", b});
    }
    if (!is_true(branches_.OPENBR(b, ss))) {
        s2_.STOR(rec.s + kPeTurnOffAt) = int1_.TSUB;
        const Int check = rec.type == kDiodeType ? kCheckVoltageRises : kCheckByModel;
        korva_turnoff__(&ss, &b, &check, &storage_.STORF(rec.f + kPeBlockingLevel));
    } else {
        s2_.STOR(rec.s + kPeTurnOnAt) = int1_.TSUB;
        korva_turnon__(&ss, &b, &kCheckCurrentFalls, &storage_.STORF(rec.f + kPeHoldingCurrent));
    }
}

// Any other owner: the switch changes state once and is left to its owner.
void switch_plain(Int b, Int ss) {
    const double level = 0.0;
    if (is_true(branches_.OPENBR(b, ss))) {
        korva_turnon__(&ss, &b, &kCheckByModel, &level);
    } else {
        korva_turnoff__(&ss, &b, &kCheckByModel, &level);
    }
}

// Next signed alternation count of one value: the count grows in magnitude
// while the value keeps alternating about the mean of its old and new value
// by more than `threshold`, and restarts at +-1 otherwise.
inline Int next_alternation(Int k, double old_value, double now, double threshold) {
    const double avg = (old_value + now) * 0.5;
    const bool large = std::fabs(now - avg) > threshold;
    if (now < avg) return k >= 0 && large ? -(k + 1) : -1;
    return k < 0 && large ? 1 - k : 1;
}

// Chatter detection over n values (old -> new) with their signed
// alternation counts and report flags; `report`(index) prints the notice
// of one that chattered.  Once chatter is found (ICHAT of the subsystem),
// the counts of the values after it restart at 0.
template <typename Report>
void detect_chatter(Int ss, Int n, const double* old_values, const double* new_values, Int* counts, Logical* may_report,
                    Report report) {
    const double threshold = int2_.CHATTER_LEVEL(ss);
    Logical& ichat = temp1_.ICHAT(ss);
    Int i = 0;
    if (!is_true(ichat)) {
        for (; i < n; ++i) {
            const Int k = next_alternation(counts[i], old_values[i], new_values[i], threshold);
            if (abs_int(k) <= kRepeatAlternations) {
                counts[i] = k;
                continue;
            }
            ichat = kTrue;
            counts[i] = 0;
            const bool shown = is_true(outppp_.PLOTON) || is_true(nivlov3_.LINKED);
            if (shown && is_true(may_report[i])) {
                report(i + 1);
                may_report[i] = kFalse;
            }
            ++i;
            break;
        }
    }
    for (; i < n; ++i) counts[i] = 0;
}

}  // namespace

namespace network {

void begin_switching_step(Int ss) {
    clear_held();
    g_held.ss = ss;
    g_held.count = 0;
    g_held.holding = false;
}

void count_switching(Int ss) {
    if (ss != g_held.ss || g_held.holding) return;
    if (++g_held.count < kMaxSwitchingsPerStep) return;
    g_held.holding = true;
    fio::write_list(io_.IUOUT, {"Network: Reached", kMaxSwitchingsPerStep, " (max) switchings/step in SS#", ss,
                                " at time", int1_.TSUB});
    fio::write_list(io_.IUOUT, {"Further switchings of this step are made at its end."});
}

void switch_held_back(Int ss) {
    if (ss != g_held.ss || !g_held.holding) return;
    g_held.holding = false;
    if (!g_held.any) return;
    for (Int k = 1; k <= branches_.NSWBR(ss); ++k) {
        const Int b = branches_.SWBR(k, ss);
        int1_.SWFRAC(b, ss) = g_held.due[static_cast<std::size_t>(b)] && is_true(temp1_.SWCHK(b)) ? 1.0 : kNoEvent;
    }
    clear_held();
    const double end = 1.0;
    switchbr_(&ss, &end);
}

}  // namespace network
}  // namespace korva

using namespace korva;

extern "C" {

int interpol_(const Int* ss_arg, const double* xcount, double* x_out, double* xmax_out, const Logical* startflag,
              const Logical* instantaneous) {
    const Int ss = *ss_arg;
    const bool holding = g_held.holding && g_held.ss == ss;
    const bool instant = is_true(*instantaneous);
    const Int nsw = branches_.NSWBR(ss);
    double xkeep = kNoEvent;
    for (Int k = 1; k <= nsw; ++k) {
        const Int b = branches_.SWBR(k, ss);
        if (!is_true(temp1_.SWCHK(b))) continue;
        int1_.SWFRAC(b, ss) = kNoEvent;
        double x = std::max(event_fraction(b, ss, xcount, startflag, instantaneous), kMinFraction);
        if (holding) {
            // Past the bound an event within the step is only noted, to be
            // made at the step's end.
            if (x <= 1.0 && (instant || *xcount + x < 1.0)) {
                g_held.due[static_cast<std::size_t>(b)] = true;
                g_held.any = true;
            }
            x = kNoEvent;
        }
        xkeep = std::min(xkeep, x);
        int1_.SWFRAC(b, ss) = x;
    }
    double xmax = xkeep;
    for (Int k = 1; k <= nsw; ++k) {
        const Int b = branches_.SWBR(k, ss);
        if (!is_true(temp1_.SWCHK(b))) continue;
        const double f = int1_.SWFRAC(b, ss);
        if (f < xkeep + kMinFraction && f > xmax) xmax = f;
    }
    *x_out = xkeep;
    *xmax_out = xmax > 1.0 ? kNoEvent : xmax;
    return 0;
}

double korva_interpx__(const double* old_value, const double* new_value, const double* target) {
    const double a = *old_value;
    const double b = *new_value;
    double x = std::fabs(a - b) > kLevelMargin ? (a - *target) / (a - b) : 1.0;
    if (x <= 0.0) x = 0.0;
    if (x >= 1.0) x = 1.0;
    return x;
}

int switchbr_(const Int* ss_arg, const double* x) {
    const Int ss = *ss_arg;
    const Int nsw = branches_.NSWBR(ss);
    for (Int k = 1; k <= nsw; ++k) {
        const Int b = branches_.SWBR(k, ss);
        // (A fraction that is not a number counts as no event.)
        if (!(int1_.SWFRAC(b, ss) <= *x) || !is_true(temp1_.SWCHK(b))) {
            int1_.SWFRAC(b, ss) = kNoEvent;
            continue;
        }
        DeviceRecord rec;
        if (abs_int(int1_.IORV(b, ss)) == kArrester) {
            switch_arrester(b, ss);
        } else if (device_record(b, ss, rec)) {
            switch_device(b, ss, rec);
        } else {
            switch_plain(b, ss);
        }
    }
    return 0;
}

int chatdt_(const Int* ss_arg, const Int* mode) {
    const Int ss = *ss_arg;
    if (*mode == 3) return 0;
    if (*mode == 1) {
        detect_chatter(ss, s0_.NBUS(ss), s0_.VNODE.at(1, ss), spcial_.VSOL.data(), clvi_.NCHV.at(1, ss),
                       clvi_.REPV.at(1, ss), [ss](Int node) {
                           fio::write_fmt(io_.IUOUT, "('Voltage chatter:        SS# ',i2,' Node# ',i4)", {ss, node});
                       });
    } else {
        detect_chatter(ss, int2_.NBR(ss), branches_.CBR.at(1, ss), spcial_.CBRSOL.data(), clvi_.NCHC.at(1, ss),
                       clvi_.REPC.at(1, ss), [ss](Int branch) {
                           fio::write_fmt(io_.IUOUT, "('Current chatter:        SS# ',i2,'   Br# ',i4)",
                                          {ss, branch});
                       });
    }
    return 0;
}

int intchat_(const Int* ss, const Int* interp, const Int* chat) {
    korva_testssn__("INTCHAT", ss, 7);
    options_.INTERPOLATE(*ss) = to_logical(*interp == 1);
    options_.REMOVE_CHATTER(*ss) = to_logical(*chat == 1);
    return 0;
}

int inchck_(double* x, const double* w, const double* a1, const double* a2, const double* b1, const double* b2,
            const double* limit) {
    const double d = (*a2 - *a1) * *x + *a1 - ((*b2 - *b1) * *x + *b1);
    const bool falling = *a2 - *b2 < *a1 - *b1;
    if ((falling && d > *limit) || (!falling && d < *limit)) *x += 2.0 * (d - *limit) * *w;
    *x = std::max(*x, kMinFraction);
    return 0;
}
}
