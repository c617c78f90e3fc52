// Basic continuous control blocks (see basic_blocks.h).
//
// Reads: DELT, DATAINIT (s1_).  Writes: the claimed STOR slots and
// NEXC (s2_).

#include "blocks/basic_blocks.h"

#include <cmath>

#include "kernel/records.h"
#include "kernel/storage_claim.h"

namespace korva {
namespace {

// A time constant at or below this many steps is integrated with the exact
// step response instead of the trapezoidal rule, which would ring.
constexpr double kTrapezoidalSteps = 5.0;
constexpr double kNoTimeConstant = 1e-20;

// Fraction of the remaining distance to the input that a lag of time
// constant t covers in one step of the exponential form.
double lag_fraction(double t, double delt) {
    if (std::fabs(t) < kNoTimeConstant) return 1.0;
    return 1.0 - std::exp(-delt / t);
}

}  // namespace
}  // namespace korva

using namespace korva;

extern "C" {

double realp2_(const double* g, const double* t, const double* x) {
    const StorView<double> s = claim_stor(2);
    const double u = *g * *x;
    const double delt = s1_.DELT;
    if (is_true(s1_.DATAINIT)) {
        s(1) = 0.0;
        s(2) = u;
    }
    double y;
    if (std::fabs(*t) > kTrapezoidalSteps * delt) {
        const double a = delt / (2.0 * *t);
        y = (s(2) + a * (u + s(1))) / (1.0 + a);
    } else {
        y = s(2) + lag_fraction(*t, delt) * (u - s(2));
    }
    s(1) = u - y;
    s(2) = y;
    return y;
}
}
