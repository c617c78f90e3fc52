// Converter control blocks: phase-locked oscillators on balanced sine sets
// (the phase of the set is known here in closed form), valve angles,
// extinction angles and current order limits against hand-worked values.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "blocks/converter_controls.h"
#include "kernel/records.h"
#include "support/block_harness.h"

using namespace korva;
using korva::test::BlockHarness;
using korva::test::Claim;

namespace {

constexpr double kDelt = 50e-6;
constexpr double kTwoPi = 2.0 * M_PI;
constexpr double kDeg = 180.0 / M_PI;

// A balanced set of amplitude `vm` whose phase A is sin(phase).
struct SineSet {
    double va, vb, vc;
};
SineSet balanced(double phase, double vm) {
    return {vm * std::sin(phase), vm * std::sin(phase - kTwoPi / 3.0), vm * std::sin(phase + kTwoPi / 3.0)};
}

// Angle difference brought into (-pi, pi].
double angle_diff(double a, double b) {
    double d = std::fmod(a - b, kTwoPi);
    if (d > M_PI) d -= kTwoPi;
    if (d <= -M_PI) d += kTwoPi;
    return d;
}

enum class Kind { t, n, a };

struct Osc {
    double theta, err, fout;
};

// One call of the oscillator of `kind`.
Osc call(Kind kind, const SineSet& v, double kp, double ki, double vbase, double f0, double phoff, double tsync) {
    Osc o{};
    switch (kind) {
        case Kind::t: tvekt3_(&v.va, &v.vb, &v.vc, &kp, &ki, &vbase, &f0, &o.fout, &o.theta, &o.err); break;
        case Kind::n:
            tvekn3_(&v.va, &v.vb, &v.vc, &kp, &ki, &vbase, &f0, &phoff, &tsync, &o.theta, &o.err, &o.fout);
            break;
        case Kind::a:
            tveka3_(&v.va, &v.vb, &v.vc, &kp, &ki, &vbase, &f0, &phoff, &tsync, &o.theta, &o.err, &o.fout);
            break;
    }
    return o;
}

// Loop gains of a second-order loop of 10 Hz natural frequency.
constexpr double kKp = 2 * 0.7 * kTwoPi * 10.0;
constexpr double kKi = (kTwoPi * 10.0) * (kTwoPi * 10.0);

}  // namespace

// On a balanced set of 60 Hz starting at 50 degrees: after a while the
// error is 0, the frequency F0, and the angle the oscillator enters a step
// with is the phase of VA at that step (0 at VA's positive-going zero).
TEST(PhaseLockedOscillator, LocksOnABalancedSet) {
    const double f0 = 60.0, vm = 187.8, phase0 = 50.0 / kDeg;
    for (const Kind kind : {Kind::t, Kind::n, Kind::a}) {
        SCOPED_TRACE(static_cast<int>(kind));
        BlockHarness h(kDelt, Claim{.stor = 3});
        Osc o{};
        double entry_theta = 0.0;
        const int steps = 20000;  // one second
        for (int n = 0; n < steps; ++n) {
            const double t = n * kDelt;
            const SineSet v = balanced(kTwoPi * f0 * t + phase0, vm);
            entry_theta = o.theta;
            const auto out = h.step([&](int) {
                o = call(kind, v, kKp, kKi, vm, f0, 0.0, 0.04);
                return std::vector<double>{o.theta, o.err, o.fout};
            });
            (void)out;
        }
        const double phase_now = kTwoPi * f0 * (steps - 1) * kDelt + phase0;
        EXPECT_NEAR(o.err, 0.0, 1e-6);
        EXPECT_NEAR(o.fout, f0, 1e-6);
        EXPECT_NEAR(angle_diff(entry_theta, phase_now), 0.0, 1e-7);
        EXPECT_GE(o.theta, 0.0);
        EXPECT_LT(o.theta, kTwoPi);
        EXPECT_TRUE(h.faults().empty()) << h.report();
    }
}

