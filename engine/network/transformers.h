// Routines of the transformers: the input of TRANSFORMERS: sections of page
// data files and the per-step history pass.  C linkage, arguments by
// reference.
#pragma once

#include "kernel/shared_types.h"

extern "C" {

// Reads the TRANSFORMERS: section of the page at *inode (its node-map
// offset); returns with the next section keyword in CURKEY.
int dsmint_(const korva::Int* inode);

// History currents of the transformers of subsystem *ss; first saves CHIST
// into CHISTD and clears CHIST of the subsystem's nodes.  In: ss.
int dsmdyn_(const korva::Int* ss);
}

namespace korva::transformer {

// Inverts the leading n x n block of the column-major matrix `a` (leading
// dimension ld) in place by Gauss-Jordan elimination, pivoting on the
// diagonal in order.  False (and `a` partly reduced) when a pivot's
// magnitude is below 1e-20.
bool invert_on_diagonal(double* a, int n, int ld);

// Stamps the winding conductances TRCV of transformer t into GM and NZMAP
// of subsystem ss in the readers' form (off-diagonal +g, only what joins a
// node to ground on its diagonal).
void stamp(Int t, Int ss);

// Adds `change` (10 x 10, column-major) to the winding conductances that the
// matrix GM of subsystem ss holds for transformer t while the run goes on:
// off-diagonal entries as the stamp writes them, each diagonal of a winding
// node by the change of its column (it is the column's sum once the first
// step has completed it), GSHUNT by the change of the node's shunt; lowers
// MXINV to the lowest winding node.  TRCV is left to the caller.
void restamp(Int t, Int ss, const double* change);

}  // namespace korva::transformer
