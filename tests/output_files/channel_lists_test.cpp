// The channel lists of a map file: MPGBS: (selected channels) and PGBList:
// (channel descriptions), read from a file on the unit stack as the case
// reader meets them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "casefiles/output_files.h"
#include "casefiles/records.h"
#include "casefiles/routines.h"
#include "kernel/fio.h"
#include "kernel/records.h"
#include "support/abort_capture.h"
#include "support/scratch_dir.h"

using namespace korva;

namespace {

class ChannelLists : public ::testing::Test {
protected:
    void SetUp() override {
        io_.IUOUT = 6;
        nivlov3_.LINKED = kFalse;
        options_.ECHO_DATA = kFalse;
        fnames_.IUNIT = kBaseUnit;
        outppp_.NPGB = 8;
        outppp_.NMPGB = 0;
        for (int i = 1; i <= kMaxChannels; ++i) {
            outppp_.MPGBS(i) = 0;
            outppp_.PGBNAME(i).assign("PGB");
        }
    }
    void TearDown() override { fio::close_all(); }

    // Opens a map-file fragment that follows a section keyword line, as the
    // case reader leaves it when it dispatches on `key`.
    void open_section(const std::string& key, const std::string& text) {
        test::write_file("case.map", text);
        fnames_.OPENNAME.assign("case.map");
        fnames_.IUNIT = kBaseUnit + 1;
        ASSERT_EQ(fio::open(fnames_.IUNIT, "case.map", fio::OpenMode::existing), fio::IoStatus::ok);
        fnames_.CURKEY.assign(key);
    }

    std::vector<Int> selected() const {
        return std::vector<Int>(outppp_.MPGBS.data(), outppp_.MPGBS.data() + outppp_.NMPGB);
    }

    test::ScratchDir dir;
};

}  // namespace

TEST_F(ChannelLists, SelectedChannelRecordsReplaceTheListUntilTheNextKeyword) {
    open_section("MPGBS:", "! selected channels\n"
                           " 3, 4 2\n"
                           "  8\n"
                           "c another record\n"
                           " 2 1 1\n"
                           "PGBList:\n");
    korva_rdmpgb__();
    EXPECT_EQ(fnames_.CURKEY.str(), "MPGBS:");
    EXPECT_EQ(selected(), (std::vector<Int>{4, 2, 8}));  // one record over two lines
    korva_rdmpgb__();
    EXPECT_EQ(selected(), (std::vector<Int>{1, 1}));
    EXPECT_EQ(outppp_.MPGBS(3), 8);  // beyond the list: left as it was
    korva_rdmpgb__();
    EXPECT_EQ(fnames_.CURKEY.str(), "PGBList:");
    EXPECT_EQ(selected(), (std::vector<Int>{1, 1}));
}

TEST_F(ChannelLists, AnEmptySelectionIsAccepted) {
    open_section("MPGBS:", " 0\nENDCASE:\n");
    outppp_.NMPGB = 2;
    korva_rdmpgb__();
    EXPECT_EQ(outppp_.NMPGB, 0);
}

