// Firing pulses and the event-timed integrator: crossings of a sampled
// triangle carrier against the analytic crossing instants of the triangle,
// integrals of piecewise-constant inputs against their exact areas.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "blocks/firing_pulses.h"
#include "kernel/records.h"
#include "support/block_harness.h"

using namespace korva;
using korva::test::BlockHarness;
using korva::test::Claim;

namespace {

constexpr double kDelt = 50e-6;
constexpr double kPeriod = 14.6 * kDelt;  // never a whole number of steps

// Triangle between -1 and 1: -1 at the start of each period, 1 at its
// middle.
double triangle(double t) {
    const double s = std::fmod(t / kPeriod, 1.0);
    return s < 0.5 ? -1.0 + 4.0 * s : 3.0 - 4.0 * s;
}
// Instants, inside period k, where the triangle passes the level `ord`
// rising and falling.
double rising_instant(int k, double ord) { return k * kPeriod + (ord + 1.0) * kPeriod / 4.0; }
double falling_instant(int k, double ord) { return k * kPeriod + kPeriod / 2.0 + (1.0 - ord) * kPeriod / 4.0; }

std::vector<double> pair_of(const double* p) { return {p[0], p[1]}; }

}  // namespace

// ---------------------------------------------------------------- carrier crossings

// An order away from the peaks: a rising crossing (+1) and a falling one
// (-1) per period, each at its analytic instant.
TEST(CarrierCrossing, ReportsBothCrossingsAtTheirInstants) {
    const double ord = 0.3, cmax = 1.0, cmin = -1.0;
    BlockHarness h(kDelt, Claim{.storf = 4});
    int rises = 0, falls = 0;
    for (int n = 0; n < 150; ++n) {
        const auto out = h.step([&](int s) {
            const double car = triangle(s * kDelt);
            double o[2];
            korva_blp__(&car, &ord, &cmax, &cmin, o);
            return pair_of(o);
        });
        const double time = n * kDelt;
        if (out[0] == 0.0) {
            EXPECT_EQ(out[1], 0.0);
            continue;
        }
        const double instant = time - out[1];
        const int k = static_cast<int>(std::floor(instant / kPeriod));
        const double want = out[0] > 0 ? rising_instant(k, ord) : falling_instant(k, ord);
        EXPECT_NEAR(instant, want, 1e-9 * kDelt) << "step " << n;
        (out[0] > 0 ? rises : falls)++;
    }
    EXPECT_EQ(rises, 10);  // 150 steps hold 10.3 periods; the 11th rise is at step 150.7
    EXPECT_EQ(falls, 10);
}

// An order so close to a peak that the carrier passes it and comes back
// inside one step, unseen by the samples: the peak is reconstructed from
// the two samples before it, and the event (value 1) is reported at the
// instant at which the carrier, past the peak, comes back to the order
// (near the minimum that is the instant it rises above the order).  Where
// a sample falls on the peak itself, the detector sees the two crossings
// as they are.  Every peak gets its event; on the step after a peak whose
// two previous samples straddle it, the reconstruction can report a
// second, later one.
TEST(CarrierCrossing, OrderNearAPeakGivesTheAnalyticInstant) {
    struct Case {
        const char* what;
        double ord;
        bool near_max;
    };
    for (const Case& c : {Case{"just below the maximum", 0.99, true}, Case{"just above the minimum", -0.99, false}}) {
        SCOPED_TRACE(c.what);
        const double cmax = 1.0, cmin = -1.0;
        // Distance of an instant from the nearest analytic crossing.
        auto off_crossing = [&](double instant) {
            const int j = static_cast<int>(std::floor(instant / kPeriod));
            double best = 1e9;
            for (int k = j - 1; k <= j + 1; ++k) {
                best = std::min(best, std::fabs(instant - rising_instant(k, c.ord)));
                best = std::min(best, std::fabs(instant - falling_instant(k, c.ord)));
            }
            return best;
        };
        const double peak_offset = c.near_max ? kPeriod / 2.0 : 0.0;
        BlockHarness h(kDelt, Claim{.storf = 4});
        std::vector<int> events_of_peak(24, 0);
        int reconstructed = 0;
        for (int n = 0; n < 290; ++n) {
            const auto out = h.step([&](int s) {
                const double car = triangle(s * kDelt);
                double o[2];
                korva_blp__(&car, &c.ord, &cmax, &cmin, o);
                return pair_of(o);
            });
            ASSERT_GE(out[1], 0.0);
            ASSERT_LE(out[1], kDelt);
            if (out[0] == 0.0) continue;
            const double instant = n * kDelt - out[1];
            const double peak = std::round((instant - peak_offset) / kPeriod);
            const auto k = static_cast<std::size_t>(peak);
            if (out[0] < 0.0 || events_of_peak[k]++ == 0) {
                EXPECT_LT(off_crossing(instant), 1e-9 * kDelt) << "step " << n;
                const double expected = c.near_max ? falling_instant(static_cast<int>(k), c.ord)
                                                   : rising_instant(static_cast<int>(k), c.ord);
                reconstructed += std::fabs(instant - expected) < 1e-9 * kDelt;
            }
        }
        for (std::size_t k = 1; k < 19; ++k) EXPECT_GE(events_of_peak[k], 1) << "peak " << k;
        EXPECT_GE(reconstructed, 15);
    }
}

