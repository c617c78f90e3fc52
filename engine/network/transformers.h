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
