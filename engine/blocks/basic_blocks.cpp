// Basic continuous control blocks (see basic_blocks.h).
//
// Reads: DELT, DATAINIT (s1_).  Writes: the claimed STOR slots and
// NEXC (s2_); edph2_ its three outputs.

#include "blocks/basic_blocks.h"

#include <cmath>
#include <numbers>

#include "blocks/pole_kernels.h"
#include "kernel/records.h"
#include "kernel/storage_claim.h"

namespace korva {
namespace {

using namespace korva::blocks;

// The blocks claim their slots before testing this, so an instance's share of STOR is the same on
// the first step as on later ones.
bool first_step() { return is_true(s1_.DATAINIT); }

// The integrator of intgl3_ on its three slots: 1 last increment, 2 last
// output, 3 DELT/2.
double limited_integral(const StorView<double>& s, double yinit, double lo, double hi, double t, double x) {
    const double tp = std::fabs(t) < kNoTimeConstant ? 1.0 : t;
    if (first_step()) {
        s(3) = s1_.DELT / 2.0;
        s(1) = x * s1_.DELT / (2.0 * tp);
    }
    const double a = x * s(3) / tp;
    // Trapezoidal rule as two halves: this step's half increment plus the one kept from the last
    // step. With T = 1, DELT = 0.1 and a steady X of 2, each half is 2 * 0.05 = 0.1 and the output
    // rises by 0.2 a step.
    double y = s(2) + a + s(1);
    if (first_step()) y = yinit;
    s(1) = a;
    if (y > hi) y = hi;
    if (y < lo) y = lo;
    // The limited value is what is kept, so nothing accumulates beyond LO or HI while the input
    // goes on pushing against the limit.
    s(2) = y;
    return y;
}

// The coefficients of the second-order block, kept as they stand in its
// difference equations.
constexpr double kFourThirds = 1.333333;
constexpr double kOneThird = 0.3333333;
constexpr double kTwoThirds = 0.6666667;
// 1.333333 - 0.333333 leaves a weight of 1 on a constant low-pass state, whereas 0.3333333 would
// leave 0.9999997 and let it sag a little on each step.
constexpr double kOneThirdShort = 0.333333;

// tan(30 degrees), the weight of the line-to-line difference in edph2_.
constexpr double kTan30 = 0.577350269;

// The damping ratio of cmpxp5_ above which it is replaced by 0.5/|ZETA|.
constexpr double kMaxDamping = 1.0;

// Segments of aplin_ shorter than this are steps.
constexpr double kNoWidth = 1e-20;

}  // namespace
}  // namespace korva

using namespace korva;
using namespace korva::blocks;

