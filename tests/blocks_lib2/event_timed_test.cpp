// Interpolated event-timed blocks, against closed forms computed here:
// crossing instants of ramps, generator waveforms as functions of time,
// monostable widths, truth tables.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "blocks/event_timed.h"
#include "kernel/records.h"
#include "support/block_harness.h"
#include "support/capture.h"

using namespace korva;
using korva::test::BlockHarness;
using korva::test::Claim;

namespace {

constexpr double kDelt = 50e-6;

std::vector<double> pair_of(const double* p) { return {p[0], p[1]}; }

// ---------------------------------------------------------------- zero crossings

struct CrossingCase {
    const char* what;
    double previous, present;
    double value, time_in_steps;  // expected
};

}  // namespace

TEST(EventZeroCrossing, ReportsDirectionAndFractionOfTheStep) {
    const std::vector<CrossingCase> cases = {
        {"-1 to 3 rises 0.75 step ago", -1.0, 3.0, 1.0, 0.75},
        {"-2 to 2 rises half a step ago", -2.0, 2.0, 1.0, 0.5},
        {"-1 to exactly 0 rises now", -1.0, 0.0, 1.0, 0.0},
        {"4 to -1 falls 0.2 step ago", 4.0, -1.0, -1.0, 0.2},
        {"3 to exactly 0 falls now", 3.0, 0.0, -1.0, 0.0},
        {"resting at 0, then 1: no crossing", 0.0, 1.0, 0.0, 0.0},
        {"resting at 0, then -1: no crossing", 0.0, -1.0, 0.0, 0.0},
        {"1 to 2: no crossing", 1.0, 2.0, 0.0, 0.0},
        {"-1 to -2: no crossing", -1.0, -2.0, 0.0, 0.0},
        {"samples too close to interpolate: half a step", -1e-31, 0.0, 1.0, 0.5},
    };
    for (const CrossingCase& c : cases) {
        SCOPED_TRACE(c.what);
        BlockHarness h(kDelt, Claim{.storf = 1});
        std::vector<double> out;
        for (int n = 0; n < 2; ++n) {
            out = h.step([&](int step) {
                const double x = step == 0 ? c.previous : c.present;
                double o[2] = {9.0, 9.0};
                korva_xzcd__(&x, o);
                return pair_of(o);
            });
            if (n == 0) {
                EXPECT_EQ(out, (std::vector<double>{0.0, 0.0})) << "never a crossing on the first step";
            }
        }
        EXPECT_EQ(out[0], c.value);
        EXPECT_NEAR(out[1], c.time_in_steps * kDelt, 1e-15);
        EXPECT_TRUE(h.faults().empty()) << h.report();
    }
}

// A ramp x(t) = t - t0 crosses zero at t0: on the step where it does, the
// detector reports TIME - t0, the exact fraction of the step.
TEST(EventZeroCrossing, RampCrossingReportsTheExactInstant) {
    for (const double t0 : {7.3 * kDelt, 12.999 * kDelt, 3.0001 * kDelt}) {
        SCOPED_TRACE(t0);
        BlockHarness h(kDelt, Claim{.storf = 1});
        int crossings = 0;
        for (int n = 0; n < 20; ++n) {
            const auto out = h.step([&](int step) {
                const double x = step * kDelt - t0;
                double o[2];
                korva_xzcd__(&x, o);
                return pair_of(o);
            });
            const double time = n * kDelt;
            if (time >= t0 && (n - 1) * kDelt < t0) {
                ++crossings;
                EXPECT_EQ(out[0], 1.0);
                EXPECT_NEAR(out[1], time - t0, 1e-12 * kDelt);
            } else {
                EXPECT_EQ(out[0], 0.0) << "step " << n;
            }
        }
        EXPECT_EQ(crossings, 1);
    }
}

// ---------------------------------------------------------------- comparator

// Deblocking signal of the converter cases: 0 while 0.04 > TIME, 1 from then
// on, exactly, for step sizes that do and do not divide 0.04.
TEST(Comparator, DeblockingIsZeroExactlyBeforeItsTime) {
    for (const double delt : {50e-6, 30e-6, 1e-3 / 3.0}) {
        SCOPED_TRACE(delt);
        BlockHarness h(delt, Claim{.storf = 1});
        const Int iinterp = 0, mode = 0;
        const double a = 0.04, vgt = 0.0, vhold = 0.0, vle = 1.0;
        const int steps = static_cast<int>(0.05 / delt);
        for (int n = 0; n < steps; ++n) {
            const auto out = h.step([&](int) {
                double o[2] = {5.0, 5.0};
                korva_x2comp__(&iinterp, &mode, &a, &s1_.TIME, &vgt, &vhold, &vle, o);
                return pair_of(o);
            });
            const double expected = n * delt < 0.04 ? 0.0 : 1.0;
            ASSERT_EQ(out[0], expected) << "step " << n;
            ASSERT_EQ(out[1], 0.0);
        }
        EXPECT_TRUE(h.faults().empty()) << h.report();
    }
}

