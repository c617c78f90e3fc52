// Static var compensator: one device on three nodes of a subsystem with its
// own explicit state-space solution inside the network step.
//
// Inside the device: a coupling transformer of nine windings (1-3 the
// primary on the network nodes, 4-6 a first secondary feeding bank 1, 7-9 a
// second secondary feeding bank 2, is(6) = -is(4) - is(5)); on each
// secondary three thyristor-controlled reactor branches (reactor L, an
// antiparallel valve pair of resistance ron or roff, a snubber rs + css
// across the pair); six capacitor groups of up to ten equal stages (groups
// 1-3 in star on bank 1, 4-6 line to line on bank 2); twelve-pulse firing
// from a phase-locked loop on the terminal voltages; an integrated-flux
// saturation current per phase; and a Norton interface of the primary
// currents, the saturation currents, a compensated interface conductance
// and a damping branch, all at terminal voltages predicted one step ahead.
//
// Claims 389 STOR slots on every call, whatever path, in this order:
// edph2_ (2), the device record (375), three stsvc2_ (2 each), the damping
// branch (6).  Slot k below is STOR(NEXC + k) as it stood at the call:
//   1-2      edph2_
//   3-8      pulses of bank 1: va1 vb1 vc1 va2 vb2 vc2 (1.0 or 0.0)
//   9        1.0 when a valve changed state in the present pass
//   10-15    bank 1 valve resistances: forward phases 1-3, reverse 1-3
//   16-18    ip(1..3)      19-21 is(1..3)    22-24 vcs(1..3)
//   25-27    il(1..3)      28-29 VC(1), VC(2) 30 VS(3)
//   31       loop angle theta (rad)           32 loop integral
//   33-38    pulses of bank 2: sa1 sb1 sc1 sa2 sb2 sc2
//   40-45    bank 2 valve resistances: forward 1-3, reverse 1-3
//   46-48    is(4..6)      49-51 vcs(4..6)   52-54 il(4..6)
//   55-56    VC(3), VC(4)
//   58-65    L, rs, css (F), ron, roff, cap (F), cap0 (F), R
//   66-129   LTINV (8x8) row by row           130-135 LINV (3x2)
//   136-167  LTKSC (8x4) row by row
//   200-205  KCL(1..6)     206-211 KCC(1..6)
//   218-223  KLL(1..6)     224-229 KLC(1..6)
//   230-235  KJ1 (2x3)     236-239 KV1 (2x2)  240-243 KIS2 (2x2)
//   244-249  KIL2 (2x3)    250-253 KV2 (2x2)
//   254      R*cap         255 ISWO          256 NCO
//   257-262  NCOG(1..6)    263-268 CEQ(1..6) (F)
//   269-274  IC(1..6) of the last pass       275-280 VDIFF(1..6)
//   281-340  VRES(g, j) at 280 + 10(g-1) + j
//   361-366  VS(1..6)      367-374 ls6(1..8)
//   375      ginter        376 NCAP          377 curbas
//   378-383  stsvc2_ of phases A, B, C: last flux derivative, flux
//   384      damping conductance G            385-386 history factors a, b
//   387-389  damping history currents of phases A, B, C
// Slots 39, 57, 168-199, 212-217 and 341-360 are not used.
//
// Data records (first step of a start from data, from the current input
// unit, each located with rdcmnt_ and read list-directed): 1-9 the lower
// triangle of the 9x9 winding inductance matrix (H), row i holding i values;
// 10: L (H), rs (ohm), css (uF), ron, roff (ohm); 11: cap (uF), R (ohm),
// NCAP, nc0 (integers), cap0 (uF).
//
// Refused with a message (the run ends): a ground or out-of-range node,
// NSUB or NITER below 1, VBASE, SBASE, FBASE, XAIR or TFLUX not positive
// (every call); L, css, R, ron or roff not positive, cap not positive with
// stages, cap0 not positive with the groups starting at no stage, a singular
// reduced inductance matrix (start-up).  NCAP is taken within 0..10 and nc0
// within 0..NCAP, each with a warning.  With cap0 not positive, a command
// that would leave the groups without capacitance is dropped.
//
// Writes: CNORT, GNORT and NORTF (first step) of the three nodes, the
// working records swc_ and tcr_ (scratch of one call), one kind-6 entry of
// harm_spec__ (first step), ICSW, ISWO and NCO.
#pragma once

