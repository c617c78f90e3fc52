// Node-voltage and branch-current accessors for case code and models.
//
// Node 0 is ground and reads as 0 V.  Every subsystem, node and branch
// number is checked first; a number out of range prints its line and ends
// the run through korva_quit__ with mode 0 under the accessor's name
// ("VVDC", "VNODE", "VVDCNEW", "VNEWNODE", "IVDCNEW", "CDC").
//
// C linkage, every argument by reference (all inputs).
#pragma once

#include "kernel/shared_types.h"

extern "C" {

// V(*n1) - V(*n2) of subsystem *ss from the voltages of the last accepted
// solution (VNODE).
double korva_vvdc__(const korva::Int* ss, const korva::Int* n1, const korva::Int* n2);
// VNODE(*n, *ss).
double korva_vnode__(const korva::Int* ss, const korva::Int* n);

// V(*n1) - V(*n2) from the latest solution VSOL of the subsystem being
// solved.
double korva_vvdcnew__(const korva::Int* n1, const korva::Int* n2);
// VSOL(*n).
double korva_vnewnode__(const korva::Int* n);

// Current of branch *brn of subsystem *ss at the fraction *x of the present
// solution interval, from the latest solution: *f1 is the solution at the
// start of the step, *f2 an instantaneous re-solution (the STARTFLAG and
// INSTANTANEOUS of the network step).  Sets ISTORX to the branch's THISBR.
double korva_ivdcnew__(const korva::Int* ss, const korva::Int* brn, const double* x, const korva::Logical* f1,
                       const korva::Logical* f2);

// Current CBR of the first branch of subsystem *ss between nodes *n2 and
// *n1, positive from *n2 to *n1; *n1 = *n2 names the branch from that node
// to ground.  Kept for older models: on the first step of a start from data
// it warns when several branches join the two nodes; it ends the run when
// none does.
double cdc_(const korva::Int* n1, const korva::Int* n2, const korva::Int* ss);
}
