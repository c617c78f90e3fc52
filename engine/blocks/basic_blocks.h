// Basic continuous control blocks.
//
// Each call of a block is one instance of it: the instance keeps what must
// survive from one step to the next in the model storage STOR, in the slots
// it claims by call order (korva::claim_stor), and claims the same number of
// slots on every call, whatever its inputs do.  On the first step of a start
// from data (DATAINIT) an instance initialises its slots; a run resumed from
// a snapshot finds them as they were saved.  Slots never initialised start
// from the zero storage of a run from data.
//
// Claims (STOR slots, every call) and slot maps, slot k = STOR(NEXC+k):
//   limit_, ramp2st_, aplin_   none
//   deriv1_  1   1 last G*X
//   realp2_  2   1 last G*X - Y (integrator input), 2 last output Y
//   difpl2_  2   1 state z of the unit lag of X, 2 last output X - z
//   ldlag2_  2   1 derivative d of the lag part, 2 state S of the lag part
//   intgl3_  3   1 last increment, 2 last output, 3 DELT/2 (first step)
//   pi3_     3   the slots of its integrator (zeroed on the first step)
//   cmpxp5_  5   1, 2 x1 one step back and now; 3, 4 x2 now and one step
//                back; 5 damping term (fixed on the first step)
//   ramp3_   3   1 RUP*DELT, 2 RDN*DELT (first step), 3 last output
//   edph2_   2   1 1 - a^2, 2 a*0.577350269, a = 2 pi F DELT (first step)
//   grp2_    2   1 last output x, 2 last input U (starts from zero)
//
// Pole regimes of realp2_, difpl2_, ldlag2_: a time constant above 5*DELT
// in magnitude is integrated with the trapezoidal rule (ldlag2_: an explicit
// form), one at or below it with the exact step response, factor
// p = 1 - exp(-DELT/T) (p = 1 when |T| < 1e-20).  A negative time constant
// is an unstable pole.  No block checks its arguments or reports anything.
//
// C linkage, every argument by reference (all inputs unless said); each
// block returns its output.
#pragma once

#include "kernel/shared_types.h"

extern "C" {

// *x limited to *lo .. *hi: *lo when *x < *lo, then *hi when *x > *hi (the
// input is tested both times, so with *lo > *hi the result is *hi where
// both hold).  Keeps no state and claims nothing.
double limit_(const double* lo, const double* hi, const double* x);

// Derivative of G*X, the backward difference over one step; 0 on the first
// step.
double deriv1_(const double* g, const double* x);

// Real pole G/(1 + sT) of X; starts in steady state (Y = G*X).
double realp2_(const double* g, const double* t, const double* x);

// Differential pole sT/(1 + sT) of X, unit gain; 0 on the first step and for
// T = 0.
double difpl2_(const double* t, const double* x);

// Lead-lag G(1 + sT1)/(1 + sT2) of X; with |T2| < 1e-20 a pure lead (the
// backward difference of G*X times T1).
double ldlag2_(const double* t1, const double* t2, const double* g, const double* x);

// Integral of X/T (trapezoidal) limited to LO..HI: above HI gives HI, then
// below LO gives LO (LO wins).  Outputs YINIT (limited) on the first step;
// |T| < 1e-20 counts as T = 1.
double intgl3_(const double* yinit, const double* lo, const double* hi, const double* t, const double* x);

// PI controller KP*X + integral of X/TI, the integral as intgl3_ and the sum
// limited to LO..HI.
double pi3_(const double* kp, const double* ti, const double* lo, const double* hi, const double* yinit,
            const double* x);

// Second-order block G wn^2/(s^2 + 2 zeta wn s + wn^2), wn = |W| in rad/s,
// integrated with explicit second-order backward differences.  A |ZETA|
// above 1 counts as 0.5/|ZETA|.  MODE selects the output from the low-pass
// LP, band-pass BP and high-pass HP responses: 2 BP, 3 HP, 4 BP + LP,
// 5 HP + LP, 6 HP + BP, 7 LP - BP, 8 LP - HP, 9 BP - HP, any other LP.
double cmpxp5_(const korva::Int* mode, const double* g, const double* zeta, const double* w, const double* x);

// X with its rise limited to RUP and its fall to RDN (units per second,
// taken on the first step only).
double ramp3_(const double* rup, const double* rdn, const double* x);

// The line through (X1, Y1) and (X2, Y2) between X1 and X2, Y1 below and Y2
// above.  Keeps no state.
double ramp2st_(const double* x, const double* x1, const double* y1, const double* x2, const double* y2);

// Advances the three-phase set VA, VB, VC by about one step of phase at F Hz
// (the rotation fixed on the first step) into OA, OB, OC.  Returns 0.  The
// outputs may be the inputs themselves.
int edph2_(const double* va, const double* vb, const double* vc, double* oa, double* ob, double* oc,
           const double* f);

// Unit lag 1/(1 + sT) of U (trapezoidal) with its state limited to LO..HI:
// at or above HI gives HI, then at or below LO gives LO.  Starts from zero.
// With |T + DELT/2| < 1e-20 the state is U itself (then limited).
double grp2_(const double* u, const double* t, const double* lo, const double* hi);

// Piecewise-linear function of X through the points (XT(i), YT(i)), XT
// ascending, extrapolating the end segments.  A segment shorter than 1e-20
// gives its left value inside the table and YT(N) beyond it.  N = 1 gives
// YT(1); N <= 0 gives 0.  Keeps no state.
double aplin_(const korva::Int* n, const double* xt, const double* yt, const double* x);
}
