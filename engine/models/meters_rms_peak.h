// Magnitude meters: running RMS, the six-pulse envelope, a peak detector,
// the RMS of three phases, correlation RMS meters locked to the zero
// crossings of their input, and a three-phase magnitude filter chain.
//
// Case code calls them once per step from its output-side routine, after
// the network solution.  Every call claims the same STOR slots whatever path
// it takes (b is NEXC on entry, slot k is STOR(b+k)):
//
//   vm3ph2_                      2  (its real pole)
//   rms3_                        3  (slot 1 the output; 2 and 3 unused)
//   v1max4_                      4
//   rms3ph_                      0
//   arms10_, vrms10_, crms10_   10
//   crms11_                     10 (as arms10_) + 1 (the branch current)
//   vmea35_                     35 (seven second-order blocks of 5 slots;
//                                   the three input filters are claimed
//                                   even when FILT skips them)
//
// State is initialised on the first step of a run started from data and
// travels with the storage into snapshots.  Node and branch numbers are
// checked on the first step of every run (a resumed run included); a bad
// one ends the run under the meter's name.  Nodes are numbers of the
// subsystem SS; VNODE and CBR are those of the last network solution.
//
// C linkage, every argument by reference (all inputs unless marked out).
#pragma once

#include "kernel/shared_types.h"

extern "C" {

// Six-pulse envelope: realp2_(0.7407, T, max - min of the three node
// voltages).  0.7407 is 1/1.35, so the steady output of a balanced set
// reads as its line-to-line RMS.  Nodes 1 up.
double vm3ph2_(const korva::Int* ss, const korva::Int* na, const korva::Int* nb, const korva::Int* nc,
               const double* t);

// Running RMS of *x with time constant *t (raised to DELT when smaller):
// y' is the positive root of (1 + a) y'^2 - y y' - a X^2 = 0, a = DELT/T,
// from the last output y in slot 1.  A constant input converges to its
// magnitude.
double rms3_(const double* x, const double* t);

// Held peak of |X|.  Slots: 1 last |X|, 2 held peak (the output), 3 hold-
// until time, 4 captured flag.  Starts at *ref, held for 5 ms when the
// first input exceeds 0.9 REF; afterwards each maximum of |X| is captured
// on the step after it and held at least three steps.
double v1max4_(const double* x, const double* ref);

// RMS of three values: sqrt((A^2 + B^2 + C^2) * 0.333333333333333).
double rms3ph_(const double* a, const double* b, const double* c);

// Correlation RMS of *x (frequency *f in Hz) against a unit sine restarted
// at every accepted zero crossing of the input filtered with time constant
// *tin; smoothed with time constant *tout.  Slots: 1 input of the step,
// 2 time of the last accepted crossing, 3 sign of the reference, 4 and 5 the
// correlation and energy sums in use, 6 and 7 those since the last
// crossing, 8 unsmoothed RMS, 9 smoothed RMS (both signed), 10 filtered
// input.  Returns |slot 9|; 0 during the first twelfth of a period.
double arms10_(const double* x, const double* tout, const double* f, const double* tin);

// arms10_ of the voltage V(N1) - V(N2) of subsystem *ss (either node may be
// 0, ground).
double vrms10_(const korva::Int* ss, const korva::Int* n1, const korva::Int* n2, const double* tout,
               const double* f, const double* tin);

// arms10_ of the current cdc_(N1, N2, SS) between two nodes.
double crms10_(const korva::Int* ss, const korva::Int* n1, const korva::Int* n2, const double* tout,
               const double* f, const double* tin);

// arms10_ of the current CBR(BRN, SS); the current is kept in the slot
// after the ten.  The branch is checked under "CRMS11".
double crms11_(const korva::Int* ss, const korva::Int* brn, const double* tout, const double* f,
               const double* tin);

// Three-phase magnitude in per unit of *vb (kV line to line): the largest
// of |Va|, |Vb|, |Vc| and the three line-to-line voltages over sqrt3,
// divided by VB/sqrt3, through the chain of second-order blocks
// cmpxp5_(5, 1, 0.1, W1), cmpxp5_(5, 1, 0.2, 2 W1), cmpxp5_(5, 1, 0.2, 6 W1)
// (notches at W1, 2 W1, 6 W1 rad/s) and cmpxp5_(1, 0.7153, 0.707, 2 W1).
// With *filt below 1.75 each phase first passes a notch at 628.318 rad/s
// (100 Hz); otherwise those three blocks are skipped, their slots claimed.
// Nodes 1 up.  A VB of 0 is refused: the run ends under "VMEA35".
int vmea35_(const korva::Int* na, const korva::Int* nb, const korva::Int* nc, const korva::Int* ss,
            const double* filt, const double* vb, const double* w1, double* out);
}
