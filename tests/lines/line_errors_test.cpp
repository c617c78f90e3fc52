// Damaged line records: each one ends the run with its message, before any
// array is indexed with a bad number.  Most faults are met by the reader
// (a later run of a study, which skips the pre-scan); those that the
// pre-scan meets first are marked.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "line_case.h"

using namespace korva;
using korva::test::LineCase;
using korva::test::old_bergeron;

namespace {

const std::string kBranches = "BRANCHES:\n 0 1 RE 100.0 100.0 /\n 2 0 R 100.0 /\n";
// In order KNODE, MNODE, TN, ZN, R1, R2 and one weight. TN is in ms, so 1.0 is 20 steps of 50 us.
// The rows that use this record damage the header above it; those that damage a value of the mode
// spell out their own.
const std::string kMode = "1 2 1.0 100 0 0 0";

// General advice that names neither the record nor the value. A row that lists only these lines
// holds the case to being refused with this message, not to a particular check having refused it.
const std::vector<std::string> kInvalidData = {
    " **** INVALID DATA LINE ****",
    "      CHECK DISTRIBUTED TRANSMISSION LINE DATA.",
    "     ( DID YOU REMEMBER THE TERMINATING '/' AT THE END OF ALL DATA LINES? )",
    "     ( DID YOU PLACE A 'C' OR 'c' AT THE BEGINNING OF COMMENT CARDS? )",
    "     ( DID YOU PLACE AN 'O' WHERE A '0' SHOULD HAVE BEEN? )",
};

// A new-layout record of one conductor from page node 1 to page node 2
// (`nc_line`, `mk_line`, `mm_line` replace the data-file lines when given)
// whose constants are in "line.tlo".
std::string new_record(const std::string& nc_line = " 1 1", const std::string& mk_line = " 1 1",
                       const std::string& mm_line = " 2 2", const std::string& input = "TLINE-INPUT-DATA  L1",
                       const std::string& output = "TLINE-OUTPUT-DATA line.tlo") {
    // The defaults form a complete record, so a row passes the line it damages and, because the
    // arguments go by position, those before it. The file name begins at column 19, after the 17
    // characters of the keyword and one blank, and is read up to column 200: a name of 300
    // characters is therefore reported with 200 - 18 = 182.
    return "NIVLO Line Constants\n" + nc_line + "\n" + mk_line + "\n" + mm_line + "\n" + input + "\n" + output + "\n";
}

// One damaged case and what its report must hold. Rows are filled by position, so a new field
// belongs at the end and needs a default, as `offending` has; put elsewhere it would shift the
// values of the rows in both tables.
struct Fault {
    const char* what;
    std::string page;                                        // sections after the branches
    std::vector<std::pair<std::string, std::string>> files;  // line-constants files
    // True lets the pre-scan meet the record first, and the messages it words itself carry the
    // name SCTLINE; false goes straight to the reader, whose messages carry DSLINT. The rows
    // called "the same met by the pre-scan" repeat the kind of damage of an earlier row with this
    // flag set.
    bool first_run;                                          // with the pre-scan
    // The routine the abort is reported from. OUTMSG is shared by many kinds of damage, so there
    // it is `lines` that tells one refusal from another; DSLINTSSN, CHECKSSN, NDCHECK and
    // OPENFILE1 narrow it down by themselves.
    std::string routine;
    // Each one is looked for by itself, so neither their order nor what stands between them is
    // held.
    std::vector<std::string> lines;  // lines the report holds
    std::string offending = {};      // the line shown as the offending one, when given
};

// Line cases whose damaged records a test reads.
class DamagedLines : public LineCase {
protected:
    // Reads the case of `f` (its files written for the read only) and holds
    // the report against it.
    void expect_fault(const Fault& f) {
        // A whole table runs inside one test, so a failure can be traced to its row only through
        // this name.
        SCOPED_TRACE(f.what);
        for (const auto& [name, text] : f.files) dir.write(name, text);
        // Reading is enough, no step is run: a damaged record has to end the case before the run
        // loop starts. The branches come first so that both ends of the line have a node in the
        // network.
        const test::Ended e = read(kBranches + f.page, {}, f.first_run);
        // The rows of a table share one scratch directory and the name line.tlo. Left behind, the
        // file of one row would be found by the next, and the row without a constants file could
        // not end in OPENFILE1. The removal stands before the first ASSERT, which returns from
        // this function when it fails.
        for (const auto& [name, text] : f.files) std::filesystem::remove(dir / name);
        // Without an abort the checks below have no report to look at, so this one is fatal. It
        // leaves only this call, not the test, and the loop over the table goes on with the next
        // row.
        ASSERT_TRUE(e.aborted) << e.out;
        EXPECT_EQ(e.routine, f.routine) << e.out;
        for (const std::string& l : f.lines) EXPECT_GT(test::count_lines(e.lines, l), 0) << l << "\n" << e.out;
        // An empty text skips this check. Otherwise the heading and the line are looked for
        // together as one block, which ties the line to its role as the offending one instead of
        // finding it just anywhere in the report.
        if (!f.offending.empty()) {
            EXPECT_TRUE(test::has_block(e.lines, {" **** THE OFFENDING LINE IN THE DATA FILE IS: ****", f.offending}))
                << e.out;
        }
    }
};

}  // namespace

