// Running engine code that may end the run in the abort, while capturing
// what it prints on the console, and the texts to compare that with: its
// lines, consecutive lines standing among them, and the abort block.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace korva::test {

// Console mode without a front end: messages go to standard output and an
// abort throws.
void use_console();

// What a call printed, and whether (and under which routine name) it ended
// in the abort.  `lines` are the lines of `out` without their trailing
// blanks.
struct Ended {
    bool aborted = false;
    std::string routine;
    std::string out;
    std::vector<std::string> lines;
};

Ended run_capturing(const std::function<void()>& f);

// The lines of a text as they stand, without their line ends; a last line
// without a line end counts.
std::vector<std::string> split_lines(const std::string& text);
// The same without the trailing blanks of each line.
std::vector<std::string> lines_of(const std::string& text);

// True when `want` stands in `lines` as consecutive lines.
bool has_block(const std::vector<std::string>& lines, const std::vector<std::string>& want);
// Number of lines equal to `line`.
int count_lines(const std::vector<std::string>& lines, const std::string& line);

// The abort block of the given mode: `lastline` is shown by modes 1 and 2,
// `file` is the data file name (mode 1) or the map file name (mode 2).
std::vector<std::string> abort_block(int mode, const std::string& routine, const std::string& lastline = {},
                                     const std::string& file = {});

}  // namespace korva::test