// A flat carrier gives no slope to reconstruct a peak from: the crossing
// detector's result stands.  So do the first steps of a run, which have no
// earlier samples (the cleared storage is none).
TEST(CarrierCrossing, FlatCarrierKeepsTheDetectorsResult) {
    struct Case {
        const char* what;
        std::vector<double> car, ord;
        std::vector<double> value, time_in_steps;
        double cmax, cmin;
    };
    const std::vector<Case> cases = {
        // Carrier flat below CMIN, the order passing it down and up again:
        // predicted below the minimum, but the carrier has no slope; the
        // falling crossing stays.
        {"flat below the minimum", {-1.5, -1.5, -1.5, -1.5}, {-1.25, -1.25, -1.75, -1.25}, {0, 0, 1, -1},
         {0, 0, 0.5, 0.5}, 1.0, -1.0},
        // A carrier range above 0: cleared storage taken for samples would
        // predict a carrier below the minimum on the first step.
        {"first step from cleared storage", {0.6, 0.7}, {0.55, 0.55}, {0, 0}, {0, 0}, 1.0, 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BlockHarness h(kDelt, Claim{.storf = 4});
        for (std::size_t n = 0; n < c.car.size(); ++n) {
            const auto out = h.step([&](int s) {
                const auto k = static_cast<std::size_t>(s);
                double o[2];
                korva_blp__(&c.car[k], &c.ord[k], &c.cmax, &c.cmin, o);
                return pair_of(o);
            });
            EXPECT_EQ(out[0], c.value[n]) << "step " << n;
            EXPECT_NEAR(out[1], c.time_in_steps[n] * kDelt, 1e-15) << "step " << n;
        }
    }
}

// A carrier rising by 0.05 a step from 0.80 passes the order 0.875 at 1.5
// steps.  The firing blocks report that crossing once, on step 2, half a
// step back, and nothing on the first steps: the cleared storage does not
// stand for a carrier two steps back (which would predict a peak above
// CMAX on step 1).
TEST(CarrierCrossing, FirstStepsOfARunFireOnceAtTheCrossing) {
    const double cmax = 1.0, cmin = -1.0, ord = 0.875, far_below = -5.0, width = 10.0 * kDelt;
    const Int enab = 1;
    auto carrier = [](int s) { return 0.80 + 0.05 * s; };
    struct Block {
        const char* name;
        Claim claim;
        std::function<std::vector<double>(int)> call;
    };
    const std::vector<Block> blocks = {
        {"korva_blp__", Claim{.storf = 4},
         [&](int s) {
             const double car = carrier(s);
             double o[2];
             korva_blp__(&car, &ord, &cmax, &cmin, o);
             return pair_of(o);
         }},
        {"korva_itfp__", Claim{.storf = 6},
         [&](int s) {
             const double car = carrier(s);
             double o[2];
             korva_itfp__(&enab, &width, &cmax, &cmin, &car, &ord, o);
             return pair_of(o);
         }},
        // The off comparator's order lies below the carrier all along.
        {"korva_igfp__", Claim{.storf = 9},
         [&](int s) {
             const double car = carrier(s);
             double o[2];
             korva_igfp__(&enab, &cmax, &cmin, &car, &ord, &car, &far_below, o);
             return pair_of(o);
         }},
    };
    for (const Block& b : blocks) {
        SCOPED_TRACE(b.name);
        BlockHarness h(kDelt, b.claim);
        std::vector<int> event_steps;
        for (int n = 0; n < 5; ++n) {
            const auto out = h.step(b.call);
            if (out[1] != 0.0) {
                event_steps.push_back(n);
                EXPECT_EQ(out[0], 1.0);
                EXPECT_NEAR(n * kDelt - out[1], 1.5 * kDelt, 1e-12 * kDelt);
            }
            if (n < 2) {
                EXPECT_EQ(out[0], 0.0) << "step " << n;
            }
        }
        EXPECT_EQ(event_steps, std::vector<int>{2});
        EXPECT_TRUE(h.faults().empty()) << h.report();
    }
}

// Whatever carrier and order do, an event's time lies inside the step.
TEST(CarrierCrossing, EventTimesStayInsideTheStep) {
    std::mt19937 rng(4711);
    std::uniform_real_distribution<double> u(-1.3, 1.3);
    const double cmax = 1.0, cmin = -1.0;
    BlockHarness h(kDelt, Claim{.storf = 4});
    int events = 0;
    for (int n = 0; n < 5000; ++n) {
        const double ord = n % 3 == 0 ? u(rng) : 0.98 * std::sin(0.031 * n);
        const auto out = h.step([&](int s) {
            const double car = n % 7 == 0 ? u(rng) : triangle(s * kDelt);
            double o[2];
            korva_blp__(&car, &ord, &cmax, &cmin, o);
            return pair_of(o);
        });
        ASSERT_TRUE(out[1] >= 0.0 && out[1] <= kDelt) << "step " << n << ": " << out[1];
        events += out[0] != 0.0;
    }
    EXPECT_GT(events, 100);
}

// ---------------------------------------------------------------- firing pulses

// A constant order against the triangle: one pulse per period, starting at
// the analytic rising crossing and lasting WIDTH (to the step on which TIME
// passes its end).
TEST(FiringPulse, OncePerPeriodAtTheAnalyticCrossing) {
    const Int enab = 1;
    const double ord = 0.3, cmax = 1.0, cmin = -1.0, width = 3.2 * kDelt;
    BlockHarness h(kDelt, Claim{.storf = 6});
    double end = -1.0;
    int pulses = 0;
    for (int n = 0; n < 150; ++n) {
        const auto out = h.step([&](int s) {
            const double car = triangle(s * kDelt);
            double o[2];
            korva_itfp__(&enab, &width, &cmax, &cmin, &car, &ord, o);
            return pair_of(o);
        });
        const double time = n * kDelt;
        if (out[1] != 0.0) {
            ++pulses;
            const double instant = time - out[1];
            const int k = static_cast<int>(std::floor(instant / kPeriod));
            EXPECT_NEAR(instant, rising_instant(k, ord), 1e-9 * kDelt) << "step " << n;
            end = time + width + 1e-6 * kDelt;
        }
        EXPECT_EQ(out[0], end >= 0.0 && !(time > end) ? 1.0 : 0.0) << "step " << n;
    }
    EXPECT_EQ(pulses, 10);
}

TEST(FiringPulse, FirstStepEnableAndRetrigger) {
    const double cmax = 1.0, cmin = -1.0, width = 2.5 * kDelt;
    struct Case {
        const char* what;
        std::vector<Int> enab;
        std::vector<double> car, ord;
        std::vector<double> value, time_in_steps;
    };
    const std::vector<Case> cases = {
        // The carrier is above the order from the start: no crossing, and
        // none reported on the first step either.
        {"first step never fires", {1, 1}, {0.5, 0.5}, {0.0, 0.0}, {0, 0}, {0, 0}},
        // Crossing at step 1 (0.5 step ago) and step 3 (0.25 step ago):
        // the second moves the end from 1 + 2.5 to 3 + 2.5 steps.
        {"a new firing during the pulse moves its end", {1, 1, 1, 1, 1, 1, 1, 1, 1},
         {-0.1, 0.1, -0.3, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1}, {0, 0, 0, 0, 0, 0, 0, 0, 0},
         {0, 1, 1, 1, 1, 1, 0, 0, 0}, {0, 0.5, 0, 0.25, 0, 0, 0, 0, 0}},
        {"disabled: no firing", {0, 0, 0}, {-0.1, 0.1, 0.1}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
        {"a crossing exactly at a sample reads 1e-5 step", {1, 1, 1}, {-0.1, 0.0, 0.1}, {0, 0, 0}, {0, 1, 1},
         {0, 1e-5, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BlockHarness h(kDelt, Claim{.storf = 6});
        for (std::size_t n = 0; n < c.car.size(); ++n) {
            const auto out = h.step([&](int s) {
                const auto k = static_cast<std::size_t>(s);
                double o[2];
                korva_itfp__(&c.enab[k], &width, &cmax, &cmin, &c.car[k], &c.ord[k], o);
                return pair_of(o);
            });
            EXPECT_EQ(out[0], c.value[n]) << "step " << n;
            EXPECT_NEAR(out[1], c.time_in_steps[n] * kDelt, 1e-18) << "step " << n;
        }
    }
}

TEST(TwoComparatorPulse, OnAndOffCrossings) {
    const double cmax = 1.0, cmin = -1.0;
    struct Case {
        const char* what;
        std::vector<Int> enab;
        std::vector<double> car1, car2;  // against orders 0
        std::vector<double> value, time_in_steps;
    };
    const std::vector<Case> cases = {
        {"on, then off", {1, 1, 1, 1, 1}, {-0.1, 0.3, 0.3, 0.3, 0.3}, {-0.1, -0.1, -0.1, 0.1, 0.1},
         {0, 1, 1, 0, 0}, {0, 0.75, 0, 0.5, 0}},
        {"both in one step: off wins with its time", {1, 1, 1}, {-0.1, 0.3, 0.3}, {-0.1, 0.1, 0.1}, {0, 0, 0},
         {0, 0.5, 0}},
        {"disabling clears the pulse", {1, 1, 0, 1}, {-0.1, 0.3, 0.3, 0.3}, {-0.1, -0.1, -0.1, -0.1}, {0, 1, 0, 0},
         {0, 0.75, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const double zero = 0.0;
        BlockHarness h(kDelt, Claim{.storf = 9});
        for (std::size_t n = 0; n < c.car1.size(); ++n) {
            const auto out = h.step([&](int s) {
                const auto k = static_cast<std::size_t>(s);
                double o[2];
                korva_igfp__(&c.enab[k], &cmax, &cmin, &c.car1[k], &zero, &c.car2[k], &zero, o);
                return pair_of(o);
            });
            EXPECT_EQ(out[0], c.value[n]) << "step " << n;
            EXPECT_NEAR(out[1], c.time_in_steps[n] * kDelt, 1e-18) << "step " << n;
        }
    }
}

// ---------------------------------------------------------------- integrator

namespace {

// A piecewise-constant input: level[k] from change[k] on (change[0] = 0).
struct Piecewise {
    std::vector<double> change, level;
    double at(double t) const {
        double v = level[0];
        for (std::size_t k = 0; k < change.size(); ++k)
            if (change[k] <= t) v = level[k];
        return v;
    }
    // Exact integral from 0 to t.
    double area(double t) const {
        double a = 0.0;
        for (std::size_t k = 0; k < change.size(); ++k) {
            const double from = change[k], to = k + 1 < change.size() ? change[k + 1] : 1e300;
            if (t > from) a += level[k] * (std::min(t, to) - from);
        }
        return a;
    }
    // The input as an interpolated signal at step n: its value now and the
    // time since its change inside the step.
    std::vector<double> signal(int n, double delt) const {
        const double t = n * delt;
        double since = 0.0;
        for (double c : change)
            if (c > t - delt && c <= t && n > 0) since = t - c;
        return {at(t), since};
    }
};

}  // namespace

// Split at the input's event, the integrator adds the exact area of a
// piecewise-constant input over each step: y(n) = YINIT + area(0, n DELT)/T.
TEST(EventIntegrator, SplitAtEventTimesGivesExactAreas) {
    // Changes inside steps and one exactly at a step (11 DELT).
    const Piecewise px{{0.0, 2.3 * kDelt, 5.9 * kDelt, 11.0 * kDelt, 17.45 * kDelt}, {1.0, -2.0, 0.5, -1.0, 2.5}};
    const Int one = 1, zero = 0;
    const double yinit = 0.25, t = 0.02, yreset = 0.0, lo = -1e9, hi = 1e9;
    const double rst[2] = {0.0, 0.0};
    BlockHarness h(kDelt, Claim{.storf = 3});
    for (int n = 0; n < 25; ++n) {
        const double y = h.step([&](int s) {
            const auto sig = px.signal(s, kDelt);
            const double in[2] = {sig[0], sig[1]};
            return korva_xint__(&one, &zero, &zero, &yinit, &t, &yreset, &lo, &hi, rst, in);
        });
        EXPECT_NEAR(y, yinit + px.area(n * kDelt) / t, 1e-12) << "step " << n;
    }
}

// Without event times the step is split in halves: the trapezoidal rule,
// exact for a ramp.
TEST(EventIntegrator, HalvesIntegrateARampExactly) {
    const Int zero = 0;
    const double yinit = -0.5, t = 0.004, yreset = 0.0, lo = -1e9, hi = 1e9, rate = 300.0;
    const double rst[2] = {0.0, 0.0};
    BlockHarness h(kDelt, Claim{.storf = 3});
    for (int n = 0; n < 30; ++n) {
        const double y = h.step([&](int s) {
            const double in[2] = {rate * s * kDelt, 0.0};
            return korva_xint__(&zero, &zero, &zero, &yinit, &t, &yreset, &lo, &hi, rst, in);
        });
        const double time = n * kDelt;
        EXPECT_NEAR(y, yinit + rate * time * time / 2.0 / t, 1e-12) << "step " << n;
    }
}

// A reset placed at its instant: the output restarts from YRESET there and
// integrates the rest of the step exactly.
TEST(EventIntegrator, ResetAtItsInstant) {
    const double t = 0.01, yinit = 0.0, yreset = 0.4, lo = -1e9, hi = 1e9;
    const Int one = 1;
    struct Case {
        const char* what;
        Int iinterp, rmode;
        double x_before, x_after, since_change;  // input of the reset step
        double since_reset;
        double want;  // output of the reset step
    };
    const double d = kDelt;
    const std::vector<Case> cases = {
        {"reset after the input changed", 1, 1, 2.0, -1.0, 0.6 * d, 0.25 * d, yreset + (-1.0) * 0.25 * d / t},
        {"reset before the input changed", 1, 1, 2.0, -1.0, 0.3 * d, 0.8 * d,
         yreset + (2.0 * (0.8 - 0.3) * d + (-1.0) * 0.3 * d) / t},
        // In halves the input is taken as a ramp over the step.
        {"reset in halves", 0, 1, 2.0, -1.0, 0.0, 0.4 * d,
         yreset + 0.5 * (-1.0 + (-1.0 - (-1.0 - 2.0) * 0.4)) * 0.4 * d / t},
        {"plain reset", 1, 0, 2.0, -1.0, 0.6 * d, 0.25 * d, yreset},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BlockHarness h(kDelt, Claim{.storf = 3});
        double y = 0.0;
        for (int n = 0; n < 3; ++n) {
            y = h.step([&](int s) {
                const double in[2] = {s < 2 ? c.x_before : c.x_after, s < 2 ? 0.0 : c.since_change};
                const double rst[2] = {s == 2 ? 1.0 : 0.0, s == 2 ? c.since_reset : 0.0};
                return korva_xint__(&c.iinterp, &c.rmode, &one, &yinit, &t, &yreset, &lo, &hi, rst, in);
            });
        }
        EXPECT_NEAR(y, c.want, 1e-12);
    }
}

TEST(EventIntegrator, EdgeCases) {
    const Int one = 1, zero = 0;
    const double rst[2] = {0.0, 0.0}, yreset = 0.0;
    {
        SCOPED_TRACE("first step: YINIT limited, whatever the input");
        const double yinit = 5.0, t = 0.01, lo = -1.0, hi = 2.0;
        BlockHarness h(kDelt, Claim{.storf = 3});
        const double in[2] = {1e6, 0.3 * kDelt};
        EXPECT_EQ(h.step([&](int) { return korva_xint__(&one, &zero, &zero, &yinit, &t, &yreset, &lo, &hi, rst, in); }),
                  2.0);
    }
    {
        SCOPED_TRACE("T = 0 integrates with time constant 1");
        const double yinit = 0.0, t = 0.0, lo = -1e9, hi = 1e9;
        BlockHarness h(kDelt, Claim{.storf = 3});
        double y = 0.0;
        for (int n = 0; n < 5; ++n) {
            y = h.step([&](int) {
                const double in[2] = {2.0, 0.0};
                return korva_xint__(&zero, &zero, &zero, &yinit, &t, &yreset, &lo, &hi, rst, in);
            });
        }
        EXPECT_NEAR(y, 2.0 * 4 * kDelt, 1e-15);
    }
    {
        SCOPED_TRACE("an event time beyond the step is taken as the whole step");
        const double yinit = 0.0, t = 0.01, lo = -1e9, hi = 1e9;
        std::vector<double> results;
        for (const double since : {kDelt, 5.0 * kDelt}) {
            BlockHarness h(kDelt, Claim{.storf = 3});
            double y = 0.0;
            for (int n = 0; n < 2; ++n) {
                y = h.step([&](int s) {
                    const double in[2] = {s == 0 ? 1.0 : 3.0, s == 0 ? 0.0 : since};
                    return korva_xint__(&one, &zero, &zero, &yinit, &t, &yreset, &lo, &hi, rst, in);
                });
            }
            results.push_back(y);
        }
        EXPECT_EQ(results[0], results[1]);
        EXPECT_NEAR(results[0], 3.0 * kDelt / 0.01, 1e-15);
    }
}

// The PI controller: KP X plus the integral of X/T, limited, never reset.
TEST(EventPi, ProportionalPlusIntegralLimited) {
    const Int one = 1;
    // The integral runs into LO, then into HI.
    const double kp = 0.5, t = 0.0005, lo = -1.0, hi = 0.9, yinit = 0.1;
    const Piecewise px{{0.0, 3.4 * kDelt, 30.2 * kDelt}, {0.4, -0.6, 0.8}};
    BlockHarness h(kDelt, Claim{.storf = 3});
    for (int n = 0; n < 60; ++n) {
        const double y = h.step([&](int s) {
            const auto sig = px.signal(s, kDelt);
            const double in[2] = {sig[0], sig[1]};
            return korva_xpi__(&one, &kp, &t, &lo, &hi, &yinit, in);
        });
        // The integral is held within LO..HI step by step.
        double integral = yinit;
        for (int k = 1; k <= n; ++k) {
            integral += (px.area(k * kDelt) - px.area((k - 1) * kDelt)) / t;
            integral = std::min(hi, std::max(lo, integral));
        }
        const double want = std::min(hi, std::max(lo, integral + kp * px.at(n * kDelt)));
        EXPECT_NEAR(y, want, 1e-12) << "step " << n;
    }
}
