// The case-file line reader and the file-unit stack, over small case files
// written to a temporary folder: comments, keywords, INCLUDE, ENDPAGE, MAP:,
// data lines left in place, the echo, the end of file, section seeking and
// the open failures with their messages and aborts.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "casefiles/records.h"
#include "casefiles/routines.h"
#include "kernel/fio.h"
#include "kernel/records.h"
#include "support/abort_capture.h"
#include "support/capture.h"
#include "support/case_files.h"
#include "support/scratch_dir.h"

namespace fs = std::filesystem;
using namespace korva;

namespace {

// The rule line of the abort output; the expected lines put one blank in front of it.
const std::string kRule(57, '=');

// Runs the reader over small files: write creates a file, push opens it on the next unit, rdcmnt_
// moves to the next keyword or data line, and the tests then look at CURKEY, LASTLINE and IUNIT.
// These fields in fnames_ are the state shared by the reader and the unit stack. The first file
// opened sits on unit 50, one above the base, and each file opened over it takes the next number.
class LineReader : public ::testing::Test {
protected:
    // Built before SetUp runs. The tests open their files by the same bare names they were written
    // under, so those names have to resolve in this folder.
    test::ScratchDir dir{test::ScratchDir::Use::case_dir};

    void SetUp() override {
        test::prepare_case_reading();
        fnames_.MAPSNAP = "case.map";
    }
    // One test turns the echo on; switching it off here also covers the case where that test stops
    // at a failed assertion.
    void TearDown() override { options_.ECHO_DATA = kFalse; }

    // Table tests write the same name again for each row and rely on the new lines replacing the
    // old.
    void write(const std::string& name, const std::vector<std::string>& lines) { dir.write_lines(name, lines); }
    // Opens `name` on the next unit, as the case reader does with OPENNAME.
    void push(const std::string& name) {
        // korva_openfile__ takes no argument and reads the name from OPENNAME, so the name has to
        // be set first.
        fnames_.OPENNAME = name;
        korva_openfile__();
    }
    // The next line of the current unit (the one a section reader would get).
    std::string next_line() {
        // Reading also consumes the line. rdcmnt_ leaves a data line in place, so without this
        // step the next rdcmnt_ would stop at the same line again. The check is an EXPECT because
        // an ASSERT cannot be used in a function that returns a value.
        FText<72> line;
        EXPECT_EQ(fio::read_line(fnames_.IUNIT, line.c, 72), fio::IoStatus::ok);
        return line.str();
    }
    std::string curkey() const { return fnames_.CURKEY.str(); }
};

// An empty `left` marks a row whose read ends at a keyword, and this decides which checks the loop
// makes.
struct ReadCase {
    const char* what;
    std::vector<std::string> lines;  // the file on unit 50
    std::string curkey;              // CURKEY after one rdcmnt_ ("SECT:" before)
    std::string left;                // the data line left in place, if any
    std::string openname;            // OPENNAME afterwards, if checked
};

}  // namespace

