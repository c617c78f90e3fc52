// What the fuzz targets share: a scratch folder of their own, the engine's
// console output sent to /dev/null, and one run of the case program the
// target links, driven as the run driver drives it but bounded, so that one
// input can never take long.
//
// A refusal through the abort routine (console or front-end form) and a lost
// or broken link are clean endings; a crash, a sanitizer report, a hang or
// any other exception is a finding, and so is an output channel that is not
// finite after a step whose run goes on (another step, another message with
// the front end, or the end of the run without a refusal).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace korva::fuzz {

// Enters a fresh scratch folder named after the target and sends standard
// output to /dev/null.  Called once, from LLVMFuzzerInitialize.
void enter_scratch_folder(const char* target);

// Writes a file of the scratch folder.
void write_file(const std::string& name, std::string_view bytes);

// Copies a file into the scratch folder under `name`.
void copy_file(const std::string& from, const std::string& name);

// Copies the case files (map, page data) of a case folder into the scratch
// folder, the map file under `map_name`.
void copy_case_files(const std::string& case_dir, const std::string& map_name);

// Settings of one console run that the dialogue would otherwise ask for.
struct ConsoleStart {
    bool from_snapshot = false;
    std::string start_name;  // map file, or snapshot name without ".snp"
};

// Limits that keep one input short.
struct Bounds {
    int runs = 2;    // runs of a study
    int steps = 8;   // time steps of a run
};

// One study on the console: the start read, the common set-up and the run
// loop of each run, as the run driver does them.
void run_console_study(const ConsoleStart& start, const Bounds& bounds);

// One study for the front end on an open link: the set-up messages read from
// it, then the runs as above.
void run_front_end_study(const Bounds& bounds);

// Puts the file stack and the unit table back as a new process finds them.
void reset_files();

}  // namespace korva::fuzz
