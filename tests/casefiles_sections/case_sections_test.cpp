// The first two sections of a map or snapshot file over small map files
// written to a temporary folder and read on the unit stack as the case
// reader reads them: DIMENSIONS: with its capacity check and the pre-scan of
// a start from data, the initial state, PARAMETERS: with its checks and
// adjustments, and the dimension and parameter listings read back as
// sections.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "casefiles/case_sections.h"
#include "casefiles/records.h"
#include "casefiles/routines.h"
#include "kernel/build.h"
#include "kernel/fio.h"
#include "kernel/records.h"
#include "lines/records.h"
#include "network/records.h"
#include "support/abort_capture.h"
#include "support/case_files.h"
#include "support/scratch_dir.h"

using namespace korva;

namespace {

using Lines = std::vector<std::string>;

std::string rtrimmed(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

bool has_line(const Lines& lines, const std::string& want) { return test::has_block(lines, {want}); }

// Cuts as well as pads, since resize shortens a string longer than n.
std::string padded(std::string s, std::size_t n) {
    s.resize(n, ' ');
    return s;
}

const std::string kRule(57, '=');

// Keyword entries of ND and their capacities.
const std::map<std::string, std::pair<int, int>> kKeywords = {
    {"NODES", {1, 200}},          {"SUBSYS", {2, 10}},          {"WINDINGS", {3, 10}},
    {"TRAFOS", {4, 70}},          {"MAXMODES", {5, 20}},        {"TLINES", {6, 50}},
    {"SUBSYSPAGE", {7, 1000}},    {"MAXPOLES", {8, 20}},        {"UMEC", {9, 10}},
    {"STOR", {10, 50000}},        {"VARS", {11, 1}},            {"CONS", {12, 100}},
    {"PGBS", {13, 1030}},         {"BRANCHES", {15, 2000}},     {"SPARSITY", {19, 20000}},
    {"NNODES", {21, 2000}},       {"NPAGES", {22, 100}},        {"STOL", {23, 20000}},
    {"STOI", {24, 20000}},        {"STOF", {25, 20000}},        {"STOC", {26, 20000}},
    {"STORL", {27, 10000}},       {"STORI", {28, 10000}},       {"STORF", {29, 10000}},
    {"STORC", {30, 10000}},       {"TRAVWAVES", {31, 50000}},   {"TRANSFORMS", {32, 4000}},
    {"TRANSPOLES", {33, 50000}},  {"ATTPOLES", {34, 5000}},     {"SURGEPOLES", {35, 5000}},
    {"NUMMODES", {36, 250}},      {"TX", {37, 50}},             {"TXRX", {38, 500}},
    {"TLINES-PH", {41, 20}},      {"NUMMODES-PH", {42, 250}},   {"MAXMODES-PH", {43, 20}},
    {"TRAVWAVES-PH", {44, 40000}}, {"PROP-PH", {45, 4000}},     {"HSERC-PH", {46, 320000}},
    {"YCSERC-PH", {47, 16000}},   {"XHK-PH", {48, 16000}},      {"MAXPOLES-PH", {49, 20}},
};

// A figure within the capacity, different from its neighbours' in a walk
// over the keywords.
int figure(int capacity, int k) { return std::max(0, capacity - k); }

// The readers work on global records, so the fixture puts those into a known state and a test
// changes just what it is about. The usual course is to write case.map, run a reader under
// run_capturing, then check the records and the captured lines. Tests that go through several
// files call reset_files between them.
class CaseSections : public ::testing::Test {
protected:
    test::ScratchDir dir{test::ScratchDir::Use::case_dir};
    // The build is a global setting that some tests change. It is saved before SetUp chooses its
    // own and put back in TearDown, so that tests outside this fixture find it as it was.
    EngineBuild saved_build{};

    void SetUp() override {
        saved_build = engine_build();
        set_engine_build(EngineBuild::b20060608);
        test::use_console();
        options_ = OptionsRecord{};
        ndim_ = NdimRecord{};
        s9_ = S9Record{};
        // The map file is opened on the unit after this one. Tests below expect it on unit 50 and
        // look for a page file on unit 51.
        fnames_.IUNIT = kBaseUnit;
        fnames_.INDIM = 0;
        fnames_.CURKEY.blank();
        fnames_.LASTLINE.blank();
        // open_map copies this name into OPENNAME, so a test that wants another file read changes
        // STARTNAME, as the parameter listing test does.
        fnames_.STARTNAME = "case.map";
        fnames_.MAPSNAP = "case.map";
        fnames_.OPENNAME = "case.map";
        // A data start on run 1 makes the dimension reader go on into a pre-scan of the rest of
        // the file. Tests that want the section readers alone set "SNAP" instead.
        assorc_.STARTSRC = "DATA";
        assorc_.TITLE = "**Untitled**";
        ctrl_.IRUN = 1;
        ctrl_.FIRSTRUN = kTrue;
        ctrl_.NSTEP = 0;
        versin_.VERSION = 4.2;
        s1_.TIME = 0.0;
        // A negative value stands for "not given". Tests that read several files put the three
        // back to -1, since a step kept from the file before would hide a missing line.
        s1_.DELT = s1_.PRINT = s1_.FINTIM = -1.0;
        outppp_.SCREEN_PMIN = -2.0;
        outppp_.SCREEN_PMAX = 2.0;
        outppp_.NPGB = 0;
        snpdat_.SNAP_IIISNP = 0;
        int2_.NSS = 0;
    }
    void TearDown() override {
        options_ = OptionsRecord{};
        set_engine_build(saved_build);
    }

    void write(const std::string& name, const Lines& lines) { dir.write_lines(name, lines); }
    std::string contents(const std::string& name) { return dir.read(name); }
    // A map file: its DIMENSIONS: lines, its PARAMETERS: lines, then `rest`.
    void write_map(const Lines& dims, const Lines& params, const Lines& rest = {"ENDCASE:"}) {
        // The leading comment line has the reader pass over one before the first keyword. `rest`
        // starts with the keyword that ends PARAMETERS:, so a caller that gives its own lines has
        // to supply that keyword too.
        Lines all = {"! map file", "DIMENSIONS:"};
        all.insert(all.end(), dims.begin(), dims.end());
        all.push_back("PARAMETERS:");
        all.insert(all.end(), params.begin(), params.end());
        all.insert(all.end(), rest.begin(), rest.end());
        write("case.map", all);
    }
    // Opens the map file on the next unit, as the case reader does.
    static void open_map() {
        // Set again before opening, because writing a listing or opening a page puts other names
        // in use.
        fnames_.OPENNAME = fnames_.STARTNAME.view();
        korva_openfile__();
    }
    // Static, so that run_capturing can take it as a plain function.
    static void read_dimensions() {
        open_map();
        korva_rddim__();
    }
    // The order matters. The initial state clears the records over the extents that DIMENSIONS:
    // has just declared and sets the defaults, and PARAMETERS: then overwrites them. With the last
    // two calls exchanged, a CHATTER_LEVEL of 0.05 would go back to 0.001.
    static void read_both_sections() {
        read_dimensions();
        korva_initialz__();
        korva_rdparm__();
    }
    static std::string next_line() {
        // Takes the line at which the unit now stands, which is how tests see where a reader left
        // the file.
        FText<72> line;
        EXPECT_EQ(fio::read_line(fnames_.IUNIT, line.c, 72), fio::IoStatus::ok);
        return line.str();
    }
};

// ------------------------------------------------------------------ DIMENSIONS:

TEST_F(CaseSections, DimensionsAreReadIntoTheirEntries) {
    // The map is walked in alphabetical order and a keyword gets its capacity less its position:
    // BRANCHES is second and gets 2000 - 1 = 1999, VARS would fall below zero and gets 0. The
    // order also puts SPARSITY after NODES, which it needs, because a NODES line replaces the
    // sparsity figure given before it.
    Lines dims;
    int k = 0;
    for (const auto& [name, entry] : kKeywords) dims.push_back("  " + name + " = " + std::to_string(figure(entry.second, k++)));
    dims.insert(dims.begin() + 3, "! a comment line inside the section");
    dims.insert(dims.begin() + 5, "");
    write_map(dims, {"TIME_STEP = 50e-6"});
    const test::Ended e = test::run_capturing(read_dimensions);
    ASSERT_FALSE(e.aborted) << e.lines.size();

    // Starting again from 0 repeats the same walk, so the same figures come out as were written.
    k = 0;
    for (const auto& [name, entry] : kKeywords) EXPECT_EQ(ndim_.ND(entry.first), figure(entry.second, k++)) << name;
    // These entries of ND have no keyword, so they keep the zero that SetUp gave them.
    for (int unused : {14, 16, 17, 18, 20, 39, 40, 50}) EXPECT_EQ(ndim_.ND(unused), 0) << unused;
    EXPECT_EQ(int2_.NSS, ndim_.ND(2));
    EXPECT_EQ(outppp_.NPGB, ndim_.ND(13));
    // DIMLIM holds the capacities of entries 1 to 7, not the figures read from the file.
    const Int dimlim[] = {200, 10, 10, 70, 20, 50, 1000};
    for (int i = 1; i <= 7; ++i) EXPECT_EQ(s9_.DIMLIM(i), dimlim[i - 1]);
    EXPECT_EQ(fnames_.INDIM, 1);
    // Positioned after the section's closing keyword, on the map file.
    EXPECT_EQ(fnames_.CURKEY.str(), "PARAMETERS:");
    // The pre-scan reads on beyond this section, so the unit, the keyword and the next line
    // together show that it has come back to where PARAMETERS: begins.
    EXPECT_EQ(fnames_.IUNIT, 50);
    rdcmnt_();
    EXPECT_EQ(next_line(), "TIME_STEP = 50e-6");
}

// A NODES line sets the sparsity entry to N(N-1)/2 + 1: 200 nodes give 200*199/2 + 1 = 19901 and
// 10 give 46. It does so when it is met, so a SPARSITY line holds if it comes later and is lost if
// it comes earlier. Without a NODES line the entry stays 0. UMEC is 5 unless a line gives it.
TEST_F(CaseSections, NodesSetsSparsityAndUmecDefaults) {
    struct Case {
        Lines dims;
        Int sparsity;
        Int umec;
    };
    const std::vector<Case> cases = {
        {{"NODES = 0"}, 1, 5},
        {{"NODES = 200"}, 19901, 5},
        {{"SPARSITY = 7", "NODES = 10"}, 46, 5},
        {{"NODES = 10", "SPARSITY = 7"}, 7, 5},
        {{"NODES = 3", "NODES = 4"}, 7, 5},  // the last of two lines holds
        {{"SUBSYS = 1"}, 0, 5},
        {{"UMEC = 500"}, 0, 500},  // not checked against its listed 10
        {{"UMEC = 3", "SPARSITY = 999999"}, 999999, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dims.front());
        write_map(c.dims, {"TIME_STEP = 50e-6"});
        const test::Ended e = test::run_capturing(read_dimensions);
        ASSERT_FALSE(e.aborted);
        EXPECT_EQ(ndim_.ND(19), c.sparsity);
        EXPECT_EQ(ndim_.ND(9), c.umec);
        test::reset_files();
    }
}

TEST_F(CaseSections, UnknownDimensionIsAWarningAndReadingGoesOn) {
    // The unknown name stands between two known ones, so that the entry after it shows whether
    // reading went on.
    write_map({"NODES = 4", "FOO_BAR = 12", "SUBSYS = 2"}, {"TIME_STEP = 50e-6"});
    const test::Ended e = test::run_capturing(read_dimensions);
    ASSERT_FALSE(e.aborted);
    EXPECT_TRUE(test::has_block(e.lines, {" WARNING: Unknown dimension: FOO_BAR",
                                    rtrimmed(" or in-line data in map file: case.map"),
                                    " Continuing reading map file"}));
    EXPECT_EQ(ndim_.ND(1), 4);
    EXPECT_EQ(ndim_.ND(2), 2);
}

TEST_F(CaseSections, StrayKeywordInsideDimensionsIsReportedAndTheSectionGoesOn) {
    // Keyword lines that name no section of a case: each is reported and
    // passed over, and the dimensions after it are read.
    struct Case {
        const char* line;
        // The report names the first word of the line, so "  FOO: = 3" appears as "FOO:".
        const char* key;  // as reported
    };
    for (const Case& c : {Case{"FOO:", "FOO:"}, Case{"  FOO: = 3", "FOO:"}, Case{"{", "{"}, Case{"}", "}"},
                          Case{"Cx:", "Cx:"}, Case{"NEXTKEY:", "NEXTKEY:"}}) {
        SCOPED_TRACE(c.line);
        write_map({"NODES = 4", c.line, "SUBSYS = 2", "PGBS = 16"}, {"TIME_STEP = 50e-6", "PRINT_STEP = 1e-3"});
        // Both sections are read to show that the stray keyword did not end the first one early:
        // PGBS comes from its last line, and the print step from the section after it.
        const test::Ended e = test::run_capturing(read_both_sections);
        ASSERT_FALSE(e.aborted);
        EXPECT_TRUE(has_line(e.lines, std::string(" RDDIM: Unknown data file section: ") + c.key));
        EXPECT_EQ(ndim_.ND(1), 4);
        EXPECT_EQ(ndim_.ND(2), 2);
        EXPECT_EQ(outppp_.NPGB, 16);
        EXPECT_EQ(s1_.PRINT, 1e-3);
        test::reset_files();
    }
}

TEST_F(CaseSections, TheSectionsOwnKeywordAgainIsPassedOver) {
    // Before a comment line and as the section's last line, where no
    // dimension line follows it.
    write_map({"NODES = 4", "DIMENSIONS:", "! a comment", "SUBSYS = 2", "PGBS = 16", "DIMENSIONS:"},
              {"TIME_STEP = 50e-6"});
    const test::Ended e = test::run_capturing(read_both_sections);
    ASSERT_FALSE(e.aborted);
    // Looks for the bare word "Unknown", which catches the warning for a dimension as well as the
    // one for a section.
    EXPECT_FALSE(std::any_of(e.lines.begin(), e.lines.end(),
                             [](const std::string& l) { return l.find("Unknown") != std::string::npos; }));
    EXPECT_EQ(ndim_.ND(2), 2);
    EXPECT_EQ(outppp_.NPGB, 16);
}

TEST_F(CaseSections, KnownKeywordsStillEndTheDimensions) {
    // Without the pre-scan (a snapshot start), CURKEY shows where the
    // section ended; a dimension line after the keyword is not taken.
    assorc_.STARTSRC = "SNAP";
    for (const char* key : {"PARAMETERS:", "BRANCHES:", "MAP:", "ENDCASE:", "ENDFILE:", "STOF:"}) {
        SCOPED_TRACE(key);
        // "SUBSYS = 2" looks like a dimension but stands behind the keyword, so ND(2) staying 0
        // proves that the section was over.
        write("case.map", {"DIMENSIONS:", "NODES = 4", key, "SUBSYS = 2", "ENDCASE:"});
        const test::Ended e = test::run_capturing(read_dimensions);
        ASSERT_FALSE(e.aborted);
        EXPECT_EQ(fnames_.CURKEY.str(), key);
        EXPECT_EQ(ndim_.ND(1), 4);
        EXPECT_EQ(ndim_.ND(2), 0);
        EXPECT_FALSE(std::any_of(e.lines.begin(), e.lines.end(),
                                 [](const std::string& l) { return l.find("Unknown") != std::string::npos; }));
        test::reset_files();
    }
}

TEST_F(CaseSections, FatalDimensionLinesStopWithTheLineAndTheMapFile) {
    struct Case {
        const char* what;
        Lines file;  // the whole map file
        Lines message;
        // The line as the abort block shows it: leading blanks are kept, as in "  TRAFOS",
        // trailing ones are dropped, as in "SUBSYS =", and characters that do not print are given
        // by name, as in "TX =<TAB><0x0C>".
        std::string lastline;
    };
    // Two kinds of failure are kept apart. A line that gives no figure is reported as an empty
    // dimension, while a figure that cannot be used is quoted up to the blank, comma or slash that
    // ends it, so "3kB , 5" is quoted as "3kB". The repeat count 4294967297 is 2^32 + 1, which
    // would pass for 1 if it were cut to 32 bits. The string with the NUL gives its length, 12,
    // because it would otherwise end at that character.
    const std::vector<Case> cases = {
        {"first section not DIMENSIONS:",
         {"! map", "PARAMETERS:", "TIME_STEP = 1e-5", "ENDCASE:"},
         {" First section in map/snap file must be DIMENSIONS:"},
         "PARAMETERS:"},
        {"nothing after '='",
         {"DIMENSIONS:", "NODES = 4", "SUBSYS =   ", "PARAMETERS:"},
         {" Empty dimension for SUBSYS"},
         "SUBSYS ="},
        {"no '=' at all", {"DIMENSIONS:", "  TRAFOS", "PARAMETERS:"}, {" Empty dimension for TRAFOS"}, "  TRAFOS"},
        {"negative", {"DIMENSIONS:", "NODES = -3", "PARAMETERS:"}, {" Negative dimesion  -3 for NODES"}, "NODES = -3"},
        {"not an integer",
         {"DIMENSIONS:", "NODES = 1.5", "PARAMETERS:"},
         {" Error while reading map file case.map", " The value of NODES is not a whole number: 1.5"},
         "NODES = 1.5"},
        // A value must be a whole number up to the blank, comma or slash
        // that ends it: a free-format read would take these as 0, 6, 3 and
        // -5, or as whatever the run time makes of an overflow.
        {"hexadecimal", {"DIMENSIONS:", "PGBS = 0x10", "PARAMETERS:"},
         {" Error while reading map file case.map", " The value of PGBS is not a whole number: 0x10"},
         "PGBS = 0x10"},
        {"trailing letters", {"DIMENSIONS:", "NODES = 4", " PGBS = 6x", "PARAMETERS:"},
         {" Error while reading map file case.map", " The value of PGBS is not a whole number: 6x"}, " PGBS = 6x"},
        {"a unit after the figure", {"DIMENSIONS:", "STOR = 3kB , 5", "PARAMETERS:"},
         {" Error while reading map file case.map", " The value of STOR is not a whole number: 3kB"},
         "STOR = 3kB , 5"},
        {"two signs", {"DIMENSIONS:", "TX = +-5", "PARAMETERS:"},
         {" Error while reading map file case.map", " The value of TX is not a whole number: +-5"}, "TX = +-5"},
        // A null value gives no figure, as a blank one gives none.
        {"a null value", {"DIMENSIONS:", "TX = ,5", "PARAMETERS:"}, {" Empty dimension for TX"}, "TX = ,5"},
        {"a null value with a repeat count", {"DIMENSIONS:", "TX = 2*", "PARAMETERS:"}, {" Empty dimension for TX"},
         "TX = 2*"},
        {"only blanks of other kinds", {"DIMENSIONS:", "TX =\t\f", "PARAMETERS:"}, {" Empty dimension for TX"},
         "TX =<TAB><0x0C>"},
        // A repeat count as for every list-directed value.
        {"a repeat count beyond the integers", {"DIMENSIONS:", "NODES = 4294967297*6", "PARAMETERS:"},
         {" Error while reading map file case.map",
          " The value of NODES has a repeat count outside 1..2147483647: 4294967297*6"},
         "NODES = 4294967297*6"},
        {"a repeat count of zero", {"DIMENSIONS:", "NODES = 0*6", "PARAMETERS:"},
         {" Error while reading map file case.map", " The value of NODES has a repeat count outside 1..2147483647: 0*6"},
         "NODES = 0*6"},
        {"a repeated value that is not whole", {"DIMENSIONS:", "NODES = 2*6x", "PARAMETERS:"},
         {" Error while reading map file case.map", " The value of NODES is not a whole number: 2*6x"}, "NODES = 2*6x"},
        {"beyond the integers", {"DIMENSIONS:", "NODES = 99999999999", "PARAMETERS:"},
         {" Error while reading map file case.map", " The value of NODES is beyond the integers: 99999999999"},
         "NODES = 99999999999"},
        // Shown with the characters that do not print named.
        {"a control character after the figure", {"DIMENSIONS:", std::string("NODES = 2\0 5", 12), "PARAMETERS:"},
         {" Error while reading map file case.map", " The value of NODES is not a whole number: 2<NUL>"},
         "NODES = 2<NUL> 5"},
        // The time step that the pre-scan reads is read whole as well.
        {"a time step with a trailing letter", {"DIMENSIONS:", "NODES = 4", "PARAMETERS:", "TIME_STEP = 5.0e-5x"},
         {" Error while reading map file case.map", " The value 5.0e-5x is not a number."}, "TIME_STEP = 5.0e-5x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write("case.map", c.file);
        const test::Ended e = test::run_capturing(read_dimensions);
        EXPECT_TRUE(e.aborted);
        EXPECT_EQ(e.routine, "RDDIM");
        // The whole output is compared in order, the message first and the abort block after it,
        // so an extra line fails the test as well.
        Lines want = c.message;
        const Lines block = test::abort_block(2, "RDDIM", c.lastline, "case.map");
        want.insert(want.end(), block.begin(), block.end());
        EXPECT_EQ(e.lines, want);
        test::reset_files();
    }
}

TEST_F(CaseSections, WholeDimensionValuesInTheirFreeFormats) {
    // Signs, blanks of every kind (tab, form feed, vertical tab, carriage
    // return), repeat counts, and what follows the figure after a blank,
    // comma or slash (a dimension listing carries the capacity there);
    // blanks between the name and '=' and before the name as well.
    write_map({"NODES = +12", "SUBSYS =\t3", "PGBS = 16        1030", "STOR = 40,", "TX = 7/ radio values",
               "WINDINGS = 0003", "\tCONS\t=\t9", "STOI\t= 2\t20000", "TRAFOS = 1*6", "STOF = 2*5 7",
               "\fSTOC\v=\r4\f5", "\rTXRX = 3"},
              {"TIME_STEP = 50e-6"});
    // The first figure on a line is the one taken: "16        1030" gives 16 and "2*5 7" gives 5,
    // the value that the repeat count repeats. Leading zeros do not change the base, so 0003 is 3.
    const test::Ended e = test::run_capturing(read_dimensions);
    ASSERT_FALSE(e.aborted) << e.out;
    EXPECT_EQ(ndim_.ND(1), 12);
    EXPECT_EQ(ndim_.ND(2), 3);
    EXPECT_EQ(outppp_.NPGB, 16);
    EXPECT_EQ(ndim_.ND(10), 40);
    EXPECT_EQ(ndim_.ND(37), 7);
    EXPECT_EQ(ndim_.ND(3), 3);
    EXPECT_EQ(ndim_.ND(12), 9);
    EXPECT_EQ(ndim_.ND(24), 2);
    EXPECT_EQ(ndim_.ND(4), 6);
    EXPECT_EQ(ndim_.ND(25), 5);
    EXPECT_EQ(ndim_.ND(26), 4);
    EXPECT_EQ(ndim_.ND(38), 3);
    // A name that kept one of its odd blanks would not match its keyword and would turn up in this
    // warning.
    EXPECT_EQ(e.out.find("Unknown dimension"), std::string::npos) << e.out;
}

// Why a case has no output channels, as the messages about its channel
// descriptions and its output files say it.
TEST_F(CaseSections, TheReasonForNoOutputChannelsNamesTheMapFile) {
    assorc_.STARTSRC = "SNAP";  // no pre-scan: the keyword that ended the section stays
    struct Case {
        Lines file;
        std::string reason;
    };
    // In the last row STOF: ends the section, so the PGBS line after it is not taken as a
    // dimension. In the row before, PGBX is an unknown name and does not count as a PGBS line.
    const std::vector<Case> cases = {
        {{"DIMENSIONS:", "NODES = 4", "PGBS = 0", "PARAMETERS:"}, "PGBS = 0 in DIMENSIONS: of case.map"},
        // A later section without a PGBS line forgets the earlier one's.
        {{"DIMENSIONS:", "NODES = 4", "PARAMETERS:"}, "DIMENSIONS: of case.map has no PGBS line"},
        {{"DIMENSIONS:", "NODES = 4", "PGBX = 4", "PARAMETERS:"}, "DIMENSIONS: of case.map has no PGBS line"},
        {{"DIMENSIONS:", "NODES = 4", "STOF:", "PGBS = 4", "PARAMETERS:"},
         "DIMENSIONS: of case.map ends at its STOF: line, before any PGBS line"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        write("case.map", c.file);
        ASSERT_FALSE(test::run_capturing(read_dimensions).aborted);
        // The channel count is 0 in each of the four files, so the reason is the one thing that
        // tells them apart.
        EXPECT_EQ(outppp_.NPGB, 0);
        EXPECT_EQ(no_channels_reason(), c.reason);
        test::reset_files();
    }
}

TEST_F(CaseSections, ExceededCapacitiesAreAllReportedBeforeOneAbort) {
    struct Case {
        Lines dims;
        Lines report;  // the lines before the rule of '^'
    };
    // The figures lie just one above their capacities. In the second row the lines come as 38, 13
    // and 1, but the report follows the entry numbers: 1, 13, 38. UMEC = 11 and SPARSITY = 20001
    // are above their listed figures too, yet they are absent from the report, as those two are
    // not checked here.
    const std::vector<Case> cases = {
        {{"SUBSYS = 11"}, {" ERROR: Insufficient # of subsystems (ND2):", " Required:   11;   Available:   10"}},
        {{"TXRX = 501", "PGBS = 1031", "NODES = 201", "UMEC = 11", "SPARSITY = 20001"},
         {" ERROR: Insufficient # of nodes (ND1):", " Required:  201;   Available:  200",
          " ERROR: Insufficient PGB array size (ND13):", " Required: 1031;   Available: 1030",
          " ERROR: Insufficient wireless", "        transmitters and receivers (ND38):",
          " Required:  501;   Available:  500"}},
        {{"VARS = 2", "HSERC-PH = 320001"},
         {" ERROR: Insufficient VAR array size (ND11):", " Required:    2;   Available:    1",
          " ERROR: Insufficient HSERC terms (ND46):", " Required:320001;   Available:320000"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dims.front());
        write_map(c.dims, {"TIME_STEP = 50e-6"});
        const test::Ended e = test::run_capturing(read_dimensions);
        EXPECT_TRUE(e.aborted);
        // The check runs once the section has been read to its end, which is why the abort block
        // shows PARAMETERS: as the last line and not the dimension at fault.
        EXPECT_EQ(e.routine, "NDCHECK");
        // The parts are the report, one rule of '^', four lines of advice and seven lines of abort
        // block, so the first case has 2 + 1 + 4 + 7 = 14. It is an assertion because the checks
        // below index and slice by these counts.
        ASSERT_EQ(e.lines.size(), c.report.size() + 1 + 4 + 7);
        EXPECT_EQ(Lines(e.lines.begin(), e.lines.begin() + static_cast<long>(c.report.size())), c.report);
        EXPECT_EQ(e.lines[c.report.size()], " " + std::string(33, '^'));
        // Four lines of advice, then the abort with the map file's name.
        const Lines block = test::abort_block(2, "NDCHECK", "PARAMETERS:", "case.map");
        EXPECT_EQ(Lines(e.lines.end() - 7, e.lines.end()), block);
        test::reset_files();
    }
}

TEST_F(CaseSections, StorageIsForcedOnlyForADataStartOfBuild20051101) {
    struct Case {
        EngineBuild build;
        const char* source;
        bool forced;
    };
    const std::vector<Case> cases = {
        {EngineBuild::b20051101, "DATA", true},
        {EngineBuild::b20051101, "SNAP", false},
        {EngineBuild::b20060608, "DATA", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(build_text(c.build)) + " " + c.source);
        set_engine_build(c.build);
        assorc_.STARTSRC = c.source;
        // The figures are small and differ from one another, so a raised entry is easy to tell.
        // STOL is given as a contrast: the five storage entries go up to their capacities in the
        // first row, while it stays at 5 in all three.
        write_map({"STOR = 120", "STORL = 1", "STORI = 2", "STORF = 3", "STORC = 4", "STOL = 5"},
                  {"TIME_STEP = 50e-6"});
        const test::Ended e = test::run_capturing(read_dimensions);
        ASSERT_FALSE(e.aborted);
        EXPECT_EQ(ndim_.ND(10), c.forced ? 50000 : 120);
        EXPECT_EQ(ndim_.ND(27), c.forced ? 10000 : 1);
        EXPECT_EQ(ndim_.ND(28), c.forced ? 10000 : 2);
        EXPECT_EQ(ndim_.ND(29), c.forced ? 10000 : 3);
        EXPECT_EQ(ndim_.ND(30), c.forced ? 10000 : 4);
        EXPECT_EQ(ndim_.ND(23), 5);
        test::reset_files();
    }
}

// ------------------------------------------------------------------ pre-scan

TEST_F(CaseSections, PreScanWalksThePagesAndReturnsToTheParameters) {
    write_map({"NODES = 4", "SUBSYS = 1"}, {"PRINT_STEP = 1e-3", "TIME_STEP = 20e-6"},
              {"SUBS:", "1 1", "MAP: page.dta", "1 2 1 2", "STOF:", "1 2.5", "ENDCASE:"});
    // The page stands in a file of its own, so the pre-scan has to open a second unit and leave it
    // again to reach the ENDCASE: of the map file.
    write("page.dta", {"VOLTAGES:", "1 0.5", "BRANCHES:", "1 2 1.0 0.0 0.0", "ENDPAGE:"});
    const test::Ended e = test::run_capturing(read_dimensions);
    ASSERT_FALSE(e.aborted);
    EXPECT_TRUE(e.lines.empty());
    // PARAMETERS: itself has not been read here, so this value can have come from the pre-scan
    // alone.
    EXPECT_DOUBLE_EQ(s1_.DELT, 20e-6);  // taken by the pre-scan for the line figures
    EXPECT_EQ(fnames_.CURKEY.str(), "PARAMETERS:");
    EXPECT_EQ(fnames_.IUNIT, 50);
    // The page's unit must be closed again, or the next file opened would not get the number that
    // the tests expect.
    EXPECT_FALSE(fio::is_open(51));
    rdcmnt_();
    EXPECT_EQ(next_line(), "PRINT_STEP = 1e-3");
}

// A keyword line that directly follows another keyword is still seen: an
// empty section before ENDCASE: or before a line section loses nothing.
TEST_F(CaseSections, PreScanSeesKeywordsThatFollowEmptySections) {
    write_map({"NODES = 4"}, {"TIME_STEP = 20e-6"}, {"MPGBS:", "0", "PGBList:", "ENDCASE:"});
    test::Ended e = test::run_capturing(read_dimensions);
    EXPECT_FALSE(e.aborted);
    EXPECT_EQ(fnames_.CURKEY.str(), "PARAMETERS:");
    test::reset_files();

    // TLINES: comes directly after the empty VOLTAGES: section. Were it passed over as a data
    // line, the short record would not be read as line data and the run would end normally, so
    // here the abort is the sign of success.
    write_map({"NODES = 4"}, {"TIME_STEP = 20e-6"}, {"MAP: page.dta", "1 1 1", "ENDCASE:"});
    write("page.dta", {"VOLTAGES:", "TLINES:", "1 2 3", "ENDPAGE:"});
    e = test::run_capturing(read_dimensions);
    // The line pre-scan met the section: its record "1 2 3" is cut short.
    EXPECT_TRUE(e.aborted);
    EXPECT_EQ(e.routine, "OUTMSG");
    EXPECT_TRUE(has_line(e.lines, " **** INVALID DATA LINE ****"));
}

TEST_F(CaseSections, PreScanRunsOnlyOnTheFirstRunOfADataStart) {
    // The short record under GLOBAL_TLINES: works as a tripwire: the run aborts just when the
    // pre-scan reads that far.
    write_map({"NODES = 4"}, {"TIME_STEP = 20e-6"}, {"GLOBAL_TLINES:", "1 2 3", "ENDCASE:"});
    struct Case {
        const char* source;
        Int irun;
        bool prescan;
    };
    // The pre-scan needs both a data start and run 1. The second row takes away the run, the third
    // the source, and either one is enough to stop it.
    for (const Case& c : std::vector<Case>{{"DATA", 1, true}, {"DATA", 2, false}, {"SNAP", 1, false}}) {
        SCOPED_TRACE(std::string(c.source) + " run " + std::to_string(c.irun));
        assorc_.STARTSRC = c.source;
        ctrl_.IRUN = c.irun;
        const test::Ended e = test::run_capturing(read_dimensions);
        EXPECT_EQ(e.aborted, c.prescan);
        if (c.prescan) {
            // The line pre-scan read the section and found its record cut short.
            EXPECT_EQ(e.routine, "OUTMSG");
        }
        test::reset_files();
    }
}

TEST_F(CaseSections, PreScanStopsAtABadTimeStep) {
    write_map({"NODES = 4"}, {"TIME_STEP = -1.0"});
    const test::Ended e = test::run_capturing(read_dimensions);
    EXPECT_TRUE(e.aborted);
    // The abort names RDDIM because the pre-scan met the line. Without a pre-scan the same message
    // comes from RDPARM, as FatalParameterLinesStop shows.
    EXPECT_EQ(e.routine, "RDDIM");
    Lines want = {" ERROR: Undefined, Zero or Negative time-step"};
    const Lines block = test::abort_block(1, "RDDIM", "TIME_STEP = -1.0", "case.map");
    want.insert(want.end(), block.begin(), block.end());
    EXPECT_EQ(e.lines, want);
}

// ------------------------------------------------------------------ initial state

// The records the initial state writes, cleared whole (before and after the
// test that fills them with stale values).
template <typename... R>
void zero(R&... records) {
    (std::memset(static_cast<void*>(&records), 0, sizeof records), ...);
}
void clear_initial_state_records() {
    zero(s0_, fill_, int2_, int4_, ideal_, branches_, s5_, umec_, s7_, s7ph_, s2_, storage_, nivlov3_, radiolinks_,
         s4_);
    // The names are text and are therefore cleared to blanks, not to zero bytes. outppp_ is not
    // cleared whole, as it also holds the screen limits that SetUp gives.
    for (int k = 1; k <= kMaxChannels; ++k) outppp_.PGBNAME(k).blank();
}

TEST_F(CaseSections, InitialStateClearsTheDeclaredExtentsAndSetsDefaults) {
    clear_initial_state_records();
    for (EngineBuild build : {EngineBuild::b20060608, EngineBuild::b20051101}) {
        SCOPED_TRACE(std::string(build_text(build)));
        set_engine_build(build);
        // The two builds clear different extents, so the expected values below are chosen by this
        // flag.
        const bool b2005 = build == EngineBuild::b20051101;
        // The sizes are small on purpose: the arrays reach well beyond them, which leaves cells
        // outside the declared part to look at.
        ndim_ = NdimRecord{};
        ndim_.ND(1) = 3;  // nodes
        ndim_.ND(2) = 2;  // subsystems
        ndim_.ND(3) = 2;  // windings
        ndim_.ND(4) = 2;  // transformers
        ndim_.ND(10) = 40;
        ndim_.ND(11) = 1;
        ndim_.ND(13) = 2;
        for (int k = 23; k <= 26; ++k) ndim_.ND(k) = 4;
        for (int k = 27; k <= 30; ++k) ndim_.ND(k) = 5;
        ctrl_.IRUN = 1;

        // Values left by an earlier run.
        s0_.VNODE.fill(7.0);
        s0_.GM.fill(7.0);
        s0_.TWCUR.fill(7.0);
        fill_.NZMAP.fill(7);
        int4_.NORTCHG.fill(kTrue);
        s2_.STOR.fill(7.0);
        storage_.STORI.fill(7);
        nivlov3_.STOF.fill(7.0);
        nivlov3_.NODEMAP.fill(7);
        radiolinks_.TX.fill(7.0);
        s4_.VAR(1) = 7.0;
        s4_.PGB.fill(7.0);
        // Channel 3 lies beyond the two that are declared, so its name has to survive.
        outppp_.PGBNAME(3) = "kept";
        umec_.UMSAT.fill(0.5);
        umec_.UMSATON.fill(1);
        s7_.IM = 3;
        s7ph_.IMPH = 2;
        // The last term of the array, at the full capacity. ND(46) is 0 here, so its clearing does
        // not depend on the declared size.
        s7ph_.HRES(320000) = {1.0, 1.0};
        s7ph_.HSTK(1000) = {-0.0, 0.0};  // a page whose values are all zero, but not its bits
        s7ph_.PHPTR.fill(7);
        s7ph_.PHLINE(1, 1) = 9;
        options_.INTERPOLATE.fill(kFalse);
        options_.PRINT_PARAMETERS = kTrue;
        outppp_.NMPGB = 4;

        // The checks pair a cell on the edge of the declared part with cells just outside it. With
        // 3 nodes and 2 subsystems, VNODE(3,2) must become 0, while VNODE(4,1), one node too far,
        // and VNODE(1,3), one subsystem too far, must still hold the 7 they were filled with.
        korva_initialz__();

        EXPECT_EQ(s0_.VNODE(3, 2), 0.0);
        EXPECT_EQ(s0_.VNODE(4, 1), 7.0);
        EXPECT_EQ(s0_.VNODE(1, 3), 7.0);
        EXPECT_EQ(s0_.GM(3, 3, 2), 0.0);
        EXPECT_EQ(s0_.GM(4, 4, 1), 7.0);
        // The node map starts with 1 on its diagonal, while the cells off the diagonal that are
        // checked next start at 0.
        EXPECT_EQ(fill_.NZMAP(2, 2, 1), 1);
        EXPECT_EQ(fill_.NZMAP(1, 3, 2), 0);
        EXPECT_EQ(fill_.NZMAP(3, 1, 2), 0);
        EXPECT_EQ(int4_.NORTCHG(3), kFalse);
        EXPECT_EQ(int4_.NORTCHG(4), kTrue);
        // Bounded by 2 windings and 2 transformers, so the third of either keeps its old value.
        EXPECT_EQ(s0_.TWCUR(2, 2), 0.0);
        EXPECT_EQ(s0_.TWCUR(3, 2), 7.0);
        EXPECT_EQ(s0_.TWCUR(1, 3), 7.0);
        for (int ss = 1; ss <= 2; ++ss) {
            EXPECT_EQ(int2_.CHATTER_LEVEL(ss), 0.001);
            EXPECT_EQ(ideal_.GIDEAL(ss), 1.0e8);
            EXPECT_EQ(options_.INTERPOLATE(ss), kTrue);
        }
        // The default is set for the declared subsystems 1 and 2; the third keeps the value it was
        // filled with.
        EXPECT_EQ(options_.INTERPOLATE(3), kFalse);
        EXPECT_EQ(options_.PRINT_PARAMETERS, kFalse);
        EXPECT_EQ(outppp_.NMPGB, 0);

        // Model storage: whole arrays, or in build 20051101 the declared part.
        EXPECT_EQ(s2_.STOR(40), 0.0);
        EXPECT_EQ(s2_.STOR(41), b2005 ? 7.0 : 0.0);
        EXPECT_EQ(storage_.STORI(5), 0);
        EXPECT_EQ(storage_.STORI(6), b2005 ? 7 : 0);
        // Case storage up to the declared sizes; node map and radio links whole.
        EXPECT_EQ(nivlov3_.STOF(4), 0.0);
        EXPECT_EQ(nivlov3_.STOF(5), 7.0);
        EXPECT_EQ(nivlov3_.NODEMAP(2000), 0);
        EXPECT_EQ(radiolinks_.TX(50), 0.0);
        EXPECT_EQ(s4_.VAR(1), 0.0);
        EXPECT_EQ(s4_.PGB(2), 0.0);
        EXPECT_EQ(s4_.PGB(3), 7.0);
        // Compared through view() over the full 200 columns, so the blanks after "PGB" are checked
        // as well.
        EXPECT_EQ(outppp_.PGBNAME(2).view(), padded("PGB", 200));
        EXPECT_EQ(outppp_.PGBNAME(3).str(), "kept");

        // Saturation: per transformer, or one shared value in build 20051101.
        EXPECT_EQ(umec_.UMSAT(1), 0.0);
        EXPECT_EQ(umec_.UMSATON(1), 0);
        // Build 20051101 clears the first value and leaves the second at 0.5; the other build
        // clears one for each of the two transformers.
        EXPECT_EQ(umec_.UMSAT(2), b2005 ? 0.5 : 0.0);
        EXPECT_EQ(umec_.UMSATON(3), 1);

        EXPECT_EQ(s7_.IM, 0);
        EXPECT_EQ(s7ph_.IMPH, 0);
        EXPECT_EQ(s7ph_.HRES(320000).re, 0.0);
        // -0.0 == 0.0 is true, so a plain comparison would pass on a page that was skipped because
        // its values looked like zero. The sign bit shows whether it was really written.
        EXPECT_FALSE(std::signbit(s7ph_.HSTK(1000).re));
        EXPECT_TRUE(std::all_of(s7ph_.PHPTR.data(), s7ph_.PHPTR.data() + s7ph_.PHPTR.size(), [](Int v) { return v == 0; }));
        // PHLINE is not among the arrays that are cleared, unlike PHPTR just above.
        EXPECT_EQ(s7ph_.PHLINE(1, 1), 9);
    }
    clear_initial_state_records();
}

TEST_F(CaseSections, VarIsClearedOnlyOnTheFirstRun) {
    ndim_.ND(11) = 1;
    s4_.VAR(1) = 3.0;
    // From run 2 on the value stays, so a variable can carry a result from one run of a case to
    // the next.
    ctrl_.IRUN = 2;
    korva_initialz__();
    EXPECT_EQ(s4_.VAR(1), 3.0);
}

// ------------------------------------------------------------------ PARAMETERS:

TEST_F(CaseSections, ParametersAreReadIntoTheirRecords) {
    assorc_.STARTSRC = "SNAP";
    write_map({"NODES = 3", "SUBSYS = 2"},
              {"TITLE = 'Twelve pulse rectifier'", "VERSION = 4.2", "TIME_STEP = 50e-6", "PRINT_STEP = 2.5e-4",
               "FINISH_TIME = 0.5", "START_TIME = 0.0", "SNAP_TIME = 0.125", "SNAP_IIISNP = 2500",
               "SCREEN_PMAX = 3.5", "SCREEN_PMIN = -1.5", "SOLUTION = TRAPEZOIDAL", " CHATTER_LEVEL = 0.05",
               "SHORT_CIRCUIT = 1.0e-3", "INTERPOLATE = NO", "REMOVE_CHATTER = NO", "DETECT_CHATTER = NO",
               "EXTRAPOLATE = NO", "PRINT_DIMENSIONS = YES", "ECHO_DATA = NO", "MYSTERY = 1"},
              {"SUBS:", "1 1", "ENDCASE:"});
    const test::Ended e = test::run_capturing(read_both_sections);
    ASSERT_FALSE(e.aborted);
    // The notices come in the order of their lines in the section. The unknown parameter is
    // reported last and does not stop the reading.
    EXPECT_EQ(e.lines, (Lines{" Solution Method: Trapezoidal Integration", " Disabling network interpolation.",
                              " Disabling chatter removal.", " Disabling chatter detection.",
                              " Disabling source extrapolation.", " WARNING: RDPARM: Unresolved parameter: MYSTERY",
                              rtrimmed(" in data file: case.map"), " ... continuing reading data"}));
    EXPECT_EQ(assorc_.TITLE.str(), "Twelve pulse rectifier");
    EXPECT_DOUBLE_EQ(s1_.DELT, 50e-6);
    EXPECT_DOUBLE_EQ(s1_.PRINT, 2.5e-4);
    EXPECT_DOUBLE_EQ(s1_.FINTIM, 0.5);
    // SNAP_TIME is written to TIME, so its 0.125 replaces the 0.0 of the START_TIME line before
    // it.
    EXPECT_DOUBLE_EQ(s1_.TIME, 0.125);
    EXPECT_EQ(snpdat_.SNAP_IIISNP, 2500);
    EXPECT_DOUBLE_EQ(outppp_.SCREEN_PMAX, 3.5);
    EXPECT_DOUBLE_EQ(outppp_.SCREEN_PMIN, -1.5);
    // One line in the section sets the value for both subsystems, so both are looked at.
    for (int ss = 1; ss <= 2; ++ss) {
        SCOPED_TRACE(ss);
        EXPECT_DOUBLE_EQ(int2_.CHATTER_LEVEL(ss), 0.05);
        // The section gives a resistance and the record holds its reciprocal: 1 / 1.0e-3 = 1000.
        EXPECT_DOUBLE_EQ(ideal_.GIDEAL(ss), 1000.0);
        EXPECT_EQ(options_.SOLUTION(ss), 0);
        EXPECT_EQ(options_.INTERPOLATE(ss), kFalse);
        EXPECT_EQ(options_.REMOVE_CHATTER(ss), kFalse);
        EXPECT_EQ(options_.DETECT_CHATTER(ss), kFalse);
        EXPECT_EQ(options_.EXTRAPOLATE(ss), kFalse);
    }
    EXPECT_EQ(options_.PRINT_DIMENSIONS, kTrue);
    EXPECT_EQ(options_.PRINT_PARAMETERS, kFalse);
    EXPECT_EQ(options_.ECHO_DATA, kFalse);
    EXPECT_EQ(fnames_.CURKEY.str(), "SUBS:");
}

// A section with consistent times and the given further lines.
Lines timed(const Lines& more) {
    // The print step equals the time step and the finish time is far above both, so no adjustment
    // warning mixes with the output that a row is about.
    Lines all = {"TIME_STEP = 1e-4", "PRINT_STEP = 1e-4", "FINISH_TIME = 1"};
    all.insert(all.end(), more.begin(), more.end());
    return all;
}

TEST_F(CaseSections, ParameterValuesAndNoticesOverATableOfSections) {
    struct Case {
        const char* what;
        Lines params;
        // Takes no arguments because it looks at the global records. It runs after both sections
        // are read and before the output is compared.
        std::function<void()> check;
        Lines output;  // the whole console output; "*" lines match any number
        // This goes into FIRSTRUN and the next field into IRUN. They are set apart because the
        // notices depend on different ones: that for interpolation needs FIRSTRUN, those for
        // chatter detection and extrapolation need run 1. The last two rows switch off one at a
        // time.
        bool first_run = true;
        Int irun = 1;
    };
    // At the end of the section the print step is raised to at least the time step, and the finish
    // time to at least the print step. So PRINT_STEP = 0 after TIME_STEP = 1e-4 takes 1e-4 at once
    // and without a word, whereas ahead of the TIME_STEP line it is put right at the end, with a
    // warning.
    const std::vector<Case> cases = {
        {"print step 0 takes the time step", {"TIME_STEP = 1e-4", "PRINT_STEP = 0", "FINISH_TIME = 1"},
         [] { EXPECT_DOUBLE_EQ(s1_.PRINT, 1e-4); }, {}},
        {"negative print step takes the time step",
         {"TIME_STEP = 1e-4", "PRINT_STEP = -2e-4", "FINISH_TIME = 1"},
         [] { EXPECT_DOUBLE_EQ(s1_.PRINT, 1e-4); },
         {" Warning: -ve print-step. Has been set to DELT"}},
        {"print step before the time step is raised at the end",
         {"PRINT_STEP = 0", "TIME_STEP = 1e-4", "FINISH_TIME = 1"},
         [] { EXPECT_DOUBLE_EQ(s1_.PRINT, 1e-4); },
         {" WARNING: Print time has been adjusted to *"}},
        {"print step below the time step", {"TIME_STEP = 1e-4", "PRINT_STEP = 1e-5", "FINISH_TIME = 1"},
         [] { EXPECT_DOUBLE_EQ(s1_.PRINT, 1e-4); }, {" WARNING: Print time has been adjusted to *"}},
        {"finish time below the print step", {"TIME_STEP = 1e-4", "PRINT_STEP = 1e-3", "FINISH_TIME = 1e-4"},
         [] { EXPECT_DOUBLE_EQ(s1_.FINTIM, 1e-3); }, {" WARNING: Finish time has been adjusted to *"}},
        {"no finish time", {"TIME_STEP = 1e-4", "PRINT_STEP = 1e-3"},
         [] { EXPECT_DOUBLE_EQ(s1_.FINTIM, 1e-3); }, {" WARNING: Finish time has been adjusted to *"}},
        {"blank values leave the parameters",
         {"TIME_STEP = 1e-4", "TIME_STEP =", "PRINT_STEP = 1e-3", "PRINT_STEP = ", "FINISH_TIME = 1", "SCREEN_PMAX ="},
         [] {
             EXPECT_DOUBLE_EQ(s1_.DELT, 1e-4);
             EXPECT_DOUBLE_EQ(s1_.PRINT, 1e-3);
             // The 2.0 is the value that the loop sets before the files are read, so the blank
             // line has left it alone.
             EXPECT_DOUBLE_EQ(outppp_.SCREEN_PMAX, 2.0);
         },
         {}},
        {"short circuit at the limit is ignored", timed({"SHORT_CIRCUIT = 1.0e-8"}),
         [] { EXPECT_DOUBLE_EQ(ideal_.GIDEAL(2), 1.0e8); }, {}},
        {"chatter level 0 is the default", timed({" CHATTER_LEVEL = 0"}),
         [] { EXPECT_DOUBLE_EQ(int2_.CHATTER_LEVEL(2), 0.001); }, {}},
        // The name and the option word are split as keywords are: tabs
        // count as blanks.
        {"tabs around a name and an option", {"TIME_STEP\t= 1e-4", "\tPRINT_STEP\t=\t1e-3", "FINISH_TIME = 1",
                                               "INTERPOLATE =\tNO\t"},
         [] {
             EXPECT_DOUBLE_EQ(s1_.DELT, 1e-4);
             EXPECT_DOUBLE_EQ(s1_.PRINT, 1e-3);
             EXPECT_EQ(options_.INTERPOLATE(1), kFalse);
         },
         {" Disabling network interpolation."}},
        // The step of a snapshot is one integer read list-directed: a
        // repeat count is taken, a null value leaves the step as it is.
        {"a snapshot step with a repeat count", timed({"SNAP_IIISNP = 1*200", "SNAP_IIISNP = 2*"}),
         [] { EXPECT_EQ(snpdat_.SNAP_IIISNP, 200); }, {}},
        {"blanks of every kind around a name and its value",
         timed({"\fSCREEN_PMAX\v=\r3.5\f", "\rSNAP_IIISNP\t=\f40"}),
         [] {
             EXPECT_DOUBLE_EQ(outppp_.SCREEN_PMAX, 3.5);
             EXPECT_EQ(snpdat_.SNAP_IIISNP, 40);
         },
         {}},
        {"options are case-sensitive", timed({"INTERPOLATE = no"}),
         [] { EXPECT_EQ(options_.INTERPOLATE(1), kTrue); }, {" Unknown option for INTERPOLATE: no"}},
        {"an option switched off stays off", timed({"REMOVE_CHATTER = 'NO'", "REMOVE_CHATTER = YES"}),
         [] { EXPECT_EQ(options_.REMOVE_CHATTER(2), kFalse); }, {" Disabling chatter removal."}},
        {"print switches", timed({"PRINT_DIMENSIONS = maybe", "ECHO_DATA = NO", "ECHO_DATA = YES"}),
         [] {
             EXPECT_EQ(options_.ECHO_DATA, kTrue);
             EXPECT_EQ(options_.PRINT_DIMENSIONS, kFalse);
             // The row leaves the echo switched on in a global record. It is put back here, since
             // otherwise the lines of the next file could be echoed into the output that is
             // compared.
             options_.ECHO_DATA = kFalse;
         },
         // The echo is on for the rest of the file: the keyword ending the section.
         {" Unknown option for PRINT_DIMENSIONS: maybe", " ENDCASE:"}},
        {"unquoted title keeps its first word", timed({"TITLE = My case"}),
         [] { EXPECT_EQ(assorc_.TITLE.str(), "My"); }, {}},
        {"blank title", timed({"TITLE ="}),
         [] { EXPECT_EQ(assorc_.TITLE.str(), "***Blank_Title***"); }, {}},
        {"negative start time", timed({"START_TIME = -1"}), [] {},
         {" WARNING!: Negative start time"}},
        {"unknown solution method",
         timed({"SOLUTION = GEAR2"}),
         [] { EXPECT_EQ(options_.SOLUTION(1), 0); },
         {" ################## WARNING ##################", " Unrecognized Solution Method: GEAR2",
          " Defaulting to trapezoidal integration method.", " #############################################"}},
        {"solution notices only while FIRSTRUN", timed({"SOLUTION = GEAR2", "INTERPOLATE = NO", "DETECT_CHATTER = NO"}),
         [] {
             // The options still take effect although the notice for INTERPOLATE is withheld.
             EXPECT_EQ(options_.INTERPOLATE(1), kFalse);
             EXPECT_EQ(options_.DETECT_CHATTER(2), kFalse);
         },
         {" Disabling chatter detection."}, false, 1},
        {"detection and extrapolation notices only on run 1",
         timed({"DETECT_CHATTER = NO", "EXTRAPOLATE = NO", "INTERPOLATE = NO"}),
         [] { EXPECT_EQ(options_.EXTRAPOLATE(2), kFalse); }, {" Disabling network interpolation."}, true, 2},
    };
    assorc_.STARTSRC = "SNAP";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ctrl_.FIRSTRUN = to_logical(c.first_run);
        ctrl_.IRUN = c.irun;
        // The rows share the global records, so the steps and the screen limit start afresh;
        // otherwise the row without a finish time would find the one from an earlier row.
        s1_.DELT = s1_.PRINT = s1_.FINTIM = -1.0;
        outppp_.SCREEN_PMAX = 2.0;
        write_map({"NODES = 3", "SUBSYS = 2"}, c.params);
        const test::Ended e = test::run_capturing(read_both_sections);
        ASSERT_FALSE(e.aborted);
        c.check();
        // The counts are asserted before the loop, which indexes the captured lines by the rows of
        // the expected output.
        ASSERT_EQ(e.lines.size(), c.output.size()) << (e.lines.empty() ? "" : e.lines.front());
        for (std::size_t i = 0; i < c.output.size(); ++i) {
            const std::string& want = c.output[i];
            // The '*' itself is left out and the rest compared as a prefix, so the layout of the
            // number does not matter here; AdjustmentWarningsCarryTheNewValue checks the number.
            if (!want.empty() && want.back() == '*') {
                EXPECT_EQ(e.lines[i].substr(0, want.size() - 1), want.substr(0, want.size() - 1));
            } else {
                EXPECT_EQ(e.lines[i], want);
            }
        }
        test::reset_files();
    }
}

TEST_F(CaseSections, AdjustmentWarningsCarryTheNewValue) {
    assorc_.STARTSRC = "SNAP";
    // The print step is raised first, from 1e-5 to 2.5e-4, and the finish time is then measured
    // against that new value. It ends at 2.5e-4 too and not at the 1e-5 from the file.
    write_map({"SUBSYS = 1"}, {"TIME_STEP = 2.5e-4", "PRINT_STEP = 1e-5", "FINISH_TIME = 1e-6"});
    const test::Ended e = test::run_capturing(read_both_sections);
    ASSERT_FALSE(e.aborted);
    ASSERT_EQ(e.lines.size(), 2u);
    const std::string print_prefix = " WARNING: Print time has been adjusted to ";
    const std::string finish_prefix = " WARNING: Finish time has been adjusted to ";
    ASSERT_EQ(e.lines[0].substr(0, print_prefix.size()), print_prefix);
    ASSERT_EQ(e.lines[1].substr(0, finish_prefix.size()), finish_prefix);
    // Read back as a number, so that the test holds whatever layout the figure is printed in.
    EXPECT_DOUBLE_EQ(std::stod(e.lines[0].substr(print_prefix.size())), 2.5e-4);
    EXPECT_DOUBLE_EQ(std::stod(e.lines[1].substr(finish_prefix.size())), 2.5e-4);
    EXPECT_DOUBLE_EQ(s1_.PRINT, 2.5e-4);
    EXPECT_DOUBLE_EQ(s1_.FINTIM, 2.5e-4);
}

TEST_F(CaseSections, FatalParameterLinesStop) {
    struct Case {
        const char* what;
        Lines params;
        Lines message;
        std::string lastline;
        // The first argument of the abort block: 1 where a line is itself at fault, 2 where the
        // lack of a time step is found at the end of the section. In the second case the last line
        // shown is the keyword that ended it, ENDCASE:.
        int mode;
    };
    // Some rows have no TIME_STEP line, such as the one with SNAP_IIISNP = 2.5. They stop at their
    // own line, before the end of the section where the missing step would be reported.
    const std::vector<Case> cases = {
        {"negative time step", {"TIME_STEP = -1", "FINISH_TIME = 1"},
         {" ERROR: Undefined, Zero or Negative time-step"}, "TIME_STEP = -1", 1},
        {"zero time step", {"TIME_STEP = 0.0"}, {" ERROR: Undefined, Zero or Negative time-step"}, "TIME_STEP = 0.0",
         1},
        {"zero finish time", {"TIME_STEP = 1e-4", "FINISH_TIME = 0"},
         {" ERROR: Undefined, Zero or Negative finish time"}, "FINISH_TIME = 0", 1},
        {"negative snap time", {"TIME_STEP = 1e-4", "SNAP_TIME = -0.5"}, {" ERROR!: Negative snap time"},
         "SNAP_TIME = -0.5", 1},
        {"negative snap step", {"TIME_STEP = 1e-4", "SNAP_IIISNP = -2"}, {" ERROR: Negative snap time"},
         "SNAP_IIISNP = -2", 1},
        {"unreadable number", {"TIME_STEP = 1e-4", "PRINT_STEP = fast"},
         {" Error while reading data from line:", " The value fast is not a number."}, "PRINT_STEP = fast", 1},
        // A value that a read by its first characters would take as 1.
        {"a number with a second decimal point", {"TIME_STEP = 1e-4", "PRINT_STEP = 1..2"},
         {" Error while reading data from line:", " The value 1..2 is not a number."}, "PRINT_STEP = 1..2", 1},
        {"step count not an integer", {"SNAP_IIISNP = 2.5"},
         {" Error while reading data from line:", " The value of SNAP_IIISNP is not a whole number: 2.5"},
         "SNAP_IIISNP = 2.5", 1},
        {"a repeat count beyond the integers", {"SNAP_IIISNP = 4294967297*200"},
         {" Error while reading data from line:",
          " The value of SNAP_IIISNP has a repeat count outside 1..2147483647: 4294967297*200"},
         "SNAP_IIISNP = 4294967297*200", 1},
        {"step count with trailing letters", {"SNAP_IIISNP = 0x10"},
         {" Error while reading data from line:", " The value of SNAP_IIISNP is not a whole number: 0x10"},
         "SNAP_IIISNP = 0x10", 1},
        {"no time step at all", {"PRINT_STEP = 1e-3", "FINISH_TIME = 1"},
         {" ERROR: Undefined, Zero or Negative time-step", " The PARAMETERS: section gives no positive TIME_STEP"},
         "ENDCASE:", 2},
        {"only a blank time step", {"TIME_STEP =", "FINISH_TIME = 1"},
         {" ERROR: Undefined, Zero or Negative time-step", " The PARAMETERS: section gives no positive TIME_STEP"},
         "ENDCASE:", 2},
    };
    assorc_.STARTSRC = "SNAP";  // no pre-scan: the section's own reader meets the line
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this the row with no time step would find the 1e-4 of an earlier row and would
        // not stop.
        s1_.DELT = s1_.PRINT = s1_.FINTIM = -1.0;
        write_map({"SUBSYS = 1"}, c.params);
        const test::Ended e = test::run_capturing(read_both_sections);
        EXPECT_TRUE(e.aborted);
        EXPECT_EQ(e.routine, "RDPARM");
        Lines want = c.message;
        const Lines block = test::abort_block(c.mode, "RDPARM", c.lastline, "case.map");
        want.insert(want.end(), block.begin(), block.end());
        EXPECT_EQ(e.lines, want);
        test::reset_files();
    }
}

TEST_F(CaseSections, ParametersMustFollowTheDimensions) {
    // SUBS: is a known section, so the dimension reader takes it as a proper end of its own. It is
    // the parameter reader that finds the wrong keyword, and hence RDPARM that aborts.
    write("case.map", {"DIMENSIONS:", "NODES = 2", "SUBS:", "1 1", "ENDCASE:"});
    assorc_.STARTSRC = "SNAP";
    const test::Ended e = test::run_capturing(read_both_sections);
    EXPECT_TRUE(e.aborted);
    EXPECT_EQ(e.routine, "RDPARM");
    Lines want = {" Expecting section PARAMETERS: in map/snap file.", " Instead found section: SUBS:"};
    const Lines block = test::abort_block(2, "RDPARM", "SUBS:", "case.map");
    want.insert(want.end(), block.begin(), block.end());
    EXPECT_EQ(e.lines, want);
}

// ------------------------------------------------------------------ listings

// One row of the dimension listing: " KEYWORD ... =" in 24 columns, the figure
// in columns 25-32, blanks to column 40 and the capacity in columns 41-48.
std::string listing_row(const std::string& keyword, int value, int capacity) {
    // The width of 8 is a minimum. Even two integers of 11 characters, with the 8 blanks between
    // them and the closing NUL, make 31 and fit the 32.
    char figures[32];
    std::snprintf(figures, sizeof figures, "%8d        %8d", value, capacity);
    return " " + padded(keyword, 22) + "=" + figures;
}

TEST_F(CaseSections, DimensionListingIsReadBackAsTheSameDimensions) {
    // Used figures as they stand after a first step, within the capacities.
    int k = 0;
    // Steps of two give figures that differ from those of the plain walk in
    // DimensionsAreReadIntoTheirEntries. UMEC and SPARSITY are overwritten below with figures of
    // their own.
    for (const auto& [name, entry] : kKeywords) ndim_.ND(entry.first) = figure(entry.second, 2 * k++);
    ndim_.ND(9) = 5;
    // Differs from what the node count would give: NODES is tenth in the walk and gets 200 - 18 =
    // 182, which makes 182*181/2 + 1 = 16472. Reading 20000 back therefore shows that the listing
    // puts SPARSITY after NODES.
    ndim_.ND(19) = 20000;
    // Kept as a copy, because the record is cleared before the listing is read back into it.
    const NdimRecord written = ndim_;

    fnames_.OPENNAME = "listing.snp";
    const Int create = 2;
    korva_openfile1__(&create);
    // The opening routine leaves the number of its unit in IUNIT. The writers take a pointer to
    // it, so it is held in a variable.
    const Int unit = fnames_.IUNIT;
    korva_writedim__(&unit);
    korva_closefile__();

    const auto row = [&](const std::string& kw) {
        const auto& [entry, capacity] = kKeywords.at(kw);
        return listing_row(kw, written.ND(entry), capacity);
    };
    // The heading has to begin with the section's keyword and the group titles with '!', since the
    // reader takes the listing as a DIMENSIONS: section and passes the titles as comments.
    Lines want = {"", " DIMENSIONS:                Used       Available", " ! ELECTRICAL SYSTEM DIMENSIONS"};
    for (const char* kw : {"NODES", "SUBSYS", "WINDINGS", "TRAFOS", "SUBSYSPAGE", "UMEC", "BRANCHES", "SPARSITY"}) {
        want.push_back(row(kw));
    }
    want.push_back(" ! CONTROL/SIGNALS DIMENSIONS");
    for (const char* kw : {"STOR", "VARS", "CONS", "PGBS", "NNODES", "NPAGES", "STOL", "STOI", "STOF", "STOC",
                           "STORL", "STORI", "STORF", "STORC", "TX", "TXRX"}) {
        want.push_back(row(kw));
    }
    want.push_back(" ! BERGERON AND MODAL FRE-DEP TLINE DIMENSIONS");
    for (const char* kw : {"MAXMODES", "TLINES", "MAXPOLES", "TRAVWAVES", "TRANSFORMS", "TRANSPOLES", "ATTPOLES",
                           "SURGEPOLES", "NUMMODES"}) {
        want.push_back(row(kw));
    }
    want.push_back(" ! PHASE DOMAIN FRE-DEP TLINE DIMENSIONS");
    for (const char* kw : {"TLINES-PH", "NUMMODES-PH", "MAXMODES-PH", "TRAVWAVES-PH", "PROP-PH", "HSERC-PH",
                           "YCSERC-PH", "XHK-PH", "MAXPOLES-PH"}) {
        want.push_back(row(kw));
    }
    want.push_back("");
    const std::string text = contents("listing.snp");
    EXPECT_EQ(test::lines_of(text), want);
    // The 42 keywords, three lines at the top, three further group titles and the empty line at
    // the end. A keyword added to the listing changes this count.
    EXPECT_EQ(want.size(), 49u);

    // Read back as a snapshot's dimension block: label lines first, the
    // parameter block after it.
    write("case.map", {"! KORVA SNAP-SHOT - Version, Time, Delt", text, "PARAMETERS:", " TIME_STEP = 1e-5", "END:"});
    // Cleared so that the figures compared below can have come from the file alone.
    ndim_ = NdimRecord{};
    assorc_.STARTSRC = "SNAP";
    const test::Ended e = test::run_capturing(read_dimensions);
    ASSERT_FALSE(e.aborted) << (e.lines.empty() ? "" : e.lines.front());
    EXPECT_TRUE(e.lines.empty());
    // Covers the entries without a keyword as well; they are 0 in the copy and must still be 0
    // here.
    for (int i = 1; i <= 50; ++i) EXPECT_EQ(ndim_.ND(i), written.ND(i)) << "ND" << i;
    EXPECT_EQ(fnames_.CURKEY.str(), "PARAMETERS:");
}

TEST_F(CaseSections, ParameterListingIsTheBlockThatReadsBack) {
    assorc_.STARTSRC = "SNAP";
    write_map({"NODES = 3", "SUBSYS = 2"},
              {"TITLE = '" + std::string(60, 'T') + "'", "TIME_STEP = 50e-6", "PRINT_STEP = 1e-3",
               "FINISH_TIME = 0.5", "SHORT_CIRCUIT = 1e-8", "REMOVE_CHATTER = NO", "PRINT_PARAMETERS = YES"});
    // The step count is what the listing shows as SNAP_IIISNP, so the 12 turns up in the block and
    // again after it is read back.
    ctrl_.NSTEP = 12;
    s1_.TIME = 0.0;
    const test::Ended e = test::run_capturing(read_both_sections);
    ASSERT_FALSE(e.aborted);
    // PRINT_PARAMETERS = YES prints this block at the end of the section. The title of 60
    // characters is cut to 50, and the short circuit figure is the reciprocal of the 1e8 held in
    // the record. FINISH_TIME has no line here although the section gave one.
    const Lines block = {
        "",
        " PARAMETERS:",
        "  TITLE          = '" + std::string(50, 'T') + "'",
        " VERSION        =   4.200000000000000",
        " TIME_STEP      =   .5000000000000000E-04",
        " PRINT_STEP     =   .1000000000000000E-02",
        " SNAP_TIME      =    .000000000000000",
        "  SNAP_IIISNP    =           12",
        " SCREEN_PMAX    =   2.000000000000000",
        " SCREEN_PMIN    =  -2.000000000000000",
        " CHATTER_LEVEL  =   .1000000000000000E-02",
        " SHORT_CIRCUIT  =   .1000000000000000E-07",
        "  SOLUTION       = 'TRAPEZOIDAL'",
        "  DETECT_CHATTER = 'YES'",
        "  REMOVE_CHATTER = 'NO'",
        "  INTERPOLATE    = 'YES'",
        "  EXTRAPOLATE    = 'YES'",
        " END:",
        "",
    };
    ASSERT_EQ(e.lines.size(), block.size() + 1);
    EXPECT_EQ(e.lines[0], " Disabling chatter removal.");
    EXPECT_EQ(Lines(e.lines.begin() + 1, e.lines.end()), block);

    // Written into a file after a dimension block, the block is read back as
    // the section (up to its END:).
    fnames_.OPENNAME = "params.snp";
    const Int create = 2;
    korva_openfile1__(&create);
    Int unit = fnames_.IUNIT;
    // The dimension block goes first, because a file that does not start with DIMENSIONS: is
    // refused and because the options are read for the number of subsystems that it declares.
    korva_writedim__(&unit);
    korva_writeparm__(&unit);
    korva_closefile__();
    test::reset_files();

    fnames_.STARTNAME = "params.snp";
    // Put back to "not given", so that the steps checked below must come from the file just
    // written.
    s1_.DELT = s1_.PRINT = s1_.FINTIM = -1.0;
    ctrl_.FIRSTRUN = kFalse;
    const test::Ended again = test::run_capturing(read_both_sections);
    ASSERT_FALSE(again.aborted);
    // The block carries its own closing keyword, and that is where the second reading stops.
    EXPECT_EQ(fnames_.CURKEY.str(), "END:");
    EXPECT_EQ(assorc_.TITLE.str(), std::string(50, 'T'));
    EXPECT_DOUBLE_EQ(s1_.DELT, 50e-6);
    EXPECT_DOUBLE_EQ(s1_.PRINT, 1e-3);
    EXPECT_EQ(snpdat_.SNAP_IIISNP, 12);
    EXPECT_DOUBLE_EQ(ideal_.GIDEAL(2), 1e8);
    // The listing writes its options in quotes, so this also shows that a quoted 'NO' is
    // understood.
    EXPECT_EQ(options_.REMOVE_CHATTER(2), kFalse);
    EXPECT_EQ(options_.INTERPOLATE(2), kTrue);
}

TEST_F(CaseSections, ParameterBlockWithoutSubsystemsHasNoOptionLines) {
    // The chatter level, the short circuit figure and the five options are held for each
    // subsystem, so with none declared there is nothing to print for them.
    int2_.NSS = 0;
    s1_.DELT = 1e-4;
    s1_.PRINT = 1e-4;
    assorc_.TITLE = "x";
    const test::Ended e = test::run_capturing([] {
        // Unit 6 is the console, which puts the block among the captured lines.
        const Int unit = 6;
        korva_writeparm__(&unit);
    });
    ASSERT_FALSE(e.aborted);
    // The full block of the test above has 19 lines; without the seven that belong to subsystems
    // 12 are left, and END: follows directly on SCREEN_PMIN.
    ASSERT_EQ(e.lines.size(), 12u);
    EXPECT_EQ(e.lines[9], " SCREEN_PMIN    =  -2.000000000000000");
    EXPECT_EQ(e.lines[10], " END:");
}

}  // namespace
