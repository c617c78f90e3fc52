// The typed-field routines on link 0 against a hand-written peer: the fields
// each format letter appends or reads, the end of a format, unknown letters,
// the locale of "G" fields, bit fields, and what happens without a link.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "kernel/abort.h"
#include "link/codec.h"
#include "link/exchange.h"
#include "link_peer.h"
#include "support/capture.h"
#include "support/locale_support.h"

namespace {

using korva::Exchange;
using korva::Int;
using korva::Logical;
using korva::test::Bytes;
using korva::test::cat;
using korva::test::RawPeer;
using korva::test::StderrCapture;
using korva::test::Wire;

// The routines take every argument by address, the link number included, so it needs a named
// object.
const Int kLink = 0;

// A field of n characters: `s` padded with blanks.
std::string field(const std::string& s, std::size_t n) {
    std::string f = s;
    // resize works both ways: "out" in a field of 34 gains 31 blanks, while a text longer than n
    // would be cut to n characters.
    f.resize(n, ' ');
    return f;
}

class CodecTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The peer has been listening since its construction, so the connection completes in the
        // backlog. Connect can return before accept() is called, and one thread can play both
        // ends.
        ASSERT_TRUE(ex.Connect("127.0.0.1", peer.port()));
        peer.accept();
        // The routines find their link through this global. TearDown has to clear it, since ex is
        // destroyed with the fixture and the test without a link asserts that the pointer is null.
        exNIVLO = &ex;
    }
    void TearDown() override { exNIVLO = nullptr; }

    RawPeer peer;
    Exchange ex;
};

TEST_F(CodecTest, PutAppendsOneFieldPerLetterAndSendsAtTheMark) {
    struct Case {
        const char* name;
        std::function<void()> put;
        Bytes fields;
    };
    static const std::string out34 = field("out", 34);
    static const std::string full34 = "abcdefghijklmnopqrstuvwxyz01234567";
    // Six bytes: a, b, NUL, x, y and the closing NUL. S5 spans the first five, so "xy" lies inside
    // the field and must still not be sent.
    static const char with_nul[] = "ab\0xy";
    const Int i5[] = {1, -2, 3, 40000, -50000};
    const std::int16_t small = -2;
    const Logical yes = 1, no = 0;
    const float f = 1.5f;
    const double pi = 3.14159, big = 1234567.0;
    const float quarter = 0.25f;
    // In each format '!' sends the fields gathered so far and '.' ends the format. Each case must
    // send one frame, because the loop reads one per case and a surplus frame would be compared
    // with the next case.
    const Case cases[] = {
        {"S34 trims the blanks of a field", [&] { exput_(&kLink, "S34!.", out34.c_str()); }, Wire().str("out").bytes()},
        {"S34 keeps a full field", [&] { exput_(&kLink, "S34!.", full34.c_str()); }, Wire().str(full34).bytes()},
        {"S5 stops at a NUL", [&] { exput_(&kLink, "S5!.", with_nul); }, Wire().str("ab").bytes()},
        {"S without size is NUL-terminated", [&] { exput_(&kLink, "S!.", "hello there"); },
         Wire().str("hello there").bytes()},
        {"five integers", [&] { exput_(&kLink, "IIIII!.", &i5[0], &i5[1], &i5[2], &i5[3], &i5[4]); },
         Wire().i32(1).i32(-2).i32(3).i32(40000).i32(-50000).bytes()},
        {"I2 is a 16-bit integer", [&] { exput_(&kLink, "I2!.", &small); }, Wire().i32(-2).bytes()},
        {"L is an integer", [&] { exput_(&kLink, "LL!.", &yes, &no); }, Wire().i32(1).i32(0).bytes()},
        {"R4 widens a 32-bit real", [&] { exput_(&kLink, "R4R!.", &f, &pi); }, Wire().f64(1.5).f64(3.14159).bytes()},
        {"G has four significant digits", [&] { exput_(&kLink, "GGG4!.", &pi, &big, &quarter); },
         Wire().str("3.142").str("1.235e+06").str("0.25").bytes()},
        {"blank ends the format", [&] { exput_(&kLink, "I! I!", &i5[0], &i5[1]); }, Wire().i32(1).bytes()},
    };
    for (const Case& c : cases) {
        c.put();
        Wire expected;
        // The case lists bare fields; raw() copies them unchanged, so that frame() can put the
        // length in front. For "out" that is 4 bytes of text and NUL behind a length of 8.
        expected.raw(std::string(c.fields.begin(), c.fields.end()));
        EXPECT_EQ(peer.recv_frame(), expected.frame()) << c.name;
    }
}