// The overflow rows give finite values whose reciprocal or product is not: 1 / 1e-320 = 1e320, R1
// times D = 1e308 * 1e308, and a weight of 1e200 squared times 1 / 100 S = 1e398, each beyond the
// largest double of about 1.8e308. With D = 100 and R1 = -4 the loss is -400 ohm; its quarter,
// -100, outweighs the surge impedance of 50, so the sum is negative.
TEST_F(DamagedLines, DamagedRecordsEndTheRunWithTheirMessage) {
    // A complete constants file of one conductor, for the rows whose damage lies in the page
    // record: with it in place, a file that cannot be opened is not what ends the run. Its mode
    // record starts with 0 0 because in the new layout the nodes come from the two node lines of
    // the page.
    const std::string tlo = " 1 0 0 0 50 50 0 0 0\n 0 0 1.0 100 0 0 0\n";
    // The travel-time rows follow from the step of 50 us = 0.05 ms and the 50000 buffer steps.
    // 1e300 / 0.05 = 2e301 and 1e30 / 0.05 = 2e31 steps are refused at their own record. Two modes
    // of 1500 ms need 30000 steps each, which passes one by one, but 60000 together; that row runs
    // with the pre-scan, whose total NDCHECK then refuses.
    const std::vector<Fault> faults = {
        {"a Bergeron header without F1", "TLINES:\n 1 1 1 2 50 /\n " + kMode + "\n", {}, false, "OUTMSG",
         kInvalidData},
        {"a mode record cut short by a section keyword", "TLINES:\n 1 1 1 2 50 50 0 0 0\nVOLTAGES:\n", {}, false,
         "OUTMSG", {"VOLTAGES:"}},
        {"the same met by the pre-scan", "TLINES:\n 1 1 1 2 50 50 0 0 0\nVOLTAGES:\n", {}, true, "OUTMSG",
         kInvalidData},
        {"a mode record cut short by ENDPAGE:", "TLINES:\n 1 1 1 2 50 50 0 0 0\n", {}, false, "OUTMSG",
         kInvalidData},
        {"21 conductors in the old layout", "TLINES:\n 21 1 1 2 50 50 0 0 0\n", {}, false, "OUTMSG",
         {" **** THERE ARE MORE THAN   20 PHASES ON LINE #    1! ****"}},
        {"21 conductors in the new layout, checked before the node lines are read",
         "TLINES:\n" + new_record(" 21 1", " 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1"), {{"line.tlo", tlo}}, false,
         "OUTMSG",
         {" **** THERE ARE MORE THAN   20 PHASES ON LINE #    1! ****", " 21 1"}},
        {"a negative conductor count", "TLINES:\n -1 1 1 2 50 50 0 0 0\n", {}, false, "OUTMSG",
         {" **** THERE ARE MORE THAN   20 PHASES ON LINE #    1! ****"}},
        {"subsystem 0 under TLINES:", "TLINES:\n 1 1 0 2 50 50 0 0 0\n " + kMode + "\n", {}, false, "DSLINTSSN",
         {" ERROR: DSLINT: Zero subsystem number in TLine data"}},
        {"a page subsystem beyond the subsystem list", "TLINES:\n 1 1 1001 2 50 50 0 0 0\n " + kMode + "\n", {},
         false, "OUTMSG", {" **** INVALID SUBSYSTEM NUMBER ON SENDING END OF LINE #    1! ****"}},
        {"a negative receiving subsystem", "TLINES:\n 1 1 1 -3 50 50 0 0 0\n " + kMode + "\n", {}, false, "OUTMSG",
         {" **** INVALID SUBSYSTEM NUMBER ON RECEIVING END OF LINE #    1! ****"}},
        {"a page subsystem that is no subsystem of the case", "TLINES:\n 1 1 1 5 50 50 0 0 0\n " + kMode + "\n", {},
         false, "CHECKSSN", {" Zero subsystem # encountered"}},
        {"subsystem 0 under GLOBAL_TLINES:", "GLOBAL_TLINES:\n 1 1 0 2 50 50 0 0 0\n " + kMode + "\n", {}, false,
         "OUTMSG", {" **** INVALID SUBSYSTEM NUMBER ON SENDING END OF LINE #    1! ****"}},
        {"a subsystem above the case's under GLOBAL_TLINES:", "GLOBAL_TLINES:\n 1 1 1 3 50 50 0 0 0\n " + kMode + "\n",
         {}, false, "OUTMSG", {" **** INVALID SUBSYSTEM NUMBER ON RECEIVING END OF LINE #    1! ****"}},
        {"F1 below F0", "TLINES:\n 1 1 1 2 500 50 0 0 0\n " + kMode + "\n", {}, false, "OUTMSG",
         {" **** THE FREQUENCY POINTS FOR LINE   1 ARE NOT CORRECT! ****"}},
        {"a band below 0 Hz", "TLINES:\n 1 1 1 2 -10 -5 0 0 0\n " + kMode + "\n", {}, false, "OUTMSG", kInvalidData},
        {"a node above the node count of its subsystem", "GLOBAL_TLINES:\n 1 1 1 2 50 50 0 0 0\n 5 1 1.0 100 0 0 0\n",
         {}, false, "OUTMSG",
         {" **** YOU HAVE REFERENCED NODE    5 IN YOUR TRANSMISSION LINE DATA! ****",
          "      THE FIRST CARD FOR SUBSYSTEM   1 SAYS YOU HAVE ONLY    1 NODES!"}},
        {"a line end on ground", "TLINES:\n 1 1 1 2 50 50 0 0 0\n 1 0 1.0 100 0 0 0\n", {}, false, "OUTMSG",
         {" DSLINT: ERROR!", " Invalid Node Numbers at terminations of a", " Transmission Line or Cable!",
          " If you want a line or cable connection to", " be grounded, use a small resistance (do",
          " not connect a line/cable directly", " to ground)!"}},
        {"a new-layout line end on ground, shown with its node line", "TLINES:\n" + new_record(" 1 1", " 1 0"),
         {{"line.tlo", tlo}}, false, "OUTMSG",
         {" Line/Cable Name: 'line'", " be grounded, use a small resistance (do not",
          " connect a line/cable directly to ground)!", " **** INVALID NODE NUMBERS FOR LINE #    1! ****", " 1 0"}},
        {"a line end in another subsystem", "TLINES:\n 1 1 1 2 50 50 0 0 0\n 2 2 1.0 100 0 0 0\n", {}, false, "OUTMSG",
         {" DSLINT: ERROR! Line/Cable end at node  2 lies in subsystem  2", " but the line end is in subsystem  1"}},
        {"a surge impedance of 0", "TLINES:\n 1 1 1 2 50 50 0 0 0\n 1 2 1.0 0 0 0 0\n", {}, false, "OUTMSG",
         kInvalidData},
        {"a surge impedance whose conductance overflows", "TLINES:\n 1 1 1 2 50 50 0 0 0\n 1 2 1.0 1e-320 0 0 0\n",
         {}, false, "OUTMSG", kInvalidData},
        {"losses that overflow", "TLINES:\n 1 1 1 2 50 50 1e308 0 0\n 1 2 1.0 50 1e308 0 0\n", {}, false, "OUTMSG",
         kInvalidData},
        {"a transformation term whose conductance overflows",
         "TLINES:\n 1 1 1 2 50 50 0 0 0\n 1 2 1.0 100 0 0 1e200\n", {}, false, "OUTMSG", kInvalidData},
        {"losses that make the surge impedance negative", "TLINES:\n 1 1 1 2 50 50 100 0 0\n 1 2 1.0 50 -4 0 0\n", {},
         false, "OUTMSG", kInvalidData},
        // A travel time that alone needs more buffer steps than there are
        // is refused at its record, by the reader and by the pre-scan.
        {"a travel time beyond every ring", "TLINES:\n 1 1 1 2 50 50 0 0 0\n 1 2 1e300 100 0 0 0\n", {}, false,
         "OUTMSG",
         {" ERROR: DSLINT: p.dta, line 1:",
          " The record of mode 1 (KNODE, MNODE, TN, ZN, R1, R2 and the weights): the",
          " travel time TN = 1e+300 ms is 2e+301 time steps of 50 us; the",
          " travelling-wave buffers hold 50000 steps in all.", "       ONLY **** HAVE BEEN DIMENSIONED!"},
         " 1 2 1e300 100 0 0 0"},
        {"the same met by the pre-scan", "TLINES:\n 1 1 1 2 50 50 0 0 0\n 1 2 1e300 100 0 0 0\n", {}, true,
         "OUTMSG", {" ERROR: SCTLINE: p.dta, line 1:", " **** ***** TIME STEPS ARE REQUIRED FOR LINE   1! ****"},
         " 1 2 1e300 100 0 0 0"},
        {"a travel time of 1e30 ms in a line-constants file", "TLINES:\n" + new_record(),
         {{"line.tlo", " 1 0 0 0 50 50 0 0 0\n 0 0 1e30 100 0 0 0\n"}}, false, "OUTMSG",
         {" Line/Cable Name: 'line'", " ERROR: DSLINT: line.tlo (line 2 of the file), line 1 'line':",
          " travel time TN = 1e+30 ms is 2e+31 time steps of 50 us; the"},
         " 0 0 1e30 100 0 0 0"},
        {"the same met by the pre-scan", "TLINES:\n" + new_record(),
         {{"line.tlo", " 1 0 0 0 50 50 0 0 0\n 0 0 1e30 100 0 0 0\n"}}, true, "OUTMSG",
         {" TLine Name:line.tlo", " ERROR: SCTLINE: line.tlo (line 2 of the file), line 1 'line':",
          " The record of mode 1: the travel time TN = 1e+30 ms is 2e+31 time steps"},
         " 0 0 1e30 100 0 0 0"},
        // Modes that fit one by one but not together are what the
        // dimension check reports.
        {"travel times that together pass the rings",
         "TLINES:\n" + old_bergeron(2, 1, 2, "50 50 0 0 0", {"1 2 1500 100 0 0 1 0", "3 4 1500 100 0 0 0 1"}), {},
         true, "NDCHECK", {" ERROR: Insufficient travelling wave buffers(ND31):"}},
        {"a line-constants file that ends after its header", "TLINES:\n" + new_record(),
         {{"line.tlo", " 1 0 0 0 50 50 0 0 0\n! the mode record is missing\n"}}, false, "OUTMSG",
         {" Line/Cable Name: 'line'", " ERROR: DSLINT: line.tlo ends inside line 1 'line':",
          " The record of mode 1 (two integers, TN, ZN, R1, R2 and the weights) is", " missing or incomplete.",
          " **** END OF FILE REACHED! ****"}},
        {"the same met by the pre-scan", "TLINES:\n" + new_record(), {{"line.tlo", " 1 0 0 0 50 50 0 0 0\n"}}, true,
         "OUTMSG",
         {" TLine Name:line.tlo", " ERROR: SCTLINE: line.tlo ends inside line 1 'line':",
          " The record of mode 1 is missing or incomplete.", " **** END OF FILE REACHED! ****"}},
        // The same with no line end after the header, or after a comment
        // that follows it: the file and the missing record are named.
        {"a line-constants file that ends after its header line without a line end", "TLINES:\n" + new_record(),
         {{"line.tlo", "! header\n 1 0 0 0 50 50 0 0 0"}}, false, "OUTMSG",
         {" Line/Cable Name: 'line'", " ERROR: DSLINT: line.tlo ends inside line 1 'line':",
          " The record of mode 1 (two integers, TN, ZN, R1, R2 and the weights) is", " **** END OF FILE REACHED! ****"}},
        {"the same met by the pre-scan", "TLINES:\n" + new_record(), {{"line.tlo", "! header\n 1 0 0 0 50 50 0 0 0"}},
         true, "OUTMSG",
         {" TLine Name:line.tlo", " ERROR: SCTLINE: line.tlo ends inside line 1 'line':",
          " The record of mode 1 is missing or incomplete.", " **** END OF FILE REACHED! ****"}},
        {"the same after a comment without a line end", "TLINES:\n" + new_record(),
         {{"line.tlo", " 1 0 0 0 50 50 0 0 0\n! no mode follows"}}, true, "OUTMSG",
         {" ERROR: SCTLINE: line.tlo ends inside line 1 'line':", " The record of mode 1 is missing or incomplete."}},
        // A weight that makes the conductance matrix overflow is named with
        // its own record, not the last one read.
        {"a weight whose conductance overflows",
         "TLINES:\n" + new_record(" 2 1", " 1 1 3", " 2 2 4"),
         {{"line.tlo", " 2 0 0 0 50 50 0 0 0\n 0 0 1.0 100 0 0 1e200 0\n 0 0 1.0 100 0 0 0 1\n"}}, false, "OUTMSG",
         {" ERROR: DSLINT: line.tlo (line 2 of the file), line 1 'line':",
          " The record of mode 1 (two integers, TN, ZN, R1, R2 and the weights): the",
          " weight of conductor 1 in mode 1, 1e+200, with the conductance of mode 1,",
          " 0.01 S, gives a conductance matrix T' diag(G) T that is not finite."},
         " 0 0 1.0 100 0 0 1e200 0"},
        // Values that a read by their first characters would take as 0 and
        // 2893 are named with the file, the line and the value.
        // The line of the file: comment and blank lines count.
        {"a value of a line-constants file after comment and blank lines", "TLINES:\n" + new_record(),
         {{"line.tlo", "! header\n\n 1 0 0 0 50 50 0 0 0\n! the mode\n\t\n 0 0 1.0 0x10 0 0 0\n"}}, false, "OUTMSG",
         {" ERROR: DSLINT: line.tlo (line 6 of the file), line 1 'line':", " value 0x10 is not a number."},
         " 0 0 1.0 0x10 0 0 0"},
        {"a surge impedance written 0x10 in a line-constants file", "TLINES:\n" + new_record(),
         {{"line.tlo", " 1 0 0 0 50 50 0 0 0\n 0 0 1.0 0x10 0 0 0\n"}}, false, "OUTMSG",
         {" ERROR: DSLINT: line.tlo (line 2 of the file), line 1 'line':", " value 0x10 is not a number.",
          " **** INVALID DATA LINE ****"},
         " 0 0 1.0 0x10 0 0 0"},
        {"a fit value written 2893x8.85", "TLINES:\n" + new_record(),
         {{"line.tlo",
           "FRE-DEP 1 0 0 0\n 1 1 1.0\n 1 100.0 0.0\n -2893x8.85\n 7.0\n 10\n 0\n 0 1.0 0.0\n 0 1.0 0.0\n"}},
         false, "OUTMSG",
         {" ERROR: DSLINT: line.tlo (line 4 of the file), line 1 'line':",
          " The impedance fit of mode 1: the value -2893x8.85 is not a number.", " **** INVALID DATA LINE ****"},
         " -2893x8.85"},
        {"a blank line-constants file name",
         "TLINES:\n" + new_record(" 1 1", " 1 1", " 2 2", "TLINE-INPUT-DATA  L1", "TLINE-OUTPUT-DATA  "), {}, false,
         "OUTMSG",
         {" ERROR: DSLINT: p.dta, line 1:",
          " The TLINE-OUTPUT-DATA line: it names no line-constants file (columns 19", " to 200 are blank)."},
         "TLINE-OUTPUT-DATA"},
        {"the same met by the pre-scan",
         "TLINES:\n" + new_record(" 1 1", " 1 1", " 2 2", "TLINE-INPUT-DATA  L1", "TLINE-OUTPUT-DATA  "), {}, true,
         "OUTMSG", {" ERROR: SCTLINE: p.dta, line 1:"}, "TLINE-OUTPUT-DATA"},
        {"a file name of 300 characters",
         "TLINES:\n" + new_record(" 1 1", " 1 1", " 2 2", "TLINE-INPUT-DATA  L1",
                                  "TLINE-OUTPUT-DATA " + std::string(300, 'x')),
         {}, false, "OUTMSG",
         {" ERROR: DSLINT: p.dta, line 1:",
          " The TLINE-OUTPUT-DATA line: the name of its line-constants file has 182",
          " characters; a file name may have 72."}},
        {"a constants file with another conductor count", "TLINES:\n" + new_record(),
         {{"line.tlo", " 2 0 0 0 50 50 0 0 0\n"}}, false, "OUTMSG",
         {" specified in the Line/Cable Constants Sub-Page!", " Line/Cable Name: 'line'", " 2 0 0 0 50 50 0 0 0"}},
        {"a record without its input-data line", "TLINES:\n" + new_record(" 1 1", " 1 1", " 2 2", "L1 text"),
         {{"line.tlo", tlo}}, false, "OUTMSG", kInvalidData},
        {"a record without its output-data line",
         "TLINES:\n" + new_record(" 1 1", " 1 1", " 2 2", "TLINE-INPUT-DATA  L1", "line.tlo"), {{"line.tlo", tlo}},
         false, "OUTMSG", kInvalidData},
        {"the same met by the pre-scan",
         "TLINES:\n" + new_record(" 1 1", " 1 1", " 2 2", "TLINE-INPUT-DATA  L1", "line.tlo"), {{"line.tlo", tlo}},
         true, "OUTMSG", kInvalidData},
        {"a missing line-constants file", "TLINES:\n" + new_record(), {}, false, "OPENFILE1",
         {" KORVA: Error while opening file for read: line.tlo"}},
    };
    // The order of the rows does not matter: read() writes the page and the map anew and resets
    // the case before each one, and expect_fault() takes its constants files away again.
    for (const Fault& f : faults) expect_fault(f);
}

