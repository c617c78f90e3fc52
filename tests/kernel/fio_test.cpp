// The text I/O layer: formats, list-directed transfers, the unit table and
// the decimal point under a foreign locale.
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kernel/fio.h"
#include "support/capture.h"
#include "support/locale_support.h"
#include "support/scratch_dir.h"

namespace fs = std::filesystem;
using namespace korva;
using namespace korva::fio;

TEST(Fio, FormattedWriteAndListReadRoundTrip) {
    test::ScratchDir d{test::ScratchDir::Use::files};
    const fs::path f = d / "a.txt";
    ASSERT_EQ(open(60, f.string(), OpenMode::any), IoStatus::ok);
    EXPECT_EQ(write_fmt(60, "(' X=',i4,f8.3)", {12, 3.25}), IoStatus::ok);
    EXPECT_EQ(write_fmt(60, "(a)", {"next line"}), IoStatus::ok);
    fio::close(60);
    EXPECT_EQ(test::read_file(f), " X=  12   3.250\nnext line\n");

    ASSERT_EQ(open(61, f.string(), OpenMode::existing), IoStatus::ok);
    FText<72> line;
    EXPECT_EQ(read_line(61, line.c, 72), IoStatus::ok);
    EXPECT_EQ(line.trimmed(), " X=  12   3.250");
    EXPECT_EQ(backspace(61), IoStatus::ok);
    EXPECT_EQ(read_line(61, line.c, 72), IoStatus::ok);
    EXPECT_EQ(line.trimmed(), " X=  12   3.250");
    EXPECT_EQ(read_line(61, line.c, 72), IoStatus::ok);
    EXPECT_EQ(read_line(61, line.c, 72), IoStatus::end);
    fio::close(61);
}

TEST(Fio, UnopenedUnitIsRefusedAndCreatesNoFile) {
    const fs::path cwd = fs::current_path();
    EXPECT_EQ(write_fmt(77, "(a)", {"x"}), IoStatus::error);
    Int n = 0;
    EXPECT_EQ(read_list(77, {n}), IoStatus::error);
    EXPECT_FALSE(fs::exists(cwd / "fort.77"));
    EXPECT_FALSE(is_open(77));
}

TEST(Fio, OpenModes) {
    test::ScratchDir d{test::ScratchDir::Use::files};
    const fs::path f = d / "b.txt";
    EXPECT_EQ(open(62, f.string(), OpenMode::existing), IoStatus::error);
    EXPECT_FALSE(is_open(62));
    ASSERT_EQ(open(62, f.string(), OpenMode::create_new), IoStatus::ok);
    fio::close(62);
    EXPECT_TRUE(fs::exists(f));
    EXPECT_EQ(open(62, f.string(), OpenMode::create_new), IoStatus::error);
}

TEST(Fio, ListReadFromTextAndSlashEndsTheList) {
    Int a = -1, b = -1;
    double x = -1.0, y = 7.0;
    EXPECT_EQ(read_list_from("3, 4 2.5 /", {a, b, x, y}), IoStatus::ok);
    EXPECT_EQ(a, 3);
    EXPECT_EQ(b, 4);
    EXPECT_DOUBLE_EQ(x, 2.5);
    EXPECT_DOUBLE_EQ(y, 7.0);  // not reached: unchanged
    EXPECT_EQ(read_list_from("abc", {a}), IoStatus::error);
    EXPECT_EQ(read_list_from("5", {a, b}), IoStatus::end);
    Complex c{0, 0};
    Logical l = 0;
    EXPECT_EQ(read_list_from("(1.5,-2) T", {c, In::logical(l)}), IoStatus::ok);
    EXPECT_DOUBLE_EQ(c.re, 1.5);
    EXPECT_DOUBLE_EQ(c.im, -2.0);
    EXPECT_EQ(l, 1);
    FText<10> name;
    EXPECT_EQ(read_list_from("'my file' rest", {name}), IoStatus::ok);
    EXPECT_EQ(name.trimmed(), "my file");
}

TEST(Fio, ListReadSpansLinesUntilItemsAreSatisfied) {
    test::ScratchDir d{test::ScratchDir::Use::files};
    const fs::path f = d / "c.txt";
    {
        std::ofstream out(f);
        out << "3 1\n2\n3 9\n";
    }
    ASSERT_EQ(open(63, f.string(), OpenMode::existing), IoStatus::ok);
    Transfer t = Transfer::read_list(63);
    Int n = 0;
    t.get(n);
    Int v[3] = {};
    t.get_array(v, n);
    EXPECT_EQ(t.finish(), IoStatus::ok);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(v[0], 1);
    EXPECT_EQ(v[2], 3);
    fio::close(63);
}

