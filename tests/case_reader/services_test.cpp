// The argument checks with their messages and the abort under the caller's
// name, the notice for discontinued components, the conversions and the
// rounding to eight significant digits.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "casefiles/records.h"
#include "casefiles/services.h"
#include "casefiles/routines.h"
#include "kernel/records.h"
#include "kernel/resumed_run.h"
#include "network/records.h"
#include "support/abort_capture.h"
#include "support/case_files.h"

using namespace korva;
using korva::test::abort_block;

namespace {

// Gives the argument checks small, known limits to compare against: two subsystems, and in
// subsystem 1 five nodes and three branches. The tests on this fixture wrap a call in
// run_capturing, then compare the captured lines with the expected message followed by the block
// from abort_block. The limits and the start settings live in shared records, so a test that
// changes a setting from row to row puts it back at its end.
class Checks : public ::testing::Test {
protected:
    // The limits are written after prepare_first_data_run, so nothing that call sets can replace
    // them.
    void SetUp() override {
        test::prepare_first_data_run();
        // With NSS at 2, subsystem 2 is the highest that passes and 3 the lowest that is refused.
        int2_.NSS = 2;
        s0_.NBUS(1) = 5;
        int2_.NBR(1) = 3;
        // Branch 2 has no switch and runs from node 4 to node 7, the two numbers its refusal
        // prints; branch 3 is the one that passes the switch check. The first index is the branch,
        // the second the subsystem.
        branches_.SWITCH(2, 1) = kFalse;
        branches_.IEF(2, 1) = 4;
        branches_.IET(2, 1) = 7;
        branches_.SWITCH(3, 1) = kTrue;
    }
};

// Seven letters and five blanks make the 12 characters. The length passed with the name leaves out
// the literal's terminator, and the abort is expected to show the name without the blanks.
const char kName[] = "MYMODEL     ";  // the caller's 12-character name

// The call is stored instead of being made while the table is built, because a refused argument
// aborts and has to do so inside run_capturing.
struct CheckCase {
    const char* what;
    std::function<int()> call;
    std::vector<std::string> message;  // empty: the argument passes
};

// These wrappers take numbers by value so that a table row can pass literals; the checks
// themselves want addresses. The closing 12 is the length of kName.
int ssn(Int ss) { return korva_testssn__(kName, &ss, 12); }
// The node or branch comes first and the subsystem second, so nn(8, 1) asks for node 8 in
// subsystem 1.
int nn(Int node, Int ss) { return korva_testnn__(kName, &node, &ss, 12); }
int brn(Int b, Int ss) { return korva_testbrn__(kName, &b, &ss, 12); }
int swa(Int b, Int ss) { return korva_testswa__(kName, &b, &ss, 12); }

}  // namespace