TEST_F(CodecTest, PointEndsTheFormatAndSendWaitsForExsend) {
    const Int a = 5, b = 6;
    exput_(&kLink, "I.I!", &a, &b);  // neither the second I nor the mark
    // Without '!' the field stays in the outgoing buffer, so 50 ms must pass without a single byte
    // arriving.
    EXPECT_TRUE(peer.recv(1, 50).empty());
    // The count includes the length itself: 4 bytes of length and 4 of integer.
    EXPECT_EQ(exsend_(&kLink), 8);
    EXPECT_EQ(peer.recv_frame(), Wire().i32(5).frame());
}

TEST_F(CodecTest, UnknownLetterIsReportedAndTakesNoValue) {
    const Int a = 1, b = 2;
    StderrCapture err;
    exput_(&kLink, "IXI!.", &a, &b);
    EXPECT_EQ(err.text(), "Bad character in format string: 'X'\n");
    EXPECT_EQ(peer.recv_frame(), Wire().i32(1).i32(2).frame());
}

TEST_F(CodecTest, GetStoresFieldsByLetterAndSize) {
    // The key comes first because it opens the byte stream of a connection; the seven fields then
    // stand in the order of the format below.
    peer.send(cat({Wire::key(false),
                   Wire().i32(12).f64(0.75).str("snap.snp").i32(-7).f64(2.5).str("free").str("").frame()}));
    const Logical block = 1;
    ASSERT_EQ(exrecv_(&kLink, &block), 1);
    Int code = 0;
    double r = 0.0;
    char name[34];
    std::int16_t small = 0;
    float f = 0.0f;
    char text[16];
    // Filled with x so that the blanks written for the empty string can be told from untouched
    // memory.
    char empty[4] = {'x', 'x', 'x', 'x'};
    // The size picks the target type: I2 stores 16 bits and R4 a float, though the wire carries 4
    // and 8 bytes. S34 and S4 pad with blanks and leave no NUL, so those results are compared by
    // length; S0 ends its text with a NUL.
    exget_(&kLink, "IRS34I2R4S0S4.", &code, &r, name, &small, &f, text, empty);
    EXPECT_EQ(code, 12);
    EXPECT_EQ(r, 0.75);
    EXPECT_EQ(std::string(name, 34), field("snap.snp", 34));
    EXPECT_EQ(small, -7);
    EXPECT_EQ(f, 2.5f);
    EXPECT_STREQ(text, "free");
    EXPECT_EQ(std::string(empty, 4), "    ");
}

TEST_F(CodecTest, GetCutsAStringToItsField) {
    peer.send(cat({Wire::key(false), Wire().str("a-name-longer-than-ten").frame()}));
    const Logical block = 1;
    ASSERT_EQ(exrecv_(&kLink, &block), 1);
    // Ten dots for the field and a Z as guard: S10 may overwrite the dots only, so the Z must
    // survive as character 11.
    char name[12] = "..........Z";
    exget_(&kLink, "S10.", name);
    EXPECT_EQ(std::string(name, 11), "a-name-lonZ");
}

