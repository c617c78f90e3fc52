// What keeps a step finite: the budget of interpolated switchings of a
// power-electronic switch, the alternation limit of an arrester, and the
// bound on switching instants of a whole subsystem step, past which the
// events left are made at the end of the step.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "casefiles/records.h"
#include "circuits.h"
#include "kernel/records.h"
#include "network/records.h"
#include "network/routines.h"
#include "network/switching.h"
#include "support/abort_capture.h"

using namespace korva;
using namespace korva::test;

// A diode whose ON state carries less than its holding current and whose
// OFF state sees more than its forward voltage: each switching calls for
// the next one at the same instant.  It switches ten times in every step,
// gives the budget notice once per step, ends the step open, and the run
// goes on.
TEST(SwitchingLimits, ADiodeTogglingAtEveryReSolutionStopsAtItsBudget) {
    new_subsystem(1);
    options_.INTERPOLATE(1) = kTrue;
    add_rl(1, 0, 10.0, 0.0);
    // 0.5 kA into node 1: 0.4995 kA through the closed diode (100 S),
    // 4.95 kV across it open (1e-3 S).
    const Int d = add_switch(1, 0, 100.0, 1e-3, false, 3, 0.1);
    // Device record: STORI(5) = 10 (diode), STORF(21) holding current 1 kA,
    // STORF(22) VFD 0.1 kV, STOR(301..325).
    branches_.THISBR(d, 1) = 5;
    storage_.STORI(5) = 10;
    storage_.STORI(7) = 20;
    storage_.STORI(12) = 300;
    storage_.STORF(21) = 1.0;
    storage_.STORF(22) = 0.1;

    const std::string notice = "PESwitch: Reached 10 (max) interp./step.";
    for (Int n = 0; n < 4; ++n) {
        SCOPED_TRACE("step " + std::to_string(n));
        at_step(n);
        s0_.CNORT(1, 1) = 0.5;
        const Int before = int2_.NTRIANG(1);
        const Ended e = run_capturing([] { intsolvi_(); });
        ASSERT_FALSE(e.aborted);
        ASSERT_EQ(count_containing(e.lines, notice), 1);
        for (const std::string& l : e.lines) {
            if (l.find(notice) != std::string::npos) {
                EXPECT_EQ(std::stoi(l.substr(l.find(notice) + notice.size())), d);
            }
        }
        EXPECT_EQ(int2_.NTRIANG(1) - before, (n == 0 ? 1 : 0) + 10);
        EXPECT_TRUE(is_true(branches_.OPENBR(d, 1)));
        // Turn-on and turn-off instants recorded within the step.
        for (const Int slot : {310, 311}) {
            EXPECT_GE(s2_.STOR(slot), (n - 1) * kStep);
            EXPECT_LE(s2_.STOR(slot), n * kStep);
        }
        EXPECT_EQ(count_containing(e.lines, "Network: Reached"), 0);
    }
}

// An arrester moving up and down between two segments: from the sixth
// alternation each switching reports "Repeat Switching", at the tenth
// "Excess Switching" and the arrester leaves the event search for the
// rest of the step (its switching is still made).
TEST(SwitchingLimits, ArresterAlternationsAreReportedAndLimited) {
    const Int b = add_arrester(0.0);
    temp1_.SWCHK(b) = kTrue;
    temp1_.SWCOUNT(b) = 0;
    int1_.TSUB = 0.25;
    const Int ss = 1;
    const double x = 0.5;
    std::vector<std::string> seen;
    for (int k = 1; k <= 11; ++k) {
        SCOPED_TRACE("switching " + std::to_string(k));
        ASSERT_TRUE(is_true(temp1_.SWCHK(b)));
        const bool up = k % 2 == 1;
        branches_.EBRON(b, 1) = up ? 1.0 : -1.0;
        int1_.SWFRAC(b, 1) = 0.5;
        s0_.VNODE(1, 1) = 1.0;
        const Ended e = run_capturing([&] { switchbr_(&ss, &x); });
        EXPECT_EQ(branches_.SWLVL(b, 1), up ? 1.0 : 0.0);
        EXPECT_EQ(count_containing(e.lines, "Arrester: Repeat Switching:"), k >= 7 && k <= 10 ? 1 : 0);
        EXPECT_EQ(count_containing(e.lines, "Arrester: Excess Switching:"), k == 11 ? 1 : 0);
        for (const std::string& l : e.lines) seen.push_back(l);
    }
    EXPECT_FALSE(is_true(temp1_.SWCHK(b)));
    // Each notice names the subsystem, the branch and the time.
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().find(" Arrester: Excess Switching:"), 0u) << seen.back();
    double time = 0.0;
    Int s = 0, br = 0;
    ASSERT_EQ(std::sscanf(seen.back().c_str(), " Arrester: Excess Switching: %d %d %lf", &s, &br, &time), 3);
    EXPECT_EQ(s, 1);
    EXPECT_EQ(br, b);
    EXPECT_EQ(time, 0.25);
}

