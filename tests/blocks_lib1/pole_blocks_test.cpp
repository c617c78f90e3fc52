// Pole blocks with enable, reset and limits, against exact exponential
// responses computed here.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "blocks/pole_blocks.h"
#include "kernel/records.h"
#include "support/block_harness.h"

using namespace korva;
using korva::test::BlockHarness;
using korva::test::Claim;

namespace {

constexpr double kDelt = 50e-6;
constexpr Logical kOn = kTrue, kOff = kFalse;

const Claim kRealPoleClaim{.storf = 5, .stori = 2};
const Claim kLeadLagClaim{.storf = 6, .stori = 2};
const Claim kFirstFamilyClaim{.stor = 8};
const Claim kPiClaim{.stor = 9};

// The switches of one step.
struct Switches {
    bool enable = true, reset = false, limit = false;
};

// A schedule of switches that goes through every path: first step disabled,
// disabled with and without reset, enabled with reset, limits on and off.
Switches schedule(int n) {
    Switches s;
    s.enable = !(n == 0 || (n >= 3 && n < 7) || n == 12);
    s.reset = n == 5 || n == 9 || n == 12;
    s.limit = n % 4 == 1;
    return s;
}

// Second-family call of any of the three blocks.
using SecondCall = std::function<double(Logical, Logical, Logical, double x)>;

struct SecondBlock {
    const char* name;
    Claim claim;
    SecondCall call;
};

std::vector<SecondBlock> second_family(double g, double t) {
    return {
        {"realpole_", kRealPoleClaim,
         [=](Logical r, Logical e, Logical l, double x) {
             const double yinit = 0.3, lo = -0.5, hi = 0.8;
             return realpole_(&r, &e, &l, &g, &t, &x, &yinit, &lo, &hi);
         }},
        {"diffpole_", kRealPoleClaim,
         [=](Logical r, Logical e, Logical l, double x) {
             const double yinit = 0.3, lo = -0.5, hi = 0.8;
             return diffpole_(&r, &e, &l, &g, &t, &x, &yinit, &lo, &hi);
         }},
        {"ldlgpole_", kLeadLagClaim,
         [=](Logical r, Logical e, Logical l, double x) {
             const double yinit = 0.3, lo = -0.5, hi = 0.8, t1 = 0.5 * t;
             return ldlgpole_(&r, &e, &l, &t1, &t, &g, &x, &yinit, &lo, &hi);
         }},
    };
}

double input(int n) { return std::sin(0.7 * n) + 0.2 * n; }

}  // namespace

// ---------------------------------------------------------------------------
// Claims and snapshots.

TEST(PoleBlocks, EveryPathClaimsTheSameAndResumesFromItsSlots) {
    for (const double t : {20 * kDelt, 0.0, -1e-19}) {
        for (const SecondBlock& b : second_family(-1.7, t)) {
            SCOPED_TRACE(std::string(b.name) + " T=" + std::to_string(t));
            const auto fn = [&](int n) {
                const Switches s = schedule(n);
                return b.call(to_logical(s.reset), to_logical(s.enable), to_logical(s.limit), input(n));
            };
            BlockHarness h(kDelt, b.claim);
            h.run(16, fn);
            EXPECT_TRUE(h.faults().empty()) << h.report();
            // The snapshot falls inside the disabled stretch of steps 3..6.
            const auto r = korva::test::snapshot_equivalence(kDelt, b.claim, 5, fn);
            EXPECT_TRUE(r.equal) << r.detail;
        }
    }
    const auto first = [](int n) {
        const Switches s = schedule(n);
        const Int r = s.reset ? 1 : (n % 3 == 0 ? 2 : 0);  // 2 is not a reset
        const Int e = s.enable ? 1 : (n % 2 == 0 ? 2 : 0);  // 2 is not enabled
        const double g = 1.5, t = 20 * kDelt, t1 = 7 * kDelt, x = input(n), yr = 0.4, lo = -1.0, hi = 2.0;
        return std::vector<double>{vrealp8_(&g, &t, &x, &yr, &r, &e), vdifpl8_(&g, &t, &x, &yr, &r, &e),
                                   vldlag8_(&t1, &t, &g, &x, &yr, &r, &e), vintgl8_(&yr, &lo, &hi, &t, &x, &r, &e),
                                   vpi9_(&g, &t, &lo, &hi, &yr, &x, &r, &e)};
    };
    const Claim all{.stor = 4 * 8 + 9};
    BlockHarness h(kDelt, all);
    h.run(16, first);
    EXPECT_TRUE(h.faults().empty()) << h.report();
    const auto r = korva::test::snapshot_equivalence(kDelt, all, 5, first);
    EXPECT_TRUE(r.equal) << r.detail;
}

