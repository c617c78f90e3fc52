// The power meters at three nodes and the sampled RMS meters against closed
// forms.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <vector>

#include "kernel/records.h"
#include "meter_network.h"
#include "models/meters_power.h"
#include "models/meters_sampled.h"
#include "network/records.h"
#include "support/abort_capture.h"

using namespace korva;
using namespace korva::test;

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kThird = 2.0 * kPi / 3.0;
constexpr double kW = 2.0 * kPi * 60.0;

class PowerAtNodes : public ::testing::Test {
protected:
    void SetUp() override { reset_meter_network(50e-6); }
};

// Balanced voltages of peak vp at nodes 1, 2, 3 and currents of peak ip
// lagging by phi in branches 1..3 (node k to node k + 3) and, reversed, in
// branches 4..6 (node k to ground): the current into each node from its
// partner or from ground is then ip sin(theta - phi) in both.
void balanced_set(double theta, double vp, double ip, double phi) {
    for (int k = 0; k < 3; ++k) {
        const double th = theta - k * kThird;
        s0_.VNODE(k + 1, kMeterSs) = vp * std::sin(th);
        s0_.VNODE(k + 4, kMeterSs) = 0.3 * vp * std::sin(th);
        branches_.CBR(k + 1, kMeterSs) = -ip * std::sin(th - phi);  // from node k+1 to k+4
        branches_.CBR(k + 4, kMeterSs) = -ip * std::sin(th - phi);  // from node k+1 to ground
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Balanced three-phase power at three nodes is constant:
// P = 1.5 Vp Ip cos(phi); Q = 1.5 Vp Ip sin(phi) (times 0.57735 sqrt3, the
// five-digit constant of these meters).

TEST_F(PowerAtNodes, BalancedPowerIsRippleFreeForEitherCurrentSource) {
    const double vp = 100.0, ip = 2.0, t = 0.0;  // T = 0: the pole passes the value
    const Int ss = kMeterSs, a = 1, b = 2, c = 3, a2 = 4, b2 = 5, c2 = 6, none = 0;
    struct Partners {
        const char* what;
        const Int *pa, *pb, *pc;
    };
    for (const Partners& p : {Partners{"partner nodes 4, 5, 6", &a2, &b2, &c2},
                              Partners{"NA2 = 0: every current from ground", &none, &b2, &c2},
                              Partners{"NC2 = 0", &a2, &b2, &none}}) {
        SCOPED_TRACE(p.what);
        for (double phi : {0.0, 0.5, -1.1}) {
            for (int n = 0; n < 400; ++n) {
                start_meter_step(n);
                balanced_set(kW * s1_.TIME + 0.2, vp, ip, phi);
                if (p.pa == &none || p.pc == &none) {
                    // The partner branches carry something else: only the
                    // ground branches may be read.
                    for (Int k = 1; k <= 3; ++k) branches_.CBR(k, ss) = 1e3;
                }
                const double pw = p3ph2_(&ss, &a, &b, &c, p.pa, p.pb, p.pc, &t);
                const double qw = q3ph2_(&ss, &a, &b, &c, p.pa, p.pb, p.pc, &t);
                ASSERT_EQ(s2_.NEXC, 4);
                ASSERT_NEAR(pw, 1.5 * vp * ip * std::cos(phi), 1e-10);
                ASSERT_NEAR(qw, 1.5 * vp * ip * std::sin(phi) * 0.57735 * std::sqrt(3.0), 1e-10);
            }
        }
    }
}

TEST_F(PowerAtNodes, AMeasuringNodeAtGroundEndsTheRun) {
    const Int ss = kMeterSs, a = 1, b = 2, zero = 0, a2 = 4, b2 = 5, c2 = 6;
    const double t = 0.02;
    const Ended p = run_capturing([&] { p3ph2_(&ss, &a, &b, &zero, &a2, &b2, &c2, &t); });
    EXPECT_TRUE(p.aborted);
    EXPECT_TRUE(has_block(p.lines, {" ************ ERROR IN FUNCTION P3PH2! ***********",
                                    "   YOU CANNOT MONITOR THE REAL POWER AT GROUND",
                                    " BECAUSE THE VOLTAGE IS 0.0!"}))
        << p.out;
    start_meter_step(0);
    const Ended q = run_capturing([&] { q3ph2_(&ss, &zero, &a, &b, &a2, &b2, &c2, &t); });
    EXPECT_TRUE(q.aborted);
    EXPECT_TRUE(has_block(q.lines, {" ************ ERROR IN FUNCTION Q3PH2! ***********",
                                    "   YOU CANNOT MONITOR THE REACTIVE POWER AT GROUND"}))
        << q.out;
    // A node beyond the subsystem is refused under the meter's name.
    start_meter_step(0);
    const Int big = 9;
    const Ended r = run_capturing([&] { p3ph2_(&ss, &a, &b, &big, &a2, &b2, &c2, &t); });
    EXPECT_TRUE(r.aborted);
    EXPECT_EQ(r.routine, "P3PH2");
}

// ---------------------------------------------------------------------------
// Sampling clock: sample k falls due at k Ts (Ts = 1/(NS F)) and is taken on
// the first step at or after it, with intfac the overshoot in steps.  A
// step that lands on the instant takes it, whatever the rounding of the
// running sampling time.

namespace {

class Sampled : public ::testing::Test {
protected:
    void SetUp() override { reset_meter_network(50e-6); }
};

}  // namespace

TEST_F(Sampled, ClockTakesEachSampleOnTheFirstStepAtOrAfterItsInstant) {
    const Int ns = 32;
    const double f = 60.0, ts = 1.0 / (32 * 60.0), delt = s1_.DELT;
    int k = 0;  // samples taken so far
    for (int n = 0; n < 2000; ++n) {
        start_meter_step(n);
        double intfac = -1;
        Int nsam = 0, samnum = -1;
        smpl_num__(&ns, &f, &intfac, &nsam, &samnum);
        ASSERT_EQ(storage_.NSTORF, 3);
        ASSERT_EQ(storage_.NSTORI, 3);
        ASSERT_EQ(nsam, 32);
        const double due = k * ts;
        if (n * delt >= due - 1e-9 * delt) {
            ASSERT_EQ(samnum, k % 32 + 1) << "step " << n;
            ASSERT_NEAR(intfac, std::max(0.0, (n * delt - due) / delt), 1e-9);
            ++k;
        } else {
            ASSERT_EQ(samnum, 0) << "step " << n;
            ASSERT_EQ(intfac, 0.0);
        }
    }
    EXPECT_EQ(k, static_cast<int>(std::floor(1999 * delt / ts)) + 1);
}

TEST_F(Sampled, ClockSamplesEveryStepWhenSamplesWouldComeFaster) {
    // 400 samples per cycle of 60 Hz with 50 us steps: 1.2 per step.  Every
    // step is a sample, and a cycle counts nint(1/(60 * 50e-6)) = 333.
    const Int ns = 400;
    const double f = 60.0;
    for (int n = 0; n < 20000; ++n) {
        start_meter_step(n);
        double intfac = 0;
        Int nsam = 0, samnum = 0;
        smpl_num__(&ns, &f, &intfac, &nsam, &samnum);
        ASSERT_EQ(nsam, 333);
        ASSERT_EQ(samnum, n % 333 + 1);
        ASSERT_NEAR(intfac, 0.0, 1e-6);
    }
}

TEST_F(Sampled, BufferHoldsItsStartValueUntilTheFirstSample) {
    const Int n = 4, none = 0;
    const double xinit = 2.5;
    for (int step = 0; step < 3; ++step) {
        start_meter_step(step);
        const double x = 100.0 + step;
        double avg = 0;
        samp_buff__(&none, &n, &x, &xinit, &avg);
        EXPECT_EQ(avg, xinit);
        EXPECT_EQ(storage_.NSTORF, 6);
    }
    // Then each sample replaces the one of a cycle before.
    const double samples[] = {1.0, 2.0, 3.0, 4.0, 5.0, 6.0};
    for (int k = 0; k < 6; ++k) {
        start_meter_step(3 + k);
        const Int num = k % 4 + 1;
        double avg = 0;
        samp_buff__(&num, &n, &samples[k], &xinit, &avg);
        double want = 0;
        for (int j = 0; j < 4; ++j) want += k - j >= 0 ? samples[k - j] : xinit;
        EXPECT_NEAR(avg, want / 4, 1e-14) << "sample " << k;
    }
}

// dgtl_rms__: the samples are the input interpolated linearly between the
// two steps around each sampling instant, wrong by at most
// DELT^2 w^2 Vp/8; the mean of the squares of 32 equally spaced samples of a
// sine over its cycle is exactly Vp^2/2.  So from the end of the first cycle
// on, the output is Vp/sqrt2 within (w DELT)^2/4 of itself at every step.
TEST_F(Sampled, SampledRmsOfASineAfterOneCycle) {
    const Int ns = 32;
    const double f = 60.0, gain = 1.0, xinit = 0.0, vp = 10.0;
    const double rms = vp / std::sqrt(2.0);
    const double tol = rms * std::pow(kW * s1_.DELT, 2) / 4;
    const int cycle = static_cast<int>(std::ceil(1.0 / (f * s1_.DELT)));
    double worst = 0;
    for (int n = 0; n < 4 * cycle; ++n) {
        start_meter_step(n);
        const double x = vp * std::sin(kW * s1_.TIME + 0.4);
        double out = 0;
        dgtl_rms__(&ns, &f, &x, &gain, &xinit, &out);
        ASSERT_EQ(storage_.NSTORF, 1 + 2 + 2 + 33);
        ASSERT_EQ(storage_.NSTORI, 3);
        if (n >= cycle) worst = std::max(worst, std::fabs(out - rms));
    }
    EXPECT_LE(worst, tol);
    EXPECT_GT(tol, 0.0);
}

// dgtl_rms3__: ((Va-Vb)^2 + (Vb-Vc)^2 + (Vc-Va)^2)/3 of a balanced set of
// phase peak Vp is 1.5 Vp^2 at every instant, the square of the
// line-to-line RMS: every sample is exact.
TEST_F(Sampled, ThreePhaseSampledRmsOfABalancedSetIsConstantAtEverySample) {
    const Int ns = 32, ss = kMeterSs, a = 1, b = 2, c = 3;
    const double f = 60.0, gain = 2.0, vp = 100.0;
    const double vll = vp * std::sqrt(1.5);
    for (double xinit : {vll, 0.0}) {
        SCOPED_TRACE(xinit);
        SetUp();
        const int cycle = static_cast<int>(std::ceil(1.0 / (f * s1_.DELT)));
        for (int n = 0; n < 3 * cycle; ++n) {
            start_meter_step(n);
            set_balanced_voltages(1, vp, kW * s1_.TIME);
            double out = 0;
            dgtl_rms3__(&ns, &ss, &a, &b, &c, &f, &gain, &xinit, &out);
            if (xinit != 0.0 || n >= cycle) {
                ASSERT_NEAR(out, gain * vll, 1e-9 * vll) << "step " << n;
            }
        }
    }
}

TEST_F(Sampled, ArgumentsThatWouldBreakTheBufferAreRefused) {
    struct Bad {
        const char* what;
        const char* routine;
        std::function<void()> call;
    };
    double d = 0, avg = 0;
    Int nsam = 0, num = 0;
    const double x = 1.0;
    const auto clock = [&](Int ns, double f) { smpl_num__(&ns, &f, &d, &nsam, &num); };
    const auto buffer = [&](Int samnum, Int n) { samp_buff__(&samnum, &n, &x, &x, &avg); };
    const std::vector<Bad> cases = {
        {"NS = 0", "SMPL_NUM", [&] { clock(0, 60.0); }},
        {"NS < 0", "SMPL_NUM", [&] { clock(-4, 60.0); }},
        {"F = 0", "SMPL_NUM", [&] { clock(32, 0.0); }},
        {"F < 0", "SMPL_NUM", [&] { clock(32, -60.0); }},
        {"F NaN", "SMPL_NUM", [&] { clock(32, std::nan("")); }},
        {"cycle shorter than half a step", "SMPL_NUM", [&] { clock(1, 2.5 / s1_.DELT); }},
        {"N = 0", "SAMP_BUFF", [&] { buffer(0, 0); }},
        {"sample number beyond N", "SAMP_BUFF", [&] { buffer(5, 4); }},
        {"negative sample number", "SAMP_BUFF", [&] { buffer(-1, 4); }},
    };
    for (const Bad& b : cases) {
        start_meter_step(0);
        const Ended e = run_capturing(b.call);
        EXPECT_TRUE(e.aborted) << b.what;
        EXPECT_EQ(e.routine, b.routine) << b.what;
    }
    // A cycle of 1.5 steps sampled twice per cycle: every step, 2 per cycle.
    start_meter_step(0);
    EXPECT_FALSE(run_capturing([&] { clock(2, 1.0 / (1.5 * s1_.DELT)); }).aborted);
    EXPECT_EQ(nsam, 2);
}

// ---------------------------------------------------------------------------
// pqvi1ph_: v = Vp sin(wt) at node 1, the current Ip sin(wt - phi) in
// branch 4 (node 1 to ground), with 400 steps a cycle.  P is the lag of
// v i, whose mean over whole cycles is Vp Ip cos(phi)/2 (the ripple at 2w
// sums to zero over them).  The polarity detector gives two pulses a
// cycle, each phi/w long to within a step, so the lagged pulse train times
// pi averages to phi within w DELT; V and I settle at Vp/sqrt2 and
// Ip/sqrt2 with ripples of a few per cent at T = 0.02 s (see rms3_), and Q,
// their product with sin(phi), is within a few per cent of
// Vp Ip sin(phi)/2.

TEST_F(PowerAtNodes, SinglePhasePowerMeterOfALaggingCurrent) {
    reset_meter_network(1.0 / (60.0 * 400));
    const Int ss = kMeterSs, node = 1;
    const double t = 0.02, vp = 10.0, ip = 3.0;
    for (double phi : {0.5, -0.4}) {
        for (Int brn : {4, -4}) {
            SCOPED_TRACE(testing::Message() << "phi " << phi << " branch " << brn);
            reset_meter_network(1.0 / (60.0 * 400));
            double p_sum = 0, q_sum = 0, phi_sum = 0, v = 0, i = 0;
            const int cycles = 60, cycle = 400;
            for (int n = 0; n < cycles * cycle; ++n) {
                start_meter_step(n);
                s0_.VNODE(1, ss) = vp * std::sin(kW * s1_.TIME);
                // The branch current runs the other way for a negative BRN.
                branches_.CBR(4, ss) = (brn < 0 ? -1.0 : 1.0) * ip * std::sin(kW * s1_.TIME - phi);
                pqvi1ph_(&ss, &node, &brn, &t);
                ASSERT_EQ(s2_.NEXC, 13);
                ASSERT_EQ(storage_.NSTORF, 3);
                if (n >= (cycles - 3) * cycle) {
                    p_sum += storage_.STORF(1);
                    q_sum += storage_.STORF(2);
                    phi_sum += s2_.STOR(11);
                    v = s2_.STOR(1);
                    i = s2_.STOR(4);
                }
            }
            const double s = vp * ip / 2;
            EXPECT_NEAR(p_sum / (3 * cycle), s * std::cos(phi), 1e-6 * s);
            EXPECT_NEAR(phi_sum / (3 * cycle), phi, kW * s1_.DELT);
            EXPECT_NEAR(q_sum / (3 * cycle), s * std::sin(phi), 0.05 * s);
            EXPECT_NEAR(v, vp / std::sqrt(2.0), 0.05 * vp);
            EXPECT_NEAR(i, ip / std::sqrt(2.0), 0.05 * ip);
        }
    }
}

TEST_F(PowerAtNodes, SinglePhasePowerMeterIsZeroWithoutInputs) {
    const Int ss = kMeterSs, node = 1, brn = 4;
    const double t = 0.02;
    for (int n = 0; n < 100; ++n) {
        start_meter_step(n);
        pqvi1ph_(&ss, &node, &brn, &t);
        ASSERT_EQ(storage_.STORF(1), 0.0);
        ASSERT_EQ(storage_.STORF(2), 0.0);
        ASSERT_EQ(s2_.STOR(1), 0.0);
        ASSERT_EQ(s2_.STOR(4), 0.0);
    }
    // A bad node or branch (by magnitude) ends the run on the first step.
    for (const auto& [node, branch] : {std::pair<Int, Int>{7, 4}, {1, 9}, {1, -9}, {-1, 4}}) {
        // Plain copies: a lambda may not capture structured bindings in
        // every compiler the project builds with.
        const Int n = node, b = branch;
        start_meter_step(0);
        const Ended e = run_capturing([&] { pqvi1ph_(&ss, &n, &b, &t); });
        EXPECT_TRUE(e.aborted) << n << " " << b;
        EXPECT_EQ(e.routine, "PQVI1PH");
    }
}