// Before TSYNC a phase step of the set is followed at once: the angle the
// call returns is the new phase advanced by one step at the frequency it
// returns.  After TSYNC the same step is taken up only through the loop.
TEST(PhaseLockedOscillator, FollowsAPhaseStepAtOnceBeforeTsync) {
    const double f0 = 50.0, vm = 1.0, tsync = 0.05, jump = 70.0 / kDeg;
    for (const Kind kind : {Kind::n, Kind::a}) {
        SCOPED_TRACE(static_cast<int>(kind));
        BlockHarness h(kDelt, Claim{.stor = 3});
        for (int n = 0; n < 1600; ++n) {
            const double t = n * kDelt;
            const bool jumped = (n >= 500 && n < 1000) || n >= 1400;  // 500, 1400: steps of +70 degrees
            const double phase = kTwoPi * f0 * t + (jumped ? jump : 0.0) + (n >= 1000 ? jump : 0.0);
            const SineSet v = balanced(phase, vm);
            Osc o{};
            h.step([&](int) {
                o = call(kind, v, kKp, kKi, vm, f0, 0.0, tsync);
                return o.theta;
            });
            if (n >= 1 && t <= tsync) {
                // The snapped angle plus one step at the returned frequency.
                const double want = phase + kTwoPi * o.fout * kDelt;
                ASSERT_NEAR(angle_diff(o.theta, want), 0.0, 1e-9) << "step " << n;
            }
            if (n == 1400) {
                EXPECT_NEAR(o.err, 70.0, 0.5) << "after TSYNC the error shows the whole step";
                EXPECT_GT(std::fabs(angle_diff(o.theta, phase + kTwoPi * f0 * kDelt)), 0.5);
            }
        }
    }
}

TEST(PhaseLockedOscillator, ZeroVoltagesRunAtF0AndZeroBaseNeverGivesNaN) {
    const double f0 = 60.0;
    for (const Kind kind : {Kind::t, Kind::n, Kind::a}) {
        SCOPED_TRACE(static_cast<int>(kind));
        BlockHarness h(kDelt, Claim{.stor = 3});
        for (int n = 0; n < 100; ++n) {
            Osc o{};
            h.step([&](int) {
                o = call(kind, SineSet{0, 0, 0}, kKp, kKi, 100.0, f0, 0.0, 0.04);
                return o.theta;
            });
            EXPECT_EQ(o.err, 0.0);
            EXPECT_NEAR(o.fout, f0, 1e-12);
        }
    }
    // VBASE 0: the inverse base is 1, so a set of amplitude 1 locks.
    for (const Kind kind : {Kind::t, Kind::n, Kind::a}) {
        SCOPED_TRACE(static_cast<int>(kind));
        BlockHarness h(kDelt, Claim{.stor = 3});
        Osc o{};
        for (int n = 0; n < 20000; ++n) {
            const SineSet v = balanced(kTwoPi * f0 * n * kDelt, 1.0);
            h.step([&](int) {
                o = call(kind, v, kKp, kKi, 0.0, f0, 0.0, 0.04);
                return o.theta;
            });
            ASSERT_TRUE(std::isfinite(o.theta) && std::isfinite(o.err) && std::isfinite(o.fout)) << "step " << n;
        }
        EXPECT_NEAR(o.err, 0.0, 1e-6);
        EXPECT_EQ(s2_.STOR(h.base().stor + 3), 1.0);
    }
}

// Whatever the inputs, the frequency stays within its clamps and the angle
// within [0, 2 pi).
TEST(PhaseLockedOscillator, FrequencyClampsHoldOnRandomInputs) {
    std::mt19937 rng(12345);
    std::uniform_real_distribution<double> u(-300.0, 300.0);
    const double f0 = 50.0;
    struct Band {
        Kind kind;
        double lo, hi;
    };
    for (const Band& b : std::vector<Band>{{Kind::t, 0.8, 1.2}, {Kind::n, 0.5, 1.5}, {Kind::a, 0.8, 1.2}}) {
        SCOPED_TRACE(static_cast<int>(b.kind));
        BlockHarness h(kDelt, Claim{.stor = 3});
        double seen_lo = 1e9, seen_hi = -1e9;
        for (int n = 0; n < 3000; ++n) {
            const SineSet v{u(rng), u(rng), u(rng)};
            Osc o{};
            h.step([&](int) {
                o = call(b.kind, v, 50.0 * kKp, 50.0 * kKi, 100.0, f0, 0.3, 0.01);
                return o.theta;
            });
            ASSERT_GE(o.fout, b.lo * f0 * (1 - 1e-12));
            ASSERT_LE(o.fout, b.hi * f0 * (1 + 1e-12));
            ASSERT_GE(o.theta, 0.0);
            ASSERT_LT(o.theta, kTwoPi);
            seen_lo = std::min(seen_lo, o.fout);
            seen_hi = std::max(seen_hi, o.fout);
        }
        EXPECT_NEAR(seen_lo, b.lo * f0, 1e-9) << "the clamps are reached";
        EXPECT_NEAR(seen_hi, b.hi * f0, 1e-9);
    }
}