// ---------------------------------------------------------------------------
// Second family.

// Input X0 on the first step, X1 afterwards: the exact step response of
// G/(1 + sT) sampled at the steps, G X1 + G (X0 - X1) exp(-n DELT/T).
TEST(RealPoleBlock, FollowsTheExactStepResponse) {
    const double g = 2.5, t = 3e-3, x0 = 1.0, x1 = -2.0;
    BlockHarness h(kDelt, kRealPoleClaim);
    for (int n = 0; n < 200; ++n) {
        const double y = h.step([&](int) {
            const double x = n == 0 ? x0 : x1, yinit = 0, lo = 0, hi = 0;
            return realpole_(&kOff, &kOn, &kOff, &g, &t, &x, &yinit, &lo, &hi);
        });
        const double want = g * x1 + g * (x0 - x1) * std::exp(-n * kDelt / t);
        ASSERT_NEAR(y, want, 1e-12) << "step " << n;
    }
    EXPECT_TRUE(h.faults().empty()) << h.report();
}

// With a constant input, k disabled steps and one enabled step advance the
// block as far as k + 1 enabled steps; the output is held meanwhile.
TEST(RealPoleBlock, DisabledStepsAreMadeUpInOneExactStep) {
    const double g = 1.0, t = 1e-3, yinit = 0.0, lo = 0.0, hi = 0.0;
    const double x0 = 0.0, x1 = 1.0;
    for (const int k : {1, 9, 100}) {
        SCOPED_TRACE(k);
        const int steps = 4 + k;
        // Enabled on every step.  (One harness at a time: both would use the
        // same slots.)
        BlockHarness enabled(kDelt, kRealPoleClaim);
        const std::vector<double> y_enabled = enabled.run(steps, [&](int n) {
            const double x = n == 0 ? x0 : x1;
            return realpole_(&kOff, &kOn, &kOff, &g, &t, &x, &yinit, &lo, &hi);
        });
        // Disabled on steps 3 .. 2 + k.
        BlockHarness gapped(kDelt, kRealPoleClaim);
        const std::vector<double> y_gapped = gapped.run(steps, [&](int n) {
            const double x = n == 0 ? x0 : x1;
            const Logical e = to_logical(n < 3 || n == 3 + k);
            return realpole_(&kOff, &e, &kOff, &g, &t, &x, &yinit, &lo, &hi);
        });
        for (int n = 3; n < 3 + k; ++n) EXPECT_EQ(y_gapped[n], y_gapped[2]) << "held on step " << n;
        EXPECT_NEAR(y_gapped.back(), y_enabled.back(), 1e-13);
        EXPECT_NEAR(y_enabled.back(), 1.0 - std::exp(-(3 + k) * kDelt / t), 1e-13);
        // The coefficients of the catch-up step were computed for k + 1 steps.
        EXPECT_EQ(storage_.STORI(gapped.base().stori + 1), k + 1);
        EXPECT_EQ(storage_.STORI(gapped.base().stori), 0);
        EXPECT_TRUE(enabled.faults().empty() && gapped.faults().empty());
    }
}

