// Fatal errors and refusals while a case is read: each fixture is a small
// map file (and page files) with one fault; the run must print the message
// and then the abort block of its mode naming the offending line and file.
// Also the numbering routines called directly, and the sections whose
// readers are not part of this build.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "casefiles/branches.h"
#include "casefiles/case_reader.h"
#include "casefiles/records.h"
#include "kernel/fio.h"
#include "kernel/records.h"
#include "network/records.h"
#include "network/transformers.h"
#include "support/abort_capture.h"
#include "support/case_files.h"
#include "support/scratch_dir.h"

using namespace korva;
using korva::test::abort_block;
using korva::test::has_block;

namespace {

// The default limits. Several cases depend on SUBSYS = 2 being the highest subsystem allowed, for
// example those that put a node in subsystem 3.
const std::string kTwoSubsystems = " NODES = 20\n SUBSYS = 2\n";

// Puts the body after the two sections that the cases have in common. Both dims and body must end
// in a newline, since a keyword line follows directly. With endcase false the body's last line is
// the last of the file, which is how the end-of-file cases are made.
std::string map_file(const std::string& body, const std::string& dims = kTwoSubsystems, bool endcase = true) {
    return "DIMENSIONS:\n" + dims +
           "PARAMETERS:\n"
           " TIME_STEP = 50e-6\n"
           " PRINT_STEP = 50e-6\n"
           " FINISH_TIME = 0.01\n" +
           body + (endcase ? "ENDCASE:\n" : "");
}

// `count` numbers `value`, `per_line` to a line.
std::string numbers(int count, const std::string& value, int per_line = 20) {
    std::string s;
    for (int k = 1; k <= count; ++k) {
        s += " " + value;
        // A line ends after per_line values and after the last value. One test covers both, so a
        // count such as 300, a multiple of 20, does not end in a blank line.
        if (k % per_line == 0 || k == count) s += "\n";
    }
    return s;
}

// One faulty case and what its abort must look like. The fields are filled by position in the
// tables below, so a new field belongs at the end with a default, as irun has, or the tables must
// be changed with it.
struct Fatal {
    const char* what;
    std::string map;                                         // the map file
    std::vector<std::pair<std::string, std::string>> files;  // page files
    // Stands first in the expected output; expect_fatal appends the abort block to it.
    std::vector<std::string> message;                        // lines before the abort block
    int mode;
    std::string routine;
    std::string lastline;  // modes 1 and 2
    std::string file;      // data file (mode 1) or map file (mode 2)
    Int irun = 1;          // a later run skips the pre-scan of the map file
};

// read() runs one case from its texts, and expect_fatal() compares the outcome with the expected
// one. Tests that must look at the state before the files are reset call read() themselves.
class CaseFaults : public ::testing::Test {
protected:
    void SetUp() override { test::prepare_first_data_run(); }

    // korva_readdata__ takes no arguments: the map file's name and the run number reach it through
    // fnames_ and ctrl_, so both are set, and the files written, before the call. An abort comes
    // back as part of the result, so the test can go on after it.
    test::Ended read(const Fatal& c) {
        for (const auto& [name, text] : c.files) dir.write(name, text);
        dir.write("case.map", c.map);
        fnames_.STARTNAME = "case.map";
        ctrl_.IRUN = c.irun;
        return test::run_capturing([] { korva_readdata__(); });
    }

    void expect_fatal(const Fatal& c) {
        SCOPED_TRACE(c.what);
        const test::Ended e = read(c);
        // A failed assertion leaves only this function, so the caller's loop still goes on to the
        // next case.
        ASSERT_TRUE(e.aborted) << e.out;
        EXPECT_EQ(e.routine, c.routine);
        std::vector<std::string> want = c.message;
        // The same routine name is expected twice: in the captured abort and in the printed block.
        const std::vector<std::string> block = abort_block(c.mode, c.routine, c.lastline, c.file);
        want.insert(want.end(), block.begin(), block.end());
        // The expected lines are looked for within the output, not compared with the whole of it,
        // so other lines printed during the run do not matter here.
        EXPECT_TRUE(has_block(e.lines, want)) << e.out;
        // The next case writes and opens another case.map, so the files of the aborted run must be
        // given up first.
        test::reset_files();
    }

