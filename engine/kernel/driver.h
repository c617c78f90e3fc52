// C++ side of the run driver and the time step.
#pragma once

#include "kernel/shared_types.h"

namespace korva {

// Elapsed hours, minutes and seconds between two clock readings (year, month,
// day, hour, minute, second); a stop earlier in the day than the start counts
// as the next day, whole days are not counted.
void elapsed_time(const Int start[6], const Int stop[6], Int out[3]);

// Forgets the reference values of the storage-pointer check, as at the start
// of the process.
void reset_pointer_reference();

}  // namespace korva
