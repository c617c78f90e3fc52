// Interpolated firing pulses and the event-timed integrator.
//
// A control order is compared with a carrier (a triangle or sawtooth
// between CMIN and CMAX); crossings, including those at the carrier's peaks
// where the sampled carrier turns between two steps, are placed inside the
// step.  Pulses are interpolated signals (value, time since the event inside
// the step) passed as two-element arrays; a real event's time is never below
// 1e-5*DELT.
//
// Storage per call (f = NSTORF on entry; Fk is STORF(f+k-1)); no STOR,
// STORI or STORL.  A block that calls another claims its own slots first;
// the inner block's slots follow.  Every block claims the same on every
// call, whatever path it takes.
//
//   block          STORF      slots
//   korva_blp__    3 + 1      F1 previous ORD, F2 previous CAR, F3 CAR two
//                             steps back, F4 its korva_xzcd__
//   korva_itfp__   2 + 4      F1 pulse output, F2 pulse end time, then
//                             korva_blp__
//   korva_igfp__   1 + 4 + 4  F1 pulse output, then korva_blp__ on, off
//   korva_xint__   3          F1 previous input, F2 output, F3 previous time
//                             constant
//   korva_xpi__    3          (its korva_xint__)
//
// Slots are initialised only on the first step of a run started from data;
// a resumed run finds them as saved.
//
// C linkage, every argument by reference.  Pair arguments named OUT are
// written; all others are inputs.  korva_blp__, korva_itfp__ and
// korva_igfp__ return 0; korva_xint__ and korva_xpi__ return their output.
#pragma once

#include "kernel/shared_types.h"

extern "C" {

// Crossing of ORD by the carrier CAR: (+1 / -1 / 0, time since it).  Near a
// carrier peak, a crossing between the peak and the present sample is
// reported as (1, time) or cleared to (0, 0).
int korva_blp__(const double* car, const double* ord, const double* cmax, const double* cmin, double* out);

// Firing pulse of WIDTH seconds at each upward crossing of ORD by CAR while
// ENAB is not 0.
int korva_itfp__(const korva::Int* enab, const double* width, const double* cmax, const double* cmin,
                 const double* car, const double* ord, double* out);

// Firing pulse on from the crossing of ORD1 by CAR1 until the crossing of
// ORD2 by CAR2 (off wins in a step with both), while ENAB is not 0.
int korva_igfp__(const korva::Int* enab, const double* cmax, const double* cmin, const double* car1,
                 const double* ord1, const double* car2, const double* ord2, double* out);

// Integral of X/T between LO and HI starting at YINIT, with the step split
// at the input's event (IINTERP 1) or in halves; IRESET 1 resets to YRESET on
// a reset pulse RST (RMODE 1: at the pulse's instant).
double korva_xint__(const korva::Int* iinterp, const korva::Int* rmode, const korva::Int* ireset,
                    const double* yinit, const double* t, const double* yreset, const double* lo, const double* hi,
                    const double* rst, const double* x);

// PI controller KP*X + integral of X/T, limited to LO..HI, on korva_xint__.
double korva_xpi__(const korva::Int* iinterp, const double* kp, const double* t, const double* lo,
                   const double* hi, const double* yinit, const double* x);
}
