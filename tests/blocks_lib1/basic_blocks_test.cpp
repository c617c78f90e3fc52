// Basic continuous blocks against closed forms and exact recurrences
// computed here.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "blocks/basic_blocks.h"
#include "kernel/records.h"
#include "support/block_harness.h"

using namespace korva;
using korva::test::BlockHarness;
using korva::test::Claim;

namespace {
// 50 µs is not a binary fraction, so multiples of it round. Time constants below are written as
// multiples of this step, because the ratio T/DELT selects the regime of the lag blocks. Tests
// that need exact sums use kExactDelt instead.
constexpr double kDelt = 50e-6;
}  // namespace

TEST(LimitBlock, TestsTheInputAgainstBothBoundsInOrder) {
    struct Case {
        double lo, hi, x, want;
    };
    const std::vector<Case> cases = {
        {-1, 2, 0.5, 0.5}, {-1, 2, -3, -1}, {-1, 2, 5, 2}, {-1, 2, -1, -1}, {-1, 2, 2, 2},
        // LO > HI: LO for X <= HI, HI for X > HI (HI wins where both hold).
        {3, 1, 0.0, 3}, {3, 1, 1.0, 3}, {3, 1, 2.0, 1}, {3, 1, 5.0, 1},
    };
    // Exact comparison is right here, as each expected value is one of the three arguments and no
    // arithmetic is involved.
    for (const Case& c : cases) EXPECT_EQ(limit_(&c.lo, &c.hi, &c.x), c.want) << c.lo << ' ' << c.hi << ' ' << c.x;
    // The default claim has no slots, so this step checks that the limiter leaves the storage
    // alone.
    BlockHarness h(kDelt, Claim{});
    h.step([](int) {
        const double lo = 0, hi = 1, x = 0.5;
        return limit_(&lo, &hi, &x);
    });
    EXPECT_TRUE(h.faults().empty()) << h.report();
}

// ---------------------------------------------------------------------------
// Claims on every path, and snapshot equivalence, of every stateful block.

