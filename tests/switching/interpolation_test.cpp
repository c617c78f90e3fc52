// Switchings inside a step through the whole network step, held against
// the trapezoidal recurrence of the same circuit computed here with the
// step's interpolation (circuits.h): an R-L load closed onto a DC and an AC
// source at a fraction of a step, two close switchings taken together or
// one after the other, the chatter half step, and a timed switching due
// exactly at a step boundary.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "casefiles/records.h"
#include "circuits.h"
#include "kernel/records.h"
#include "network/records.h"
#include "network/routines.h"

using namespace korva;
using namespace korva::test;

namespace {

constexpr double kRs = 0.5;     // source resistance (ohm)
constexpr double kR = 2.0;      // load (ohm)
constexpr double kL = 5e-3;     // load (H): tau = 2.5 ms = 50 steps
constexpr double kGon = 1e3;    // closed switch (S)
constexpr double kGoff = 1e-6;  // open switch (S)

// The circuit of SwitchedRl in the records: source branch b_src, switches
// between nodes 1 and 2, load b_rl.
struct Circuit {
    Int src = 0, rl = 0;
    std::vector<Int> switches;

    Circuit(const std::vector<double>& closing_times, bool remove_chatter = false) {
        new_subsystem(2);
        options_.INTERPOLATE(1) = kTrue;
        options_.REMOVE_CHATTER(1) = to_logical(remove_chatter);
        src = add_rl(0, 1, kRs, 0.0);
        branches_.SOURCE(src, 1) = kTrue;
        for (double t : closing_times) switches.push_back(add_switch(1, 2, kGon, kGoff, false, 8, t));
        rl = add_rl(2, 0, kR, kL);
    }
    // Step n with source voltage e at its end (the source model's work).
    void step(Int n, double e) const {
        at_step(n);
        if (n == 0) branches_.EBRD(src, 1) = e;
        branches_.EBR(src, 1) = e;
        intsolvi_();
    }
};

void expect_state(const Circuit& c, const SwitchedRl& ref, Int n) {
    const double scale = 1e-10 * (std::fabs(ref.v1) + 1.0);
    EXPECT_NEAR(s0_.VNODE(1, 1), ref.v1, scale) << "step " << n;
    EXPECT_NEAR(s0_.VNODE(2, 1), ref.v2, scale) << "step " << n;
    EXPECT_NEAR(branches_.CBR(c.rl, 1), ref.i, scale) << "step " << n;
    EXPECT_NEAR(branches_.V12L(c.rl, 1), ref.vl, scale) << "step " << n;
}

// Source voltages of the tests.
double dc(double) { return 10.0; }
double ac(double t) { return 10.0 * std::sin(2.0 * M_PI * 50.0 * t + 0.7); }

}  // namespace

// Closing at 0.37 of step 12 onto a DC and an AC source: the state after
// every step, through the closing step and beyond, is that of the
// recurrence with the step split at the closing instant.
TEST(Interpolation, RlClosedOntoASourceAtAFractionOfAStep) {
    struct Case {
        const char* name;
        double (*e)(double);
    };
    const double ts = (11 + 0.37) * kStep;
    for (const Case& c : {Case{"DC", dc}, Case{"AC", ac}}) {
        SCOPED_TRACE(c.name);
        const Circuit net({ts});
        SwitchedRl ref(kRs, kR, kL, kGoff);
        for (Int n = 0; n <= 60; ++n) {
            const double e = c.e(n * kStep), ed = c.e((n == 0 ? 0 : n - 1) * kStep);
            net.step(n, e);
            std::vector<SwitchedRl::Stop> stops;
            if (n == 12) stops.push_back({0.37, kGon});
            ref.step(e, ed, n == 0, stops);
            expect_state(net, ref, n);
            EXPECT_EQ(is_true(branches_.OPENBR(net.switches[0], 1)), n < 12) << "step " << n;
            EXPECT_EQ(int1_.SWFRAC(net.switches[0], 1), 1.5) << "step " << n;
        }
    }
}

