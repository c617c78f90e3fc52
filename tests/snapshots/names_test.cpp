// Snapshot names: the base of a name, plain and incremental naming, the
// recycling of incremental files, the list at the end of the study, and the
// next timed snapshot.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "casefiles/records.h"
#include "casefiles/routines.h"
#include "casefiles/snapshot.h"
#include "kernel/fio.h"
#include "kernel/records.h"
#include "network/records.h"
#include "snapshot_state.h"
#include "support/scratch_dir.h"

using namespace korva;
using namespace korva::test;

namespace {

// Number 0 gives the plain form; a number above it puts a two-digit suffix before the ending, so
// "snap.dat" with 3 becomes "snap_03.snp".
TEST(SnapshotFileName, BaseAndEnding) {
    struct Case {
        std::string name;
        int number;
        std::string file;  // empty: refused
    };
    // Lengths around the limit of 34: 27 + 7 for "_01.snp" and 30 + 4 for ".snp" just fit, while
    // 31 + 4 = 35 does not.
    const std::string b27(27, 'x');
    const std::string b28(28, 'x');
    const std::string b30(30, 'y');
    // Text after the first blank is dropped and an ending after the last slash is replaced, but a
    // dot in a directory part stays. A name with nothing left as its base is refused.
    const Case cases[] = {
        {"snap", 0, "snap.snp"},
        {"snap.snp", 0, "snap.snp"},
        {"snap.dat  trailing words", 3, "snap_03.snp"},
        {"dir.v2/snap", 0, "dir.v2/snap.snp"},
        {"dir.v2/snap.x", 10, "dir.v2/snap_10.snp"},
        {"../runs/x.snp", 1, "../runs/x_01.snp"},
        {b27, 1, b27 + "_01.snp"},
        {b28, 1, ""},  // 28 + 7 > 34: refused, not cut
        {b28, 0, b28 + ".snp"},
        {b30, 0, b30 + ".snp"},
        {b30 + "z", 0, ""},
        {"", 0, ""},
        {".snp", 0, ""},
        {"dir/", 2, ""},
    };
    for (const Case& c : cases) {
        const snapshot::FileName f = snapshot::file_name(c.name, c.number);
        EXPECT_EQ(f.name, c.file) << c.name << " #" << c.number;
        // A name and a problem exclude each other: an accepted case has no problem text, a refused
        // one has an empty name and a reason.
        EXPECT_EQ(f.problem.empty(), !c.file.empty()) << c.name;
        EXPECT_LE(f.name.size(), 34u);
    }
}

class SnapshotNames : public ::testing::Test {
protected:
    // Zero counters make the first incremental file number 01. The next timed snapshot is due at
    // 0.0125, with 0.001 between snapshots.
    void SetUp() override {
        reset_files();
        fill_varied_state();
        snpdat_.NSNAPI = 0;
        snpdat_.NSNAPM = 0;
        snpdat_.MANSNAP = kFalse;
        snpdat_.TSNAP = 0.0125;
        snpdat_.DTSNAP = 0.001;
        fnames_.MANSNAPNAME.assign("runtime.snp");
    }
    // The records are globals that outlive a test, so the flags are put back for the next one;
    // dir_ is destroyed after this has run.
    void TearDown() override {
        snpdat_.INCSNAP = kFalse;
        snpdat_.MANSNAP = kFalse;
        reset_files();
    }

    // One snapshot as the run loop writes it, at run time `t`.
    Ended write_at(double t, bool incremental, const std::string& name = "snap") {
        s1_.TIME = t;
        fnames_.SNAPNAME.assign(name);
        snpdat_.INCSNAP = to_logical(incremental);
        fnames_.IUNIT = kBaseUnit;
        const Ended o = run_capturing([] { korva_writesnap__(); });
        // An aborted write stops partway, so the file state is reset to let the same test write
        // again.
        if (o.aborted) reset_files();
        return o;
    }

    static std::string summary() {
        return run_capturing([] {
                   const Int list = 0;
                   korva_snapfile__(&list);
               })
            .out;
    }

    // The run time in the header of a snapshot file.
    static std::string header_time(const std::string& file) { return split_lines(read_file(file))[1].substr(24, 23); }

