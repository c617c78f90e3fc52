// First-order blocks that can be disabled for a number of steps and resume
// exactly, and that can be forced to a value (reset).
//
// While disabled a block holds its output and counts the steps it misses;
// when enabled again it advances over the whole gap in one exact
// exponential step, as if the present input had been applied all along.
// Coefficients are cached with the time constant and the step count they
// were computed for, and recomputed when either changes.
//
// Second family (realpole_, diffpole_, ldlgpole_): state in STORF and STORI,
// switches are logicals (any non-zero value is on), the state is held
// divided by the gain so that a change of gain scales the output at once.
// Claims, on every call whatever the path:
//   realpole_, diffpole_: 5 STORF + 2 STORI;  ldlgpole_: 6 STORF + 2 STORI.
// Slot map (F = STORF from NSTORF on entry, I = STORI from NSTORI):
//   F1 input X of the last enabled call
//   F2 state ytemp = output / G
//   F3 time constant (T, or T2 of ldlgpole_) the cache was computed for
//   F4 cached exponential factor pe
//   F5 realpole_, diffpole_: the output;  ldlgpole_: cached pe / T2
//   F6 ldlgpole_: the output
//   I1 disabled calls since the last enabled call
//   I2 the step count the cache was computed for
// Limits (LIMIT on) act on the state, so the limited value is both state and
// output.  With a negative gain the scaled bounds LO/G, HI/G are taken in
// ascending order, so that the output stays within LO..HI.
//
// First family (vrealp8_, vdifpl8_, vldlag8_, vintgl8_, vpi9_): state in
// STOR, switches are integers that count as on only when equal to 1.
// Claims: 8 STOR slots (vpi9_ 9), on every call.  Slot map (b = NEXC on
// entry, slot k = STOR(b+k)):
//   1 input X of the last enabled call (vldlag8_ after an enabled reset:
//     YRESET/G, or 0 for a zero gain)
//   2 output y
//   3 time constant the cache was computed for
//   4 cached coefficient (pe; vintgl8_: the integration factor at)
//   5 vdifpl8_, vldlag8_: cached 1/T' (claimed, unused by the others)
//   6 disabled calls since the last enabled call (as a double)
//   7 the step count the cache was computed for (as a double)
//   8 claimed, not used
//   9 vpi9_ only: proportional term KP*X of the last enabled call
// The first family has no first-step branch: it starts from the zero
// storage of a run from data.
//
// C linkage, every argument by reference; each block returns its output.
#pragma once

#include "kernel/shared_types.h"

extern "C" {

// Real pole G/(1 + sT).
double realpole_(const korva::Logical* reset, const korva::Logical* enable, const korva::Logical* limit,
                 const double* g, const double* t, const double* x, const double* yinit, const double* lo,
                 const double* hi);

// Differential pole G sT/(1 + sT); outputs 0 on the first step.
double diffpole_(const korva::Logical* reset, const korva::Logical* enable, const korva::Logical* limit,
                 const double* g, const double* t, const double* x, const double* yinit, const double* lo,
                 const double* hi);

// Lead-lag G(1 + sT1)/(1 + sT2).
double ldlgpole_(const korva::Logical* reset, const korva::Logical* enable, const korva::Logical* limit,
                 const double* t1, const double* t2, const double* g, const double* x, const double* yinit,
                 const double* lo, const double* hi);

// Real pole G/(1 + sT).
double vrealp8_(const double* g, const double* t, const double* x, const double* yreset, const korva::Int* reset,
                const korva::Int* enable);

// Differential pole G sT/(1 + sT); a |T| below DELT counts as DELT.
double vdifpl8_(const double* g, const double* t, const double* x, const double* yreset, const korva::Int* reset,
                const korva::Int* enable);

// Lead-lag G(1 + sT1)/(1 + sT2); a |T2| below DELT counts as DELT.
double vldlag8_(const double* t1, const double* t2, const double* g, const double* x, const double* yreset,
                const korva::Int* reset, const korva::Int* enable);

// Integral of X/T limited to LO..HI (HI tested first, LO wins); a zero T
// holds the output.
double vintgl8_(const double* yreset, const double* lo, const double* hi, const double* t, const double* x,
                const korva::Int* reset, const korva::Int* enable);

// PI controller KP*X + X/(sT) limited to LO..HI; a reset makes the output
// YRESET (limited).  Disabled, it keeps its last proportional term.
double vpi9_(const double* kp, const double* t, const double* lo, const double* hi, const double* yreset,
             const double* x, const korva::Int* reset, const korva::Int* enable);
}