// The sine-error oscillator's ERR is the angle whose sine is the error over
// the voltage magnitude: on the first call, from the angle -2 pi F0 DELT,
// a set at phase p reads p + 2 pi F0 DELT (within +-90 degrees).
TEST(PhaseLockedOscillator, SineErrorReadsTheAngleInDegrees) {
    const double f0 = 60.0;
    for (const double p_deg : {-60.0, -10.0, 0.0, 25.0, 80.0}) {
        for (const double vm : {1.0, 3.5}) {
            SCOPED_TRACE(std::to_string(p_deg) + " " + std::to_string(vm));
            BlockHarness h(kDelt, Claim{.stor = 3});
            Osc o{};
            h.step([&](int) {
                o = call(Kind::t, balanced(p_deg / kDeg, vm), 0.0, 0.0, vm, f0, 0.0, 0.0);
                return o.theta;
            });
            EXPECT_NEAR(o.err, p_deg + 360.0 * f0 * kDelt, 1e-9);
        }
    }
}

// ---------------------------------------------------------------- valve angles

TEST(ValveAngles, SixAnglesSixtyDegreesApart) {
    const Int deg = 1, rad = 0;
    double th[6] = {0.5, 0, 0, 0, 0, 0};
    tvpuln_(&deg, th);
    const double want[6] = {28.65, 328.65, 268.65, 208.65, 148.65, 88.65};
    for (int k = 0; k < 6; ++k) EXPECT_NEAR(th[k], want[k], 0.005) << k;
    double tr[6] = {2.0, 0, 0, 0, 0, 0};
    tvpuln_(&rad, tr);
    for (int k = 1; k < 6; ++k) {
        double w = 2.0 - k * M_PI / 3.0;
        if (w < 0) w += kTwoPi;
        EXPECT_NEAR(tr[k], w, 1e-12) << k;
    }
}

// ---------------------------------------------------------------- extinction angles

TEST(ExtinctionAngles, SixValvesReportedOneStepLate) {
    // Valve n's signal crosses VREF upwards at the step listed; its angle is
    // TX(n)*360*F.
    const double f = 50.0, vref = 0.5;
    const double tx[6] = {1e-3, 2e-3, 3e-3, 4e-3, 5e-3, 6e-3};
    auto crossing_valves = [](int step) -> std::vector<int> {
        if (step == 3) return {2};
        if (step == 7) return {1, 3};
        if (step == 12) return {6};
        return {};
    };
    double level[6] = {0, 0, 0, 0, 0, 0};
    BlockHarness h(kDelt, Claim{.stor = 12, .storf = 6, .stori = 6});
    const double gavg = (1 + 2 + 3 + 4 + 5 + 6) * 1e-3 * 360 * f / 6.0;
    std::vector<double> gsel;
    for (int n = 0; n < 16; ++n) {
        for (int v : crossing_valves(n)) level[v - 1] = 1.0;
        const auto out = h.step([&](int) {
            double vt[6];
            for (int k = 0; k < 6; ++k) vt[k] = level[k];
            double sel, avg, mn;
            gama18_(vt, tx, &vref, &f, &sel, &avg, &mn);
            return std::vector<double>{sel, avg, mn};
        });
        EXPECT_NEAR(out[1], gavg, 1e-4);
        EXPECT_DOUBLE_EQ(out[2], 1e-3 * 360 * f);
        gsel.push_back(out[0]);
    }
    // Valve 2's crossing at step 3 is reported at step 4 alone: selected.
    // Valves 1 and 3 at step 7 are reported together at step 8: neither is
    // selected, and valve 2, which reports nothing, is cleared.  Valve 6 at
    // step 12, reported at 13: selected.
    const double g2 = 2e-3 * 360 * f, g6 = 6e-3 * 360 * f;
    for (int n = 0; n < 16; ++n) {
        const double want = n < 4 ? 0.0 : (n < 8 ? g2 : (n < 13 ? 0.0 : g6));
        EXPECT_DOUBLE_EQ(gsel[static_cast<std::size_t>(n)], want) << "step " << n;
    }
}

