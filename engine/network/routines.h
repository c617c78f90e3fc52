// Routines of the network solution that the run kernel, case code and models
// call (C linkage, arguments by reference).
#pragma once

#include "kernel/shared_types.h"

extern "C" {

// The network solution of one step, every subsystem.
int intsolvi_();
}
