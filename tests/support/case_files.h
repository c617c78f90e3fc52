// The engine's state around case files for tests that read them: the file
// unit stack put back to its base, and the records the run kernel sets
// before a case is read.
#pragma once

#include <functional>
#include <string>

namespace korva::test {

// Closes every file unit and puts the file stack back to its base, as a
// new run finds it.
void reset_files();

// The case-file reader before a case is read, in console mode: the echo
// off, the file stack at its base, no current keyword, file name or last
// line.
void prepare_case_reading();

// Puts the records that the run kernel sets before a case is read into the
// state of the first run of a start from data, in console mode: the above,
// and the run counters and start source of that run.
void prepare_first_data_run();

// Runs `body` as a page module's network side does: on the first step of a
// start from data the file `data_file` is opened at DATADSD: before and
// closed after.
void as_page_module(const std::string& data_file, const std::function<void()>& body);

}  // namespace korva::test
