// Step-based logic, timers and zero-crossing detection: truth tables,
// timer counts worked out from their rates, pulse sequences.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "blocks/logic_timers.h"
#include "kernel/records.h"
#include "support/block_harness.h"
#include "support/capture.h"

using namespace korva;
using korva::test::BlockHarness;
using korva::test::Claim;

namespace {

constexpr double kDelt = 50e-6;

std::vector<double> pair_of(const double* p) { return {p[0], p[1]}; }

int occurrences(const std::string& text, const std::string& s) {
    int k = 0;
    for (std::size_t p = text.find(s); p != std::string::npos; p = text.find(s, p + 1)) ++k;
    return k;
}

}  // namespace

// ---------------------------------------------------------------- zero crossing

TEST(StepZeroCrossing, TableOfCrossings) {
    struct Case {
        const char* what;
        std::vector<double> x;  // per step
        std::vector<double> value, time_in_steps;
    };
    const std::vector<Case> cases = {
        {"0 to 1: no crossing", {0.0, 1.0}, {0, 0}, {0, 0}},
        {"-2 to 2: half a step", {-2.0, 2.0}, {0, 1}, {0, 0.5}},
        {"first step never crosses but keeps its input", {5.0, -15.0, 5.0}, {0, -1, 1}, {0, 0.75, 0.25}},
        {"falling onto 0, resting, rising", {1.0, 0.0, 0.0, 2.0}, {0, -1, 0, 0}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BlockHarness h(kDelt, Claim{.stor = 1});
        for (std::size_t n = 0; n < c.x.size(); ++n) {
            const auto out = h.step([&](int s) {
                double o[2];
                korva_zcd__(&c.x[static_cast<std::size_t>(s)], o);
                return pair_of(o);
            });
            EXPECT_EQ(out[0], c.value[n]) << "step " << n;
            EXPECT_DOUBLE_EQ(out[1], c.time_in_steps[n] * kDelt) << "step " << n;
        }
        EXPECT_TRUE(h.faults().empty()) << h.report();
    }
}

TEST(StepZeroCrossing, IntegerFormsAndTheObsoleteNotice) {
    const std::vector<double> x = {-1.0, 3.0, -1.0, -2.0};
    BlockHarness h(kDelt, Claim{.stor = 2});
    korva::test::StdoutCapture capture;
    for (std::size_t n = 0; n < x.size(); ++n) {
        const auto out = h.step([&](int s) {
            const double v = x[static_cast<std::size_t>(s)];
            double t = -1.0;
            const Int a = korva_izcd1__(&v);
            const Int b = izcd1_(&v, &t);
            return std::vector<double>{static_cast<double>(a), static_cast<double>(b), t};
        });
        const std::vector<std::vector<double>> want = {{0, 0, 0}, {1, 1, 0.75 * kDelt}, {-1, -1, 0.25 * kDelt},
                                                       {0, 0, 0}};
        EXPECT_EQ(out[0], want[n][0]);
        EXPECT_EQ(out[1], want[n][1]);
        EXPECT_DOUBLE_EQ(out[2], want[n][2]);
    }
    EXPECT_EQ(occurrences(capture.text(), "Obsolete Function: IZCD1\n  Use Subroutine KORVA_ZCD instead.\n"), 4);
}

// ---------------------------------------------------------------- pulses on crossings

TEST(LevelPulse, FiresOnRisingCrossingsForWidth) {
    const double d = kDelt;
    struct Case {
        const char* what;
        Int enab;
        double width;
        std::vector<double> a;  // against B = 1
        std::vector<double> value, time;
    };
    const std::vector<Case> cases = {
        // A - B: -1, 1 (rise half a step ago), 1, 1 ...; width 2.2 steps:
        // end at TIME 1 d + 2.2 d (+1e-6 d): off from step 4.
        {"rising crossing: pulse of 2.2 steps", 1, 2.2 * d, {0, 2, 2, 2, 2, 2}, {0, 1, 1, 1, 0, 0},
         {0, 0.5 * d, 0, 0, 0, 0}},
        {"falling crossing: no pulse", 1, 2.2 * d, {2, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}},
        {"width 0: one call", 1, 0.0, {0, 2, 2, 2}, {0, 1, 0, 0}, {0, 0.5 * d, 0, 0}},
        {"disabled: nothing", 0, 2.2 * d, {0, 2, 2, 2}, {0, 0, 0, 0}, {0, 0, 0, 0}},
        {"crossing at the sample: time floored", 1, 0.0, {0, 1, 1}, {0, 1, 0}, {0, 1e-5 * d, 0}},
        {"first step never fires", 1, 5.0 * d, {3, 3}, {0, 0}, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const double b = 1.0;
        BlockHarness h(kDelt, Claim{.stor = 1, .storf = 2});
        for (std::size_t n = 0; n < c.a.size(); ++n) {
            const auto out = h.step([&](int s) {
                double o[2];
                korva_sonon__(&c.a[static_cast<std::size_t>(s)], &b, &c.width, &c.enab, o);
                return pair_of(o);
            });
            EXPECT_EQ(out[0], c.value[n]) << "step " << n;
            EXPECT_DOUBLE_EQ(out[1], c.time[n]) << "step " << n;
        }
        EXPECT_TRUE(h.faults().empty()) << h.report();
    }
}

TEST(LevelPulse, ObsoleteFormsMatchTheRoutines) {
    // sonon3_ is korva_sonon__ against 0, binon3_ korva_binon__ against 0 and
    // 0; both print their notice on every call.
    const std::vector<double> a1 = {-1, 1, 1, 1, -1, -1};
    const std::vector<double> a2 = {-1, -1, -1, 2, 2, 2};
    const Int enab = 1;
    const double width = 10 * kDelt, zero = 0.0;
    BlockHarness h(kDelt, Claim{.stor = 6, .storf = 6});
    korva::test::StdoutCapture capture;
    for (std::size_t n = 0; n < a1.size(); ++n) {
        const auto out = h.step([&](int s) {
            const auto k = static_cast<std::size_t>(s);
            double p[2], q[2], t1, t2;
            korva_sonon__(&a1[k], &zero, &width, &enab, p);
            const double v1 = sonon3_(&a1[k], &width, &enab, &t1);
            korva_binon__(&a1[k], &zero, &a2[k], &zero, &enab, q);
            const double v2 = binon3_(&a1[k], &a2[k], &enab, &t2);
            return std::vector<double>{p[0] - v1, p[1] - t1, q[0] - v2, q[1] - t2};
        });
        EXPECT_EQ(out, (std::vector<double>{0, 0, 0, 0})) << "step " << n;
    }
    const std::string text = capture.text();
    EXPECT_EQ(occurrences(text, "Obsolete Function: SONON3\n  Use Subroutine KORVA_SONON instead.\n"), 6);
    EXPECT_EQ(occurrences(text, "Obsolete Function: BINON3\n  Use Subroutine KORVA_BINON instead.\n"), 6);
}

TEST(OnOffPulse, OnAndOffCrossings) {
    const double d = kDelt;
    // On: A1 rises through 0; off: A2 rises through 0.  Times: x/(x - p)*d.
    struct Case {
        const char* what;
        Int enab;
        std::vector<double> a1, a2;
        std::vector<double> value, time;
    };
    const std::vector<Case> cases = {
        {"on, then off", 1, {-1, 3, 3, 3, 3}, {-1, -1, -1, 1, 1}, {0, 1, 1, 0, 0}, {0, 0.75 * d, 0, 0.5 * d, 0}},
        {"both in one step: off wins with its time", 1, {-1, 3, 3}, {-1, 1, 1}, {0, 0, 0}, {0, 0.5 * d, 0}},
        {"falling crossings do nothing", 1, {-1, 3, -1, -1}, {1, 1, -1, -1}, {0, 1, 1, 1}, {0, 0.75 * d, 0, 0}},
        {"disabled: cleared", 0, {-1, 3, 3}, {-1, -1, -1}, {0, 0, 0}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const double zero = 0.0;
        BlockHarness h(kDelt, Claim{.stor = 2, .storf = 1});
        for (std::size_t n = 0; n < c.a1.size(); ++n) {
            const auto out = h.step([&](int s) {
                const auto k = static_cast<std::size_t>(s);
                double o[2];
                korva_binon__(&c.a1[k], &zero, &c.a2[k], &zero, &c.enab, o);
                return pair_of(o);
            });
            EXPECT_EQ(out[0], c.value[n]) << "step " << n;
            EXPECT_DOUBLE_EQ(out[1], c.time[n]) << "step " << n;
        }
    }
}

// ---------------------------------------------------------------- monostables

TEST(Monostables, RetriggerExtendsAndOnlyRisingEdgesTrigger) {
    const double d = kDelt, width = 3.5 * d;
    // mono2_ triggers on TRIG > 0 every step it is set; mono3_ on rising
    // edges of IN only.
    const std::vector<Int> trig = {0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 0, 0, 0, 0};
    // mono2_: on from each trigger while TIME < trigger + 3.5 d.
    // mono3_: only the edges at steps 1, 3 and 10 trigger.
    std::vector<double> want2, want3;
    double last2 = -1e9, last3 = -1e9;
    for (std::size_t n = 0; n < trig.size(); ++n) {
        const double time = static_cast<double>(n) * d;
        if (trig[n] > 0) last2 = time;
        if (trig[n] > 0 && n > 0 && trig[n - 1] == 0) last3 = time;
        want2.push_back(time < last2 + width ? 1 : 0);
        want3.push_back(time < last3 + width ? 1 : 0);
    }
    BlockHarness h(kDelt, Claim{.stor = 5});
    for (std::size_t n = 0; n < trig.size(); ++n) {
        const auto out = h.step([&](int s) {
            const Int t = trig[static_cast<std::size_t>(s)];
            return std::vector<double>{static_cast<double>(mono2_(&t, &width)),
                                       static_cast<double>(mono3_(&t, &width))};
        });
        EXPECT_EQ(out[0], want2[n]) << "step " << n;
        EXPECT_EQ(out[1], want3[n]) << "step " << n;
    }
    EXPECT_TRUE(h.faults().empty()) << h.report();

    // A width of 0 or less ends the pulse in the call that starts it.
    for (const double w : {0.0, -2.0 * d}) {
        BlockHarness z(kDelt, Claim{.stor = 2});
        const Int one = 1;
        EXPECT_EQ(z.step([&](int) { return static_cast<double>(mono2_(&one, &w)); }), 0.0);
    }
}

// ---------------------------------------------------------------- latch

TEST(Latch, ClockedAndAsynchronousInputs) {
    struct Row {
        Int j, k, s, r, clk;
        Int q;  // expected
    };
    // Each table runs in order from a cleared latch; the clock's rising
    // edges are the steps where CLK goes 0 -> 1.
    const std::vector<std::pair<const char*, std::vector<Row>>> tables = {
        {"J sets, K resets on edges only",
         {{1, 0, 0, 0, 0, 0},
          {1, 0, 0, 0, 1, 1},
          {0, 1, 0, 0, 1, 1},  // no edge
          {0, 1, 0, 0, 0, 1},
          {0, 1, 0, 0, 1, 0},
          {1, 1, 0, 0, 0, 0},
          {1, 1, 0, 0, 1, 0},   // J = K = 1 holds 0
          {1, 0, 0, 0, 0, 0},
          {1, 0, 0, 0, 1, 1},
          {1, 1, 0, 0, 0, 1},
          {1, 1, 0, 0, 1, 1}}},  // and holds 1
        {"asynchronous set and reset win over the clock",
         {{0, 0, 0, 0, 0, 0},
          {0, 0, 1, 0, 0, 1},
          {0, 1, 0, 0, 1, 0},
          {0, 0, 0, 0, 0, 0},
          {1, 0, 0, 1, 1, 0},   // edge sets, reset clears
          {0, 0, 0, 0, 0, 0},
          {1, 0, 1, 1, 1, 0},   // edge sets, S = R = 1 restores the stored 0
          {0, 0, 1, 0, 0, 1},
          {0, 1, 1, 1, 1, 1}}}, // edge resets, S = R = 1 restores the stored 1
    };
    for (const auto& [what, rows] : tables) {
        SCOPED_TRACE(what);
        BlockHarness h(kDelt, Claim{.stor = 2});
        for (std::size_t n = 0; n < rows.size(); ++n) {
            const Row& row = rows[n];
            const auto out = h.step([&](int) {
                Int q = -7, qb = -7;
                latck2_(&row.j, &row.k, &row.s, &row.r, &row.clk, &q, &qb);
                return std::vector<double>{static_cast<double>(q), static_cast<double>(qb)};
            });
            EXPECT_EQ(out[0], row.q) << "row " << n;
            EXPECT_EQ(out[1], 1 - row.q) << "QB is the complement of the final Q, row " << n;
        }
    }
}

// ---------------------------------------------------------------- timers

TEST(OnDelayTimer, OnWhenTheOnTimeReachesTheDelay) {
    const double tdelay = 2.5 * kDelt;
    const std::vector<Int> in = {1, 1, 1, 1, 0, 1, 1, 1};
    const std::vector<double> want = {0, 0, 1, 1, 0, 0, 0, 1};
    BlockHarness h(kDelt, Claim{.stor = 1});
    for (std::size_t n = 0; n < in.size(); ++n) {
        const auto out = h.step([&](int s) {
            return static_cast<double>(itimr1_(&in[static_cast<std::size_t>(s)], &tdelay));
        });
        EXPECT_EQ(out, want[n]) << "step " << n;
    }
}

// The counter moves by 16/TUP per second up and 16/TDOWN down between -8
// and 11; on at 8.  Held UP from -8: on at the call where (calls)*DELT
// reaches TUP; held DOWN from 11: off once 3*TDOWN/16 has passed.
TEST(ChargeCountingTimer, RatesFromTheTimeConstants) {
    const double tup = 10.5 * kDelt, tdown = 32.5 * kDelt;
    const Int one = 1, zero = 0;
    {
        SCOPED_TRACE("held UP from off");
        const Int init = 0;
        BlockHarness h(kDelt, Claim{.stor = 3});
        for (int n = 0; n < 20; ++n) {
            const double on = h.step([&](int) { return static_cast<double>(itimr3_(&one, &zero, &tup, &tdown, &init)); });
            EXPECT_EQ(on, (n + 1) * kDelt >= tup ? 1.0 : 0.0) << "call " << n;
        }
    }
    {
        SCOPED_TRACE("held DOWN from on");
        const Int init = 1;
        BlockHarness h(kDelt, Claim{.stor = 3});
        for (int n = 0; n < 12; ++n) {
            const double on = h.step([&](int) { return static_cast<double>(itimr3_(&zero, &one, &tup, &tdown, &init)); });
            EXPECT_EQ(on, (n + 1) * kDelt > 3.0 * tdown / 16.0 ? 0.0 : 1.0) << "call " << n;
        }
    }
    {
        SCOPED_TRACE("INIT 1 without inputs stays on at 11");
        const Int init = 1;
        BlockHarness h(kDelt, Claim{.stor = 3});
        for (int n = 0; n < 5; ++n) {
            EXPECT_EQ(h.step([&](int) { return static_cast<double>(itimr3_(&zero, &zero, &tup, &tdown, &init)); }),
                      1.0);
        }
        EXPECT_EQ(s2_.STOR(h.base().stor + 3), 11.0);
    }
}

// A time of 0 is an instant rate: it acts at once while its input is set
// and never spoils the counter while it is not.
TEST(ChargeCountingTimer, ZeroTimesAreInstantAndNeverFreezeTheCounter) {
    // 1.6 and 3.56 counts per step.
    const double zero_t = 0.0, slow = 10.0 * kDelt, fast = 4.5 * kDelt;
    struct Row {
        Int up, down;
        double want;
    };
    struct Case {
        const char* what;
        double tup, tdown;
        Int init;
        std::vector<Row> rows;
    };
    const std::vector<Case> cases = {
        {"TUP 0: idle, then instantly on, then down at its own rate",
         zero_t, slow, 0,
         {{0, 0, 0}, {0, 0, 0}, {1, 0, 1}, {0, 1, 1}, {0, 0, 1}, {0, 1, 0}}},
        {"TDOWN 0: up at its rate, then instantly off",
         fast, zero_t, 0,
         {{0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {1, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 1, 0}, {0, 0, 0}}},
        {"both 0 and both set: the counter holds",
         zero_t, zero_t, 1,
         {{0, 0, 1}, {1, 1, 1}, {0, 1, 0}, {1, 1, 0}, {1, 0, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BlockHarness h(kDelt, Claim{.stor = 3});
        for (std::size_t n = 0; n < c.rows.size(); ++n) {
            const Row& r = c.rows[n];
            const double on =
                h.step([&](int) { return static_cast<double>(itimr3_(&r.up, &r.down, &c.tup, &c.tdown, &c.init)); });
            EXPECT_EQ(on, r.want) << "call " << n;
            EXPECT_FALSE(std::isnan(s2_.STOR(h.base().stor + 3))) << "call " << n;
        }
    }
}

TEST(OnOffDelay, FourStates) {
    const double ton = 2.0 * kDelt, toff = 1.0 * kDelt;
    struct Case {
        const char* what;
        Int init;
        std::vector<Int> on, off;
        std::vector<Int> want;
    };
    const std::vector<Case> cases = {
        // ON at call 1: F1 = 2 d; calls 2, 3: d, 0: on at call 3.
        {"on after TON", 0, {0, 1, 0, 0, 0}, {0, 0, 0, 0, 0}, {0, 0, 0, 1, 1}},
        // OFF at call 1 from on: F1 = d; call 2: 0: off at call 2.
        {"off after TOFF", 1, {0, 0, 0, 0}, {0, 1, 0, 0}, {1, 1, 0, 0}},
        {"a started transition completes", 0, {1, 0, 0, 0, 0}, {0, 1, 1, 1, 1}, {0, 0, 1, 1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BlockHarness h(kDelt, Claim{.storf = 1, .stori = 1});
        for (std::size_t n = 0; n < c.on.size(); ++n) {
            const double out = h.step([&](int s) {
                const auto k = static_cast<std::size_t>(s);
                Int o = -1;
                t2m3_(&c.on[k], &c.off[k], &ton, &toff, &c.init, &o);
                return static_cast<double>(o);
            });
            EXPECT_EQ(out, c.want[n]) << "call " << n;
        }
    }
}

// ---------------------------------------------------------------- phase detector

// Two sine waves of 50 Hz, B lagging A by 40 degrees (and the other way
// round): the exclusive-or of their polarities, +1 while A started it, -1
// while B did.
TEST(PhaseDetector, SignedExclusiveOrOfThePolarities) {
    const double w = 2.0 * M_PI * 50.0, lag = 40.0 * M_PI / 180.0;
    for (const double sign : {1.0, -1.0}) {
        SCOPED_TRACE(sign);
        BlockHarness h(kDelt, Claim{.stor = 3});
        int pulses = 0;
        bool started = false;
        double previous_x = 0.0, previous_out = 0.0;
        const int steps = 2000;  // five periods
        for (int n = 0; n < steps; ++n) {
            const double t = n * kDelt;
            const double a = std::sin(w * t + 0.3), b = std::sin(w * t + 0.3 - sign * lag);
            const double out = h.step([&](int) {
                double o = 0.0;
                phd3_(&a, &b, &o);
                return o;
            });
            const double x = (a > 0) != (b > 0) ? 1.0 : 0.0;
            // Signed from the first rise of the exclusive-or that the
            // detector sees (none on the first step).
            if (n > 0 && x == 1.0 && previous_x == 0.0) started = true;
            if (started) {
                ASSERT_EQ(out, sign * x) << "step " << n;
            }
            if (out != 0.0 && previous_out == 0.0) ++pulses;
            previous_x = x;
            previous_out = out;
        }
        EXPECT_GE(pulses, 9);  // two per period
        EXPECT_TRUE(h.faults().empty()) << h.report();
    }
}

// ---------------------------------------------------------------- stepping command

TEST(SteppingCommand, StepsWithHoldOff) {
    const double width = 2.5 * kDelt;
    struct Row {
        Int up, down, n;
        Int want;
    };
    // A command at call k starts the monostable (end at k + 2.5 steps); the
    // hold-off reads its output of the previous call, so commands are
    // refused on calls k+1 .. k+3.
    const std::vector<Row> rows = {
        {0, 0, 3, 0},
        {1, 0, 3, 1},   // up
        {1, 0, 4, 0},   // held off
        {1, 0, 4, 0},   // held off
        {1, 0, 4, 0},   // held off (the pulse ends in this call)
        {1, 0, 4, 1},   // up again
        {0, 1, 5, 0},   // held off
        {0, 0, 5, 0},
        {1, 1, 5, 0},   // held off
        {1, 1, 5, -1},  // N = NMAX: no up; DOWN
        {0, 0, 4, 0},
        {0, 0, 4, 0},
        {0, 0, 4, 0},
        {0, 1, 0, 0},   // N = 0: no down
        {1, 0, 5, 0},   // N = NMAX: no up
        {1, 1, 3, -1},  // both: DOWN wins
    };
    const Int nmax = 5;
    BlockHarness h(kDelt, Claim{.stor = 3, .stori = 1});
    for (std::size_t k = 0; k < rows.size(); ++k) {
        const Row& r = rows[k];
        const double out = h.step([&](int) { return static_cast<double>(icpsw4_(&r.up, &r.down, &nmax, &r.n, &width)); });
        EXPECT_EQ(out, r.want) << "call " << k;
    }
    EXPECT_TRUE(h.faults().empty()) << "the monostable runs on every call: " << h.report();
}

// ---------------------------------------------------------------- integer gates

TEST(IntegerGates, TruthTables) {
    struct X {
        Int a, b, want;
    };
    for (const X& x : std::vector<X>{{0, 0, 1}, {0, 1, 0}, {1, 0, 0}, {1, 1, 1}, {2, 5, 1}, {-1, -1, 0}, {-1, 0, 0}}) {
        EXPECT_EQ(xnor_(&x.a, &x.b), x.want) << x.a << " " << x.b;
    }
    struct A {
        Int a, b, c, d, want;
    };
    for (const A& x : std::vector<A>{{0, 0, 0, 0, 0},
                                     {1, 1, 0, 0, 1},
                                     {1, 0, 0, 1, 0},
                                     {0, 1, 1, 1, 1},
                                     {1, 1, 1, 1, 1},
                                     {1, 0, 1, 0, 0},
                                     {2, 3, 1, 1, 6},
                                     {-1, 1, 0, 0, 0},
                                     {65536, 65536, 0, 0, 2147483647}}) {
        EXPECT_EQ(and2or_(&x.a, &x.b, &x.c, &x.d), x.want) << x.a << " " << x.b << " " << x.c << " " << x.d;
    }
}
