/*
 * Gives a test a throwaway working directory, runs code that may end in a RunAbort while its
 * standard output is captured, and builds the text such an abort is expected to print. Captured
 * text is cut into lines without trailing blanks and the expected block is trimmed to match, so
 * has_block can look for one in the other. The working directory and the kernel records are global
 * to the process: the destructor puts back the directory and the base unit, while the run records
 * have to be set afresh before each first read.
 */
#include "case_files.h"

#include <algorithm>
#include <fstream>
#include <unistd.h>

#include <gtest/gtest.h>

#include "casefiles/records.h"
#include "kernel/abort.h"
#include "kernel/fio.h"
#include "kernel/records.h"
#include "support/capture.h"

namespace fs = std::filesystem;

namespace korva::test {

CaseDir::CaseDir() {
    saved_cwd_ = fs::current_path();
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = "korva_case_" + std::to_string(::getpid());
    if (info != nullptr) name += std::string("_") + info->test_suite_name() + "_" + info->name();
    // Names of parameterized tests contain slashes, which would otherwise turn into nested
    // folders.
    std::replace(name.begin(), name.end(), '/', '_');
    root_ = fs::temp_directory_path() / name;
    fs::remove_all(root_);
    fs::create_directories(root_);
    fs::current_path(root_);
}

CaseDir::~CaseDir() {
    // Files still open after an aborted read are closed before their folder goes, and the unit
    // number returns to the base for the next test.
    fio::close_all();
    fnames_.IUNIT = kBaseUnit;
    fs::current_path(saved_cwd_);
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    fs::remove_all(root_, ec);
}

void CaseDir::write(const std::string& name, const std::string& text) const {
    std::ofstream out(root_ / name);
    out << text;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t nl = text.find('\n', start);
        // A last line without a newline still counts: "a\n\nb" gives a, an empty line and b, while
        // "a\n" gives just a.
        if (nl == std::string::npos) nl = text.size();
        std::string line = text.substr(start, nl - start);
        while (!line.empty() && line.back() == ' ') line.pop_back();
        out.push_back(line);
        start = nl + 1;
    }
    return out;
}

Ended run_capturing(const std::function<void()>& f) {
    Ended e;
    {
        StdoutCapture cap;
        try {
            f();
        } catch (const RunAbort& a) {
            e.aborted = true;
            e.routine = a.routine;
        }
        // Read while the capture is still in scope, after a normal return and after an abort
        // alike; exceptions other than RunAbort pass on to the caller.
        e.out = cap.text();
    }
    e.lines = lines_of(e.out);
    return e;
}

bool has_block(const std::vector<std::string>& lines, const std::vector<std::string>& want) {
    if (want.size() > lines.size()) return false;
    for (std::size_t i = 0; i + want.size() <= lines.size(); ++i) {
        if (std::equal(want.begin(), want.end(), lines.begin() + static_cast<long>(i))) return true;
    }
    return false;
}

namespace {
std::string rtrim(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}
}  // namespace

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
        // Pads or cuts the name to exactly 34 characters: p.dta gets 29 blanks before the dots.
        name34.resize(34, ' ');
        b.push_back(" Data file name: " + name34 + "...");
    }
    if (mode == 2) b.push_back(rtrim(" Map/snap file name: " + file));
    b.push_back(" ERROR: Abnormal termination of KORVA by " + routine);
    b.push_back(rule);
    b.push_back("");
    return b;
}

void prepare_first_data_run() {
    io_.IUOUT = 6;
    nivlov3_.LINKED = kFalse;
    options_.ECHO_DATA = kFalse;
    fnames_.IUNIT = kBaseUnit;
    // Blanked so that no text from an earlier case can show up in this one's messages.
    fnames_.LASTLINE.blank();
    fnames_.CURKEY.blank();
    fnames_.OPENNAME.blank();
    assorc_.STARTSRC = "DATA";
    ctrl_.IRUN = 1;
    ctrl_.NRUNS = 1;
    ctrl_.FIRSTRUN = kTrue;
}

}  // namespace korva::test
