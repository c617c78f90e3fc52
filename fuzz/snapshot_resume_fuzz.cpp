// Fuzz target for the resume path: each input is a snapshot file, from which
// the step routines of the case the target is built with resume a short run,
// as a console run from a snapshot does: the snapshot reader, the map update
// from the case's own map file, the common set-up and the first steps of the
// resumed run (several faults show only there, and the models' storage is
// used only there).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_run.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    korva::fuzz::enter_scratch_folder(KORVA_FUZZ_TARGET);
    korva::fuzz::copy_case_files(KORVA_FUZZ_CASE_DIR, KORVA_FUZZ_MAP);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    korva::fuzz::write_file("fuzz.snp", std::string_view(reinterpret_cast<const char*>(data), size));
    korva::fuzz::run_console_study({.from_snapshot = true, .start_name = "fuzz"}, {.runs = 1, .steps = 6});
    return 0;
}