// A rising and a falling ramp through a level: the level output for each
// mode, and the crossing's value and instant in the step of the crossing.
TEST(Comparator, LevelsAndCrossings) {
    struct Case {
        const char* what;
        Int iinterp, mode;
        double slope;  // of A - B per second
    };
    const std::vector<Case> cases = {
        {"rising, interpolated", 1, 0, 1.0},    {"falling, interpolated", 1, 0, -1.0},
        {"rising, step by step", 0, 0, 1.0},    {"hold mode, interpolated", 1, 1, 1.0},
        {"hold mode falling, interpolated", 1, 1, -1.0},
    };
    const double vgt = 2.0, vhold = -3.0, vle = 5.0, b = 0.25, t0 = 10.4 * kDelt;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BlockHarness h(kDelt, Claim{.storf = 1});
        for (int n = 0; n < 20; ++n) {
            const auto out = h.step([&](int step) {
                const double a = b + c.slope * (step * kDelt - t0);
                double o[2];
                korva_x2comp__(&c.iinterp, &c.mode, &a, &b, &vgt, &vhold, &vle, o);
                return pair_of(o);
            });
            const double time = n * kDelt;
            const bool crossing_step = n > 0 && time >= t0 && (n - 1) * kDelt < t0;
            const bool above = c.slope * (time - t0) > 0.0;
            double level = c.mode == 1 ? vhold : (above ? vgt : vle);
            double t = 0.0;
            if (crossing_step) {
                level = c.slope > 0 ? vgt : vle;
                if (c.iinterp == 1) t = time - t0;
            }
            EXPECT_EQ(out[0], level) << "step " << n;
            EXPECT_NEAR(out[1], t, 1e-9 * kDelt) << "step " << n;
        }
    }
}

// ---------------------------------------------------------------- square and triangle generator

namespace {

struct Generator {
    Int type = 2, iinterp = 0;
    double phase = 0.0, f = 60.0, duty = 50.0, hi = 1.0, lo = 0.0;

    std::vector<double> operator()() const {
        double o[2];
        korva_xsgen__(&type, &iinterp, &phase, &f, &duty, &hi, &lo, o);
        return pair_of(o);
    }
};

const Claim kGeneratorClaim{.storf = 6, .storl = 1};

// Time into the period at step n of a generator of period T whose phase
// advances it by p0: (p0 + n DELT) mod T, in [0, T).
double into_period(double p0, int n, double period, double delt) {
    double s = std::fmod(p0 + n * delt, period);
    if (s < 0) s += period;
    return s;
}

}  // namespace

TEST(SignalGenerator, SquareWavesOfPhase90And270AreComplementary) {
    Generator q1, q2;
    q1.phase = 270.0;
    q2.phase = 90.0;
    BlockHarness h(kDelt, Claim{.storf = 12, .storl = 2});
    const double period = 1.0 / 60.0;
    int highs = 0;
    for (int n = 0; n < 3000; ++n) {
        const auto out = h.step([&](int) {
            auto a = q1(), b = q2();
            return std::vector<double>{a[0], b[0]};
        });
        ASSERT_EQ(out[0] + out[1], 1.0) << "step " << n;
        highs += out[0] == 1.0;
        // High while the time into the period is below half of it (away
        // from the edges, where rounding decides the step).
        const double s = into_period(270.0 / 360.0 * period, n, period, kDelt);
        if (std::fabs(s - period / 2) > 1e-9 && s > 1e-9 && period - s > 1e-9) {
            ASSERT_EQ(out[0], s < period / 2 ? 1.0 : 0.0) << "step " << n;
        }
    }
    EXPECT_NEAR(highs, 1500, 2);
    EXPECT_TRUE(h.faults().empty()) << h.report();
}