namespace {

// One entry runs one or more calls of a block within a single step. The claim is the total over
// those calls, so adding a call to a lambda means raising stor as well: two realp2_ calls of 2
// slots each give 4.
struct BlockCase {
    const char* name;
    Claim claim;
    korva::test::MultiStepFn fn;  // inputs vary with the step so every branch is taken
};

// The swing of amplitude 3 crosses limits such as -1 and 1 in both directions, and the small ramp
// keeps the cycles from repeating. The value depends on n alone, so a run resumed from a snapshot
// sees the same inputs as an unbroken one.
double wave(int n) { return 3.0 * std::sin(0.3 * n) + 0.05 * n; }

std::vector<BlockCase> basic_cases() {
    return {
        {"deriv1_", Claim{.stor = 1},
         [](int n) {
             const double g = 2.0, x = wave(n);
             return std::vector<double>{deriv1_(&g, &x)};
         }},
        {"realp2_ in both regimes", Claim{.stor = 4},
         [](int n) {
             const double g = 2.0, x = wave(n), t1 = 40 * kDelt, t2 = 2 * kDelt;
             return std::vector<double>{realp2_(&g, &t1, &x), realp2_(&g, &t2, &x)};
         }},
        {"difpl2_ in both regimes and T = 0", Claim{.stor = 6},
         [](int n) {
             // The three time constants are 40 steps, 2 steps and zero, one for each way the block
             // computes its output. All three calls run in the same step, so each needs its own 2
             // slots.
             const double x = wave(n), t1 = 40 * kDelt, t2 = 2 * kDelt, t3 = 0.0;
             return std::vector<double>{difpl2_(&t1, &x), difpl2_(&t2, &x), difpl2_(&t3, &x)};
         }},
        {"ldlag2_ in its three regimes", Claim{.stor = 6},
         [](int n) {
             const double g = 1.5, x = wave(n), t1 = 7 * kDelt, ta = 40 * kDelt, tb = 2 * kDelt, tc = 0.0;
             return std::vector<double>{ldlag2_(&t1, &ta, &g, &x), ldlag2_(&t1, &tb, &g, &x),
                                        ldlag2_(&t1, &tc, &g, &x)};
         }},
        {"intgl3_ into both limits", Claim{.stor = 3},
         [](int n) {
             // Each step moves the integral by DELT/T = 50e-6/2e-4 = 0.25. From 0.1 it would reach
             // 0.35 after one step and is held at 0.3. Once X turns to -1 at step 20 it falls to
             // -0.2 within a few steps, so both limits are met well inside the 60 steps.
             const double yinit = 0.1, lo = -0.2, hi = 0.3, t = 2e-4, x = n < 20 ? 1.0 : -1.0;
             return std::vector<double>{intgl3_(&yinit, &lo, &hi, &t, &x)};
         }},
        {"pi3_", Claim{.stor = 3},
         [](int n) {
             const double kp = 0.5, ti = 1e-3, lo = -1.0, hi = 1.0, yinit = 0.2, x = wave(n);
             return std::vector<double>{pi3_(&kp, &ti, &lo, &hi, &yinit, &x)};
         }},
        {"cmpxp5_", Claim{.stor = 5},
         [](int n) {
             // The mode changes from step to step and runs through 0 to 9, so a mode that claimed
             // a different number of slots would show up as a fault.
             const Int mode = n % 10;
             const double g = 1.2, zeta = 0.4, w = 2000.0, x = wave(n);
             return std::vector<double>{cmpxp5_(&mode, &g, &zeta, &w, &x)};
         }},
        {"ramp3_ rising, falling and free", Claim{.stor = 3},
         [](int n) {
             // The rates allow 0.2 up and 0.1 down per step, while the input moves by up to about
             // 0.95 per step. The output is therefore rate-limited on the steep parts and can
             // follow freely near the crests.
             const double rup = 4000.0, rdn = 2000.0, x = wave(n);
             return std::vector<double>{ramp3_(&rup, &rdn, &x)};
         }},
        {"edph2_", Claim{.stor = 2},
         [](int n) {
             double a = wave(n), b = wave(n + 5), c = wave(n + 10);
             const double f = 60.0;
             // The outputs are written over the inputs, so this also runs the block with aliased
             // arguments.
             edph2_(&a, &b, &c, &a, &b, &c, &f);
             return std::vector<double>{a, b, c};
         }},
        {"grp2_ into both limits and with T + DELT/2 = 0", Claim{.stor = 4},
         [](int n) {
             // With t0 = -DELT/2 the sum T + DELT/2 is exactly zero, as halving a double loses
             // nothing. A division by that sum would give a value that is not finite.
             const double u = wave(n), t = 3e-4, lo = -1.0, hi = 1.5, t0 = -kDelt / 2;
             return std::vector<double>{grp2_(&u, &t, &lo, &hi), grp2_(&u, &t0, &lo, &hi)};
         }},
        {"stateless blocks claim nothing", Claim{},
         [](int n) {
             // The same table is passed with a count of 3, 1 and 0, which covers interpolation, a
             // single entry and an empty table.
             const double x = wave(n), lo = -1, hi = 1, x1 = 0, y1 = 1, x2 = 2, y2 = 5;
             const double xt[] = {0.0, 1.0, 3.0}, yt[] = {0.0, 2.0, 1.0};
             const Int three = 3, one = 1, none = 0;
             return std::vector<double>{limit_(&lo, &hi, &x), ramp2st_(&x, &x1, &y1, &x2, &y2),
                                        aplin_(&three, xt, yt, &x), aplin_(&one, xt, yt, &x),
                                        aplin_(&none, xt, yt, &x)};
         }},
    };
}

}  // namespace

TEST(BasicBlocks, EveryPathClaimsTheSameAndResumesFromItsSlots) {
    for (const BlockCase& c : basic_cases()) {
        SCOPED_TRACE(c.name);
        BlockHarness h(kDelt, c.claim);
        const auto y = h.run(60, c.fn);
        EXPECT_TRUE(h.faults().empty()) << h.report();
        for (const auto& step : y) {
            // Just finiteness is checked here, because the cases carry no expected values. The
            // numbers themselves are compared in the closed-form tests below.
            for (double v : step) ASSERT_TRUE(std::isfinite(v));
        }
        const auto r = korva::test::snapshot_equivalence(kDelt, c.claim, 25, c.fn);
        EXPECT_TRUE(r.equal) << r.detail;
    }
}

// ---------------------------------------------------------------------------
// Closed forms.