// With a negative gain the limits still hold the output within LO..HI and
// the block follows its input inside them.
TEST(RealPoleBlock, LimitsHoldForEitherSignOfTheGain) {
    const double t = 1e-3, yinit = 0.0, lo = -1.0, hi = 2.0;
    for (const double g : {3.0, -3.0}) {
        SCOPED_TRACE(g);
        BlockHarness h(kDelt, kRealPoleClaim);
        double y = 0.0;
        for (int n = 0; n < 400; ++n) {
            const double x = n < 200 ? 0.2 / g : 10.0 / g;  // 0.2 inside the limits, then 10 above HI
            y = h.step([&](int) { return realpole_(&kOff, &kOn, &kOn, &g, &t, &x, &yinit, &lo, &hi); });
            ASSERT_GE(y, lo) << n;
            ASSERT_LE(y, hi) << n;
            if (n == 199) {
                EXPECT_NEAR(y, 0.2, 1e-12);
            }
        }
        EXPECT_EQ(y, hi);
        // The other way round the output settles on LO.
        for (int n = 0; n < 400; ++n) {
            const double x = -10.0 / g;
            y = h.step([&](int) { return realpole_(&kOff, &kOn, &kOn, &g, &t, &x, &yinit, &lo, &hi); });
        }
        EXPECT_EQ(y, lo);
    }
}