#include "kernel/shared_types.h"

extern "C" {

// One network step of the compensator, before the network solution of its
// subsystem.  ICSW (in/out): positive inserts one stage per group, negative
// removes one; cleared when the command is taken or dropped.  ISWO (out):
// direction of the switching in progress, 0 when none.  NCO (out): stages
// per group commanded.
int svc400_(const korva::Int* ss, const korva::Int* na, const korva::Int* nb, const korva::Int* nc,
            const double* aord, korva::Int* icsw, const korva::Int* ien, korva::Int* iswo, korva::Int* nco,
            const korva::Int* iext, const double* kpll, const double* kipll, const korva::Int* nsub,
            const korva::Int* niter, const double* sbase, const double* vbase, const double* fbase,
            const double* xair, const double* fknee, const double* gsh, const double* tflux, const double* scale);

// Time derivatives of the device states from the coefficients in tcr_
// (and VP, the predicted terminal voltages).
//   in:  ip(3), is(6), vcs(6), il(6), vc(4)
//   out: dip(3), dis(5), dvcs(6), dil(6), dvc(4)
int dervs_(const double* ip, const double* is, const double* vcs, const double* il, const double* vc, double* dip,
           double* dis, double* dvcs, double* dil, double* dvc);

// State change of one valve of current I and gate GATE: a conducting valve
// (RV = ron within 1e-6) with I < 0 turns off (RV := roff, IFLAG := -1); a
// blocking one (RV = roff) with GATE > 0.5 and I > 0 turns on (RV := ron,
// IFLAG := 1); otherwise IFLAG := 0, except that IFLAG is left as it was
// when RV is neither resistance.
int thyrx_(const double* i, const double* gate, double* rv, const double* ron, const double* roff,
           korva::Int* iflag);

// Runs pll2_ on VA, VB, VC and writes the twelve pulse slots of the device
// record, addressed from STOR(NEXC): pulses at NEXC+1..6 and NEXC+31..36,
// the loop angle at NEXC+29, the integral at NEXC+30.  Claims nothing.
int firctl_(const double* aord, const double* kpll, const double* kipll, const korva::Int* ien, const double* va,
            const double* vb, const double* vc);

// One step of the three-phase phase-locked loop, angle at STOR(NEXC+29),
// integral at STOR(NEXC+30).  Claims nothing.
int pll2_(const double* va, const double* vb, const double* vc, double* sn, double* cs, const double* kp,
          const double* ki, const double* vref, const double* f0, double* theta);

// Stage switching of capacitor group IG (1..6) towards NCO stages in the
// direction ISW, on swc_.  IDONE := 1 when a stage was switched, else 0.
int capsw_(const korva::Int* ig, const korva::Int* nco, const double* cap, const double* cap0, const korva::Int* isw,
           korva::Int* idone);

// Saturation current (kA) of one phase of voltage V (kV): flux integrated
// from V/VB at F Hz, decaying with time constant T, through an air-core
// slope 1/X beyond the knee FK.  FLUX (out) the new flux.  Claims 2 STOR
// slots: 1 last flux derivative, 2 flux.
double stsvc2_(const double* v, const double* x, const double* fk, const double* vb, const double* cb,
               const double* f, const double* t, double* flux);
}

namespace korva::svc {

constexpr int kClaim = 389;          // STOR slots per call
constexpr int kRecordSlots = 375;    // device record, slots 3..377
constexpr int kMaxStages = 10;       // stages per capacitor group
constexpr double kNoCapacitance = 1e-6;  // F: a group below takes cap0

// Capacitance of a group of n stages as a switching leaves it: n*cap, or
// cap0 when that is below 1e-6 F in magnitude.
double group_capacitance(int n, double cap, double cap0);

}  // namespace korva::svc