// The read position of a unit as a byte offset: where the next read begins
// after lines read, a backspace and a list-directed read over two lines.
TEST(Fio, ThePositionOfAUnitIsWhereItsNextReadBegins) {
    test::ScratchDir d{test::ScratchDir::Use::files};
    const fs::path f = d / "p.txt";
    {
        std::ofstream out(f);
        out << "first\n1 2\n3 /\nlast\n";
    }
    EXPECT_EQ(position(64), -1);
    ASSERT_EQ(open(64, f.string(), OpenMode::existing), IoStatus::ok);
    EXPECT_EQ(position(64), 0);
    FText<72> line;
    ASSERT_EQ(read_line(64, line.c, 72), IoStatus::ok);
    EXPECT_EQ(position(64), 6);
    ASSERT_EQ(read_line(64, line.c, 72), IoStatus::ok);
    EXPECT_EQ(position(64), 10);
    ASSERT_EQ(backspace(64), IoStatus::ok);
    EXPECT_EQ(position(64), 6);
    Int v[3] = {};
    ASSERT_EQ(Transfer::read_list(64).get_array(v, 3).finish(), IoStatus::ok);
    EXPECT_EQ(position(64), 14);
    ASSERT_EQ(read_line(64, line.c, 72), IoStatus::ok);
    EXPECT_EQ(line.trimmed(), "last");
    fio::close(64);
    EXPECT_EQ(position(64), -1);
}

TEST(Fio, FormatRecordAndDecimalPointUnderForeignLocale) {
    const std::string before = format_record("(g23.14)", {1234.5}, 23);
    EXPECT_EQ(before.size(), 23u);
    EXPECT_NE(before.find("1234.5"), std::string::npos);
    ASSERT_TRUE(korva::test::use_comma_locale());
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 1.5);
    ASSERT_STREQ(probe, "1,5");  // the locale is really in force
    const std::string after = format_record("(g23.14)", {1234.5}, 23);
    double x = 0.0;
    EXPECT_EQ(read_list_from("2.75", {x}), IoStatus::ok);
    korva::test::use_c_locale();
    EXPECT_EQ(after, before);
    EXPECT_DOUBLE_EQ(x, 2.75);
    EXPECT_EQ(format_record("(i3)", {12345}, 3), "***");
}

TEST(Fio, ManyUnitsOpenAtOnceUntilThePoolIsExhausted) {
    test::ScratchDir d{test::ScratchDir::Use::files};
    int opened = 0;
    for (int u = 100; u < 300; ++u) {
        if (open(u, (d / ("f" + std::to_string(u))).string(), OpenMode::any) != IoStatus::ok) break;
        ++opened;
    }
    EXPECT_GE(opened, 90);
    EXPECT_LT(opened, 100);
    for (int u = 100; u < 100 + opened; ++u) fio::close(u);
    EXPECT_EQ(open(100, (d / "again").string(), OpenMode::any), IoStatus::ok);
    fio::close(100);
}

TEST(Fio, ListDirectedComplexArraysKeepEveryElement) {
    test::ScratchDir d{test::ScratchDir::Use::files};
    const fs::path f = d / "c.txt";
    const Complex out[3] = {{1.5, 2.5}, {3.5, -4.5}, {-1.0, 0.25}};
    ASSERT_EQ(open(64, f.string(), OpenMode::any), IoStatus::ok);
    {
        Transfer t = Transfer::write_list(64);
        t.put_array(out, 3);
        EXPECT_EQ(t.finish(), IoStatus::ok);
    }
    fio::close(64);
    EXPECT_EQ(test::read_file(f), " (1.5,2.5) (3.5,-4.5) (-1.,.25)\n");

    ASSERT_EQ(open(64, f.string(), OpenMode::existing), IoStatus::ok);
    Complex in[3] = {};
    Transfer t = Transfer::read_list(64);
    t.get_array(in, 3);
    EXPECT_EQ(t.finish(), IoStatus::ok);
    fio::close(64);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(in[k].re, out[k].re) << k;
        EXPECT_EQ(in[k].im, out[k].im) << k;
    }
}