TEST(ExtinctionAngles, OneMeasurementPerArming) {
    const double f = 60.0;
    // VV falls through 0 at step 3, VL rises through 0 at step 9: gamma =
    // 360 F (9 - 3) DELT; a second pair without arming is not measured; an
    // armed measurement started by VL and ended by VV is negative.
    struct Ev {
        int step;
        char what;  // 'v' VV falls, 'l' VL rises, 't' arm
    };
    const std::vector<Ev> events = {{1, 't'}, {3, 'v'}, {9, 'l'}, {12, 'v'}, {15, 'l'}, {18, 't'}, {20, 'l'}, {24, 'v'}};
    // VV rests at +1 and dips to -1 for one step at a 'v' event; VL rests at
    // -1 and rises to +1 for one step at an 'l' event.
    BlockHarness h(kDelt, Claim{.stor = 2, .storf = 2, .stori = 4});
    std::vector<double> gamma, fresh;
    for (int n = 0; n < 28; ++n) {
        Int trig = 0;
        double vv = 1.0, vl = -1.0;
        for (const Ev& e : events) {
            if (e.step != n) continue;
            if (e.what == 't') trig = 1;
            if (e.what == 'v') vv = -1.0;
            if (e.what == 'l') vl = 1.0;
        }
        const auto out = h.step([&](int) {
            double g = -99.0;
            Int nw = -1;
            gamme6_(&vv, &vl, &g, &trig, &f, &nw);
            return std::vector<double>{g, static_cast<double>(nw)};
        });
        gamma.push_back(out[0]);
        fresh.push_back(out[1]);
    }
    const double g1 = 360.0 * f * (9 - 3) * kDelt;
    const double g2 = -360.0 * f * (24 - 20) * kDelt;
    for (int n = 0; n < 28; ++n) {
        const double want = n < 9 ? 0.0 : (n < 24 ? g1 : g2);
        EXPECT_NEAR(gamma[static_cast<std::size_t>(n)], want, 1e-9) << "step " << n;
        EXPECT_EQ(fresh[static_cast<std::size_t>(n)], (n == 9 || n == 24) ? 1.0 : 0.0) << "step " << n;
    }
}

// ---------------------------------------------------------------- current order limits

TEST(CurrentOrderLimit, RectifierSide) {
    struct Case {
        const char* what;
        double p, vm, imax, vh, imin, vl;
        double vout, iord;
    };
    // vh 0.8, vl 0.4, d 0.1, p 1: the line through (0.4, 0.3) and (0.8,
    // 1/0.801); IORD at x is min(p/(x + 0.001), (x - c)/(k + 0.001), imax).
    const double k = (0.8 - 0.4) / (1.0 / 0.801 - 0.3 + 0.00001), c = 0.4 - 0.3 * k;
    const std::vector<Case> cases = {
        {"above the knee", 1.0, 0.95, 2.0, 0.8, 0.3, 0.4, 0.95, 1.0 / 0.951},
        {"on the line", 1.0, 0.6, 2.0, 0.8, 0.3, 0.4, 0.7, std::min(1.0 / 0.601, (0.6 - c) / (k + 0.001))},
        {"below VL: IMIN", 1.0, 0.3, 2.0, 0.8, 0.3, 0.4, 0.3 + 0.3 * 0.1 / 0.401, 0.3},
        {"VM 0 reads as 0.001", 1.0, 0.0, 2.0, 0.8, 0.3, 0.4, 0.001 + 0.001 * 0.1 / 0.401, 0.3},
        {"IMAX caps", 5.0, 0.95, 2.0, 0.8, 0.3, 0.4, 0.95, 2.0},
        {"negative inputs taken by magnitude", -1.0, -0.95, -2.0, -0.8, -0.3, -0.4, 0.95, 1.0 / 0.951},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.what);
        double vout = 0, iord = 0;
        vdvocr_(&t.p, &t.vm, &t.imax, &t.vh, &t.imin, &t.vl, &vout, &iord);
        EXPECT_NEAR(vout, t.vout, 1e-12);
        EXPECT_NEAR(iord, t.iord, 1e-12);
    }
}

