// Routines of the branch input (the BRANCHES: sections of page data files)
// and the trapezoidal companion terms of a series R-L-C branch.
// C linkage, arguments by reference, text lengths appended.
//
// A branch line holds page node N1, page node N2, the type word and up to
// ten values, as list-directed input.  The letters of the type word (at most
// ten, read left to right up to a blank) give the branch's parts; each
// value-taking letter takes the next value:
//   R resistance (ohm)        L inductance (H)       C capacitance (uF)
//   E source voltage (kV)     i initial current (kA) v a value without effect
//   S switch                  D switch whose history current its model supplies
//   A ideal branch (clears R, L, C, E and S; no further letters are read)
// A line that gives fewer than ten values leaves the others 0.
#pragma once

#include <limits>

#include "kernel/shared_types.h"

extern "C" {

// Reads the BRANCHES: section of the page at *inode (its node-map offset):
// numbers every branch within its subsystem, fills its arrays, converts
// branches of vanishing impedance into ideal branches and stamps the matrix
// GM and its pattern NZMAP.  Called with CURKEY = "BRANCHES:"; returns with
// the next section keyword in CURKEY.  In: inode.
int korva_rdbrs__(const korva::Int* inode);

// Reads the two page node numbers of a branch line (list-directed).
// In: line.  Out: n1, n2.
int korva_brgetn__(const char* line, korva::Int* n1, korva::Int* n2, korva::Len line_len);

// Resets every per-branch array of branch *brn of subsystem *ss, then reads
// the type word and the values of the branch line.  In: ss, brn (n1 and n2
// are not used).  In/out: line (its type word is blanked on return).  Out:
// r, l, c (uF), e, i, v: the values of their letters, 0 when the letter does
// not occur.  Ends the run ("BRPARM") on an unknown letter or a value that
// cannot be read.
int korva_brparm__(char* line, const korva::Int* ss, const korva::Int* brn, const korva::Int* n1,
                   const korva::Int* n2, double* r, double* l, double* c, double* e, double* i, double* v,
                   korva::Len line_len);
}

namespace korva {

constexpr int kBranchLineLen = 255;  // columns of a branch line

// The series capacitance of a branch without capacitor: an infinite
// capacitance has no reactance.
constexpr double kNoCapacitor = std::numeric_limits<double>::infinity();

// Trapezoidal companion terms of a series R-L-C branch, in the names of the
// branch arrays that hold them.  The branch current follows
//   i = Geq * v + RLG * CCL + RCG * CCC,
// with the inductor voltage RLG * v - RSC * CCL + RCL * CCC and the
// capacitor voltage RCG * v + RCL * CCL - RSL * CCC.
struct CompanionTerms {
    double RL;    // 2 L / DELT (ohm)
    double RC;    // DELT / (2 C) (ohm)
    double G2L;   // 1 / RL, 0 when |RL| <= 1e-20
    double G2C;   // 1 / RC, 0 when |RC| <= 1e-20
    double Rtot;  // R + RL + RC
    double Geq;   // 1 / Rtot, 0 when |Rtot| <= 1e-20
    double RLG;   // Geq RL
    double RCG;   // Geq RC
    double RCL;   // Geq RL RC
    double RSC;   // Geq RL (R + RC)
    double RSL;   // Geq RC (R + RL)
};

// The companion terms of resistance `r` (ohm), inductance `l` (H; 0 for no
// inductor) and capacitance `c_uF` (microfarad; kNoCapacitor for no
// capacitor) at time step `delt` (s).  A capacitance of 0 is an open
// circuit: RC is infinite, Geq and G2C are 0 and the products take their
// limits (RCG = 1, RCL = RSC = RL, RSL = R + RL, RLG = 0).
CompanionTerms companion_terms(double r, double l, double c_uF, double delt);

}  // namespace korva
