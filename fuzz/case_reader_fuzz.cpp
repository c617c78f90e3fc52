// Fuzz target for the case-file reader: each input holds a map file, the
// data file of its page (Main.dta) and a file that either may INCLUDE
// (inc.dta), separated by form feeds; case-three-phase-power's step routines
// then run the case for a few steps from those files.  A file that the input
// does not hold is absent.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "fuzz_run.h"

namespace {

const char* const kFiles[] = {"fuzz.map", "Main.dta", "inc.dta"};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    korva::fuzz::enter_scratch_folder(KORVA_FUZZ_TARGET);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    for (const char* name : kFiles) {
        if (rest.data() == nullptr) {
            std::remove(name);
            continue;
        }
        const std::size_t cut = rest.find('\f');
        korva::fuzz::write_file(name, rest.substr(0, cut));
        rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
    }
    korva::fuzz::run_console_study({.from_snapshot = false, .start_name = "fuzz.map"}, {.runs = 1, .steps = 6});
    return 0;
}
