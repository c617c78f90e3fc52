// Reading whole cases from a map file and page data files written by the
// test: the node map in both layouts, the page subsystem list, radio links,
// initial node voltages and case storage, the sections that are skipped or
// unknown, INCLUDE, and the return from each page to the map file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "casefiles/case_reader.h"
#include "casefiles/records.h"
#include "kernel/records.h"
#include "network/records.h"
#include "support/abort_capture.h"
#include "support/case_files.h"
#include "support/scratch_dir.h"

using namespace korva;
using korva::test::has_block;

namespace {

// A map file: DIMENSIONS: (20 nodes, 2 subsystems unless given), PARAMETERS:,
// then `body` and ENDCASE:.
std::string map_file(const std::string& body, const std::string& dims = " NODES = 20\n SUBSYS = 2\n") {
    // The pieces are joined as they stand, so dims and a non-empty body must each end in a
    // newline, or the next heading would run into their last line.
    return "DIMENSIONS:\n" + dims +
           "PARAMETERS:\n"
           " TIME_STEP = 50e-6\n"
           " PRINT_STEP = 50e-6\n"
           " FINISH_TIME = 0.01\n" +
           body + "ENDCASE:\n";
}

class ReadCase : public ::testing::Test {
protected:
    // The records are globals that outlive a test, so they are set again before each one.
    void SetUp() override { test::prepare_first_data_run(); }

    // May be called more than once in a test: the map file is written again and the start name set
    // again each time, but the records are not reset in between. The start name is relative, so
    // the read depends on the scratch folder being the working directory.
    test::Ended read_case(const std::string& map_text) {
        dir.write("case.map", map_text);
        fnames_.STARTNAME = "case.map";
        return test::run_capturing([] { korva_readdata__(); });
    }

    // Copies entries from to to, both included and counted from 1, so that a whole stretch of the
    // map can be compared at once.
    std::vector<Int> nodemap(int from, int to) const {
        std::vector<Int> v;
        for (int k = from; k <= to; ++k) v.push_back(nivlov3_.NODEMAP(k));
        return v;
    }

    test::ScratchDir dir{test::ScratchDir::Use::case_dir};
};

}  // namespace

TEST_F(ReadCase, OldLayoutAppendsOneBlockPerPageAndReturnsToTheMapFileAfterEachPage) {
    dir.write("p1.dta", "VOLTAGES:\n 2 1.5\n 3 -0.25\nENDPAGE:\n");
    dir.write("p2.dta", "! nothing on this page\nENDPAGE:\n");
    dir.write("p3.dta", "ENDPAGE:\n");
    // In the old layout a record holds the subsystem, the number of page nodes and then one local
    // node for each. The first one reads: subsystem 1, three nodes, local nodes 4, 2 and 7.
    const test::Ended e = read_case(map_file(
        "MAP: 'p1.dta'\n 1 3 4 2 7\n"
        "MAP: p2.dta\n 2 2\n 6 1\n"  // a record may go on over several lines
        "MAP: 'p3.dta'\n 0 0\n"));
    ASSERT_FALSE(e.aborted) << e.out;
    // Page 1 at offset 2, page 2 at 7, page 3 (no nodes) at 11.
    EXPECT_EQ(nodemap(1, 11), (std::vector<Int>{1, 0, 4, 2, 7, 2, 0, 6, 1, 0, 0}));
    // Each page takes two slots plus one per node, so 5 + 4 + 2 = 11.
    EXPECT_EQ(nivlov3_.NNODE, 11);
    EXPECT_EQ(nivlov3_.NSUBS, 0);
    EXPECT_EQ(nivlov3_.MAPFMT.str(), "OLD");
    // Page nodes 2 and 3 of page 1 are local nodes 2 and 7 of subsystem 1.
    EXPECT_DOUBLE_EQ(s0_.VNODE(2, 1), 1.5);
    EXPECT_DOUBLE_EQ(s0_.VNODE(7, 1), -0.25);
    EXPECT_EQ(s0_.NBUS(1), 7);
    // Page 2 maps local nodes 6 and 1 of subsystem 2, but mapping alone does not raise the bus
    // count; no voltage was given there.
    EXPECT_EQ(s0_.NBUS(2), 0);
    // Back at the base unit, so every page file opened on the way has been left again.
    EXPECT_EQ(fnames_.IUNIT, kBaseUnit);
    EXPECT_EQ(fnames_.MAPSNAP.str(), "case.map");
    EXPECT_EQ(fnames_.INDIM, 0);
}

