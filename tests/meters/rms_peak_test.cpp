// The magnitude meters against closed forms: running RMS, peak detector,
// RMS of three values, six-pulse envelope and the correlation RMS meters.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <vector>

#include "kernel/records.h"
#include "meter_network.h"
#include "models/meters_rms_peak.h"
#include "network/records.h"
#include "support/abort_capture.h"

using namespace korva;
using namespace korva::test;

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kF = 60.0;
constexpr double kW = 2.0 * kPi * kF;

class MeterTest : public ::testing::Test {
protected:
    void SetUp() override { reset_meter_network(50e-6); }
    static double delt() { return s1_.DELT; }
    static int steps_for(double seconds) { return static_cast<int>(std::lround(seconds / s1_.DELT)); }
};

}  // namespace

// ---------------------------------------------------------------------------
// rms3_: y' solves (1 + a) y'^2 - y y' - a X^2 = 0.  For a constant X the
// fixed point is y = |X|.  For a sine of peak Vp the square y^2 follows a
// first-order lag of X^2 with time constant about T/2, so after settling
// its mean over a cycle is Vp^2/2 and its ripple at 2w is at most
// (Vp^2/2)/(w T) relative: y stays within Vp/sqrt2 (1 +- 1/(w T)).

TEST_F(MeterTest, RunningRmsOfAConstantIsItsMagnitudeWhateverTheTimeConstant) {
    for (double x : {3.5, -2.0}) {
        for (double t : {0.01, delt(), 0.1 * delt(), -1.0}) {
            SetUp();
            double y = 0.0;
            for (int n = 0; n < 4000; ++n) {
                start_meter_step(n);
                y = rms3_(&x, &t);
                ASSERT_EQ(s2_.NEXC, 3);
            }
            EXPECT_NEAR(y, std::fabs(x), 1e-9) << "x " << x << " T " << t;
        }
    }
}

TEST_F(MeterTest, RunningRmsWithATimeConstantBelowAStepActsAsOneStep) {
    const double x_of[] = {1.0, -4.0, 2.5, 0.0, 7.0};
    const double below = 0.3 * delt(), one = delt();
    std::vector<double> a, b;
    for (double t : {below, one}) {
        SetUp();
        auto& out = t == below ? a : b;
        for (int n = 0; n < 5; ++n) {
            start_meter_step(n);
            out.push_back(rms3_(&x_of[n], &t));
        }
    }
    EXPECT_EQ(a, b);
    // a = 1: the first output from y = 0 is sqrt(8 X^2)/4 = |X|/sqrt2.
    EXPECT_NEAR(a[0], 1.0 / std::sqrt(2.0), 1e-15);
}

TEST_F(MeterTest, RunningRmsOfASineSettlesAtPeakOverSqrt2) {
    const double vp = 169.7, t = 0.05;
    double sum_sq = 0.0, lo = 1e300, hi = 0.0;
    const int settle = steps_for(1.0), cycle = steps_for(1.0 / kF);
    for (int n = 0; n < settle + cycle; ++n) {
        start_meter_step(n);
        const double x = vp * std::sin(kW * s1_.TIME + 0.3);
        const double y = rms3_(&x, &t);
        if (n >= settle) {
            sum_sq += y * y;
            lo = std::min(lo, y);
            hi = std::max(hi, y);
        }
    }
    const double rms = vp / std::sqrt(2.0);
    EXPECT_NEAR(std::sqrt(sum_sq / cycle), rms, 1e-3 * rms);
    EXPECT_GT(lo, rms * (1.0 - 1.0 / (kW * t)));
    EXPECT_LT(hi, rms * (1.0 + 1.0 / (kW * t)));
    EXPECT_GT(hi - lo, 0.1 * rms / (kW * t));  // the ripple is there, of the expected order
}

// ---------------------------------------------------------------------------
// v1max4_: the maximum of |X| is captured on the step after it and held.

namespace {

struct PeakRun {
    std::vector<double> out;
};

PeakRun run_peak(double ref, double (*x_of)(double t), double seconds) {
    PeakRun r;
    const int steps = static_cast<int>(std::lround(seconds / s1_.DELT));
    for (int n = 0; n < steps; ++n) {
        start_meter_step(n);
        const double x = x_of(s1_.TIME);
        r.out.push_back(v1max4_(&x, &ref));
        EXPECT_EQ(s2_.NEXC, 4);
    }
    return r;
}

// First step at which the output differs from `from`.
int first_change(const PeakRun& r, double from) {
    for (std::size_t n = 0; n < r.out.size(); ++n) {
        if (r.out[n] != from) return static_cast<int>(n);
    }
    return -1;
}

}  // namespace

