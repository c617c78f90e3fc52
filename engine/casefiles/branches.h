// Routines of the branch input (the BRANCHES: sections of page data files).
// C linkage, arguments by reference.
#pragma once

#include "kernel/shared_types.h"

extern "C" {

// Reads the BRANCHES: section of the page at *inode (its node-map offset);
// returns with the next section keyword in CURKEY.
int korva_rdbrs__(const korva::Int* inode);
}
