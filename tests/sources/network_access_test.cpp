// Node-voltage and branch-current accessors on network records set up by
// hand, with their range checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "casefiles/network_access.h"
#include "casefiles/records.h"
#include "kernel/records.h"
#include "network/records.h"
#include "support/abort_capture.h"

using namespace korva;

namespace {

// Fixture with 5 nodes and 3 branches in subsystem 1, and 3 nodes and 2 branches in subsystem 2.
// The records are global and outlive a test, so SetUp writes again what the tests share, and a
// test that needs further fields has to set them itself.
class Access : public ::testing::Test {
protected:
    void SetUp() override {
        test::use_console();
        // Stands for a step after the first, which keeps the CDC notice on parallel branches quiet
        // unless a test turns DATAINIT on.
        s1_.DATAINIT = kFalse;
        int2_.NSS = 2;
        s0_.NBUS(1) = 5;
        s0_.NBUS(2) = 3;
        int2_.NBR(1) = 3;
        int2_.NBR(2) = 2;
        for (Int n = 1; n <= 5; ++n) {
            // The two voltage arrays differ in sign and scale, so an accessor that reads the wrong
            // one is caught: node 3 is 4.5 in VNODE and -6 in VSOL.
            s0_.VNODE(n, 1) = 1.5 * n;
            spcial_.VSOL(n) = -2.0 * n;
        }
        // Differs from the 4.5 of node 3 in subsystem 1, so a mixed-up subsystem index shows.
        s0_.VNODE(3, 2) = 100.0;
        // Subsystem 1: 1 -> 2, 3 -> ground, ground -> 4.
        branch(1, 1, 1, 2, 1.5);
        branch(2, 1, 3, 0, 0.7);
        branch(3, 1, 0, 4, 0.9);
        branch(1, 2, 2, 3, 4.0);
        branch(2, 2, 3, 2, -3.0);  // parallel to branch 1, reversed
    }
    // The records are indexed by branch first and subsystem second, while the IVDCNEW accessor
    // takes the subsystem first. Source and DEFRDBR start switched off, so a test turns on only
    // what it needs.
    static void branch(Int b, Int ss, Int from, Int to, double current) {
        branches_.IEF(b, ss) = from;
        branches_.IET(b, ss) = to;
        branches_.CBR(b, ss) = current;
        branches_.SOURCE(b, ss) = kFalse;
        branches_.DEFRDBR(b, ss) = kFalse;
        branches_.THISBR(b, ss) = 0;
    }
    // The accessors take their arguments by address; these wrappers give the values one, so that
    // tests can pass literals. The subsystem comes first here but last in cdc.
    static double vvdc(Int ss, Int n1, Int n2) { return korva_vvdc__(&ss, &n1, &n2); }
    static double vnode(Int ss, Int n) { return korva_vnode__(&ss, &n); }
    static double vvdcnew(Int n1, Int n2) { return korva_vvdcnew__(&n1, &n2); }
    static double vnewnode(Int n) { return korva_vnewnode__(&n); }
    static double cdc(Int n1, Int n2, Int ss) { return cdc_(&n1, &n2, &ss); }
    static double ivdcnew(Int ss, Int b, double x, bool start, bool instant) {
        const Logical f1 = to_logical(start), f2 = to_logical(instant);
        return korva_ivdcnew__(&ss, &b, &x, &f1, &f2);
    }
};

}  // namespace

TEST_F(Access, NodeVoltagesWithGroundAsZero) {
    // The result is the first node minus the second, with node 0 counted as zero volts; nodes 0
    // and 5 therefore give 0 - 7.5.
    EXPECT_DOUBLE_EQ(vvdc(1, 3, 1), 4.5 - 1.5);
    EXPECT_DOUBLE_EQ(vvdc(1, 3, 0), 4.5);
    EXPECT_DOUBLE_EQ(vvdc(1, 0, 5), -7.5);
    EXPECT_DOUBLE_EQ(vvdc(1, 0, 0), 0.0);
    EXPECT_DOUBLE_EQ(vvdc(2, 3, 0), 100.0);
    EXPECT_DOUBLE_EQ(vnode(1, 5), 7.5);
    EXPECT_DOUBLE_EQ(vnode(1, 0), 0.0);
    EXPECT_DOUBLE_EQ(vvdcnew(2, 5), -4.0 + 10.0);
    EXPECT_DOUBLE_EQ(vvdcnew(0, 1), 2.0);
    EXPECT_DOUBLE_EQ(vvdcnew(0, 0), 0.0);
    EXPECT_DOUBLE_EQ(vnewnode(4), -8.0);
    EXPECT_DOUBLE_EQ(vnewnode(0), 0.0);
}