TEST_F(MeterTest, PeakDetectorHoldsItsStartValueWhenTheInputStartsHigh) {
    // 3 cos(wt) starts above 0.9 REF = 1.8: REF is held for 5 ms, past the
    // first minimum of |X| at a quarter period (4.17 ms); the first maximum
    // captured is the one at half a period (8.33 ms).
    const PeakRun high = run_peak(2.0, [](double t) { return 3.0 * std::cos(kW * t); }, 0.05);
    const int half = steps_for(0.5 / kF);
    EXPECT_EQ(first_change(high, 2.0), half + 1);
    // 3 sin(wt) starts at 0: no hold, the first maximum (a quarter period)
    // is captured.
    const PeakRun low = run_peak(2.0, [](double t) { return 3.0 * std::sin(kW * t); }, 0.05);
    const int quarter = steps_for(0.25 / kF);
    EXPECT_EQ(first_change(low, 2.0), quarter + 1);
    // What is held is the first sample after the largest one, at most 1.5
    // steps from the true maximum.
    for (const PeakRun* r : {&high, &low}) {
        EXPECT_LE(r->out.back(), 3.0);
        EXPECT_GT(r->out.back(), 3.0 * std::cos(1.5 * kW * delt()));
    }
}

TEST_F(MeterTest, PeakDetectorFollowsAFallingAmplitude) {
    // The amplitude drops from 3 to 1 at 0.1 s: the next maximum of |X| is
    // held, not the old peak.
    const PeakRun r = run_peak(0.0, [](double t) { return (t < 0.1 ? 3.0 : 1.0) * std::sin(kW * t); }, 0.2);
    const int at = steps_for(0.09);
    EXPECT_GT(r.out[at], 3.0 * std::cos(1.5 * kW * delt()));
    EXPECT_LE(r.out.back(), 1.0);
    EXPECT_GT(r.out.back(), std::cos(1.5 * kW * delt()));
}

TEST_F(MeterTest, RmsOfThreeValuesUsesItsFifteenDigitThird) {
    const double a = 1.0, b = -2.0, c = 3.0;
    EXPECT_EQ(rms3ph_(&a, &b, &c), std::sqrt(14.0 * 0.333333333333333));
    // A balanced set of peak Vp at any instant: Vp/sqrt2.
    for (double th : {0.0, 0.4, 2.0}) {
        const double x = 10 * std::cos(th), y = 10 * std::cos(th - 2 * kPi / 3), z = 10 * std::cos(th + 2 * kPi / 3);
        EXPECT_NEAR(rms3ph_(&x, &y, &z), 10.0 / std::sqrt(2.0), 1e-12);
    }
}

// ---------------------------------------------------------------------------
// vm3ph2_: the lag of 0.7407 (max - min).  Over a cycle the envelope of a
// balanced set of peak Vp averages 3 sqrt3 Vp/pi, so the lag settles with
// its mean at 0.7407 * 3 sqrt3/pi Vp, the line-to-line RMS to 4 digits.

TEST_F(MeterTest, SixPulseEnvelopeReadsTheLineToLineRms) {
    const Int ss = kMeterSs, na = 1, nb = 2, nc = 3;
    const double t = 0.02, vp = 100.0;
    double sum = 0.0;
    const int settle = steps_for(0.3), cycle = steps_for(1.0 / kF);
    for (int n = 0; n < settle + cycle; ++n) {
        start_meter_step(n);
        set_balanced_voltages(1, vp, kW * s1_.TIME);
        const double y = vm3ph2_(&ss, &na, &nb, &nc, &t);
        ASSERT_EQ(s2_.NEXC, 2);
        if (n >= settle) sum += y;
    }
    EXPECT_NEAR(sum / cycle, 0.7407 * 3.0 * std::sqrt(3.0) / kPi * vp, 1e-4 * vp);
    EXPECT_NEAR(sum / cycle, std::sqrt(1.5) * vp, 1e-3 * vp);
}

// ---------------------------------------------------------------------------
// Correlation RMS: the input correlated with a unit sine restarted at each
// crossing of the filtered input.  With TIN at one step the filter passes
// the input, a crossing is found on the step after it, and the reference is
// at most w DELT out of phase, which bounds the error of the ratio of the
// correlation sums by about w DELT of the RMS.