namespace {
// A binary-exact step: n*DELT and the sums of the integrators are exact.
constexpr double kExactDelt = 1.0 / 16384.0;
}  // namespace

TEST(DerivativeBlock, OfARampIsItsSlopeAfterAZeroFirstStep) {
    const double g = 3.0, slope = 250.0;
    BlockHarness h(kExactDelt, Claim{.stor = 1});
    const auto y = h.run(50, [&](int n) {
        const double x = slope * n * kExactDelt;
        return deriv1_(&g, &x);
    });
    // There is no earlier input on step 0 to take a difference from, so the output starts at zero.
    // From step 1 on it is 3 * 250 = 750.
    EXPECT_EQ(y[0], 0.0);
    for (int n = 1; n < 50; ++n) EXPECT_NEAR(y[n], g * slope, 1e-9) << n;
}

// A step X0 -> X1 through sT/(1 + sT): trapezoidal (X1 - X0) r^(n-1)/(1 + a),
// r = (1 - a)/(1 + a), a = DELT/(2T); exponential (X1 - X0) e^(-n DELT/T).
TEST(DifferentialPoleBlock, StepResponseInBothRegimes) {
    const double x0 = 2.0, x1 = -1.0;
    // 30 steps falls in the trapezoidal regime and 5 steps in the exponential one. Zero gives no
    // output at all.
    for (const double t : {30 * kDelt, 5 * kDelt, 0.0}) {
        SCOPED_TRACE(t);
        BlockHarness h(kDelt, Claim{.stor = 2});
        const auto y = h.run(80, [&](int n) {
            const double x = n == 0 ? x0 : x1;
            return difpl2_(&t, &x);
        });
        EXPECT_EQ(y[0], 0.0);
        for (int n = 1; n < 80; ++n) {
            double want;
            // The loop value 5 * kDelt is the same expression as this bound, so it compares equal
            // and takes the exponential branch. After the step of -3 the first output is -3/(1 +
            // 1/60) = -2.951 for T = 30 steps and -3 e^-0.2 = -2.456 for T = 5 steps.
            if (t > 5 * kDelt) {
                const double a = kDelt / (2 * t);
                want = (x1 - x0) * std::pow((1 - a) / (1 + a), n - 1) / (1 + a);
            } else if (t > 0) {
                want = (x1 - x0) * std::exp(-n * kDelt / t);
            } else {
                want = 0.0;
            }
            ASSERT_NEAR(y[n], want, 1e-12) << n;
        }
    }
}

TEST(LeadLagBlock, EqualTimeConstantsPassTheScaledInputInEveryRegime) {
    const double g = -2.5;
    // With T1 = T2 the lead cancels the lag, (1 + sT)/(1 + sT) = 1, so G X must come out whichever
    // formula the block picks, including at T = 0.
    for (const double t : {40 * kDelt, 5 * kDelt, 0.0}) {
        SCOPED_TRACE(t);
        BlockHarness h(kDelt, Claim{.stor = 2});
        const auto y = h.run(60, [&](int n) {
            const double x = wave(n);
            return ldlag2_(&t, &t, &g, &x);
        });
        for (int n = 0; n < 60; ++n) ASSERT_NEAR(y[n], g * wave(n), 1e-12) << n;
    }
}

// Lead-lag step response X0 -> X1: in the exponential regime the lag part
// S follows the exact sampled response and the output is u k + S; the pure
// lead (T2 = 0) is G X plus T1 times the backward difference of G X.
TEST(LeadLagBlock, StepResponses) {
    const double g = 2.0, t1 = 3 * kDelt, x0 = 1.0, x1 = 4.0;
    {
        const double t2 = 4 * kDelt, k = t1 / t2;
        BlockHarness h(kDelt, Claim{.stor = 2});
        const auto y = h.run(40, [&](int n) {
            const double x = n == 0 ? x0 : x1;
            return ldlag2_(&t1, &t2, &g, &x);
        });
        EXPECT_NEAR(y[0], g * x0, 1e-12);
        for (int n = 1; n < 40; ++n) {
            // Here k = 0.75. At n = 1, s = 2 * 0.25 * (4 - 3 e^-0.25) = 0.832 and the output is 6
            // + 0.832 = 6.832. As the exponential dies out the output tends to G X1 = 8.
            const double s = g * (1 - k) * (x1 + (x0 - x1) * std::exp(-n * kDelt / t2));
            ASSERT_NEAR(y[n], g * x1 * k + s, 1e-12) << n;
        }
    }
    {
        const double t2 = 0.0;
        BlockHarness h(kDelt, Claim{.stor = 2});
        const auto y = h.run(5, [&](int n) {
            const double x = n == 0 ? x0 : x1;
            return ldlag2_(&t1, &t2, &g, &x);
        });
        EXPECT_EQ(y[0], g * x0);
        // The lead adds 3 DELT * 2 * 3 / DELT = 18 to G X1 = 8, so the output jumps to 26 for this
        // one step. From the next step the difference is zero and exactly 8 is left.
        EXPECT_NEAR(y[1], g * x1 + t1 * g * (x1 - x0) / kDelt, 1e-9);
        for (int n = 2; n < 5; ++n) EXPECT_EQ(y[n], g * x1);
    }
}

