// The network step on small circuits set up directly in the records, against
// closed forms and against the trapezoidal recurrence of the same circuit
// computed here.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <regex>
#include <string>
#include <vector>

#include "casefiles/records.h"
#include "kernel/records.h"
#include "network/finite_check.h"
#include "network/records.h"
#include "network/solution.h"
#include "network_fixture.h"
#include "support/abort_capture.h"
#include "support/network_records.h"

using namespace korva;
using namespace korva::test;

namespace {

constexpr double kDelt = 50e-6;

// The run clock of step n of a start from data.
void at_step(Int n) {
    ctrl_.NSTEP = n;
    s1_.TIME = n * kDelt;
    s1_.DATAINIT = s1_.RUNINIT = to_logical(n == 0);
}

class Step : public ::testing::Test {
protected:
    void SetUp() override {
        reset_network_records();
        s1_.DELT = kDelt;
    }
};

}  // namespace

// Subsystem 1: a Norton source J with conductance Gn at node 1 feeding
// R1 (node 1 to 2) and R2 (node 2 to ground).  Subsystem 2 has no nodes.
// Subsystem 3: a Thevenin source 100 kV behind 1 ohm from ground into node
// 1, loaded by 9 ohm.
TEST_F(Step, ResistiveNetworksMatchTheirClosedForms) {
    const double r1 = 10.0, r2 = 5.0;
    const Int b12 = add_rlc_branch(1, 1, 2, r1, 0.0, 0.0, kDelt);
    const Int b20 = add_rlc_branch(1, 2, 0, r2, 0.0, 0.0, kDelt);
    s0_.NBUS(1) = 2;
    s0_.NBUS(2) = 0;
    const Int src = add_rlc_branch(3, 0, 1, 1.0, 0.0, 0.0, kDelt, 100.0);
    const Int load = add_rlc_branch(3, 1, 0, 9.0, 0.0, 0.0, kDelt);
    s0_.NBUS(3) = 1;
    int2_.NSS = 3;

    struct StepCase {
        double j;
        double gn;
    };
    const std::vector<StepCase> steps = {{2.0, 0.5}, {3.0, 0.5}, {-1.0, 0.25}, {4.0, 0.25}};
    for (Int n = 0; n < static_cast<Int>(steps.size()); ++n) {
        SCOPED_TRACE("step " + std::to_string(n));
        const StepCase& c = steps[static_cast<std::size_t>(n)];
        at_step(n);
        s0_.CNORT(1, 1) = c.j;
        s0_.GNORT(1, 1) = c.gn;
        const Int ntriang = int2_.NTRIANG(1);
        intsolvi_();

        const double v1 = c.j / (c.gn + 1.0 / (r1 + r2));
        const double v2 = v1 * r2 / (r1 + r2);
        EXPECT_NEAR(s0_.VNODE(1, 1), v1, 1e-12 * std::fabs(v1));
        EXPECT_NEAR(s0_.VNODE(2, 1), v2, 1e-12 * std::fabs(v1));
        EXPECT_NEAR(branches_.CBR(b12, 1), (v1 - v2) / r1, 1e-12 * std::fabs(v1));
        EXPECT_NEAR(branches_.CBR(b20, 1), v2 / r2, 1e-12 * std::fabs(v1));
        EXPECT_NEAR(s0_.VNODE(1, 3), 90.0, 1e-12 * 90.0);
        EXPECT_NEAR(branches_.CBR(src, 3), 10.0, 1e-12 * 10.0);
        EXPECT_NEAR(branches_.CBR(load, 3), 10.0, 1e-12 * 10.0);
        // The Norton conductance changed at step 2 only: refactorised then.
        EXPECT_EQ(int2_.NTRIANG(1) - ntriang, n == 0 || n == 2 ? 1 : 0);
        EXPECT_EQ(s8_.MXINV(1), 3);
        // End-of-step saves.
        EXPECT_EQ(int4_.CNORTS(1, 1), c.j);
        EXPECT_EQ(int4_.GNORTS(1, 1), c.gn);
    }
    EXPECT_EQ(int2_.NNORTON(1), 1);
    EXPECT_EQ(int2_.NORTONLIST(1, 1), 1);
    EXPECT_EQ(int2_.NNORTON(3), 0);
    EXPECT_EQ(int2_.NTRIANG(2), 0);

    // A step without switching: one solution, no interpolation, and the
    // stored voltages are the solution's.
    const network::StepState& st = network::step_state();
    EXPECT_EQ(st.m, 3);
    EXPECT_FALSE(is_true(st.interpolate));
    EXPECT_TRUE(is_true(st.finished));
    EXPECT_EQ(st.xt, 1.0);
    EXPECT_EQ(0, std::memcmp(s0_.VNODE.at(1, 3), spcial_.VSOL.data(), sizeof(double)));
}

