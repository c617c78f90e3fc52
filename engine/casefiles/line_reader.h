// What the line reader left behind, for the section readers that must tell
// a data line from a keyword line.
#pragma once

namespace korva::linereader {

// True when the last rdcmnt_ stopped before a data line that it left in
// place for the section's reader; false when it stopped on a keyword line
// (a section name or a file-control keyword), which it has consumed.  Taken
// from the first word of LASTLINE, which holds the line rdcmnt_ read last.
bool data_line_waiting();

}  // namespace korva::linereader
