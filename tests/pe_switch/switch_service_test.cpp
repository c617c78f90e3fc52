// The switch service on branches set up by hand: the two states a model
// declares, closing and opening with the check handed to the event search,
// ideal ON states, and the checks of its arguments.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "kernel/records.h"
#include "network/records.h"
#include "network/switch_service.h"
#include "support/abort_capture.h"
#include "support/network_records.h"

using namespace korva;
using namespace korva::test;

namespace {

// kNodes + 1 is the value the tests put into MXINV before a call. It lies above the nodes of all
// four branches (9 is the highest), so a smaller value afterwards shows that the call itself
// recorded the node of its branch.
constexpr Int kSs = 1;
constexpr Int kNodes = 10;

class SwitchStates : public ::testing::Test {
protected:
    // The tests address the branches by number, and the numbers come from the order of the add
    // calls. A branch added at the end would still move the limits that the fault cases rely on:
    // they take 5 as out of range and expect "max Br#    4" in the message.
    void SetUp() override {
        reset_network_records();
        int2_.NSS = 1;
        s0_.NBUS(kSs) = kNodes;
        add(7, 3, true);   // 1: switch between nodes 7 and 3
        add(9, 0, true);   // 2: switch from node 9 to ground
        add(4, 5, false);  // 3: not a switch
        add(0, 6, true);   // 4: switch from ground to node 6
        s8_.MXINV(kSs) = kNodes + 1;
    }
    // Raises the branch count first and uses the new count as the index, so numbering starts at 1
    // after the reset. Node 0 stands for ground at either end.
    static void add(Int from, Int to, bool is_switch) {
        const Int b = ++int2_.NBR(kSs);
        branches_.IEF(b, kSs) = from;
        branches_.IET(b, kSs) = to;
        branches_.SWITCH(b, kSs) = to_logical(is_switch);
    }
    // The service takes its arguments by address, so the helper passes its own copies. The name
    // goes with its length; in the fault cases it comes back as the routine that ended the run.
    static void init(Int brn, double ron, double roff, double eon, double eoff, const std::string& name = "BREAKER") {
        Int ss = kSs;
        korva_initswbr__(&ss, &brn, &ron, &roff, &eon, &eoff, name.data(), static_cast<Len>(name.size()));
    }
    static void on(Int brn, Int iorv, double level) {
        Int ss = kSs;
        korva_turnon__(&ss, &brn, &iorv, &level);
    }
    static void off(Int brn, Int iorv, double level) {
        Int ss = kSs;
        korva_turnoff__(&ss, &brn, &iorv, &level);
    }
    // A closed, ideal, armed state with a pending event, whatever the
    // service must overwrite.
    static void dirty(Int b) {
        // The values are picked to differ from what the service should leave behind: no case
        // expects a conductance of 123, for instance. The bad-argument test reads GEQ 123 and IORV
        // -13 the other way round, as proof that a refused call changed nothing.
        auto& br = branches_;
        br.OPENBR(b, kSs) = kFalse;
        br.IDEALBR(b, kSs) = kTrue;
        br.GEQ(b, kSs) = 123.0;
        br.EBR(b, kSs) = br.EBRD(b, kSs) = 9.0;
        br.SOURCE(b, kSs) = kTrue;
        br.SWLVL(b, kSs) = 0.25;
        int1_.IORV(b, kSs) = -13;
        int1_.SWFRAC(b, kSs) = 0.3;
    }
};

}  // namespace

