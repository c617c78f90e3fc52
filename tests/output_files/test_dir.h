// A scratch directory for tests that write files: created empty, made the
// working directory for the test (output names are short relative names),
// removed afterwards.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace korva::test {

class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& path() const { return root_; }
    // Regular files and links below the directory, as paths relative to it,
    // sorted.
    std::vector<std::string> files() const;

private:
    std::filesystem::path root_;
    std::filesystem::path saved_cwd_;
};

// The whole content of a file.
std::string read_file(const std::filesystem::path& p);
// The lines of a file, without their line ends.
std::vector<std::string> read_lines(const std::filesystem::path& p);
void write_file(const std::filesystem::path& p, const std::string& text);

}  // namespace korva::test