namespace {

struct ArmsRun {
    std::vector<double> out;
};

}  // namespace

TEST_F(MeterTest, CorrelationRmsOfASineWhateverItsSign) {
    for (double sign : {1.0, -1.0}) {
        SetUp();
        const double tout = 0.01, f = kF, tin = delt(), rms = 7.0;
        double y = 0.0;
        const int steps = steps_for(0.2);
        for (int n = 0; n < steps; ++n) {
            start_meter_step(n);
            const double x = sign * rms * std::sqrt(2.0) * std::sin(kW * s1_.TIME + 0.7);
            y = arms10_(&x, &tout, &f, &tin);
            ASSERT_EQ(s2_.NEXC, 10);
            if (s1_.TIME < 1.0 / (12.0 * kF)) {
                ASSERT_EQ(y, 0.0) << "first twelfth of a period";
            }
        }
        EXPECT_NEAR(y, rms, kW * delt() * rms);
        EXPECT_EQ(std::fabs(s2_.STOR(9)), y);
    }
}

TEST_F(MeterTest, CorrelationRmsIgnoresCrossingsWithinFiveTwelfthsOfAPeriod) {
    // A sine, and the same sine with a one-step dip to the other sign a sixth
    // of a period after one of its crossings: the dip's two sign changes are
    // ignored, so the crossing times and reference signs stay the same.
    const double tout = 0.01, f = kF, tin = delt();
    const int period = steps_for(1.0 / kF);
    const int dip = 2 * period + period / 6;  // crossing of sin at 2 periods
    std::vector<double> crossings[2], signs[2];
    for (int run = 0; run < 2; ++run) {
        SetUp();
        for (int n = 0; n < 4 * period; ++n) {
            start_meter_step(n);
            double x = std::sin(kW * s1_.TIME + 0.01);
            if (run == 1 && n == dip) x = -x;
            arms10_(&x, &tout, &f, &tin);
            crossings[run].push_back(s2_.STOR(2));
            signs[run].push_back(s2_.STOR(3));
        }
    }
    EXPECT_EQ(crossings[0], crossings[1]);
    EXPECT_EQ(signs[0], signs[1]);
    // Without the dead time the dip would have counted: it changes sign.
    EXPECT_LT(std::sin(kW * dip * delt() + 0.01) * -1.0, 0.0);
}

TEST_F(MeterTest, VoltageAndCurrentRmsMetersMeasureTheirSignal) {
    // Node 1 carries 5 kV rms, node 2 2 kV rms in phase; branch 1 carries
    // 0.4 kA rms.  vrms10_ takes either node as ground when it is 0 and then
    // reads the other node's voltage as it stands.
    const Int ss = kMeterSs, n1 = 1, n2 = 2, ground = 0, br = 1;
    const double tout = 0.01, f = kF, tin = delt();
    double v12 = 0, v10 = 0, v02 = 0, i1 = 0;
    const int steps = steps_for(0.2);
    for (int n = 0; n < steps; ++n) {
        start_meter_step(n);
        const double s = std::sqrt(2.0) * std::sin(kW * s1_.TIME + 0.2);
        s0_.VNODE(1, ss) = 5.0 * s;
        s0_.VNODE(2, ss) = 2.0 * s;
        branches_.CBR(1, ss) = 0.4 * s;
        v12 = vrms10_(&ss, &n1, &n2, &tout, &f, &tin);
        v10 = vrms10_(&ss, &n1, &ground, &tout, &f, &tin);
        v02 = vrms10_(&ss, &ground, &n2, &tout, &f, &tin);
        i1 = crms11_(&ss, &br, &tout, &f, &tin);
        ASSERT_EQ(s2_.NEXC, 41);
        ASSERT_EQ(s2_.STOR(41), branches_.CBR(1, ss));  // the current after the ten slots
        // The signed input of each meter: N1 - N2, N1 alone, N2 alone.
        ASSERT_EQ(s2_.STOR(1), s0_.VNODE(1, ss) - s0_.VNODE(2, ss));
        ASSERT_EQ(s2_.STOR(11), s0_.VNODE(1, ss));
        ASSERT_EQ(s2_.STOR(21), s0_.VNODE(2, ss));
    }
    // In-phase inputs leave signed RMS values of one sign.
    EXPECT_GT(s2_.STOR(9) * s2_.STOR(29), 0.0);
    EXPECT_GT(s2_.STOR(19) * s2_.STOR(29), 0.0);
    const double tol = kW * delt();
    EXPECT_NEAR(v12, 3.0, tol * 3.0);
    EXPECT_NEAR(v10, 5.0, tol * 5.0);
    EXPECT_NEAR(v02, 2.0, tol * 2.0);
    EXPECT_NEAR(i1, 0.4, tol * 0.4);
}