// Covers both sides of each limit: the highest number allowed passes silently, and zero, negative
// and too large numbers have wordings of their own.
TEST_F(Checks, EachFailureHasItsMessageAndEndsUnderTheCallersName) {
    // Where both arguments are wrong, the expected text shows the order of the tests: nn(99, 0)
    // reports the zero subsystem and says nothing of node 99. Branch 0 gets only the first of the
    // two switch lines, since it has no end nodes to print.
    const std::vector<CheckCase> cases = {
        {"negative subsystem", [] { return ssn(-1); }, {"Negative Subsystem Number: -1"}},
        {"zero subsystem", [] { return ssn(0); }, {" Zero Subsystem Number"}},
        {"subsystem above NSS", [] { return ssn(3); }, {"Current SS# (  3 ) is greater than max SS#   2"}},
        {"subsystem 2 passes", [] { return ssn(2); }, {}},
        {"node check tests the subsystem first", [] { return nn(99, 0); }, {" Zero Subsystem Number"}},
        {"negative node", [] { return nn(-1, 1); }, {"Negative Node Number:   -1"}},
        {"zero node", [] { return nn(0, 1); }, {" Zero Node Number"}},
        {"node above NBUS", [] { return nn(8, 1); }, {"Current Node# (    8 ) > max Node#    5 in SS  1"}},
        {"node 5 passes", [] { return nn(5, 1); }, {}},
        {"zero branch", [] { return brn(0, 1); }, {" Zero Branch Number"}},
        {"branch above NBR", [] { return brn(4, 1); }, {"Current Branch# (    4 ) > max Br#    3 in SS  1"}},
        {"negative branch is not taken for one above NBR", [] { return brn(-3, 1); },
         {"Negative Branch #   -3 in SS  1"}},
        {"branch 3 passes", [] { return brn(3, 1); }, {}},
        {"branch without switch", [] { return swa(2, 1); },
         {"Branch#    2 does not have a switch attribute.", "FROM and TO Nodes:     4     7"}},
        {"no branch 0 has a switch, nor nodes", [] { return swa(0, 1); },
         {"Branch#    0 does not have a switch attribute."}},
        {"switch check tests the subsystem first", [] { return swa(3, 5); },
         {"Current SS# (  5 ) is greater than max SS#   2"}},
        {"switch branch passes", [] { return swa(3, 1); }, {}},
    };
    for (const CheckCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts at a value no passing check returns, so a 0 afterwards shows that the call came
        // back and set it.
        int rc = -1;
        const test::Ended e = test::run_capturing([&] { rc = c.call(); });
        // A passing argument must leave no trace: no abort, a return of 0 and no output.
        if (c.message.empty()) {
            EXPECT_FALSE(e.aborted);
            EXPECT_EQ(rc, 0);
            EXPECT_EQ(e.out, "");
            continue;
        }
        ASSERT_TRUE(e.aborted);
        EXPECT_EQ(e.routine, "MYMODEL");
        // The whole output is compared, message first and abort block after it, so an extra or
        // repeated line fails as well.
        std::vector<std::string> want = c.message;
        const auto block = abort_block(0, "MYMODEL");
        want.insert(want.end(), block.begin(), block.end());
        EXPECT_EQ(e.lines, want);
    }
}

// On a run resumed from a snapshot a node or subsystem number comes from the
// snapshot's node map: a failure names the snapshot, its MAP record and the
// number; a branch names the snapshot.  A start from data (above) does not.
TEST_F(Checks, OnAResumedRunAFailureNamesTheSnapshot) {
    // These two fields turn the prepared data start into a resumed run; the limits from SetUp
    // still apply.
    assorc_.STARTSRC = "SNAP";
    fnames_.MAPSNAP = "model.snp";
    const std::string resumed = " The run resumed from snapshot file model.snp";
    // The MAP line names whichever number was refused: nn(8, 1) blames node 8, while nn(1, 0)
    // stops at the subsystem and blames the page subsystem list. Branch refusals end with the
    // snapshot line.
    const std::vector<CheckCase> cases = {
        {"zero node", [] { return nn(0, 1); },
         {" Zero Node Number", resumed, " Its MAP record (the node map) gives the node number 0"}},
        {"node above NBUS", [] { return nn(8, 1); },
         {"Current Node# (    8 ) > max Node#    5 in SS  1", resumed,
          " Its MAP record (the node map) gives the node number 8"}},
        {"zero subsystem", [] { return nn(1, 0); },
         {" Zero Subsystem Number", resumed, " Its MAP record (the page subsystem list) gives the subsystem number 0"}},
        {"branch above NBR", [] { return brn(4, 1); }, {"Current Branch# (    4 ) > max Br#    3 in SS  1", resumed}},
        {"branch without switch", [] { return swa(2, 1); },
         {"Branch#    2 does not have a switch attribute.", "FROM and TO Nodes:     4     7", resumed}},
        {"node 5 passes", [] { return nn(5, 1); }, {}},
    };
    for (const CheckCase& c : cases) {
        SCOPED_TRACE(c.what);
        const test::Ended e = test::run_capturing([&] { c.call(); });
        if (c.message.empty()) {
            EXPECT_FALSE(e.aborted);
            EXPECT_EQ(e.out, "");
            continue;
        }
        ASSERT_TRUE(e.aborted);
        std::vector<std::string> want = c.message;
        const auto block = abort_block(0, "MYMODEL");
        want.insert(want.end(), block.begin(), block.end());
        EXPECT_EQ(e.lines, want);
    }
}

