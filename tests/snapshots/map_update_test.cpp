// The map update of a snapshot start: a compatible map file gives the
// output interval and the channel lists; a changed case or time step is
// refused; a missing map file leaves the snapshot's own values.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "casefiles/case_sections.h"
#include "casefiles/records.h"
#include "kernel/records.h"
#include "lines/records.h"
#include "snapshot_state.h"
#include "support/scratch_dir.h"

using namespace korva;
using namespace korva::test;
namespace fs = std::filesystem;

namespace {

class MapUpdate : public ::testing::Test {
protected:
    void SetUp() override {
        reset_files();
        fill_varied_state();
        // The map is named by a path with a folder (which a list-directed
        // read of the name would cut at the '/').
        fs::create_directory("maps");
        map_path_ = "maps/case.map";
        fnames_.MAPNAME.assign(map_path_);
        ASSERT_FALSE(write_snapshot("start").aborted);
        clear_snapshot_records();
    }
    void TearDown() override { reset_files(); }

    // A map file of the same case with the given figures; `after_nodes`
    // (lines) is put into its DIMENSIONS: after NODES.
    void write_map(const std::string& nodes = "6", const std::string& time_step = "5.0E-5",
                   const std::string& print_step = "2.0E-3", bool with_list = true,
                   const std::string& after_nodes = "") {
        std::string text =
            "! Map file of the case the snapshot was taken from\n"
            "DIMENSIONS:\n"
            " NODES      = " + nodes + "\n" + after_nodes +
            " SUBSYS     = 2\n"
            " TRAFOS     = 9\n"  // not compared
            " BRANCHES   = 5\n"
            " NNODES     = 9\n"
            " STOL       = 4\n"
            " STOI       = 5\n"
            " STOF       = 6\n"
            " STOC       = 3\n"
            " PGBS       = " + pgbs_ + "\n"
            "PARAMETERS:\n"
            " TITLE       = 'changed title'\n"
            " TIME_STEP   = " + time_step + "\n"
            " PRINT_STEP  = " + print_step + "\n"
            " FINISH_TIME = 0.5\n"
            "MAP: Main.dta\n"
            "0 0\n"
            "MPGBS:\n"
            " 2 4 1\n";
        if (with_list) text += "PGBList:\nVa\n\nIb kA\nPower MW\n";
        text += "ENDCASE:\n";
        write_file("maps/case.map", text);
    }