extern "C" {

double limit_(const double* lo, const double* hi, const double* x) {
    double y = *x;
    if (*x < *lo) y = *lo;
    if (*x > *hi) y = *hi;
    return y;
}

double deriv1_(const double* g, const double* x) {
    const StorView<double> s = claim_stor(1);
    const double u = *g * *x;
    if (first_step()) s(1) = u;
    const double y = (u - s(1)) / s1_.DELT;
    s(1) = u;
    return y;
}

double realp2_(const double* g, const double* t, const double* x) {
    const StorView<double> s = claim_stor(2);
    const double u = *g * *x;
    const double delt = s1_.DELT;
    if (first_step()) {
        s(1) = 0.0;
        s(2) = u;
    }
    double y;
    if (trapezoidal_regime(*t, delt)) {
        const double a = delt / (2.0 * *t);
        // The trapezoidal rule Y = last + a * ((U - Y) + s(1)) solved for Y. With T = 1 and DELT =
        // 0.1, a is 0.05, and a U stepping from 0 to 1 gives 0.05 / 1.05 = 0.0476 on that step.
        y = (s(2) + a * (u + s(1))) / (1.0 + a);
    } else {
        y = toward(s(2), u, lag_fraction(*t, delt));
    }
    s(1) = u - y;
    s(2) = y;
    return y;
}

double difpl2_(const double* t, const double* x) {
    const StorView<double> s = claim_stor(2);
    const double delt = s1_.DELT;
    if (first_step()) {
        s(1) = *x;
        s(2) = 0.0;
    }
    double z;
    if (trapezoidal_regime(*t, delt)) {
        const double a = delt / (2.0 * *t);
        z = (s(1) + a * (*x + s(2))) / (1.0 + a);
    } else {
        z = toward(s(1), *x, lag_fraction(*t, delt));
    }
    const double y = *x - z;
    s(1) = z;
    s(2) = y;
    return y;
}

double ldlag2_(const double* t1, const double* t2, const double* g, const double* x) {
    const StorView<double> s = claim_stor(2);
    const double delt = s1_.DELT;
    const double u = *g * *x;
    const bool pure_lead = std::fabs(*t2) < kNoTimeConstant;
    if (first_step()) {
        s(1) = 0.0;
        // Steady state: the output is U*k + S with k = T1/T2, so S = U * (1 - k) makes it U at
        // once. The pure lead keeps the last U here instead, and its first difference is 0.
        s(2) = pure_lead ? u : u * (1.0 - *t1 / *t2);
    }
    const double state = s(2);
    if (pure_lead) {
        const double y = u + *t1 * (u - state) / delt;
        s(1) = u;
        s(2) = u;
        return y;
    }
    const double k = *t1 / *t2;
    if (trapezoidal_regime(*t2, delt)) {
        const double d = (u - u * k - state) / *t2;
        s(2) = state + (delt / 2.0) * (d + s(1));
        s(1) = d;
        // The output uses the state from before this step's update; the advanced state appears on
        // the next call. The exact-response branch below uses its new state at once.
        return u * k + state;
    }
    const double next = toward(state, u * (1.0 - k), lag_fraction(*t2, delt));
    s(1) = (u * (1.0 - k) - next) / *t2;
    s(2) = next;
    return u * k + next;
}

double intgl3_(const double* yinit, const double* lo, const double* hi, const double* t, const double* x) {
    const StorView<double> s = claim_stor(3);
    return limited_integral(s, *yinit, *lo, *hi, *t, *x);
}

double pi3_(const double* kp, const double* ti, const double* lo, const double* hi, const double* yinit,
            const double* x) {
    const StorView<double> s = claim_stor(3);
    // Must come before limited_integral, which sets slot 3 on this same step; zeroing afterwards
    // would leave the integral without its DELT/2 factor.
    if (first_step()) {
        s(1) = 0.0;
        s(2) = 0.0;
        s(3) = 0.0;
    }
    const double i = limited_integral(s, *yinit, *lo, *hi, *ti, *x);
    const double sum = *kp * *x + i;
    return limit_(lo, hi, &sum);
}

double cmpxp5_(const Int* mode, const double* g, const double* zeta, const double* w, const double* x) {
    const StorView<double> s = claim_stor(5);
    const double wn = std::fabs(*w);
    const double delt = s1_.DELT;
    if (first_step()) {
        const double z = std::fabs(*zeta) > kMaxDamping ? 0.5 / std::fabs(*zeta) : *zeta;
        // The damping term is frozen here, while wn is read again on every step. With ZETA = 2, W
        // = 100 and DELT = 0.0001 it is 0.25 + 0.01 = 0.26.
        s(5) = z + wn * delt;
        s(3) = *g * *x;
        s(1) = 0.0;
        s(2) = 0.0;
        s(4) = 0.0;
    }
    const double h = 2.0 * s(5) * s(2);
    const double e = *g * *x - h - s(3);
    const double a = e * wn;
    const double x1 = kFourThirds * s(2) - kOneThird * s(1) + kTwoThirds * delt * a;
    const double x2 = kFourThirds * s(3) - kOneThirdShort * s(4) + kTwoThirds * delt * wn * s(2);

    const double lp = s(3), bp = s(2), hp = e;
    double y;
    switch (*mode) {
        case 2: y = bp; break;
        case 3: y = hp; break;
        case 4: y = bp + lp; break;
        case 5: y = hp + lp; break;
        case 6: y = hp + bp; break;
        case 7: y = lp - bp; break;
        case 8: y = lp - hp; break;
        case 9: y = bp - hp; break;
        default: y = lp; break;
    }
    // The outputs above come from the states before the update. The old values must move to slots
    // 1 and 4 before slots 2 and 3 are overwritten, or the two-step history is lost.
    s(1) = s(2);
    s(4) = s(3);
    s(2) = x1;
    s(3) = x2;
    return y;
}

double ramp3_(const double* rup, const double* rdn, const double* x) {
    const StorView<double> s = claim_stor(3);
    if (first_step()) {
        s(1) = *rup * s1_.DELT;
        s(2) = *rdn * s1_.DELT;
        s(3) = *x;
    }
    const double e = *x - s(3);
    double y;
    if (e < 0.0) {
        y = std::fabs(e) <= s(2) ? *x : s(3) - s(2);
    } else {
        y = e <= s(1) ? *x : s(3) + s(1);
    }
    s(3) = y;
    return y;
}

double ramp2st_(const double* x, const double* x1, const double* y1, const double* x2, const double* y2) {
    if (*x <= *x1) return *y1;
    if (*x >= *x2) return *y2;
    const double w = *x2 - *x1;
    if (std::fabs(w) <= kNoWidth) return *y2;
    return *y1 + (*y2 - *y1) * (*x - *x1) / w;
}

int edph2_(const double* va, const double* vb, const double* vc, double* oa, double* ob, double* oc,
           const double* f) {
    const StorView<double> s = claim_stor(2);
    if (first_step()) {
        const double a = 2.0 * std::numbers::pi * *f * s1_.DELT;
        // For a balanced set in a, b, c order, (c - b) * tan 30 is phase a turned a quarter turn
        // ahead, so adding a small share of it advances the phase. At 50 Hz and DELT = 50 us, a =
        // 0.0157, which gives s(1) = 0.99975 and s(2) = 0.00907.
        s(1) = 1.0 - a * a;
        s(2) = a * kTan30;
    }
    const double a = *va, b = *vb, c = *vc;  // the outputs may alias the inputs
    *oa = s(1) * a + s(2) * (c - b);
    *ob = s(1) * b + s(2) * (a - c);
    *oc = s(1) * c + s(2) * (b - a);
    return 0;
}

double grp2_(const double* u, const double* t, const double* lo, const double* hi) {
    const StorView<double> s = claim_stor(2);
    const double h = s1_.DELT / 2.0;
    double x;
    if (std::fabs(*t + h) < kNoTimeConstant) {
        x = *u;  // no lag left to integrate: the state follows the input
    } else {
        // The trapezoidal rule T * (x - last x) = h * ((U - x) + (last U - last x)) solved for x,
        // where the last x is the limited one.
        x = ((*t - h) * s(1) + h * (*u + s(2))) / (*t + h);
    }
    if (x >= *hi) x = *hi;
    if (x <= *lo) x = *lo;
    s(1) = x;
    s(2) = *u;
    return x;
}

double aplin_(const Int* n, const double* xt, const double* yt, const double* x) {
    const Int count = *n;
    if (count <= 0) return 0.0;
    if (count == 1) return yt[0];
    const auto xs = [xt](Int i) { return xt[i - 1]; };
    const auto ys = [yt](Int i) { return yt[i - 1]; };
    // Beyond the last point the search finds nothing and the last segment is used; below XT(1) it
    // stops at once at i = 2, the first segment. With points (0, 0), (1, 2), (2, 3), X = 1.5 gives
    // 2.5, X = 3 gives 4 and X = -1 gives -2.
    Int i = count;
    for (Int k = 2; k <= count; ++k) {
        if (*x <= xs(k)) {
            i = k;
            break;
        }
    }
    const double w = xs(i) - xs(i - 1);
    if (w < kNoWidth) return *x > xs(count) ? ys(count) : ys(i - 1);
    return ys(i - 1) + (ys(i) - ys(i - 1)) * (*x - xs(i - 1)) / w;
}
}
