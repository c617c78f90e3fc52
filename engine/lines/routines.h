// Routines of the transmission lines and cables that other engine parts call
// (C linkage, arguments by reference).
#pragma once

#include "kernel/shared_types.h"

extern "C" {

// Line dimension pre-scan of one TLINES: or GLOBAL_TLINES: section: counts
// what the section's lines will occupy and stores the figures into ndim_.
int sctline_();

// Reads one TLINES: or GLOBAL_TLINES: section of a page data file: *inode is
// the page's node-map offset and *isubs its offset in the page subsystem
// list (0, 0 for GLOBAL_TLINES:, whose records give global numbers).
// Returns with the next section keyword in CURKEY.
int dslint_(const korva::Int* inode, const korva::Int* isubs);

// Advances every transmission line and cable by one step: reads the node
// voltages VNODE at both ends and writes the line terminals' source
// currents CSRC.  Called once per step before the subsystems are solved.
int dsldyn_();
}
