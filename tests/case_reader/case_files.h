// Helpers of the case-reader tests: a scratch folder that is the working
// directory while a test writes its case files, running code that may end
// in the abort while capturing what it prints, and the abort block expected
// for each mode.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace korva::test {

class CaseDir {
public:
    CaseDir();
    ~CaseDir();
    CaseDir(const CaseDir&) = delete;
    CaseDir& operator=(const CaseDir&) = delete;

    const std::filesystem::path& path() const { return root_; }
    // Writes `text` to the file `name` in the folder.
    void write(const std::string& name, const std::string& text) const;

private:
    std::filesystem::path root_;
    std::filesystem::path saved_cwd_;
};

// What a call printed, and whether (and under which name) it ended in the
// abort.  Lines lose their trailing blanks.
struct Ended {
    bool aborted = false;
    std::string routine;
    std::string out;
    std::vector<std::string> lines;
};

Ended run_capturing(const std::function<void()>& f);

std::vector<std::string> lines_of(const std::string& text);

// True when `want` stands in `lines` as consecutive lines.
bool has_block(const std::vector<std::string>& lines, const std::vector<std::string>& want);

// The abort block of the given mode: `lastline` is shown by modes 1 and 2,
// `file` is the data file name (mode 1) or the map file name (mode 2).
std::vector<std::string> abort_block(int mode, const std::string& routine, const std::string& lastline = {},
                                     const std::string& file = {});

// Puts the records that the run kernel sets before a case is read into the
// state of the first run of a start from data, in console mode.
void prepare_first_data_run();

}  // namespace korva::test