namespace {

// Trapezoidal recurrence of a series R-L-C branch from node 1 to ground fed
// by a Norton source J(t) with conductance gn, an optional switch to ground
// of conductance gsw in parallel.
struct SeriesRlc {
    double r, rl, rc;  // R, 2L/dt, dt/(2C)
    double gn;
    double i = 0.0, vl = 0.0, vc = 0.0, v = 0.0;
    double hl = 0.0, hc = 0.0;  // history voltages of L and C for the present interval

    // History of the next interval from the present state.
    void advance_history() {
        hl = rl > 0.0 ? -(rl * i + vl) : 0.0;
        hc = rc > 0.0 ? vc + rc * i : 0.0;
    }
    // Solution of the present interval's equations with injection j.
    void solve(double j, double gsw) {
        const double rtot = r + rl + rc;
        v = (j + (hl + hc) / rtot) / (gn + gsw + 1.0 / rtot);
        i = (v - hl - hc) / rtot;
        vl = rl * i + hl;
        vc = rc * i + hc;
    }
};

double source_current(Int n) { return 1.0 + 0.5 * std::sin(2.0 * M_PI * 50.0 * n * kDelt); }

struct RlcCase {
    const char* name;
    double r, l, c_uF;
};

}  // namespace

TEST_F(Step, SeriesRlcBranchFollowsTheTrapezoidalRecurrence) {
    const std::vector<RlcCase> cases = {
        {"R-C", 2.0, 0.0, 50.0}, {"R-L", 2.0, 1e-3, 0.0}, {"R-L-C", 2.0, 1e-3, 50.0}};
    for (const RlcCase& c : cases) {
        SCOPED_TRACE(c.name);
        reset_network_records();
        s1_.DELT = kDelt;
        const Int b = add_rlc_branch(1, 1, 0, c.r, c.l, c.c_uF, kDelt);
        s0_.NBUS(1) = 1;
        int2_.NSS = 1;
        SeriesRlc ref{c.r, 2.0 * c.l / kDelt, c.c_uF > 0.0 ? kDelt / (2.0 * c.c_uF * 1e-6) : 0.0, 0.2};
        for (Int n = 0; n < 60; ++n) {
            at_step(n);
            s0_.CNORT(1, 1) = source_current(n);
            s0_.GNORT(1, 1) = ref.gn;
            intsolvi_();
            ref.advance_history();
            ref.solve(source_current(n), 0.0);
            const double scale = std::fabs(ref.v) + 1.0;
            ASSERT_NEAR(s0_.VNODE(1, 1), ref.v, 1e-12 * scale) << "step " << n;
            ASSERT_NEAR(branches_.CBR(b, 1), ref.i, 1e-12 * scale) << "step " << n;
            if (c.l > 0.0) {
                ASSERT_NEAR(branches_.V12L(b, 1), ref.vl, 1e-12 * scale) << "step " << n;
            }
            if (c.c_uF > 0.0) {
                ASSERT_NEAR(branches_.V20L(b, 1), ref.vc, 1e-12 * scale) << "step " << n;
            }
        }
    }
}