TEST_F(MeterTest, BadNodeOrBranchOfAMagnitudeMeterEndsTheRunOnTheFirstStep) {
    const Int ss = kMeterSs, good = 1, big = 7, neg = -1, zero = 0;
    const double t = 0.02, f = kF;
    struct Bad {
        const char* routine;
        std::function<void()> call;
    };
    const std::vector<Bad> cases = {
        {"VM3PH2", [&] { vm3ph2_(&ss, &good, &big, &good, &t); }},
        {"VM3PH2", [&] { vm3ph2_(&ss, &good, &good, &zero, &t); }},
        {"VRMS10", [&] { vrms10_(&ss, &big, &good, &t, &f, &t); }},
        {"VRMS10", [&] { vrms10_(&ss, &good, &neg, &t, &f, &t); }},
        {"CRMS11", [&] { crms11_(&ss, &big, &t, &f, &t); }},
        {"CRMS11", [&] { crms11_(&ss, &neg, &t, &f, &t); }},
        {"CRMS11", [&] { crms11_(&big, &good, &t, &f, &t); }},
    };
    for (const Bad& b : cases) {
        start_meter_step(0);
        const Ended e = run_capturing(b.call);
        EXPECT_TRUE(e.aborted) << b.routine;
        EXPECT_EQ(e.routine, b.routine);
    }
    // The same calls on a later step of a run resumed from a snapshot are
    // checked again on its first step.
    start_meter_step(40, true);
    EXPECT_TRUE(run_capturing(cases[0].call).aborted);
}

// ---------------------------------------------------------------------------
// vmea35_: a balanced set at the base voltage.  The largest of the three
// phase voltages and the three line-to-line voltages over sqrt3 is the
// twelve-pulse envelope of the phase peak Vp, whose mean is
// Vp sin(15 deg)/(pi/12); over VB/sqrt3 = Vp/sqrt2 and through the final
// gain 0.7153 (the notches and the low-pass pass a constant unchanged) the
// output settles at 0.7153 sqrt2 sin(15 deg) 12/pi = 1.0001.  The 100 Hz
// input notches (FILT below 1.75) scale each 60 Hz phase by the notch's
// gain there, about 0.98.

TEST_F(MeterTest, ThreePhaseMagnitudeOfABalancedSetAtItsBase) {
    const Int ss = kMeterSs, a = 1, b = 2, c = 3;
    const double vll = 230.0, vp = vll * std::sqrt(2.0 / 3.0), w1 = 2 * kW;
    const double settled = 0.7153 * std::sqrt(2.0) * std::sin(kPi / 12) * 12 / kPi;
    double with_notches = 0, without = 0;
    for (double filt : {1.0, 2.0}) {
        SetUp();
        double out = 0;
        for (int n = 0; n < steps_for(0.5); ++n) {
            start_meter_step(n);
            set_balanced_voltages(1, vp, kW * s1_.TIME);
            vmea35_(&a, &b, &c, &ss, &filt, &vll, &w1, &out);
            ASSERT_EQ(s2_.NEXC, 35);
            ASSERT_TRUE(std::isfinite(out));
        }
        (filt < 1.75 ? with_notches : without) = out;
    }
    EXPECT_NEAR(without, settled, 0.005);
    const double wn = 628.318, zeta = 0.1;
    const double notch = (wn * wn - kW * kW) / std::hypot(wn * wn - kW * kW, 2 * zeta * wn * kW);
    EXPECT_NEAR(with_notches / without, notch, 0.01);
}

TEST_F(MeterTest, ThreePhaseMagnitudeRefusesAZeroBase) {
    const Int ss = kMeterSs, a = 1, b = 2, c = 3;
    const double filt = 2.0, zero = 0.0, w1 = 2 * kW;
    double out = 0;
    const Ended e = run_capturing([&] { vmea35_(&a, &b, &c, &ss, &filt, &zero, &w1, &out); });
    EXPECT_TRUE(e.aborted);
    EXPECT_EQ(e.routine, "VMEA35");
}
