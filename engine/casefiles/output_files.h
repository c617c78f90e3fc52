// Output channels: the readers of the channel lists of a map file, and the
// C++ side of the output files and console reports.
//
// The routines `korva_outputfile__`, `korva_screenplot__` and
// `korva_percentcomplete__` are declared with the other case-file routines
// in casefiles/routines.h.
#pragma once

#include <string_view>

extern "C" {

// MPGBS: one record "n, k1 .. kn" of selected output channels (replaces the
// list).  Called with CURKEY "MPGBS:"; returns with CURKEY unchanged after a
// record, or with the next keyword.
int korva_rdmpgb__();

// PGBList: NPGB channel descriptions, one line each; the first is the
// line the line reader leaves, the others are read as they stand.  Called
// with CURKEY "PGBList:"; returns with the keyword after the list in CURKEY
// (a further "PGBList:" starts a new list).  A data line after the NPGB
// descriptions, or a list cut short by the end of its file or by a keyword
// line where a description should be (an empty list too), ends the run
// naming the list's file.  With no channels (NPGB 0) the list's lines are
// passed over with a warning that says why the case has none.
int korva_rdpgblist__();
}

namespace korva::outfiles {

// The readers of korva_rdmpgb__ and korva_rdpgblist__, whose refusals end
// the run under `routine` naming the file on the current unit: the case
// reader's, and the map update's of a resumed run, read the same sections.
void read_selected_channels(std::string_view routine);
void read_channel_descriptions(std::string_view routine);

// Forgets what the console reports remember from earlier calls (the screen
// plot header printed, the run the progress report counts for), as at the
// start of the program.
void reset_console_reports();

// Ends the run (abort "OUTPUTFILE") when the value of an output channel
// (PGB 1..NPGB) is not finite, naming the channel and the time; the rows
// written before stay in the files.  Called after every step, so that no
// row, front-end report or snapshot carries such a value; the channel is
// looked for only when the cheap test over all of them fails.
void require_finite_channels();

// Drops any output files still open, closing them without checking; for a
// program that abandons a run without the close call.
void abandon_output_files();

}  // namespace korva::outfiles
