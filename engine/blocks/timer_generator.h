// Delay-on timer with a minimum on time, and the signal generator.
//
// Each call is one instance; its state lives in the STOR slots it claims by
// call order (slot k = STOR(NEXC+k), NEXC as found on entry).
//
// Claims (STOR slots, on every call, whatever the path):
//   timer3_  3   1 start of the on-interval, 2 its end, 3 armed flag (1 or
//                0); starts from the zero storage of a run from data
//   sgen11_  11  angle steps and accumulated angles, and the end time, set
//                on the first step; also when its arguments are wrong:
//                1, 2 (sine, square) angle step and angle;
//                1-3 / 4-6 (harmonics) steps and angles of (K+1)c, Kc, c
//                with c = pi F DELT; 7 end time; 8, 9 / 10, 11 steps and
//                angles of (NSTART-1)c and NSTART c when NSTART > 1
//
// C linkage, every argument by reference; each block returns its output.
#pragma once

#include "kernel/shared_types.h"

extern "C" {

// YON from TDLY seconds after A first falls to B or below, for at least TON
// seconds and then until A exceeds B; YOFF otherwise.  Once armed the
// on-interval comes even if A rises above B during the delay; a new delay
// starts only after the output has returned to YOFF.
double timer3_(const double* tdly, const double* ton, const double* a, const double* b, const double* yoff,
               const double* yon);

// Signal of amplitude AMP from TSTART on, for NRAMP + NFULL periods of
// NSTART*F, the first NRAMP of them under a rising envelope.  TYPE 1: a
// sine of F Hz; 2: a three-level square wave; K > 2: the sum of the
// harmonics NSTART..K of F divided by 0.7285 times their number.  Prints its
// set-up on the first step; with wrong arguments (F <= 0, TSTART < 0,
// TYPE < 1, NSTART > TYPE > 2) says so and outputs 0 for the whole run.
double sgen11_(const korva::Int* type, const double* amp, const double* f, const korva::Int* nstart,
               const korva::Int* nramp, const korva::Int* nfull, const double* tstart);
}
