// Word and text routines of the case-file readers, through their C entry
// points with 72-column fields as case code passes them.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "casefiles/routines.h"
#include "kernel/records.h"
#include "support/capture.h"

using namespace korva;

namespace {

// The expected cuts in the tables follow from this width. The last row of RightHandSide, for
// instance, writes "X=" and 75 characters, 77 in all; 72 of them reach the routine and 70 come
// back.
constexpr Len kCols = 72;

// `text` as a blank-padded 72-column field (cut after column 72).
std::string field(const std::string& text) {
    std::string f = text.substr(0, std::min<std::size_t>(text.size(), kCols));
    f.resize(kCols, ' ');
    return f;
}

// Takes off blanks but no tabs or other characters, so a '?' left at the end of a result still
// shows in a comparison. A wholly blank field becomes the empty string.
std::string rtrimmed(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

using TextFn = void (*)(char*, Len, const char*, Len);

// Calls a character function of the interface on `line` given as a field of
// `line_len` columns (72 unless said otherwise).
std::string call(TextFn fn, const std::string& line, Len line_len = kCols) {
    std::string in = line;
    // Cuts as well as pads: the row of 80 'w' reaches the routine as 72 of them.
    in.resize(static_cast<std::size_t>(line_len), ' ');
    // Filled with '?' so that a column the routine fails to write shows up; a field of blanks
    // would pass for a padded result.
    std::string out(kCols, '?');
    fn(out.data(), kCols, in.data(), line_len);
    EXPECT_EQ(out.size(), static_cast<std::size_t>(kCols));
    return rtrimmed(out);
}

std::string blanks(int n) { return std::string(static_cast<std::size_t>(n), ' '); }

// One line with the two words expected from it. An empty string stands for a result field of
// blanks, since `call` trims the result.
struct WordCase {
    std::string line;
    std::string first;
    std::string second;
};

}  // namespace

// Blanks, quotes and '=' end a word, while quotes and '#' ahead of a word are skipped. In "ab==cd"
// the first '=' ends "ab" and the second already belongs to the next word, which is therefore
// "=cd".
TEST(Words, FirstAndSecondWord) {
    const std::vector<WordCase> cases = {
        {"NAME=5", "NAME", "5"},
        {"NAME = 5", "NAME", "="},  // '=' may begin a word
        {"=x y", "=x", "y"},        // the first character is not tested against '='
        {"ab==cd", "ab", "=cd"},
        {"  'ENDPAGE'", "ENDPAGE", ""},
        // Every blank of the blank rule (tab, form feed, vertical tab,
        // carriage return) before, between and after the words.
        {"\fNAME\v= 5", "NAME", "="},
        {"\t\rMAP:\f'page.dta'\t", "MAP:", "page.dta"},
        {"MAP: 'my page.dta'", "MAP:", "my"},
        {"#tag value", "tag", "value"},
        {"a#b c", "a#b", "c"},  // '#' only matters before a word
        {"ab'cd", "ab", "cd"},
        {"ab''cd", "ab", "cd"},
        {"ab=#cd", "ab", "cd"},
        {"a\"b c", "a", "b"},
        {"x   y", "x", "y"},
        {"", "", ""},
        {"      ", "", ""},
        {"  '' \"\" ## '", "", ""},
        {"ONE", "ONE", ""},
        // Column 72 ends every word; column 73 and beyond are not read.
        {blanks(71) + "X", "X", ""},
        {blanks(70) + "XYZ", "XY", ""},
        {"A" + blanks(70) + "B", "A", "B"},
        {"A" + blanks(70) + "BC", "A", "B"},
        {std::string(80, 'w'), std::string(72, 'w'), ""},
        {std::string(71, 'a') + " B", std::string(71, 'a'), ""},
        {std::string(70, 'a') + " B", std::string(70, 'a'), "B"},
        // A line of only quotes and '#' up to column 72 has no word.
        {std::string(72, '#'), "", ""},
        {std::string(71, '#') + "'", "", ""},
    };
    for (const WordCase& c : cases) {
        SCOPED_TRACE("line: [" + c.line + "]");
        EXPECT_EQ(call(korva_firstwrd__, c.line), c.first);
        EXPECT_EQ(call(korva_secondwrd__, c.line), c.second);
    }
}

// "PARAMETERS:" has 11 characters, so a result of 10 columns loses the colon and one of 100 gets
// 89 blanks after it.
TEST(Words, ResultFieldOfOtherLengthIsBlankPaddedOrCut) {
    std::string out(10, '?');
    const std::string line = field("PARAMETERS:");
    korva_firstwrd__(out.data(), 10, line.data(), kCols);
    EXPECT_EQ(out, "PARAMETERS");
    std::string wide(100, '?');
    korva_firstwrd__(wide.data(), 100, line.data(), kCols);
    EXPECT_EQ(wide, "PARAMETERS:" + blanks(89));
}

// A brace counts in column 1 alone, so "{model" is a section and " {x" is not, while a colon
// counts anywhere in the 72 columns, as "a:b" shows. In the last row the colon would be in column
// 73 and field() cuts it off.
TEST(Words, SectionName) {
    const struct {
        std::string word;
        bool section;
    } cases[] = {
        {"DATA:", true},       {"{model", true},        {"}", true},
        {"a:b", true},         {"NAME", false},         {"", false},
        {" {x", false},        {"x{", false},           {blanks(71) + ":", true},
        {blanks(72) + ":", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("word: [" + c.word + "]");
        const std::string f = field(c.word);
        EXPECT_EQ(korva_sectname__(f.data(), kCols), c.section ? kTrue : kFalse);
    }
}

// The text after the first '=' comes back as it stands: later '=' signs stay in it and so does a
// leading blank, as " 5" shows.
TEST(Words, RightHandSide) {
    const struct {
        std::string line;
        std::string rhs;
    } cases[] = {
        {"NAME=value", "value"},
        {"NAME = 5", " 5"},
        {"a=b=c", "b=c"},
        {"no equals sign", ""},
        {"NAME=", ""},
        {"", ""},
        {blanks(71) + "=", ""},
        {blanks(72) + "=5", ""},
        {"X=" + std::string(75, 'v'), std::string(70, 'v')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("line: [" + c.line + "]");
        EXPECT_EQ(call(korva_rhs72str__, c.line), c.rhs);
    }
}

// An unquoted name ends at a blank, comma or slash, so dir/a.dta gives "dir". Quotes keep blanks
// in the name, and a doubled quote inside them stands for one.
TEST(Words, IncludeName) {
    const struct {
        std::string line;
        std::string name;
    } cases[] = {
        {"INCLUDE 'my file.dta'", "my file.dta"},
        {"INCLUDE \"dq name.dta\"", "dq name.dta"},
        {"  INCLUDE   plain.dta rest", "plain.dta"},
        {"INCLUDE a.dta,b.dta", "a.dta"},
        {"INCLUDE dir/a.dta", "dir"},
        {"INCLUDE 'it''s.dta'", "it's.dta"},
        {"INCLUDE'x.dta'", "x.dta"},
        {"INCLUDE", ""},
        {"INCLUDE   ", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("line: [" + c.line + "]");
        EXPECT_EQ(call(korva_inclname__, c.line), c.name);
    }
}

TEST(Words, FileNameBetweenQuotes) {
    const struct {
        std::string line;
        std::string name;
    } cases[] = {
        {"MAP: 'a b.dta' x", "a b.dta"},
        {"\"x.dta\"", "x.dta"},
        {"'mixed\" quotes'", "mixed"},
        {"''", ""},
        {blanks(68) + "'x'", "x"},  // closing quote in column 71
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("line: [" + c.line + "]");
        const std::string line = field(c.line);
        std::string result(kCols, '?');
        test::StdoutCapture cap;
        // The return value is 0 here and in the failure test below alike, so the result field and
        // the console output are what tell success from failure.
        EXPECT_EQ(korva_getfname__(line.data(), result.data(), kCols, kCols), 0);
        EXPECT_EQ(cap.text(), "");
        EXPECT_EQ(result, field(c.name));
    }
}

// Message 01 means that no opening quote was found, message 02 that its closing quote is missing.
// A closing quote counts up to column 71: with 69 blanks before 'x' it falls in column 72 and the
// line is refused.
TEST(Words, FileNameFailuresWarnAndLeaveTheResult) {
    const struct {
        std::string line;
        std::string message;
    } cases[] = {
        {"no quotes here", "GET_FNAME 01: Cannot extract filename from "},
        {blanks(71) + "'", "GET_FNAME 01: Cannot extract filename from "},
        {"MAP: 'unclosed.dta", "GET_FNAME 02: Cannot extract filename from "},
        {blanks(69) + "'x'", "GET_FNAME 02: Cannot extract filename from "},  // closing quote in column 72
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("line: [" + c.line + "]");
        const std::string line = field(c.line);
        std::string result = field("UNCHANGED");
        test::StdoutCapture cap;
        EXPECT_EQ(korva_getfname__(line.data(), result.data(), kCols, kCols), 0);
        const std::string out = cap.text();
        EXPECT_EQ(result, field("UNCHANGED"));
        // One list-directed write: the message, then the line.
        const std::size_t at = out.find(" " + c.message);
        // Position 0 shows that nothing was printed before the message. The assertion also guards
        // the next search, whose start is computed from `at`.
        ASSERT_EQ(at, 0u) << out;
        EXPECT_NE(out.find(rtrimmed(line), at + c.message.size()), std::string::npos) << out;
    }
}

TEST(Words, BlankTestsAndBlankField) {
    const struct {
        std::string text;
        Int notblank;
        Int last;
    } cases[] = {
        {"", 0, 0}, {"   ", 0, 0}, {"  x", 1, 3}, {"a b  ", 1, 3}, {"x", 1, 1},
        // Other blanks are blanks to the test; the length counts them.
        {" \t\f\v\r ", 0, 5}, {"\fx", 1, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("text: [" + c.text + "]");
        const std::string f = field(c.text);
        EXPECT_EQ(notblank_(f.data(), kCols), c.notblank);
        // getdl_ gets the bare text with its own length. For " \t\f\v\r " it gives 5, the place of
        // the carriage return, because just the final space is left out.
        EXPECT_EQ(getdl_(c.text.data(), static_cast<Len>(c.text.size())), c.last);
    }
    // notblank_ looks at 72 columns only; getdl_ at the whole text.
    const std::string long_text = blanks(72) + "x";
    // The 'x' stands in column 73, so the first routine finds nothing and the second returns 73.
    EXPECT_EQ(notblank_(long_text.data(), static_cast<Len>(long_text.size())), 0);
    EXPECT_EQ(getdl_(long_text.data(), static_cast<Len>(long_text.size())), 73);

    std::string out(kCols, 'x');
    initstr72_(out.data(), kCols);
    EXPECT_EQ(out, blanks(72));
}
