// Base names of the files a run writes (output files, snapshots).
//
// A base name comes from a blank-padded name field of the run settings.  The
// name ends at its first blank (of the blank rule); an extension ('.' and
// what follows) is cut from the file-name part only, so a directory such as
// "dir.v2/" or "../" stays intact.  The base keeps at most a given number of characters so that
// the suffixes of the file names still fit.
#pragma once

#include <string>
#include <string_view>

namespace korva {

struct BaseName {
    enum class Problem {
        none,
        empty,               // no file-name part before the cut ("", ".out", "dir/")
        directory_too_long,  // the character limit would cut into the directory part
        too_long,            // longer than the limit (whole_base only)
    };
    std::string base;  // empty unless `problem` is none
    Problem problem = Problem::none;

    bool ok() const { return problem == Problem::none; }
};

// The base of `name` with at most `max_chars` characters:
//  1. the name ends at its first blank (or tab, form feed, vertical tab,
//     carriage return, NUL);
//  2. in its last component (after the last '/') it is cut at the first '.';
//  3. what is left keeps its first `max_chars` characters.
// A result without any character of the last component is refused.
BaseName output_base(std::string_view name, int max_chars);

// The base of `name` by steps 1 and 2 above, refused (`too_long`) instead of
// shortened when it has more than `max_chars` characters: for names whose
// files must not be confused with those of a longer name.
BaseName whole_base(std::string_view name, int max_chars);

}  // namespace korva
