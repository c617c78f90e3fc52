// The "runtime" sub-page of the twelve-pulse rectifier cases follows the
// module template of an empty page: on each side it advances the transfer
// slot by 1 and the node map by 2 and claims nothing else (no subsystem,
// storage, channel or branch); it positions and closes runtime.dta on the
// first step of a start from data and touches no file on other steps.
#include <gtest/gtest.h>

#include <filesystem>

#include "casefiles/records.h"
#include "kernel/records.h"
#include "kernel/routines.h"
#include "network/records.h"

extern "C" int runtimedyn_();
extern "C" int runtimeout_();

namespace fs = std::filesystem;
using namespace korva;

namespace {

struct Pointers {
    Int ntxfr, nnode, nsubs, npgbc, nstof, nstoi, nstol, nexc, nxfmr, nbrch;
    bool operator==(const Pointers&) const = default;
};

Pointers pointers() {
    return {nivlov3_.NTXFR, nivlov3_.NNODE, nivlov3_.NSUBS, nivlov3_.NPGBC, nivlov3_.NSTOF,
            nivlov3_.NSTOI, nivlov3_.NSTOL, s2_.NEXC,       nivlov3_.NXFMR, nivlov3_.NBRCH(1)};
}

void check_side(int (*side)(), bool data_init) {
    s1_.DATAINIT = to_logical(data_init);
    Pointers want = pointers();
    want.ntxfr += 1;
    want.nnode += 2;
    const Int unit = fnames_.IUNIT;
    side();
    EXPECT_EQ(pointers(), want);
    EXPECT_EQ(fnames_.IUNIT, unit);  // the data file is closed again
}

}  // namespace

TEST(RuntimePage, EachSideClaimsOnlyItsTransferSlotAndTwoNodeMapEntries) {
    const fs::path dir = fs::temp_directory_path() / "korva_runtime_page_test";
    fs::create_directories(dir);
    fs::copy_file(fs::path(KORVA_CASE_DIR) / "runtime.dta", dir / "runtime.dta",
                  fs::copy_options::overwrite_existing);
    const fs::path cwd = fs::current_path();
    fs::current_path(dir);
    io_.IUOUT = 6;
    fnames_.IUNIT = kBaseUnit;
    int2_.NSS = 1;
    for (bool data_init : {true, false}) {
        // After the first step the file is never opened: without it the
        // later steps still run.
        if (!data_init) fs::remove(dir / "runtime.dta");
        korva_resetdsd__();
        check_side(runtimedyn_, data_init);
        korva_resetdso__();
        check_side(runtimeout_, data_init);
        EXPECT_EQ(nivlov3_.NTXFR, 1);  // the output side uses the same transfer slot
    }
    fs::current_path(cwd);
    fs::remove_all(dir);
}