// The run time buffers its output and never looks at the outcome of a
// write; the layer does, so a full disk or a size limit is reported.
TEST(Fio, WritesThatCannotBeStoredAreReported) {
    ASSERT_EQ(open(65, "/dev/full", OpenMode::any), IoStatus::ok);
    IoStatus last = IoStatus::ok;
    for (int k = 0; k < 2000 && last == IoStatus::ok; ++k) last = write_fmt(65, "(a)", {std::string(60, 'x')});
    EXPECT_EQ(last, IoStatus::error);
    EXPECT_EQ(fio::close(65), IoStatus::error);

    ASSERT_EQ(open(65, "/dev/full", OpenMode::any), IoStatus::ok);
    EXPECT_EQ(write_fmt(65, "(a)", {"short"}), IoStatus::ok);  // still in the buffer
    EXPECT_EQ(fio::close(65), IoStatus::error);

    test::ScratchDir d{test::ScratchDir::Use::files};
    ASSERT_EQ(open(65, (d / "fine.txt").string(), OpenMode::any), IoStatus::ok);
    EXPECT_EQ(write_fmt(65, "(a)", {"short"}), IoStatus::ok);
    EXPECT_EQ(fio::close(65), IoStatus::ok);
}

// Bytes above 0x7F never reach the list-directed reader: a text or a file
// line holding one is refused as a bad value every time, wherever the byte
// stands (the reader would look it up outside its character table).
TEST(Fio, ListReadRefusesBytesAboveAscii) {
    const std::string values[] = {std::string(20, '\x82'), "5\xa2", "\xa2" "5", "1.0E\xc1" "3", "\xff", "'ab\xe4'",
                                  "3 \x9f"};
    test::ScratchDir d{test::ScratchDir::Use::files};
    for (const std::string& v : values) {
        SCOPED_TRACE(v);
        for (int round = 0; round < 3; ++round) {
            Int n = -5;
            EXPECT_EQ(read_list_from(v, {n}), IoStatus::error);
            EXPECT_EQ(n, -5);
            double x = -5.0;
            FText<8> t;
            EXPECT_EQ(read_list_from(v, {x, t}), IoStatus::error);
        }
        const fs::path f = d / "v.txt";
        std::ofstream(f, std::ios::binary) << v << "\n7\n";
        ASSERT_EQ(open(63, f.string(), OpenMode::existing), IoStatus::ok);
        Int a = -5, b = -5;
        EXPECT_EQ(read_list(63, {a, b}), IoStatus::error);
        // The next line is read as it stands.
        EXPECT_EQ(read_list(63, {b}), IoStatus::ok);
        EXPECT_EQ(b, 7);
        fio::close(63);
    }
}

