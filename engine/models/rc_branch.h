// A series R-C branch set up by a model on the first step of a start from
// data: the snubbers of machines and the damping branches of the saturable
// transformer given by branch numbers.  C linkage, arguments by reference.
#pragma once

#include "kernel/shared_types.h"

extern "C" {

// Makes branch *br of subsystem *ss a resistor of *r ohm in series with *c
// microfarad (a plain resistor when *c < 1e-12), on the first step of a
// start from data only; any other call does nothing.  Writes GEQ, GEQD,
// GEQON, GEQOFF, the companion terms, the R/L/C flags and BRANCH_R/BRANCH_C
// of the branch, and for a branch held in the subsystem matrix GM the
// change of its conductance.  A subsystem or branch number out of range, or
// a resistance that leaves no finite conductance, ends the run under
// "RCBRANCH".  Returns 0.
int rcbranch_(const korva::Int* ss, const korva::Int* br, const double* r, const double* c);
}
