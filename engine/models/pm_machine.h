// Permanent-magnet synchronous machine in the dq0 frame with one damper
// circuit on each axis, on up to three nodes of one subsystem through a
// Norton interface of constant conductance 1/rc, with a series R-C snubber
// across each phase.  The rotor speed is an input, the electrical torque
// the output.  Every step the node voltages of the last solution are
// advanced by the rotation of one step, taken into the rotor frame, the
// five winding currents advanced with the trapezoidal rule, and the
// currents taken back to the phases and injected.
//
// Data records (read on the first step of a start from data from the
// module data file, one list-directed read each):
//   1 vrat (rated line-to-line kV rms), irat (rated kA rms), wrat (rad/s)
//   2 xd xq xmd xmq xkd xkq xls (pu)
//   3 rs rkd rkq (pu)
//   4 fldf magnet flux linkage (pu)
//   5 rc interface resistance (ohm)
//   6 kr snubber resistance (pu), ktc snubber time constant (time steps)
// Bases: V_b = vrat/sqrt3 kV, current irat, Z_b = V_b/irat.
//
// Claims 30 STORF slots on every call (NSTORF on entry is slot s):
//   s       V_b                s+1, s+2  irat, wrat      s+3  unused
//   s+4..10 xd xq xmd xmq xkd xkq xls    s+11..13 rs rkd rkq
//   s+14    fldf               s+15  1/(xd xkd - xmd^2)
//   s+16    1/(xq xkq - xmq^2) s+17  rotor angle (rad, 0..2pi)
//   s+18..20 input terms of the step before: v_d, v_q - W fldf, v_0
//   s+21..25 state i_d i_q i_0 i_kd i_kq (pu)
//   s+26    interface conductance 1/rc    s+27..29 unused
//
// Refuses (console line, end of the run under "PM_MACHINE"), on the first
// step of every run (a run resumed from a snapshot included): a subsystem
// or phase node out of range; on the first step of a start from data: an
// axis determinant not above 1e-10 ("Unrealistic D axis data",
// "Unrealistic Q axis data"); ratings, xls, rc or kr that are not positive.
// The snubber branches are checked by rcbranch_ ("RCBRANCH").
//
// C linkage, every argument by reference; returns 0.
#pragma once

#include "kernel/shared_types.h"

extern "C" {

// *ss subsystem; nodes(1..3) the nodes of phases A, B, C (0: not
// connected); *bra, *brb, *brc the snubber branches; *w the speed in per
// unit of wrat; out *te the electrical torque (pu).
int pmmachine_(const korva::Int* ss, const korva::Int* nodes, const korva::Int* bra, const korva::Int* brb,
               const korva::Int* brc, const double* w, double* te);
}