TEST_F(ReadCase, NewLayoutTakesNodeSubsystemsFromTheSecondRecordAndWalksTheSubsystemList) {
    dir.write("p1.dta", "VOLTAGES:\n 3 2.5\n 1 1.25\nENDPAGE:\n");
    dir.write("p2.dta", "ENDPAGE:\n");
    // A leading 0 with a node count above zero brings a second record, whose values from the third
    // on give one subsystem per node. The second numbers of those records, 2 and 1, add up to the
    // three entries of SUBS:.
    const test::Ended e = read_case(map_file(
        "SUBS:\n 3 1 2 1\n"
        // Page 1: nodes in subsystems 1, 1, 2 (listed as 1, 2).
        "MAP: 'p1.dta'\n 0 3 1 2 1\n 0 2 1 1 2\n"
        // Page 2: one node in subsystem 1.
        "MAP: 'p2.dta'\n 0 1 5\n 0 1 1\n"));
    ASSERT_FALSE(e.aborted) << e.out;
    // The two leading slots of each block stay 0, as the subsystem now belongs to the node and not
    // to the page: 0 0 1 2 1, then 0 0 5.
    EXPECT_EQ(nodemap(1, 8), (std::vector<Int>{0, 0, 1, 2, 1, 0, 0, 5}));
    EXPECT_EQ(nivlov3_.NNODE, 8);
    EXPECT_EQ(nivlov3_.NSUBS, 3);
    EXPECT_EQ(nivlov3_.MAPFMT.str(), "NEW");
    EXPECT_EQ(nivlov3_.NODESS(1), 1);  // the last page's node subsystems
    EXPECT_EQ(nivlov3_.SUBSLIST(1), 1);
    EXPECT_EQ(nivlov3_.SUBSLIST(2), 2);
    EXPECT_EQ(nivlov3_.SUBSLIST(3), 1);
    // Page 1 node 3 is local node 1 of subsystem 2; node 1 local 1 of 1.
    EXPECT_DOUBLE_EQ(s0_.VNODE(1, 2), 2.5);
    EXPECT_DOUBLE_EQ(s0_.VNODE(1, 1), 1.25);
    // Local nodes 2 and 5 of subsystem 1 are mapped as well, but the count goes only as far as the
    // highest node given a voltage.
    EXPECT_EQ(s0_.NBUS(1), 1);
    EXPECT_EQ(s0_.NBUS(2), 1);
}

TEST_F(ReadCase, APageWithoutNodesIsOldLayoutAndLeavesTheSubsystemListPointer) {
    dir.write("p.dta", "ENDPAGE:\n");
    const test::Ended e = read_case(map_file(
        "SUBS:\n 1 1\n"
        "MAP: 'p.dta'\n 0 1 3\n 0 1 1\n"
        "MAP: 'p.dta'\n 0 0\n"));
    ASSERT_FALSE(e.aborted) << e.out;
    // The layout is that of the last page read: the first page, with one node, is in the new
    // layout, and the record 0 0 after it sets OLD again.
    EXPECT_EQ(nivlov3_.MAPFMT.str(), "OLD");
    EXPECT_EQ(nivlov3_.NSUBS, 1);
    EXPECT_EQ(nivlov3_.NNODE, 5);  // 0 0 3 | 0 0
    EXPECT_EQ(nodemap(4, 5), (std::vector<Int>{0, 0}));
}

TEST_F(ReadCase, RadioLinksAppendRecordsAndStorageSectionsFillTheirArrays) {
    // A radio link record starts with its own count, so 2 5 7 adds two entries, 0 adds none and 1
    // 50 lands in entry 3. The storage sections hold pairs of index and value instead.
    const test::Ended e = read_case(map_file(
        "RADIOLINKS:\n 2 5 7\n 0\n 1 50\n"
        "STOF:\n 3 2.5\n 20000 -1.0\n"
        "STOI:\n 4 -7\n"
        "STOL:\n 2 T\n 3 .false.\n"
        "STOC:\n 1 (1.5,-2)\n"
        "STOF:\n 5 0.125\n"));
    ASSERT_FALSE(e.aborted) << e.out;
    EXPECT_EQ(radiolinks_.TXRX(1), 5);
    EXPECT_EQ(radiolinks_.TXRX(2), 7);
    EXPECT_EQ(radiolinks_.TXRX(3), 50);
    EXPECT_DOUBLE_EQ(nivlov3_.STOF(3), 2.5);
    EXPECT_DOUBLE_EQ(nivlov3_.STOF(20000), -1.0);
    // The second STOF: section adds to the array; entries 3 and 20000 from the first one keep
    // their values.
    EXPECT_DOUBLE_EQ(nivlov3_.STOF(5), 0.125);
    EXPECT_EQ(nivlov3_.STOI(4), -7);
    EXPECT_EQ(nivlov3_.STOL(2), kTrue);
    EXPECT_EQ(nivlov3_.STOL(3), kFalse);
    EXPECT_DOUBLE_EQ(nivlov3_.STOC(1).re, 1.5);
    EXPECT_DOUBLE_EQ(nivlov3_.STOC(1).im, -2.0);
}