    test::ScratchDir dir{test::ScratchDir::Use::case_dir};
};

// A page with no sections, for cases whose fault lies in the map file: the MAP: line needs a page
// to name, but nothing in it matters.
const std::pair<std::string, std::string> kEmptyPage{"p.dta", "ENDPAGE:\n"};

}  // namespace

TEST_F(CaseFaults, NodeMapEntries) {
    // Without a SUBS: section the record after MAP: holds the subsystem, the node count and then
    // that many local node numbers. In 1 4 1 201 -1 200 the four nodes are 1, 201, -1 and 200: the
    // two bad ones are both reported before the abort, and 200 is still accepted. In the
    // end-of-file case 1 3 1 promises three nodes and gives one; it runs as run 2, so that the
    // pre-scan does not meet the missing ENDCASE: first.
    const std::vector<Fatal> cases = {
        {"a keyword where the node map record should be",
         map_file("MAP: 'p.dta'\nSUBS:\n 1 1\n"), {kEmptyPage},
         {" Unexpected end of node mapping"}, 2, "NODELKUP", "SUBS:", "case.map"},
        {"a second MAP: line where the first one's record should be",
         map_file("MAP: 'p.dta'\nMAP: 'q.dta'\n 1 1 1\n"), {kEmptyPage, {"q.dta", "ENDPAGE:\n"}},
         {" Unexpected end of node mapping"}, 2, "NODELKUP", "MAP: 'q.dta'", "case.map"},
        {"subsystem above SUBSYS", map_file("MAP: 'p.dta'\n 3 1 1\n"), {kEmptyPage},
         {" Out of range subsystem # 3"}, 2, "NODELKUP", " 3 1 1", "case.map"},
        {"negative subsystem", map_file("MAP: 'p.dta'\n -1 1 1\n"), {kEmptyPage},
         {" Out of range subsystem # -1"}, 2, "NODELKUP", " -1 1 1", "case.map"},
        {"negative node count", map_file("MAP: 'p.dta'\n 1 -1\n"), {kEmptyPage},
         {" Negative number of nodes:  -1"}, 2, "NODELKUP", " 1 -1", "case.map"},
        {"local node numbers outside 0..200 are all listed",
         map_file("MAP: 'p.dta'\n 1 4 1 201 -1 200\n"), {kEmptyPage},
         {" Invalid node number:  201", " Invalid node number:  -1",
          " Errors occurred in PAGES section of map file"},
         2, "NODELKUP", " 1 4 1 201 -1 200", "case.map"},
        {"map file ends inside the record", map_file("MAP: 'p.dta'\n 1 3 1\n", kTwoSubsystems, false),
         {kEmptyPage}, {" Unexpected End_Of_File"}, 2, "NODELKUP", " 1 3 1", "case.map", 2},
        {"unreadable record", map_file("MAP: 'p.dta'\n 1 x 2\n"), {kEmptyPage},
         {" Error reading map file", " The value x is not a whole number."}, 2, "NODELKUP", " 1 x 2", "case.map"},
        // A count that a read by its first characters would take as 3.
        {"a node count written 3x", map_file("MAP: 'p.dta'\n 1 3x 1 2 3\n"), {kEmptyPage},
         {" Error reading map file", " The value 3x is not a whole number."}, 2, "NODELKUP", " 1 3x 1 2 3",
         "case.map"},
    };
    for (const Fatal& c : cases) expect_fatal(c);
}

