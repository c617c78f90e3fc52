// The real pole realp2_, the three-phase power meters p3ph3_ and q3ph3_ and
// the breaker power routine brk_power__, against closed forms.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "blocks/basic_blocks.h"
#include "kernel/records.h"
#include "models/breakers.h"
#include "models/power_meters.h"
#include "network/records.h"
#include "support/abort_capture.h"

using namespace korva;

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kDelt = 50e-6;

void start_step(int n) {
    s1_.DELT = kDelt;
    s1_.TIME = n * kDelt;
    s1_.DATAINIT = to_logical(n == 0);
    s1_.RUNINIT = to_logical(n == 0);
    s2_.NEXC = 3;  // an earlier component's slots
    storage_.NSTORI = 5;
}

}  // namespace

// ---------------------------------------------------------------------------
// realp2_: a step of the input from X0 (first step) to X1 (every later
// step).  The trapezoidal rule, which averages the inputs at both ends of
// each step, gives y(n) = G X1 - G (X1 - X0) r^(n-1)/(1 + a) for n >= 1,
// with r = (1 - a)/(1 + a) and a = DELT/(2T); the exponential form the
// sampled exact response y(n) = G X1 - G (X1 - X0) exp(-n DELT/T).

namespace {

struct PoleCase {
    const char* what;
    double g, t;
    bool trapezoidal;  // else exponential (or pass-through for T = 0)
};

}  // namespace

TEST(RealPole, StepResponseFollowsTheFormOfItsTimeConstant) {
    const std::vector<PoleCase> cases = {
        {"T of 40 steps: trapezoidal", 2.0, 40 * kDelt, true},
        {"T just above 5 steps: trapezoidal", 1.5, 5 * kDelt * (1.0 + 1e-9), true},
        {"T of exactly 5 steps: exponential", 1.5, 5 * kDelt, false},
        {"T of one step: exponential", -0.5, kDelt, false},
        {"T = 0 passes G X through", 3.0, 0.0, false},
        {"negative T of 40 steps: unstable, trapezoidal", 1.0, -40 * kDelt, true},
        {"negative T of 2 steps: unstable, exponential", 1.0, -2 * kDelt, false},
    };
    const double x0 = 4.0, x1 = -1.0;
    for (const PoleCase& c : cases) {
        SCOPED_TRACE(c.what);
        s2_.STOR.fill(7.0);  // whatever a previous run left
        for (int n = 0; n <= 60; ++n) {
            start_step(n);
            const double x = n == 0 ? x0 : x1;
            const double y = realp2_(&c.g, &c.t, &x);
            EXPECT_EQ(s2_.NEXC, 5);
            double want;
            if (n == 0) {
                want = c.g * x0;  // starts in steady state
            } else if (c.t == 0.0) {
                want = c.g * x1;
            } else if (c.trapezoidal) {
                const double a = kDelt / (2.0 * c.t);
                want = c.g * x1 - c.g * (x1 - x0) * std::pow((1.0 - a) / (1.0 + a), n - 1) / (1.0 + a);
            } else {
                want = c.g * x1 - c.g * (x1 - x0) * std::exp(-n * kDelt / c.t);
            }
            ASSERT_NEAR(y, want, 1e-12 * std::max(1.0, std::fabs(want))) << "step " << n;
            EXPECT_EQ(s2_.STOR(5), y);
            EXPECT_NEAR(s2_.STOR(4), c.g * x - y, 1e-12 * std::max(1.0, std::fabs(want)));
        }
    }
}

// ---------------------------------------------------------------------------
// p3ph3_ and q3ph3_: balanced three-phase voltages of peak V at the from
// nodes 1, 2, 3 of branches 1, 2, 3 (to nodes 4, 5, 6 carry twice those
// voltages), currents of peak I lagging by phi.  The three-phase power of a
// balanced set is constant: P = 1.5 V I cos(phi), Q = 1.5 V I sin(phi).

namespace {

constexpr double kV = 200.0, kI = 1.5;

class PowerMeter : public ::testing::Test {
protected:
    void SetUp() override {
        io_.IUOUT = 6;
        int2_.NSS = 1;
        int2_.NBR(1) = 6;
        s0_.NBUS(1) = 6;
        for (Int b = 1; b <= 3; ++b) {
            branches_.IEF(b, 1) = b;
            branches_.IET(b, 1) = b + 3;
        }
        s2_.STOR.fill(0.0);
    }