TEST_F(SwitchStates, SetUpLeavesTheBranchOpenWhateverItWas) {
    struct Case {
        const char* what;
        Int brn;  // as passed
        Int b;    // the branch meant
        double ron, roff, eon, eoff;
        Int mxinv;  // lower non-ground node of the branch
    };
    // The last column follows from the nodes set up in the fixture: branch 1 joins 7 and 3, which
    // gives 3; branch 2 joins 9 and ground, which gives 9, since ground does not count; branch 4
    // joins ground and 6, which gives 6.
    const std::vector<Case> cases = {
        {"between two nodes", 1, 1, 0.005, 1e6, 0.7, 0.0, 3},
        {"to ground, OFF source", 2, 2, 0.01, 1e5, 0.0, 0.2, 9},
        {"negative number names the same branch", -4, 4, 1.0, 50.0, 0.0, 0.0, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dirty(c.b);
        // Put back in each round so that the node checked below comes from this call and not from
        // an earlier case, whose 3 would be lower than the 9 and 6 expected later.
        s8_.MXINV(kSs) = kNodes + 1;
        init(c.brn, c.ron, c.roff, c.eon, c.eoff);
        const auto& br = branches_;
        EXPECT_TRUE(is_true(br.OPENBR(c.b, kSs)));
        EXPECT_FALSE(is_true(br.IDEALBR(c.b, kSs)));
        EXPECT_DOUBLE_EQ(br.GEQ(c.b, kSs), 1.0 / c.roff);
        EXPECT_DOUBLE_EQ(br.GEQOFF(c.b, kSs), 1.0 / c.roff);
        EXPECT_DOUBLE_EQ(br.GEQON(c.b, kSs), 1.0 / c.ron);
        // Source voltages are stored with their sign turned: EON 0.7 becomes EBRON -0.7. For a
        // zero voltage the expected value is -0.0, which compares equal to 0.0, so either sign of
        // zero passes.
        EXPECT_EQ(br.EBRON(c.b, kSs), -c.eon);
        EXPECT_EQ(br.EBROFF(c.b, kSs), -c.eoff);
        EXPECT_EQ(br.EBR(c.b, kSs), -c.eoff);
        EXPECT_EQ(br.EBRD(c.b, kSs), -c.eoff);
        // Set-up leaves the switch open, so the OFF voltage alone decides the flag. The first case
        // has EON 0.7 but EOFF 0 and must not be marked as a source.
        EXPECT_EQ(is_true(br.SOURCE(c.b, kSs)), c.eoff != 0.0);
        EXPECT_EQ(int1_.IORV(c.b, kSs), 6);
        EXPECT_EQ(br.SWLVL(c.b, kSs), 0.0);
        EXPECT_EQ(int1_.SWFRAC(c.b, kSs), 1.5);
        EXPECT_EQ(s8_.MXINV(kSs), c.mxinv);
        EXPECT_FALSE(is_true(s0_.IDEALSS(kSs)));
    }
    // 0.005 ohm is well above the ideal limit 1/GIDEAL = 1e-8 ohm.
    EXPECT_DOUBLE_EQ(branches_.GEQON(1, kSs), 200.0);
}

TEST_F(SwitchStates, ClosingAndOpeningTakeTheirStateAndTheCheck) {
    init(1, 0.005, 1e6, 0.7, 0.0);
    init(2, 0.01, 1e5, 0.0, 0.0);
    struct Op {
        const char* what;
        bool close;
        Int brn, b;
        Int iorv;
        double level;
        double geq, ebr;
        bool source;
        Int mxinv;
    };
    // Expected conductances are the reciprocals of the resistances given to init above: 1/0.005 =
    // 200 and 1/1e6 = 1e-6 for branch 1, 1/0.01 = 100 and 1/1e5 = 1e-5 for branch 2. The rows
    // share only those stored states, because the loop dirties the branch again before each call.
    const std::vector<Op> ops = {
        {"close with EON 0.7", true, 1, 1, -13, 0.0, 200.0, -0.7, true, 3},
        {"open again", false, 1, 1, 3, 0.0, 1e-6, 0.0, false, 3},
        {"close with EON 0", true, 2, 2, 13, -0.05, 100.0, 0.0, false, 9},
        {"timed opening armed while closed, by negative number", true, -2, 2, 8, 0.125, 100.0, 0.0, false, 9},
        {"open to ground", false, 2, 2, 6, 0.0, 1e-5, 0.0, false, 9},
    };
    for (const Op& o : ops) {
        SCOPED_TRACE(o.what);
        dirty(o.b);
        // dirty marks the branch ideal, but both switches here have a finite ON conductance, so
        // the flag is cleared to give the call a state that fits them.
        branches_.IDEALBR(o.b, kSs) = kFalse;
        s8_.MXINV(kSs) = kNodes + 1;
        if (o.close) {
            on(o.brn, o.iorv, o.level);
        } else {
            off(o.brn, o.iorv, o.level);
        }
        const auto& br = branches_;
        EXPECT_EQ(is_true(br.OPENBR(o.b, kSs)), !o.close);
        EXPECT_DOUBLE_EQ(br.GEQ(o.b, kSs), o.geq);
        EXPECT_EQ(br.EBR(o.b, kSs), o.ebr);
        EXPECT_EQ(br.EBRD(o.b, kSs), o.ebr);  // no ramp across the switching
        EXPECT_EQ(is_true(br.SOURCE(o.b, kSs)), o.source);
        EXPECT_EQ(int1_.IORV(o.b, kSs), o.iorv);
        EXPECT_EQ(br.SWLVL(o.b, kSs), o.level);
        EXPECT_FALSE(is_true(br.IDEALBR(o.b, kSs)));
        EXPECT_EQ(s8_.MXINV(kSs), o.mxinv);
    }
}

TEST_F(SwitchStates, AnIdealOnStateIsEliminatedOnlyWhileClosed) {
    // RON below 1/GIDEAL: the closed switch is ideal.
    init(1, 1e-9, 1e6, 0.0, 0.0);
    // 1e-9 ohm would give 1e9, above the limit of 1e8, so the service stores 0 instead. A zero
    // GEQON is how an ideal ON state is recorded, which the last part of this test uses directly.
    EXPECT_EQ(branches_.GEQON(1, kSs), 0.0);
    // The subsystem is marked at set-up already, while the branch is still open and not itself
    // ideal.
    EXPECT_TRUE(is_true(s0_.IDEALSS(kSs)));
    EXPECT_FALSE(is_true(branches_.IDEALBR(1, kSs)));
    on(1, 6, 0.0);
    EXPECT_TRUE(is_true(branches_.IDEALBR(1, kSs)));
    EXPECT_EQ(branches_.GEQ(1, kSs), 0.0);
    off(1, 6, 0.0);
    EXPECT_FALSE(is_true(branches_.IDEALBR(1, kSs)));
    EXPECT_DOUBLE_EQ(branches_.GEQ(1, kSs), 1e-6);

    // A non-ideal switch never becomes ideal.
    init(2, 0.005, 1e6, 0.0, 0.0);
    on(2, 6, 0.0);
    EXPECT_FALSE(is_true(branches_.IDEALBR(2, kSs)));

    // An ON state made ideal after set-up (as a breaker does with new
    // resistances on a snapshot start) marks its subsystem when closed, so
    // that the ideal-branch elimination takes it in.
    s0_.IDEALSS(kSs) = kFalse;
    // Writing the zero directly goes round init, and the subsystem mark was cleared just before,
    // so the mark checked at the end can come only from the closing call.
    branches_.GEQON(2, kSs) = 0.0;
    on(2, 6, 0.0);
    EXPECT_TRUE(is_true(branches_.IDEALBR(2, kSs)));
    EXPECT_TRUE(is_true(s0_.IDEALSS(kSs)));
}

TEST_F(SwitchStates, BadArgumentsEndTheRunWithoutTouchingTheBranch) {
    struct Fault {
        const char* what;
        std::function<void()> call;
        std::string routine;
        std::string first_line;
    };
    // In the second case 1e-9 is larger than the ON resistance 0, so it gets past the first check
    // and fails against the 1e-8 limit. The most negative integer is written as a difference
    // because its magnitude does not fit an int; for the same reason it cannot be turned into a
    // branch number, and the message shows stars in its place.
    const std::vector<Fault> cases = {
        {"OFF resistance equal to ON", [] { init(1, 5.0, 5.0, 0, 0); }, "BREAKER",
         " OFF resistance of switch must be larger than ON res."},
        {"OFF resistance below the ideal limit", [] { init(1, 0.0, 1e-9, 0, 0, "PESWITCH"); }, "PESWITCH",
         " OFF resistance of switch must be > "},
        {"zero branch", [] { init(0, 1, 10, 0, 0); }, "BREAKER", " Zero Branch Number"},
        {"branch above NBR", [] { init(5, 1, 10, 0, 0); }, "BREAKER",
         "Current Branch# (    5 ) > max Br#    4 in SS  1"},
        {"negative branch whose magnitude is above NBR", [] { init(-5, 1, 10, 0, 0); }, "BREAKER",
         "Current Branch# (    5 ) > max Br#    4 in SS  1"},
        {"most negative number", [] { init(-2147483647 - 1, 1, 10, 0, 0); }, "BREAKER",
         "Negative Branch #*****"},
        {"branch without switch attribute", [] { init(3, 1, 10, 0, 0); }, "BREAKER",
         "Branch#    3 does not have a switch attribute."},
        {"close: negative branch above NBR", [] { on(-9, 6, 0.0); }, "TURNON",
         "Current Branch# (    9 ) > max Br#    4 in SS  1"},
        {"open: zero branch", [] { off(0, 6, 0.0); }, "TURNOFF", " Zero Branch Number"},
        {"close: subsystem above NSS",
         [] {
             // Calls the service directly because the on helper always passes subsystem 1, while
             // the fixture sets NSS to 1 and the case needs 2.
             Int ss = 2, b = 1, iorv = 6;
             double level = 0.0;
             korva_turnon__(&ss, &b, &iorv, &level);
         },
         "TURNON", "Current SS# (  2 ) is greater than max SS#   1"},
    };
    for (const Fault& c : cases) {
        SCOPED_TRACE(c.what);
        // Branch 1 gets the marker values even when the call names another branch, so a call that
        // wrongly falls back on it is noticed too.
        dirty(1);
        s8_.MXINV(kSs) = kNodes + 1;
        const Ended e = run_capturing(c.call);
        ASSERT_TRUE(e.aborted);
        EXPECT_EQ(e.routine, c.routine);
        // Must stop the test on failure, since front() on an empty list is undefined.
        ASSERT_FALSE(e.lines.empty());
        EXPECT_EQ(e.lines.front().substr(0, c.first_line.size()), c.first_line);
        EXPECT_EQ(branches_.GEQ(1, kSs), 123.0);
        EXPECT_EQ(int1_.IORV(1, kSs), -13);
        EXPECT_EQ(s8_.MXINV(kSs), kNodes + 1);
    }
    // The limit printed is 1/GIDEAL.
    const Ended e = run_capturing([] { init(1, 0.0, 1e-9, 0, 0); });
    ASSERT_FALSE(e.lines.empty());
    const std::string& line = e.lines.front();
    // Reads the number printed after the '>' sign. The tolerance of 1e-20 is far below the 1e-8
    // expected, so a limit printed with few digits passes only if those digits are exact.
    EXPECT_NEAR(std::strtod(line.c_str() + line.find('>') + 1, nullptr), 1e-8, 1e-20);
}

TEST(DeviceNames, KindsHaveTheirTwelveCharacterNames) {
    const std::vector<std::pair<Int, std::string>> names = {
        {0, "Diode:      "}, {1, "Thyristor   "}, {2, "GTO:        "},  {3, "IGBT:       "},
        {4, "MOSFET:     "}, {5, "Transistor: "}, {6, "PESwitch:   "}, {-1, "PESwitch:   "}};
    for (const auto& [kind, want] : names) {
        char name[16];
        std::fill(std::begin(name), std::end(name), '#');
        // The length passed is 14, two more than the names have, to show that the rest is filled
        // with blanks. No terminator is expected: the text is read back by length, and the '#'
        // after it must survive.
        korva_switchname__(&kind, name, 14);
        EXPECT_EQ(std::string(name, 14), want + "  ") << kind;
        EXPECT_EQ(name[14], '#');
    }
}

TEST(SafetyNotice, ADeviceReportsAtMostTwice) {
    reset_network_records();
    // The caller keeps the count between calls, which is how the routine knows what it has
    // reported. The first call gives the plain line, the second the one marked (Multiple), the
    // third nothing, and the count stays at 2.
    double count = 0.0;
    const Int kind = 1, brn = 12, ss = 3;
    std::vector<std::string> lines;
    for (int call = 0; call < 3; ++call) {
        const Ended e = run_capturing([&] { korva_safety_msg__(&count, &kind, &brn, &ss); });
        lines.insert(lines.end(), e.lines.begin(), e.lines.end());
    }
    EXPECT_EQ(lines, (std::vector<std::string>{"Thyristor   Safety off: SS#  3   Br#   12",
                                               "Thyristor   Safety off: SS#  3   Br#   12 (Multiple)"}));
    EXPECT_EQ(count, 2.0);
}

TEST(DiscontinuedThyristor, EndsTheRunWithItsNotice) {
    reset_network_records();
    const Int i = 1;
    const double d = 0.0;
    // One integer and one real serve for all twelve arguments, since the test is about the notice
    // and not about any result.
    const Ended e = run_capturing([&] { thyr25_(&i, &i, &i, &d, &d, &i, &d, &d, &d, &d, &d, &d); });
    EXPECT_TRUE(e.aborted);
    EXPECT_EQ(e.routine, "THYR25");
    ASSERT_FALSE(e.lines.empty());
    EXPECT_EQ(e.lines.front(), " THYR25 has been discontinued and cannot be supported");
}
