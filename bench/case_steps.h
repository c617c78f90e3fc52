// Steps of a case program for the benchmarks: the case is read from its own
// files, copied into a scratch folder, and stepped as the run loop steps it,
// without output files.  The case's step routines are compiled into the
// benchmark.
#pragma once

#include <filesystem>
#include <initializer_list>

#include "kernel/records.h"
#include "kernel/routines.h"
#include "support/console_run.h"

namespace korva::bench {

// Reads the case of map file `map` (with `files`, all in `case_dir`) in a
// scratch folder named `scratch` and readies its first step from data.
inline void start_case(const char* case_dir, const char* scratch, const char* map,
                       std::initializer_list<const char*> files) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / scratch;
    fs::create_directories(dir);
    for (const char* f : files) {
        fs::copy_file(fs::path(case_dir) / f, dir / f, fs::copy_options::overwrite_existing);
    }
    fs::current_path(dir);
    test::prepare_console_run(map);
    test::read_and_start_case();
    // The run loop's start of a run from data.
    s1_.RUNINIT = kTrue;
    s1_.FINSTEP = kFalse;
    s1_.DATAINIT = kTrue;
    ctrl_.NSTEP = 0;
}

// One step as the run loop takes it.
inline void step() {
    s1_.DELT = ctrl_.RUNDELT;
    s1_.TIME = ctrl_.NSTEP * s1_.DELT;
    int1_.TSUB = (ctrl_.NSTEP - 1) * s1_.DELT;
    korva_timestep__();
    ctrl_.NSTEP += 1;
    s1_.DATAINIT = kFalse;
    s1_.RUNINIT = kFalse;
}

}  // namespace korva::bench
