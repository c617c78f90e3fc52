// A case read from its files in the current folder and run as a plain
// console run: the records the run kernel sets before it reads the case,
// and the reader, the start and the run loop themselves.  The program that
// uses these supplies the case code's network-side and output-side routines
// (fake_case.h, or a case program's own).
#pragma once

#include <string>

namespace korva::test {

// Puts the records into the state of a plain console run of the case whose
// map file `map_file` is in the current folder: the first run of a start
// from data (prepare_first_data_run), no line models, transformers or
// snapshot numbers left from an earlier case, no output, snapshot or plot
// files, and the time step's pointer reference at its start.
void prepare_console_run(const std::string& map_file);

// Reads the prepared case and starts it (the case reader and the start of
// the common records), as the run kernel does before its run loop.
void read_and_start_case();

// The above, then the run loop of a console run to the case's finish time.
void read_and_run_case();

}  // namespace korva::test