// Number items are read whole, up to the separator after them: every form
// the run time reads stays as it was, and an item that is not entirely a
// number of its kind fails the read, named as written.
TEST(Fio, ListReadTakesEachNumberItemWhole) {
    struct Accepted {
        std::string text;
        std::vector<Int> ints;
        std::vector<double> reals;  // read when `ints` is empty
    };
    const double kept = -7.0;  // a value the read leaves as it is (null values)
    const std::vector<Accepted> accepted = {
        {"5 +5 -5", {5, 5, -5}, {}},
        {"-0,00012\t2147483647", {0, 12, 2147483647}, {}},
        {" -2147483648 ,3", {-2147483648, 3}, {}},
        {"2*7 1", {7, 7, 1}, {}},
        {"1,,3", {1, -7, 3}, {}},
        {"2* 4", {-7, -7, 4}, {}},
        {"5/ 6 7", {5, -7, -7}, {}},
        {"4. .5 -.5e1", {}, {4.0, 0.5, -5.0}},
        {"1.e5,1.0D5 1d-3", {}, {1e5, 1e5, 1e-3}},
        {"1.0E+05 1.0+5 2.5-1", {}, {1e5, 1e5, 0.25}},
        {"+.5 7 2*1.5", {}, {0.5, 7.0, 1.5, 1.5}},
        {"1.5,,2.5/", {}, {1.5, kept, 2.5}},
        // Integers take repeat counts as every number does.
        {"101 4*1 4", {101, 1, 1, 1, 1, 4}, {}},
        {"1*-3 2*+0", {-3, 0, 0}, {}},
        // Form feeds, vertical tabs and carriage returns inside a line are
        // blanks, as tabs are.
        {"1\f2\v3\r4", {1, 2, 3, 4}, {}},
        {"\f\v 2*5\t,\r7", {5, 5, 7}, {}},
        {"1.5\f2.5\v-1e1", {}, {1.5, 2.5, -10.0}},
    };
    // As many values as `want` holds, read from `text` into places that
    // hold -7 before.
    const auto expect_read = [](const std::string& text, const auto& want) {
        auto v = want;
        std::fill(v.begin(), v.end(), -7);
        Transfer t = Transfer::read_list_from(text);
        t.get_array(v.data(), static_cast<int>(v.size()));
        EXPECT_EQ(t.finish(), IoStatus::ok);
        EXPECT_EQ(v, want);
    };
    for (const Accepted& a : accepted) {
        SCOPED_TRACE(a.text);
        if (!a.ints.empty()) expect_read(a.text, a.ints);
        if (!a.reals.empty()) expect_read(a.text, a.reals);
        EXPECT_EQ(refused_value().fault, ValueFault::none);
    }
    // Complex items, with repeat counts and null values among them (a
    // null value leaves its place at (-7,-7)).
    struct AcceptedComplex {
        std::string text;
        std::vector<double> parts;  // real and imaginary part of each value
    };
    const std::vector<AcceptedComplex> accepted_complex = {
        {"(1.5,-2) ( 1.5 , -2 ) (-1.,.25)", {1.5, -2, 1.5, -2, -1, 0.25}},
        {"2*(1,2) (3,4)", {1, 2, 1, 2, 3, 4}},
        {" 1*(0.,0.) 2*( .5 , -1 )", {0, 0, 0.5, -1, 0.5, -1}},
        {"2* (3,4)", {-7, -7, -7, -7, 3, 4}},
        {"(1,2),2*", {1, 2, -7, -7, -7, -7}},
        {"(1,2) 1*,(5,6)", {1, 2, -7, -7, 5, 6}},
    };
    for (const AcceptedComplex& a : accepted_complex) {
        SCOPED_TRACE(a.text);
        Complex c[3] = {{-7, -7}, {-7, -7}, {-7, -7}};
        Transfer t = Transfer::read_list_from(a.text);
        t.get_array(c, 3);
        EXPECT_EQ(t.finish(), IoStatus::ok);
        EXPECT_EQ(refused_value().fault, ValueFault::none);
        const std::vector<double> parts = {c[0].re, c[0].im, c[1].re, c[1].im, c[2].re, c[2].im};
        EXPECT_EQ(parts, a.parts);
    }

    struct Refused {
        std::string text;
        In::Kind kind;
        std::string item;
        ValueFault fault;
    };
    const std::vector<Refused> refused = {
        {"2 0x3", In::Kind::integer, "0x3", ValueFault::not_whole},
        {"3x 0", In::Kind::integer, "3x", ValueFault::not_whole},
        {"1+5", In::Kind::integer, "1+5", ValueFault::not_whole},  // the run time reads 100000
        {"1 4.5", In::Kind::integer, "4.5", ValueFault::not_whole},
        {"x", In::Kind::integer, "x", ValueFault::not_whole},
        {"2*0x3", In::Kind::integer, "2*0x3", ValueFault::not_whole},
        {"1 99999999999", In::Kind::integer, "99999999999", ValueFault::beyond_integers},
        {"-2147483649", In::Kind::integer, "-2147483649", ValueFault::beyond_integers},
        {"1..2 3", In::Kind::real, "1..2", ValueFault::not_a_number},
        {"0x10", In::Kind::real, "0x10", ValueFault::not_a_number},
        {"1 2893x8.85,4", In::Kind::real, "2893x8.85", ValueFault::not_a_number},
        {"1.0e+05x", In::Kind::real, "1.0e+05x", ValueFault::not_a_number},
        {"--1", In::Kind::real, "--1", ValueFault::not_a_number},
        {"1E /", In::Kind::real, "1E", ValueFault::not_a_number},
        {"(1.5x,2)", In::Kind::complex, "(1.5x,2)", ValueFault::not_a_number},
        {"(1,2)x", In::Kind::complex, "(1,2)x", ValueFault::not_a_number},
        // A repeat count is a whole number from 1 to the largest integer,
        // for every kind of item (the run time wraps a larger one, and
        // takes "0*T" as one value).
        {"0.003 4294967297*0.15 300.0 /", In::Kind::real, "4294967297*0.15", ValueFault::bad_repeat_count},
        {"4294967297*5", In::Kind::integer, "4294967297*5", ValueFault::bad_repeat_count},
        {"2147483648*5", In::Kind::integer, "2147483648*5", ValueFault::bad_repeat_count},
        {"0*1", In::Kind::real, "0*1", ValueFault::bad_repeat_count},
        {"1 -1*2", In::Kind::integer, "-1*2", ValueFault::bad_repeat_count},
        {"4294967297*(1,2)", In::Kind::complex, "4294967297*(1,2)", ValueFault::bad_repeat_count},
        {"0*(0.,0.)", In::Kind::complex, "0*(0.,0.)", ValueFault::bad_repeat_count},
        {"4294967297*T F", In::Kind::logical, "4294967297*T", ValueFault::bad_repeat_count},
        {"T 0*F", In::Kind::logical, "0*F", ValueFault::bad_repeat_count},
        {"T x F", In::Kind::logical, "x", ValueFault::not_a_logical},
        // What follows a count is still read whole.
        {"1*(1,2) (3,4) 1*x", In::Kind::complex, "1*x", ValueFault::not_a_number},
        {"1*(1,2)x", In::Kind::complex, "1*(1,2)x", ValueFault::not_a_number},
        // Reals beyond the range of the reals, which the run time takes as
        // infinities.
        {"1 1.0E+309 2", In::Kind::real, "1.0E+309", ValueFault::beyond_reals},
        {"-1e99999,3", In::Kind::real, "-1e99999", ValueFault::beyond_reals},
        {"2*1e309", In::Kind::real, "2*1e309", ValueFault::beyond_reals},
        {"(0,1) ( 1e309 , 0 ) 5", In::Kind::complex, "( 1e309 , 0 )", ValueFault::beyond_reals},
        {std::string(70, '1') + "x", In::Kind::integer, std::string(64, '1') + "...", ValueFault::not_whole},
    };
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.text);
        Int n[3] = {};
        double x[3] = {};
        Complex z[3] = {};
        Logical l[3] = {};
        Transfer t = Transfer::read_list_from(r.text);
        if (r.kind == In::Kind::integer) t.get_array(n, 3);
        if (r.kind == In::Kind::real) t.get_array(x, 3);
        if (r.kind == In::Kind::complex) t.get_array(z, 3);
        if (r.kind == In::Kind::logical) t.get_logicals(l, 3);
        EXPECT_EQ(t.finish(), IoStatus::error);
        EXPECT_EQ(refused_value().item, r.item);
        EXPECT_EQ(refused_value().fault, r.fault);
    }
    EXPECT_EQ(refused_value_text("The value"), "The value " + std::string(64, '1') + "... is not a whole number.");
    // A number after a quoted text begins at a separator too; a byte above
    // 0x7F is refused as such, not as a value.
    FText<8> word;
    Int n = 0;
    EXPECT_EQ(read_list_from("'a b' 5", {word, n}), IoStatus::ok);
    EXPECT_EQ(n, 5);
    EXPECT_EQ(read_list_from("'ab'5", {word, n}), IoStatus::error);
    EXPECT_EQ(refused_value().item, "'ab'5");
    EXPECT_EQ(read_list_from("5\xa2", {n}), IoStatus::error);
    EXPECT_EQ(refused_value().fault, ValueFault::none);
}