// Each row is one file and a single rdcmnt_ call, which must pass over any comments and stop at
// the first keyword or data line.
TEST_F(LineReader, OneReadOverATableOfLines) {
    // A C in column 1 makes a comment unless the first word holds a colon: "count=4" is skipped,
    // "Cx:" is a keyword, and "C\tNote: x" is a comment again because its first word is the C
    // alone. ENDCASE and ENDFILE are reported with a colon even when written without one.
    const std::vector<ReadCase> cases = {
        {"comments are skipped",
         {"C comment", "c lower-case comment", "! bang", "/ slash", "", "     ", "  '' \"\" ## ' ", "  1.0 2.0"},
         "SECT:", "  1.0 2.0", ""},
        {"'!' and '/' after quotes or blanks", {"  '!quoted'", "   /x", "DATA 1"}, "SECT:", "DATA 1", ""},
        {"column 1 C hides any data line", {"CAPACITANCE = 3", "count=4", "x=5"}, "SECT:", "x=5", ""},
        {"a data line with '=' keeps CURKEY", {"NAME=5"}, "SECT:", "NAME=5", ""},
        {"keyword with C in column 1", {"Cx:"}, "Cx:", "", ""},
        {"keyword starting with C", {"CONTROL: rest"}, "CONTROL:", "", ""},
        {"lower-case c keyword", {"comment: looks like one"}, "comment:", "", ""},
        {"colon anywhere in the first word", {"  x:y 1 2"}, "x:y", "", ""},
        {"brace block", {"{model 1"}, "{model", "", ""},
        {"closing brace", {"}"}, "}", "", ""},
        {"quoted ENDCASE", {"   'ENDCASE'"}, "ENDCASE:", "", ""},
        {"ENDCASE:", {"ENDCASE:"}, "ENDCASE:", "", ""},
        {"ENDFILE", {"ENDFILE"}, "ENDFILE:", "", ""},
        {"ENDFILE:", {"! note", "ENDFILE:"}, "ENDFILE:", "", ""},
        {"INCLUDE: is a section word", {"INCLUDE: x.dta"}, "INCLUDE:", "", ""},
        {"keywords are case-sensitive", {"endcase"}, "SECT:", "endcase", ""},
        {"MAP: takes the second word", {"MAP: page1.dta"}, "MAP:", "", "page1.dta"},
        {"MAP: quoted name keeps the part before a blank", {"MAP: 'my page.dta'"}, "MAP:", "", "my"},
        // Tabs count as blanks around a keyword, as a trailing blank does.
        {"tabs around a section keyword", {"\tTRANSFORMERS:\t"}, "TRANSFORMERS:", "", ""},
        {"a tab after DIMENSIONS:", {"DIMENSIONS:\t"}, "DIMENSIONS:", "", ""},
        {"a tab after ENDCASE:", {"ENDCASE:\t"}, "ENDCASE:", "", ""},
        {"MAP: and its file name apart by a tab", {"MAP:\tpage1.dta\t"}, "MAP:", "", "page1.dta"},
        {"a data line with a tab before a colon", {"1\t2:3"}, "SECT:", "1\t2:3", ""},
        // A comment with tabs is a comment as the same line with blanks is,
        // also when its next word holds a colon.
        {"tabs in comments with a colon in the next word",
         {"!\tNote: x", "\t!\tNote: x", "C\tNote: x", "/\tsee: y", "\t", "1 2"}, "SECT:", "1 2", ""},
        // Form feeds (page breaks), vertical tabs and carriage returns are
        // blanks as tabs are: around keywords, in comments and on their own.
        {"a form feed before a section keyword", {"\fTRANSFORMERS:"}, "TRANSFORMERS:", "", ""},
        {"a vertical tab before a section keyword", {"\vTRANSFORMERS:"}, "TRANSFORMERS:", "", ""},
        {"a carriage return before a section keyword", {"\rTRANSFORMERS:"}, "TRANSFORMERS:", "", ""},
        {"a form feed and a vertical tab after it", {"TRANSFORMERS:\f\v"}, "TRANSFORMERS:", "", ""},
        {"a form feed before ENDCASE:", {"\fENDCASE:"}, "ENDCASE:", "", ""},
        {"MAP: and its file name apart by a form feed", {"MAP:\fpage1.dta\v"}, "MAP:", "", "page1.dta"},
        {"comments with other blanks before a colon",
         {"!\fNote: x", "C\fNote: x", "c\vNote: x", "!\rsee: y", "\f", "\f\v\r\t", "1 2"}, "SECT:", "1 2", ""},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.what);
        write("case.dta", c.lines);
        push("case.dta");
        // A data line does not change CURKEY, so the value planted here is what data rows expect
        // to find afterwards.
        fnames_.CURKEY = "SECT:";
        rdcmnt_();
        EXPECT_EQ(curkey(), c.curkey);
        // No row may open a second file, which matters for "INCLUDE: x.dta": with the colon it is
        // an ordinary section word.
        EXPECT_EQ(fnames_.IUNIT, 50);
        // A data line must be both remembered in LASTLINE and still waiting on the unit. A keyword
        // is the last line of its file in these rows, so LASTLINE must equal that line as written,
        // tabs included.
        if (!c.left.empty()) {
            EXPECT_EQ(fnames_.LASTLINE.str(), c.left);
            EXPECT_EQ(next_line(), c.left);
        } else {
            EXPECT_EQ(fnames_.LASTLINE.str(), c.lines.back());
        }
        if (!c.openname.empty()) {
            EXPECT_EQ(fnames_.OPENNAME.str(), c.openname);
        }
        // Closing brings the stack back to its base so that the next row opens on unit 50 again;
        // if that fails, the remaining rows would be meaningless.
        korva_closefile__();
        ASSERT_EQ(fnames_.IUNIT, kBaseUnit);
    }
}

