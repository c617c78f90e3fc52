// C++ side of the run driver and the time step.
#pragma once

#include "kernel/shared_types.h"

namespace korva {

// Elapsed hours, minutes and seconds between two clock readings (year, month,
// day, hour, minute, second); a stop earlier in the day than the start counts
// as the next day, whole days are not counted.
void elapsed_time(const Int start[6], const Int stop[6], Int out[3]);

// Factorises every subsystem matrix of a run resumed from a snapshot before
// its first step, with the Norton conductances of the saved step.
void rebuild_factors_after_snapshot();

// The state a study starts from: the engine version and build text, no last
// line read, no misses counted, no lines, the first run next, the first file
// unit next.
void begin_study();

// The state every run of a study starts from: no incremental snapshot taken,
// no misses counted, no transformer read, the first file unit next.
void begin_run();

// Forgets the reference values of the storage-pointer check, as at the start
// of the process.
void reset_pointer_reference();

}  // namespace korva