// The same DC closing against the continuous response.  The re-solution at
// the closing instant is one trapezoidal interval ending there, so the
// current follows E/R (1 - exp(-(t - t0)/tau)) with t0 half a step before
// the instant, within twice the trapezoidal error (dt / 2 tau)^2 E/R: a
// closing misplaced by a twentieth of a step would already show.
TEST(Interpolation, DcClosingFollowsTheContinuousResponseFromItsInstant) {
    const double ts = (11 + 0.37) * kStep;
    const Circuit net({ts});
    const double rtot = kRs + 1.0 / kGon + kR;
    const double tau = kL / rtot;
    const double t0 = ts - 0.5 * kStep;
    const double tol = 2.0 * std::pow(kStep / (2.0 * tau), 2) * 10.0 / rtot;
    double worst_shift = 0.0;
    for (Int n = 0; n <= 200; ++n) {
        net.step(n, 10.0);
        if (n < 12) continue;
        const double t = n * kStep;
        const double i = 10.0 / rtot * (1.0 - std::exp(-(t - t0) / tau));
        EXPECT_NEAR(branches_.CBR(net.rl, 1), i, tol) << "step " << n;
        const double shifted = 10.0 / rtot * (1.0 - std::exp(-(t - t0 + 0.05 * kStep) / tau));
        worst_shift = std::max(worst_shift, std::fabs(shifted - i));
    }
    EXPECT_GT(worst_shift, tol);  // the check can tell a twentieth of a step
}

// Two switchings 0.5e-4 of a step apart are made together at the later
// instant (one re-triangularisation); 2e-4 apart, one after the other.
TEST(Interpolation, CloseSwitchingsAreTakenTogetherOrInTurn) {
    struct Case {
        const char* name;
        double second;  // fraction of step 5 of the second closing
        int triangularisations;
    };
    const double first = 0.4;
    for (const Case& c : {Case{"0.5e-4 apart", first + 0.5e-4, 1}, Case{"2e-4 apart", first + 2e-4, 2}}) {
        SCOPED_TRACE(c.name);
        const Circuit net({(4 + first) * kStep, (4 + c.second) * kStep});
        SwitchedRl ref(kRs, kR, kL, 2.0 * kGoff);
        for (Int n = 0; n <= 10; ++n) {
            const Int before = int2_.NTRIANG(1);
            net.step(n, 10.0);
            std::vector<SwitchedRl::Stop> stops;
            if (n == 5 && c.triangularisations == 1) stops = {{c.second, 2.0 * kGon}};
            if (n == 5 && c.triangularisations == 2) stops = {{first, kGon + kGoff}, {c.second, 2.0 * kGon}};
            ref.step(10.0, 10.0, n == 0, stops);
            expect_state(net, ref, n);
            if (n == 5) {
                EXPECT_EQ(int2_.NTRIANG(1) - before, c.triangularisations);
            }
        }
    }
}

// With chatter removal on, a re-triangularisation in the step (a model
// touched the matrix before it) makes the step stop half-way before an
// event beyond 0.5001 of the interval, and the step after the switching
// again takes its first half alone; with it off, neither happens.  The
// first step of a start from data, fully triangularised, takes no half step
// so that its row holds the sources of its instant: the second step takes
// it.
TEST(Interpolation, ChatterRemovalTakesTheHalfStep) {
    const double ts = (7 + 0.8) * kStep;
    for (const bool remove : {false, true}) {
        SCOPED_TRACE(remove ? "chatter removal on" : "chatter removal off");
        const Circuit net({ts}, remove);
        SwitchedRl ref(kRs, kR, kL, kGoff);
        SwitchedRl plain(kRs, kR, kL, kGoff);  // without half steps
        for (Int n = 0; n <= 12; ++n) {
            if (n == 8) s8_.MXINV(1) = 1;
            net.step(n, 10.0);
            std::vector<SwitchedRl::Stop> stops;
            std::vector<SwitchedRl::Stop> plain_stops;
            if (n == 8) plain_stops = {{0.8, kGon}};
            stops = plain_stops;
            if (remove && (n == 1 || n == 9)) stops = {{0.5, 0.0, true}};
            if (remove && n == 8) stops = {{0.5, 0.0, true}, {0.8, kGon}};
            const bool start = n == 0 || n == 8;
            ref.step(10.0, 10.0, start, stops);
            plain.step(10.0, 10.0, start, plain_stops);
            expect_state(net, ref, n);
        }
        if (remove) {
            EXPECT_GT(std::fabs(plain.i - ref.i), 1e-6);  // the half steps make a difference
        }
    }
}

