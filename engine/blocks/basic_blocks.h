// Basic continuous control blocks.
//
// Each call of a block is one instance of it: the instance keeps what must
// survive from one step to the next in the model storage STOR, in the slots
// it claims by call order (korva::claim_stor), and claims the same number of
// slots on every call, whatever its inputs do.  On the first step of a start
// from data an instance initialises its slots; a run resumed from a snapshot
// finds them as they were saved.
//
// C linkage, every argument by reference (all inputs); each block returns
// its output.
#pragma once

#include "kernel/shared_types.h"

extern "C" {

// *x limited to *lo .. *hi: *lo when *x < *lo, then *hi when *x > *hi (the
// input is tested both times, so with *lo > *hi the result is *hi where
// both hold).  Keeps no state and claims nothing.
double limit_(const double* lo, const double* hi, const double* x);

// Real pole G/(1 + sT) of the input *x.  Claims 2 STOR slots: 1 the last
// input to the integrator (G*X - Y), 2 the last output Y.  The first step
// starts in steady state (Y = G*X).  For |T| above 5*DELT the trapezoidal
// rule is used; at or below it the exact exponential response to a step,
// which passes G*X through when |T| < 1e-20.  A negative T is an unstable
// pole.
double realp2_(const double* g, const double* t, const double* x);
}