// Messages of a record with a line-constants file are preceded by its name,
// and by the file and the number there of the line the message shows.
TEST_F(LineCase, MessagesOfANewLayoutRecordNameTheLine) {
    dir.write("line.tlo", "! band 500 to 50 Hz\n 1 0 0 0 500 50 0 0 0\n 0 0 1.0 100 0 0 0\n");
    // Read as a later run, so that the reader and not the pre-scan is the first to meet the
    // record; the block below expects its name, DSLINT.
    const test::Ended e = read(kBranches + "TLINES:\n" + new_record(), {}, false);
    ASSERT_TRUE(e.aborted);
    // Held as one block because the order matters here: the name of the line and the place in the
    // file have to come before the message they explain. The empty strings are the blank lines of
    // the report.
    EXPECT_TRUE(test::has_block(e.lines, {" Line Name: 'line'",
                                          " ERROR: DSLINT: line.tlo (line 3 of the file), line 1 'line':", "",
                                          " **** ERROR IN READING OF DATA FILE!  ****", "",
                                          " **** THE FREQUENCY POINTS FOR LINE   1 ARE NOT CORRECT! ****"}))
        << e.out;
    // A separate block, so that the lines the report puts between the message and this heading are
    // left open.
    EXPECT_TRUE(test::has_block(e.lines, {" **** THE OFFENDING LINE IN THE DATA FILE IS: ****", " 0 0 1.0 100 0 0 0"}))
        << e.out;
}

