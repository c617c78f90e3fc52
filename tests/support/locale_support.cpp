#include "locale_support.h"

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace korva::test {

bool use_comma_locale() {
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr) return true;
    // Under CTest the locale has been built once before the tests
    // (KORVA_LOCALE_DIR); a test program run by hand builds it itself.
    const char* given = std::getenv("KORVA_LOCALE_DIR");
    const std::filesystem::path dir =
        given != nullptr ? std::filesystem::path(given) : std::filesystem::temp_directory_path() / "korva_locales";
    if (given == nullptr) {
        const std::string cmd = "python3 '" KORVA_COMMA_LOCALE_SCRIPT "' '" + dir.string() + "' >/dev/null 2>&1";
        if (std::system(cmd.c_str()) != 0) return false;
    }
    setenv("LOCPATH", dir.c_str(), 1);
    return std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
}

void use_c_locale() { std::setlocale(LC_ALL, "C"); }

}  // namespace korva::test