// Trapezoidal integration is exact for constants and ramps: YINIT + X n
// DELT/T, and YINIT + c (n DELT)^2/(2T) for X = c n DELT.
TEST(IntegratorBlock, IntegratesConstantsAndRampsExactly) {
    // The limits are far out of reach, so this test sees the integration alone. Limiting has its
    // own test below.
    const double yinit = 0.25, lo = -1e9, hi = 1e9;
    for (const double t : {0.5, 0.0}) {  // T = 0 counts as T = 1
        SCOPED_TRACE(t);
        // The expected values need the time constant the block really uses, which is 1 when T is
        // passed as zero.
        const double tt = t == 0.0 ? 1.0 : t;
        BlockHarness constant(kExactDelt, Claim{.stor = 3});
        const auto y = constant.run(100, [&](int) {
            const double x = 3.0;
            return intgl3_(&yinit, &lo, &hi, &t, &x);
        });
        for (int n = 0; n < 100; ++n) ASSERT_NEAR(y[n], yinit + 3.0 * n * kExactDelt / tt, 1e-12) << n;
        BlockHarness ramp(kExactDelt, Claim{.stor = 3});
        const double c = 40.0;
        const auto z = ramp.run(100, [&](int n) {
            const double x = c * n * kExactDelt;
            return intgl3_(&yinit, &lo, &hi, &t, &x);
        });
        for (int n = 0; n < 100; ++n) {
            const double tn = n * kExactDelt;
            // On the ramp, step n adds c DELT^2 (2n - 1)/(2T). The odd numbers up to 2n - 1 sum to
            // n^2, which gives the closed form without a discretisation error.
            ASSERT_NEAR(z[n], yinit + c * tn * tn / (2 * tt), 1e-12) << n;
        }
    }
}