// More timed switchings in one step than the bound allows, at distinct
// instants: the first kMaxSwitchingsPerStep are made at their instants, the
// warning names the subsystem and the time at which the bound was reached,
// the one left is made at the end of the step (SWFRAC 1), and the next step
// runs as usual.
TEST(SwitchingLimits, SwitchingsBeyondTheBoundAreMadeAtTheStepEnd) {
    constexpr Int kBound = network::kMaxSwitchingsPerStep;
    constexpr Int kCount = kBound + 1;
    new_subsystem(1);
    options_.INTERPOLATE(1) = kTrue;
    add_rl(1, 0, 1.0, 0.0);
    std::vector<Int> sw;
    auto instant = [&](Int k) { return (k + 0.5) / kCount * kStep; };  // k = 0 .. kCount - 1, inside step 1
    for (Int k = 0; k < kCount; ++k) sw.push_back(add_switch(1, 0, 1e-6, 1e-9, false, 8, instant(k)));

    for (Int n = 0; n <= 2; ++n) {
        SCOPED_TRACE("step " + std::to_string(n));
        at_step(n);
        s0_.CNORT(1, 1) = 1.0;
        const Int before = int2_.NTRIANG(1);
        const Ended e = run_capturing([] { intsolvi_(); });
        ASSERT_FALSE(e.aborted);
        if (n != 1) {
            EXPECT_EQ(count_containing(e.lines, "Network: Reached"), 0);
            continue;
        }
        // One re-triangularisation per instant, none for the one left.
        EXPECT_EQ(int2_.NTRIANG(1) - before, kBound);
        ASSERT_EQ(count_containing(e.lines, "Network: Reached"), 1);
        EXPECT_EQ(count_containing(e.lines, "Further switchings of this step are made at its end."), 1);
        for (const std::string& l : e.lines) {
            if (l.find("Network: Reached") == std::string::npos) continue;
            const std::string head =
                " Network: Reached " + std::to_string(kBound) + " (max) switchings/step in SS# 1 at time ";
            EXPECT_EQ(l.find(head), 0u) << l;
            Int bound = 0, s = 0;
            double t = 0.0;
            ASSERT_EQ(std::sscanf(l.c_str(), " Network: Reached %d (max) switchings/step in SS# %d at time %lf", &bound,
                                  &s, &t),
                      3)
                << l;
            EXPECT_EQ(bound, kBound);
            EXPECT_EQ(s, 1);
            EXPECT_NEAR(t, instant(kBound - 1), 1e-8 * kStep);  // as printed
        }
        for (Int k = 0; k < kCount; ++k) {
            EXPECT_FALSE(is_true(branches_.OPENBR(sw[static_cast<std::size_t>(k)], 1))) << "switch " << k;
            EXPECT_EQ(int1_.SWFRAC(sw[static_cast<std::size_t>(k)], 1), k < kBound ? 1.5 : 1.0) << "switch " << k;
        }
        EXPECT_EQ(s8_.MXINV(1), 1);  // the change at the boundary is taken into the next step
    }
    EXPECT_EQ(int1_.SWFRAC(sw.back(), 1), 1.5);
}
