// Control blocks of line-commutated converters: phase-locked oscillators,
// valve angles, extinction-angle measurements, voltage-dependent current
// order limits and one closed-form expression.
//
// Storage per call (b = NEXC, f = NSTORF, i = NSTORI on entry; slot k is
// STOR(b+k), Fk is STORF(f+k-1), Ik is STORI(i+k-1)).  Every block claims
// the same on every call, whatever path it takes.
//
//   block                      claim                  slots
//   tvekt3_, tvekn3_, tveka3_  3 STOR                 1 oscillator angle
//                                                     (rad, 0..2pi), 2 integral
//                                                     of the phase error,
//                                                     3 1/VBASE
//   tvpuln_, vdvocr_,          none
//   e_svcallo__
//   gama18_                    12 STOR (six           Fn valve n selected
//                              korva_zcd__, then 6    (1.0/0.0); In crossing
//                              unused), 6 STORF,      of valve n held back one
//                              6 STORI                step (0/1)
//   gamme6_                    2 STOR (korva_zcd__ of F1 start time, F2 last
//                              VV, then VL), 2 STORF, angle; I1 running, I2
//                              4 STORI                started by VV, I3
//                                                     started by VL, I4 armed
//   vdvoci_                    3 STOR                 1 line frozen (0.0/1.0),
//                                                     2 slope, 3 intercept
//
// Slots are initialised only on the first step of a run started from data;
// a resumed run finds them as saved.
//
// C linkage, every argument by reference; angles in radians unless said.
// Arguments described as outputs are written; all others are inputs.  All
// return 0 except e_svcallo__.
#pragma once

#include "kernel/shared_types.h"

extern "C" {

// Phase-locked oscillator on the three-phase voltages VA, VB, VC (per unit
// of VBASE), PI gains KP and KI, nominal frequency F0 (Hz).  Outputs: FOUT
// (Hz, within 0.8..1.2 F0), THETA (rad), ERR (degrees).  Starts one step
// behind angle 0.
int tvekt3_(const double* va, const double* vb, const double* vc, const double* kp, const double* ki,
            const double* vbase, const double* f0, double* fout, double* theta, double* err);

// Phase-locked oscillators that lock THETA at the positive-going zero of
// phase A plus PHOFF (rad) and follow the measured phase at once until TIME
// passes TSYNC (s).  Outputs THETA (rad), ERR (degrees), FOUT (Hz; within
// 0.5..1.5 F0 for tvekn3_, 0.8..1.2 F0 for tveka3_).
int tvekn3_(const double* va, const double* vb, const double* vc, const double* kp, const double* ki,
            const double* vbase, const double* f0, const double* phoff, const double* tsync, double* theta,
            double* err, double* fout);
int tveka3_(const double* va, const double* vb, const double* vc, const double* kp, const double* ki,
            const double* vbase, const double* f0, const double* phoff, const double* tsync, double* theta,
            double* err, double* fout);

// Spreads TH(1) into six valve angles 60 degrees apart (TH(1..6) written;
// IDEG not 0: TH(1) is converted from radians to degrees first).
int tvpuln_(const korva::Int* ideg, double* th);

// Extinction angles of six valves (degrees): VT(6) valve signals crossing
// VREF upwards, TX(6) measured times (s), F (Hz).  Outputs GSEL (the angle
// of the valve selected last), GAVG, GMIN.
int gama18_(const double* vt, const double* tx, const double* vref, const double* f, double* gsel, double* gavg,
            double* gmin);

// One extinction-angle measurement between a fall of VV through 0 and a
// rise of VL through 0, armed by TRIG >= 1.  Outputs GAMMA (degrees), NEW
// (1 on the call a measurement completes).
int gamme6_(const double* vv, const double* vl, double* gamma, const korva::Int* trig, const double* f,
            korva::Int* newval);

// Voltage-dependent current order limit, rectifier side.  Outputs VOUT,
// IORD.
int vdvocr_(const double* p, const double* vm, const double* imax, const double* vh, const double* imin,
            const double* vl, double* vout, double* iord);

// Voltage-dependent current order limit, inverter side.  Outputs VOUT,
// IORD.
int vdvoci_(const double* p, const double* pref, const double* vm, const double* a1, const double* a2,
            const double* a3, const double* imax, const double* vh, const double* imin, const double* vl,
            double* vout, double* iord);

// (A - C*B*(1 - B*C/D)) / (1 - (2*B*C + E)/D).
double e_svcallo__(const double* a, const double* b, const double* c, const double* d, const double* e);
}
