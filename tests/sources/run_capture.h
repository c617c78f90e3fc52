// Running engine code that may end the run, while capturing what it prints
// on the console.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace korva::test {

// What a call printed (lines without trailing blanks) and whether it ended
// in the abort, under which routine name.
struct Ended {
    bool aborted = false;
    std::string routine;
    std::vector<std::string> lines;
};

Ended run_capturing(const std::function<void()>& f);

// Console mode without a front end: messages go to standard output and an
// abort throws.
void use_console();

}  // namespace korva::test
