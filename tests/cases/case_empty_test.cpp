// The step routines of case-empty follow the module template: on each side
// they advance the transfer slot by 1, the node map by its six page nodes
// plus 2 and the subsystem list by 1, write no channel, and on the first step
// of a start from data position and close their data file.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "casefiles/records.h"
#include "kernel/records.h"
#include "kernel/routines.h"

namespace fs = std::filesystem;
using namespace korva;

namespace {

struct Pointers {
    Int ntxfr, nnode, nsubs, npgbc, nstof, nstoi, nstol, nexc;
};

Pointers pointers() {
    return {nivlov3_.NTXFR, nivlov3_.NNODE, nivlov3_.NSUBS, nivlov3_.NPGBC,
            nivlov3_.NSTOF, nivlov3_.NSTOI, nivlov3_.NSTOL, s2_.NEXC};
}

void check_side(int (*side)(), bool data_init) {
    s1_.DATAINIT = to_logical(data_init);
    const Pointers before = pointers();
    const Int unit = fnames_.IUNIT;
    side();
    const Pointers after = pointers();
    EXPECT_EQ(after.ntxfr - before.ntxfr, 1);
    EXPECT_EQ(after.nnode - before.nnode, 8);
    EXPECT_EQ(after.nsubs - before.nsubs, 1);
    EXPECT_EQ(after.npgbc, before.npgbc);
    EXPECT_EQ(after.nstof, before.nstof);
    EXPECT_EQ(after.nstoi, before.nstoi);
    EXPECT_EQ(after.nstol, before.nstol);
    EXPECT_EQ(after.nexc, before.nexc);
    EXPECT_EQ(fnames_.IUNIT, unit);  // the data file is closed again
}

}  // namespace

TEST(CaseEmpty, EachSideClaimsItsTemplateAmounts) {
    const fs::path dir = fs::temp_directory_path() / "korva_case_empty_test";
    fs::create_directories(dir);
    fs::copy_file(fs::path(KORVA_CASE_DIR) / "Main.dta", dir / "Main.dta", fs::copy_options::overwrite_existing);
    const fs::path cwd = fs::current_path();
    fs::current_path(dir);
    io_.IUOUT = 6;
    fnames_.IUNIT = kBaseUnit;
    for (bool data_init : {true, false}) {
        korva_resetdsd__();
        check_side(dsdyn_, data_init);
        EXPECT_EQ(nivlov3_.NTXFR, 1);
        korva_resetdso__();
        check_side(dsout_, data_init);
        EXPECT_EQ(nivlov3_.NTXFR, 1);  // the output side uses the same transfer slot
    }
    fs::current_path(cwd);
    fs::remove_all(dir);
}
