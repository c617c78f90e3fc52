// Damped high-pass filter: a capacitance C in series with a resistance R in
// parallel with an inductance L, between two nodes of one subsystem, as a
// trapezoidal companion model (conductance G and a history current).
//
//   rc = DELT/(2C), rl = 2L/DELT, a1 = R rl/(R + rl), G = 1/(rc + a1)
//
// Claims (every call): hp15_ 15 STOR slots, hp15_b__ 10 STORF slots.
// Slot map (both; written on the first step of a start from data):
//   1 G   2 rc   3 1/rc   4 1/R - 1/rl   5 rc G   6 a1 G
//   7 capacitor history term   8 R || L history term
//   9 history current h injected at the end nodes
//   10 filter current of the last call (hp15_: I; hp15_b__: its negation)
//   11-15 (hp15_ only) not used
//
// hp15_ stamps G into the nodal matrix once (a filter between two nodes) or
// adds it to the Norton conductance of its node on every step (a filter to
// ground); hp15_b__ lives in a network branch (a model-defined branch, type
// letter D) whose conductance it sets to G.  Both inject h at their ends
// (CNORT) every step and enter a registry entry of kind 5 on the first step.
//
// Refused (the run ends under "HP15" or "HP15_B") on the first step of
// every run, a run resumed from a snapshot included: a subsystem, node or
// branch out of range; on the first step of a start from data: values that
// leave R, L or C not above zero (given directly or by rating).
// C linkage, arguments by reference; both return 0.
#pragma once

#include "kernel/shared_types.h"

extern "C" {

// Filter from node *np to node *nn (0 = ground) of subsystem *ss.  *f0 > 0:
// by rating, fundamental *f0 (Hz), tuning *fn (Hz), quality factor *qf,
// reactive power *qmvar (MVAr) at *vkv (kV).  *f0 <= 0: R = -*f0 (ohm),
// L = *fn (H), C = *qf (uF).  Out: *i, the filter current (kA), h - G v.
int hp15_(const korva::Int* ss, const korva::Int* np, const korva::Int* nn, const double* f0, const double* fn,
          const double* qf, const double* qmvar, const double* vkv, double* i);

// Filter in branch *brn of subsystem *ss: R (ohm), L (H), C (uF).  A
// positive *brn puts the positive end at the branch's from-node, a negative
// one names branch -*brn with the ends exchanged.
int hp15_b__(const korva::Int* ss, const korva::Int* brn, const double* r, const double* l, const double* c);
}