TEST_F(Access, CurrentBetweenTwoNodes) {
    // The current counts as positive from the second node to the first. Naming one node twice asks
    // for its branch to ground, positive when leaving the node, which is why 0.9 flowing from
    // ground into node 4 reads -0.9.
    EXPECT_DOUBLE_EQ(cdc(2, 1, 1), 1.5);   // from node 1 to node 2: the branch's direction
    EXPECT_DOUBLE_EQ(cdc(1, 2, 1), -1.5);
    EXPECT_DOUBLE_EQ(cdc(3, 3, 1), 0.7);   // the branch from node 3 to ground
    EXPECT_DOUBLE_EQ(cdc(4, 4, 1), -0.9);  // the branch from ground to node 4
    EXPECT_DOUBLE_EQ(cdc(0, 3, 1), 0.7);
    // Branch 2 carries -3 from node 3 to node 2, which is another 3 from node 2 to node 3. The
    // result is still 4 and not the sum of 7.
    EXPECT_DOUBLE_EQ(cdc(3, 2, 2), 4.0);   // the first of two parallel branches
}

TEST_F(Access, ParallelBranchesAreReportedOnTheFirstStepOnly) {
    s1_.DATAINIT = kTrue;
    double got = 0.0;
    test::Ended e = test::run_capturing([&] { got = cdc(2, 3, 2); });
    EXPECT_FALSE(e.aborted);
    // Branch 1 carries 4 from node 2 to node 3, and the call asks for the opposite direction. The
    // notice does not change the returned value.
    EXPECT_DOUBLE_EQ(got, -4.0);
    const std::vector<std::string> want = {" Inappropriate use of obsolete function CDC",
                                           " to measure current across parallel branches",
                                           " between nodes:  2 3",
                                           " Use CBR array to measure current through a branch",
                                           " See KORVA Help on Writing Your Own Model"};
    EXPECT_EQ(e.lines, want);

    e = test::run_capturing([&] { got = cdc(2, 1, 1); });  // a single branch: no notice
    EXPECT_TRUE(e.lines.empty());

    // The same call as the first one, now on a later step: the value stays and the notice goes.
    s1_.DATAINIT = kFalse;
    e = test::run_capturing([&] { got = cdc(2, 3, 2); });
    EXPECT_TRUE(e.lines.empty());
    EXPECT_DOUBLE_EQ(got, -4.0);
}

TEST_F(Access, BranchCurrentAtAFractionOfTheInterval) {
    // Branch 1 of subsystem 1 from node 1 to node 2: v = VSOL(1) - VSOL(2) = 2.
    const double v = 2.0;
    // The present and previous values all differ, so each expected result shows which ones were
    // used. From EBRD to EBR the source rises by 2, and from CCBRD to CCBR the history falls by
    // 0.4.
    branches_.GEQ(1, 1) = 0.5;
    branches_.EBR(1, 1) = 3.0;
    branches_.EBRD(1, 1) = 1.0;
    branches_.CCBR(1, 1) = 0.2;
    branches_.CCBRD(1, 1) = 0.6;
    // SetUp does not touch BRCHG or EXTRAPOLATE, so both are fixed here; the expected values below
    // are for both switched off.
    branches_.BRCHG(1) = kFalse;
    branches_.THISBR(1, 1) = 0;
    options_.EXTRAPOLATE(1) = kFalse;
    const double x = 0.25;

    struct Case {
        const char* what;
        bool source, defrd, start, instant;
        double e, hist;  // source voltage and history current expected
    };
    // With x = 0.25 the extrapolated source is 3 + 0.5 = 3.5, giving (2 + 3.5) * 0.5 + 0.2 = 2.95.
    // Interpolated it is 1 + 0.5 = 1.5, giving 1.95. The start of the step gives (2 + 1) * 0.5 +
    // 0.6 = 2.1.
    const std::vector<Case> cases = {
        {"no source", false, false, false, false, 0.0, 0.2},
        {"source extrapolated from the previous step", true, false, false, false, 3.0 + 2.0 * x, 0.2},
        {"source interpolated at an instant", true, false, false, true, 1.0 + 2.0 * x, 0.2},
        {"start of the step takes the previous values", true, false, true, false, 1.0, 0.6},
        {"model history interpolated at an instant", false, true, false, true, 0.0, 0.6 - 0.4 * x},
        {"model history extrapolated", false, true, false, false, 0.0, 0.2 - 0.4 * x},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        branches_.SOURCE(1, 1) = to_logical(c.source);
        branches_.DEFRDBR(1, 1) = to_logical(c.defrd);
        EXPECT_NEAR(ivdcnew(1, 1, x, c.start, c.instant), (v + c.e) * 0.5 + c.hist, 1e-12);
    }
}

