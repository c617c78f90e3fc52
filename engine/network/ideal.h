// Ideal branches: branches of zero impedance (ideal closed switches and
// ideal voltage sources, flagged IDEALBR) solved by node elimination.
//
// Usage, per subsystem ss with IDEALSS(ss) set:
//   1. itriang_ calls istnew_ before it copies the matrix rows, so that no
//      two-node ideal branch straddles the first row to be factorised again.
//   2. After the switch conductances are added, idlsrc_ lists the ideal
//      branches in IDLIST (two-node entries first, NIDL2N of them, then the
//      entries to ground, NIDL in all) and replaces the row of every
//      eliminated node by its voltage equation:
//        V(f) - V(t) = branch voltage   (two-node entry: f eliminated, tied to t)
//        V(n)        = branch voltage   (entry to ground at node n)
//      the current balance of f being merged into the row of t.  An entry is
//      stored negative when the eliminated node is the branch's to node IET
//      (then FLIPIDLBR is set), or, for an entry to ground, when IEF is the
//      ground end.  Entries closing a loop are removed (0) after the
//      short-circuit test sctest_.
//   3. slvnew_ puts the branch voltages into the replaced rows of the
//      right-hand side.
//   4. idlcur_ recovers the currents of the ideal branches, which the matrix
//      no longer holds, by current balance at their nodes, peeling the ideal
//      graph from its leaves inwards.
//
// Owns: ideal_ (IDLIST, NIDL, NIDL2N, IDFR, IDTO, IDLOOP, IDSRC), IDFIX of
// temp3_, FLIPIDLBR.
// Reads: GM, GNORT, CA, NBUS, IDEALSS, VSOL, the branch ends and flags, the
// switch list and GEQ.
// Writes: MXINV (istnew_), the ideal rows of GMTRI and NZWORK (idlsrc_),
// CBRSOL of the ideal branches and their CBR and CCBR (idlcur_).
//
// Every failure prints its lines on the console and ends the run through
// korva_quit__ with mode 0.
#pragma once

#include "kernel/shared_types.h"

extern "C" {

// Lowers MXINV(*ss) until every ideal branch between two nodes lies wholly
// at or above it.  In: ss.  Writes MXINV(*ss).
int istnew_(const korva::Int* ss);

// Lists the ideal branches of subsystem *ss and replaces the rows of the
// eliminated nodes from MXINV(*ss) on in GMTRI and NZWORK.  In: ss.  Ends the
// run ("IDLSRC") when a two-node ideal branch straddles MXINV, or through
// sctest_ when a loop holds a voltage source.
int idlsrc_(const korva::Int* ss);

// Short-circuit test of the ideal branches of subsystem *ss: ends the run
// ("SCTEST") when a loop made only of ideal branches holds a voltage source;
// loops without sources pass.  In: ss.
int sctest_(const korva::Int* ss);

// Recovers the currents of all ideal branches of subsystem *ss into CBRSOL
// from the present solution (CA, VSOL).  With *brn < 1 it then interpolates
// CBR (and, unless *instantaneous or DEFRDBR, CCBR) of every ideal branch to
// the fraction *x; with *brn >= 1 it only returns that branch's current in
// *cur.  Does nothing when the subsystem has no ideal branches.  In: ss, x,
// brn, finished (unused), instantaneous.  Out: cur.  Ends the run ("IDLCUR")
// on more than one loop, or on a loop of more than two ideal branches.
int idlcur_(const korva::Int* ss, const double* x, const korva::Int* brn, double* cur,
            const korva::Logical* finished, const korva::Logical* instantaneous);
}
