// Voltage sources that case code places in source branches: each call
// writes the source voltage EBR of its branches for the coming network
// solution.  Unlike the sources of sources.h they leave no record for the
// solution to evaluate again inside a step.
//
// Claims (every call, whatever the inputs) and slot maps:
//   esys1_        1 STOR   1 running angle (rad); -DELT*F on the first step
//                           of a start from data, so the first angle is 0
//                           (2*DELT*|F| for a ramped start, F < 0)
//   ebr3p2_,      1 STOR   1 1/TRAMP when TRAMP > DELT (first step), else 0
//   ebr1p2_       + the 2 STORF slots of e_omegaref__
//   e_omegaref__  2 STORF  1 time of the last evaluation, 2 angle (rad)
//
// On the first step of every run (a run resumed from a snapshot included)
// each source checks its subsystem and branches (magnitudes) and ends the
// run under its name when one is out of range.  C linkage, arguments by
// reference; the sources return 0.
#pragma once

#include "kernel/shared_types.h"

extern "C" {

// Three-phase source of peak *mag in the branches |*bra|, |*brb|, |*brc| of
// subsystem |*nss|; a negative branch number inverts that phase, *nss <= 0
// gives the delta form (sqrt 3 times the magnitude, 30 degrees ahead).  *f
// angular frequency (rad/s); a negative *f ramps the magnitude up over
// three cycles of |*f|.  *phase (rad).
int esys1_(const korva::Int* nss, const korva::Int* bra, const korva::Int* brb, const korva::Int* brc,
           const double* mag, const double* f, const double* phase);

// Three-phase source of peak *mag, angular frequency *w (rad/s, integrated
// by e_omegaref__), phase *phase, magnitude ramped up over *tramp seconds.
int ebr3p2_(const korva::Int* ss, const korva::Int* bra, const korva::Int* brb, const korva::Int* brc,
            const double* mag, const double* w, const double* phase, const double* tramp);

// Single-phase source as ebr3p2_ in branch *brn; *idc non-zero gives the
// DC voltage of the ramped magnitude.
int ebr1p2_(const korva::Int* ss, const korva::Int* brn, const double* mag, const double* w,
            const double* phase, const double* tramp, const korva::Int* idc);

// The integral of *w (rad/s) over time, kept in 0..2 pi (rad).
double e_omegaref__(const double* w);
}
