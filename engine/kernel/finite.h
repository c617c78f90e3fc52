// A cheap test that a run of doubles holds no infinite or NaN value.
#pragma once

#include "kernel/shared_types.h"

namespace korva {

// True when the n values from v on are all finite.  A finite value times 0
// is 0, an infinite or NaN one NaN: the sums of those products stay 0
// unless a value is not finite, and cannot overflow on large finite values.
// Four sums that do not wait on each other keep the test cheap enough for
// every step.
inline bool all_finite(const double* v, Int n) {
    double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
    Int i = 0;
    for (; i + 4 <= n; i += 4) {
        s0 += v[i] * 0.0;
        s1 += v[i + 1] * 0.0;
        s2 += v[i + 2] * 0.0;
        s3 += v[i + 3] * 0.0;
    }
    for (; i < n; ++i) s0 += v[i] * 0.0;
    return (s0 + s1) + (s2 + s3) == 0.0;
}

}  // namespace korva
