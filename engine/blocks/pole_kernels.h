// Small numerical kernels shared by the pole, lag and integrator blocks.
#pragma once

#include <cmath>

namespace korva::blocks {

// A time constant of magnitude below this counts as none at all.
constexpr double kNoTimeConstant = 1e-20;

// A time constant at or below this many steps is integrated with the exact
// step response instead of the trapezoidal rule, which would ring.
constexpr double kTrapezoidalSteps = 5.0;

// True when |t| is above kTrapezoidalSteps steps of delt.
inline bool trapezoidal_regime(double t, double delt) { return std::fabs(t) > kTrapezoidalSteps * delt; }

// Fraction p = 1 - exp(-delt/t) of the remaining distance to the input that
// a lag covers in one step of the exponential form; 1 without a time
// constant.  A tiny negative t (an unstable pole) gives -Inf.
inline double lag_fraction(double t, double delt) {
    if (std::fabs(t) < kNoTimeConstant) return 1.0;
    return 1.0 - std::exp(-delt / t);
}

// Decay factor exp(-steps*delt/t) over `steps` steps; 0 without a time
// constant.
inline double decay_factor(double steps, double delt, double t) {
    if (std::fabs(t) < kNoTimeConstant) return 0.0;
    return std::exp(-steps * delt / t);
}

// state + p*(input - state).  At equilibrium the state itself, also when p
// is not finite (which would make the product Inf*0).
inline double toward(double state, double input, double p) {
    const double d = input - state;
    if (d == 0.0) return state;
    return state + p * d;
}

}  // namespace korva::blocks