TEST_F(CaseFaults, NewLayoutSubsystemRecords) {
    // With a SUBS: section a MAP: entry has two records that begin with 0. The first gives the
    // node count and the nodes, the second the number of subsystems on the page and then one
    // subsystem for each node. So 0 2 1 2 with 0 1 1 5 puts node 1 in subsystem 1 and node 2 in
    // subsystem 5, which is above SUBSYS. In the order case SUBS: lists 1 before 2, but the nodes
    // bring up 2 first.
    const std::vector<Fatal> cases = {
        {"number of page subsystems above SUBSYS",
         map_file("SUBS:\n 1 1\nMAP: 'p.dta'\n 0 1 1\n 0 3 1\n"), {kEmptyPage},
         {" Out of range # of subsystems in map file 3"}, 2, "NODELKUP", " 0 3 1", "case.map"},
        {"node subsystem above SUBSYS", map_file("SUBS:\n 1 1\nMAP: 'p.dta'\n 0 2 1 2\n 0 1 1 5\n"),
         {kEmptyPage}, {" Out of range subsystem # in map file 5"}, 2, "NODELKUP", " 0 1 1 5", "case.map"},
        {"page subsystems listed in another order than they first occur",
         map_file("SUBS:\n 2 1 2\nMAP: 'p.dta'\n 0 2 1 2\n 0 2 2 1\n"), {kEmptyPage},
         {" Incorrect subsystem count in map file 2"}, 2, "NODELKUP", " 0 2 2 1", "case.map"},
        {"unreadable subsystem record", map_file("SUBS:\n 1 1\nMAP: 'p.dta'\n 0 1 1\n 0 y 1\n"),
         {kEmptyPage}, {" Error reading Subsystem information in map file", " The value y is not a whole number."}, 2,
         "NODELKUP", " 0 y 1",
         "case.map"},
        {"subsystem record missing before the next MAP: line",
         map_file("SUBS:\n 1 1\nMAP: 'p.dta'\n 0 1 1\nMAP: 'p.dta'\n 0 1 1\n 0 1 1\n"), {kEmptyPage},
         {" Unexpected end of node mapping"}, 2, "NODELKUP", "MAP: 'p.dta'", "case.map"},
    };
    for (const Fatal& c : cases) expect_fatal(c);
}

