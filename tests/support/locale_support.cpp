#include "locale_support.h"

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace korva::test {

bool use_comma_locale() {
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr) return true;
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "korva_locales";
    std::filesystem::create_directories(dir);
    const std::filesystem::path loc = dir / "de_DE.UTF-8";
    if (!std::filesystem::exists(loc)) {
        const std::string cmd = "localedef -i de_DE -f UTF-8 '" + loc.string() + "' >/dev/null 2>&1";
        if (std::system(cmd.c_str()) != 0 && !std::filesystem::exists(loc)) return false;
    }
    setenv("LOCPATH", dir.c_str(), 1);
    return std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
}

void use_c_locale() { std::setlocale(LC_ALL, "C"); }

}  // namespace korva::test
