// The phase and frequency meters against known angles and frequencies.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "kernel/records.h"
#include "meter_network.h"
#include "kernel/storage_claim.h"
#include "models/meters_phase_freq.h"
#include "network/records.h"
#include "support/abort_capture.h"

using namespace korva;
using namespace korva::test;

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kThird = 2.0 * kPi / 3.0;

class PhaseMeter : public ::testing::Test {
protected:
    void SetUp() override { reset_meter_network(50e-6); }
    static int steps_for(double seconds) { return static_cast<int>(std::lround(seconds / s1_.DELT)); }
};

}  // namespace

// ---------------------------------------------------------------------------
// d1ph10_: both zero instants are found on the first step after the minimum
// of the rectified wave, so the phase is exact to W DELT.

TEST_F(PhaseMeter, ZeroInstantPhaseOfASignalAgainstItsReferenceSine) {
    const double w = 2 * kPi * 60.0, mag = 2.0, phdeg = 30.0;
    for (double lead : {0.5, -0.3, 1.2}) {
        SetUp();
        double y = 0.0;
        for (int n = 0; n < steps_for(0.1); ++n) {
            start_meter_step(n);
            const double x = 5.0 * std::sin(w * s1_.TIME + phdeg * kPi / 180.0 + lead);
            y = d1ph10_(&x, &phdeg, &w, &mag);
            ASSERT_EQ(s2_.NEXC, 10);
            if (n == 0) {
                EXPECT_EQ(y, 0.0);
            }
        }
        EXPECT_NEAR(y, lead, w * s1_.DELT) << "lead " << lead;
    }
}

// ---------------------------------------------------------------------------
// phas3p_: for sets at angles th1 and th2 the correlation sums are
// 3 sin(th1 - th2) and 3 cos(th1 - th2) times the peaks.

TEST_F(PhaseMeter, AngleBetweenTwoThreePhaseSets) {
    for (double phi : {0.4, -1.0, 2.9}) {
        for (double th : {0.0, 1.1, -2.2}) {
            const double a1 = 3 * std::cos(th + phi), b1 = 3 * std::cos(th + phi - kThird),
                         c1 = 3 * std::cos(th + phi + kThird);
            const double a2 = 0.5 * std::cos(th), b2 = 0.5 * std::cos(th - kThird), c2 = 0.5 * std::cos(th + kThird);
            double r1 = 0, r2 = 0;
            EXPECT_NEAR(phas3p_(&a1, &b1, &c1, &a2, &b2, &c2, &r1, &r2), phi, 1e-12);
            EXPECT_NEAR(r1, 3 / std::sqrt(2.0), 1e-12);
            EXPECT_NEAR(r2, 0.5 / std::sqrt(2.0), 1e-12);
        }
    }
    // A set at or below 0.0001 RMS: angle 0, both RMS values still given.
    const double a1 = 1.0, b1 = -0.5, c1 = -0.5, tiny = 1e-4;
    double r1 = 0, r2 = 7;
    EXPECT_EQ(phas3p_(&a1, &b1, &c1, &tiny, &tiny, &tiny, &r1, &r2), 0.0);
    EXPECT_NEAR(r1, std::sqrt(0.5), 1e-12);
    EXPECT_NEAR(r2, 1e-4 * std::sqrt(3 * 0.333333333333333), 1e-19);
}

// ---------------------------------------------------------------------------
// fwav22_: six half-wave starts per period; the sum of the last six
// intervals spans one period, measured to within one step, so each raw
// frequency is within f^2 DELT/(1 - f DELT) of f, and the filtered outputs,
// weighted means of raw values once the start value has decayed, are too.

namespace {

constexpr double kVll = 230.0;                       // kV rms line to line
const double kPeak = kVll * std::sqrt(2.0 / 3.0);    // phase peak
constexpr double kW0 = 2 * kPi * 60.0;
constexpr double kTs = 0.02;  // the deviation filter settles within the runs below

struct FreqOut {
    double fhz = 0, w = 0, dw = 0, vm = 0;
};

FreqOut freq_step(double va, double vb, double vc, double vr = kVll, double w0 = kW0, double ts = kTs) {
    FreqOut o;
    fwav22_(&va, &vb, &vc, &vr, &w0, &ts, &o.fhz, &o.w, &o.dw, &o.vm);
    return o;
}

// A balanced set of the given frequency and peak from time t0 on, continuing
// the angle it had at t0.
struct Wave {
    double angle = 0.3;
    double last_time = 0.0;
    void at(double time, double f, double peak) {
        angle += 2 * kPi * f * (time - last_time);
        last_time = time;
        set_balanced_voltages(1, peak, angle);
    }
};

}  // namespace

