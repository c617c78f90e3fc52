/*
 * Runs a callable with standard output captured and turns the thrown abort into a plain result
 * that tests can inspect. The captured text is split into lines and stripped of trailing blanks,
 * and the expected abort block is built in the same trimmed form, so the two can be compared line
 * by line.
 */
#include "abort_capture.h"

#include <algorithm>
#include <utility>

#include "kernel/abort.h"
#include "kernel/records.h"
#include "support/capture.h"

namespace korva::test {

namespace {
std::string rtrim(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}
}  // namespace

void use_console() {
    // Both records are global, so the setting outlasts the test that made it.
    io_.IUOUT = 6;
    nivlov3_.LINKED = kFalse;
}

Ended run_capturing(const std::function<void()>& f) {
    Ended e;
    {
        StdoutCapture cap;
        // Only RunAbort is caught; another exception passes through to the caller. The text is
        // read after the handler, so output printed before an abort is kept.
        try {
            f();
        } catch (const RunAbort& a) {
            e.aborted = true;
            e.routine = a.routine;
        }
        e.out = cap.text();
    }
    e.lines = lines_of(e.out);
    return e;
}

std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    // A line end at the very end adds no empty line, but one in the middle does: "a\n\nb\n" gives
    // "a", "" and "b".
    while (start < text.size()) {
        std::size_t nl = text.find('\n', start);
        if (nl == std::string::npos) nl = text.size();
        out.push_back(text.substr(start, nl - start));
        start = nl + 1;
    }
    return out;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out = split_lines(text);
    for (std::string& line : out) line = rtrim(std::move(line));
    return out;
}

bool has_block(const std::vector<std::string>& lines, const std::vector<std::string>& want) {
    if (want.size() > lines.size()) return false;
    // An empty `want` matches at once, even against no lines.
    for (std::size_t i = 0; i + want.size() <= lines.size(); ++i) {
        if (std::equal(want.begin(), want.end(), lines.begin() + static_cast<long>(i))) return true;
    }
    return false;
}

int count_lines(const std::vector<std::string>& lines, const std::string& line) {
    return static_cast<int>(std::count(lines.begin(), lines.end(), line));
}

std::vector<std::string> abort_block(int mode, const std::string& routine, const std::string& lastline,
                                     const std::string& file) {
    const std::string rule = " " + std::string(57, '=');
    std::vector<std::string> b{rule};
    if (mode == 1 || mode == 2) {
        b.push_back(" Following is the last read data line:");
        b.push_back(rtrim(" " + lastline));
    }
    if (mode == 1) {
        std::string name34 = file;
        // The resize pads a short name and cuts a long one, so the dots always start in the same
        // column.
        name34.resize(34, ' ');
        b.push_back(" Data file name: " + name34 + "...");
    }
    if (mode == 2) b.push_back(rtrim(" Map/snap file name: " + file));
    b.push_back(" ERROR: Abnormal termination of KORVA by " + routine);
    b.push_back(rule);
    // The block closes with an empty line, so a match needs one after the second rule.
    b.push_back("");
    return b;
}

}  // namespace korva::test