// The blank rule reaches every kind of item: logical values, complex values
// and the blanks before a quoted text; a quoted text keeps its characters.
TEST(Fio, BlanksOfEveryKindSeparateItemsOutsideQuotedTexts) {
    Logical l[4] = {};
    {
        Transfer t = Transfer::read_list_from(" T\tT\fF\v.TRUE.");
        t.get_logicals(l, 4);
        EXPECT_EQ(t.finish(), IoStatus::ok);
    }
    EXPECT_EQ(std::vector<Logical>(l, l + 4), (std::vector<Logical>{kTrue, kTrue, kFalse, kTrue}));
    Complex z[2] = {};
    {
        Transfer t = Transfer::read_list_from("(1,\f2)\v2*");
        t.get_array(z, 2);
        EXPECT_EQ(t.finish(), IoStatus::ok);
    }
    EXPECT_EQ(z[0].re, 1.0);
    EXPECT_EQ(z[0].im, 2.0);
    FText<12> a;
    FText<12> b;
    Int n = 0;
    EXPECT_EQ(read_list_from("\f'a\tb\fc'\v'it''s'\r5", {a, b, n}), IoStatus::ok);
    EXPECT_EQ(a.trimmed(), "a\tb\fc");
    EXPECT_EQ(b.trimmed(), "it's");
    EXPECT_EQ(n, 5);
}