TEST(IntegratorBlock, LimitsAndTheFirstStep) {
    const double t = 1e-3;
    struct Case {
        const char* what;
        // want0 is the output of step 0, want_late the output of the last of 200 steps.
        double yinit, lo, hi, x, want0, want_late;
    };
    // In the first case a single step would add 1e6 * 50e-6 / 1e-3 = 50000, so a first output of
    // 0.5 shows that X is not integrated on step 0. The later value of 1 shows that the limit then
    // holds.
    const std::vector<Case> cases = {
        {"first step is YINIT whatever X", 0.5, -1, 1, 1e6, 0.5, 1},
        {"YINIT above HI is limited", 3.0, -1, 1, 0.0, 1, 1},
        {"YINIT below LO is limited", -3.0, -1, 1, 0.0, -1, -1},
        {"LO > HI: LO wins", 0.0, 2, 1, 5.0, 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BlockHarness h(kDelt, Claim{.stor = 3});
        const auto y = h.run(200, [&](int) { return intgl3_(&c.yinit, &c.lo, &c.hi, &t, &c.x); });
        EXPECT_EQ(y[0], c.want0);
        EXPECT_EQ(y.back(), c.want_late);
    }
}

// PI of a constant X: KP X + YINIT + X n DELT/TI, limited to LO..HI.
TEST(PiBlock, ProportionalPlusIntegralOfAConstant) {
    const double kp = 0.4, ti = 0.01, lo = -1.0, hi = 2.0, yinit = 0.1, x = 1.5;
    BlockHarness h(kExactDelt, Claim{.stor = 3});
    const auto y = h.run(400, [&](int) { return pi3_(&kp, &ti, &lo, &hi, &yinit, &x); });
    for (int n = 0; n < 400; ++n) {
        // The output starts at 0.6 + 0.1 = 0.7 and rises by about 0.00916 per step, so it reaches
        // HI = 2 at step 142. The remaining steps check that it stays there.
        const double integral = std::min(yinit + x * n * kExactDelt / ti, hi);
        ASSERT_NEAR(y[n], std::min(kp * x + integral, hi), 1e-12) << n;
    }
    EXPECT_EQ(y.back(), hi);
}

// The nine modes against the block's difference equations written out here.
TEST(SecondOrderBlock, ModesCombineLowBandAndHighPass) {
    // The negative W checks that the sign is dropped, since the recurrence below uses +3000.
    const double g = 1.5, zeta = 0.3, w = -3000.0;  // wn = |W|
    const int steps = 40;
    // The recurrence: LP, BP, HP of every step.
    std::vector<double> lp(steps), bp(steps), hp(steps);
    {
        // The damping in use is ZETA + wn DELT = 0.3 + 0.15 = 0.45, not the 0.3 passed in.
        const double wn = 3000.0, damping = zeta + wn * kDelt;
        // wave(0) is 0, so the recurrence starts from rest with all four states at zero.
        double x1_old = 0, x1 = 0, x2 = g * wave(0), x2_old = 0;
        for (int n = 0; n < steps; ++n) {
            const double e = g * wave(n) - 2.0 * damping * x1 - x2;
            lp[n] = x2;
            bp[n] = x1;
            hp[n] = e;
            // This has the shape of the second-order backward difference formula, with weights
            // 4/3, 1/3 and 2/3. The results are compared bit for bit, so the shortened constants,
            // the differing digit counts of 0.3333333 and 0.333333, and the grouping (e * wn) must
            // stay as written. Replacing them with exact fractions would break the comparison.
            const double x1n = 1.333333 * x1 - 0.3333333 * x1_old + 0.6666667 * kDelt * (e * wn);
            // x2n needs x1 from before the update, so both new values are formed before any state
            // is overwritten.
            const double x2n = 1.333333 * x2 - 0.333333 * x2_old + 0.6666667 * kDelt * wn * x1;
            x1_old = x1;
            x2_old = x2;
            x1 = x1n;
            x2 = x2n;
        }
    }
    // The values 0, 10 and -4 lie outside 1 to 9 and are expected to give the low-pass output,
    // like mode 1.
    const std::vector<Int> modes = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, -4};
    // Twelve calls of 5 slots run in each step, 60 in all. They must keep the same order from step
    // to step, since each call finds its state by its place in the storage.
    BlockHarness h(kDelt, Claim{.stor = 5 * static_cast<int>(modes.size())});
    for (int n = 0; n < steps; ++n) {
        const auto y = h.step([&](int) {
            std::vector<double> out;
            const double x = wave(n);
            for (const Int& m : modes) out.push_back(cmpxp5_(&m, &g, &zeta, &w, &x));
            return out;
        });
        // The entries stand in the order of modes, so the two lists have to be changed together.
        const double want[] = {lp[n],         lp[n],         bp[n],         hp[n],         bp[n] + lp[n], hp[n] + lp[n],
                               hp[n] + bp[n], lp[n] - bp[n], lp[n] - hp[n], bp[n] - hp[n], lp[n],         lp[n]};
        for (std::size_t k = 0; k < modes.size(); ++k) EXPECT_EQ(y[k], want[k]) << "mode " << modes[k] << " step " << n;
    }
    EXPECT_TRUE(h.faults().empty()) << h.report();
}