// A count or index kept in the storage that is not a whole number in its
// range names the slot it is kept in; on the first step of a resumed run,
// whose storage is the snapshot's, the snapshot and its record of the slot.
// A value kept elsewhere is named by its value alone.
TEST_F(Checks, AStoredIndexRefusedNamesItsSlotAndTheSnapshotItCameFrom) {
    // The refused values break the rule 2 .. 10 in different ways: 1e30 is larger than a 64-bit
    // integer can hold, 100 is whole but too large, 2.5 lies in the range but is not whole, and -4
    // is too small.
    s2_.STOR(91) = 1e30;
    storage_.STORI(12) = 100;
    nivlov3_.STOF(3) = 2.5;
    // A local variable lies in none of the three storage arrays, so there is no slot to name. The
    // lambda captures it by reference to hand over this very variable.
    const double elsewhere = -4.0;
    fnames_.MAPSNAP = "fault.snp";
    const std::string refused = " NEWSNC: a count or index kept in its storage is not a whole number in 2 .. 10";
    const struct {
        const char* what;
        bool resumed;
        std::function<void()> call;
        std::vector<std::string> lines;  // after the first two
    } cases[] = {
        {"STOR on a data start", false, [] { stored_index("NEWSNC", s2_.STOR(91), 2, 10); },
         {" NEWSNC: it is kept in STOR(91)"}},
        {"STOR on a resumed run", true, [] { stored_index("NEWSNC", s2_.STOR(91), 2, 10); },
         {" The run resumed from snapshot file fault.snp", " Its STOR record gives STOR(91) = 1e+30"}},
        {"STORI", true, [] { stored_index("NEWSNC", storage_.STORI(12), 2, 10); },
         {" The run resumed from snapshot file fault.snp", " Its STORI record gives STORI(12) = 100"}},
        {"STOF", false, [] { stored_index("NEWSNC", nivlov3_.STOF(3), 2, 10); }, {" NEWSNC: it is kept in STOF(3)"}},
        {"a value kept elsewhere", false, [&elsewhere] { stored_index("NEWSNC", elsewhere, 2, 10); }, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The first step of a resumed run needs both settings, so they are switched together for
        // each row.
        assorc_.STARTSRC = c.resumed ? "SNAP" : "DATA";
        s1_.RUNINIT = c.resumed ? kTrue : kFalse;
        const test::Ended e = test::run_capturing(c.call);
        ASSERT_TRUE(e.aborted);
        EXPECT_EQ(e.routine, "NEWSNC");
        // Stops here when output is short, because the next checks index the first two lines.
        ASSERT_GE(e.lines.size(), 2u) << e.out;
        EXPECT_EQ(e.lines[0], refused);
        // Only the start of the value line is fixed; how the number is printed is left open.
        EXPECT_EQ(e.lines[1].rfind(" NEWSNC: its value is", 0), 0u) << e.out;
        // The first two lines are taken from the output, having just been checked, so that the
        // comparison below can cover the full text.
        std::vector<std::string> want(e.lines.begin(), e.lines.begin() + 2);
        want.insert(want.end(), c.lines.begin(), c.lines.end());
        const auto block = abort_block(0, "NEWSNC");
        want.insert(want.end(), block.begin(), block.end());
        EXPECT_EQ(e.lines, want);
    }
    // The records outlast this test, so the data start is restored for whatever runs next.
    assorc_.STARTSRC = "DATA";
    s1_.RUNINIT = kFalse;
}

// While a run steps, an abort on a run resumed from a snapshot names the
// snapshot once: the refusal's own naming stands, and the abort adds it
// where the refusal did not.  Outside the steps, and on a start from data,
// nothing is added.
TEST_F(Checks, AnAbortWhileAResumedRunStepsNamesTheSnapshotOnce) {
    fnames_.MAPSNAP = "model.snp";
    const std::string resumed = " The run resumed from snapshot file model.snp";
    // The second row goes through a check that prints the snapshot line itself. As the full output
    // is compared, a second copy added by the abort would fail it.
    const struct {
        const char* what;
        bool snapshot;
        bool stepping;
        std::function<void()> call;
        std::vector<std::string> lines;
    } cases[] = {
        {"a check of its own", true, true, [] { quit("MYCHECK", 0); }, {resumed}},
        {"a check that names it", true, true, [] { nn(0, 1); },
         {" Zero Node Number", resumed, " Its MAP record (the node map) gives the node number 0"}},
        {"outside the steps", true, false, [] { quit("MYCHECK", 0); }, {}},
        {"a start from data", false, true, [] { quit("MYCHECK", 0); }, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        assorc_.STARTSRC = c.snapshot ? "SNAP" : "DATA";
        // The RunSteps object marks the steps for as long as it lives. It is built only for
        // stepping rows and destroyed at the end of the iteration, so the next row starts outside
        // the steps.
        std::optional<RunSteps> steps;
        if (c.stepping) steps.emplace();
        const test::Ended e = test::run_capturing(c.call);
        ASSERT_TRUE(e.aborted);
        std::vector<std::string> want = c.lines;
        // The rows abort under two names, MYCHECK and MYMODEL, so the block is built from the name
        // that was captured.
        const auto block = abort_block(0, e.routine);
        want.insert(want.end(), block.begin(), block.end());
        EXPECT_EQ(e.lines, want);
    }
    assorc_.STARTSRC = "DATA";
}

// Uses no fixture, hence its own preparation call. The name is padded to 12 characters and must
// come out without the padding; of the second line only the word Migration is required.
TEST(Migrate, NamesTheComponentAndEnds) {
    test::prepare_first_data_run();
    const test::Ended e = test::run_capturing([] { korva_migrate__("OLDSRC      ", 12); });
    ASSERT_TRUE(e.aborted);
    EXPECT_EQ(e.routine, "OLDSRC");
    ASSERT_GE(e.lines.size(), 2u);
    EXPECT_EQ(e.lines[0], " OLDSRC has been discontinued and cannot be supported");
    EXPECT_NE(e.lines[1].find("Migration"), std::string::npos);
    const auto block = abort_block(0, "OLDSRC");
    EXPECT_TRUE(test::has_block(e.lines, block));
}

// Any nonzero logical counts as true and is normalised: 5 must give the integer 1, not 5.
TEST(Conversions, LogicalIntegerAndReal) {
    const Logical t = kTrue, f = kFalse, other_true = 5;
    EXPECT_EQ(e_btor__(&t), 1.0);
    EXPECT_EQ(e_btor__(&f), 0.0);
    EXPECT_EQ(e_btoi__(&t), 1);
    EXPECT_EQ(e_btoi__(&f), 0);
    EXPECT_EQ(e_btoi__(&other_true), 1);

    struct RealCase {
        double x;
        Logical want;
    };
    // A real is true from a magnitude of one half upwards, whatever its sign: -0.4 is false and
    // -0.5 true. The values of 3.0e12 lie beyond the 32-bit integer range and must still be true.
    for (const RealCase& c : std::vector<RealCase>{{0.4, kFalse},
                                                  {0.6, kTrue},
                                                  {-0.4, kFalse},
                                                  {-0.5, kTrue},
                                                  {0.5, kTrue},
                                                  {0.0, kFalse},
                                                  {3.0e12, kTrue},
                                                  {-3.0e12, kTrue}}) {
        SCOPED_TRACE(c.x);
        EXPECT_EQ(e_rtob__(&c.x), c.want);
    }
    for (const Int i : {0, 1, -1, 42}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(e_itob__(&i), i != 0 ? kTrue : kFalse);
    }
}

// Results are compared for exact equality, not within a tolerance.
TEST(Dclean, RoundsToEightSignificantDigits) {
    struct Case {
        double x;
        double want;
    };
    // Worked example: log10 of 123.456789012 is about 2.09, which rounds to 2, so the last digit
    // kept is 10^(2-7), giving 123.45679. For 0.000987654321987 the logarithm is about -3.005,
    // which rounds to -3, so rounding is to 10^-10 and seven digits remain.
    const std::vector<Case> cases = {
        {123.456789012, 123.45679},
        {-123.456789012, -123.45679},
        {0.000123456789012, 0.00012345679},
        // The scale is taken from the rounded decimal exponent, so a value
        // just below a power of ten keeps one digit less.
        {0.000987654321987, 0.0009876543},
        {9.999999999e10, 1.0e11},
        {1.0e-31, 1.0e-31},  // too small to be rounded
        {0.0, 0.0},
        {5.0, 5.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        EXPECT_EQ(dclean_(&c.x), c.want);
    }
    // Infinity has no finite decimal exponent to scale by, so it has to come back unchanged.
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(dclean_(&inf), inf);
}
