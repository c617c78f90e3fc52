// Pole blocks with enable, reset and limits (see pole_blocks.h).
//
// Reads: DELT, DATAINIT (s1_).  Writes: the claimed slots of STOR (first
// family) or STORF and STORI (second family) and their pointers.

#include "blocks/pole_blocks.h"

#include <cmath>
#include <limits>
#include <utility>

#include "blocks/basic_blocks.h"
#include "blocks/pole_kernels.h"
#include "casefiles/services.h"
#include "kernel/records.h"
#include "kernel/storage_claim.h"

namespace korva {
namespace {

using blocks::decay_factor;
using blocks::kNoTimeConstant;

// A cached coefficient is reused while the time constant moves by less
// than this.
constexpr double kSameTimeConstant = 1e-10;
// Gains of magnitude at or below this count as zero (the state is then 0).
constexpr double kNoGain = 1e-38;
// The lead-lag of the first family keeps a reset value divided by the gain
// as its last input, 0 for gains of magnitude below this.
constexpr double kNoLeadGain = 1e-20;

// One more step in a counter of steps, saturating instead of overflowing.
Int plus_one(Int n) { return n < std::numeric_limits<Int>::max() ? n + 1 : n; }

// ---------------------------------------------------------------------------
// Second family.

enum class Pole { real, differential, lead_lag };

struct SecondFamilyInput {
    bool reset, enable, limit;
    double t1;  // lead time constant (lead-lag only)
    double t;   // lag time constant (T, or T2 of the lead-lag)
    double g, x, yinit, lo, hi;
};

// limit_ on plain values.
double clamp(double lo, double hi, double x) { return limit_(&lo, &hi, &x); }

// The state bounds LO/G, HI/G in ascending order, so that G times the
// limited state lies within LO..HI for either sign of G.
double limit_state(double lo, double hi, double ginv, double y) {
    double a = lo * ginv;
    double b = hi * ginv;
    if (ginv < 0.0) std::swap(a, b);
    return clamp(a, b, y);
}

std::string_view routine_of(Pole kind) {
    switch (kind) {
        case Pole::real: return "REALPOLE";
        case Pole::differential: return "DIFFPOLE";
        case Pole::lead_lag: return "LDLGPOLE";
    }
    return "";
}

double second_family(Pole kind, const SecondFamilyInput& in) {
    const int nf = kind == Pole::lead_lag ? 6 : 5;
    const StorView<double> f = claim_storf(nf);
    const StorView<Int> i = claim_stori(2);
    // Steps missed while disabled (saturating, never negative).
    i(1) = stored_index(routine_of(kind), i(1), 0, std::numeric_limits<Int>::max());
    const int out = nf;  // slot of the output
    const double ginv = std::fabs(in.g) > kNoGain ? 1.0 / in.g : 0.0;
    const bool first_step = is_true(s1_.DATAINIT);

    if (!in.enable) {
        if (in.reset) {
            const double ytemp = (in.limit ? clamp(in.lo, in.hi, in.yinit) : in.yinit) * ginv;
            f(2) = ytemp;
            f(out) = in.g * ytemp;
        } else if (first_step) {
            const double v = kind == Pole::differential ? 0.0 : in.g * in.x;
            const double ytemp = (in.limit ? clamp(in.lo, in.hi, v) : v) * ginv;
            f(out) = in.g * ytemp;
            if (kind != Pole::differential) f(2) = ytemp;
        }
        i(1) = plus_one(i(1));
        return f(out);
    }

    const Int ndelt = plus_one(i(1));
    const double delt = s1_.DELT;
    if (std::fabs(in.t - f(3)) >= kSameTimeConstant || ndelt != i(2)) {
        const double pe = decay_factor(ndelt, delt, in.t);
        f(3) = in.t;
        f(4) = pe;
        if (kind == Pole::lead_lag) f(5) = std::fabs(in.t) < kNoTimeConstant ? 1.0 / (ndelt * delt) : pe / in.t;
        i(2) = ndelt;
    }
    i(1) = 0;
    const double pe = f(4);

    double ytemp;
    if (in.reset) {
        ytemp = in.yinit * ginv;
    } else if (first_step) {
        ytemp = kind == Pole::differential ? 0.0 : in.g * in.x * ginv;
    } else {
        const double x = in.x;
        // An unstable pole of a tiny time constant makes pe infinite; at
        // equilibrium the state stays as it is instead of becoming Inf*0.
        const bool settled = !std::isfinite(pe) && (kind == Pole::differential ? f(2) == 0.0 : x == f(2)) &&
                             (kind == Pole::real || x == f(1));
        if (settled) {
            ytemp = f(2);
        } else if (kind == Pole::real) {
            ytemp = pe * f(2) + (1.0 - pe) * x;
        } else if (kind == Pole::differential) {
            ytemp = pe * f(2) + pe * (x - f(1));
        } else {
            ytemp = pe * f(2) + (1.0 - pe) * x + f(5) * in.t1 * (x - f(1));
        }
    }
    if (in.limit) ytemp = limit_state(in.lo, in.hi, ginv, ytemp);
    const double y = in.g * ytemp;
    f(1) = in.x;
    f(2) = ytemp;
    f(out) = y;
    return y;
}


// ---------------------------------------------------------------------------
// First family.

enum class VPole { real, differential, lead_lag, integral };

struct FirstFamilyInput {
    bool reset, enable;
    double t1;  // lead time constant (lead-lag only)
    double t;   // lag or integration time constant
    double g, x, yreset;
    double lo, hi;  // integral only
};

// Slots of the first family.
constexpr int kLastInput = 1, kOutput = 2, kCachedT = 3, kCoefficient = 4, kInverseT = 5, kDisabled = 6,
              kCachedSteps = 7;

// Steps counted in a double slot, saturating well inside the exact integers.
double plus_one_step(double n) { return n < 1e15 ? n + 1.0 : n; }

// One call of a first-family block on its 8 claimed slots.
double first_family(VPole kind, const StorView<double>& s, const FirstFamilyInput& in) {
    if (!in.enable) {
        if (in.reset) {
            s(kLastInput) = in.x;
            s(kOutput) = in.yreset;
        }
        s(kDisabled) = plus_one_step(s(kDisabled));
        return s(kOutput);
    }

    const double delt = s1_.DELT;
    const double ndelt = plus_one_step(s(kDisabled));
    if (std::fabs(in.t - s(kCachedT)) >= kSameTimeConstant || ndelt != s(kCachedSteps)) {
        switch (kind) {
            case VPole::real:
                s(kCoefficient) = decay_factor(ndelt, delt, in.t);
                break;
            case VPole::differential:
            case VPole::lead_lag: {
                const double tp = std::fabs(in.t) < delt ? delt : in.t;
                s(kCoefficient) = std::exp(-ndelt * delt / tp);
                s(kInverseT) = 1.0 / tp;
                break;
            }
            case VPole::integral:
                s(kCoefficient) = std::fabs(in.t) < kNoTimeConstant ? 0.0 : 0.5 * ndelt * delt / in.t;
                break;
        }
        s(kCachedT) = in.t;
        s(kCachedSteps) = ndelt;
    }
    s(kDisabled) = 0.0;
    const double c = s(kCoefficient);
    const double g = in.g, x = in.x;

    double y;
    if (in.reset) {
        y = in.yreset;
    } else {
        switch (kind) {
            case VPole::real:
                // An unstable pole of a tiny time constant makes pe infinite;
                // at equilibrium the output stays instead of becoming Inf*0.
                y = !std::isfinite(c) && s(kOutput) == g * x ? s(kOutput) : c * s(kOutput) + (1.0 - c) * g * x;
                break;
            case VPole::differential:
                y = c * s(kOutput) + g * c * (x - s(kLastInput));
                break;
            case VPole::lead_lag:
                y = c * s(kOutput) + g * in.t1 * s(kInverseT) * c * (x - s(kLastInput)) + (1.0 - c) * g * x;
                break;
            case VPole::integral:
                y = s(kOutput) + c * (x + s(kLastInput));
                break;
        }
    }
    if (kind == VPole::integral) {
        if (y > in.hi) y = in.hi;
        if (y < in.lo) y = in.lo;
    }
    double last = x;
    if (kind == VPole::lead_lag && in.reset) last = std::fabs(g) < kNoLeadGain ? 0.0 : in.yreset / g;
    s(kLastInput) = last;
    s(kOutput) = y;
    return y;
}

constexpr int kFirstFamilySlots = 8;
constexpr int kProportional = 9;  // vpi9_

}  // namespace
}  // namespace korva

