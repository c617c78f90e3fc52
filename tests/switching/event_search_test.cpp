// The event search on its own: the fraction of the solution interval at
// which each check type is met, held against the crossing of the linear
// interpolation between the interval's two ends computed here; timed
// switchings at the step boundaries; the grouping of close events; the
// arrester's segment changes.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "casefiles/records.h"
#include "circuits.h"
#include "kernel/records.h"
#include "network/records.h"
#include "network/switching.h"
#include "support/abort_capture.h"

using namespace korva;
using namespace korva::test;

namespace {

struct Search {
    double x = 0.0;
    double xmax = 0.0;
};

// The event search of subsystem 1 after a regular solution from the start
// of the interval (or a re-solution at an instant).
Search search(bool instantaneous = false, double xcount = 0.0) {
    const Int ss = 1;
    const Logical start = kFalse;
    const Logical inst = to_logical(instantaneous);
    Search s;
    interpol_(&ss, &xcount, &s.x, &s.xmax, &start, &inst);
    return s;
}

void enable(Int b) { temp1_.SWCHK(b) = kTrue; }

// Crossing fraction of the straight line from `from` to `to` across `level`.
double crossing_of_line(double from, double to, double level) { return (from - level) / (from - to); }

}  // namespace

// One switch from node 1 to ground carrying g times the node voltage: the
// voltage checks see the node voltage from VNODE (interval start) to VSOL
// (interval end), the current checks g times that.
TEST(EventSearch, EachCheckTypeFindsTheCrossingOfTheLinearInterpolation) {
    constexpr double g = 0.5;
    struct Case {
        const char* name;
        Int iorv;
        double from, to;  // branch current (current checks) or voltage (others)
        double level;
        double want;      // expected fraction; 1.5 none, -1 the line's crossing
    };
    constexpr double kLine = -1.0;
    const std::vector<Case> cases = {
        {"2 rising through 0", 2, -0.2, 0.3, 0.0, kLine},
        {"2 falling through 0.1", 2, 0.3, -0.2, 0.1, kLine},
        {"-2 compares the magnitude", -2, -0.2, 0.3, 0.0, kLine},
        {"2 ending on the level", 2, 0.3, 0.1, 0.1, 1.5},
        {"2 starting on the level", 2, 0.1, 0.3, 0.1, 0.0},
        {"2 not reaching it", 2, 0.1, 0.3, 0.5, 1.5},
        {"13 rising above", 13, 0.0, 2.0, 1.0, kLine},
        {"13 above already", 13, 1.5, 2.0, 1.0, 0.0},
        {"13 within the margin", 13, 0.0, 1.0 + 1e-11, 1.0, 1.5},
        {"13 falling", 13, 2.0, 0.0, 1.0, 1.5},
        {"-13 falling below", -13, 2.0, 0.0, 1.0, kLine},
        {"-13 below already", -13, 0.5, 0.2, 1.0, 0.0},
        {"-13 rising", -13, 0.0, 2.0, 1.0, 1.5},
        {"10 rising through 50", 10, 20.0, 80.0, 50.0, kLine},
        {"10 falling through -5", 10, 10.0, -30.0, -5.0, kLine},
        {"3 rising above", 3, -4.0, 6.0, 1.0, kLine},
        {"3 above already", 3, 2.0, 6.0, 1.0, 0.0},
        {"-3 falling below", -3, 6.0, -4.0, 1.0, kLine},
        {"-3 below already", -3, -2.0, -4.0, 1.0, 0.0},
        {"-3 rising", -3, -4.0, 6.0, 1.0, 1.5},
        {"6 is left to the model", 6, -4.0, 6.0, 1.0, 1.5},
        // A damaged snapshot: the most negative integer has no magnitude.
        {"the most negative integer seeks nothing", std::numeric_limits<Int>::min(), -4.0, 6.0, 1.0, 1.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        new_subsystem(1);
        const Int b = add_switch(1, 0, g, g, true, c.iorv, c.level);
        enable(b);
        const bool current = magnitude(c.iorv) == 2 || magnitude(c.iorv) == 13;
        const double v_from = current ? c.from / g : c.from;
        const double v_to = current ? c.to / g : c.to;
        s0_.VNODE(1, 1) = v_from;
        spcial_.VSOL(1) = v_to;
        branches_.CBR(b, 1) = g * v_from;

        const Search s = search();
        double want = c.want == kLine ? crossing_of_line(c.from, c.to, c.level) : c.want;
        if (want < 1e-4) want = 1e-4;  // no event falls earlier than 1e-4 of the interval
        EXPECT_NEAR(s.x, want, 1e-12);
        EXPECT_NEAR(int1_.SWFRAC(b, 1), want, 1e-12);
        EXPECT_NEAR(s.xmax, want, 1e-12);
    }
}

TEST(EventSearch, CrossingFractionHelper) {
    struct Case {
        double from, to, level, want;
    };
    const std::vector<Case> cases = {
        {-0.2, 0.3, 0.0, 0.4},
        {1.0, 1.0 + 5e-11, 1.0 + 2e-11, 1.0},  // closer than 1e-10: no interpolation
        {0.0, 1.0, -1.0, 0.0},                 // the level lies before the interval
        {0.0, 1.0, 3.0, 1.0},                  // and beyond it
    };
    for (const Case& c : cases) EXPECT_NEAR(korva_interpx__(&c.from, &c.to, &c.level), c.want, 1e-15);
}

// A timed switching belongs to the step whose interval [start, end) holds
// its instant: one exactly at the start of the step is taken at once, one
// exactly at its end is left to the next step, whatever the rounding of the
// instant as models compute it (TIME - DELT for a pulse a whole step ago).
TEST(EventSearch, TimedSwitchingAtAStepBoundaryBelongsToExactlyOneStep) {
    for (const double delt : {50e-6, 1.0 / (60.0 * 360.0), 1e-6}) {
        SCOPED_TRACE("DELT " + std::to_string(delt));
        new_subsystem(1);
        s1_.DELT = delt;
        const Int b = add_switch(1, 0, 1.0, 1e-6, false, 8, 0.0);
        enable(b);
        int taken_at_start = 0, taken_at_end = 0, taken_inside = 0;
        const Int steps = 20000;
        for (Int n = 1; n <= steps; ++n) {
            ctrl_.NSTEP = n;
            s1_.TIME = n * delt;
            int1_.TSUB = (n - 1) * delt;
            // The instant of a pulse one whole step before the end, as a
            // model computes it.
            branches_.SWLVL(b, 1) = s1_.TIME - delt;
            Search s = search();
            if (s.x == 1e-4) ++taken_at_start;
            branches_.SWLVL(b, 1) = s1_.TIME;
            s = search();
            if (s.x <= 1.0) ++taken_at_end;
            branches_.SWLVL(b, 1) = s1_.TIME - 0.25 * delt;
            s = search();
            if (std::fabs(s.x - 0.75) < 1e-6) ++taken_inside;
        }
        EXPECT_EQ(taken_at_start, steps);
        EXPECT_EQ(taken_at_end, 0);
        EXPECT_EQ(taken_inside, steps);
    }
    // Not in a re-solution at an instant: the instant has been reached.
    new_subsystem(1);
    const Int b = add_switch(1, 0, 1.0, 1e-6, false, 8, 0.5 * kStep);
    enable(b);
    ctrl_.NSTEP = 1;
    s1_.TIME = kStep;
    int1_.TSUB = 0.0;
    EXPECT_NEAR(search(false).x, 0.5, 1e-12);
    EXPECT_EQ(search(true).x, 1.5);
    // Past the start of a later solution interval (after an accepted
    // instant at 0.6 of the step), the instant is no longer due.
    int1_.TSUB = 0.6 * kStep;
    EXPECT_EQ(search(false, 0.6).x, 1.5);
}

// Events within 1e-4 of the earliest form one group: XMAX is the latest of
// them; later ones are left for a later solution; a group ending beyond
// the interval gives XMAX 1.5.
TEST(EventSearch, EventsWithinOneTenThousandthOfTheEarliestAreGrouped) {
    struct Case {
        std::vector<double> at;  // fractions of the interval of the timed switches
        double x, xmax;
    };
    const std::vector<Case> cases = {
        {{0.30009, 0.3}, 0.3, 0.30009},
        {{0.3, 0.3002}, 0.3, 0.3},
        {{0.3, 0.30005, 0.30015}, 0.3, 0.30005},
        {{0.99995, 0.99999}, 0.99995, 0.99999},
        {{}, 1.5, 1.5},
    };
    for (const Case& c : cases) {
        new_subsystem(1);
        ctrl_.NSTEP = 1;
        s1_.TIME = kStep;
        int1_.TSUB = 0.0;
        for (double f : c.at) enable(add_switch(1, 0, 1.0, 1e-6, false, 8, f * kStep));
        const Search s = search();
        EXPECT_NEAR(s.x, c.x, 1e-9);
        EXPECT_NEAR(s.xmax, c.xmax, 1e-9);
    }
    // A switch whose check is not enabled for the step is not looked at.
    new_subsystem(1);
    ctrl_.NSTEP = 1;
    s1_.TIME = kStep;
    add_switch(1, 0, 1.0, 1e-6, false, 8, 0.5 * kStep);
    EXPECT_EQ(search().x, 1.5);
}


// The arrester's voltage leaving its band is found where it crosses the
// band's bound, and the switching then puts the branch on the segment
// entered, with the polarity of the voltage.  The level held is signed; on
// the negative side it may still be the positive level of the same segment
// (the model does not switch for a polarity change alone).
TEST(EventSearch, ArresterSegmentChangesOnEitherPolarity) {
    struct Case {
        const char* name;
        double level;       // segment level held
        double from, to;    // branch voltage over the interval
        double bound;       // the bound crossed (kV)
        double entered;     // signed level after the switching
    };
    const std::vector<Case> cases = {
        {"0 up to 1", 0.0, 0.5, 1.5, 1.0, 1.0},
        {"1 down to 0", 1.0, 1.5, 0.5, 1.0, 0.0},
        {"1 up to 2", 1.0, 1.5, 2.5, 2.0, 2.0},
        {"0 down to -1", 0.0, -0.5, -1.5, -1.0, -1.0},
        {"-1 on to -2", -1.0, -1.5, -2.5, -2.0, -2.0},
        {"-2 back to -1", -2.0, -2.5, -1.5, -2.0, -1.0},
        {"level +1 held at -1, on to -2", 1.0, -1.5, -2.5, -2.0, -2.0},
        {"1 through 0 to -1", 1.0, 1.5, -1.5, 1.0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Int b = add_arrester(c.level);
        enable(b);
        s0_.VNODE(1, 1) = c.from;
        spcial_.VSOL(1) = c.to;
        const Search s = search();
        EXPECT_NEAR(s.x, crossing_of_line(c.from, c.to, c.bound), 1e-12);

        // Switch at the crossing, with the state taken to it.
        s0_.VNODE(1, 1) = c.bound;
        const Int ss = 1;
        temp1_.SWCOUNT(b) = 0;
        s8_.MXINV(1) = 2;
        switchbr_(&ss, &s.x);
        const int seg = static_cast<int>(std::lround(std::fabs(c.entered)));
        EXPECT_EQ(branches_.SWLVL(b, 1), c.entered);
        EXPECT_EQ(int1_.IORV(b, 1), 5);
        EXPECT_EQ(branches_.GEQ(b, 1), kArresterG[seg]);
        // The segment's line, mirrored for a negative voltage.
        EXPECT_EQ(branches_.EBR(b, 1), c.bound >= 0.0 ? -kArresterE[seg] : kArresterE[seg]);
        EXPECT_EQ(s8_.MXINV(1), 1);
    }

    // Staying in the band, or ending within 1e-10 of one of its bounds, is
    // no event.
    for (const double to : {0.9, 1.0 + 5e-11}) {
        enable(add_arrester(0.0));
        s0_.VNODE(1, 1) = 0.5;
        spcial_.VSOL(1) = to;
        EXPECT_EQ(search().x, 1.5);
    }
    // A branch checked as an arrester without a curve never switches.
    new_subsystem(1);
    const Int bare = add_switch(1, 0, 1.0, 0.0, true, 5, 0.0);
    enable(bare);
    s0_.VNODE(1, 1) = 0.5;
    spcial_.VSOL(1) = 1000.0;
    EXPECT_EQ(search().x, 1.5);
}

// The two helpers for case and model code.
TEST(EventSearch, CaseCodeHelpers) {
    // intchat_ sets the interpolation and chatter-removal options of a
    // subsystem; a subsystem out of range ends the run.
    new_subsystem(1);
    const Int ss = 1, one = 1, zero = 0;
    intchat_(&ss, &one, &zero);
    EXPECT_TRUE(is_true(options_.INTERPOLATE(1)));
    EXPECT_FALSE(is_true(options_.REMOVE_CHATTER(1)));
    const Int two = 2;
    intchat_(&ss, &two, &one);
    EXPECT_FALSE(is_true(options_.INTERPOLATE(1)));
    EXPECT_TRUE(is_true(options_.REMOVE_CHATTER(1)));
    const Int bad = 2;
    const Ended e = run_capturing([&] { intchat_(&bad, &one, &one); });
    EXPECT_TRUE(e.aborted);
    EXPECT_EQ(e.routine, "INTCHAT");

    // inchck_: a falling difference A - B (1 -> 0 against 0 -> 0) still
    // above the limit 0.5 at X = 0.3 (d = 0.7) moves X by 2 (d - 0.5) W; at
    // the crossing X stays; the result is at least 1e-4.
    struct Case {
        double x, w, a1, a2, want;
    };
    const std::vector<Case> cases = {
        {0.3, 0.1, 1.0, 0.0, 0.34},   // falling, d = 0.7 > 0.5
        {0.5, 0.1, 1.0, 0.0, 0.5},    // at the crossing
        {0.3, 0.1, 0.0, 1.0, 0.26},   // rising, d = 0.3 < 0.5
        {0.7, 0.1, 0.0, 1.0, 0.7},    // rising, past the limit
        {0.0, -1.0, 1.0, 0.0, 1e-4},  // raised to the floor
    };
    for (const Case& c : cases) {
        double x = c.x;
        const double b = 0.0, limit = 0.5;
        inchck_(&x, &c.w, &c.a1, &c.a2, &b, &b, &limit);
        EXPECT_NEAR(x, c.want, 1e-15);
    }
}