TEST_F(CaseFaults, SubsRadioLinksAndStorage) {
    // The first record alone is within the limit: 300 of 500 indices. The second asks for 201
    // more, which makes 501, one too many.
    std::string radio_full = " 300" + numbers(300, "1");
    // Kept apart without its newline because it is also the expected last line. It gives only four
    // of its 201 values: the count must be refused before the reader goes on to look for the rest.
    const std::string second = " 201 1 1 1 1";
    radio_full += second + "\n";
    // SUBS: entries have two limits, and each is tested alone. With SUBSYS raised to 10, the 4 in
    // 3 1 4 0 breaks only the entry count of 3, while the 0 is not reported. With SUBSYS = 2, the
    // 3 in 4 1 3 2 1 is within the count of 4 but above SUBSYS. The STOF:, STOL: and STOC: cases
    // try indices on both sides of 1 .. 20000. RDSTOX aborts in mode 1 and so names a data file,
    // which here is the map file itself.
    const std::vector<Fatal> cases = {
        {"SUBS: without its record", map_file("SUBS:\nSTOF:\n 1 1.0\n"), {},
         {" Unexpected end of subsystem mapping"}, 2, "SETSUBS", "STOF:", "case.map"},
        {"SUBS: count above 1000", map_file("SUBS:\n 1001 1\n"), {},
         {" Invalid # of local subsystems:  1001"}, 2, "SETSUBS", " 1001 1", "case.map"},
        {"SUBS: entry above the entry count", map_file("SUBS:\n 3 1 4 0\n", " NODES = 20\n SUBSYS = 10\n"), {},
         {" Invalid local subsystem number:  4", " Errors occurred in SUBS section of map file"}, 2, "SETSUBS",
         " 3 1 4 0", "case.map"},
        {"SUBS: entry above SUBSYS", map_file("SUBS:\n 4 1 3 2 1\n"), {},
         {" Invalid local subsystem number:  3", " Errors occurred in SUBS section of map file"}, 2, "SETSUBS",
         " 4 1 3 2 1", "case.map"},
        {"SUBS: unreadable", map_file("SUBS:\n 2 1 a\n"), {},
         {" Error reading Subsystem information in map file", " The value a is not a whole number."}, 2, "SETSUBS",
         " 2 1 a", "case.map"},
        {"RADIOLINKS: without a record", map_file("RADIOLINKS:\nSTOF:\n 1 1.0\n"), {},
         {" Unexpected end of radio link mapping"}, 2, "SET_RADIO", "STOF:", "case.map"},
        {"RADIOLINKS: negative count", map_file("RADIOLINKS:\n -1\n"), {},
         {" Invalid # of wireless radio links:  -1"}, 2, "SET_RADIO", " -1", "case.map"},
        {"RADIOLINKS: more than 500 indices", map_file("RADIOLINKS:\n" + radio_full), {},
         {" Invalid # of wireless radio links:  201"}, 2, "SET_RADIO", second, "case.map"},
        {"RADIOLINKS: indices outside 1..50", map_file("RADIOLINKS:\n 3 0 51 2\n"), {},
         {" Invalid wireless radio link index:  0", " Invalid wireless radio link index:  51",
          " Errors occurred in RADIOLINKS section of mapfile"},
         2, "SET_RADIO", " 3 0 51 2", "case.map"},
        {"RADIOLINKS: unreadable", map_file("RADIOLINKS:\n 2 1 z\n"), {},
         {" Error reading radio link information in map file", " The value z is not a whole number."}, 2, "SET_RADIO",
         " 2 1 z", "case.map"},
        {"RADIOLINKS: end of file in a record", map_file("RADIOLINKS:\n 2 1\n", kTwoSubsystems, false), {},
         {" Unexpected End_Of_File", " Error reading radio link information in map file"}, 2, "SET_RADIO", " 2 1",
         "case.map", 2},
        {"STOF: index 20001", map_file("STOF:\n 20001 1.0\n"), {},
         {" STOF Dimension out of bounds in MAP file", " Index 20001 is outside 1 .. 20000"}, 1, "RDSTOX",
         " 20001 1.0", "case.map"},
        {"STOL: index 0", map_file("STOL:\n 0 T\n"), {},
         {" STOL Dimension out of bounds in MAP file", " Index 0 is outside 1 .. 20000"}, 1, "RDSTOX", " 0 T",
         "case.map"},
        {"STOC: negative index", map_file("STOC:\n -4 (1,1)\n"), {},
         {" STOC Dimension out of bounds in MAP file", " Index -4 is outside 1 .. 20000"}, 1, "RDSTOX",
         " -4 (1,1)", "case.map"},
        {"STOI: unreadable value", map_file("STOI:\n 1 x\n"), {},
         {" Error while reading data", " The value x is not a whole number."}, 1, "RDSTOX", " 1 x", "case.map"},
        {"STOI: end of file in a record", map_file("STOI:\n 1\n", kTwoSubsystems, false), {},
         {" Unexpected End_Of_File"}, 1, "RDSTOX", " 1", "case.map", 2},
    };
    for (const Fatal& c : cases) expect_fatal(c);
}

TEST_F(CaseFaults, PageDataAndNumbering) {
    // The faults show up only when a node is used. A page with two nodes refuses node 3, while
    // node 201 in the map file belongs to no page, is taken as a global number and meets the
    // capacity of 200. In the last case the map entry with subsystem 0 for node 2 is accepted, and
    // the abort comes from the VOLTAGES: line that uses this node.
    const std::vector<Fatal> cases = {
        {"VOLTAGES: unreadable", map_file("MAP: 'p.dta'\n 1 1 1\n"),
         {{"p.dta", "VOLTAGES:\n 1 abc\nENDPAGE:\n"}},
         {" Error while reading data", " The value abc is not a number."}, 1, "RDVOLTS", " 1 abc",
         "p.dta"},
        {"page node above the page's node count", map_file("MAP: 'p.dta'\n 1 2 1 2\n"),
         {{"p.dta", "VOLTAGES:\n 3 1.0\nENDPAGE:\n"}},
         {" Node #  3 is > number of nodes on its page:  2", " Check for missmatches in mapfile and datafiles"}, 1,
         "NODENUM", " 3 1.0", "p.dta"},
        {"global node above the node capacity", map_file("VOLTAGES:\n 201 1.0\n"), {},
         {" Branch node  201=> 201is >  200"}, 1, "KORVA_NODE", " 201 1.0", "case.map"},
        {"node in subsystem 0", map_file("SUBS:\n 2 1 0\nMAP: 'p.dta'\n 0 2 1 2\n 0 2 1 0\n"),
         {{"p.dta", "VOLTAGES:\n 2 1.0\nENDPAGE:\n"}},
         {" Zero subsystem # encountered", " Check for missmatch between map file and datafile"}, 1, "CHECKSSN",
         " 2 1.0", "p.dta"},
    };
    for (const Fatal& c : cases) expect_fatal(c);
}

