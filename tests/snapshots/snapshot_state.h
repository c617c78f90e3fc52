// A run state for snapshot tests: every record a snapshot holds, filled with
// varied values that keep the file's own consistency (counts within their
// arrays, nodes within their subsystems, totals that add up), and the
// calls that write and read a snapshot as the run loop and the engine entry
// do.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "support/abort_capture.h"
#include "support/case_files.h"

namespace korva::test {

// Two subsystems (4 and 2 nodes; Norton buses, switches, an ideal
// subsystem), one three-winding transformer with a UMEC core, one modal
// line, one phase-domain line, every storage array, radio links, three
// output channels (the first description blank, the second beginning with
// '!').
void fill_varied_state();

// The records of a fresh process: everything the reader must restore is
// cleared.  Run settings (names, start source, console units) are kept.
void clear_snapshot_records();

// Settings of a run that starts from a snapshot named `name` (no ending).
void set_snapshot_start(const std::string& name);

// Writes one timed snapshot under the base name `name` (plain naming).
Ended write_snapshot(const std::string& name);
// Reads the snapshot `name`.snp as a run from a snapshot does.
Ended read_snapshot(const std::string& name);

// The lines, each with its line end.
std::string join_lines(const std::vector<std::string>& lines);

}  // namespace korva::test
