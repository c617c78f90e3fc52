// Delays and samplers on a binary-exact step, where sampling times add up
// exactly, against the input sequence itself and closed forms.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "blocks/delays_samplers.h"
#include "kernel/records.h"
#include "kernel/routines.h"
#include "support/abort_capture.h"
#include "support/block_harness.h"
#include "support/fake_case.h"

using namespace korva;
using korva::test::BlockHarness;
using korva::test::Claim;

namespace {

constexpr double kDelt = 1.0 / 16384.0;  // binary exact

// An input that differs on every step.
double signal(int n) { return std::sin(0.21 * n) + 0.01 * n; }

}  // namespace

// ---------------------------------------------------------------------------
// Claims on every path and snapshot equivalence.

TEST(DelaysAndSamplers, EveryPathClaimsTheSameAndResumesFromItsSlots) {
    struct Case {
        const char* name;
        Claim claim;
        korva::test::StepFn fn;
    };
    const std::vector<Case> cases = {
        {"sampl2_", Claim{.stor = 2},
         [](int n) {
             const double p = 7 * kDelt, x = signal(n);
             return sampl2_(&p, &x);
         }},
        {"delay_ T = 6 steps", Claim{.stor = 8},
         [](int n) {
             const double t = 6 * kDelt, x = signal(n);
             const Int nmax = 100;
             return delay_(&t, &nmax, &x);
         }},
        {"delay_ lowered to NMAX", Claim{.stor = 6},
         [](int n) {
             const double t = 10 * kDelt, x = signal(n);
             const Int nmax = 4;
             return delay_(&t, &nmax, &x);
         }},
        {"delay_ T = 0, NMAX = 0: one stage", Claim{.stor = 3},
         [](int n) {
             const double t = 0, x = signal(n);
             const Int nmax = 0;
             return delay_(&t, &nmax, &x);
         }},
        {"delayi_ T = 6.4 steps", Claim{.stor = 9},
         [](int n) {
             const double t = 6.4 * kDelt, x = signal(n);
             const Int nmax = 100;
             return delayi_(&t, &nmax, &x);
         }},
        {"delayi_ T < 0: one stage", Claim{.stor = 4},
         [](int n) {
             const double t = -1.0, x = signal(n);
             const Int nmax = 5;
             return delayi_(&t, &nmax, &x);
         }},
        {"delax_ 5 stages", Claim{.stor = 7},
         [](int n) {
             const double t = 10 * kDelt, x = signal(n);
             const Int stages = 5;
             return delax_(&t, &stages, &x);
         }},
        {"delax_ N = 0: one stage", Claim{.stor = 3},
         [](int n) {
             const double t = 10 * kDelt, x = signal(n);
             const Int stages = 0;
             return delax_(&t, &stages, &x);
         }},
        {"samp5_ internal clock, frequency changing", Claim{.stor = 5},
         [](int n) {
             const double x = signal(n), f = n < 20 ? 1000.0 : 3000.0, tp = 0;
             const Int ip = 0, ext = 0;
             return samp5_(&x, &f, &ip, &tp, &ext);
         }},
        {"samp5_ external pulses", Claim{.stor = 5},
         [](int n) {
             const double x = signal(n), f = 0, tp = 0.3 * kDelt;
             const Int ip = n % 3 == 0 ? 1 : 0, ext = 1;
             return samp5_(&x, &f, &ip, &tp, &ext);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BlockHarness h(kDelt, c.claim);
        h.run(50, c.fn);
        EXPECT_TRUE(h.faults().empty()) << h.report();
        const auto r = korva::test::snapshot_equivalence(kDelt, c.claim, 23, c.fn);
        EXPECT_TRUE(r.equal) << r.detail;
    }
}

// ---------------------------------------------------------------------------
// Delays.

// T = N steps: the input of exactly N steps earlier (the first input before
// that), bit for bit.  T = 11.6 steps rounds to 12 stages, whose interval
// is then one step.  Without a usable length (T below half a step, T <= 0,
// NMAX <= 0) the block is a one-step delay.
TEST(StepDelay, GivesTheInputExactlyNStepsEarlier) {
    struct Case {
        double t;
        Int nmax;
        int steps;  // the delay in steps
    };
    for (const Case c : {Case{12 * kDelt, 50, 12}, Case{11.6 * kDelt, 50, 12}, Case{12 * kDelt, 3, 3},
                         Case{0.0, 50, 1}, Case{0.3 * kDelt, 50, 1}, Case{-5.0, 50, 1}, Case{kDelt, 0, 1},
                         Case{kDelt, -7, 1}, Case{std::nan(""), 8, 8}}) {
        SCOPED_TRACE(c.t / kDelt);
        SCOPED_TRACE(c.nmax);
        BlockHarness h(kDelt, Claim{.stor = c.steps + 2});
        const auto y = h.run(80, [&](int n) {
            const double x = signal(n);
            return delay_(&c.t, &c.nmax, &x);
        });
        EXPECT_TRUE(h.faults().empty()) << h.report();
        if (c.nmax == 3) {
            // T = 12 steps in 3 intervals of 4 steps: the output changes only
            // at sampling steps and is never younger than T - T/N.
            for (int n = 0; n < 80; ++n) {
                bool found = false;
                for (int s = 0; s <= n - 8; s += 4) found = found || y[n] == signal(s);
                if (n >= 16) {
                    ASSERT_TRUE(found) << n;
                }
            }
            continue;
        }
        for (int n = 0; n < 80; ++n) ASSERT_EQ(y[n], signal(std::max(0, n - c.steps))) << n;
    }
}

TEST(InterpolatedDelay, DelaysExactlyAndInterpolatesARamp) {
    // T = N steps: exactly the input N steps earlier.
    {
        const double t = 9 * kDelt;
        const Int nmax = 100;
        BlockHarness h(kDelt, Claim{.stor = 12});
        const auto y = h.run(60, [&](int n) {
            const double x = signal(n);
            return delayi_(&t, &nmax, &x);
        });
        for (int n = 0; n < 60; ++n) ASSERT_EQ(y[n], signal(std::max(0, n - 9))) << n;
    }
    // A ramp through T = 8 steps in 4 intervals of 2: linear interpolation
    // between samples taken every other step is exact on a ramp.
    {
        const double t = 8 * kDelt, c = 3.0;
        const Int nmax = 4;
        BlockHarness h(kDelt, Claim{.stor = 7});
        const auto y = h.run(60, [&](int n) {
            const double x = c * n;
            return delayi_(&t, &nmax, &x);
        });
        for (int n = 12; n < 60; ++n) ASSERT_EQ(y[n], c * (n - 8)) << n;
    }
}

// T = 9.6 steps rounds to N = 10 stages; an interval of T/N = 0.96 steps
// would have the buffer fall behind by 0.04 steps per step.  With the
// interval at least one step the block is a fixed delay of 10 steps: a unit
// sine comes out exactly shifted, after 2 s as at the start.
TEST(InterpolatedDelay, ARoundedUpLengthDoesNotDrift) {
    const double delt = 50e-6, t = 9.6 * delt, w = 2 * std::numbers::pi * 50.0;
    const Int nmax = 100;
    BlockHarness h(delt, Claim{.stor = 13});
    const int steps = static_cast<int>(2.0 / delt);
    double worst = 0.0;
    for (int n = 0; n < steps; ++n) {
        const double y = h.step([&](int) {
            const double x = std::sin(w * n * delt);
            return delayi_(&t, &nmax, &x);
        });
        if (n >= 10) worst = std::max(worst, std::fabs(y - std::sin(w * (n - 10) * delt)));
    }
    EXPECT_LT(worst, 1e-12);
    EXPECT_TRUE(h.faults().empty()) << h.report();
}

// N stages shifted every step: the register adds the read-before-shift
// step, so the output is the input of N + 1 steps earlier.
TEST(ShiftRegisterDelay, ShiftsEveryIntervalBitForBit) {
    for (const Int stages : {1, 4, 9}) {
        SCOPED_TRACE(stages);
        const double t = stages * kDelt;
        BlockHarness h(kDelt, Claim{.stor = stages + 2});
        const auto y = h.run(50, [&](int n) {
            const double x = signal(n);
            return delax_(&t, &stages, &x);
        });
        for (int n = 0; n < 50; ++n) ASSERT_EQ(y[n], signal(std::max(0, n - stages - 1))) << n;
    }
    // N <= 0 counts as one stage; T <= 0 shifts every step.
    const double t = -1.0;
    const Int none = 0;
    BlockHarness h(kDelt, Claim{.stor = 3});
    const auto y = h.run(20, [&](int n) {
        const double x = signal(n);
        return delax_(&t, &none, &x);
    });
    for (int n = 0; n < 20; ++n) ASSERT_EQ(y[n], signal(std::max(0, n - 2))) << n;
}

// The ring position kept in the storage is an absolute index.  A position
// that does not point into the block's own buffer, or is no whole number (a
// damaged snapshot, a value set from the front end), ends the run under the
// block's name, without reading or writing anywhere else.
TEST(StepDelay, APositionOutsideTheBufferEndsTheRun) {
    korva::test::use_console();
    using Block = double (*)(const double*, const Int*, const double*);
    struct Case {
        const char* routine;
        Block block;
        int claim;  // slots 3 .. claim are the buffer
    };
    for (const Case c : {Case{"DELAY", delay_, 7}, Case{"DELAYI", delayi_, 8}}) {
        for (const double bad : {1.0, 5.0e4, 1.0e12, -3.0, 1.0e30, 4.5, std::nan(""), HUGE_VAL}) {
            SCOPED_TRACE(std::string(c.routine) + " " + std::to_string(bad));
            const double t = 5 * kDelt;
            const Int nmax = 50;
            BlockHarness h(kDelt, Claim{.stor = c.claim});
            const auto call = [&](int n) {
                const double x = signal(n);
                return c.block(&t, &nmax, &x);
            };
            h.run(10, call);
            const int b = h.base().stor;
            s2_.STOR(b + 2) = bad == 4.5 ? b + 4.5 : bad;
            for (int k = 1; k <= 50000; ++k) {
                if (k <= b || k > b + c.claim) s2_.STOR(k) = -99.0;  // everything outside the block
            }
            const korva::test::Ended e = korva::test::run_capturing([&] { h.run(1, call); });
            ASSERT_TRUE(e.aborted);
            EXPECT_EQ(e.routine, c.routine);
            EXPECT_EQ(e.lines.at(0), " " + std::string(c.routine) +
                                         ": a count or index kept in its storage is not a whole number in " +
                                         std::to_string(b + 3) + " .. " + std::to_string(b + c.claim))
                << e.out;
            for (int k = 1; k <= 50000; ++k) {
                if (k <= b || k > b + c.claim) {
                    ASSERT_EQ(s2_.STOR(k), -99.0) << k;
                }
            }
        }
    }
}

// A delay longer than the storage: the pointer moves by the whole claim, the
// storage check reports the size needed, and nothing is written into the
// storage meanwhile.
TEST(StepDelay, ALengthBeyondTheStorageIsReportedNotWritten) {
    korva::test::use_console();
    korva::test::reset_fake_case();  // the storage check lives with the run loop, which needs a case
    const double t = 60000 * kDelt;
    const Int nmax = 1000000;
    BlockHarness h(kDelt, Claim{.stor = 60002});
    const double y = h.step([&](int) {
        const double x = 2.5;
        return delay_(&t, &nmax, &x) + delayi_(&t, &nmax, &x) - 2.5;
    });
    (void)y;
    EXPECT_EQ(h.last_advance().stor, 120005);
    for (int k = 1; k <= 50000; ++k) ASSERT_EQ(s2_.STOR(k), 0.0) << k;
    const auto e = korva::test::run_capturing([] { korva_chkstor__(); });
    EXPECT_TRUE(e.aborted);
    EXPECT_TRUE(korva::test::has_block(e.lines, {" KORVA: STOR array dimension exceeded",
                                                 " Required Dimension: 120012"}))
        << e.out;
}

// ---------------------------------------------------------------------------
// Samplers.

TEST(FixedPeriodSampler, SamplesEveryNearestWholeNumberOfSteps) {
    struct Case {
        double period_steps;
        int every;
    };
    for (const Case c : {Case{10, 10}, Case{10.4, 10}, Case{10.6, 11}, Case{1, 1}, Case{0.4, 1}, Case{-2, 1}}) {
        SCOPED_TRACE(c.period_steps);
        const double period = c.period_steps * kDelt;
        BlockHarness h(kDelt, Claim{.stor = 2});
        const auto y = h.run(60, [&](int n) {
            const double x = signal(n);
            return sampl2_(&period, &x);
        });
        for (int n = 0; n < 60; ++n) ASSERT_EQ(y[n], signal(n / c.every * c.every)) << n;
    }
}

// On a ramp c t, a sample interpolated back to its instant k/F is c k/F.
TEST(ClockedSampler, SamplesAtItsClockInstantsInterpolatedBack) {
    const double c = 2.0, f = 1000.0;  // 16.384 steps per period
    const Int ip = 0, ext = 0;
    const double tp = 0.0;
    BlockHarness h(kDelt, Claim{.stor = 5});
    for (int n = 0; n < 200; ++n) {
        const double time = n * kDelt;
        const double y = h.step([&](int) {
            const double x = c * time;
            return samp5_(&x, &f, &ip, &tp, &ext);
        });
        const double last_instant = std::floor(time * f) / f;  // the latest k/F up to TIME
        ASSERT_NEAR(y, c * last_instant, 1e-12) << n;
    }
}

TEST(ClockedSampler, ZeroFrequencyHoldsTheFirstInput) {
    const double f = 0.0, tp = 0.0;
    const Int ip = 0, ext = 0;
    BlockHarness h(kDelt, Claim{.stor = 5});
    const auto y = h.run(100, [&](int n) {
        const double x = signal(n) + 1.0;
        return samp5_(&x, &f, &ip, &tp, &ext);
    });
    for (double v : y) ASSERT_EQ(v, signal(0) + 1.0);
}

// After a long period the frequency rises: the clock restarts at the
// present step instead of crawling behind it one period per step.
TEST(ClockedSampler, AFrequencyChangeDoesNotLeaveTheClockBehind) {
    const double c = 1.0, tp = 0.0;
    const Int ip = 0, ext = 0;
    BlockHarness h(kDelt, Claim{.stor = 5});
    const int change = 2000;  // 0.122 s at 2 Hz: no sample yet
    for (int n = 0; n < 4000; ++n) {
        const double f = n < change ? 2.0 : 2048.0;  // 8 steps per period after
        const double time = n * kDelt;
        const double y = h.step([&](int) {
            const double x = c * time;
            return samp5_(&x, &f, &ip, &tp, &ext);
        });
        const double last_sample = s2_.STOR(h.base().stor + 1);
        if (n >= change) {
            ASSERT_LE(time - last_sample, 8 * kDelt) << n;
            // Sampled at the change, then every 8 steps exactly.
            ASSERT_EQ(y, c * ((n - change) / 8 * 8 + change) * kDelt) << n;
        }
    }
}

TEST(PulsedSampler, SamplesAtThePulseInterpolatedBack) {
    const double c = 4.0, f = 0.0;
    const Int ext = 1;
    BlockHarness h(kDelt, Claim{.stor = 5});
    double held = 0.0;
    for (int n = 0; n < 40; ++n) {
        const Int ip = n % 5 == 2 ? 1 : 0;
        const double tp = 0.25 * kDelt;
        const double y = h.step([&](int) {
            const double x = c * n * kDelt;
            return samp5_(&x, &f, &ip, &tp, &ext);
        });
        if (n == 0) held = 0.0;
        if (ip == 1) held = c * (n * kDelt - tp);
        ASSERT_NEAR(y, held, 1e-15) << n;
    }
    // A pulse time outside 0 <= TPULSE < DELT takes no sample.
    for (const double tp : {-0.1 * kDelt, kDelt, 3.0 * kDelt}) {
        const Int ip = 1;
        const double y = h.step([&](int) {
            const double x = 123.0;
            return samp5_(&x, &f, &ip, &tp, &ext);
        });
        EXPECT_EQ(y, held);
    }
}
