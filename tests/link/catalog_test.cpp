// The message catalogue: its tables, the filling of placeholders on the
// console, the messages that reach the front end (and those that do not),
// and the end of the run on a fatal data error.  Expected texts and bytes are
// written out here from the message definitions.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <set>
#include <string>

#include "kernel/abort.h"
#include "link/catalog.h"
#include "link/exchange.h"
#include "link_peer.h"
#include "support/capture.h"
#include "support/locale_support.h"

namespace {

using korva::Catalog;
using korva::Exchange;
using korva::FatalStatus;
using korva::Int;
using korva::test::Bytes;
using korva::test::RawPeer;
using korva::test::StdoutCapture;
using korva::test::Wire;

// Blank-padded text of exactly n characters, the shape in which the tests pass text arguments. A
// longer text would be cut at n. For example, field("abc", 34) is abc followed by 31 blanks.
std::string field(const std::string& s, std::size_t n) {
    std::string f = s;
    f.resize(n, ' ');
    return f;
}

// The process's catalogue for the duration of a test.
class CatalogueTest : public ::testing::Test {
protected:
    // outxmsg_ takes no catalogue argument, so the process-wide pointer has to be set before a
    // test body calls it.
    void SetUp() override { catKORVA = &catalogue; }
    // The catalogue is a member and dies with the fixture, so the global must not keep pointing at
    // it.
    void TearDown() override { catKORVA = nullptr; }
    Catalog catalogue{korva::msg_korva};
};

// Runs `call` and returns what it printed; `status` gets the fatal status.
std::string printed(const std::function<void()>& call, int* status = nullptr) {
    // The capture stands outside the try block so that text printed before a fatal exit is still
    // returned. The status is written only when FatalStatus is thrown, so callers preset it to 0
    // to recognise a normal return. Other exceptions pass through.
    StdoutCapture cap;
    try {
        call();
    } catch (const FatalStatus& f) {
        if (status != nullptr) *status = f.status;
    }
    return cap.text();
}

// Groups and messages are numbered from 1. Row 0 of the table holds the catalogue's name, and
// entry 0 of each group row holds the group's name.
TEST_F(CatalogueTest, TablesHoldSixGroupsOfTheirSizes) {
    ASSERT_EQ(catalogue.Groups(), 6);
    // A size is the highest message number of the group, and numbers without a text count too:
    // group 1 has size 4 although its message 2 is empty.
    const int sizes[] = {4, 72, 16, 9, 87, 7};
    for (int g = 1; g <= 6; ++g) EXPECT_EQ(catalogue.Count(g), sizes[g - 1]) << "group " << g;
    EXPECT_STREQ(korva::msg_korva[0][0], "korva");
    const char* names[] = {"general", "data_errs", "warnings", "multirun", "runinfo", "csmf"};
    for (int g = 1; g <= 6; ++g) EXPECT_STREQ(korva::msg_korva[g][0], names[g - 1]);

    // An unused number inside a group gives an empty string, while a number outside the tables
    // gives a null pointer. The null cases sit just past the limits: message 0 and 5 of a group of
    // 4, group 0 and 7 of 6, message 88 of 87.
    EXPECT_STREQ(catalogue.GetText(1, 2), "");  // a number without a message
    EXPECT_STREQ(catalogue.GetText(2, 35), "");
    EXPECT_EQ(catalogue.GetText(1, 0), nullptr);
    EXPECT_EQ(catalogue.GetText(1, 5), nullptr);
    EXPECT_EQ(catalogue.GetText(0, 1), nullptr);
    EXPECT_EQ(catalogue.GetText(7, 1), nullptr);
    EXPECT_EQ(catalogue.GetText(5, 88), nullptr);
    // GetText returns the raw text, with its placeholders still unfilled.
    EXPECT_STREQ(catalogue.GetText(5, 83), "\n         Start Date: [I%02d]-[I%02d]-[I%04d]\n");
    EXPECT_STREQ(catalogue.GetDefaultText(5, 83), catalogue.GetText(5, 83));
    EXPECT_STREQ(catalogue.GetText(2, 3),
                 "    (Did you remember the terminating '/' at the end of all data lines?)\n"
                 "    (Did you place a 'C' or 'c' at the beginning of comment cards?)\n"
                 "    (Did you place an 'O' where a '0' should have been?)\n");
    EXPECT_STREQ(catalogue.GetText(4, 5),
                 "      The [S3]imum PGB # so far = [R].\n      This was generated during run #[I]\n\n\n");
    EXPECT_STREQ(catalogue.GetText(6, 7),
                 "*** You have a mistake in the SGEN11 arguments! ***\n"
                 "    SGEN11 is therefore inoperative for this case ***\n");
}

// Values are passed by address, which is why each number used below needs a named constant.
TEST_F(CatalogueTest, ConsolePrintsTextsWithTheirPlaceholdersFilled) {
    const Int zero = 0;
    const Int five = 5, g4 = 4, g1 = 1, g3 = 3, g6 = 6;
    const Int m83 = 83, m20 = 20, m3 = 3, m7 = 7, m33 = 33, m31 = 31, m2 = 2, m1 = 1, m5 = 5;
    const Int seven = 7, four = 4, year = 2006, fifty = 50, two = 2, run = 12;
    const double one_half = 1.5, quarter = 0.25, one = 1.0, minus = -2.5, freq = 50.0;
    const std::string abc = field("abc", 34);
    const std::string title = field("Title of the case", 53);
    const std::string max = "max";
    struct Case {
        const char* name;
        std::function<void()> call;
        std::string out;
    };
    // Each call is wrapped in a lambda so that it runs only once printed() is capturing. In the
    // texts, [I%02d] turns 7 into 07, and [S3]imum with "max" becomes maximum. With message number
    // 0 the next argument is itself the text, and the values for its placeholders follow it.
    const Case cases[] = {
        {"start date, two- and four-digit formats", [&] { outxmsg_(&five, &m83, &seven, &four, &year); },
         "\n         Start Date: 07-04-2006\n"},
        {"width format and a plain percent sign", [&] { outxmsg_(&five, &m20, &fifty); },
         "***  This run is  50% completed ***\n"},
        {"integer and default real", [&] { outxmsg_(&g4, &m3, &two, &one_half); }, "      VAR(2) is = 1.5\n"},
        {"S34 without trailing blanks", [&] { outxmsg_(&g4, &m7, abc.c_str()); }, "Multiple run output: m-abc\n"},
        {"S3 on a full field, real, integer", [&] { outxmsg_(&g4, &m5, max.c_str(), &quarter, &run); },
         "      The maximum PGB # so far = 0.25.\n      This was generated during run #12\n\n\n"},
        {"real format and text", [&] { outxmsg_(&five, &m33, &quarter, title.c_str()); },
         "   0.250000Title of the case\n"},
        {"flags in a real format", [&] { outxmsg_(&five, &m31, &one, &minus); },
         "\n" + std::string(11, ' ') + "+1.00     " + std::string(39, ' ') + "-2.50     \n"},
        {"two reals", [&] { outxmsg_(&g6, &m1, &freq, &one); },
         "*** Sin wave signal of FREQ = 50 & amplitude 1 ***\n"},
        {"no placeholder", [&] { outxmsg_(&g3, &m1); }, "*** Non-valid response ***\n"},
        {"empty text prints nothing", [&] { outxmsg_(&g1, &m2, &one); }, ""},
        {"number beyond the group", [&] { const Int m = 5; outxmsg_(&g1, &m); }, ""},
        {"group beyond the catalogue", [&] { const Int g = 7; outxmsg_(&g, &m1); }, ""},
        {"message 0 prints the caller's text", [&] { outxmsg_(&five, &zero, "free text [I]\n", &run); },
         "free text 12\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(printed(c.call), c.out) << c.name;
}

// A placeholder may carry an argument number in front, a size behind its letter and a printf
// conversion. A doubled opening bracket stands for one literal bracket.
TEST_F(CatalogueTest, PlaceholderNumbersBracketsSizesAndBadConversions) {
    const Int group = 5, zero = 0;
    const Int ten = 10, twenty = 20, thirty = 30, one = 1, two = 2;
    const std::int16_t small = -7;
    const float half = 0.5f;
    const double pi = 3.14159;
    const std::string ab = "ab   ";
    struct Case {
        const char* text;
        std::function<void(const char*)> call;
        std::string out;
    };
    // A placeholder without a number takes the argument after the one used last: with 10, 20 and
    // 30, [2I] gives 20, [1I] gives 10 and the following [I] gives 20 again. An unknown letter
    // still uses up its argument, so [X5] [I] ends with the second value. A conversion that does
    // not fit its letter, or a second one in the same placeholder, prints an error text instead of
    // the value.
    const Case cases[] = {
        {"[2I] and [1I] then [I]", [&](const char* t) { outxmsg_(&group, &zero, t, &ten, &twenty, &thirty); },
         "20 and 10 then 20"},
        {"a [[b] [I]", [&](const char* t) { outxmsg_(&group, &zero, t, &ten); }, "a [b] 10"},
        {"[[[I]", [&](const char* t) { outxmsg_(&group, &zero, t, &ten); }, "[10"},
        {"[I2] [R4] [R%.2f] [S]", [&](const char* t) { outxmsg_(&group, &zero, t, &small, &half, &pi, "text"); },
         "-7 0.5 3.14 text"},
        {"[S5%-6s]|", [&](const char* t) { outxmsg_(&group, &zero, t, ab.c_str()); }, "ab    |"},
        {"[I%+d%%]", [&](const char* t) { outxmsg_(&group, &zero, t, &ten); }, "+10%"},
        {"[I] [4I]", [&](const char* t) { outxmsg_(&group, &zero, t, &one, &two); }, "1 <Invalid arg for 'I'>"},
        {"[X5] [I]", [&](const char* t) { outxmsg_(&group, &zero, t, &one, &two); },
         "<Format code not support 'X5'> 2"},
        {"[I%s] [R%d] [I%d%d]", [&](const char* t) { outxmsg_(&group, &zero, t, &one, &pi, &two); },
         "<Format code not support 'I%s'> <Format code not support 'R%d'> <Format code not support 'I%d%d'>"},
    };
    for (const Case& c : cases) EXPECT_EQ(printed([&] { c.call(c.text); }), c.out) << c.text;
}

TEST_F(CatalogueTest, ConsoleNumbersFollowTheProcessLocale) {
    // Installed locales differ between systems, so the test is skipped where none has a decimal
    // comma.
    if (!korva::test::use_comma_locale()) GTEST_SKIP() << "no locale with a decimal comma";
    const Int g = 4, m = 3, two = 2;
    const double v = 1.5;
    const std::string out = printed([&] { outxmsg_(&g, &m, &two, &v); });
    // The locale belongs to the whole process, and the other tests expect a decimal point.
    korva::test::use_c_locale();
    EXPECT_EQ(out, "      VAR(2) is = 1,5\n");
}

TEST_F(CatalogueTest, FatalDataErrorPrintsItsFrameAndEndsWithItsStatus) {
    const Int g2 = 2, m35 = 35, m10 = 10, m4 = 4, zero = 0, subsystems = 10;
    const std::string head = "*** Error in reading of data file! ***\n";
    const std::string invalid = "*** Invalid data line ***\n";
    const std::string hints =
        "    (Did you remember the terminating '/' at the end of all data lines?)\n"
        "    (Did you place a 'C' or 'c' at the beginning of comment cards?)\n"
        "    (Did you place an 'O' where a '0' should have been?)\n";

    int status = 0;
    // Message 35 has an empty text, so the general "Invalid data line" text and the hints stand in
    // for it. The status is 2000 plus the message number.
    EXPECT_EQ(printed([&] { outxmsg_(&g2, &m35); }, &status), head + invalid + hints);
    EXPECT_EQ(status, 2035);

    status = 0;
    // A message with a text of its own follows the heading directly, without the hints.
    EXPECT_EQ(printed([&] { outxmsg_(&g2, &m10, &subsystems); }, &status),
              head + "*** You have more than 10 subsystems! ***\n");
    EXPECT_EQ(status, 2010);

    status = 0;
    // The caller's own text is fatal too when it is given as message 0 of this group, with status
    // 2000 + 0.
    EXPECT_EQ(printed([&] { outxmsg_(&g2, &zero, "RUN ABORTED"); }, &status), head + "RUN ABORTED");
    EXPECT_EQ(status, 2000);

    // Data-error messages 1 to 9 do not end the run.
    const std::string line = field("BAD LINE", 72);
    status = 0;
    // The call returns 0 instead of throwing, no error heading is printed, and the 72-character
    // field loses its trailing blanks.
    EXPECT_EQ(printed([&] { EXPECT_EQ(outxmsg_(&g2, &m4, line.c_str()), 0); }, &status),
              "*** The offending line in the data file is: ***\n--> BAD LINE\n");
    EXPECT_EQ(status, 0);
}

// With the link present: the fixed set of messages goes to the front end,
// everything else nowhere.
class CatalogueLinkTest : public CatalogueTest {
protected:
    void SetUp() override {
        CatalogueTest::SetUp();
        // Connecting before accepting works in one thread because the system completes the
        // connection for a listening socket. The global is set last, once both ends are joined.
        ASSERT_TRUE(ex.Connect("127.0.0.1", peer.port()));
        peer.accept();
        exNIVLO = &ex;
    }
    void TearDown() override {
        exNIVLO = nullptr;
        CatalogueTest::TearDown();
    }
    // Frames sent until now: the engine sends a marker frame and the frames
    // before it are returned.
    std::vector<Bytes> sent() {
        // Frames arrive in the order they were sent, so the marker shows where the earlier ones
        // end, and a test can establish that nothing was sent without waiting for a timeout.
        // Message frames begin with the catalogue code 5, so none can equal the marker. An empty
        // frame also stops the loop.
        ex << Int{-12345};
        ex.SendMsg();
        const Bytes marker = Wire().i32(-12345).frame();
        std::vector<Bytes> frames;
        for (;;) {
            Bytes f = peer.recv_frame();
            if (f.empty() || f == marker) break;
            frames.push_back(f);
        }
        return frames;
    }

    // Members are destroyed in reverse order, so the engine's end goes before the peer.
    RawPeer peer;
    Exchange ex;
};

TEST_F(CatalogueLinkTest, ListedMessagesAreSentAsCodeGroupNumberAndFields) {
    const Int g5 = 5, g1 = 1, m83 = 83, m82 = 82, m43 = 43, m2 = 2, m87 = 87, m33 = 33;
    const Int seven = 7, four = 4, year = 2006, three = 3, a = 1, b = 2, c = 3, d = 4;
    const double version = 4.1, quarter = 0.25;
    const std::string name = field("out.txt", 34);
    const std::string title = field("title", 53);
    {
        StdoutCapture cap;
        outxmsg_(&g5, &m83, &seven, &four, &year);
        outxmsg_(&g5, &m82, &three, name.c_str());
        outxmsg_(&g5, &m43, &a, &b, &c, &d);
        // The fields sent follow the placeholders of the text, not the arguments passed, so the
        // version is dropped here.
        outxmsg_(&g1, &m2, &version);  // empty text: no field
        outxmsg_(&g5, &m87, &a, &b, &c);
        outxmsg_(&g5, &m33, &quarter, title.c_str());
        EXPECT_EQ(cap.text(), "");  // nothing on the console while the link exists
    }
    // Six calls give four frames, since messages 87 and 33 of group 5 are not in the set that is
    // sent. Text fields travel without their padding: the 34-character name arrives as out.txt.
    const std::vector<Bytes> expected = {
        Wire().i32(5).i32(5).i32(83).i32(7).i32(4).i32(2006).frame(),
        Wire().i32(5).i32(5).i32(82).i32(3).str("out.txt").frame(),
        Wire().i32(5).i32(5).i32(43).i32(1).i32(2).i32(3).i32(4).frame(),
        Wire().i32(5).i32(1).i32(2).frame(),
    };
    EXPECT_EQ(sent(), expected);
}

TEST_F(CatalogueLinkTest, OnlyTheFixedSetOfMessagesReachesTheFrontEnd) {
    // Every number of every group, each argument pointing at zeros (0, 0.0
    // and empty texts); the fatal ones end with their status.
    static const char zeros[128] = {};
    // The same zero bytes read as integer 0, real 0.0 or an empty text, so one pointer suits every
    // kind of placeholder. Nine are passed whatever the message needs.
    const void* z = zeros;
    std::set<int> fatal;
    for (int g = 1; g <= catalogue.Groups(); ++g) {
        for (int m = 1; m <= catalogue.Count(g); ++m) {
            const Int group = g, message = m;
            try {
                outxmsg_(&group, &message, z, z, z, z, z, z, z, z, z);
            } catch (const FatalStatus& f) {
                EXPECT_EQ(f.status, 2000 + m);
                fatal.insert(g * 1000 + m);
            }
        }
    }
    std::set<int> got;
    for (const Bytes& f : sent()) {
        ASSERT_GE(f.size(), 16u);
        EXPECT_EQ(f[4], 5) << "catalogue code";
        // Four bytes precede the catalogue code; the group starts at byte 8 and the message number
        // at byte 12, low byte first. Group 5, message 83 is stored as 5083. Being a set, it would
        // not show a message sent twice.
        got.insert(f[8] * 1000 + f[12] + 256 * f[13]);
    }
    const std::set<int> expected = {1002, 5040, 5041, 5042, 5043, 5070, 5080, 5081, 5082, 5083, 5084, 5085, 5086};
    EXPECT_EQ(got, expected);
    std::set<int> expected_fatal;
    // In group 2 every number from 10 to 72 is fatal, including those without a text.
    for (int m = 10; m <= 72; ++m) expected_fatal.insert(2000 + m);
    EXPECT_EQ(fatal, expected_fatal);
}

TEST_F(CatalogueLinkTest, FatalDataErrorSendsNothingAndEndsWithItsStatus) {
    const Int g2 = 2, m35 = 35, zero = 0;
    StdoutCapture cap;
    int status = 0;
    try {
        outxmsg_(&g2, &m35);
    } catch (const FatalStatus& f) {
        status = f.status;
    }
    EXPECT_EQ(status, 2035);
    // Reset so that the second check cannot pass or fail on the status left by the first call.
    status = 0;
    try {
        outxmsg_(&g2, &zero, "RUN ABORTED");
    } catch (const FatalStatus& f) {
        status = f.status;
    }
    EXPECT_EQ(status, 2000);
    EXPECT_EQ(cap.text(), "");
    EXPECT_TRUE(sent().empty());
}

TEST_F(CatalogueLinkTest, ALostLinkWhileSendingEndsTheRun) {
    // Sends shortly after the peer closes may still succeed, because the system buffers them
    // before it learns of the loss. The message is therefore repeated up to 1000 times until one
    // call throws. Message 84 of group 5 is used because it is among those that go over the link.
    peer.close();
    const Int g5 = 5, m84 = 84, h = 1;
    EXPECT_THROW(
        {
            for (int k = 0; k < 1000; ++k) outxmsg_(&g5, &m84, &h, &h, &h);
        },
        korva::LinkLost);
}

}  // namespace