TEST_F(CodecTest, GetBeyondTheMessageEndsTheRun) {
    peer.send(cat({Wire::key(false), Wire().i32(1).frame()}));
    const Logical block = 1;
    ASSERT_EQ(exrecv_(&kLink, &block), 1);
    Int a = 0, b = 0;
    EXPECT_THROW(exget_(&kLink, "II.", &a, &b), korva::LinkLost);
    EXPECT_EQ(a, 1);
}

TEST_F(CodecTest, NonBlockingReceiveReportsWhetherAMessageIsComplete) {
    const Logical no_wait = 0;
    EXPECT_EQ(exrecv_(&kLink, &no_wait), 0);
    peer.send(cat({Wire::key(false), Wire().i32(3).frame()}));
    // 12 bytes of key and 8 of frame. The wait is needed because a receive that does not block
    // could otherwise run before they arrive.
    ASSERT_TRUE(korva::test::wait_for([&] { return ex.DataWaiting() >= 20; }));
    EXPECT_EQ(exrecv_(&kLink, &no_wait), 1);
}

TEST_F(CodecTest, GFieldsFollowTheProcessLocale) {
    if (!korva::test::use_comma_locale()) GTEST_SKIP() << "no locale with a decimal comma";
    const double pi = 3.14159;
    const double r = 0.5;
    exput_(&kLink, "GR!.", &pi, &r);
    // The text was already formatted and sent at '!', so the C locale can return before the check
    // and is in place for later tests even if the check fails.
    korva::test::use_c_locale();
    EXPECT_EQ(peer.recv_frame(), Wire().str("3,142").f64(0.5).frame());
}

TEST(CodecWithoutLink, MovesNothing) {
    ASSERT_EQ(exNIVLO, nullptr);
    const Int a = 1;
    const Logical block = 1;
    Int target = 42;
    EXPECT_EQ(exput_(&kLink, "I!.", &a), 0);
    EXPECT_EQ(exget_(&kLink, "I.", &target), 0);
    EXPECT_EQ(target, 42);
    EXPECT_EQ(exsend_(&kLink), 0);
    EXPECT_EQ(exrecv_(&kLink, &block), 0);
}

TEST(Extract, CutsBitFields) {
    struct Case {
        Int word, pos, len, expected;
    };
    // The word is shifted right by pos and its low len bits are kept: 0x0A001234 >> 24 is 0x0A, or
    // 10, and its low 24 bits are 0x1234, or 4660. Position 33 acts as 1, so 4 gives 2; length 0
    // keeps no bits.
    const Case cases[] = {
        {0x0A001234, 24, 7, 10},
        {0x0A001234, 0, 24, 4660},
        {0x0A001234, 12, 4, 1},
        {-16, 2, 4, 12},          // arithmetic shift: -16 >> 2 = -4
        {-1, 28, 8, 0xFF},        // the sign fills from the left
        {4, 33, 3, 2},            // shift counts modulo 32
        {0x7FFFFFFF, 0, 31, 0x7FFFFFFF},
        {0x12345678, 0, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(extract_(&c.word, &c.pos, &c.len), c.expected) << c.word << " " << c.pos << " " << c.len;
    }
}

TEST(Conversions, TextFields) {
    char c[40];
    korva::StrF2C(c, "out   ", 6);
    EXPECT_STREQ(c, "out");
    korva::StrF2C(c, "ab  \0zz", 7);  // stopped by the NUL: blanks stay
    EXPECT_STREQ(c, "ab  ");
    // Length 0 means the source is NUL-terminated, not that it is empty.
    korva::StrF2C(c, "plain", 0);
    EXPECT_STREQ(c, "plain");
    char f[8];
    // The result fills all 8 characters and has no NUL, so the string below is built with an
    // explicit length.
    korva::StrC2F(f, "abc", 8);
    EXPECT_EQ(std::string(f, 8), "abc     ");
    korva::StrC2F(f, "abcdefghijk", 8);
    EXPECT_EQ(std::string(f, 8), "abcdefgh");
}

}  // namespace