TEST_F(CaseFaults, PageAndCaseStructure) {
    const std::vector<Fatal> cases = {
        {"a data line after a page's ENDPAGE: in the map file",
         map_file("MAP: 'p.dta'\n 1 1 1\n 5 6\nSTOF:\n 1 1.0\n"), {kEmptyPage},
         {" ERROR: Data line after ENDPAGE: where a section keyword is expected", " in file: case.map"}, 2,
         "ENDPAGE", " 5 6", "case.map"},
        {"a data line after an included file's ENDPAGE: in a page",
         map_file("MAP: 'p.dta'\n 1 1 1\n"),
         {{"p.dta", "STOF:\n 1 1.0\nINCLUDE 'v.inc'\n 2 2.0\nENDPAGE:\n"}, {"v.inc", "STOI:\n 1 1\nENDPAGE:\n"}},
         {" ERROR: Data line after ENDPAGE: where a section keyword is expected", " in file: p.dta"}, 2,
         "ENDPAGE", " 2 2.0", "case.map"},
        {"ENDCASE: in a page file", map_file("MAP: 'p.dta'\n 1 1 1\n"), {{"p.dta", "ENDCASE:\n"}},
         {" Missplaced ENDCASE: keyword in data file", " Probably this should have been an ENDPAGE:"}, 1,
         "ENDCASE", "ENDCASE:", "p.dta"},
        {"nodes without subsystems", map_file("", " NODES = 5\n"), {},
         {" If you have electrical nodes you must have", " at least one subsystem."}, 1, "ENDCASE", "ENDCASE:",
         "case.map"},
        {"a transformer record cut short by the end of its page", map_file("MAP: 'p.dta'\n 1 2 1 2\n"),
         {{"p.dta", "TRANSFORMERS:\n 1\nENDPAGE:\n"}},
         {"  Abrupt end of data in trafo section"}, 1, "DSMINT", "ENDCASE:", "p.dta"},
        // An end of file names the file that ended, not the one opened
        // last, nor one closed before the stack was left empty.
        {"a map file without ENDCASE:", map_file("MAP: 'p.dta'\n 1 1 1\n", kTwoSubsystems, false), {kEmptyPage},
         {" End_Of_File while reading data file", " case.map"}, 1, "RDCMNT", " 1 1 1", "case.map"},
        {"a map file ended by ENDPAGE:", map_file("MAP: 'p.dta'\n 1 1 1\nENDPAGE:\n", kTwoSubsystems, false),
         {kEmptyPage}, {" End_Of_File while reading data file", " case.map"}, 1, "RDCMNT", "ENDPAGE:", "case.map"},
        {"a page without ENDPAGE: after an included file", map_file("MAP: 'p.dta'\n 1 1 1\n"),
         {{"p.dta", "STOF:\n 1 1.0\nINCLUDE 'v.inc'\n 2 2.0\n"}, {"v.inc", "STOI:\n 1 1\nENDPAGE:\n"}},
         {" End_Of_File while reading data file", " p.dta"}, 1, "RDCMNT", " 2 2.0", "p.dta"},
    };
    for (const Fatal& c : cases) expect_fatal(c);
}