TEST(SignalGenerator, TriangleFollowsItsClosedForm) {
    struct Case {
        const char* what;
        double phase, duty;
    };
    const std::vector<Case> cases = {
        {"symmetric", 0.0, 50.0},
        {"advanced a quarter", 90.0, 50.0},
        {"sawtooth-like, duty 80", 45.0, 80.0},
        {"duty 150 behaves as 100", 30.0, 150.0},
        {"negative phase -90 is 270", -90.0, 50.0},
        {"phase of two turns and a quarter", 810.0, 50.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Generator g;
        g.type = 1;
        g.f = 500.0;
        g.phase = c.phase;
        g.duty = c.duty;
        g.hi = 2.0;
        g.lo = -1.0;
        const double period = 1.0 / g.f;
        const double d = std::min(100.0, std::max(0.0, c.duty));
        const double up = period * d / 100.0, down = period - up;
        BlockHarness h(kDelt, kGeneratorClaim);
        for (int n = 0; n < 200; ++n) {
            const auto out = h.step([&](int) { return g(); });
            const double s = into_period(c.phase / 360.0 * period, n, period, kDelt);
            const double want = s <= up ? g.lo + s * (g.hi - g.lo) / up : g.hi - (s - up) * (g.hi - g.lo) / down;
            // Near the period's end the wrapped and the unwrapped time differ
            // by a rounding; both ends of the triangle are then close to LO.
            ASSERT_NEAR(out[0], want, 1e-8) << "step " << n;
            ASSERT_EQ(out[1], 0.0);
        }
        EXPECT_TRUE(h.faults().empty()) << h.report();
    }
}

TEST(SignalGenerator, DutyZeroSitsLowForASquareAndFallsFromHighForATriangle) {
    Generator sq, tri;
    sq.duty = tri.duty = 0.0;
    tri.type = 1;
    sq.f = tri.f = 1000.0;
    sq.hi = tri.hi = 3.0;
    sq.lo = tri.lo = 1.0;
    BlockHarness h(kDelt, Claim{.storf = 12, .storl = 2});
    for (int n = 0; n < 60; ++n) {
        const auto out = h.step([&](int) {
            auto a = sq(), b = tri();
            return std::vector<double>{a[0], b[0]};
        });
        EXPECT_EQ(out[0], 1.0);
        const double s = into_period(0.0, n, 1e-3, kDelt);
        if (s > 1e-12) {
            EXPECT_NEAR(out[1], 3.0 - s * 2.0 / 1e-3, 1e-8) << "step " << n;
        }
    }
}

// The time slot of an interpolated square wave: at a rising edge the time
// since the period began, at a falling edge the time since the high time
// ended.
TEST(SignalGenerator, InterpolatedSquareReportsItsEdges) {
    Generator g;
    g.iinterp = 1;
    g.f = 1.0 / (13.3 * kDelt);
    g.duty = 40.0;
    const double period = 1.0 / g.f, up = period * 0.4;
    BlockHarness h(kDelt, kGeneratorClaim);
    double previous = -1.0;
    int rises = 0, falls = 0;
    for (int n = 0; n < 100; ++n) {
        const auto out = h.step([&](int) { return g(); });
        const double s = into_period(0.0, n, period, kDelt);
        if (n > 0 && out[0] == 1.0 && previous == 0.0) {
            ++rises;
            EXPECT_NEAR(out[1], s, 1e-12) << "step " << n;
        } else if (out[0] == 0.0 && previous == 1.0) {
            ++falls;
            EXPECT_NEAR(out[1], s - up, 1e-12) << "step " << n;
        } else {
            EXPECT_EQ(out[1], 0.0) << "step " << n;
        }
        previous = out[0];
    }
    EXPECT_GE(rises, 6);
    EXPECT_GE(falls, 6);
}

// However far the time into the period is driven (a period shorter than a
// step, a sudden rise of the frequency), the triangle stays between LO and
// HI and the square takes only its two levels.
TEST(SignalGenerator, StaysInRangeWhateverTheFrequencyDoes) {
    const auto frequency = [](int n) {
        if (n < 50) return 60.0;
        if (n < 100) return 6000.0;       // a sudden rise
        if (n < 150) return 1.7 / kDelt;  // period shorter than a step
        return -250.0;                     // negative: absolute value
    };
    Generator tri, sq;
    tri.type = 1;
    tri.hi = sq.hi = 4.0;
    tri.lo = sq.lo = -2.0;
    tri.phase = sq.phase = 355.0;
    korva::test::StdoutCapture capture;
    BlockHarness h(kDelt, Claim{.storf = 12, .storl = 2});
    for (int n = 0; n < 200; ++n) {
        const auto out = h.step([&](int step) {
            tri.f = sq.f = frequency(step);
            auto a = tri(), b = sq();
            return std::vector<double>{a[0], b[0]};
        });
        ASSERT_GE(out[0], -2.0 - 1e-9) << "step " << n;
        ASSERT_LE(out[0], 4.0 + 1e-9) << "step " << n;
        ASSERT_TRUE(out[1] == 4.0 || out[1] == -2.0) << "step " << n;
    }
    const std::string text = capture.text();
    EXPECT_NE(text.find("SIGNAL GENERATOR - Frequency is negative.\nAbsolute value is assumed.\n"),
              std::string::npos);
}

TEST(SignalGenerator, TooSmallOrNegativeFrequencyIsReportedOnEachSetUpAndChangeOfSign) {
    struct Case {
        const char* what;
        std::vector<double> f;  // per step
        int small, negative;    // notices expected
    };
    const std::vector<Case> cases = {
        {"zero: once on the first step", {0.0, 0.0, 0.0, 0.0}, 1, 0},
        {"negative on the first step", {-50.0, -50.0, -50.0}, 0, 1},
        // No set-up runs, so the argument of the last one stays 50: each
        // call at -50 reports, the return to 50 does not.
        {"a change of sign alone is reported on each call", {50.0, -50.0, -50.0, 50.0}, 0, 2},
        {"a change of sign to positive is not", {-50.0, 50.0, 50.0}, 0, 1},
        {"every change to a tiny value", {0.0, 1e-9, 5e-7, 5e-7}, 3, 0},
        {"negative after positive", {50.0, -20.0, -20.0}, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Generator g;
        korva::test::StdoutCapture capture;
        BlockHarness h(kDelt, kGeneratorClaim);
        for (const double f : c.f) {
            g.f = f;
            h.step([&](int) { return g(); });
        }
        const std::string text = capture.text();
        auto count = [&](const std::string& s) {
            int k = 0;
            for (std::size_t p = text.find(s); p != std::string::npos; p = text.find(s, p + 1)) ++k;
            return k;
        };
        EXPECT_EQ(count("SIGNAL GENERATOR - Frequency is too small\n1.0E-6 is assumed.\n"), c.small);
        EXPECT_EQ(count("SIGNAL GENERATOR - Frequency is negative.\nAbsolute value is assumed.\n"), c.negative);
    }
}

TEST(SignalGenerator, ZeroFrequencyRunsAtTheSmallestOne) {
    Generator g;
    g.type = 1;
    g.f = 0.0;
    g.phase = 90.0;  // a quarter of 1e6 s into the period: on the rising side
    korva::test::StdoutCapture capture;
    BlockHarness h(kDelt, kGeneratorClaim);
    const double up = 0.5e6;
    for (int n = 0; n < 5; ++n) {
        const auto out = h.step([&](int) { return g(); });
        const double s = 0.25e6 + n * kDelt;
        EXPECT_NEAR(out[0], s / up, 1e-12);
    }
}

// ---------------------------------------------------------------- monostable

// A ramp through a comparator into a monostable: the pulse starts at the
// ramp's crossing and ends WIDTH later, to the accuracy of the arithmetic,
// whatever the grid.
TEST(Monostable, ComparatorIntoMonostableGivesWidthBetweenTheInstants) {
    for (const double width : {7.25 * kDelt, 3.0 * kDelt, 0.4 * kDelt}) {
        SCOPED_TRACE(width);
        const Int one = 1, zero = 0;
        const double t0 = 5.37 * kDelt, b = 0.0, vgt = 1.0, vhold = 0.0, vle = 0.0;
        BlockHarness h(kDelt, Claim{.storf = 1 + 4});
        double start = -1.0, end = -1.0;
        double previous = 0.0;
        for (int n = 0; n < 30; ++n) {
            const auto out = h.step([&](int step) {
                const double a = step * kDelt - t0;
                double c[2], m[2];
                korva_x2comp__(&one, &zero, &a, &b, &vgt, &vhold, &vle, c);
                korva_xmstab__(&one, &width, c, m);
                return pair_of(m);
            });
            const double time = n * kDelt;
            if (out[0] == 1.0 && previous == 0.0) start = time - out[1];
            if (out[0] == 0.0 && previous == 1.0) end = time - out[1];
            // A pulse narrower than a step starts and ends in one call.
            if (width < kDelt && n > 0 && time >= t0 && (n - 1) * kDelt < t0) {
                EXPECT_EQ(out[0], 0.0);
                start = time - (time - t0);
                end = time - out[1];
            }
            previous = out[0];
        }
        EXPECT_NEAR(start, t0, 1e-12 * kDelt);
        EXPECT_NEAR(end - start, width, 1e-12 * kDelt);
        EXPECT_TRUE(h.faults().empty()) << h.report();
    }
}

// Step by step (as the converter cases use it): on from the triggering step
// while TIME < trigger time + WIDTH; a trigger during the pulse restarts it.
TEST(Monostable, StepByStepPulseAndRetrigger) {
    const double delt = 30e-6, width = 0.001;
    const Int zero = 0;
    const std::vector<int> triggers = {3, 20, 100};  // 20 falls inside the first pulse
    auto input = [&](int n) {
        for (int t : triggers)
            if (n == t) return 1.0;
        return 0.0;
    };
    BlockHarness h(delt, Claim{.storf = 4});
    double last_trigger = -1.0;
    for (int n = 0; n < 200; ++n) {
        const auto out = h.step([&](int step) {
            const double in[2] = {input(step), 0.0};
            double m[2];
            korva_xmstab__(&zero, &width, in, m);
            return pair_of(m);
        });
        const double time = n * delt;
        if (input(n) == 1.0) last_trigger = time;
        const bool on = last_trigger >= 0.0 && time < last_trigger + width;
        ASSERT_EQ(out[0], on ? 1.0 : 0.0) << "step " << n;
        ASSERT_EQ(out[1], 0.0);
    }
}

// ---------------------------------------------------------------- gates

namespace {

// Inputs of a gate: values and times, laid out as the gate reads them.
struct GateInputs {
    double v[18] = {};
    void set(int k, double value, double time) {
        v[k - 1] = value;
        v[9 + k - 1] = time;
    }
};

}  // namespace

TEST(Gate, TruthTablesAndEventTimes) {
    struct Case {
        const char* what;
        Int mode, n;
        std::vector<double> before, after, times;  // per input (times of the second step)
        double value, time;                          // expected output of the second step
    };
    const double d = kDelt;
    const std::vector<Case> cases = {
        {"AND 1,1 -> 0,1: falls with the input", 0, 2, {1, 1}, {0, 1}, {0.3 * d, 0}, 0, 0.3 * d},
        {"OR 1,1 -> 0,1: stays 1", 1, 2, {1, 1}, {0, 1}, {0.3 * d, 0}, 1, 0},
        {"AND 0,1 -> 1,1: rises", 0, 2, {0, 1}, {1, 1}, {0.6 * d, 0}, 1, 0.6 * d},
        {"AND 0,0 -> 1,1: rises with the later input", 0, 2, {0, 0}, {1, 1}, {0.6 * d, 0.2 * d}, 1, 0.2 * d},
        {"AND 1,1,1 -> 0,0,1: falls with the earlier", 0, 3, {1, 1, 1}, {0, 0, 1}, {0.2 * d, 0.7 * d, 0}, 0,
         0.7 * d},
        {"OR 0,0 -> 1,1: rises with the earlier", 1, 2, {0, 0}, {1, 1}, {0.6 * d, 0.2 * d}, 1, 0.6 * d},
        {"OR 1,1 -> 0,0: falls with the later", 1, 2, {1, 1}, {0, 0}, {0.6 * d, 0.2 * d}, 0, 0.2 * d},
        {"XOR one change toggles", 2, 3, {0, 1, 0}, {1, 1, 0}, {0.4 * d, 0, 0}, 0, 0.4 * d},
        {"XOR three changes toggle at the latest", 2, 3, {0, 0, 0}, {1, 1, 1}, {0.4 * d, 0.1 * d, 0.8 * d}, 1,
         0.1 * d},
        {"XOR two changes hold", 2, 2, {0, 0}, {1, 1}, {0.4 * d, 0.1 * d}, 0, 0},
        {"no change: output held", 0, 2, {1, 1}, {1, 1}, {0.5 * d, 0.5 * d}, 1, 0},
        {"rounded values: 0.6 is 1", 0, 2, {1, 1}, {0.6, 0.9}, {0.5 * d, 0.5 * d}, 1, 0},
        {"unknown mode holds", 7, 2, {0, 0}, {1, 1}, {0.5 * d, 0.5 * d}, 0, 0},
        {"nine inputs AND", 0, 9, {1, 1, 1, 1, 1, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1, 1, 1, 0},
         {0, 0, 0, 0, 0, 0, 0, 0, 0.9 * d}, 0, 0.9 * d},
        {"N above 9 is taken as 9", 0, 12, {1, 1, 1, 1, 1, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1, 1, 1, 0},
         {0, 0, 0, 0, 0, 0, 0, 0, 0.9 * d}, 0, 0.9 * d},
        {"N of 0 never changes", 1, 0, {}, {}, {}, 0, 0},
        {"negative N is 0", 1, -4, {}, {}, {}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Step 0 settles the inputs at `before` from an output of 0 (AND of
        // all ones, OR of any one: the output follows on step 0), step 1
        // applies `after`.
        BlockHarness h(kDelt, Claim{.stori = 10});
        std::vector<double> out;
        for (int n = 0; n < 2; ++n) {
            out = h.step([&](int step) {
                GateInputs in;
                const auto& v = step == 0 ? c.before : c.after;
                for (std::size_t k = 0; k < v.size(); ++k) in.set(static_cast<int>(k) + 1, v[k], step == 0 ? 0 : c.times[k]);
                // Inputs beyond N hold rubbish that must not be read.
                for (std::size_t k = v.size(); k < 9; ++k) in.set(static_cast<int>(k) + 1, 1e300, -1.0);
                double o[2];
                korva_xlgate__(&c.mode, &c.n, in.v, o);
                return pair_of(o);
            });
        }
        EXPECT_EQ(out[0], c.value);
        EXPECT_NEAR(out[1], c.time, 1e-18);
        EXPECT_TRUE(h.faults().empty()) << h.report();
    }
}

// ---------------------------------------------------------------- flip-flop

namespace {

struct FlipStep {
    double x, y, clk;
};

// One rising clock edge of a flip-flop of `type` from state q with inputs
// (x, y) held since the previous step: the resulting Q.
double clocked(Int type, Int q, double x, double y) {
    const Int one = 1, zero = 0;
    BlockHarness h(kDelt, Claim{.stori = 4});
    double result = -1.0;
    for (int n = 0; n < 3; ++n) {
        const auto out = h.step([&](int step) {
            const double px[2] = {x, 0.0}, py[2] = {y, 0.0}, pc[2] = {step == 2 ? 1.0 : 0.0, 0.0};
            double o[2];
            korva_xflip__(&q, &one, &type, &zero, px, py, pc, o);
            return pair_of(o);
        });
        result = out[0];
    }
    return result;
}

}  // namespace

TEST(FlipFlop, NextStateTables) {
    // x y -> next state per TYPE from Q = 0 and from Q = 1 ("hold" keeps Q,
    // "toggle" inverts it; combinations left open hold).
    struct Row {
        double x, y;
        int next_from0[4], next_from1[4];
    };
    const std::vector<Row> table = {
        {0, 0, {0, 0, 0, 0}, {1, 1, 0, 1}},
        {0, 1, {0, 0, 0, 0}, {0, 0, 0, 0}},
        {1, 0, {1, 1, 1, 1}, {1, 1, 1, 0}},
        {1, 1, {1, 0, 0, 0}, {0, 1, 1, 1}},
    };
    for (const Row& r : table) {
        for (Int type = 0; type < 4; ++type) {
            SCOPED_TRACE("x=" + std::to_string(r.x) + " y=" + std::to_string(r.y) + " type=" + std::to_string(type));
            EXPECT_EQ(clocked(type, 0, r.x, r.y), r.next_from0[type]);
            EXPECT_EQ(clocked(type, 1, r.x, r.y), r.next_from1[type]);
        }
    }
}

TEST(FlipFlop, EdgesAndToggling) {
    // TYPE 0 with x = y = 1 toggles on every triggering edge; EDGE picks
    // which clock transitions trigger.
    const Int type = 0, qinit = 0, zero = 0;
    const std::vector<double> clock = {0, 1, 1, 0, 0, 1, 0, 1, 1, 1};
    struct Case {
        Int edge;
        std::vector<double> q;  // expected per step
    };
    const std::vector<Case> cases = {
        {1, {0, 1, 1, 1, 1, 0, 0, 1, 1, 1}},  // rising
        {0, {0, 0, 0, 1, 1, 1, 0, 0, 0, 0}},  // falling
        {2, {0, 1, 0, 0, 0, 1, 1, 0, 1, 0}},  // level: every step the clock is 1
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.edge);
        BlockHarness h(kDelt, Claim{.stori = 4});
        for (std::size_t n = 0; n < clock.size(); ++n) {
            const auto out = h.step([&](int step) {
                const double one[2] = {1.0, 0.0}, pc[2] = {clock[static_cast<std::size_t>(step)], 0.0};
                double o[2];
                korva_xflip__(&qinit, &c.edge, &type, &zero, one, one, pc, o);
                return pair_of(o);
            });
            EXPECT_EQ(out[0], c.q[n]) << "step " << n;
        }
    }
}

// With event times, inputs that changed in the step of the clock edge are
// taken as they were at the clock's instant.
TEST(FlipFlop, InputsAtTheClocksInstant) {
    const double d = kDelt;
    struct Case {
        const char* what;
        double tc, tx, ty;
        double x_new, y_new;  // x, y before are 0, 1
        Int type, qinit;
        double q;  // expected after the edge
    };
    const std::vector<Case> cases = {
        // TYPE 0 from Q = 1: (0,1) -> 0, (1,0) -> 1, (1,1) -> toggle 0, (0,0) -> hold 1.
        {"clock first: previous inputs (0,1)", 0.8 * d, 0.5 * d, 0.3 * d, 1.0, 0.0, 0, 1, 0.0},
        {"x before the clock, y after: (1,1) toggles", 0.4 * d, 0.6 * d, 0.2 * d, 1.0, 0.0, 0, 1, 0.0},
        {"y before the clock, x after: (0,0) holds", 0.4 * d, 0.2 * d, 0.6 * d, 1.0, 0.0, 0, 1, 1.0},
        // TYPE 1 from Q = 0: only (1,0) gives 1.
        {"both before the clock: (1,0) sets", 0.1 * d, 0.5 * d, 0.6 * d, 1.0, 0.0, 1, 0, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Int edge = 1, one = 1;
        BlockHarness h(kDelt, Claim{.stori = 4});
        std::vector<double> out;
        for (int n = 0; n < 2; ++n) {
            out = h.step([&](int step) {
                const double px[2] = {step == 0 ? 0.0 : c.x_new, step == 0 ? 0.0 : c.tx};
                const double py[2] = {step == 0 ? 1.0 : c.y_new, step == 0 ? 0.0 : c.ty};
                const double pc[2] = {step == 0 ? 0.0 : 1.0, step == 0 ? 0.0 : c.tc};
                double o[2];
                korva_xflip__(&c.qinit, &edge, &c.type, &one, px, py, pc, o);
                return pair_of(o);
            });
        }
        EXPECT_EQ(out[0], c.q);
        EXPECT_EQ(out[1], c.q != c.qinit ? c.tc : 0.0) << "the clock's time when the state changed";
    }
}

// ---------------------------------------------------------------- shift register

TEST(ShiftRegister, MovesEveryBitOneStagePerClock) {
    // Four stages loaded with 0b0110 (stage k holds bit k-1: 0, 1, 1, 0);
    // the input is 1 for the first clock only.  OUT is the last stage; after
    // each clock it shows the bits of stages 3, 2, 1, then the input's 1,
    // then zeros.
    const Int n = 4, edge = 1, zero = 0, bits = 0b0110;
    BlockHarness h(kDelt, Claim{.stori = 16});
    std::vector<double> seen;
    for (int step = 0; step < 14; ++step) {
        const auto out = h.step([&](int s) {
            const double clk[2] = {s % 2 == 1 ? 1.0 : 0.0, 0.0};
            const double in[2] = {s < 2 ? 1.0 : 0.0, 0.0};
            double o[2];
            korva_xshift__(&n, &edge, &zero, &bits, clk, in, o);
            return pair_of(o);
        });
        if (step % 2 == 1) seen.push_back(out[0]);
    }
    EXPECT_EQ(seen, (std::vector<double>{1, 1, 0, 1, 0, 0, 0}));
    EXPECT_TRUE(h.faults().empty()) << h.report();
}

// A caller may pass one pair as input and output: every stage has read its
// input before any output is written.
TEST(ShiftRegister, SamePairAsInputAndOutput) {
    const Int n = 3, edge = 1, one = 1, bits = 0b101;
    BlockHarness h(kDelt, Claim{.stori = 24});
    for (int step = 0; step < 20; ++step) {
        const auto out = h.step([&](int s) {
            const double clk[2] = {s % 2 == 1 ? 1.0 : 0.0, 0.3 * kDelt};
            const double value = (s / 3) % 2 == 0 ? 1.0 : 0.0, time = 0.1 * (s % 10) * kDelt;
            const double in[2] = {value, time};
            double apart[2], shared[2] = {value, time};
            korva_xshift__(&n, &edge, &one, &bits, clk, in, apart);
            korva_xshift__(&n, &edge, &one, &bits, clk, shared, shared);
            return std::vector<double>{apart[0] - shared[0], apart[1] - shared[1]};
        });
        EXPECT_EQ(out, (std::vector<double>{0.0, 0.0})) << "step " << step;
    }
}

TEST(ShiftRegister, OutOfRangeLengths) {
    const Int edge = 1, zero = 0, bits = -1;  // every bit set
    {
        SCOPED_TRACE("N <= 0 passes the input through and claims nothing");
        for (const Int n : {0, -3}) {
            BlockHarness h(kDelt, Claim{});
            const auto out = h.step([&](int) {
                const double clk[2] = {1.0, 0.0}, in[2] = {0.7, 0.2 * kDelt};
                double o[2];
                korva_xshift__(&n, &edge, &zero, &bits, clk, in, o);
                return pair_of(o);
            });
            EXPECT_EQ(out, (std::vector<double>{0.7, 0.2 * kDelt}));
            EXPECT_TRUE(h.faults().empty()) << h.report();
        }
    }
    {
        SCOPED_TRACE("N above 32: stages beyond the 32 bits start at 0");
        const Int n = 34;
        BlockHarness h(kDelt, Claim{.stori = 4 * 34});
        const auto out = h.step([&](int) {
            const double clk[2] = {0.0, 0.0}, in[2] = {0.0, 0.0};
            double o[2];
            korva_xshift__(&n, &edge, &zero, &bits, clk, in, o);
            return pair_of(o);
        });
        EXPECT_EQ(out[0], 0.0);
        // Stage 32 holds bit 31, set.
        EXPECT_EQ(storage_.STORI(h.base().stori + 4 * 31), 1);
        EXPECT_EQ(storage_.STORI(h.base().stori + 4 * 32), 0);
    }
}

// ---------------------------------------------------------------- generators, delays, buffers

TEST(ImpulseGenerator, PulsesFromTheStartEveryPeriod) {
    const Int iinterp = 1;
    const double tstart = 2.3 * kDelt, amp = 4.0, period = 5.5 * kDelt;
    for (const Int mode : {0, 1}) {
        SCOPED_TRACE(mode);
        BlockHarness h(kDelt, Claim{.storf = 2, .stori = 1});
        int k = 0;  // pulses seen
        for (int n = 0; n < 40; ++n) {
            const auto out = h.step([&](int) {
                double o[2];
                korva_xigen__(&mode, &iinterp, &tstart, &amp, &period, o);
                return pair_of(o);
            });
            const double time = n * kDelt, due = tstart + k * period;
            if (time >= due) {
                EXPECT_EQ(out[0], mode == 1 ? amp / kDelt : amp) << "step " << n;
                EXPECT_NEAR(out[1], time - due, 1e-15);
                ++k;
            } else {
                EXPECT_EQ(out, (std::vector<double>{0.0, 0.0})) << "step " << n;
            }
        }
        EXPECT_EQ(k, 7);
    }
}

TEST(OnDelay, TurnsOnAfterTheDelayAndNeverWhenTheInputDrops) {
    const double d = kDelt;
    struct Case {
        const char* what;
        Int iinterp;
        std::vector<double> in, in_time;
        std::vector<double> out, out_time;
    };
    const std::vector<Case> cases = {
        {"step by step: on at the first step 2.9 steps after",
         0,
         {0, 1, 1, 1, 1, 1, 0, 0},
         {0, 0, 0, 0, 0, 0, 0, 0},
         {0, 0, 0, 0, 1, 1, 0, 0},
         {0, 0, 0, 0, 0, 0, 0, 0}},
        {"input drops during the delay",
         0,
         {0, 1, 1, 0, 0, 0, 0, 0},
         {0, 0, 0, 0, 0, 0, 0, 0},
         {0, 0, 0, 0, 0, 0, 0, 0},
         {0, 0, 0, 0, 0, 0, 0, 0}},
        {"interpolated: due 2.9 steps after the input's instant",
         1,
         {0, 1, 1, 1, 1, 1, 0, 0},
         {0, 0.4 * d, 0, 0, 0, 0, 0.25 * d, 0},
         {0, 0, 0, 0, 1, 1, 0, 0},
         {0, 0, 0, 0, 0.5 * d, 0, 0.25 * d, 0}},
    };
    const double tdelay = 2.9 * d;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BlockHarness h(kDelt, Claim{.storf = 1, .stori = 1});
        for (std::size_t n = 0; n < c.in.size(); ++n) {
            const auto out = h.step([&](int s) {
                const double in[2] = {c.in[static_cast<std::size_t>(s)], c.in_time[static_cast<std::size_t>(s)]};
                double o[2];
                korva_xondlay__(&c.iinterp, &tdelay, in, o);
                return pair_of(o);
            });
            EXPECT_EQ(out[0], c.out[n]) << "step " << n;
            EXPECT_NEAR(out[1], c.out_time[n], 1e-15) << "step " << n;
        }
    }
}

TEST(HysteresisBuffer, SwitchesAtTheBandEdges) {
    // Input goes 0 -> 3 -> 0 in steps of 0.5; band LO 1, HI 2.
    const std::vector<double> in = {0, 0.5, 1, 1.5, 2, 2.5, 3, 2.5, 2, 1.5, 1, 0.5, 0};
    const std::vector<double> q = {0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 0, 0, 0};
    const double hi = 2.0, lo = 1.0;
    for (const Int inv : {0, 1}) {
        SCOPED_TRACE(inv);
        const Int one = 1;
        BlockHarness h(kDelt, Claim{.storf = 2, .stori = 1});
        for (std::size_t n = 0; n < in.size(); ++n) {
            const auto out = h.step([&](int s) {
                const double x = in[static_cast<std::size_t>(s)];
                double o[2];
                korva_xhbuff__(&inv, &one, &x, &hi, &lo, o);
                return pair_of(o);
            });
            EXPECT_EQ(out[0], inv == 0 ? q[n] : 1.0 - q[n]) << "step " << n;
        }
    }
    // HI = LO: INV below, 1 - INV at or above.
    const Int inv = 1, zero = 0;
    BlockHarness h(kDelt, Claim{.storf = 2, .stori = 1});
    const std::vector<double> x = {0.0, 1.0, 2.0, 0.5};
    const std::vector<double> want = {1, 0, 0, 1};
    const double level = 1.0;
    for (std::size_t n = 0; n < x.size(); ++n) {
        const auto out = h.step([&](int s) {
            double o[2];
            korva_xhbuff__(&inv, &zero, &x[static_cast<std::size_t>(s)], &level, &level, o);
            return pair_of(o);
        });
        EXPECT_EQ(out[0], want[n]);
    }
}

TEST(DelayedTransitions, CompleteOnceStarted) {
    const double d = kDelt;
    // TON 0: on one call after the input rises (F1 becomes -DELT), with the
    // time IN(2) + DELT.  TOFF 2.5 steps: the fall is seen at step 3, F1 goes
    // 1.5 d, 0.5 d, -0.5 d: off at step 6 with the time 0.1 d + 0.5 d.
    const double ton = 0.0, toff = 2.5 * d;
    const Int init = 0;
    const std::vector<double> in = {0, 1, 1, 0, 1, 0, 0, 0};
    const std::vector<double> in_t = {0, 0.3 * d, 0, 0.1 * d, 0.2 * d, 0.4 * d, 0, 0};
    const std::vector<double> out_v = {0, 0, 1, 1, 1, 1, 0, 0};
    const std::vector<double> out_t = {0, 0, 1.3 * d, 0, 0, 0, 0.6 * d, 0};
    BlockHarness h(kDelt, Claim{.storf = 2, .stori = 1});
    for (std::size_t n = 0; n < in.size(); ++n) {
        const auto out = h.step([&](int s) {
            const double p[2] = {in[static_cast<std::size_t>(s)], in_t[static_cast<std::size_t>(s)]};
            double o[2];
            korva_xttrans__(&init, &ton, &toff, p, o);
            return pair_of(o);
        });
        EXPECT_EQ(out[0], out_v[n]) << "step " << n;
        EXPECT_NEAR(out[1], out_t[n], 1e-15) << "step " << n;
    }
    // Starting on (INIT 1): 1 from the first step.
    const Int on = 1;
    BlockHarness h2(kDelt, Claim{.storf = 2, .stori = 1});
    const auto first = h2.step([&](int) {
        const double p[2] = {1.0, 0.0};
        double o[2];
        korva_xttrans__(&on, &ton, &toff, p, o);
        return pair_of(o);
    });
    EXPECT_EQ(first, (std::vector<double>{1.0, 0.0}));
}