TEST_F(Access, BranchCurrentPointsIstorxAtTheBranchsRecord) {
    branches_.THISBR(2, 1) = 37;
    storage_.STORI(37) = 0;
    // Starts away from 37, so the value checked below can only come from the call.
    storage_.ISTORX = 1;
    ivdcnew(1, 2, 0.0, false, false);
    EXPECT_EQ(storage_.ISTORX, 37);
}

TEST_F(Access, NumbersOutOfRangeEndTheRunUnderTheAccessorsName) {
    struct Fault {
        const char* what;
        std::function<void()> call;
        std::string routine;
        std::vector<std::string> lines;  // before the abort block
    };
    // Several numbers lie just one past their limit, such as node 4 of 3 or branch 3 of 2. The
    // solution accessors are checked against 200 rather than NBUS. In the last case both nodes are
    // valid, so the range checks pass and the search for a branch fails.
    const std::vector<Fault> cases = {
        {"voltage: zero subsystem", [] { vvdc(0, 1, 2); }, "VVDC", {" Zero Subsystem Number"}},
        {"voltage: node above NBUS", [] { vvdc(2, 1, 4); }, "VVDC",
         {"Current Node# (    4 ) > max Node#    3 in SS  2"}},
        {"voltage: negative node", [] { vvdc(1, -1, 0); }, "VVDC", {"Negative Node Number:   -1"}},
        {"node voltage: subsystem above NSS", [] { vnode(3, 1); }, "VNODE",
         {"Current SS# (  3 ) is greater than max SS#   2"}},
        {"node voltage: node above NBUS", [] { vnode(1, 6); }, "VNODE",
         {"Current Node# (    6 ) > max Node#    5 in SS  1"}},
        {"solution voltage: node beyond the solution", [] { vvdcnew(201, 0); }, "VVDCNEW",
         {"Current Node# (  201 ) > max Node#  200"}},
        {"solution node: negative", [] { vnewnode(-2); }, "VNEWNODE", {"Negative Node Number:   -2"}},
        {"branch current: branch above NBR", [] { ivdcnew(2, 3, 0.0, false, false); }, "IVDCNEW",
         {"Current Branch# (    3 ) > max Br#    2 in SS  2"}},
        {"branch current: zero branch", [] { ivdcnew(1, 0, 0.0, false, false); }, "IVDCNEW",
         {" Zero Branch Number"}},
        {"node-pair current: bad subsystem", [] { cdc(1, 2, 5); }, "CDC",
         {"Current SS# (  5 ) is greater than max SS#   2"}},
        {"node-pair current: node above NBUS", [] { cdc(9, 2, 1); }, "CDC",
         {"Current Node# (    9 ) > max Node#    5 in SS  1"}},
        {"node-pair current: no branch", [] { cdc(5, 1, 1); }, "CDC", {" No branch between nodes 5 1"}},
    };
    for (const Fault& c : cases) {
        SCOPED_TRACE(c.what);
        const test::Ended e = test::run_capturing(c.call);
        ASSERT_TRUE(e.aborted);
        EXPECT_EQ(e.routine, c.routine);
        // The extra line is the rule that opens the abort block; without this check the range and
        // the index below could run past the end of e.lines.
        ASSERT_GE(e.lines.size(), c.lines.size() + 1);
        // Leading blanks are part of the expected text, as run_capturing strips only trailing
        // ones.
        EXPECT_EQ(std::vector<std::string>(e.lines.begin(), e.lines.begin() + static_cast<long>(c.lines.size())),
                  c.lines);
        EXPECT_EQ(e.lines[c.lines.size()], " " + std::string(57, '='));
        const std::string by = " ERROR: Abnormal termination of KORVA by " + c.routine;
        // The closing message is looked for anywhere in the output, so its place within the abort
        // block is not fixed.
        EXPECT_NE(std::find(e.lines.begin(), e.lines.end(), by), e.lines.end());
    }
}