// A timed switching due exactly at the start of a step (a firing pulse a
// whole step before the step's end, TIME - DELT as the device computes it)
// is made at the start of that step; one due exactly at the end of a step
// is made at the start of the next.  Either is made once.
TEST(Interpolation, TimedSwitchingAtAStepBoundaryIsNotLost) {
    struct Case {
        const char* name;
        Int armed;    // step at whose start the level is written
        bool at_end;  // level = TIME of that step, else TIME - DELT
        Int closes;   // step in which the switch closes
    };
    const std::vector<Case> cases = {{"pulse at the step start", 9, false, 9}, {"level at the step end", 9, true, 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Circuit net({1.0});  // armed later
        const Int sw = net.switches[0];
        SwitchedRl ref(kRs, kR, kL, kGoff);
        for (Int n = 0; n <= 14; ++n) {
            if (n == c.armed) branches_.SWLVL(sw, 1) = c.at_end ? n * kStep : n * kStep - kStep;
            const Int before = int2_.NTRIANG(1);
            net.step(n, 10.0);
            std::vector<SwitchedRl::Stop> stops;
            if (n == c.closes) stops = {{1e-4, kGon}};
            ref.step(10.0, 10.0, n == 0, stops);
            expect_state(net, ref, n);
            EXPECT_EQ(is_true(branches_.OPENBR(sw, 1)), n < c.closes) << "step " << n;
            if (n > 0) {
                EXPECT_EQ(int2_.NTRIANG(1) - before, n == c.closes ? 1 : 0) << "step " << n;
            }
        }
    }
}

// An ideal closed switch (zero ON resistance, solved by node elimination)
// armed, as a breaker arms it, to open when its positive current falls
// through zero: it opens where the straight line between the currents at
// the ends of the interval crosses zero.  The recurrence takes the closed
// switch as a very large conductance.
TEST(Interpolation, IdealSwitchOpensAtItsCurrentZero) {
    const Circuit net({});
    s0_.IDEALSS(1) = kTrue;
    const Int sw = add_switch(1, 2, 0.0, kGoff, true, 6, 0.0);
    branches_.IDEALBR(sw, 1) = kTrue;
    constexpr double kIdeal = 1e12;
    SwitchedRl ref(kRs, kR, kL, kIdeal);
    bool armed = false;
    bool opened = false;
    for (Int n = 0; n <= 400 && !opened; ++n) {
        if (!armed && n > 0 && branches_.CBR(sw, 1) > 0.0) {
            int1_.IORV(sw, 1) = -13;
            armed = true;
        }
        const double e = ac(n * kStep), ed = ac((n == 0 ? 0 : n - 1) * kStep);
        net.step(n, e);
        std::vector<SwitchedRl::Stop> stops;
        if (armed) {
            SwitchedRl trial = ref;
            trial.step(e, ed, n == 0, {});
            if (trial.i < 0.0) {
                stops = {{ref.i / (ref.i - trial.i), kGoff}};
                opened = true;
            }
        }
        ref.step(e, ed, n == 0, stops);
        expect_state(net, ref, n);
        EXPECT_EQ(is_true(branches_.OPENBR(sw, 1)), opened) << "step " << n;
        EXPECT_EQ(is_true(branches_.IDEALBR(sw, 1)), !opened) << "step " << n;
    }
    EXPECT_TRUE(opened);
}
