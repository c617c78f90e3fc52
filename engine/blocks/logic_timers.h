// Step-based logic, timers and zero-crossing detection.
//
// Outputs are step values; a pulse that carries the instant of its event
// uses an interpolated signal (value, time since the event inside the step)
// passed as a two-element array.
//
// Storage per call (b = NEXC, f = NSTORF, i = NSTORI on entry; slot k is
// STOR(b+k), Fk is STORF(f+k-1), Ik is STORI(i+k-1)).  A block that calls
// another claims its own slots first; the inner block's slots follow.  Every
// block claims the same on every call, whatever path it takes.
//
//   block                  claim                        slots
//   korva_zcd__            1 STOR                       1 previous input
//   korva_izcd1__, izcd1_  1 STOR (korva_zcd__)
//   korva_sonon__, sonon3_ 1 STOR (korva_zcd__),2 STORF F1 pulse output,
//                                                       F2 pulse end time
//   korva_binon__, binon3_ 2 STOR (two korva_zcd__: on, off), 1 STORF
//                                                       F1 output
//   mono2_                 2 STOR                       1 state, 2 end time
//   mono3_                 1 + 2 STOR                   korva_zcd__, mono2_
//   latck2_                1 + 1 STOR                   1 Q, then korva_zcd__
//   itimr1_                1 STOR                       1 time left
//   itimr3_                3 STOR                       1 rate up, 2 rate
//                                                       down, 3 counter
//   t2m3_                  1 STORF, 1 STORI             F1 time left, I1 state
//   phd3_                  1 + 2 STOR                   1 sign, then two
//                                                       korva_zcd__ (A, XOR)
//   icpsw4_                1 STORI, 3 STOR (mono3_)     I1 hold-off state
//   xnor_, and2or_         none
//
// Slots are initialised only on the first step of a run started from data;
// a resumed run finds them as saved.
//
// C linkage, every argument by reference.  Arguments named OUT, TOUT, Q and
// QB are written; all others are inputs.  Routines return 0.
#pragma once

#include "kernel/shared_types.h"

extern "C" {

// Zero crossing of *x: out = (+1 rising, -1 falling or 0; time since the
// crossing).  No crossing on the first step.
int korva_zcd__(const double* x, double* out);

// The crossing of korva_zcd__ as an integer.
korva::Int korva_izcd1__(const double* x);
// Obsolete form of korva_izcd1__ that also returns the crossing's time.
korva::Int izcd1_(const double* x, double* tout);

// Pulse of WIDTH seconds fired by a rising crossing of A over B while ENAB is
// not 0.
int korva_sonon__(const double* a, const double* b, const double* width, const korva::Int* enab, double* out);
// Obsolete form of korva_sonon__ against B = 0.
double sonon3_(const double* a, const double* width, const korva::Int* enab, double* tout);

// Output on at a rising crossing of A1 over B1, off at a rising crossing of
// A2 over B2 (off wins when both occur in one step).
int korva_binon__(const double* a1, const double* b1, const double* a2, const double* b2, const korva::Int* enab,
                  double* out);
// Obsolete form of korva_binon__ against B1 = B2 = 0.
double binon3_(const double* a1, const double* a2, const korva::Int* enab, double* tout);

// Retriggerable monostable: TRIG > 0 starts or restarts a pulse of WIDTH
// seconds; returns the state.
korva::Int mono2_(const korva::Int* trig, const double* width);
// Edge-triggered monostable: a rising edge of IN starts or restarts the
// pulse.
korva::Int mono3_(const korva::Int* in, const double* width);

// Latch clocked by rising edges of CLK (J sets, K resets, both or neither
// hold), with asynchronous set S and reset R (both restore the stored Q).
int latck2_(const korva::Int* j, const korva::Int* k, const korva::Int* s, const korva::Int* r,
            const korva::Int* clk, korva::Int* q, korva::Int* qb);

// On-delay: 1 once IN has been on for TDELAY seconds.
korva::Int itimr1_(const korva::Int* in, const double* tdelay);

// Charge-counting timer: a counter between -8 and 11 rises at 16/TUP per
// second while UP is set and falls at 16/TDOWN while DOWN is set; the output
// is 1 at or above 8.  INIT > 0 starts it full (on).
korva::Int itimr3_(const korva::Int* up, const korva::Int* down, const double* tup, const double* tdown,
                   const korva::Int* init);

// On and off delays, four states; a started transition completes.
int t2m3_(const korva::Int* on, const korva::Int* off, const double* ton, const double* toff,
          const korva::Int* init, korva::Int* out);

// Phase detector of two square waves: the exclusive-or of their polarities,
// signed +1 when A started the pulse and -1 when B did.
int phd3_(const double* a, const double* b, double* out);

// Stepping command with hold-off: +1 on UP (while N < NMAX), -1 on DOWN
// (while N > 0), then nothing for WIDTH seconds.
korva::Int icpsw4_(const korva::Int* up, const korva::Int* down, const korva::Int* nmax, const korva::Int* n,
                   const double* width);

// 1 when A = B = 0 or both are positive.
korva::Int xnor_(const korva::Int* a, const korva::Int* b);
// The larger of A*B and C*D.
korva::Int and2or_(const korva::Int* a, const korva::Int* b, const korva::Int* c, const korva::Int* d);
}