    // Sets the balanced set at angle theta.
    static void balanced(double theta, double phi) {
        for (int k = 0; k < 3; ++k) {
            const double shift = -2.0 * kPi / 3.0 * k;
            const double v = kV * std::sin(theta + shift);
            s0_.VNODE(k + 1, 1) = v;
            s0_.VNODE(k + 4, 1) = 2.0 * v;
            branches_.CBR(k + 1, 1) = kI * std::sin(theta + shift - phi);
        }
    }

    static double p(Int bra, Int dir, double t = 0.0) {
        const Int ss = 1, brb = 2, brc = 3;
        return p3ph3_(&ss, &bra, &brb, &brc, &t, &dir);
    }
    static double q(Int bra, Int dir, double t = 0.0) {
        const Int ss = 1, brb = 2, brc = 3;
        return q3ph3_(&ss, &bra, &brb, &brc, &t, &dir);
    }
};

struct EndCase {
    const char* what;
    Int bra, dir;
    double factor;  // measured power relative to the from-node power
};

}  // namespace

TEST_F(PowerMeter, BalancedPowerAtEitherEndAndInEitherDirection) {
    const std::vector<EndCase> cases = {
        {"DIR 0: from nodes", 1, 0, 1.0},
        {"DIR 1: to nodes", 1, 1, 2.0},
        {"any non-zero DIR: to nodes", 1, 7, 2.0},
        {"negative BRA, DIR 0: to nodes, reversed", -1, 0, -2.0},
        {"negative BRA, DIR 1: from nodes, reversed", -1, 1, -1.0},
    };
    for (const EndCase& c : cases) {
        SCOPED_TRACE(c.what);
        for (double phi : {0.0, 0.6, -1.2}) {
            for (double theta : {0.1, 1.0, 2.5, 4.0}) {
                start_step(0);
                balanced(theta, phi);
                const double pw = p(c.bra, c.dir);
                EXPECT_EQ(s2_.NEXC, 6);
                EXPECT_EQ(s2_.STOR(6), pw);  // the unsmoothed value after the pole's slots
                const double qw = q(c.bra, c.dir);
                EXPECT_EQ(s2_.NEXC, 9);
                EXPECT_EQ(s2_.STOR(9), qw);
                EXPECT_NEAR(pw, c.factor * 1.5 * kV * kI * std::cos(phi), 1e-9);
                EXPECT_NEAR(qw, c.factor * 1.5 * kV * kI * std::sin(phi), 1e-9);
            }
        }
    }
}

TEST_F(PowerMeter, MeasuringNodeAtGroundCountsZeroVolts) {
    branches_.IEF(1, 1) = 0;
    start_step(0);
    balanced(0.7, 0.3);
    const double va = 0.0, vb = s0_.VNODE(2, 1), vc = s0_.VNODE(3, 1);
    const double ia = branches_.CBR(1, 1), ib = branches_.CBR(2, 1), ic = branches_.CBR(3, 1);
    EXPECT_NEAR(p(1, 0), vb * ib + vc * ic, 1e-12);
    EXPECT_NEAR(q(1, 0), (ia * (vb - vc) + ib * (vc - va) + ic * (va - vb)) / std::sqrt(3.0), 1e-12);
}

TEST_F(PowerMeter, SmoothingIsTheRealPoleOfTheValue) {
    // A balanced set that steps from phi = 0 to phi = 0.5 after the first
    // step: P and Q follow the trapezoidal step response of 1/(1 + sT) (see
    // the real pole above).
    const double t = 0.02;
    const double a = kDelt / (2.0 * t);
    const double r = (1.0 - a) / (1.0 + a);
    const double p0 = 1.5 * kV * kI, p1 = p0 * std::cos(0.5), q1 = p0 * std::sin(0.5);
    for (int n = 0; n <= 200; ++n) {
        start_step(n);
        balanced(0.01 * n, n == 0 ? 0.0 : 0.5);
        const double pw = p(1, 0, t);
        const double qw = q(1, 0, t);
        const double decay = n == 0 ? 1.0 : std::pow(r, n - 1) / (1.0 + a);
        ASSERT_NEAR(pw, p1 - (p1 - p0) * decay, 1e-9) << "step " << n;
        ASSERT_NEAR(qw, q1 - q1 * decay, 1e-9) << "step " << n;
    }
}