// A page whose first meaningful line is data: the line belongs to no
// section.  Read as the MAP: entry's record again it would open the page
// again and again; the page is opened once and closed.
TEST_F(CaseFaults, APageWithoutItsFirstSectionKeywordIsRefused) {
    // Both the message of the case and the start of the complete output expected below.
    const std::vector<std::string> says = {
        " ERROR: Page file p.dta begins with a data line where a section keyword",
        " such as BRANCHES: is expected; the line belongs to no section."};
    for (const std::string& first : {std::string(" 1 0 R 10.0 /"), std::string(" 1 1"), std::string(" 1 2 RL 1 2 /")}) {
        for (const Int irun : {1, 2}) {  // with and without the pre-scan
            SCOPED_TRACE(first + (irun == 1 ? ", first run" : ", later run"));
            // The page starts with a comment line, which must not count as its first line: the
            // abort has to name the data line after it.
            const Fatal c{"a page that begins with a data line",
                          map_file("MAP: 'p.dta'\n 1 2 1 2\n"),
                          {{"p.dta", "! the BRANCHES: line is missing\n" + first + "\n 2 0 R 5.0 /\nENDPAGE:\n"}},
                          says, 1, "READDATA", first, "p.dta", irun};
            // Called directly and not through expect_fatal, because the whole output is compared
            // and the open units are checked before the files are reset.
            const test::Ended e = read(c);
            ASSERT_TRUE(e.aborted) << e.out;
            EXPECT_EQ(e.routine, "READDATA");
            std::vector<std::string> want = says;
            const std::vector<std::string> block = abort_block(1, "READDATA", first, "p.dta");
            want.insert(want.end(), block.begin(), block.end());
            // Equality also shows that the message is printed once.
            EXPECT_EQ(e.lines, want);
            // Only the map file is left open.
            EXPECT_FALSE(fio::is_open(kBaseUnit + 2));
            // The current unit must be the map file's again, although the abort names the page.
            EXPECT_EQ(fnames_.IUNIT, kBaseUnit + 1);
            test::reset_files();
        }
    }
}

// Sections of the map file read after a page (and a line-constants file)
// was opened and closed: their refusals name the map file, not the file
// opened last.
TEST_F(CaseFaults, MapFileSectionsAfterAPageNameTheMapFile) {
    // A complete page entry, so that p.dta has been opened and closed again before the faulty
    // section is read.
    const std::string after_page = "MAP: 'p.dta'\n 1 1 1\n";
    // PGBS is set to just below or above what the section holds. With PGBS = 2 the third
    // description, c, is the line refused, and so is channel 3 in MPGBS:. A list that is too short
    // is noticed only at the line that ends it, so the last line is ENDCASE: or the MAP: line and
    // not the last description.
    const std::vector<Fatal> cases = {
        {"STOF: index 0 after a page", map_file(after_page + "STOF:\n 0 1.0\n"), {kEmptyPage},
         {" STOF Dimension out of bounds in MAP file", " Index 0 is outside 1 .. 20000"}, 1, "RDSTOX", " 0 1.0",
         "case.map"},
        {"STOI: unreadable after a page", map_file(after_page + "STOI:\n 1 x\n"), {kEmptyPage},
         {" Error while reading data", " The value x is not a whole number."}, 1, "RDSTOX", " 1 x", "case.map"},
        {"MPGBS: channel outside PGBS after a page",
         map_file(after_page + "MPGBS:\n 1 3\n", kTwoSubsystems + " PGBS = 2\n"), {kEmptyPage},
         {" Selected output channel out of range:  3", " Number of output channels (PGBS):  2"}, 1, "RDMPGB", " 1 3",
         "case.map"},
        {"PGBList: longer than PGBS after a page",
         map_file(after_page + "PGBList:\n a\n b\n c\n", kTwoSubsystems + " PGBS = 2\n"), {kEmptyPage},
         {" ERROR: PGBList: holds more channel descriptions than the case has output channels:",
          " PGBS = 2 in DIMENSIONS: of case.map"},
         1, "RDPGBLIST", " c", "case.map"},
        {"PGBList: shorter than PGBS", map_file("PGBList:\n a\n", kTwoSubsystems + " PGBS = 2\n"), {},
         {" ERROR: PGBList: ends after 1 channel descriptions, fewer than the case's output channels:",
          " PGBS = 2 in DIMENSIONS: of case.map"},
         1, "RDPGBLIST", "ENDCASE:", "case.map"},
        // A keyword line is no description: the list ends before it, the
        // comments that stand before it not counted.
        {"PGBList: shorter than PGBS, a page entry after it",
         map_file("PGBList:\n a\n b\n! the pages\nMAP: 'p.dta'\n 1 1 1\n", kTwoSubsystems + " PGBS = 4\n"),
         {kEmptyPage},
         {" ERROR: PGBList: ends after 2 channel descriptions, fewer than the case's output channels:",
          " PGBS = 4 in DIMENSIONS: of case.map",
          " The comment or blank line after the last of them is not counted as a description."},
         1, "RDPGBLIST", "MAP: 'p.dta'", "case.map"},
    };
    for (const Fatal& c : cases) expect_fatal(c);
}