TEST(SecondOrderBlock, LargeDampingIsReplacedAndLatched) {
    const Int mode = 1;
    const double g = 1.0, w = 1000.0, x = 1.0;
    BlockHarness h(kDelt, Claim{.stor = 5});
    double zeta = 4.0;
    h.step([&](int) { return cmpxp5_(&mode, &g, &zeta, &w, &x); });
    // base().stor is the offset before the block's first slot, so slot k sits at base + k.
    const int slot5 = h.base().stor + 5;
    // The ZETA of 4 is replaced by 0.125, and the slot holds 0.125 + 1000 * 50e-6 = 0.175.
    EXPECT_DOUBLE_EQ(s2_.STOR(slot5), 0.125 + w * kDelt);
    zeta = 0.2;  // later changes have no effect
    h.step([&](int) { return cmpxp5_(&mode, &g, &zeta, &w, &x); });
    // Had the new ZETA been taken up, the slot would now hold 0.2 + 0.05 = 0.25.
    EXPECT_DOUBLE_EQ(s2_.STOR(slot5), 0.125 + w * kDelt);
}

TEST(RateLimiterBlock, LimitsRiseAndFallAtTheFirstStepsRates) {
    double rup = 1000.0;
    const double rdn = 500.0;
    BlockHarness h(kExactDelt, Claim{.stor = 3});
    std::vector<double> y;
    for (int n = 0; n < 200; ++n) {
        // The first block keeps the rate of 1000 it was given on step 0. The variable itself stays
        // at 1e9 after the loop, and the second block below starts with that value.
        if (n == 10) rup = 1e9;  // changed in the run: no effect
        const double x = n == 0 ? 0.0 : (n < 100 ? 10.0 : -10.0);
        y.push_back(h.step([&](int) { return ramp3_(&rup, &rdn, &x); }));
    }
    EXPECT_EQ(y[0], 0.0);
    for (int n = 1; n < 100; ++n) ASSERT_NEAR(y[n], std::min(10.0, 1000.0 * n * kExactDelt), 1e-9) << n;
    // At 1000/16384 = 0.061 per step the output has only reached about 6.04 by step 99, not the
    // input's 10. The fall is therefore measured from this value, with step 99 as its origin.
    const double top = y[99];
    for (int n = 100; n < 200; ++n) {
        ASSERT_NEAR(y[n], std::max(-10.0, top - 500.0 * (n - 99) * kExactDelt), 1e-9) << n;
    }
    // A change within one rate step is followed at once.
    BlockHarness free(kExactDelt, Claim{.stor = 3});
    // rup is 1e9 by now, so one step allows a change of about 61035. The input moves by 0.9 of
    // that and must come through unchanged.
    free.step([&](int) {
        const double x = 1.0;
        return ramp3_(&rup, &rdn, &x);
    });
    EXPECT_EQ(free.step([&](int) {
        const double x = 1.0 + 0.9 * rup * kExactDelt;
        return ramp3_(&rup, &rdn, &x);
    }),
              1.0 + 0.9 * rup * kExactDelt);
}

TEST(StatelessBlocks, RampThroughTwoPointsAndPiecewiseLinearTable) {
    struct Ramp {
        double x, x1, y1, x2, y2, want;
    };
    // In the last entry 1 + 1e-21 rounds to 1.0, so X1 and X2 are equal and the slope would be
    // 4/0. Expecting Y1 there pins down which side wins. Between the points the ramp is linear, as
    // in 1 + 4 * 1/2 = 3 at X = 1.
    const std::vector<Ramp> ramps = {
        {-1, 0, 1, 2, 5, 1}, {0, 0, 1, 2, 5, 1}, {1, 0, 1, 2, 5, 3}, {2, 0, 1, 2, 5, 5}, {9, 0, 1, 2, 5, 5},
        {1, 1, 1, 1 + 1e-21, 5, 1},  // X at X1: Y1
    };
    for (const Ramp& r : ramps) EXPECT_EQ(ramp2st_(&r.x, &r.x1, &r.y1, &r.x2, &r.y2), r.want) << r.x;

    const double xt[] = {0.0, 1.0, 1.0, 3.0};
    // The table jumps from 2 to 7 at X = 1, and at the jump the left value 2 is expected. Past it,
    // X = 2 gives 7 - 4 * 1/2 = 5, and X = 5 continues the slope of -2 to 3 - 4 = -1.
    const double yt[] = {0.0, 2.0, 7.0, 3.0};
    const Int n = 4;
    struct Point {
        double x, want;
    };
    const std::vector<Point> points = {
        {-1.0, -2.0},  // below XT(1): the first segment extrapolated
        {0.5, 1.0},  {1.0, 2.0},
        {2.0, 5.0},  {3.0, 3.0},
        {5.0, -1.0},  // above XT(N): the last segment extrapolated
    };
    for (const Point& p : points) EXPECT_EQ(aplin_(&n, xt, yt, &p.x), p.want) << p.x;
    // A zero-width last segment: its left value inside, YT(N) beyond.
    const double xs[] = {0.0, 2.0, 2.0};
    const double ys[] = {0.0, 4.0, 9.0};
    const Int three = 3;
    for (const Point& p : std::vector<Point>{{1.0, 2.0}, {2.0, 4.0}, {2.5, 9.0}}) {
        EXPECT_EQ(aplin_(&three, xs, ys, &p.x), p.want) << p.x;
    }
    // Tables too short to interpolate.
    const Int one = 1, zero = 0, minus = -3;
    const double x = 0.7;
    // The one-entry table starts at the second element because yt[0] is 0 and could not be told
    // from the 0 returned for an empty table. The entry's 2.0 comes back although X = 0.7 lies
    // below its XT of 1.
    EXPECT_EQ(aplin_(&one, xt + 1, yt + 1, &x), 2.0);
    EXPECT_EQ(aplin_(&zero, xt, yt, &x), 0.0);
    EXPECT_EQ(aplin_(&minus, xt, yt, &x), 0.0);
}