    ScratchDir dir_;
};

TEST_F(SnapshotNames, IncrementalFilesAreRecycledAfterTen) {
    for (int k = 1; k <= 11; ++k) {
        const Ended o = write_at(0.001 * k, true);
        ASSERT_FALSE(o.aborted) << o.out;
        // The notice belongs to the wrap alone: k = 10 still takes an unused name, k = 11 is the
        // first to reuse one.
        const bool recycled = o.out.find("Maximum # of incremental snapshot files reached.") != std::string::npos;
        EXPECT_EQ(recycled, k == 11) << k;
        EXPECT_EQ(o.out.find("Snapshot file names will be recycled.") != std::string::npos, k == 11);
    }
    std::vector<std::string> expected;
    for (int k = 1; k <= 10; ++k) {
        expected.push_back("snap_" + std::string(k < 10 ? "0" : "") + std::to_string(k) + ".snp");
    }
    EXPECT_EQ(dir_.files(), expected);
    // The eleventh went into the first file; the second kept its own.
    EXPECT_EQ(header_time("snap_01.snp"), "  .1100000000000000E-01");
    EXPECT_EQ(header_time("snap_02.snp"), "  .2000000000000000E-02");
    // The count runs on past the ten files instead of wrapping with the names, so the eleventh
    // write leaves 11 here though it went to number 01.
    EXPECT_EQ(snpdat_.NSNAPI, 11);
    EXPECT_EQ(snpdat_.MAXSNAPF, 10);

    // Oldest first: ten names from number 02 on.
    const std::vector<std::string> lines = split_lines(summary());
    std::vector<std::string> listed;
    for (const std::string& l : lines) {
        // The prefix is 11 blanks and 10 characters, so the name starts at offset 21; it is padded
        // to 20 characters.
        if (l.rfind("           Snapshot: ", 0) == 0) listed.push_back(l.substr(21));
    }
    ASSERT_EQ(listed.size(), 10u);
    EXPECT_EQ(listed.front(), "snap_02.snp         ");
    EXPECT_EQ(listed[8], "snap_10.snp         ");
    EXPECT_EQ(listed.back(), "snap_01.snp         ");
}

TEST_F(SnapshotNames, PlainNamingOverwritesAndIsListedOnce) {
    ASSERT_FALSE(write_at(0.001, false, "snap.snp").aborted);
    ASSERT_FALSE(write_at(0.002, false, "snap.snp").aborted);
    EXPECT_EQ(dir_.files(), std::vector<std::string>{"snap.snp"});
    EXPECT_NE(read_file("snap.snp").find(".2000000000000000E-02"), std::string::npos);
    EXPECT_EQ(summary(), "\n           Snapshot: snap.snp            \n");
}

TEST_F(SnapshotNames, AManualSnapshotLeavesTheNextTimedOne) {
    ASSERT_FALSE(write_at(0.0125, false).aborted);
    // The write comes at TSNAP itself, which moves on by DTSNAP: 0.0125 + 0.001 = 0.0135.
    EXPECT_DOUBLE_EQ(snpdat_.TSNAP, 0.0135);
    snpdat_.MANSNAP = kTrue;
    // SNAPNAME is still "snap", yet with MANSNAP set the file takes MANSNAPNAME. The manual write
    // has its own counter and must not push TSNAP on to 0.0145.
    const Ended o = write_at(0.013, false);
    ASSERT_FALSE(o.aborted) << o.out;
    EXPECT_NE(o.out.find("File: runtime.snp"), std::string::npos);
    EXPECT_DOUBLE_EQ(snpdat_.TSNAP, 0.0135);
    EXPECT_EQ(snpdat_.NSNAPI, 1);
    EXPECT_EQ(snpdat_.NSNAPM, 1);
    EXPECT_EQ(dir_.files(), (std::vector<std::string>{"runtime.snp", "snap.snp"}));
    // The flag is off before the list is made, so the manual line must not depend on it.
    snpdat_.MANSNAP = kFalse;
    EXPECT_EQ(summary(), "\n           Snapshot: snap.snp            \n"
                         "\n    Manual snapshot: runtime.snp         \n");
}

TEST_F(SnapshotNames, ANameThatDoesNotFitIsRefused) {
    // The ending comes off first, leaving 28 characters; "_01.snp" makes that 35, one over the
    // limit, hence the 27 in the message.
    const Ended o = write_at(0.001, true, std::string(28, 'n') + ".snp");
    EXPECT_TRUE(o.aborted);
    EXPECT_EQ(o.routine, "OPENSNAP");
    EXPECT_NE(o.out.find("ERROR: Snapshot file name cannot be used: " + std::string(28, 'n') + ".snp"),
              std::string::npos)
        << o.out;
    EXPECT_NE(o.out.find("at most 27 characters"), std::string::npos);
    EXPECT_TRUE(dir_.files().empty());

    // The same base fits a plain name.
    EXPECT_FALSE(write_at(0.001, false, std::string(28, 'n')).aborted);
    EXPECT_EQ(dir_.files(), std::vector<std::string>{std::string(28, 'n') + ".snp"});
}

TEST_F(SnapshotNames, ADirectoryWithADotKeepsItsName) {
    std::filesystem::create_directory("dir.v2");
    ASSERT_FALSE(write_at(0.001, false, "dir.v2/snap").aborted);
    EXPECT_EQ(dir_.files(), std::vector<std::string>{"dir.v2/snap.snp"});
    // Cleared so that the four nodes checked below must come from the file.
    clear_snapshot_records();
    const Ended o = read_snapshot("dir.v2/snap.snp");
    EXPECT_FALSE(o.aborted) << o.out;
    EXPECT_EQ(s0_.NBUS(1), 4);
}

}  // namespace
