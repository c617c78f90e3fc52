// Power meters at three nodes (currents through the older node-pair
// accessor cdc_) and the single-phase P, Q, V and I meter.  The three-phase
// meters through three branches, p3ph3_ and q3ph3_, are in power_meters.h.
//
// Claims on every call, whatever path (b is NEXC, f is NSTORF on entry):
//
//   p3ph2_, q3ph2_   2 STOR (their real pole)
//   pqvi1ph_         3 + 3 STOR (two rms3_), 3 STOR (phd3_), 2 + 2 STOR
//                    (two realp2_), then 2 STORF: F1 P, F2 Q
//
// With the network's kV and kA the powers come out in MW and Mvar.  Node
// numbers are checked on the first step of every run (a resumed run
// included).
//
// C linkage, every argument by reference (all inputs unless marked out).
#pragma once

#include "kernel/shared_types.h"

extern "C" {

// Smoothed real power at the nodes NA, NB, NC of *ss with time constant
// *t: V(NA) Ia + V(NB) Ib + V(NC) Ic.  With NA2, NB2, NC2 all non-zero the
// currents are cdc_(NA, NA2, SS) and so on (the current from NA2 into NA);
// when any of them is 0, Ia = -cdc_(NA, NA, SS) and so on (the current of
// the branch from each node to ground, reversed).  NA, NB or NC at ground
// ends the run with message 421.
double p3ph2_(const korva::Int* ss, const korva::Int* na, const korva::Int* nb, const korva::Int* nc,
              const korva::Int* na2, const korva::Int* nb2, const korva::Int* nc2, const double* t);

// Smoothed reactive power at the same nodes with the same currents:
// (Ic (Va - Vb) + Ib (Vc - Va) + Ia (Vb - Vc)) 0.57735.  NA, NB or NC at
// ground ends the run with message 420.
double q3ph2_(const korva::Int* ss, const korva::Int* na, const korva::Int* nb, const korva::Int* nc,
              const korva::Int* na2, const korva::Int* nb2, const korva::Int* nc2, const double* t);

// Single-phase P, Q, V and I at node *node of *ss (0 is ground) with the
// current of branch |BRN| (reversed when BRN is negative), time constant
// *t: V and I are the running RMS values (rms3_) of v and i, left in the
// first slot of each rms3_; P = realp2_(1, T, v i) and Q = V I sin(phi),
// phi the lag of the signed exclusive-or of the two polarities (phd3_)
// times pi, are left in slots F1 and F2.  The branch is checked by its
// magnitude under "PQVI1PH".  Returns 0.
int pqvi1ph_(const korva::Int* ss, const korva::Int* node, const korva::Int* brn, const double* t);
}
