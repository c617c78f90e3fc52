// A scratch directory for tests that write files: created fresh and empty
// below the temporary directory, optionally the working directory while it
// lives (so that file names can be short relative names), removed with
// everything in it afterwards.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace korva::test {

class ScratchDir {
public:
    enum class Use {
        // A place for files; the working directory stays where it is.
        files,
        // Also the working directory while it lives.
        working_dir,
        // The working directory of case runs: before it goes, every file
        // unit is closed and the unit stack put back at its base.
        case_dir,
    };

    explicit ScratchDir(Use use = Use::working_dir);
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& path() const { return root_; }
    // The path of `name` in the directory.
    std::filesystem::path operator/(const std::string& name) const { return root_ / name; }

    // Writes `text` to the file `name` in the directory.
    void write(const std::string& name, const std::string& text) const;
    // Writes the lines to the file `name`, each with its line end.
    void write_lines(const std::string& name, const std::vector<std::string>& lines) const;
    // The whole content of the file `name`.
    std::string read(const std::string& name) const;
    // Regular files and links below the directory, as paths relative to it,
    // sorted.
    std::vector<std::string> files() const;

private:
    Use use_;
    std::filesystem::path root_;
    std::filesystem::path saved_cwd_;
};

// The whole content of a file.
std::string read_file(const std::filesystem::path& p);
// The lines of a file, without their line ends.
std::vector<std::string> read_lines(const std::filesystem::path& p);
void write_file(const std::filesystem::path& p, const std::string& text);

}  // namespace korva::test