TEST_F(CaseFaults, TheNodeMapIsFilledUpToItsLastEntryAndNoFurther) {
    // Page 1 fills entries 1..2000 exactly; page 2 would need 2001 and 2002.
    const std::string map = map_file("MAP: 'p.dta'\n 1 1998\n" + numbers(1997, "3") + " 9\nMAP: 'p.dta'\n 1 0\n");
    // Page 2 has no nodes at all and still does not fit: a page takes two entries besides one for
    // each node. Page 1 therefore needs 2 + 1998 = 2000, which is exactly the whole map.
    const Fatal c{"node map full", map, {kEmptyPage},
                  {" ERROR: Node map overflow:  0 page nodes from node map entry  2002", " exceed its  2000 entries"},
                  2, "NODELKUP", " 1 0", "case.map"};
    expect_fatal(c);
    // Still 2000 after the refusal: page 2 was turned away before it was counted.
    EXPECT_EQ(nivlov3_.NNODE, 2000);
    // The 9 is the last of page 1's 1998 nodes and differs from the 3s before it, so this shows
    // that the last entry was really filled.
    EXPECT_EQ(nivlov3_.NODEMAP(2000), 9);

    // The same limit met by one page: 2 + 1999 = 2001. The record gives only one of its 1999
    // nodes, so the refusal must come from the count, before the rest is looked for.
    const Fatal big{"a page larger than the node map", map_file("MAP: 'p.dta'\n 1 1999 1\n"), {kEmptyPage},
                    {" ERROR: Node map overflow:  1999 page nodes from node map entry  2", " exceed its  2000 entries"},
                    2, "NODELKUP", " 1 1999 1", "case.map"};
    expect_fatal(big);
}

TEST_F(CaseFaults, ThePageSubsystemListIsNotWalkedBeyondItsEnd) {
    // 100 pages of ten nodes in subsystems 1..10 use all 1000 list entries.
    std::string subs = "SUBS:\n 1000\n";
    // Each page brings up its ten subsystems in the order 1 to 10, so the list must repeat that
    // order 100 times to match.
    for (int k = 0; k < 100; ++k) subs += " 1 2 3 4 5 6 7 8 9 10\n";
    std::string pages;
    // The first record of each entry numbers the ten nodes, the second gives their subsystems, one
    // for each node.
    for (int k = 0; k < 100; ++k) pages += "MAP: 'p.dta'\n 0 10 1 2 3 4 5 6 7 8 9 10\n 0 10 1 2 3 4 5 6 7 8 9 10\n";
    // Page 101 needs a single subsystem, from list entry 1001, one past the end.
    pages += "MAP: 'p.dta'\n 0 1 1\n 0 1 1\n";
    const Fatal c{"subsystem list full", map_file(subs + pages, " NODES = 20\n SUBSYS = 10\n"), {kEmptyPage},
                  {" ERROR: Page subsystem list overflow:  1 subsystems from list entry  1001",
                   " exceed its  1000 entries"},
                  2, "NODELKUP", " 0 1 1", "case.map"};
    expect_fatal(c);
    // The count stays at the full list; the refused page has added nothing.
    EXPECT_EQ(nivlov3_.NSUBS, 1000);
}

