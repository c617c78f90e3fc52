/*
 * Gives each test a private working directory and reads files back whole or by line, so relative
 * output names resolve inside it.
 */
#include "test_dir.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace korva::test {

namespace fs = std::filesystem;

ScratchDir::ScratchDir() {
    std::string templ = (fs::temp_directory_path() / "korva_out_XXXXXX").string();
    // mkdtemp overwrites the X's in place, so templ then holds the real path.
    if (mkdtemp(templ.data()) == nullptr) throw std::runtime_error("cannot create a scratch directory");
    root_ = templ;
    saved_cwd_ = fs::current_path();
    fs::current_path(root_);
}

ScratchDir::~ScratchDir() {
    std::error_code ec;
    // Leaves the directory before deleting it; the error_code overloads keep the destructor from
    // throwing.
    fs::current_path(saved_cwd_, ec);
    fs::remove_all(root_, ec);
}

std::vector<std::string> ScratchDir::files() const {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root_)) {
        // A link to a device is not a regular file, hence the second test.
        if (e.is_regular_file() || e.is_symlink()) out.push_back(fs::relative(e.path(), root_).string());
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::vector<std::string> read_lines(const fs::path& p) {
    std::vector<std::string> lines;
    std::istringstream in(read_file(p));
    // "a\n\nb\n" gives "a", "", "b"; an unreadable file gives no lines.
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

void write_file(const fs::path& p, const std::string& text) {
    std::ofstream out(p, std::ios::binary);
    out << text;
}

}  // namespace korva::test