// A switch that the case code operates between steps (its MXINV lowered as
// the switch service does).  With interpolation on, each step that starts
// with a changed matrix first solves again at the start instant, with the
// previous step's injection and the previous interval's history, and only
// then advances; with interpolation off the change simply takes effect.
TEST_F(Step, ASwitchingBeforeTheStepIsSolvedFirstAtTheStartInstant) {
    for (const bool interpolate : {false, true}) {
        SCOPED_TRACE(interpolate ? "interpolation on" : "interpolation off");
        reset_network_records();
        s1_.DELT = kDelt;
        const Int b = add_rlc_branch(1, 1, 0, 2.0, 0.0, 50.0, kDelt);
        const double gopen = 1e-6, gclosed = 0.5;
        const Int sw = add_switch_branch(1, 1, 0, gopen);
        s0_.NBUS(1) = 1;
        int2_.NSS = 1;
        options_.INTERPOLATE(1) = to_logical(interpolate);
        SeriesRlc ref{2.0, 0.0, kDelt / (2.0 * 50e-6), 0.2};
        double gsw = gopen;
        for (Int n = 0; n < 30; ++n) {
            at_step(n);
            if (n == 10 || n == 20) {
                gsw = n == 10 ? gclosed : gopen;
                branches_.GEQ(sw, 1) = gsw;
                s8_.MXINV(1) = 1;
            }
            s0_.CNORT(1, 1) = source_current(n);
            s0_.GNORT(1, 1) = ref.gn;
            // The start of a run and every switching start the step again.
            if (interpolate && (n == 0 || n == 10 || n == 20)) ref.solve(source_current(n == 0 ? 0 : n - 1), gsw);
            intsolvi_();
            ref.advance_history();
            ref.solve(source_current(n), gsw);
            const double scale = std::fabs(ref.v) + 1.0;
            ASSERT_NEAR(s0_.VNODE(1, 1), ref.v, 1e-12 * scale) << "step " << n;
            ASSERT_NEAR(branches_.CBR(b, 1), ref.i, 1e-12 * scale) << "step " << n;
            ASSERT_NEAR(branches_.V20L(b, 1), ref.vc, 1e-12 * scale) << "step " << n;
            ASSERT_NEAR(branches_.CBR(sw, 1), ref.v * gsw, 1e-12 * scale) << "step " << n;
            EXPECT_EQ(int1_.SWFRAC(sw, 1), 1.5);
        }
    }
}

// An arrester conducting 1 kA at 100 kV for one step of 50 us takes
// |(1 + 1) x (100 + 100)| x 50e-6 x 250 = 5 kJ into its energy record.
TEST_F(Step, ArresterEnergyIsAccumulatedOverTheStep) {
    const Int arr = add_switch_branch(1, 1, 0, 0.01);
    int1_.IORV(arr, 1) = 5;
    s0_.NBUS(1) = 1;
    int2_.NSS = 1;
    // Component record at STORI(1); its arrester record at STOR(10..13),
    // the energy triple (last current, last voltage, energy) at STOR(18..20).
    branches_.THISBR(arr, 1) = 1;
    storage_.STORI(1) = 0;
    storage_.STORI(2) = 10;
    s2_.STOR(11) = 20.0;
    s2_.STOR(12) = -kDelt;  // last update one step before this one
    s2_.STOR(13) = 1.0;
    s2_.STOR(18) = 1.0;
    s2_.STOR(19) = 100.0;
    // A second branch checked as an arrester but without a record of its
    // own (its model gave it the check) leaves the storage alone.
    const Int bare = add_switch_branch(1, 1, 0, 0.0);
    int1_.IORV(bare, 1) = 5;
    s2_.STOR(2) = 42.0;
    at_step(0);
    s0_.CNORT(1, 1) = 1.0;
    intsolvi_();
    EXPECT_EQ(s2_.STOR(2), 42.0);
    EXPECT_NEAR(s0_.VNODE(1, 1), 100.0, 1e-12);
    EXPECT_NEAR(branches_.CBR(arr, 1), 1.0, 1e-14);
    EXPECT_NEAR(s2_.STOR(20), 5.0, 1e-12);
    EXPECT_NEAR(s2_.STOR(18), 1.0, 1e-14);
    EXPECT_NEAR(s2_.STOR(19), 100.0, 1e-12);
    EXPECT_EQ(s2_.STOR(12), 0.0);
}