TEST_F(PowerMeter, BadBranchOnTheFirstStepEndsTheRun) {
    struct Bad {
        Int bra, brb;
        const char* routine;
        bool p;
    };
    for (const Bad& b : {Bad{7, 2, "P3PH3", true}, Bad{1, 0, "Q3PH3", false}, Bad{1, -9, "P3PH3", true}}) {
        start_step(0);
        const Int ss = 1, brc = 3, dir = 0;
        const double t = 0.0;
        const test::Ended e = test::run_capturing([&] {
            if (b.p) {
                p3ph3_(&ss, &b.bra, &b.brb, &brc, &t, &dir);
            } else {
                q3ph3_(&ss, &b.bra, &b.brb, &brc, &t, &dir);
            }
        });
        EXPECT_TRUE(e.aborted);
        EXPECT_EQ(e.routine, b.routine);
    }
    // Negative numbers are checked by their magnitude.
    start_step(0);
    const test::Ended e = test::run_capturing([] {
        const Int ss = 1, bra = -1, brb = -2, brc = -3, dir = 0;
        const double t = 0.0;
        p3ph3_(&ss, &bra, &brb, &brc, &t, &dir);
    });
    EXPECT_FALSE(e.aborted) << e.out;
}

// ---------------------------------------------------------------------------
// brk_power__: one or two sets of three branches; the direction flag is
// taken on the first step from where the first set starts.

TEST_F(PowerMeter, BreakerPowerAddsTheSecondSetAndClaimsAlike) {
    // A second set in branches 4, 5, 6 between the same nodes, carrying
    // half the current.
    int2_.NBR(1) = 9;
    for (Int b = 4; b <= 6; ++b) {
        branches_.IEF(b, 1) = b - 3;
        branches_.IET(b, 1) = b;
    }
    const Int ss = 1, a = 1, b = 2, c = 3, a2 = 4, b2 = 5, c2 = 6, none = 0;
    const double t = 0.0;
    for (bool second : {false, true}) {
        SCOPED_TRACE(second ? "with a second set" : "without");
        for (int n = 0; n < 3; ++n) {
            start_step(n);
            balanced(0.3 + n, 0.4);
            for (Int k = 1; k <= 3; ++k) branches_.CBR(k + 3, 1) = 0.5 * branches_.CBR(k, 1);
            Int iflag = 0;
            double pw = 0.0, qw = 0.0;
            if (n == 0) storage_.STORI(5) = 9;  // whatever a previous run left
            brk_power__(&ss, &a, &b, &c, second ? &a2 : &none, second ? &b2 : &none, second ? &c2 : &none,
                        &iflag, &t, &pw, &qw);
            EXPECT_EQ(iflag, 1);
            EXPECT_EQ(s2_.NEXC, 3 + 12);
            EXPECT_EQ(storage_.NSTORI, 6);
            if (n == 0) {
                EXPECT_EQ(storage_.STORI(5), 0);  // from nodes: the first set starts off ground
            }
            const double factor = second ? 1.5 : 1.0;
            EXPECT_NEAR(pw, factor * 1.5 * kV * kI * std::cos(0.4), 1e-9);
            EXPECT_NEAR(qw, factor * 1.5 * kV * kI * std::sin(0.4), 1e-9);
        }
    }
}

TEST_F(PowerMeter, BreakerPowerFromGroundMeasuresAtTheOtherEnds) {
    // The three branches start at ground: the voltages are those of their
    // to nodes (twice the from-node set here), and the direction is kept
    // for the run.
    for (Int b = 1; b <= 3; ++b) branches_.IEF(b, 1) = 0;
    const Int ss = 1, a = 1, b = 2, c = 3, none = 0;
    const double t = 0.0;
    for (int n = 0; n < 3; ++n) {
        start_step(n);
        balanced(1.0 + n, -0.3);
        Int iflag = 0;
        double pw = 0.0, qw = 0.0;
        brk_power__(&ss, &a, &b, &c, &none, &none, &none, &iflag, &t, &pw, &qw);
        EXPECT_EQ(storage_.STORI(5), 1);
        EXPECT_NEAR(pw, 2.0 * 1.5 * kV * kI * std::cos(-0.3), 1e-9);
        EXPECT_NEAR(qw, 2.0 * 1.5 * kV * kI * std::sin(-0.3), 1e-9);
    }
}