TEST_F(ChannelLists, BadSelectedChannelRecordsAreFatal) {
    struct Case {
        const char* text;
        std::vector<std::string> lines;  // first lines printed
        const char* last_line;           // the data line shown by the abort
    };
    const Case cases[] = {
        {" 1031 1\n", {"Invalid # of selected output channels: "}, " 1031 1"},
        {" -1\n", {"Invalid # of selected output channels: "}, " -1"},
        {" 3 1 0 2\n", {"Selected output channel out of range: ", "Number of output channels (PGBS): "},
         " 3 1 0 2"},
        {" 2 8 9\n", {"Selected output channel out of range: ", "Number of output channels (PGBS): "},
         " 2 8 9"},
        {" 3 1 2\n", {"Unexpected End_Of_File"}, " 3 1 2"},
        {" 2 x 1\n", {"Error while reading data"}, " 2 x 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        fio::close_all();
        open_section("MPGBS:", c.text);
        outppp_.NMPGB = 1;
        outppp_.MPGBS(1) = 5;
        const test::Ended o = test::run_capturing([] { korva_rdmpgb__(); });
        EXPECT_EQ(o.routine, "RDMPGB");
        std::size_t at = 0;
        for (const std::string& l : c.lines) {
            EXPECT_EQ(o.out.compare(at, l.size() + 1, " " + l), 0) << o.out;
            at = o.out.find('\n', at) + 1;
        }
        // Mode 1: the last data line and the data file name.
        EXPECT_NE(o.out.find(" Following is the last read data line:\n " + std::string(c.last_line)),
                  std::string::npos)
            << o.out;
        EXPECT_NE(o.out.find(" Data file name: case.map"), std::string::npos);
        // The list in force stays as it was.
        EXPECT_EQ(selected(), (std::vector<Int>{5}));
    }
}

TEST_F(ChannelLists, DescriptionsAreReadAsTheyStandAfterTheFirstLine) {
    outppp_.NPGB = 5;
    const std::string long_line(250, 'x');
    open_section("PGBList:", "! descriptions\n"
                             "   First channel | kV\n"
                             "C second line begins with C\n"
                             "! third line begins with a bang\n"
                             "Vdc: a colon in the first word\n" +
                                 long_line +
                                 "\n"
                                 "ENDCASE:\n");
    korva_rdpgblist__();
    EXPECT_EQ(outppp_.PGBNAME(1).str(), "   First channel | kV");
    EXPECT_EQ(outppp_.PGBNAME(2).str(), "C second line begins with C");
    EXPECT_EQ(outppp_.PGBNAME(3).str(), "! third line begins with a bang");
    EXPECT_EQ(outppp_.PGBNAME(4).str(), "Vdc: a colon in the first word");
    EXPECT_EQ(outppp_.PGBNAME(5).str(), std::string(200, 'x'));
    EXPECT_EQ(outppp_.PGBNAME(6).str(), "PGB");
    // The reader goes on to the keyword after the list.
    EXPECT_EQ(fnames_.CURKEY.str(), "ENDCASE:");
}

// A keyword right after PGBList: is a list without descriptions: they stay
// "PGB", and the case runs.
TEST_F(ChannelLists, AListWithoutDescriptionsLeavesThemAsTheyAre) {
    outppp_.NPGB = 3;
    open_section("PGBList:", "! none\nSUBS:\n 1 1\n");
    const test::Ended o = test::run_capturing([] { korva_rdpgblist__(); });
    EXPECT_FALSE(o.aborted) << o.out;
    EXPECT_EQ(fnames_.CURKEY.str(), "SUBS:");
    for (Int i = 1; i <= 3; ++i) EXPECT_EQ(outppp_.PGBNAME(i).str(), "PGB");
}

// After the descriptions only comments and keywords may follow: a
// PGBList: keyword starts a new list, which replaces the one before.
TEST_F(ChannelLists, AFurtherPGBListKeywordStartsANewList) {
    outppp_.NPGB = 1;
    open_section("PGBList:", " first\n! a comment\nPGBList:\n second\nc comment\nENDCASE:\n");
    korva_rdpgblist__();
    EXPECT_EQ(fnames_.CURKEY.str(), "PGBList:");
    korva_rdpgblist__();
    EXPECT_EQ(fnames_.CURKEY.str(), "ENDCASE:");
    EXPECT_EQ(outppp_.PGBNAME(1).str(), " second");
}

// A list longer or shorter than the case's channels is refused as the
// count mismatch it is, with the line and the file of the list: the map
// file, whatever file was opened last.
TEST_F(ChannelLists, ListsThatDoNotMatchTheChannelCountAreRefusedNamingTheMapFile) {
    const std::string pgbs = " PGBS = 3 in DIMENSIONS: of case.map";
    const std::string fewer = "PGBList: ends after 2 channel descriptions, fewer than the case's output channels:";
    struct Case {
        const char* what;
        Int npgb;
        std::string text;
        std::vector<std::string> message;
        std::string last_line;
    };
    const std::vector<Case> cases = {
        {"one description more", 3, " one\n two\n three\n four\nENDCASE:\n",
         {" ERROR: PGBList: holds more channel descriptions than the case has output channels:", pgbs}, " four"},
        {"a description more after a comment", 3, " one\n two\n three\n! c\n four\n",
         {" ERROR: PGBList: holds more channel descriptions than the case has output channels:", pgbs}, " four"},
        {"the list ends at ENDCASE:", 3, " one\n two\nENDCASE:\n", {" ERROR: " + fewer, pgbs}, "ENDCASE:"},
        {"the list ends at a page's ENDPAGE", 3, " one\n two\n ENDPAGE\n", {" ERROR: " + fewer, pgbs}, " ENDPAGE"},
        {"the list ends at the end of the file", 3, " one\n two\n", {" Unexpected End_Of_File", " " + fewer, pgbs},
         " one"},
        // Any keyword line of the case files ends a list; the comment-like
        // lines just before it are not counted.
        {"the list ends at a page entry after two comments", 5, " one\n two\n! pages\n\nMAP: p.dta\n 1 1 1\n",
         {" ERROR: " + fewer, " PGBS = 5 in DIMENSIONS: of case.map",
          " The 2 comment or blank lines after the last of them are not counted as descriptions."},
         "MAP: p.dta"},
        {"the list ends at a section keyword", 3, " one\n two\nSUBS:\n 1 1\n", {" ERROR: " + fewer, pgbs}, "SUBS:"},
        {"the list ends at INCLUDE", 3, " one\n two\nINCLUDE 'more.dta'\n", {" ERROR: " + fewer, pgbs},
         "INCLUDE 'more.dta'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fio::close_all();
        open_section("PGBList:", c.text);
        outppp_.NPGB = c.npgb;
        fnames_.MAPSNAP = "case.map";
        fnames_.OPENNAME = "line345.tlo";  // the file opened last, read and closed before
        const test::Ended o = test::run_capturing([] { korva_rdpgblist__(); });
        ASSERT_TRUE(o.aborted) << o.out;
        std::vector<std::string> want = c.message;
        const std::vector<std::string> block = test::abort_block(1, "RDPGBLIST", c.last_line, "case.map");
        want.insert(want.end(), block.begin(), block.end());
        EXPECT_EQ(o.lines, want);
    }
}

TEST_F(ChannelLists, MissingDescriptionsAreFatal) {
    outppp_.NPGB = 3;
    open_section("PGBList:", " one\n two\n");
    const test::Ended o = test::run_capturing([] { korva_rdpgblist__(); });
    EXPECT_EQ(o.routine, "RDPGBLIST");
    EXPECT_EQ(o.out.rfind(" Unexpected End_Of_File\n", 0), 0u) << o.out;
    EXPECT_NE(o.out.find(" Following is the last read data line:\n  one"), std::string::npos) << o.out;
}

// Without channels there is nothing to describe; the section's lines are
// passed over one per call, so the reader still reaches the next keyword.
TEST_F(ChannelLists, DescriptionLinesWithoutChannelsArePassedOver) {
    outppp_.NPGB = 0;
    open_section("PGBList:", " stray one\n stray two\nENDCASE:\n");
    for (int call = 0; call < 3 && fnames_.CURKEY.equals("PGBList:"); ++call) korva_rdpgblist__();
    EXPECT_EQ(fnames_.CURKEY.str(), "ENDCASE:");
    EXPECT_EQ(outppp_.PGBNAME(1).str(), "PGB");
}

// ... and the console says so, with the reason the case has no channels.
TEST_F(ChannelLists, DescriptionLinesWithoutChannelsAreReported) {
    outppp_.NPGB = 0;
    fnames_.MAPSNAP = "case.map";
    open_section("PGBList:", " stray one\n! a comment\n stray two\nENDCASE:\n");
    const test::Ended o = test::run_capturing([] { korva_rdpgblist__(); });
    ASSERT_FALSE(o.aborted) << o.out;
    EXPECT_EQ(fnames_.CURKEY.str(), "ENDCASE:");
    ASSERT_EQ(o.lines.size(), 3u) << o.out;
    EXPECT_EQ(o.lines[0], " WARNING: PGBList: lists 2 channel descriptions, but the case has no output channels:");
    EXPECT_EQ(o.lines[1].rfind(" ", 0), 0u);
    EXPECT_NE(o.lines[1].find("case.map"), std::string::npos);
    EXPECT_EQ(o.lines[2], " The descriptions are passed over; no output channel is written.");
}