namespace {

// Subsystem 1: one node grounded through 1 ohm.  Subsystem 2: three nodes,
// each grounded through 1 ohm, with Norton injections at nodes 2 and 3.
void two_resistive_subsystems() {
    add_rlc_branch(1, 1, 0, 1.0, 0.0, 0.0, kDelt);
    s0_.NBUS(1) = 1;
    for (Int k = 1; k <= 3; ++k) add_rlc_branch(2, k, 0, 1.0, 0.0, 0.0, kDelt);
    s0_.NBUS(2) = 3;
    s0_.NORTF(2, 2) = kTrue;
    s0_.NORTF(3, 2) = kTrue;
    int2_.NSS = 2;
}

// Steps 0, 1, ... with the injections of each step at nodes 2 and 3 of
// subsystem 2, each followed by the check; what the steps printed and how
// they ended, and the number of steps that passed the check.
struct CheckedRun {
    test::Ended ended;
    int passed = 0;
};

CheckedRun checked_steps(const std::vector<std::pair<double, double>>& injections) {
    CheckedRun run;
    run.ended = test::run_capturing([&] {
        for (std::size_t n = 0; n < injections.size(); ++n) {
            at_step(static_cast<Int>(n));
            s0_.CNORT(1, 2) = 0.0;
            s0_.CNORT(2, 2) = injections[n].first;
            s0_.CNORT(3, 2) = injections[n].second;
            intsolvi_();
            network::require_finite_solution();
            ++run.passed;
        }
    });
    return run;
}

}  // namespace

TEST_F(Step, ANonFiniteSolutionEndsTheRunNamingSubsystemNodeAndTime) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        double bad2, bad3;  // the injections of step 3
        Int node;           // the node named
    };
    const std::vector<Case> cases = {
        {"infinite injection at node 3", 1.0, inf, 3},
        {"NaN injection at node 2", nan, 1.0, 2},
        {"overflow at node 2 and NaN at node 3", 1e308 * 10.0, nan, 2},
    };
    const std::regex named(R"(Subsystem\s+(\d+)\s+node\s+(\d+)\s+voltage\s+\S+\s+at time\s+(\S+))");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reset_network_records();
        s1_.DELT = kDelt;
        two_resistive_subsystems();
        const CheckedRun run = checked_steps({{1.0, 2.0}, {1.5, 2.5}, {2.0, 3.0}, {c.bad2, c.bad3}, {1.0, 1.0}});
        EXPECT_EQ(run.passed, 3);
        ASSERT_TRUE(run.ended.aborted);
        EXPECT_EQ(run.ended.routine, "INTSOLVI");
        EXPECT_NE(run.ended.out.find("ERROR: The network solution is not finite"), std::string::npos);
        std::smatch m;
        ASSERT_TRUE(std::regex_search(run.ended.out, m, named)) << run.ended.out;
        EXPECT_EQ(m[1].str(), "2");
        EXPECT_EQ(std::stol(m[2].str()), c.node);
        EXPECT_NEAR(std::stod(m[3].str()), 3 * kDelt, 1e-12);
    }
}

TEST_F(Step, LargeFiniteVoltagesWhoseSumOverflowsPassTheCheck) {
    two_resistive_subsystems();
    // Each node voltage about 1.5e308 (1 ohm to ground): finite, while
    // their sum is not.
    const CheckedRun run = checked_steps({{1.5e308, 1.5e308}, {1.5e308, 1.5e308}});
    EXPECT_FALSE(run.ended.aborted) << run.ended.out;
    EXPECT_EQ(run.passed, 2);
    EXPECT_TRUE(std::isfinite(s0_.VNODE(2, 2)));
    EXPECT_FALSE(std::isfinite(s0_.VNODE(2, 2) + s0_.VNODE(3, 2)));
}
