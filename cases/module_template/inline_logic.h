// Inline logic that generated page code writes between the calls: the
// timed and first-step states that drive breakers, and the guarded division
// of two signals.
#pragma once

#include "kernel/records.h"
#include "kernel/shared_types.h"

namespace korva::cases {

// 1 on the first step of a start from data and until TIME reaches `t`, 0
// from then on (an unordered TIME keeps 1).  A breaker driven by it gets
// the order nint(1 - state): open until `t`, closed from `t` on.
inline double timed_state(double t) {
    if (is_true(s1_.DATAINIT)) return 1.0;
    return s1_.TIME >= t ? 0.0 : 1.0;
}

// 1 on the first step of a start from data, else 0.
inline double first_step_state() { return is_true(s1_.DATAINIT) ? 1.0 : 0.0; }

// a/d, except that |d| < 1e-10 gives 1e10 a for d >= 0 and -1e10 a for
// d < 0.
inline double guarded_division(double a, double d) {
    if (d < 1.0e-10 && d > -1.0e-10) return d >= 0.0 ? 1.0e10 * a : -1.0e10 * a;
    return a / d;
}

}  // namespace korva::cases
