// Fuzz target for the snapshot reader: each input is read as a snapshot
// file, as a run from a snapshot reads it.
//
// A clean refusal ends the run through the abort routine (korva::RunAbort)
// and is no finding; a crash, a sanitizer report, a hang or any other
// exception is.
//
// The target works in a scratch folder of its own, where it also leaves a
// map file "fuzz.map" of the seed case, so that snapshots that name it take
// the map update through its whole path.  The engine's console output goes
// to /dev/null.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "casefiles/records.h"
#include "casefiles/routines.h"
#include "kernel/abort.h"
#include "kernel/fio.h"
#include "kernel/records.h"

// The step routines of a case; the reader never calls them.
extern "C" int dsdyn_() { return 0; }
extern "C" int dsout_() { return 0; }

namespace {

constexpr const char* kMapFile =
    "DIMENSIONS:\n"
    " NODES      = 6\n"
    " SUBSYS     = 2\n"
    " BRANCHES   = 5\n"
    " NNODES     = 9\n"
    " STOL       = 4\n"
    " STOI       = 5\n"
    " STOF       = 6\n"
    " STOC       = 3\n"
    " PGBS       = 4\n"
    "PARAMETERS:\n"
    " TIME_STEP   = 5.0E-5\n"
    " PRINT_STEP  = 2.0E-3\n"
    "MAP: Main.dta\n"
    "0 0\n"
    "MPGBS:\n"
    " 2 4 1\n"
    "PGBList:\n"
    "Va\n"
    "\n"
    "Ib kA\n"
    "Power MW\n"
    "ENDCASE:\n";

void write_text(const char* name, const void* data, std::size_t size) {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char dir[] = "/tmp/korva_snapshot_fuzz_XXXXXX";
    if (mkdtemp(dir) == nullptr || chdir(dir) != 0) {
        std::perror("snapshot_reader_fuzz: scratch folder");
        std::abort();
    }
    write_text("fuzz.map", kMapFile, std::char_traits<char>::length(kMapFile));
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) {
        dup2(null, 1);
        close(null);
    }
    korva::fio::init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    write_text("fuzz.snp", data, size);

    io_.IUOUT = korva::fio::kConsoleOut;
    io_.IUIN = korva::fio::kConsoleIn;
    nivlov3_.LINKED = korva::kFalse;
    assorc_.STARTSRC.assign("SNAP");
    fnames_.STARTNAME.assign("fuzz");
    fnames_.IUNIT = korva::kBaseUnit;
    fnames_.CURKEY.blank();
    ctrl_.IRUN = 1;
    ctrl_.NRUNS = 1;
    ctrl_.FIRSTRUN = korva::kFalse;
    options_.ECHO_DATA = korva::kFalse;

    try {
        korva_readsnap__();
    } catch (const korva::RunAbort&) {
        // A refused snapshot.
    }
    korva::fio::close_all();
    fnames_.IUNIT = korva::kBaseUnit;
    return 0;
}