TEST_F(PhaseMeter, FrequencyMeterOnSixtyAndSixtyOneHertz) {
    for (double f : {60.0, 61.0}) {
        reset_meter_network(10e-6);
        Wave wave;
        FreqOut o;
        for (int n = 0; n < steps_for(0.6); ++n) {
            start_meter_step(n);
            wave.at(s1_.TIME, f, kPeak);
            const auto& v = s0_.VNODE;
            o = freq_step(v(1, 1), v(2, 1), v(3, 1));
            ASSERT_EQ(s2_.NEXC, 22);
        }
        const double bound = f * f * s1_.DELT / (1 - f * s1_.DELT);
        EXPECT_NEAR(o.fhz, f, bound) << f << " Hz";
        EXPECT_NEAR(o.w, 2 * kPi * f, 2 * kPi * bound);
        EXPECT_NEAR(o.dw, (2 * kPi * f - kW0) * kTs, 2 * kPi * bound * kTs * 1.01);
        // Magnitude: the lag of 0.7407 (max - min) never above its input's
        // mean for long; within 2 % of the line-to-line RMS.
        EXPECT_NEAR(o.vm, kVll, 0.02 * kVll);
    }
}

TEST_F(PhaseMeter, FrequencyMeterHoldsItsOutputsBelowEightyPercent) {
    // At 60 Hz until 0.3 s, then 61 Hz at 70 % voltage: the frequency
    // outputs stay where they were.
    reset_meter_network(10e-6);
    Wave wave;
    FreqOut before, o;
    for (int n = 0; n < steps_for(0.5); ++n) {
        start_meter_step(n);
        const bool low = s1_.TIME >= 0.3;
        wave.at(s1_.TIME, low ? 61.0 : 60.0, low ? 0.7 * kPeak : kPeak);
        const auto& v = s0_.VNODE;
        o = freq_step(v(1, 1), v(2, 1), v(3, 1));
        if (!low) before = o;
    }
    // The magnitude follows the voltage down within a few ms of filtering;
    // from then on nothing moves.
    EXPECT_LT(o.vm, 0.8 * kVll);
    EXPECT_NEAR(o.fhz, before.fhz, 0.01);
    EXPECT_NEAR(o.fhz, 60.0, 0.05);
}

TEST_F(PhaseMeter, FrequencyMeterWaitsForTheExpectedHalfWave) {
    // First step: A positive, B and C negative; the meter expects half-wave
    // 2 (C negative) next.  B turning positive is out of turn: nothing
    // counted; then C going negative once more (after being positive) is.
    reset_meter_network(50e-6);
    start_meter_step(0);
    freq_step(1.0, -0.5, 0.5);  // C positive: flag 2 clear
    EXPECT_EQ(s2_.STOR(7), 2.1);
    start_meter_step(1);
    freq_step(1.0, 0.5, 0.5);  // B positive (flag 3): out of turn
    EXPECT_EQ(s2_.STOR(7), 2.1);
    EXPECT_EQ(s2_.STOR(8), -1.042 / kW0);
    start_meter_step(2);
    freq_step(1.0, 0.5, -0.5);  // C negative: half-wave 2 begins
    EXPECT_EQ(s2_.STOR(7), 3.1);
    EXPECT_EQ(s2_.STOR(8), 2 * s1_.DELT);
}

TEST_F(PhaseMeter, FrequencyMeterReportsUnbalanceAndGoesOn) {
    // A zero-sequence voltage of 0.1 VR peak added to every phase: message
    // 263 once per ms from 0.1 s on whenever |VA + VB + VC| > 0.05 VR.
    reset_meter_network(50e-6);
    Wave wave;
    const Ended e = run_capturing([&] {
        for (int n = 0; n < steps_for(0.105); ++n) {
            start_meter_step(n);
            wave.at(s1_.TIME, 60.0, kPeak);
            const double zero_seq = 0.1 * kVll / 3.0 * std::sqrt(2.0);  // 3 v0 peaks at 0.1414 VR
            const auto& v = s0_.VNODE;
            freq_step(v(1, 1) + zero_seq, v(2, 1) + zero_seq, v(3, 1) + zero_seq);
        }
    });
    EXPECT_FALSE(e.aborted);
    // Samples at 0.100, 0.101, ... 0.104 s: 3 v0 = 0.1414 VR at every one.
    int reports = 0;
    for (const std::string& line : e.lines) {
        if (line.starts_with(" FWAV22 MEASURING 230.00KV BUS DETECTS .141 PU UNBALANCE")) ++reports;
    }
    EXPECT_EQ(reports, 5) << e.out;
}

TEST_F(PhaseMeter, FrequencyMeterRefusesZeroArguments) {
    for (int which = 0; which < 3; ++which) {
        reset_meter_network(50e-6);
        const Ended e = run_capturing([&] {
            freq_step(1.0, -0.5, -0.5, which == 0 ? 0.0 : kVll, which == 1 ? 1e-7 : kW0, which == 2 ? -1e-6 : kTs);
        });
        EXPECT_TRUE(e.aborted);
        EXPECT_EQ(e.routine, "OUTMSG");
        EXPECT_TRUE(has_block(e.lines, {" **** YOU HAVE EITHER TS, WO OR VR EQUAL ZERO ****",
                                        "      IN ARGUMENT OF FWAV22 SUBROUTINE"}))
            << e.out;
    }
}

