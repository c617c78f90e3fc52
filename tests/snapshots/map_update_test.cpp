// The map update of a snapshot start: a compatible map file gives the
// output interval and the channel lists; a changed case or time step is
// refused; a missing map file leaves the snapshot's own values.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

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

// The lines of a map file of the snapshot's case that tests change: the
// snapshot's own figures unless a test gives others.
struct MapText {
    std::string nodes = " NODES      = 6";
    std::string after_nodes;  // lines put into DIMENSIONS: after NODES
    std::string pgbs = " PGBS       = 4";
    std::string time_step = "5.0E-5";
    std::string print_step = "2.0E-3";
    // The channel sections after the page entry.
    std::string channels = "MPGBS:\n 2 4 1\nPGBList:\nVa\n\nIb kA\nPower MW\n";
};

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

    // A map file of the same case with the given lines.
    void write_map(const MapText& m = MapText()) {
        const std::string text =
            "! Map file of the case the snapshot was taken from\n"
            "DIMENSIONS:\n" + m.nodes + "\n" + m.after_nodes +
            " SUBSYS     = 2\n"
            " TRAFOS     = 9\n"  // not compared
            " BRANCHES   = 5\n"
            " NNODES     = 9\n"
            " STOL       = 4\n"
            " STOI       = 5\n"
            " STOF       = 6\n"
            " STOC       = 3\n" + m.pgbs + "\n"
            "PARAMETERS:\n"
            " TITLE       = 'changed title'\n"
            " TIME_STEP   = " + m.time_step + "\n"
            " PRINT_STEP  = " + m.print_step + "\n"
            " FINISH_TIME = 0.5\n"
            "MAP: Main.dta\n"
            "0 0\n" + m.channels + "ENDCASE:\n";
        write_file("maps/case.map", text);
    }

    // Reads the snapshot anew, as a resumed run does, with the map file
    // that `change` makes.
    Ended resume_with(const std::function<void(MapText&)>& change) {
        clear_snapshot_records();
        MapText m;
        change(m);
        write_map(m);
        return read_snapshot("start");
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
    const Ended o = resume_with([&](MapText& m) { m.after_nodes = "FOO:\n"; m.print_step = "3.0E-3"; });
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
        const Ended o = resume_with([&](MapText& m) { m.time_step = c.step; });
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
// the line and the value, and tabs stand for blanks.
TEST_F(MapUpdate, DimensionLinesAreReadAsADataStartReadsThem) {
    struct Case {
        std::string nodes;
        std::string pgbs;
        std::string message;  // empty: accepted
    };
    const Case cases[] = {
        {" NODES      = 6", " PGBS       = 4x", "The value of PGBS is not a whole number: 4x"},
        {" NODES      = 6x", " PGBS       = 4", "The value of NODES is not a whole number: 6x"},
        {" NODES      = 0x10", " PGBS       = 4", "The value of NODES is not a whole number: 0x10"},
        {" NODES      = 6", " PGBS       = 4294967300", "The value of PGBS is beyond the integers: 4294967300"},
        {" NODES      = ", " PGBS       = 4", "Empty dimension for NODES"},
        {" NODES      = 6", " PGBS       = -1", "Negative dimesion  -1 for PGBS"},
        {" NODES      = 6", " PGBS       = 1031", "ERROR: Insufficient PGB array size (ND13):\n Required: 1031;"},
        {" NODES      = +6", " PGBS       = 4", ""},
        {"\tNODES\t=\t6", "\tPGBS\t=\t4", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nodes + " " + c.pgbs);
        const Ended o = resume_with([&](MapText& m) { m.nodes = c.nodes; m.pgbs = c.pgbs; });
        EXPECT_EQ(o.aborted, !c.message.empty()) << o.out;
        if (c.message.empty()) {
            EXPECT_EQ(outppp_.NPGB, 4);  // the snapshot has 3
            EXPECT_EQ(o.out.find("Unknown dimension"), std::string::npos) << o.out;
            continue;
        }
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
        ASSERT_FALSE(resume_with([&](MapText& m) { m.pgbs = " PGBS       = " + pgbs; }).aborted) << pgbs;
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
    const Ended o = resume_with([&](MapText& m) { m.pgbs = " PGBS       = 2"; m.channels = ""; });
    EXPECT_TRUE(o.aborted);
    EXPECT_EQ(o.routine, "UPDATE_MAP");
    EXPECT_NE(o.out.find("Selected output channel out of range:  3"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("Data file name: maps/case.map"), std::string::npos) << o.out;
}

// The channel sections are read by the case reader's own readers: a keyword
// line ends the descriptions, their count must be the case's, and each
// refusal names the map file (not the page its MAP: line names) and the
// line, with the messages of a start from data.
TEST_F(MapUpdate, ChannelSectionsAreReadAsADataStartReadsThem) {
    struct Case {
        const char* what;
        std::string channels;
        std::vector<std::string> message;
        std::string lastline;
        std::string routine = "UPDATE_MAP";
    };
    const std::string count = " PGBS = 4 in DIMENSIONS: of maps/case.map";
    const std::vector<Case> cases = {
        {"a list cut short by a page entry",
         "PGBList:\nVa\n\nIb kA\nMAP: Other.dta\n0 0\n",
         {" ERROR: PGBList: ends after 3 channel descriptions, fewer than the case's output channels:", count},
         "MAP: Other.dta"},
        {"a list cut short, a comment after it",
         "PGBList:\nVa\nVb\n! the page list\n",
         {" ERROR: PGBList: ends after 2 channel descriptions, fewer than the case's output channels:", count,
          " The comment or blank line after the last of them is not counted as a description."},
         "ENDCASE:"},
        {"one description more",
         "PGBList:\nVa\nVb\nIb kA\nPower MW\nQ Mvar\n",
         {" ERROR: PGBList: holds more channel descriptions than the case has output channels:", count},
         "Q Mvar"},
        {"a comment line inside the list is a description",
         "PGBList:\nVa\nVb\n! currents below\nIb kA\nPower MW\n",
         {" ERROR: PGBList: holds more channel descriptions than the case has output channels:", count},
         "Power MW"},
        {"a selection out of range", "MPGBS:\n -1\nPGBList:\nVa\nVb\nIb kA\nPower MW\n",
         {" Invalid # of selected output channels:  -1"}, " -1"},
        {"the map file ended by an ENDPAGE: before its list, not read on into the snapshot",
         "ENDPAGE:\nPGBList:\nVa\nVb\nIb kA\nPower MW\n",
         {" End_Of_File while reading data file", " maps/case.map"}, "ENDPAGE:", "RDCMNT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Ended o = resume_with([&](MapText& m) { m.channels = c.channels; });
        ASSERT_TRUE(o.aborted) << o.out;
        EXPECT_EQ(o.routine, c.routine);
        std::vector<std::string> want = c.message;
        const std::vector<std::string> block = abort_block(1, c.routine, c.lastline, "maps/case.map");
        want.insert(want.end(), block.begin(), block.end());
        EXPECT_TRUE(has_block(o.lines, want)) << o.out;
    }
    // A later selection replaces an earlier one, as at a start from data.
    const Ended o =
        resume_with([](MapText& m) { m.channels = "MPGBS:\n 2 4 1\n 1 2\nPGBList:\nVa\nVb\nIb kA\nPower MW\n"; });
    ASSERT_FALSE(o.aborted) << o.out;
    EXPECT_EQ(outppp_.NMPGB, 1);
    EXPECT_EQ(outppp_.MPGBS(1), 2);
}

// The dimensions the saved state depends on must not change; tabs stand
// for blanks, and a name given twice counts with its last line.
TEST_F(MapUpdate, AChangedCaseIsRefused) {
    struct Case {
        std::string nodes;
        bool refused;
    };
    for (const Case& c : {Case{" NODES      = 7", true}, Case{"\tNODES\t=\t7", true},
                          Case{" NODES      = 7\n NODES      = 6", false}}) {
        SCOPED_TRACE(c.nodes);
        const Ended o = resume_with([&](MapText& m) { m.nodes = c.nodes; });
        EXPECT_EQ(o.aborted, c.refused) << o.out;
        if (!c.refused) continue;
        EXPECT_EQ(o.routine, "UPDATE_MAP");
        EXPECT_NE(o.out.find(" Snapshot file is incompatible.\n"
                                " This may be due to modifications done to the project\n"
                                " after the Snapshot file created.\n"),
                  std::string::npos)
            << o.out;
    }
}

TEST_F(MapUpdate, APrintStepBelowTheTimeStepIsRaisedToIt) {
    ASSERT_FALSE(resume_with([&](MapText& m) { m.print_step = "1.0E-6"; }).aborted);
    EXPECT_EQ(s1_.PRINT, 5.0e-5);
}

TEST_F(MapUpdate, AMapWithoutDescriptionsKeepsThoseOfTheSnapshot) {
    const Ended o = resume_with([&](MapText& m) { m.channels = "MPGBS:\n 2 4 1\n"; });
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
