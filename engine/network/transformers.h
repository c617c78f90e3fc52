// Routines of the transformer input (TRANSFORMERS: sections of page data
// files).  C linkage, arguments by reference.
#pragma once

#include "kernel/shared_types.h"

extern "C" {

// Reads the TRANSFORMERS: section of the page at *inode (its node-map
// offset); returns with the next section keyword in CURKEY.
int dsmint_(const korva::Int* inode);
}
