/*
 * Ties a uniquely named temporary directory to an object's lifetime and gives plain helpers for
 * whole-file text. Except in files mode the constructor also moves the process into the directory,
 * and the destructor undoes this in reverse. The working directory belongs to the whole process,
 * so objects that change it must be destroyed in reverse order of creation.
 */
#include "scratch_dir.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "support/case_files.h"

namespace korva::test {

namespace fs = std::filesystem;

ScratchDir::ScratchDir(Use use) : use_(use) {
    std::string templ = (fs::temp_directory_path() / "korva_scratch_XXXXXX").string();
    // mkdtemp replaces the X's in place, so templ holds the real name afterwards.
    if (mkdtemp(templ.data()) == nullptr) throw std::runtime_error("cannot create a scratch directory");
    root_ = templ;
    if (use_ != Use::files) {
        saved_cwd_ = fs::current_path();
        fs::current_path(root_);
    }
}

ScratchDir::~ScratchDir() {
    // Units are closed while the directory still exists and is current.
    if (use_ == Use::case_dir) reset_files();
    // The error_code overloads keep a failed step from throwing out of the destructor; the
    // directory is left before it is removed.
    std::error_code ec;
    if (use_ != Use::files) fs::current_path(saved_cwd_, ec);
    fs::remove_all(root_, ec);
}

void ScratchDir::write(const std::string& name, const std::string& text) const { write_file(root_ / name, text); }

void ScratchDir::write_lines(const std::string& name, const std::vector<std::string>& lines) const {
    std::string text;
    for (const std::string& l : lines) text += l + '\n';
    write(name, text);
}

std::string ScratchDir::read(const std::string& name) const { return read_file(root_ / name); }

std::vector<std::string> ScratchDir::files() const {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root_)) {
        // is_regular_file() follows links, so the second test is what lists links to directories
        // and dangling ones.
        if (e.is_regular_file() || e.is_symlink()) out.push_back(fs::relative(e.path(), root_).string());
    }
    // Directory iteration has no defined order; sorting makes results comparable.
    std::sort(out.begin(), out.end());
    return out;
}

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    // A file that cannot be opened gives an empty string.
    ss << in.rdbuf();
    return ss.str();
}

std::vector<std::string> read_lines(const fs::path& p) {
    std::vector<std::string> lines;
    std::istringstream in(read_file(p));
    // A final line end adds no extra line, but blank lines count: "a\n\nb\n" gives "a", "" and
    // "b".
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

void write_file(const fs::path& p, const std::string& text) {
    // Opening truncates, so existing content is replaced.
    std::ofstream out(p, std::ios::binary);
    out << text;
}

}  // namespace korva::test
