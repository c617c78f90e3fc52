// Three-phase AC source behind a frequency-dependent impedance, with
// optional regulation of the voltage magnitude at a remote bus and of the
// real power it delivers (by moving its phase angle), and three small
// routines of the same family shared with other models.
//
// Impedance per phase: R2 in series with R1 || L1 (positive sequence), an
// optional zero sequence R0 || L0.  Given either by magnitude and angle (Z1
// > 0: |Z1| and its angle PHI1 in degrees at FBASE, and the harmonic number
// RN at which the impedance has the angle PHI1 again) or directly (Z1 <= 0: R1 = -Z1, R2 = PHI1, L1 = RN, R0 = Z0, L0 = PHI0).
//
// esys65_b__ lives in three source branches (model-defined branches, type
// letters R D), which must run from the neutral (or ground) to the phase
// terminal: it sets their conductance once and writes their history current
// CCBR every step; with the zero sequence, three coupling branches A-B, B-C,
// C-A carry the mutual conductance.  esys65_ stamps the nodal matrix itself
// and injects Norton currents.
//
// Claims 65 STOR slots on every call, whatever the mode (slot k =
// STOR(n + k), n = NEXC on entry):
//   1 running angle (rad)        2 magnitude E (per unit of VBASE)
//   3 phase offset of phase A    4 mode of the previous call
//   5 voltage-regulation flag    6 angle-regulation flag (latched)
//   7 G1   8 3 G1^2/(G1 - G0) or 0   9 G0 or 0   10 coupling c = (G0-G1)/3
//   11 unused  12, 13 companion coefficients A1, A2 of R1 || L1  14 R2
//   15, 16 the same for R0 || L0    17 effective zero-sequence switch
//   18 1/VBASE   19 1/VMBASE   20 1/SBASE
//   21, 22 magnitude lag (rpnew2_)   23-31 history of phases A, B, C (rrl3_)
//   32-34 history of the zero sequence (rrl3_), 35-39 spare
//   40, 41 measured-voltage lag; 44, 45 P lag; 48, 49 Q lag (the slots
//   between spare)   52-54 voltage integrator (innew3_; 54 its gain)
//   55-57 angle integrator (57 its gain)   58-65 spare
//
// Modes (IMODE): 0 fixed magnitude and angle (magnitude through a lag of
// time constant TMAG); 1 voltage and power regulated; 2 voltage regulated;
// 3 power regulated; any other value: fixed, without the lag, regulator
// slots left alone.
//
// Refused (the run ends under "ESYS65_B" or "ESYS65") on the first step of
// every run, a run resumed from a snapshot included: subsystem, branch or
// node numbers out of range; on the first step of a start from data: VBASE
// <= 0, and impedance data that cannot be converted (see the .cpp).
// Messages 408 (Z1 below 0.001 % of the base impedance), 409 (Z0 likewise)
// and 410 (RN below 2) end the run too.
//
// C linkage, arguments by reference.
#pragma once

#include "kernel/shared_types.h"

extern "C" {

// Arguments: SS, BRA, BRB, BRC, BRAB, BRBC, BRCA, SSM, NMA, NMB, NMC, Z1,
// PHI1, RN, Z0, PHI0, FBASE, FREQ, IMODE, EMAG, TMAG, KA, KB, KC, PH, VBASE,
// SBASE, VREF, VMBASE, TV, TIV, PREF, TPQ, TIP, IZERO; outputs P, Q (per unit
// of SBASE), E (per unit), PHOUT (degrees).  Returns 0.
int esys65_b__(const korva::Int* ss, const korva::Int* bra, const korva::Int* brb, const korva::Int* brc,
               const korva::Int* brab, const korva::Int* brbc, const korva::Int* brca, const korva::Int* ssm,
               const korva::Int* nma, const korva::Int* nmb, const korva::Int* nmc, const double* z1,
               const double* phi1, const double* rn, const double* z0, const double* phi0, const double* fbase,
               const double* freq, const korva::Int* imode, const double* emag, const double* tmag,
               const double* ka, const double* kb, const double* kc, const double* ph, const double* vbase,
               const double* sbase, const double* vref, const double* vmbase, const double* tv,
               const double* tiv, const double* pref, const double* tpq, const double* tip,
               const korva::Int* izero, double* p, double* q, double* e, double* phout);

// As esys65_b__ on the nodes NA, NB, NC and the neutral NZ (0 = ground);
// NA = NB = NC = 0 with NZ non-zero is a reversed single-phase source at
// NZ.  Extra outputs IA, IB, IC, the phase currents (kA).  Returns 0.
int esys65_(const korva::Int* ss, const korva::Int* na, const korva::Int* nb, const korva::Int* nc,
            const korva::Int* nz, const korva::Int* ssm, const korva::Int* nma, const korva::Int* nmb,
            const korva::Int* nmc, const double* z1, const double* phi1, const double* rn, const double* z0,
            const double* phi0, const double* fbase, const double* freq, const korva::Int* imode,
            const double* emag, const double* tmag, const double* ka, const double* kb, const double* kc,
            const double* ph, const double* vbase, const double* sbase, const double* vref,
            const double* vmbase, const double* tv, const double* tiv, const double* pref, const double* tpq,
            const double* tip, const korva::Int* izero, double* p, double* q, double* e, double* phout,
            double* ia, double* ib, double* ic);

// First-order lag of K*X with time constant T (2 STOR: coefficient
// 1 - exp(-DELT/T), or 1 when |T| < 1e-20; state, K*X on the first step).
double rpnew2_(const double* k, const double* t, const double* x);

// Trapezoidal integrator of X with gain 1/T, initial value Y0, limited to
// LO..HI (the lower limit wins); T below 1e-8 in magnitude integrates
// nothing.  3 STOR: previous input term, value, gain DELT/(2T).
double innew3_(const double* y0, const double* lo, const double* hi, const double* t, const double* x);

// History update of a branch of series resistance A3 and a resistance in
// parallel with an inductance (companion coefficients A1, A2), conductance
// G, driven by the voltage V across it and the EMF E.  3 STOR: history H,
// previous EMF, spare.  Out: I = H - V G with the history of the last call.
// Returns the new history H.
double rrl3_(const double* a1, const double* a2, const double* a3, const double* g, const double* v,
             const double* e, double* i);
}
