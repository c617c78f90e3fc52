// The check that ends a run whose network solution is no longer finite.
//
// A value that has overflowed or become NaN spreads through every later step
// and the output would be meaningless; the run ends at the first step that
// shows it, with every output row written before kept.
#pragma once

#include "kernel/shared_types.h"

namespace korva::network {

// Ends the run (abort "INTSOLVI") when a node voltage of a subsystem is not
// finite, naming the subsystem, the node and the time of the step, and on
// a run resumed from a snapshot the snapshot.  A few sums per subsystem and
// step; the node is looked for only when they show a value that is not
// finite.  Reads: NSS (int2_), NBUS and VNODE (s0_), TIME (s1_), STARTSRC
// (assorc_), MAPSNAP (fnames_).
void require_finite_solution();

}  // namespace korva::network