TEST_F(ReadCase, InvalidVoltageNodesAreWarnedAboutAndGroundedNodesStoreNothing) {
    dir.write("page1.dta", "VOLTAGES:\n 0 1.0\n -2 3.0  ! negative\n 1 4.0\n 2 9.0\nENDPAGE:\n");
    const test::Ended e = read_case(map_file("MAP: 'page1.dta'\n 1 2 3 0\n"));
    ASSERT_FALSE(e.aborted) << e.out;
    // The whole output is compared, so this also shows that page node 2, which is mapped to
    // ground, draws no warning. The data line is echoed with one more blank in front and with its
    // trailing remark.
    EXPECT_EQ(e.lines, (std::vector<std::string>{
                           " WARNING: RDVOLTS: Invalid node # on data line:",
                           "  0 1.0",
                           " in data file page1.dta   ...Data ignored",
                           " WARNING: RDVOLTS: Invalid node # on data line:",
                           "  -2 3.0  ! negative",
                           " in data file page1.dta   ...Data ignored",
                       }));
    // Page node 1 is local node 3, which also makes the bus count 3.
    EXPECT_DOUBLE_EQ(s0_.VNODE(3, 1), 4.0);
    // Page node 2 is mapped to ground: read, nothing stored.
    EXPECT_DOUBLE_EQ(s0_.VNODE(1, 1), 0.0);
    EXPECT_EQ(s0_.NBUS(1), 3);
}

TEST_F(ReadCase, UnknownSectionsAreReportedAndSkippedKnownOnesSkippedSilently) {
    // DATADSD:, DATADSO: and IGNORE: are passed over without a message, WEIRD: with one. The STOI:
    // section behind them shows that skipping stops at the next heading.
    dir.write("p.dta",
              "DATADSD:\n 1 2 3\nDATADSO:\n x y\nIGNORE:\n 4\n"
              "WEIRD:\n 5 6\nSTOI:\n 9 12\nENDPAGE:\n");
    const test::Ended e = read_case(map_file(
        "FOO:\n 1 2\n"
        "MAP: 'p.dta'\n 1 0\n"));
    ASSERT_FALSE(e.aborted) << e.out;
    EXPECT_EQ(e.lines, (std::vector<std::string>{" READDATA: Unknown data file section: FOO:",
                                                 " READDATA: Unknown data file section: WEIRD:"}));
    EXPECT_EQ(nivlov3_.STOI(9), 12);
}

TEST_F(ReadCase, AnIncludeAtASectionBoundaryIsReportedAndItsSectionsAreRead) {
    // ENDPAGE: ends the included file and leads back to the map file, where STOI: is read next.
    dir.write("more.inc", "! included\nSTOF:\n 1 9.0\nENDPAGE:\n");
    const test::Ended e = read_case(map_file(
        "STOF:\n 2 8.0\n"
        "INCLUDE 'more.inc'\n"
        "STOI:\n 1 3\n"));
    ASSERT_FALSE(e.aborted) << e.out;
    // At a section boundary the INCLUDE line is itself taken for a heading, hence the message,
    // although the file is opened and read all the same.
    EXPECT_EQ(e.lines, (std::vector<std::string>{" READDATA: Unknown data file section: INCLUDE:"}));
    EXPECT_DOUBLE_EQ(nivlov3_.STOF(2), 8.0);
    EXPECT_DOUBLE_EQ(nivlov3_.STOF(1), 9.0);
    EXPECT_EQ(nivlov3_.STOI(1), 3);
    EXPECT_EQ(fnames_.IUNIT, kBaseUnit);
}

TEST_F(ReadCase, ASecondReadOfTheSameCaseGivesTheSameMap) {
    dir.write("p.dta", "ENDPAGE:\n");
    const std::string text = map_file("MAP: 'p.dta'\n 2 2 3 4\n");
    ASSERT_FALSE(read_case(text).aborted);
    // Marks the next read as that of a second run.
    ctrl_.IRUN = 2;
    ASSERT_FALSE(read_case(text).aborted);
    EXPECT_EQ(nodemap(1, 4), (std::vector<Int>{2, 0, 3, 4}));
    // One page of two nodes takes 2 + 2 slots; had the second read gone on after the first one's
    // block, the count would be 8.
    EXPECT_EQ(nivlov3_.NNODE, 4);
    EXPECT_EQ(fnames_.IUNIT, kBaseUnit);
}