TEST(RealPoleBlock, ResetsAndZeroGain) {
    const double t = 1e-3, lo = -1.0, hi = 2.0, yinit = 5.0, x = 0.5;
    struct Case {
        const char* what;
        double g;
        Logical reset, enable, limit;
        double want;  // output of a call on step 3
    };
    const std::vector<Case> cases = {
        {"disabled reset, limits on: YINIT limited", 2.0, kOn, kOff, kOn, hi},
        {"disabled reset, limits off: YINIT", 2.0, kOn, kOff, kOff, yinit},
        {"enabled reset, limits on: YINIT limited", 2.0, kOn, kOn, kOn, hi},
        {"enabled reset, limits off: YINIT", 2.0, kOn, kOn, kOff, yinit},
        {"any non-zero logical is on", 2.0, 7, -1, kOff, yinit},
        {"zero gain: the output stays 0", 0.0, kOn, kOn, kOff, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BlockHarness h(kDelt, kRealPoleClaim);
        h.run(3, [&](int) { return realpole_(&kOff, &kOn, &kOff, &c.g, &t, &x, &yinit, &lo, &hi); });
        EXPECT_EQ(h.step([&](int) { return realpole_(&c.reset, &c.enable, &c.limit, &c.g, &t, &x, &yinit, &lo, &hi); }),
                  c.want);
        // After the reset the block goes on from the value it was set to,
        // over two steps when the reset step was disabled.
        const double next = h.step([&](int) { return realpole_(&kOff, &kOn, &kOff, &c.g, &t, &x, &yinit, &lo, &hi); });
        const double pe = std::exp(-(is_true(c.enable) ? 1 : 2) * kDelt / t);
        EXPECT_NEAR(next, pe * c.want + (1 - pe) * c.g * x, 1e-12);
        EXPECT_TRUE(h.faults().empty()) << h.report();
    }
}

// An unstable pole with a tiny negative time constant: in equilibrium the
// output stays the state instead of Inf*0.
TEST(PoleBlocks, TinyNegativeTimeConstantAtEquilibriumStaysFinite) {
    const double g = 2.0, t = -1e-19, x = 0.75, zero = 0.0, yinit = 0, lo = 0, hi = 0, t1 = 0.0;
    const Int one = 1;
    BlockHarness h(kDelt, Claim{.stor = 8, .storf = 11, .stori = 4});
    for (int n = 0; n < 5; ++n) {
        const auto y = h.step([&](int) {
            return std::vector<double>{realpole_(&kOff, &kOn, &kOff, &g, &t, &x, &yinit, &lo, &hi),
                                       ldlgpole_(&kOff, &kOn, &kOff, &t1, &t, &g, &x, &yinit, &lo, &hi),
                                       vrealp8_(&g, &t, &zero, &yinit, &kOff, &one)};
        });
        EXPECT_EQ(y[0], g * x) << n;
        EXPECT_EQ(y[1], g * x) << n;
        // The first family starts from the zero storage, in equilibrium
        // with a zero input.
        EXPECT_EQ(y[2], 0.0) << n;
    }
}

// G (X1 - X0) exp(-n DELT/T) after a step from X0 to X1.
TEST(DiffPoleBlock, OutputsZeroFirstThenTheDecayingStep) {
    const double g = -1.5, t = 2e-3, x0 = 4.0, x1 = 1.0, yinit = 0, lo = 0, hi = 0;
    BlockHarness h(kDelt, kRealPoleClaim);
    for (int n = 0; n < 100; ++n) {
        const double x = n == 0 ? x0 : x1;
        const double y = h.step([&](int) { return diffpole_(&kOff, &kOn, &kOff, &g, &t, &x, &yinit, &lo, &hi); });
        const double want = n == 0 ? 0.0 : g * (x1 - x0) * std::exp(-n * kDelt / t);
        ASSERT_NEAR(y, want, 1e-12) << n;
    }
}

// T1 = T2: the lead cancels the lag and the output is G X from the start,
// for any time constant, disabled stretches included.
TEST(LeadLagPoleBlock, EqualTimeConstantsPassTheScaledInput) {
    for (const double t : {50 * kDelt, 2 * kDelt, 0.0}) {
        SCOPED_TRACE(t);
        const double g = 1.25, yinit = 0, lo = 0, hi = 0;
        BlockHarness h(kDelt, kLeadLagClaim);
        for (int n = 0; n < 60; ++n) {
            const double x = input(n);
            const Logical e = to_logical(n % 7 != 3);
            const double y =
                h.step([&](int) { return ldlgpole_(&kOff, &e, &kOff, &t, &t, &g, &x, &yinit, &lo, &hi); });
            if (is_true(e)) {
                ASSERT_NEAR(y, g * x, 1e-12) << n;
            }
        }
    }
}

// A step through G(1 + sT1)/(1 + sT2): G X1 + G (X0 - X1)(1 - T1/T2) e^(-n DELT/T2)
// once the lead's impulse has passed; the block's lead term is the
// backward difference over one step, so the first step after the change
// carries G T1/T2 e^(-DELT/T2) (X1 - X0) on top.
TEST(LeadLagPoleBlock, StepResponse) {
    const double g = 2.0, t1 = 1e-3, t2 = 4e-3, x0 = 1.0, x1 = 3.0, yinit = 0, lo = 0, hi = 0;
    BlockHarness h(kDelt, kLeadLagClaim);
    for (int n = 0; n < 200; ++n) {
        const double x = n == 0 ? x0 : x1;
        const double y =
            h.step([&](int) { return ldlgpole_(&kOff, &kOn, &kOff, &t1, &t2, &g, &x, &yinit, &lo, &hi); });
        const double e = std::exp(-kDelt / t2);
        // State recurrence: s(n) = e s(n-1) + (1-e) X1 + (e/T2) T1 (X1 - X(n-1)).
        const double s1 = e * x0 + (1 - e) * x1 + e / t2 * t1 * (x1 - x0);
        const double want = n == 0 ? g * x0 : g * (x1 + (s1 - x1) * std::pow(e, n - 1));
        ASSERT_NEAR(y, want, 1e-12) << n;
    }
}

// ---------------------------------------------------------------------------
// First family.  It starts from the zero storage of a run from data: the
// call on step 0 is an ordinary enabled step over one step.

// Constant X from step 0: real pole G X (1 - e^(n+1)), differential pole
// G X e^(n+1), e = exp(-DELT/T'); the lead-lag with T1 = T2 passes G X.
TEST(FirstFamilyPoles, ResponsesFromTheZeroStorage) {
    const double g = 1.5, t = 2e-3, x = 0.8, yr = 0.0;
    const Int on = 1, off = 0;
    BlockHarness h(kDelt, Claim{.stor = 24});
    for (int n = 0; n < 100; ++n) {
        const auto y = h.step([&](int) {
            const double xv = input(n);  // for the lead-lag
            return std::vector<double>{vrealp8_(&g, &t, &x, &yr, &off, &on), vdifpl8_(&g, &t, &x, &yr, &off, &on),
                                       vldlag8_(&t, &t, &g, &xv, &yr, &off, &on)};
        });
        const double e = std::exp(-(n + 1) * kDelt / t);
        ASSERT_NEAR(y[0], g * x * (1 - e), 1e-12) << n;
        ASSERT_NEAR(y[1], g * x * e, 1e-12) << n;
        ASSERT_NEAR(y[2], g * input(n), 1e-12) << n;
    }
    // T = 0: the real pole follows G X at once; the differential pole
    // takes T' = DELT.
    const double t0 = 0.0;
    BlockHarness z(kDelt, Claim{.stor = 16});
    for (int n = 0; n < 5; ++n) {
        const auto y = z.step([&](int) {
            return std::vector<double>{vrealp8_(&g, &t0, &x, &yr, &off, &on), vdifpl8_(&g, &t0, &x, &yr, &off, &on)};
        });
        EXPECT_EQ(y[0], g * x);
        EXPECT_NEAR(y[1], g * x * std::exp(-(n + 1.0)), 1e-12);
    }
}

// Disabled for 9 steps, then enabled: one step over 10 steps, with the
// coefficients computed for 10 steps, and for 1 step again on the next call.
TEST(FirstFamilyPoles, NineDisabledStepsAreOneStepOfTen) {
    const double g = 1.0, t = 1e-3, x = 1.0, yr = 0.0;
    const Int off = 0, on = 1;
    BlockHarness h(kDelt, Claim{.stor = 8});
    double y = 0.0;
    for (int n = 0; n < 12; ++n) {
        // ENABLE = 2 counts as disabled, RESET = 2 as no reset.
        const Int enable = (n >= 1 && n <= 9) ? 2 : on;
        const Int reset = n == 5 ? 2 : off;
        const double held = y;
        y = h.step([&](int) { return vrealp8_(&g, &t, &x, &yr, &reset, &enable); });
        const int b = h.base().stor;
        if (n >= 1 && n <= 9) {
            EXPECT_EQ(y, held) << n;
            EXPECT_EQ(s2_.STOR(b + 6), n) << "disabled calls counted";
        }
        if (n == 10) {
            EXPECT_EQ(s2_.STOR(b + 7), 10.0);
            EXPECT_EQ(s2_.STOR(b + 4), std::exp(-10 * kDelt / t));
        }
        if (n == 11) {
            EXPECT_EQ(s2_.STOR(b + 7), 1.0);
        }
    }
    // 12 steps of the constant input in all.
    EXPECT_NEAR(y, 1.0 - std::exp(-12 * kDelt / t), 1e-13);
}

// Trapezoidal integral of X/T from the zero storage (whose last input is
// 0): X DELT/T (n + 1/2); limits HI then LO; T = 0 holds.
TEST(FirstFamilyIntegrator, IntegratesLimitsAndHolds) {
    const double x = 2.0, t = 0.5, lo = -1.0, hi = 0.05, yr = 0.0;
    const Int off = 0, on = 1;
    BlockHarness h(kDelt, Claim{.stor = 8});
    const auto y = h.run(600, [&](int) { return vintgl8_(&yr, &lo, &hi, &t, &x, &off, &on); });
    for (int n = 0; n < 600; ++n) ASSERT_NEAR(y[n], std::min(hi, x * kDelt / t * (n + 0.5)), 1e-12) << n;
    // A zero T holds the output, here a reset value.
    const double t0 = 0.0, yreset = 0.02;
    BlockHarness z(kDelt, Claim{.stor = 8});
    z.step([&](int) { return vintgl8_(&yreset, &lo, &hi, &t0, &x, &on, &on); });
    for (int n = 0; n < 5; ++n) EXPECT_EQ(z.step([&](int) { return vintgl8_(&yreset, &lo, &hi, &t0, &x, &off, &on); }), yreset);
}

TEST(FirstFamilyIntegrator, ResetsWithAndWithoutLimits) {
    const double x = 1.0, t = 1e-3, lo = -1.0, hi = 1.0, yreset = 3.0;
    const Int off = 0, on = 1;
    struct Case {
        const char* what;
        Int enable;
        double want;
    };
    for (const Case c : {Case{"enabled reset: limited", on, hi}, Case{"disabled reset: as given", off, yreset}}) {
        SCOPED_TRACE(c.what);
        BlockHarness h(kDelt, Claim{.stor = 8});
        h.run(3, [&](int) { return vintgl8_(&yreset, &lo, &hi, &t, &x, &off, &on); });
        EXPECT_EQ(h.step([&](int) { return vintgl8_(&yreset, &lo, &hi, &t, &x, &on, &c.enable); }), c.want);
    }
}

// PI: a reset makes the output YRESET (limited); disabled it keeps its last
// proportional term and holds its integral.
TEST(FirstFamilyPi, ResetAndDisabledProportionalTerm) {
    const double kp = 2.0, t = 1e-2, lo = -5.0, hi = 5.0, yreset = 1.25;
    const Int off = 0, on = 1;
    BlockHarness h(kDelt, Claim{.stor = 9});
    double x = 0.5;
    EXPECT_EQ(h.step([&](int) { return vpi9_(&kp, &t, &lo, &hi, &yreset, &x, &on, &on); }), yreset);
    // Enabled: KP X + the trapezoidal integral from the reset value.
    x = 0.75;
    const double integral = yreset - kp * 0.5 + 0.5 * kDelt / t * (0.75 + 0.5);
    EXPECT_NEAR(h.step([&](int) { return vpi9_(&kp, &t, &lo, &hi, &yreset, &x, &off, &on); }), kp * 0.75 + integral,
                1e-12);
    // Disabled with another input: the last proportional term, the integral held.
    x = -3.0;
    EXPECT_NEAR(h.step([&](int) { return vpi9_(&kp, &t, &lo, &hi, &yreset, &x, &off, &off); }), kp * 0.75 + integral,
                1e-12);
    // A reset beyond the limits gives the limit.
    const double big = 40.0;
    x = 1.0;
    EXPECT_EQ(h.step([&](int) { return vpi9_(&kp, &t, &lo, &hi, &big, &x, &on, &on); }), hi);
    EXPECT_TRUE(h.faults().empty()) << h.report();
}

// The lead-lag of the second family with limits: the limited state carries
// into the next step, so the output never leaves LO..HI.
TEST(LeadLagPoleBlock, LimitedStateCarriesOver) {
    const double g = 2.0, t1 = 3e-3, t2 = 1e-3, yinit = 0.0, lo = -0.4, hi = 0.6;
    BlockHarness h(kDelt, kLeadLagClaim);
    for (int n = 0; n < 300; ++n) {
        const double x = std::sin(0.05 * n);
        const double y =
            h.step([&](int) { return ldlgpole_(&kOff, &kOn, &kOn, &t1, &t2, &g, &x, &yinit, &lo, &hi); });
        ASSERT_GE(y, lo) << n;
        ASSERT_LE(y, hi) << n;
        ASSERT_EQ(storage_.STORF(h.base().storf + 1), y / g) << "state = output / G";
    }
}
