// The map update of a snapshot start: a compatible map file gives the
// output interval and the channel lists; a changed case or time step is
// refused; a missing map file leaves the snapshot's own values.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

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
            " PGBS       = 4\n"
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