// The line-constants file of the cases (comment lines, the header, comment
// lines, three mode records) with the surge impedance of mode 2 written
// 0x5: the refusal names the file and its line 29, where that record is.
TEST_F(LineCase, ARefusalInTheCasesLineConstantsFileGivesTheLineOfTheFile) {
    // The stream is not checked here: a file that cannot be opened leaves the text empty, and the
    // search for the mode record below then fails the test.
    std::ifstream in(std::string(KORVA_CASES_DIR) + "/case-breaker-energisation/line345.tlo");
    std::stringstream text;
    text << in.rdbuf();
    // This has to match the start of the record in the case's file character for character, blanks
    // included. If the line constants are computed anew, these digits and those of the replacement
    // must be brought into line with the file.
    const std::string mode_2 = " 2 2 0.34088521893711693 285.57933320805193 ";
    std::string tlo = text.str();
    const std::size_t at = tlo.find(mode_2);
    ASSERT_NE(at, std::string::npos);
    tlo.replace(at, mode_2.size(), " 2 2 0.34088521893711693 0x5 ");
    dir.write("line345.tlo", tlo);
    // Three conductors need three nodes at each end. Page nodes 1, 3, 5 are local nodes 1 to 3 of
    // subsystem 1 and 2, 4, 6 those of subsystem 2, and each gets a branch to ground, so the nodes
    // of the line are not what the reader objects to.
    const std::string branches = "BRANCHES:\n 0 1 RE 100.0 100.0 /\n 3 0 R 100.0 /\n 5 0 R 100.0 /\n 2 0 R 100.0 /\n"
                                 " 4 0 R 100.0 /\n 6 0 R 100.0 /\n";
    // Both ways must end in the same report by DSLINT: the pre-scan lets this surge impedance
    // pass, and the reader that follows it refuses the value. Compare the travel times in the
    // table above, which the pre-scan refuses itself.
    for (const bool first_run : {true, false}) {
        SCOPED_TRACE(first_run ? "with the pre-scan" : "without");
        const test::Ended e = read(branches + "TLINES:\n" +
                                       new_record(" 3 1", " 1 1 3 5", " 2 2 4 6", "TLINE-INPUT-DATA  L1",
                                                  "TLINE-OUTPUT-DATA line345.tlo"),
                                   {}, first_run);
        ASSERT_TRUE(e.aborted) << e.out;
        // The last two strings are one sentence that the report breaks between "the" and "value",
        // so a change to the wording or to the line width has to be followed here.
        const std::vector<std::string> want = {
            " ERROR: DSLINT: line345.tlo (line 29 of the file), line 1 'line345':",
            " The record of mode 2 (two integers, TN, ZN, R1, R2 and the weights): the", " value 0x5 is not a number."};
        EXPECT_TRUE(test::has_block(e.lines, want)) << e.out;
    }
}

