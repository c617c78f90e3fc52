/*
 * Turns a call into a result that tests can compare: the lines it printed and whether it ended in
 * RunAbort. Other exceptions pass through to the caller.
 */
#include "run_capture.h"

#include <sstream>

#include "kernel/abort.h"
#include "kernel/records.h"
#include "support/capture.h"

namespace korva::test {

Ended run_capturing(const std::function<void()>& f) {
    Ended e;
    std::string out;
    {
        StdoutCapture cap;
        try {
            f();
        } catch (const RunAbort& a) {
            e.aborted = true;
            e.routine = a.routine;
        }
        // Read after the catch, so lines printed before an abort are kept.
        out = cap.text();
    }
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        while (!line.empty() && line.back() == ' ') line.pop_back();
        e.lines.push_back(line);
    }
    return e;
}

void use_console() {
    io_.IUOUT = 6;
    nivlov3_.LINKED = kFalse;
}

}  // namespace korva::test