// ---------------------------------------------------------------------------
// Rotating-reference phase meters.  mphase3ps_: with the signal set
// Vp cos(wt + phi - k 120 deg) and the reference cos(theta - k 120 deg),
// theta = w n DELT, the correlations are exactly 3 sin(phi) Vp/2 * 2 and
// 3 cos(phi) Vp/2 * 2 at every step: the output is phi from the first step
// on, whatever the smoothing.  mphase1ps_ takes the quadrature part from the
// change over a step, exact to (w DELT)^2/12 relative, and the reference at
// the middle of the step: its output is the phase of a cosine input, with
// IREF 1 the phase against sin(wt), to a few 1e-5 rad once the poles have
// settled.  They start far off: on the first step the last input is the
// cleared 0, so the quadrature part is X/(w DELT); 20 time constants later
// that start is gone.

namespace {

constexpr double kF60 = 60.0;
constexpr double kW60 = 2 * kPi * kF60;

}  // namespace

TEST_F(PhaseMeter, ThreePhaseRotatingReferenceGivesTheSetsAngle) {
    for (Int imode : {0, 1}) {
        for (Int iref : {0, 1}) {
            for (double phi : {0.7, -2.0}) {
                reset_meter_network(50e-6);
                const double t = 0.02, f = kF60;
                double out = 0;
                for (int n = 0; n < 400; ++n) {
                    start_meter_step(n);
                    const double th = kW60 * s1_.TIME + phi - (iref == 1 ? kPi / 2 : 0.0);
                    const double a = 3 * std::cos(th), b = 3 * std::cos(th - kThird), c = 3 * std::cos(th + kThird);
                    mphase3ps_(&imode, &iref, &a, &b, &c, &t, &f, &out);
                    ASSERT_EQ(storage_.NSTORF, 1 + 1 + 10);
                    ASSERT_EQ(storage_.NSTORI, 1 + 4);
                    ASSERT_NEAR(out, imode == 1 ? phi * 180 / kPi : phi, 1e-9) << "step " << n;
                }
            }
        }
    }
}

TEST_F(PhaseMeter, SingleSignalRotatingReferenceGivesItsPhase) {
    for (Int iref : {0, 1}) {
        for (double phi : {0.3, 2.5, -1.0}) {
            reset_meter_network(50e-6);
            const Int imode = 1;
            const double t = 0.02, f = kF60;
            double out = 0;
            for (int n = 0; n < 8000; ++n) {
                start_meter_step(n);
                const double x = 2.0 * std::cos(kW60 * s1_.TIME + phi - (iref == 1 ? kPi / 2 : 0.0));
                mphase1ps_(&imode, &iref, &x, &t, &f, &out);
                ASSERT_EQ(storage_.NSTORF, 1 + 3 + 10);
                ASSERT_EQ(storage_.NSTORI, 1 + 4);
            }
            EXPECT_NEAR(out, phi * 180 / kPi, 1e-3) << "iref " << iref;
        }
    }
}

TEST_F(PhaseMeter, RotatingReferenceMetersGiveZeroForAVanishingComponent) {
    // A zero input leaves both smoothed correlations at 0: the output is 0,
    // not atan2(0, 0) of rounding noise; so is an input exactly in phase,
    // whose sin correlation is 0.
    const Int imode = 1, iref = 0;
    const double t = 0.02, f = kF60, zero = 0.0;
    double out = 7;
    for (int n = 0; n < 50; ++n) {
        start_meter_step(n);
        mphase1ps_(&imode, &iref, &zero, &t, &f, &out);
        ASSERT_EQ(out, 0.0);
    }
    reset_meter_network(50e-6);
    for (int n = 0; n < 50; ++n) {
        start_meter_step(n);
        const double th = kW60 * s1_.TIME;
        const double a = std::cos(th), b = std::cos(th - kThird), c = -a - b;
        mphase3ps_(&imode, &iref, &a, &b, &c, &t, &f, &out);
        ASSERT_LT(std::fabs(out), 1e-6);
    }
}

TEST_F(PhaseMeter, SingleSignalPhaseMeterRefusesAZeroFrequency) {
    const Int imode = 0, iref = 1;
    const double t = 0.02, zero = 0.0, x = 1.0;
    double out = 0;
    const Ended e = run_capturing([&] { mphase1ps_(&imode, &iref, &x, &t, &zero, &out); });
    EXPECT_TRUE(e.aborted);
    EXPECT_EQ(e.routine, "MPHASE1PS");
    // The three-phase meter with F = 0 measures against a standing
    // reference: nothing divides by F.
    start_meter_step(0);
    const double a = 1.0, b = -0.5, c = -0.5;
    EXPECT_FALSE(run_capturing([&] { mphase3ps_(&imode, &iref, &a, &b, &c, &t, &zero, &out); }).aborted);
    EXPECT_TRUE(std::isfinite(out));
}