namespace {

// A phase-domain body of one conductor with `groups` (a count line and its
// delays and poles) spliced in.
std::string phase_body(const std::string& ncond, const std::string& np, const std::string& groups) {
    return "FRE-PHASE\ntext\ntext\n" + ncond + "\ntext\n" + np + "\n0.01\ntext\ntext\n" + groups;
}

}  // namespace

// The frequency-dependent records: damaged counts and data, and an end of
// file inside a record (message 4).
TEST_F(DamagedLines, DamagedFrequencyDependentRecordsEndTheRun) {
    // One delay group: a delay of 0.001 s, then one pole of -1e15 with the residue 1e15. Its gain
    // at low frequency is 1e15 / 1e15 = 1, so the wave arrives undamped. The text starts with the
    // group count, which is why the rows with a bad count can pass just "21\n" or "6x\n" in its
    // place.
    const std::string one_group = "1\ntext\n0.001\ntext\n1\n-1e15\n0\ntext\n1e15\n0\n";
    // A pole p stands for a term exp(p t), which decays only for p < 0, so 0 is refused like a
    // positive value; of the pair -10 2.5 the first passes and the second is reported as pole 2.
    // The rows with 21 groups or poles stand one above the limit of 20. The count 99999999999 is a
    // whole number but lies beyond 2147483647, the largest 32-bit integer, and gets a message of
    // its own.
    const std::vector<Fault> faults = {
        {"a modal file with another conductor count", "TLINES:\n" + new_record(),
         {{"line.tlo", "FRE-DEP 2 0 0 0\n"}}, false, "OUTMSG",
         {" Line/Cable Name: 'line'", " **** INVALID DATA LINE ****"}},
        {"a modal header cut by the end of the file", "TLINES:\n" + new_record(), {{"line.tlo", "FRE-DEP 1 0 0\n"}},
         false, "OUTMSG", {" **** END OF FILE REACHED! ****"}},
        {"a Bergeron header cut by the end of the file", "TLINES:\n" + new_record(),
         {{"line.tlo", " 1 0 0 0 50 50 0 0\n"}}, false, "OUTMSG",
         {" ERROR: DSLINT: line.tlo ends inside line 1 'line':",
          " The header (NC, three integers, F0, F1, D, TZ, TP) is missing or", " **** END OF FILE REACHED! ****"}},
        // A pole that does not decay is named, shown with the line of its
        // real part (not the line after it).
        {"a fit pole at 0", "TLINES:\n" + new_record(),
         {{"line.tlo", "FRE-DEP 1 0 0 0\n 1 1 1.0\n 1 100.0 0.0\n 0.0\n 7.0\n 10\n 0\n 0 1.0 0.0\n 0 1.0 0.0\n"}},
         false, "OUTMSG",
         {" Line/Cable Name: 'line'", " ERROR: DSLINT: line.tlo (line 4 of the file), line 1 'line':",
          " The impedance fit of mode 1: pole 1 has the real part 0; a pole must",
          " have a negative real part (a term that decays)."},
         " 0.0"},
        {"a positive pole of the propagation fit", "TLINES:\n" + new_record(),
         {{"line.tlo", "FRE-DEP 1 0 0 0\n 1 1 1.0\n 0 100.0 0.0\n 2 1.0 0.0\n -10 2.5\n 0 0\n 1 1\n 0 0\n"
                       " 0 1.0 0.0\n"}},
         false, "OUTMSG", {" The propagation fit of mode 1: pole 2 has the real part 2.5; a pole must"}, " -10 2.5"},
        {"a transformation term whose conductance overflows", "TLINES:\n" + new_record(),
         {{"line.tlo", "FRE-DEP 1 0 0 0\n 1 1 1.0\n 0 100.0 0.0\n 0 1.0 0.0\n 0 1e200 0.0\n"}}, false, "OUTMSG",
         {" The transformation fit of term 1 of mode 1: the weight of conductor 1 in"}, " 0 1e200 0.0"},
        {"a phase-domain body cut by the end of the file", "TLINES:\n" + new_record(),
         {{"line.tlo", phase_body("1", "0", "1\ntext\n")}}, false, "OUTMSG", {" **** END OF FILE REACHED! ****"}},
        {"a phase-domain file with another conductor count", "TLINES:\n" + new_record(),
         {{"line.tlo", phase_body("2", "0", one_group)}}, false, "OUTMSG",
         {" Line/Cable Name: 'line'", " **** INVALID DATA LINE ****"}},
        {"21 delay groups", "TLINES:\n" + new_record(), {{"line.tlo", phase_body("1", "0", "21\n")}}, false, "OUTMSG",
         {" ERROR: DSLINT: line.tlo (line 10 of the file), phase-domain line 1 'line':",
          " The delay group count NG and its text lines: the count 21 lies outside 0",
          " **** INVALID DATA LINE ****"}},
        {"the same met by the pre-scan", "TLINES:\n" + new_record(), {{"line.tlo", phase_body("1", "0", "21\n")}},
         true, "OUTMSG", {" More than 20 delay groups in a phase-domain line", " TLine Name:line.tlo"}},
        {"21 admittance poles", "TLINES:\n" + new_record(), {{"line.tlo", phase_body("1", "21", one_group)}}, false,
         "OUTMSG", {" **** INVALID DATA LINE ****"}},
        {"an admittance pole at 0", "TLINES:\n" + new_record(),
         {{"line.tlo", "FRE-PHASE\ntext\ntext\n1\ntext\n1\n0\n5\n1\n0\n0.01\ntext\ntext\n" + one_group}}, false,
         "OUTMSG",
         {" ERROR: DSLINT: line.tlo (line 7 of the file), phase-domain line 1 'line':",
          " The admittance fit of column 1 (its pole count, poles and residues):",
          " pole 1 has the real part 0; a pole must have a negative real part (a", " **** INVALID DATA LINE ****"},
         "0"},
        {"a phase-domain model in an old-layout record", "TLINES:\nFRE-PHASE\n", {}, false, "OUTMSG",
         {" **** INVALID DATA LINE ****"}},
        // Counts that a free-format read would take as 0 or 6 are damage,
        // named with the file, the line and the value.
        {"a conductor count written 0x1", "TLINES:\n" + new_record(), {{"line.tlo", phase_body("0x1", "0", one_group)}},
         false, "OUTMSG",
         {" ERROR: DSLINT: line.tlo (line 4 of the file), phase-domain line 1 'line':",
          " The option and text lines and the conductor count NCOND: the count 0x1", " is not a whole number.",
          " **** INVALID DATA LINE ****"},
         "0x1"},
        {"a pole count written 0x10", "TLINES:\n" + new_record(), {{"line.tlo", phase_body("1", "0x10", one_group)}},
         false, "OUTMSG", {" ERROR: DSLINT: line.tlo (line 6 of the file), phase-domain line 1 'line':"}, "0x10"},
        {"a pole count beyond the integers", "TLINES:\n" + new_record(),
         {{"line.tlo", phase_body("1", "99999999999", one_group)}}, false, "OUTMSG",
         {" ERROR: DSLINT: line.tlo (line 6 of the file), phase-domain line 1 'line':",
          " count 99999999999 is beyond the integers."},
         "99999999999"},
        {"a delay group count written 6x, met by the pre-scan", "TLINES:\n" + new_record(),
         {{"line.tlo", phase_body("1", "0", "6x\n")}}, true, "OUTMSG",
         {" TLine Name:line.tlo", " ERROR: SCTLINE: line.tlo (line 10 of the file), phase-domain line 1 'line':",
          " The phase-domain body: the count 6x is not a whole number."},
         "6x"},
    };
    for (const Fault& f : faults) expect_fault(f);
}

