// Run settings dialogues (console and front end) and their checks of the
// start file.
#pragma once

#include "kernel/shared_types.h"

extern "C" {
// Checks the header of the snapshot named in STARTNAME: true, or the run ends.
korva::Logical snap_ok__();
// Turns a ".dat" or ".dta" in STARTNAME into ".map".
int korva_checkmapname__();
}

namespace korva {

// The console dialogue asked for a snapshot at the end of the run (an invalid
// snapshot time was given); the run initialisation places it on the last
// step.
bool snapshot_at_end_of_run();

// The defaults of the run settings that both dialogues start from; the
// snapshot names differ between the front end and the console.
void set_settings_defaults(bool front_end);

}  // namespace korva