// The numbering routines as the transformer and line readers call them.
class Numbering : public ::testing::Test {
protected:
    // No case is read here, so the test sets what the readers would have left behind. LASTLINE and
    // OPENNAME turn up in the abort block, NSS = 2 is the highest subsystem accepted, and a
    // MAPSNAP that is not blank stands for a run with a map file. Page entries from earlier tests
    // are dropped, since they could change how an offset is judged.
    void SetUp() override {
        test::prepare_first_data_run();
        fnames_.MAPSNAP = "case.map";
        fnames_.LASTLINE = " 7 1.0";
        fnames_.OPENNAME = "page.dta";
        int2_.NSS = 2;
        nodemap::forget_pages();
    }
};

TEST_F(Numbering, GlobalNumbersPassThroughAndSubsystemChecksReport) {
    const Int zero = 0, seven = 7;
    // The first argument is the page's offset in the node map; 0 means no page, and the number
    // comes back unchanged.
    EXPECT_EQ(korva_nodenum__(&zero, &seven), 7);

    struct Check {
        Int ss;
        std::vector<std::string> message;
    };
    // One value above the limit of 2, then zero and a negative one, each with a message of its
    // own.
    const std::vector<Check> checks = {
        {3, {" Subsystem #  3 is > max. subsystems to be used", " Check for missmatches in mapfile and datafiles"}},
        {0, {" Zero subsystem # encountered", " Check for missmatch between map file and datafile"}},
        {-1, {" Negative subsystem # encountered"}},
    };
    for (const Check& c : checks) {
        SCOPED_TRACE(c.ss);
        const test::Ended e = test::run_capturing([&] { korva_checkssn__(&c.ss); });
        ASSERT_TRUE(e.aborted);
        std::vector<std::string> want = c.message;
        const auto block = abort_block(1, "CHECKSSN", " 7 1.0", "page.dta");
        want.insert(want.end(), block.begin(), block.end());
        EXPECT_EQ(e.lines, want);
    }
    // The limit itself is allowed: 2 equals NSS.
    const Int two = 2;
    EXPECT_FALSE(test::run_capturing([&] { korva_checkssn__(&two); }).aborted);

    // An offset of 0 lets numbers through unchanged, but not negative ones.
    const Int negative = -1;
    const test::Ended e = test::run_capturing([&] { korva_nodenum__(&zero, &negative); });
    ASSERT_TRUE(e.aborted);
    EXPECT_EQ(e.routine, "NODENUM");
    EXPECT_EQ(e.lines.front(), " Negative node number encountered");
}

TEST_F(Numbering, WithoutAMapFileEveryNodeIsInSubsystemOne) {
    // A blank name means that there is no map file. The call then returns 1 and also sets NSS to
    // 1, although SetUp had made it 2.
    fnames_.MAPSNAP.blank();
    const Int inode = 0, node = 12;
    EXPECT_EQ(korva_ssnum__(&inode, &node), 1);
    EXPECT_EQ(int2_.NSS, 1);
}

TEST_F(Numbering, APageOffsetNotReadFromAMapIsBoundByTheNodeMap) {
    // No page is known at this offset, so the end of the node map is the limit: 2000 - 1995 leaves
    // 5 nodes. Node 6 would be entry 2001, and the message gives the 5 as the page's node count.
    const Int inode = 1995, node = 6;
    const test::Ended e = test::run_capturing([&] { korva_nodenum__(&inode, &node); });
    ASSERT_TRUE(e.aborted);
    EXPECT_EQ(e.routine, "NODENUM");
    EXPECT_EQ(e.lines.front(), " Node #  6 is > number of nodes on its page:  5");
}