// Whether a value was given or left by a null value, a slash or a null
// repeat count, which leave its place as it was.
TEST(Fio, AValueLeftByANullIsToldFromAGivenOne) {
    const struct {
        std::string text;
        std::vector<bool> given;
    } cases[] = {
        {"1 2*7", {true, true, true}},
        {"1,,3", {true, false, true}},
        {"2* 4", {false, false, true}},
        {"5/ 6", {true, false, false}},
        {",,3", {false, false, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Transfer t = Transfer::read_list_from(c.text);
        std::vector<bool> given;
        for (std::size_t k = 0; k < c.given.size(); ++k) {
            Int v = -7;
            t.get(v);
            given.push_back(last_value_given());
            if (!last_value_given()) EXPECT_EQ(v, -7);
        }
        EXPECT_EQ(t.finish(), IoStatus::ok);
        EXPECT_EQ(given, c.given);
    }
}

// A reader that checks values after a read of several lines finds the line
// that holds each one, whole, after the read.
TEST(Fio, EachValueOfAReadFromAFileIsNamedWithItsLine) {
    test::ScratchDir d{test::ScratchDir::Use::files};
    const fs::path f = d / "lines.txt";
    std::ofstream(f, std::ios::binary) << " 1 2\n\n 3 2*4\n 5 6 7 8\n 9\n";
    ASSERT_EQ(open(65, f.string(), OpenMode::existing), IoStatus::ok);
    std::vector<long> lines;
    {
        Transfer t = Transfer::read_list(65);
        for (int k = 0; k < 6; ++k) {
            Int v = 0;
            t.get(v);
            lines.push_back(value_line());
        }
        EXPECT_EQ(t.finish(), IoStatus::ok);
    }
    EXPECT_EQ(lines, (std::vector<long>{1, 1, 3, 3, 3, 4}));
    EXPECT_EQ(line_of_read(1), " 1 2");
    EXPECT_EQ(line_of_read(2), "");
    EXPECT_EQ(line_of_read(3), " 3 2*4");
    EXPECT_EQ(line_of_read(4), " 5 6 7 8");  // whole, though its last values were not read
    EXPECT_EQ(line_of_read(5), "");
    Int v = 0;
    EXPECT_EQ(read_list(65, {v}), IoStatus::ok);  // the read after it begins with the next line
    EXPECT_EQ(v, 9);
    fio::close(65);
}

// A text written to the console names each control character (a line end
// stays one); a file gets the text as it stands.
TEST(Fio, ConsoleTextsNameTheControlCharactersTheyHold) {
    EXPECT_EQ(console_text(std::string("a\0b\x1b[2J\r\tc\nd\x7f\xc3\xa9", 15)),
              "a<NUL>b<ESC>[2J<CR><TAB>c\nd<DEL>\xc3\xa9");
    test::ScratchDir d{test::ScratchDir::Use::files};
    const fs::path f = d / "raw.txt";
    ASSERT_EQ(open(66, f.string(), OpenMode::any), IoStatus::ok);
    EXPECT_EQ(write_list(66, {"x\ty"}), IoStatus::ok);
    fio::close(66);
    EXPECT_EQ(test::read_file(f), " x\ty\n");
    test::StdoutCapture out;
    EXPECT_EQ(write_list(kConsoleOut, {"Unresolved parameter: \x1bPRINT_STEP"}), IoStatus::ok);
    EXPECT_EQ(write_fmt(kConsoleOut, "(a)", {std::string("last\0line", 9)}), IoStatus::ok);
    EXPECT_EQ(out.text(), " Unresolved parameter: <ESC>PRINT_STEP\nlast<NUL>line\n");
}

// A refusal shows the item as written, with each character that does not
// print named in angle brackets.
TEST(Fio, RefusalsShowCharactersThatDoNotPrint) {
    struct Case {
        std::string text;
        In::Kind kind;
        std::string shown;
    };
    const std::vector<Case> cases = {
        {std::string("2\0 3", 4), In::Kind::integer, "The value 2<NUL> is not a whole number."},
        {"(1x,\t2)", In::Kind::complex, "The value (1x,<TAB>2) is not a number."},
        {"1.5\x7f", In::Kind::real, "The value 1.5<DEL> is not a number."},
        {"7\x01\x1b", In::Kind::real, "The value 7<0x01><ESC> is not a number."},
        {"4\b2", In::Kind::integer, "The value 4<0x08>2 is not a whole number."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        Int n[2] = {};
        double x[2] = {};
        Complex z{};
        Transfer t = Transfer::read_list_from(c.text);
        if (c.kind == In::Kind::integer) t.get_array(n, 2);
        if (c.kind == In::Kind::real) t.get_array(x, 2);
        if (c.kind == In::Kind::complex) t.get(z);
        EXPECT_EQ(t.finish(), IoStatus::error);
        EXPECT_EQ(refused_value_text("The value"), c.shown);
    }
    EXPECT_EQ(visible(std::string("a\0b\tc\nd\x82 ", 9)), "a<NUL>b<TAB>c<LF>d<0x82> ");
}

// From a file: the refused item is named whole with the line that holds
// it, and the read after it begins with the next line, also when the run
// time itself failed on it.
TEST(Fio, AnItemRefusedInAFileLeavesTheNextLineToBeRead) {
    test::ScratchDir d{test::ScratchDir::Use::files};
    const fs::path f = d / "items.txt";
    std::ofstream(f, std::ios::binary) << "2 0x3 4\r\n7\n1 4.5\n8\n4294967297*0.15 3\n6\n1 1e309 2\n5\n3\n4 5q 6\n9 2893x8.85";
    ASSERT_EQ(open(66, f.string(), OpenMode::existing), IoStatus::ok);
    Int a = 0, b = 0, c = 0;
    EXPECT_EQ(read_list(66, {a, b, c}), IoStatus::error);
    EXPECT_EQ(refused_value_text("The value"), "The value 0x3 is not a whole number.");
    EXPECT_EQ(refused_value().line, "2 0x3 4");
    EXPECT_EQ(read_list(66, {a}), IoStatus::ok);
    EXPECT_EQ(a, 7);
    EXPECT_EQ(refused_value().fault, ValueFault::none);
    EXPECT_EQ(read_list(66, {a, b}), IoStatus::error);
    EXPECT_EQ(refused_value().item, "4.5");
    EXPECT_EQ(refused_value().line, "1 4.5");
    EXPECT_EQ(read_list(66, {a}), IoStatus::ok);
    EXPECT_EQ(a, 8);
    double x = 0.0, y = 0.0, z = 0.0;
    EXPECT_EQ(read_list(66, {x, y}), IoStatus::error);
    EXPECT_EQ(refused_value().item, "4294967297*0.15");
    EXPECT_EQ(refused_value().line, "4294967297*0.15 3");
    EXPECT_EQ(read_list(66, {a}), IoStatus::ok);
    EXPECT_EQ(a, 6);
    EXPECT_EQ(read_list(66, {x, y, z}), IoStatus::error);
    EXPECT_EQ(refused_value_text("The value"), "The value 1e309 is beyond the reals.");
    EXPECT_EQ(refused_value().line, "1 1e309 2");
    EXPECT_EQ(read_list(66, {a}), IoStatus::ok);
    EXPECT_EQ(a, 5);
    // A record over two lines: the line that holds the refused item.
    EXPECT_EQ(read_list(66, {a, b, c}), IoStatus::error);
    EXPECT_EQ(refused_value().item, "5q");
    EXPECT_EQ(refused_value().line, "4 5q 6");
    EXPECT_EQ(read_list(66, {x, y}), IoStatus::error);
    EXPECT_EQ(refused_value().item, "2893x8.85");
    EXPECT_EQ(refused_value().line, "9 2893x8.85");
    EXPECT_EQ(read_list(66, {x}), IoStatus::end);
    fio::close(66);
}

// Files written with CR LF line ends, and a last line without a line end,
// read as the same lines with LF ends, in formatted and in list-directed
// reads.
TEST(Fio, CrLfLinesAndAnUnterminatedLastLine) {
    test::ScratchDir d{test::ScratchDir::Use::files};
    const fs::path f = d / "crlf.txt";
    std::ofstream(f, std::ios::binary) << "TITLE\r\n  12\r\n1.5 2\r\n'a b'\r\n  34";
    ASSERT_EQ(open(64, f.string(), OpenMode::existing), IoStatus::ok);
    FText<72> line;
    EXPECT_EQ(read_line(64, line.c, 72), IoStatus::ok);
    EXPECT_EQ(line.trimmed(), "TITLE");
    Int n = 0;
    EXPECT_EQ(read_fmt(64, "(i6)", {n}), IoStatus::ok);
    EXPECT_EQ(n, 12);
    double x = 0.0;
    Int m = 0;
    EXPECT_EQ(read_list(64, {x, m}), IoStatus::ok);
    EXPECT_DOUBLE_EQ(x, 1.5);
    EXPECT_EQ(m, 2);
    FText<8> t;
    EXPECT_EQ(read_list(64, {t}), IoStatus::ok);
    EXPECT_EQ(t.trimmed(), "a b");
    EXPECT_EQ(read_fmt(64, "(i6)", {n}), IoStatus::ok);
    EXPECT_EQ(n, 34);
    EXPECT_EQ(read_line(64, line.c, 72), IoStatus::end);
    fio::close(64);

    // A CR inside a line is no line end; unterminated last lines of every
    // read kind.
    std::ofstream(f, std::ios::binary) << "a\rb\r\n";
    ASSERT_EQ(open(64, f.string(), OpenMode::existing), IoStatus::ok);
    EXPECT_EQ(read_line(64, line.c, 72), IoStatus::ok);
    EXPECT_EQ(line.trimmed(), "a\rb");
    fio::close(64);
    for (const char* last : {"END", "END\r"}) {
        std::ofstream(f, std::ios::binary) << last;
        ASSERT_EQ(open(64, f.string(), OpenMode::existing), IoStatus::ok);
        EXPECT_EQ(read_line(64, line.c, 72), IoStatus::ok);
        EXPECT_EQ(line.trimmed(), "END");
        EXPECT_EQ(read_line(64, line.c, 72), IoStatus::end);
        fio::close(64);
    }
    std::ofstream(f, std::ios::binary) << "2.5";
    ASSERT_EQ(open(64, f.string(), OpenMode::existing), IoStatus::ok);
    EXPECT_EQ(read_list(64, {x}), IoStatus::ok);
    EXPECT_DOUBLE_EQ(x, 2.5);
    EXPECT_EQ(read_list(64, {x}), IoStatus::end);
    fio::close(64);

    // An unterminated last line longer than the columns a read takes, or
    // holding more values than a list read takes, or a slash, is one line;
    // a backspace over it goes back to its start (the line readers read a
    // line and then read it again).
    const std::string long_tail(100, '7');
    for (const std::string& last : {" 4 5 6 " + long_tail, std::string(" 4 5 6 7"), std::string(" 4 5 6 / 7")}) {
        SCOPED_TRACE(last);
        std::ofstream(f, std::ios::binary) << "! c\n 1 2 3\n" << last;
        ASSERT_EQ(open(64, f.string(), OpenMode::existing), IoStatus::ok);
        EXPECT_EQ(read_line(64, line.c, 72), IoStatus::ok);
        EXPECT_EQ(read_line(64, line.c, 72), IoStatus::ok);
        EXPECT_EQ(read_line(64, line.c, 72), IoStatus::ok);
        EXPECT_EQ(line.view(), std::string_view(last + std::string(72, ' ')).substr(0, 72));
        EXPECT_EQ(backspace(64), IoStatus::ok);
        Int v[3] = {0, 0, 0};
        {
            Transfer t = Transfer::read_list(64);
            t.get_array(v, 3);
            EXPECT_EQ(t.finish(), IoStatus::ok);
        }
        EXPECT_EQ(v[0] * 100 + v[1] * 10 + v[2], 456);
        EXPECT_EQ(backspace(64), IoStatus::ok);
        EXPECT_EQ(backspace(64), IoStatus::ok);
        EXPECT_EQ(read_line(64, line.c, 72), IoStatus::ok);
        EXPECT_EQ(line.trimmed(), " 1 2 3");
        EXPECT_EQ(read_fmt(64, "(i2)", {n}), IoStatus::ok);
        EXPECT_EQ(n, 4);
        EXPECT_EQ(read_line(64, line.c, 72), IoStatus::end);
        fio::close(64);
    }
}

// An empty text (whose view may carry no pointer at all) blanks a field.
TEST(TextField, EmptyTextBlanksTheField) {
    FText<6> t;
    t.assign("abcdef");
    t.assign(std::string_view());
    EXPECT_EQ(t.view(), "      ");
    char raw[4] = {'x', 'x', 'x', 'x'};
    put_text(raw, 4, std::string_view());
    EXPECT_EQ(std::string_view(raw, 4), "    ");
}
