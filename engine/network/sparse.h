// Sparse triangular factors of the subsystem matrices and the substitution.
//
// Usage, per subsystem ss:
//   1. The readers stamp GM and the pattern NZMAP; models add GNORT; switch
//      branches keep their conductance in GEQ.
//   2. Whoever changes the matrix lowers MXINV(ss) to the lowest node whose
//      row changed (MXINV(ss) = NBUS(ss) + 1 means the factors are valid).
//   3. itriang_ refreshes the factors in GMTRI from row MXINV(ss) on.
//   4. slvnew_ solves for the right-hand side CA into VSOL.
//
// Factor storage in GMTRI (row i, column j of the subsystem): for j < i the
// eliminated lower value (not divided by the pivot), for j > i the upper
// value already multiplied by the reciprocal pivot of row i, and 1 / pivot
// on the diagonal.  The column numbers of every row's lower and upper
// non-zeros (fill included) are listed in LCOL/LROWB/LROWE and
// UCOL/UROWB/UROWE; they are built once per subsystem, and at every
// triangularisation of a subsystem with ideal branches.
//
// Owns: sparse_, fill_.NZWORK, the factors GMTRI, SMALLDIAG, NTRIANG, RHSW,
// VIDOFF and the per-step part of IDFR/IDTO during a substitution.
// Reads: GM, GNORT, NBUS, IDEALSS, CA, NZMAP, the switch list and GEQ, the
// ideal-branch list, NSTEP, DATAINIT, FIRSTRUN, FINSTEP.
// Writes: MXINV (reset to NBUS + 1 after a triangularisation), ICHAT, ND19,
// VSOL.
#pragma once

#include "kernel/shared_types.h"

extern "C" {

// Brings the factors of subsystem *ss up to date from row MXINV(*ss) on.
// In: ss.  Ends the run on an ungrounded subsystem (first step only), a
// sparsity list overflow or a singular pivot.
int itriang_(const korva::Int* ss);

// Prints the singularity error at node *node (>= 1), with the lines that
// end at that node, or the small-diagonal warning that lists every marked
// node of subsystem *ss (*node < 1).
// In: node, ss.  Returns; the caller ends the run where needed.
int itriang_errmsg__(const korva::Int* node, const korva::Int* ss);

// Solves the factorised system of subsystem *ss for the right-hand side CA
// into VSOL.  In: ss and the solution state (step fraction covered, the
// interpolation, instantaneous and start flags), passed on to the source
// accessor for ideal source branches.
int slvnew_(const korva::Int* ss, const double* xcount, const korva::Logical* interpolate,
            const korva::Logical* instantaneous, const korva::Logical* startflag);
}