// The 21st phase-domain line ends the run with message 30 (with 20).
TEST_F(LineCase, TheTwentyFirstPhaseDomainLineIsRefused) {
    // A complete body, so each record that names this file is good by itself and only their number
    // can end the run. The file stays in place for both reads below, since read() writes just the
    // page and the map.
    dir.write("line.tlo", phase_body("1", "0", "1\ntext\n0.001\ntext\n1\n-1e15\n0\ntext\n1e15\n0\n"));
    std::string page = kBranches + "TLINES:\n";
    // One record more than the limit of 20. They share the file and the nodes, which is allowed:
    // the lines simply run in parallel between page nodes 1 and 2.
    for (int k = 0; k < 21; ++k) page += new_record();
    // With the pre-scan the lines are counted before they are read, and the dimension check
    // refuses the total; this is why NDCHECK is expected and not OUTMSG.
    const test::Ended counted = read(page);
    ASSERT_TRUE(counted.aborted);
    EXPECT_EQ(counted.routine, "NDCHECK");
    EXPECT_GT(test::count_lines(counted.lines, " ERROR: Insufficient # of phase tlines (ND41):"), 0) << counted.out;
    // Without the pre-scan nothing was counted beforehand, so the reader's own limit has to stop
    // the 21st line, with a different message. The same page serves both reads.
    const test::Ended e = read(page, {}, false);
    ASSERT_TRUE(e.aborted);
    EXPECT_GT(test::count_lines(e.lines, " **** YOU HAVE OVER   20 DISTRIBUTED TRANSMISSION LINES:( ****"), 0) << e.out;
}