// Limits that put the line's denominator at exactly 0 give finite orders
// (an infinite slope would make the order undefined).
TEST(CurrentOrderLimit, DenominatorsAreGuarded) {
    // VH + 0.001 is 1 and p/(VH + 0.001) - imin + 0.00001 is exactly 0.
    const double vh = 0.999, vl = 0.4, vm = 0.6, imax = 5.0;
    const double p = 1e-5, imin = 2e-5;
    ASSERT_EQ(p / (vh + 0.001) - imin + 0.00001, 0.0);
    double vout = 0, iord = 0;
    vdvocr_(&p, &vm, &imax, &vh, &imin, &vl, &vout, &iord);
    EXPECT_TRUE(std::isfinite(vout) && std::isfinite(iord)) << vout << " " << iord;
    EXPECT_LE(iord, imax);

    // The inverter side draws the same line with PREF.
    BlockHarness h(kDelt, Claim{.stor = 3});
    const double pref = p, a1 = 0.3, a2 = 0.4, a3 = 0.5;
    for (int n = 0; n < 3; ++n) {
        const auto out = h.step([&](int) {
            double v = 0, i = 0;
            vdvoci_(&p, &pref, &vm, &a1, &a2, &a3, &imax, &vh, &imin, &vl, &v, &i);
            return std::vector<double>{v, i};
        });
        EXPECT_TRUE(std::isfinite(out[0]) && std::isfinite(out[1])) << out[0] << " " << out[1];
    }
}

// The inverter side's limit line is fixed when the voltage enters the band
// (VL, VH) and kept while it stays there, whatever PREF does; leaving the
// band above VH frees it.
TEST(CurrentOrderLimit, InverterSideFreezesItsLineInsideTheBand) {
    const double p = 1.0, imax = 2.0, vh = 0.8, imin = 0.3, vl = 0.4;
    const double a1 = 0.3, a2 = 0.4, a3 = 0.5;
    // VOUT and IORD for the voltage x, power reference pref and the line
    // drawn with line_pref (d = 0.1 for VH = 0.8).
    auto expected = [&](double pref, double x, double line_pref) {
        const double a = std::cos(a1), b = std::cos(a2), g = std::cos(a3);
        const double j = std::max(a * a - (b * b - g * g) * (p / (pref + 0.001)), 0.0);
        double vout = (a + std::sqrt(j)) * x / (b + g + 0.001);
        double iord = p / (vout + 0.001);
        if (x < vh) vout = std::min(x + 0.1, vh);
        if (x < vh && vl + 0.1 > x) vout = x + x * 0.1 / (vl + 0.001);
        if (vl < x && x < vh) {
            const double k = (vh - vl) / (line_pref / (vh + 0.001) - imin + 0.00001);
            iord = std::min(iord, (x - (vl - imin * k)) / (k + 0.001));
        }
        return std::vector<double>{vout, std::min(iord, imax)};
    };
    struct Step {
        double pref, vm, line_pref;
    };
    const std::vector<Step> steps = {
        {1.0, 0.6, 1.0},  // enters the band: line of PREF 1.0
        {1.5, 0.6, 1.0},  // frozen
        {1.5, 0.7, 1.0},  // still frozen
        {1.5, 0.9, 0.0},  // above VH: freed (no line)
        {1.5, 0.6, 1.5},  // enters again: line of PREF 1.5
    };
    BlockHarness h(kDelt, Claim{.stor = 3});
    for (std::size_t n = 0; n < steps.size(); ++n) {
        const Step& s = steps[n];
        const auto out = h.step([&](int) {
            double v = 0, i = 0;
            vdvoci_(&p, &s.pref, &s.vm, &a1, &a2, &a3, &imax, &vh, &imin, &vl, &v, &i);
            return std::vector<double>{v, i};
        });
        const auto want = expected(s.pref, s.vm, s.line_pref);
        EXPECT_NEAR(out[0], want[0], 1e-12) << "step " << n;
        EXPECT_NEAR(out[1], want[1], 1e-12) << "step " << n;
    }
    // The frozen and the free line differ enough for the test to see it.
    EXPECT_GT(std::fabs(expected(1.5, 0.6, 1.0)[1] - expected(1.5, 0.6, 1.5)[1]), 0.1);
}

TEST(ClosedForm, SvcAllocation) {
    const double a = 3.0, b = 0.5, c = 2.0, d = 4.0, e = 0.25;
    const double want = (3.0 - 2.0 * 0.5 * (1.0 - 0.5 * 2.0 / 4.0)) / (1.0 - (2.0 * 0.5 * 2.0 + 0.25) / 4.0);
    EXPECT_DOUBLE_EQ(e_svcallo__(&a, &b, &c, &d, &e), want);
}
