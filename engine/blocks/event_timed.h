// Interpolated event-timed blocks: logic and timing blocks whose signals
// carry the instant of their last change inside the step.
//
// Every logical or pulse signal is an interpolated signal: a pair of doubles
// (value, time since the change inside the present step, 0 without a
// change), passed as a two-element array.  Logic values are read with
// nearest-integer rounding.  Blocks that take IINTERP compute and use event
// times only when it is 1; otherwise they work step by step and leave the
// time of their output 0.
//
// Storage per call (f = NSTORF, i = NSTORI, l = NSTORL on entry; Fk is
// STORF(f+k-1), Ik is STORI(i+k-1), L1 is STORL(l)).  A block that calls
// another claims its own slots first; the inner block's slots follow.  Every
// block claims the same on every call, whatever path it takes.
//
//   block            STORF  STORI  STORL  slots
//   korva_xzcd__       1      0      0    F1 previous input
//   korva_xlgate__     0     10      0    I1 output; I2..I10 previous inputs
//   korva_x2comp__     1      0      0    (its korva_xzcd__)
//   korva_xigen__      2      1      0    F1 pulse value, F2 next pulse time,
//                                         I1 pulses emitted
//   korva_xsgen__      6      0      1    F1 time into the period, F2 period,
//                                         F3 high time, F4 rising slope,
//                                         F5 falling slope, F6 frequency
//                                         argument at the last set-up;
//                                         L1 output high
//   korva_xondlay__    1      1      0    F1 time the output is due; I1 state
//   korva_xmstab__   3 + 1    0      0    F1 output, F2 pulse end time,
//                                         F3 unused, F4 its korva_xzcd__
//   korva_xhbuff__   2 (two korva_xzcd__) 1 0  I1 output
//   korva_xflip__      0      4      0    I1 Q, I2 previous clock,
//                                         I3 previous X, I4 previous Y
//   korva_xttrans__    2      1      0    F1 time left, F2 input event time;
//                                         I1 state
//   korva_xshift__     0    4 per stage 0  one korva_xflip__ per stage (none
//                                         for N <= 0)
//
// Slots are initialised only on the first step of a run started from data;
// a resumed run finds them as saved.
//
// C linkage, every argument by reference.  Pair arguments named OUT are
// written; all others are inputs.  Every block returns 0.
#pragma once

#include "kernel/shared_types.h"

extern "C" {

// Zero-crossing detector of *in: out = (+1 rising, -1 falling or 0; time
// since the crossing).  No crossing on the first step.
int korva_xzcd__(const double* in, double* out);

// Gate of N inputs (N of 0..9; values outside are clamped): mode 0 AND,
// 1 OR, 2 exclusive OR.  `in` holds the 9 input values followed by their 9
// times.
int korva_xlgate__(const korva::Int* mode, const korva::Int* n, const double* in, double* out);

// Comparator of A with B: level VHOLD for MODE 1, else VGT when A > B and VLE
// otherwise; in a step where A - B crosses zero, VGT for a rising and VLE for
// a falling crossing, with the crossing's time when IINTERP is 1.
int korva_x2comp__(const korva::Int* iinterp, const korva::Int* mode, const double* a, const double* b,
                   const double* vgt, const double* vhold, const double* vle, double* out);

// Impulse generator: from TSTART, one pulse every PERIOD seconds of height
// AMP (MODE 1: AMP/DELT, an impulse of area AMP over one step).
int korva_xigen__(const korva::Int* mode, const korva::Int* iinterp, const double* tstart, const double* amp,
                  const double* period, double* out);

// Square (TYPE 2) or triangle (TYPE 1) generator between LO and HI, PHASE in
// degrees of advance into the period, F in Hz, DUTY in percent of the period
// spent high (square) or rising (triangle).  A frequency that is negative or
// below 1e-6 Hz is reported on standard output and replaced.
int korva_xsgen__(const korva::Int* type, const korva::Int* iinterp, const double* phase, const double* f,
                  const double* duty, const double* hi, const double* lo, double* out);

// On-delay: the output follows the input TDELAY seconds after it turned on,
// and drops with it.
int korva_xondlay__(const korva::Int* iinterp, const double* tdelay, const double* in, double* out);

// Retriggerable monostable: a rising edge of the input starts (or restarts)
// a pulse of WIDTH seconds.
int korva_xmstab__(const korva::Int* iinterp, const double* width, const double* in, double* out);

// Hysteresis buffer: 1 - INV at or above max(HI, LO), INV at or below LO,
// held between.
int korva_xhbuff__(const korva::Int* inv, const korva::Int* iinterp, const double* in, const double* hi,
                   const double* lo, double* out);

// Flip-flop with inputs X and Y, clocked by CLK: EDGE 0 falling, 1 rising,
// 2 level; TYPE 0..3 chooses the next-state table.
int korva_xflip__(const korva::Int* qinit, const korva::Int* edge, const korva::Int* type,
                  const korva::Int* iinterp, const double* x, const double* y, const double* clk, double* out);

// Delayed transitions: turns on TON seconds after the input turned on and
// off TOFF seconds after it turned off; a started transition completes.
int korva_xttrans__(const korva::Int* init, const double* ton, const double* toff, const double* in, double* out);

// Shift register of N stages clocked by CLK, loaded with the low N bits of
// INITBITS (stage k holds bit k-1) on the first step; OUT is the last stage.
// N <= 0 passes IN through and claims nothing.
int korva_xshift__(const korva::Int* n, const korva::Int* edge, const korva::Int* iinterp,
                   const korva::Int* initbits, const double* clk, const double* in, double* out);
}