    ScratchDir dir_;
    std::string map_path_;
    std::string pgbs_ = "4";
};

TEST_F(MapUpdate, ACompatibleMapGivesPrintStepAndChannels) {
    write_map();
    const Ended o = read_snapshot("start");
    ASSERT_FALSE(o.aborted) << o.out;
    EXPECT_EQ(fnames_.MAPNAME.str(), map_path_);
    EXPECT_EQ(s1_.PRINT, 2.0e-3);
    EXPECT_EQ(s1_.DELT, 5.0e-5);
    EXPECT_EQ(assorc_.TITLE.str(), "Snapshot round trip: two subsystems");
    EXPECT_EQ(outppp_.NPGB, 4);
    EXPECT_EQ(outppp_.NMPGB, 2);
    EXPECT_EQ(outppp_.MPGBS(1), 4);
    EXPECT_EQ(outppp_.MPGBS(2), 1);
    EXPECT_EQ(outppp_.PGBNAME(1).str(), "Va");
    EXPECT_EQ(outppp_.PGBNAME(2).str(), "");
    EXPECT_EQ(outppp_.PGBNAME(4).str(), "Power MW");
    // The snapshot itself is read on to its end after the map update.
    EXPECT_EQ(s7ph_.IMPH, 1);
}

TEST_F(MapUpdate, AStrayKeywordInTheDimensionsIsReportedAndTheRestIsRead) {
    write_map("6", "5.0E-5", "3.0E-3", true, "FOO:\n");
    const Ended o = read_snapshot("start");
    ASSERT_FALSE(o.aborted) << o.out;
    EXPECT_NE(o.out.find(" UPDATE_MAP: Unknown data file section: FOO:\n"), std::string::npos) << o.out;
    // The dimensions after the stray line, the parameters and the channel
    // sections are all taken.
    EXPECT_EQ(outppp_.NPGB, 4);
    EXPECT_EQ(s1_.PRINT, 3.0e-3);
    EXPECT_EQ(outppp_.NMPGB, 2);
    EXPECT_EQ(outppp_.PGBNAME(4).str(), "Power MW");
}

TEST_F(MapUpdate, TimeStepMustStayWithinOnePartInAMillion) {
    struct Case {
        std::string step;
        bool accepted;
    };
    // 1e-7 and 9e-7 of the step accepted, 2e-6 either way refused; a blank
    // value is no change.
    for (const Case& c : {Case{"5.0000005E-5", true}, Case{"5.0000045E-5", true}, Case{"5.00001E-5", false},
                          Case{"4.99999E-5", false}, Case{"", true}}) {
        clear_snapshot_records();
        write_map("6", c.step);
        const Ended o = read_snapshot("start");
        EXPECT_EQ(o.aborted, !c.accepted) << c.step << o.out;
        if (c.accepted) continue;
        EXPECT_EQ(o.routine, "UPDATE_MAP");
        EXPECT_NE(o.out.find("Snapshot file is incompatible.\n Timestep changes are not allowed."),
                  std::string::npos)
            << o.out;
    }
}

// The dimensions are read as a start from the data files reads them: a
// value that such a start refuses is refused here too, naming the file,
// the line and the value.
TEST_F(MapUpdate, DimensionValuesAreWholeNumbers) {
    struct Case {
        std::string nodes;
        std::string pgbs;
        std::string message;  // empty: accepted
    };
    const Case cases[] = {
        {"6", "4x", "The value of PGBS is not a whole number: 4x"},
        {"6x", "4", "The value of NODES is not a whole number: 6x"},
        {"0x10", "4", "The value of NODES is not a whole number: 0x10"},
        {"6", "4294967300", "The value of PGBS is beyond the integers: 4294967300"},
        {"", "4", "Empty dimension for NODES"},
        {"+6", "4", ""},
    };
    for (const Case& c : cases) {
        clear_snapshot_records();
        pgbs_ = c.pgbs;
        write_map(c.nodes);
        const Ended o = read_snapshot("start");
        EXPECT_EQ(o.aborted, !c.message.empty()) << c.nodes << " " << c.pgbs << "\n" << o.out;
        if (c.message.empty()) continue;
        EXPECT_EQ(o.routine, "UPDATE_MAP");
        for (const std::string& m : {c.message, std::string("Data file name: maps/case.map")}) {
            EXPECT_NE(o.out.find(m), std::string::npos) << o.out;
        }
    }
}

// The map file's channel count becomes the case's PGBS figure: a snapshot
// of the resumed run holds as many descriptions as its DIMENSIONS: block
// says, and reads back; a count of 0 is said with the map file's line.
TEST_F(MapUpdate, TheMapFilesChannelCountIsTheCasesFigure) {
    for (const std::string pgbs : {"4", "0"}) {  // the snapshot holds 3
        clear_snapshot_records();
        pgbs_ = pgbs;
        write_map();
        ASSERT_FALSE(read_snapshot("start").aborted) << pgbs;
        EXPECT_EQ(outppp_.NPGB, std::stoi(pgbs));
        EXPECT_EQ(ndim_.ND(13), std::stoi(pgbs));
        if (pgbs == "0") {
            EXPECT_EQ(no_channels_reason(), "PGBS = 0 in DIMENSIONS: of maps/case.map");
        }
        ASSERT_FALSE(write_snapshot("again").aborted) << pgbs;
        clear_snapshot_records();
        const Ended o = read_snapshot("again");
        ASSERT_FALSE(o.aborted) << pgbs << "\n" << o.out;
        EXPECT_EQ(outppp_.NPGB, std::stoi(pgbs));
    }
    // Fewer channels than the snapshot's selection needs, and no selection
    // of its own: refused, as a selection of the map file would be.
    clear_snapshot_records();
    pgbs_ = "2";
    write_map();
    std::string text = read_file("maps/case.map");
    text.erase(text.find("MPGBS:"), std::string("MPGBS:\n 2 4 1\n").size());
    write_file("maps/case.map", text);
    const Ended o = read_snapshot("start");
    EXPECT_TRUE(o.aborted);
    EXPECT_EQ(o.routine, "UPDATE_MAP");
    EXPECT_NE(o.out.find("Selected output channel out of range:  3"), std::string::npos) << o.out;
}

TEST_F(MapUpdate, AChangedCaseIsRefused) {
    write_map("7");
    const Ended o = read_snapshot("start");
    EXPECT_TRUE(o.aborted);
    EXPECT_EQ(o.routine, "UPDATE_MAP");
    EXPECT_NE(o.out.find(" Snapshot file is incompatible.\n"
                            " This may be due to modifications done to the project\n"
                            " after the Snapshot file created.\n"),
              std::string::npos)
        << o.out;
}

TEST_F(MapUpdate, APrintStepBelowTheTimeStepIsRaisedToIt) {
    write_map("6", "5.0E-5", "1.0E-6");
    ASSERT_FALSE(read_snapshot("start").aborted);
    EXPECT_EQ(s1_.PRINT, 5.0e-5);
}

TEST_F(MapUpdate, AMapWithoutDescriptionsKeepsThoseOfTheSnapshot) {
    write_map("6", "5.0E-5", "2.0E-3", false);
    const Ended o = read_snapshot("start");
    ASSERT_FALSE(o.aborted) << o.out;
    EXPECT_EQ(outppp_.NPGB, 4);
    EXPECT_EQ(outppp_.PGBNAME(3).str(), "Ia | kA | Main:BRK1");
    EXPECT_EQ(outppp_.PGBNAME(4).str(), "PGB");
}

TEST_F(MapUpdate, AMissingMapFileLeavesTheSnapshotsValues) {
    const Ended o = read_snapshot("start");
    ASSERT_FALSE(o.aborted) << o.out;
    EXPECT_NE(o.out.find("Specified Mapfile not found: " + map_path_), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("Continuing with original parameters."), std::string::npos);
    EXPECT_EQ(s1_.PRINT, 1.0e-3);
    EXPECT_EQ(outppp_.NPGB, 3);
    EXPECT_EQ(outppp_.MPGBS(1), 3);
}

}  // namespace
