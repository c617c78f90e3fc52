// Basic continuous control blocks (see basic_blocks.h).
//
// Reads: DELT, DATAINIT (s1_).  Writes: the claimed STOR slots and
// NEXC (s2_).

#include "blocks/basic_blocks.h"

#include <cmath>

#include "blocks/pole_kernels.h"
#include "kernel/records.h"
#include "kernel/storage_claim.h"

using namespace korva;
using namespace korva::blocks;

extern "C" {

double limit_(const double* lo, const double* hi, const double* x) {
    double y = *x;
    if (*x < *lo) y = *lo;
    if (*x > *hi) y = *hi;
    return y;
}

double realp2_(const double* g, const double* t, const double* x) {
    const StorView<double> s = claim_stor(2);
    const double u = *g * *x;
    const double delt = s1_.DELT;
    if (is_true(s1_.DATAINIT)) {
        s(1) = 0.0;
        s(2) = u;
    }
    double y;
    if (trapezoidal_regime(*t, delt)) {
        const double a = delt / (2.0 * *t);
        y = (s(2) + a * (u + s(1))) / (1.0 + a);
    } else {
        y = toward(s(2), u, lag_fraction(*t, delt));
    }
    s(1) = u - y;
    s(2) = y;
    return y;
}
}
