// The branch accessors of the switch service and the re-triangularisation
// start, on branches set up by hand, with their range checks.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "network/records.h"
#include "network/switch_service.h"
#include "support/abort_capture.h"

using namespace korva;

namespace {

// The fixture writes the global records directly before each test. Node n of subsystem 1 stands at
// 10n, so an expected branch voltage can be read off the node numbers.
class SwitchService : public ::testing::Test {
protected:
    void SetUp() override {
        test::use_console();
        // These counts are the upper limits that the out-of-range cases below step over: 2
        // subsystems, 10 and 4 nodes, 3 and 1 branches.
        int2_.NSS = 2;
        s0_.NBUS(1) = 10;
        s0_.NBUS(2) = 4;
        int2_.NBR(1) = 3;
        int2_.NBR(2) = 1;
        for (Int n = 1; n <= 10; ++n) s0_.VNODE(n, 1) = 10.0 * n;
        s0_.VNODE(4, 2) = -7.5;
        branch(1, 1, 7, 3, 1.25);
        branch(2, 1, 9, 0, -0.5);
        branch(3, 1, 0, 2, 2.0);
        branch(1, 2, 0, 4, 0.125);
    }
    // The branch number comes first here, while the routines and their wrappers take the subsystem
    // first. End number 0 stands for ground.
    static void branch(Int b, Int ss, Int from, Int to, double current) {
        branches_.IEF(b, ss) = from;
        branches_.IET(b, ss) = to;
        branches_.CBR(b, ss) = current;
    }
    // The routines take their arguments by address; the by-value parameters give literals an
    // address for the length of the call.
    static double vb(Int ss, Int b) { return vbranch_(&ss, &b); }
    static double cb(Int ss, Int b) { return cbranch_(&ss, &b); }
    static void lower(Int ss, Int n1, Int n2) { setmxinv_(&ss, &n1, &n2); }
};

}  // namespace

TEST_F(SwitchService, BranchVoltageAndCurrent) {
    EXPECT_DOUBLE_EQ(vb(1, 1), 70.0 - 30.0);
    EXPECT_DOUBLE_EQ(vb(1, 2), 90.0);   // to ground
    EXPECT_DOUBLE_EQ(vb(1, 3), -20.0);  // from ground
    // The branch runs from ground to node 4 of subsystem 2, so 0 - (-7.5) = 7.5. Taking node 4 of
    // subsystem 1 instead would give -40.
    EXPECT_DOUBLE_EQ(vb(2, 1), 7.5);    // other subsystem
    EXPECT_DOUBLE_EQ(cb(1, 2), -0.5);
    EXPECT_DOUBLE_EQ(cb(2, 1), 0.125);
}

TEST_F(SwitchService, LowersTheTriangularisationStartToTheLowerNode) {
    struct Case {
        Int n1, n2, before, after;
    };
    // The result is the lowest of the old start and the ends that are not ground: 9 and 0 from 11
    // give 9, while 9 and 8 from 5 leave 5. With both ends at ground it becomes 0.
    for (const Case& c : std::vector<Case>{{7, 3, 11, 3},
                                           {3, 7, 11, 3},
                                           {9, 0, 11, 9},
                                           {0, 4, 11, 4},
                                           {9, 8, 5, 5},   // never raised
                                           {0, 0, 11, 0},  // both ends at ground
                                           {10, 10, 11, 10}}) {
        SCOPED_TRACE(testing::Message() << c.n1 << "," << c.n2 << " from " << c.before);
        s8_.MXINV(1) = c.before;
        s8_.MXINV(2) = 5;
        lower(1, c.n1, c.n2);
        EXPECT_EQ(s8_.MXINV(1), c.after);
        EXPECT_EQ(s8_.MXINV(2), 5);
    }
}

TEST_F(SwitchService, NumbersOutOfRangeEndTheRunUnderTheRoutinesName) {
    struct Fault {
        const char* what;
        std::function<void()> call;
        std::string routine;
        std::string first_line;
    };
    // Limits belong to the subsystem named in the call: branch 2 and node 5 exist in subsystem 1
    // but are out of range in subsystem 2.
    const std::vector<Fault> cases = {
        {"voltage: zero branch", [] { vb(1, 0); }, "VBRANCH", " Zero Branch Number"},
        {"voltage: branch above NBR", [] { vb(2, 2); }, "VBRANCH", "Current Branch# (    2 ) > max Br#    1 in SS  2"},
        {"voltage: subsystem above NSS", [] { vb(3, 1); }, "VBRANCH",
         "Current SS# (  3 ) is greater than max SS#   2"},
        {"current: negative branch", [] { cb(1, -1); }, "CBRANCH", "Negative Branch #   -1 in SS  1"},
        {"current: zero subsystem", [] { cb(0, 1); }, "CBRANCH", " Zero Subsystem Number"},
        {"start: node above NBUS", [] { lower(2, 5, 1); }, "SETMXINV",
         "Current Node# (    5 ) > max Node#    4 in SS  2"},
        {"start: negative node", [] { lower(1, 2, -3); }, "SETMXINV", "Negative Node Number:   -3"},
        {"start: negative subsystem", [] { lower(-1, 2, 3); }, "SETMXINV", "Negative Subsystem Number: -1"},
    };
    for (const Fault& c : cases) {
        SCOPED_TRACE(c.what);
        // Both starts are set again for each case, so the last two checks show that the abort came
        // before either was changed.
        s8_.MXINV(1) = 11;
        s8_.MXINV(2) = 5;
        const test::Ended e = test::run_capturing(c.call);
        ASSERT_TRUE(e.aborted);
        EXPECT_EQ(e.routine, c.routine);
        // This must stop the test when nothing was printed, because front() on an empty vector is
        // undefined.
        ASSERT_FALSE(e.lines.empty());
        EXPECT_EQ(e.lines.front(), c.first_line);
        EXPECT_EQ(s8_.MXINV(1), 11);
        EXPECT_EQ(s8_.MXINV(2), 5);
    }
}