using namespace korva;

extern "C" {

double realpole_(const Logical* reset, const Logical* enable, const Logical* limit, const double* g, const double* t,
                 const double* x, const double* yinit, const double* lo, const double* hi) {
    return second_family(Pole::real, {is_true(*reset), is_true(*enable), is_true(*limit), 0.0, *t, *g, *x, *yinit,
                                      *lo, *hi});
}

double diffpole_(const Logical* reset, const Logical* enable, const Logical* limit, const double* g, const double* t,
                 const double* x, const double* yinit, const double* lo, const double* hi) {
    return second_family(Pole::differential, {is_true(*reset), is_true(*enable), is_true(*limit), 0.0, *t, *g, *x,
                                              *yinit, *lo, *hi});
}

double ldlgpole_(const Logical* reset, const Logical* enable, const Logical* limit, const double* t1,
                 const double* t2, const double* g, const double* x, const double* yinit, const double* lo,
                 const double* hi) {
    return second_family(Pole::lead_lag, {is_true(*reset), is_true(*enable), is_true(*limit), *t1, *t2, *g, *x,
                                          *yinit, *lo, *hi});
}
}

extern "C" {

double vrealp8_(const double* g, const double* t, const double* x, const double* yreset, const Int* reset,
                const Int* enable) {
    const StorView<double> s = claim_stor(kFirstFamilySlots);
    return first_family(VPole::real, s, {*reset == 1, *enable == 1, 0.0, *t, *g, *x, *yreset, 0.0, 0.0});
}

double vdifpl8_(const double* g, const double* t, const double* x, const double* yreset, const Int* reset,
                const Int* enable) {
    const StorView<double> s = claim_stor(kFirstFamilySlots);
    return first_family(VPole::differential, s, {*reset == 1, *enable == 1, 0.0, *t, *g, *x, *yreset, 0.0, 0.0});
}

double vldlag8_(const double* t1, const double* t2, const double* g, const double* x, const double* yreset,
                const Int* reset, const Int* enable) {
    const StorView<double> s = claim_stor(kFirstFamilySlots);
    return first_family(VPole::lead_lag, s, {*reset == 1, *enable == 1, *t1, *t2, *g, *x, *yreset, 0.0, 0.0});
}

double vintgl8_(const double* yreset, const double* lo, const double* hi, const double* t, const double* x,
                const Int* reset, const Int* enable) {
    const StorView<double> s = claim_stor(kFirstFamilySlots);
    return first_family(VPole::integral, s, {*reset == 1, *enable == 1, 0.0, *t, 1.0, *x, *yreset, *lo, *hi});
}

double vpi9_(const double* kp, const double* t, const double* lo, const double* hi, const double* yreset,
             const double* x, const Int* reset, const Int* enable) {
    const StorView<double> s = claim_stor(kProportional);
    const bool on = *enable == 1;
    if (on) s(kProportional) = *kp * *x;
    const double p = s(kProportional);
    const StorView<double> integral(s.data(), kFirstFamilySlots, s.first_index());
    const double i = first_family(VPole::integral, integral,
                                  {*reset == 1, on, 0.0, *t, 1.0, *x, *yreset - p, *lo, *hi});
    return clamp(*lo, *hi, p + i);
}
}
