// The "runtime" sub-page of the twelve-pulse rectifier cases follows the
// module template of an empty page: on each side it advances the transfer
// slot by 1 and the node map by 2 and claims nothing else (no subsystem,
// storage, channel or branch); it positions and closes runtime.dta on the
// first step of a start from data and touches no file on other steps.
// Called by a page after that page's own claims, it takes the transfer slot
// and node-map entries behind the page's and leaves the page's data file
// open where the page's models read on.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "casefiles/records.h"
#include "kernel/fio.h"
#include "kernel/records.h"
#include "kernel/routines.h"
#include "module_template.h"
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

// A page that claims storage, channels and four page nodes calls the runtime
// page on each side between its own claims and its models, as the
// twelve-pulse main page does.  The node map then holds the page's block
// first (the map file lists the page before runtime), each side pairs with
// its own transfer slot, and the page's data file is still the open unit,
// positioned at the page's record, when the runtime page returns.
TEST(RuntimePage, CalledByAPageAfterItsClaims) {
    const fs::path dir = fs::temp_directory_path() / "korva_runtime_page_order_test";
    fs::create_directories(dir);
    fs::copy_file(fs::path(KORVA_CASE_DIR) / "runtime.dta", dir / "runtime.dta",
                  fs::copy_options::overwrite_existing);
    std::ofstream(dir / "Page.dta") << "DATADSD:\n 42.5\nDATADSO:\n 7.25\nENDPAGE:\n";
    const fs::path cwd = fs::current_path();
    fs::current_path(dir);
    io_.IUOUT = 6;
    fnames_.IUNIT = kBaseUnit;
    int2_.NSS = 1;
    s1_.DATAINIT = kTrue;
    constexpr cases::ModuleClaims kPage{.saved_integers = 1, .saved_doubles = 3, .channels = 2, .page_nodes = 4};

    const auto next_record = [] {
        double x = 0.0;
        EXPECT_EQ(fio::read_list(fnames_.IUNIT, {x}), fio::IoStatus::ok);
        return x;
    };
    // The node map as the map file fills it: the page's block (ground entry
    // at 2, its nodes 1..4 as local nodes 11..14), then runtime's.
    for (int k = 1; k <= 4; ++k) nivlov3_.NODEMAP(2 + k) = 10 + k;
    korva_resetdsd__();
    {
        const cases::NetworkSide page(kPage, "Page.dta");
        const Int page_unit = fnames_.IUNIT;
        runtimedyn_();
        EXPECT_EQ(nivlov3_.NTXFR, 2);
        EXPECT_EQ(nivlov3_.TXSTOF(1), 0) << "the page's bases in the first transfer slot";
        EXPECT_EQ(nivlov3_.TXSTOF(2), 3) << "the runtime page's bases behind the page's claims";
        EXPECT_EQ(nivlov3_.TXSTOI(2), 1);
        EXPECT_EQ(page.node(1), 11) << "the page's block starts the node map";
        EXPECT_EQ(page.node(4), 14);
        EXPECT_EQ(nivlov3_.NNODE, 4 + 2 + 2);
        EXPECT_EQ(fnames_.IUNIT, page_unit);
        EXPECT_EQ(next_record(), 42.5);
    }
    korva_resetdso__();
    {
        const cases::OutputSide page(kPage, "Page.dta");
        runtimeout_();
        EXPECT_EQ(nivlov3_.NTXFR, 2);
        EXPECT_EQ(&page.stof(1), &nivlov3_.STOF(1)) << "the page's own storage from its transfer slot";
        EXPECT_EQ(page.node(1), 11);
        EXPECT_EQ(nivlov3_.NNODE, 4 + 2 + 2);
        EXPECT_EQ(next_record(), 7.25);
    }
    EXPECT_EQ(fnames_.IUNIT, kBaseUnit);
    fs::current_path(cwd);
    fs::remove_all(dir);
}