// A balanced set sin(th), sin(th - 120), sin(th + 120) comes out as
// (1 - a^2) sin + a cos of each phase (the one-step rotation to second
// order), a = 2 pi F DELT.
TEST(PhaseShifterBlock, RotatesABalancedSet) {
    // a is about 0.0157 rad, the angle that 50 Hz covers in one step.
    const double f = 50.0, a = 2.0 * std::numbers::pi * f * kDelt;
    BlockHarness h(kDelt, Claim{.stor = 2});
    for (int n = 0; n < 30; ++n) {
        // The angle moves on by 0.37 rad per step, unrelated to the 50 Hz given to the block, so
        // the expected outputs follow from the present three inputs alone.
        const double th = 0.37 * n, shift = 2.0 * std::numbers::pi / 3.0;
        const auto y = h.step([&](int) {
            double va = std::sin(th), vb = std::sin(th - shift), vc = std::sin(th + shift), oa, ob, oc;
            EXPECT_EQ(edph2_(&va, &vb, &vc, &oa, &ob, &oc, &f), 0);
            return std::vector<double>{oa, ob, oc};
        });
        for (int k = 0; k < 3; ++k) {
            // For k = 2 this is th - 240 degrees, the same angle as the th + 120 degrees of the
            // third phase.
            const double p = th - k * shift;
            EXPECT_NEAR(y[k], (1 - a * a) * std::sin(p) + a * std::cos(p), 1e-9) << n << ' ' << k;
        }
    }
}

// The limited lag from zero storage, U constant from step 0 on (the stored
// last input is 0 on step 0): x(n) = U (1 - T/(T + h) r^n), r = (T - h)/(T + h),
// h = DELT/2, until it reaches HI.  With T + DELT/2 = 0 the state is U, limited.
TEST(LimitedLagBlock, FromZeroToItsLimitAndTheDegenerateTimeConstant) {
    // r = 19.5/20.5 = 0.951. The output starts at 2 (1 - 20/20.5) = 0.049 and passes HI = 1.5 at
    // step 28, so the run covers both the rise and the limit.
    const double t = 20 * kDelt, h = kDelt / 2, u = 2.0, lo = -1.0, hi = 1.5, r = (t - h) / (t + h);
    BlockHarness b(kDelt, Claim{.stor = 2});
    const auto y = b.run(200, [&](int) { return grp2_(&u, &t, &lo, &hi); });
    for (int n = 0; n < 200; ++n) ASSERT_NEAR(y[n], std::min(hi, u * (1 - t / (t + h) * std::pow(r, n))), 1e-12) << n;
    const double t0 = -h;
    BlockHarness d(kDelt, Claim{.stor = 2});
    // The three inputs go through one block in turn and give 0.5, 1.5 and -1. Each result must be
    // free of the state left by the one before.
    for (const double x : {0.5, 7.0, -7.0}) {
        const double got = d.step([&](int) { return grp2_(&x, &t0, &lo, &hi); });
        EXPECT_EQ(got, std::max(lo, std::min(hi, x)));
    }
}
