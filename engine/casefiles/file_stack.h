// The stack of case-file units, in C++ terms.
//
// The stack is the counter IUNIT of fnames_: 49 is the base (nothing open),
// each open pushes the next unit and each close pops one.  The routines of
// the C interface (korva_openfile__, korva_openfile1__, korva_closefile__)
// are built on these; the line reader uses them for INCLUDE files, whose
// nesting is bounded.
#pragma once

#include <string>
#include <string_view>

namespace korva::filestack {

// At most this many files opened by INCLUDE are open at once.
constexpr int kMaxIncludeDepth = 20;

// Pushes a unit and opens OPENNAME on it as an existing file, marked as an
// INCLUDE file.  Failures end the run as korva_openfile__ does.
void open_include();

// Number of files opened by INCLUDE that are open on the stack now.
int include_depth();

// The name of the file that a reader of the current unit reads: the file
// open on it; at the base of the stack, the file whose close emptied the
// stack (it ended there); OPENNAME when neither is known.
std::string current_file();

// The lowest unit whose file the line reader reads: the file the reading
// began with (the map file of a start from data, above the base; the map
// file that a resumed run reads, above its snapshot).  An ENDPAGE: in that
// file ends it as its end of file would: nothing below it is the reader's.
int floor_unit();

// Makes `unit` the floor while it lives.
class Floor {
public:
    explicit Floor(int unit);
    ~Floor();
    Floor(const Floor&) = delete;
    Floor& operator=(const Floor&) = delete;

private:
    int before_;
};

// The unit of the stack (above the base, up to IUNIT) on which the file
// `name` is open; 0 when it is not open there.
int unit_holding(std::string_view name);

// Number (from 1) of the line of `file` that holds byte `offset`: the line
// ends before it, plus one.  0 when the file cannot be read that far.
long line_number_at(const std::string& file, long offset);

// Number (from 1) of the line last read from the current unit (IUNIT) of
// the stack; 0 when it is not known.
long last_line_number();

}  // namespace korva::filestack