// A section keyword whose word holds a character that does not print names
// no section: it is refused with the file, the line and the word, shown by
// name, instead of being passed over as an unknown section.  A comment with
// such a character before a colon is a keyword line as well.
TEST_F(LineReader, AKeywordHoldingACharacterThatDoesNotPrintIsRefused) {
    // Lines with a NUL are built with an explicit length, since a plain literal would be cut at
    // the NUL. In the first row 14 is the NUL plus the 13 characters of TRANSFORMERS:.
    const struct {
        std::string line;
        std::string shown;
    } cases[] = {
        {std::string("\0TRANSFORMERS:", 14), "<NUL>TRANSFORMERS:"},
        {"\x1b" "TRANSFORMERS:", "<ESC>TRANSFORMERS:"},
        {"BRANCHES:\x7f", "BRANCHES:<DEL>"},
        {std::string("!\0Note: x", 10), "!<NUL>Note:"},
        // A no-break space looks like a blank and is none.
        {"TRANSFORMERS:\xc2\xa0", "TRANSFORMERS:<0xC2><0xA0>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        write("page.dta", {"! head", "1 2", c.line, "3 4"});
        push("page.dta");
        // The first rdcmnt_ skips the comment and stops at "1 2", read_line takes that line, and
        // the second rdcmnt_ meets the bad keyword.
        const test::Ended e = test::run_capturing([] {
            fnames_.CURKEY = "SECT:";
            rdcmnt_();  // the data line
            FText<72> line;
            fio::read_line(fnames_.IUNIT, line.c, 72);
            rdcmnt_();
        });
        ASSERT_TRUE(e.aborted);
        EXPECT_EQ(e.routine, "RDCMNT");
        const std::vector<std::string> said = {
            " ERROR: A section keyword holds a character that does not print: " + c.shown,
            " in line 3 of data file page.dta"};
        ASSERT_GE(e.lines.size(), 2u) << e.out;
        EXPECT_EQ(std::vector<std::string>(e.lines.begin(), e.lines.begin() + 2), said) << e.out;
        // The abort block repeats the last line with NUL, ESC and DEL shown by name. The two bytes
        // of the no-break space are not in this list, so they are expected there unchanged,
        // although the error line spells them out.
        std::string last = c.line;
        for (const auto& [raw, name] : {std::pair<std::string, std::string>{std::string(1, '\0'), "<NUL>"},
                                         {"\x1b", "<ESC>"},
                                         {"\x7f", "<DEL>"}}) {
            // Searches from the start after each replacement until none is left; this ends because
            // the names put in do not contain the character replaced.
            for (std::size_t k = last.find(raw); k != std::string::npos; k = last.find(raw)) last.replace(k, 1, name);
        }
        EXPECT_TRUE(test::has_block(e.lines, test::abort_block(1, "RDCMNT", last, "page.dta"))) << e.out;
        // An aborted read does not get as far as closing its page, so the files and the reader are
        // set up afresh for the next row.
        test::reset_files();
        test::prepare_case_reading();
    }
}

TEST_F(LineReader, LongLinesAreCutAtColumn72) {
    // Four characters and seventy make 74, so the last two digits must be dropped.
    const std::string data = "1.0 " + std::string(70, '2');
    write("case.dta", {data});
    push("case.dta");
    rdcmnt_();
    EXPECT_EQ(fnames_.LASTLINE.str(), data.substr(0, 72));
    // The cut line is still in place for the section reader, as a short data line would be.
    EXPECT_EQ(next_line(), data.substr(0, 72));
}

// Runs the same page with four spellings of its last line: with a colon, quoted, bare, and with a
// tab after the colon.
TEST_F(LineReader, EndpageReturnsToTheFileBelow) {
    const std::vector<std::vector<std::string>> pages = {
        {"SECT:", "1 2", "ENDPAGE:"},
        {"SECT:", "1 2", "  'ENDPAGE'"},
        {"SECT:", "1 2", "ENDPAGE"},
        {"SECT:", "1 2", "ENDPAGE:\t"},
    };
    for (const auto& page : pages) {
        SCOPED_TRACE(page.back());
        // The map lies under the page on unit 50; its ENDCASE: is the line the reader must reach
        // once the page has been closed.
        write("map.map", {"! map", "NEXT:", "ENDCASE:"});
        write("page.dta", page);
        push("map.map");
        rdcmnt_();  // the map's comment, then NEXT:
        ASSERT_EQ(curkey(), "NEXT:");
        push("page.dta");
        rdcmnt_();
        EXPECT_EQ(curkey(), "SECT:");
        rdcmnt_();
        EXPECT_EQ(next_line(), "1 2");
        rdcmnt_();  // ENDPAGE closes the page and reads on in the map
        // One call did two things: it closed unit 51 and went on reading in the map, so the key
        // seen is that of the map's next line and not ENDPAGE:.
        EXPECT_EQ(fnames_.IUNIT, 50);
        EXPECT_FALSE(fio::is_open(51));
        EXPECT_EQ(curkey(), "ENDCASE:");
        korva_closefile__();
        ASSERT_EQ(fnames_.IUNIT, kBaseUnit);
    }
}

TEST_F(LineReader, DataLineAfterEndpageIsLeftWithEndpageKey) {
    write("map.map", {"NEXT:", "7 8 9"});
    write("page.dta", {"ENDPAGE:"});
    push("map.map");
    rdcmnt_();
    push("page.dta");
    rdcmnt_();
    // The map's next line is data here, which sets no key, so ENDPAGE: remains in CURKEY while the
    // unit is already that of the map.
    EXPECT_EQ(curkey(), "ENDPAGE:");
    EXPECT_EQ(fnames_.IUNIT, 50);
    EXPECT_EQ(next_line(), "7 8 9");
}

// Follows one INCLUDE down and back. The page waits on unit 50 while the included file is read on
// 51, then continues with the line after the INCLUDE.
TEST_F(LineReader, IncludeOpensTheNamedFileAboveTheCurrentOne) {
    write("page.dta", {"SECT:", "1", "INCLUDE 'inc file.dta'", "AFTER:", "ENDPAGE:"});
    write("inc file.dta", {"! included", "INNER:", "5", "ENDPAGE:"});
    push("page.dta");
    rdcmnt_();
    ASSERT_EQ(curkey(), "SECT:");
    rdcmnt_();
    EXPECT_EQ(next_line(), "1");
    rdcmnt_();
    EXPECT_EQ(curkey(), "INCLUDE:");
    // The quotes are removed and the blank inside the name is kept, unlike a quoted MAP: name,
    // which ends at its first blank.
    EXPECT_EQ(fnames_.OPENNAME.str(), "inc file.dta");
    EXPECT_EQ(fnames_.IUNIT, 51);
    rdcmnt_();
    EXPECT_EQ(curkey(), "INNER:");
    rdcmnt_();
    EXPECT_EQ(next_line(), "5");
    rdcmnt_();  // the included file's ENDPAGE returns to the page
    EXPECT_EQ(fnames_.IUNIT, 50);
    EXPECT_EQ(curkey(), "AFTER:");
}

TEST_F(LineReader, IncludeIsIgnoredWhileASectionIsSkipped) {
    // missing.dta is not created, so any attempt to open it would end in an abort instead of
    // reaching WANTED:.
    write("page.dta", {"SKIPPED:", "1 2", "INCLUDE missing.dta", "3 4", "WANTED:", "5"});
    push("page.dta");
    rdcmnt_();
    ASSERT_EQ(curkey(), "SKIPPED:");
    test::StdoutCapture cap;
    korva_nextkey__();
    // No output means that no open error was printed.
    EXPECT_EQ(cap.text(), "");
    EXPECT_EQ(curkey(), "WANTED:");
    EXPECT_EQ(fnames_.IUNIT, 50);
    EXPECT_EQ(next_line(), "5");
}

// The search starts behind FIRST: and has to pass data, a comment and an empty line; it stops
// right after SECOND:, with that section's data next.
TEST_F(LineReader, NextkeySkipsDataAndCommentsToTheNextKeyword) {
    write("page.dta", {"FIRST:", "1 2", "c note", "3 4", "", "SECOND:", "5"});
    push("page.dta");
    rdcmnt_();
    korva_nextkey__();
    EXPECT_EQ(curkey(), "SECOND:");
    EXPECT_EQ(next_line(), "5");
}

TEST_F(LineReader, EchoPrintsEveryLineReadCommentsIncluded) {
    write("page.dta", {"! note", "C comment", "SECT:", "1 2"});
    push("page.dta");
    // Switched on before the first rdcmnt_, so the leading comments are echoed too.
    options_.ECHO_DATA = kTrue;
    test::StdoutCapture cap;
    rdcmnt_();
    rdcmnt_();
    const auto lines = test::lines_of(cap.text());
    // Two reads give four lines. The first passes both comments to reach SECT:, the second finds
    // the data line, which is echoed once although it is left in place. Each line gets one blank
    // in front.
    EXPECT_EQ(lines, (std::vector<std::string>{" ! note", " C comment", " SECT:", " 1 2"}));
}

// After the data line is taken, the third rdcmnt_ passes the closing comment and finds nothing
// behind it. That comment was the last line read, so it is what the abort block shows.
TEST_F(LineReader, EndOfFileNamesTheFileAndAborts) {
    write("page.dta", {"SECT:", "1 2", "! last comment"});
    push("page.dta");
    rdcmnt_();
    rdcmnt_();
    next_line();
    const test::Ended e = test::run_capturing([] { rdcmnt_(); });
    ASSERT_TRUE(e.aborted);
    EXPECT_EQ(e.routine, "RDCMNT");
    // "End_Of_File while reading data file " followed by OPENNAME.
    const std::size_t msg = e.out.find(" End_Of_File while reading data file ");
    ASSERT_EQ(msg, 0u) << e.out;
    // The name is looked for from the message onwards, leaving open how it is set out on the line.
    EXPECT_NE(e.out.find("page.dta", msg), std::string::npos);
    EXPECT_TRUE(test::has_block(e.lines, test::abort_block(1, "RDCMNT", "! last comment", "page.dta"))) << e.out;
}

TEST_F(LineReader, ReadingAtTheBaseOfTheStackMeetsTheEndOfFile) {
    write("page.dta", {"ENDPAGE:"});
    push("page.dta");
    const test::Ended e = test::run_capturing([] { rdcmnt_(); });  // ENDPAGE pops to 49, which reads as an empty file
    ASSERT_TRUE(e.aborted);
    EXPECT_EQ(e.routine, "RDCMNT");
    EXPECT_EQ(fnames_.IUNIT, kBaseUnit);
    EXPECT_EQ(e.out.find(" End_Of_File while reading data file "), 0u) << e.out;
    // The page is closed by now, but nothing was read after it, so the block still shows its last
    // line and its name.
    EXPECT_TRUE(test::has_block(e.lines, test::abort_block(1, "RDCMNT", "ENDPAGE:", "page.dta"))) << e.out;
}

TEST_F(LineReader, GotosectionPositionsAfterTheWantedKeyword) {
    write("page.dta", {"! head", "A:", "1", "INCLUDE missing.dta", "B:", "2", "C:", "3 4", "ENDPAGE:"});
    push("page.dta");
    // CURKEY carries the request: the wanted keyword is put there before the call. Sections A: and
    // B: are passed over, and the INCLUDE between them is not opened.
    fnames_.CURKEY = "C:";
    korva_gotosection__();
    EXPECT_EQ(curkey(), "C:");
    EXPECT_EQ(next_line(), "3 4");
}

TEST_F(LineReader, GotosectionNotFoundBeforeEndpage) {
    write("map.map", {"MAP: page.dta", "9 9"});
    write("page.dta", {"A:", "1", "B:", "ENDPAGE:"});
    push("map.map");
    // Takes the line MAP: page.dta, which leaves "9 9" as the next line of the map.
    rdcmnt_();
    push("page.dta");
    fnames_.CURKEY = "Z:";
    const test::Ended e = test::run_capturing([] { korva_gotosection__(); });
    ASSERT_TRUE(e.aborted);
    EXPECT_EQ(e.routine, "GOTOSECTION");
    ASSERT_FALSE(e.lines.empty());
    EXPECT_EQ(e.lines[0], " ERROR: Could not find section: Z:");
    // ENDPAGE closed the page and reading went on in the map before the search gave up. The last
    // line shown is therefore the map's "9 9", while the file named is still page.dta, the last
    // one opened.
    EXPECT_TRUE(test::has_block(e.lines, test::abort_block(1, "GOTOSECTION", "9 9", "page.dta"))) << e.out;
}

TEST_F(LineReader, GotosectionNotFoundAtTheEndOfTheLastFile) {
    write("page.dta", {"A:", "1", "ENDPAGE:"});
    push("page.dta");
    fnames_.CURKEY = "Z:";
    const test::Ended e = test::run_capturing([] { korva_gotosection__(); });
    ASSERT_TRUE(e.aborted);
    // With no file under the page, reading on after ENDPAGE: meets the end of file at the base of
    // the stack. RDCMNT therefore aborts before the section search can report its own failure.
    EXPECT_EQ(e.routine, "RDCMNT");
    EXPECT_EQ(e.out.find(" End_Of_File while reading data file "), 0u) << e.out;
}

TEST_F(LineReader, SkipcmntStopsAtTheFirstWordThatIsNotBlankOrBang) {
    // The first four lines are blank, hold only empty quotes or begin with a bang, and are
    // skipped. A leading C is not a comment for this routine, unlike for rdcmnt_.
    write("lines.tlo", {"", "! note", "   '' ", "  !x", "C kept", "1 2"});
    fnames_.OPENNAME = "lines.tlo";
    Int mode = 1;
    korva_openfile1__(&mode);
    // The routine takes the unit by address, so it gets a copy and not the stack's own IUNIT.
    Int unit = fnames_.IUNIT;
    korva_skipcmnt__(&unit);
    EXPECT_EQ(next_line(), "C kept");
    EXPECT_EQ(next_line(), "1 2");

    test::StdoutCapture cap;
    korva_skipcmnt__(&unit);  // warns and returns
    // Both remaining lines have been taken, so the end of file is met at once. Here that is only a
    // warning, and the test carries on after it.
    EXPECT_EQ(cap.text(), " SKIPCMNT: Unexpected End_Of_File\n");
}

// Units are handed out upwards from 50 and given back in reverse order; closing a file uncovers
// the one opened before it.
TEST_F(LineReader, UnitStackPushesAndPops) {
    write("a.dta", {"A:"});
    write("b.dta", {"B:"});
    push("a.dta");
    push("b.dta");
    EXPECT_EQ(fnames_.IUNIT, 51);
    EXPECT_EQ(fio::name_of(51), "b.dta");
    korva_closefile__();
    EXPECT_EQ(fnames_.IUNIT, 50);
    EXPECT_FALSE(fio::is_open(51));
    korva_closefile__();
    EXPECT_EQ(fnames_.IUNIT, kBaseUnit);
    korva_closefile__();  // nothing open: the base stays
    EXPECT_EQ(fnames_.IUNIT, kBaseUnit);

    // Modes 2 and other of openfile1 create the file.
    fnames_.OPENNAME = "new.out";
    // The stack is at its base again, so this file takes unit 50 and the next one 51.
    Int mode = 2;
    korva_openfile1__(&mode);
    EXPECT_TRUE(fs::exists(dir / "new.out"));
    fnames_.OPENNAME = "any.out";
    mode = 0;
    korva_openfile1__(&mode);
    EXPECT_EQ(fnames_.IUNIT, 51);
    EXPECT_TRUE(fs::exists(dir / "any.out"));
}

TEST_F(LineReader, OpenFailuresPrintTheirMessagesAndAbort) {
    // Mode 2 creates a new file and refuses a name that is already taken, so its failure needs
    // this file to exist beforehand.
    write("exists.out", {"x"});
    const struct {
        const char* what;
        int mode;  // -1: korva_openfile__
        std::string name;
        std::string message;
        std::string routine;
    } cases[] = {
        {"openfile", -1, "nothing.dta", " KORVA: Error while opening file for read: nothing.dta", "OPENFILE"},
        {"openfile1 mode 1", 1, "nothing.dta", " KORVA: Error while opening file for read: nothing.dta", "OPENFILE1"},
        {"openfile1 mode 2", 2, "exists.out", " KORVA: Error while opening file for write: exists.out", "OPENFILE1"},
        {"openfile1 mode 0", 0, "no/such/dir/x.out", " KORVA: Error while opening file: no/such/dir/x.out",
         "OPENFILE1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row starts from the base, whatever the refused open before it left in IUNIT.
        fnames_.IUNIT = kBaseUnit;
        fnames_.OPENNAME = c.name;
        const test::Ended e = test::run_capturing([&] {
            // The routine wants the address of an Int it may write to, and the table row is const.
            Int mode = c.mode;
            if (c.mode < 0) {
                korva_openfile__();
            } else {
                korva_openfile1__(&mode);
            }
        });
        ASSERT_TRUE(e.aborted);
        EXPECT_EQ(e.routine, c.routine);
        // Mode 0 abort: only the rules and the termination line.
        std::vector<std::string> want = {c.message};
        const std::vector<std::string> block = test::abort_block(0, c.routine);
        want.insert(want.end(), block.begin(), block.end());
        // Comparing the full output also shows that the message is printed once and that no line
        // constants advice follows for these names.
        EXPECT_EQ(e.lines, want);
    }
}

TEST_F(LineReader, MissingLineConstantsFileGivesTheAdvice) {
    // The advice depends on the ending alone: a lower-case .tlo or .clo at the very end with
    // something before it. The line is named by the path without that ending, so sub.dir/cab_2.clo
    // gives sub.dir/cab_2.
    const struct {
        std::string name;
        std::string line;  // named in the advice; empty: no advice
    } cases[] = {
        {"line1.tlo", "line1"},
        {"sub.dir/cab_2.clo", "sub.dir/cab_2"},
        {"x.tlo.bak", ""},
        {"x.tl", ""},
        {".tlo", ""},
        {"x.TLO", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fnames_.IUNIT = kBaseUnit;
        fnames_.OPENNAME = c.name;
        const test::Ended e = test::run_capturing([] {
            Int mode = 1;
            korva_openfile1__(&mode);
        });
        ASSERT_TRUE(e.aborted);
        std::vector<std::string> want = {" KORVA: Error while opening file for read: " + c.name};
        if (!c.line.empty()) {
            const std::vector<std::string> advice = {
                " KORVA: Line/Cable Constants has not been",
                "        solved for Line/Cable:" + c.line,
                " From NIVLO:",
                "   - Edit the Transmission Line or Cable.",
                "   - Edit the sub-page.",
                "   - Confirm Line Model Selection and Data.",
                "   - Use the right button menu:",
                "      - Create Input File",
                "      - Solve Constants",
                "      - Check for and Correct Errors.",
            };
            want.insert(want.end(), advice.begin(), advice.end());
        }
        // The rule that opens the abort block ends the expected lines. For a name without advice
        // it must follow the open error directly, which proves that no advice was printed.
        want.push_back(" " + kRule);
        // Only the beginning of the output is compared, so there must be at least that many lines
        // to copy.
        ASSERT_GE(e.lines.size(), want.size());
        EXPECT_EQ(std::vector<std::string>(e.lines.begin(), e.lines.begin() + static_cast<long>(want.size())), want);
    }
}

TEST_F(LineReader, OpeningNeverTakesOverAUnitStillInUse) {
    write("output.out", {"data"});
    write("page.dta", {"A:"});
    // An output file sits on unit 51 while the stack is at 50.
    ASSERT_EQ(fio::open(51, "output.out", fio::OpenMode::existing), fio::IoStatus::ok);
    write("map.map", {"A:"});
    // The map takes unit 50, which makes the occupied 51 the next unit in turn.
    push("map.map");
    fnames_.OPENNAME = "page.dta";
    const test::Ended e = test::run_capturing([] { korva_openfile__(); });
    ASSERT_TRUE(e.aborted);
    EXPECT_EQ(e.routine, "OPENFILE");
    ASSERT_GE(e.lines.size(), 2u);
    // The occupied unit is named first, with the file that holds it, and the ordinary open error
    // follows.
    EXPECT_EQ(e.lines[0], " KORVA: Unit#  51 is already in use by file: output.out");
    EXPECT_EQ(e.lines[1], " KORVA: Error while opening file for read: page.dta");
    // The refusal must leave the other file open and still attached to its unit.
    EXPECT_TRUE(fio::is_open(51));
    EXPECT_EQ(fio::name_of(51), "output.out");
}

TEST_F(LineReader, FileThatIncludesItselfEndsWithAClearError) {
    // In the second row b.dta names the first file as './a.dta', so the match has to see through a
    // different spelling of the same path.
    const struct {
        const char* what;
        std::vector<std::pair<std::string, std::vector<std::string>>> files;
        int opened;  // files open when the INCLUDE is refused
    } cases[] = {
        {"directly", {{"self.dta", {"S:", "INCLUDE self.dta"}}}, 1},
        {"through another file",
         {{"a.dta", {"S:", "INCLUDE 'b.dta'"}}, {"b.dta", {"T:", "1", "INCLUDE './a.dta'"}}},
         2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& [name, lines] : c.files) write(name, lines);
        // The row before ended in an abort with its files still open, so the stack and the units
        // are cleared by hand.
        fnames_.IUNIT = kBaseUnit;
        fio::close_all();
        push(c.files.front().first);
        const test::Ended e = test::run_capturing([] {
            // The count is limited so that a cycle that goes unnoticed fails the test instead of
            // running forever.
            for (int i = 0; i < 10; ++i) {
                rdcmnt_();
                // The section reader's part: take the data line left in place.
                FText<72> data;
                // Without this the reader would stop at the "1" of b.dta on every call and not
                // reach the INCLUDE behind it.
                if (fnames_.LASTLINE.equals("1")) fio::read_line(fnames_.IUNIT, data.c, 72);
            }
        });
        ASSERT_TRUE(e.aborted);
        EXPECT_EQ(e.routine, "RDCMNT");
        // The refused file must not have taken a unit: one file open means unit 50, two mean 51.
        EXPECT_EQ(fnames_.IUNIT, kBaseUnit + c.opened);
        const std::string& first = c.files.front().first;
        ASSERT_FALSE(e.lines.empty());
        EXPECT_NE(e.lines[0].find("ERROR: INCLUDE of a file that is already being read: "), std::string::npos);
        // Only the name is searched for, so both './a.dta' and a.dta satisfy the check.
        EXPECT_NE(e.lines[0].find(first), std::string::npos) << e.out;
        EXPECT_TRUE(test::has_block(e.lines, {" " + kRule, " Following is the last read data line:"})) << e.out;
        EXPECT_NE(e.out.find("ERROR: Abnormal termination of KORVA by RDCMNT"), std::string::npos);
    }
}

TEST_F(LineReader, IncludeNestingIsBounded) {
    // f0 includes f1, f1 includes f2, ...: a chain deeper than the bound.
    constexpr int kFiles = 25;
    // Files f0 to f24 each include the next one, and f25 ends the chain, so the files themselves
    // hold no cycle.
    for (int i = 0; i < kFiles; ++i) {
        write("f" + std::to_string(i) + ".dta", {"S:", "INCLUDE f" + std::to_string(i + 1) + ".dta"});
    }
    write("f" + std::to_string(kFiles) + ".dta", {"S:", "ENDPAGE:"});
    write("map.map", {"M:"});
    push("map.map");
    push("f0.dta");
    int includes = 0;
    const test::Ended e = test::run_capturing([&] {
        // Each level takes two reads, one for S: and one for INCLUDE. The refusal comes on the
        // 42nd read, well within the 100 allowed here.
        for (int i = 0; i < 4 * kFiles; ++i) {
            rdcmnt_();
            // Counted after the call returns, so the INCLUDE that aborts is not included in the
            // number.
            if (fnames_.CURKEY.equals("INCLUDE:")) ++includes;
        }
    });
    ASSERT_TRUE(e.aborted);
    EXPECT_EQ(e.routine, "RDCMNT");
    EXPECT_EQ(includes, 20);
    // The map is on unit 50 and f0 on 51, so twenty accepted includes put f20 on 71; f21 is the
    // first file refused.
    EXPECT_EQ(fnames_.IUNIT, 51 + 20);
    ASSERT_FALSE(e.lines.empty());
    EXPECT_EQ(e.lines[0], " ERROR: Too many nested INCLUDE files at: f21.dta");
    EXPECT_NE(e.out.find("ERROR: Abnormal termination of KORVA by RDCMNT"), std::string::npos);
}

// Shows that only a file still open counts as being read: part.dta is closed by its ENDPAGE before
// the second INCLUDE names it.
TEST_F(LineReader, SameFileIncludedTwiceInTurnIsFine) {
    write("page.dta", {"S:", "INCLUDE part.dta", "T:", "INCLUDE part.dta", "END:"});
    write("part.dta", {"P:", "ENDPAGE:"});
    push("page.dta");
    std::vector<std::string> keys;
    // Seven reads are enough because ENDPAGE does not use up a call of its own: the read that
    // closes part.dta on unit 51 already returns T: or END: from the page on 50.
    for (int i = 0; i < 7; ++i) {
        rdcmnt_();
        keys.push_back(curkey() + "@" + std::to_string(fnames_.IUNIT));
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"S:@50", "INCLUDE:@51", "P:@51", "T:@50", "INCLUDE:@51", "P:@51",
                                              "END:@50"}));
}
