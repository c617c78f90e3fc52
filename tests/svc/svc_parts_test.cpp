// Parts of the static var compensator against closed forms: the valve
// state changes, the reactor branch under phase control (the fundamental
// of a thyristor-controlled reactor), the firing windows of the twelve
// valves from the phase-locked loop, the charge of the capacitor groups
// when a stage is switched, and the saturation current.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "kernel/records.h"
#include "models/records.h"
#include "models/svc.h"

using namespace korva;

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kW = 2.0 * kPi * 60.0;

void clear_stor() {
    s2_.STOR.fill(0.0);
    s2_.NEXC = 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Valves.

TEST(SvcValve, StateChangesOfOneValve) {
    const double ron = 0.01, roff = 1.0e6;
    struct Row {
        const char* what;
        double i, gate, rv;
        double rv_after;
        Int flag_after;
    };
    const std::vector<Row> rows = {
        {"conducting, current reverses: turns off", -1e-3, 1.0, ron, roff, -1},
        {"conducting, current forward: stays on", 0.5, 0.0, ron, ron, 0},
        {"conducting at zero current: stays on", 0.0, 0.0, ron + 0.5e-6, ron + 0.5e-6, 0},
        {"blocking, gated, forward current: turns on", 1e-3, 1.0, roff, ron, 1},
        {"blocking, gate at 0.5 is no pulse", 1e-3, 0.5, roff, roff, 0},
        {"blocking, gated, reverse current: stays off", -1e-3, 1.0, roff, roff, 0},
        {"blocking, no gate: stays off", 1.0, 0.0, roff, roff, 0},
        {"neither resistance: nothing changes", -1.0, 1.0, 5.0, 5.0, 7},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        double rv = r.rv;
        Int flag = 7;
        thyrx_(&r.i, &r.gate, &rv, &ron, &roff, &flag);
        EXPECT_EQ(rv, r.rv_after);
        EXPECT_EQ(flag, r.flag_after);
    }
}

// ---------------------------------------------------------------------------
// The reactor branch of phase A, bank 1, under phase control.
//
// The branch: reactor L (current il) in series with the valve pair of
// resistance rt, the pair shunted by the snubber rs + css (voltage vcs on
// css).  With v_p the voltage across the pair, il = v_p/rt + (v_p - vcs)/rs
// gives v_p = k (rs il + vcs), k = rt/(rs + rt), so
//   L dil/dt = v - k rs il - k vcs,   css dvcs/dt = k il - vcs/(rs + rt),
// and the valve current is v_p/rt.  The branch voltage v is the phase-A
// voltage of a balanced 60 Hz set that the loop locks to, applied as the
// group voltage VC(1) of bank 1.  The forward valve is fired in the window
// AORD < theta < pi, the reverse valve half a cycle later, theta being the
// angle of the phase-A voltage (a sine).
//
// The fundamental of an ideal reactor fired at alpha after each voltage
// zero (90..180 degrees) is I1 = V/(w L) (2 (pi - alpha) + sin 2 alpha)/pi.
// The snubber draws w css V through the blocked pair (below 1e-4 of
// V/(w L) here) and the pulses fall on the steps of 1 us (0.02 degrees).

namespace {

struct TcrRun {
    double i1 = 0.0;  // fundamental of il, peak
    int turn_ons = 0;
};

TcrRun run_tcr(double alpha) {
    const double vpk = 10.0, l = 0.05, rs = 1000.0, css = 0.1e-6, ron = 1e-3, roff = 1e6;
    const double delt = 1e-6;
    s1_.DELT = delt;
    clear_stor();
    tcr_ = TcrRecord{};
    tcr_.LINV(1, 1) = 1.0 / l;
    const auto set_branch = [&](double rt) {
        const double k = rt / (rs + rt);
        tcr_.KLL(1) = -k * rs / l;
        tcr_.KLC(1) = -k / l;
        tcr_.KCL(1) = k / css;
        tcr_.KCC(1) = -1.0 / ((rs + rt) * css);
    };
    double rf = roff, rr = roff;
    set_branch(roff);
    std::array<double, 3> ip{}, dip{};
    std::array<double, 6> is{}, vcs{}, il{}, dvcs{}, dil{};
    std::array<double, 5> dis{};
    std::array<double, 4> vc{}, dvc{};
    const double kp = 50.0, ki = 900.0;
    const Int ien = 1;
    TcrRun out;
    const int per_cycle = static_cast<int>(std::lround(1.0 / 60.0 / delt));
    double a = 0.0, b = 0.0;
    for (int n = 0; n < 4 * per_cycle; ++n) {
        const double t = n * delt;
        const double va = vpk * std::sin(kW * t), vb = vpk * std::sin(kW * t - 2 * kPi / 3),
                     vcc = vpk * std::sin(kW * t + 2 * kPi / 3);
        s2_.NEXC = 0;
        firctl_(&alpha, &kp, &ki, &ien, &va, &vb, &vcc);
        // Valve current from the state: v_p/rt.
        const double it = il[0] - (tcr_.KCC(1) * vcs[0] + tcr_.KCL(1) * il[0]) * css;
        const double mit = -it;
        Int ff = 0, fr = 0;
        thyrx_(&it, &s2_.STOR(1), &rf, &ron, &roff, &ff);
        thyrx_(&mit, &s2_.STOR(4), &rr, &ron, &roff, &fr);
        if (ff == 1 || fr == 1) ++out.turn_ons;
        if (ff != 0 || fr != 0) set_branch(std::min(rf, rr));
        // Midpoint step of the branch with the exact voltage.
        vc[0] = va;
        dervs_(ip.data(), is.data(), vcs.data(), il.data(), vc.data(), dip.data(), dis.data(), dvcs.data(),
               dil.data(), dvc.data());
        std::array<double, 6> ilm = il, vcsm = vcs;
        ilm[0] += 0.5 * delt * dil[0];
        vcsm[0] += 0.5 * delt * dvcs[0];
        vc[0] = vpk * std::sin(kW * (t + 0.5 * delt));
        dervs_(ip.data(), is.data(), vcsm.data(), ilm.data(), vc.data(), dip.data(), dis.data(), dvcs.data(),
               dil.data(), dvc.data());
        il[0] += delt * dil[0];
        vcs[0] += delt * dvcs[0];
        if (n >= 2 * per_cycle) {
            const double tm = t + delt;
            a += il[0] * std::sin(kW * tm);
            b += il[0] * std::cos(kW * tm);
        }
    }
    a *= 2.0 / (2 * per_cycle);
    b *= 2.0 / (2 * per_cycle);
    out.i1 = std::hypot(a, b) / (vpk / (kW * l));
    return out;
}

}  // namespace

TEST(SvcReactor, FundamentalOfThePhaseControlledReactor) {
    struct Row {
        double degrees;
        double expected;  // of V/(w L)
    };
    for (const Row& r : {Row{90.0, 1.000}, Row{120.0, 0.3910}, Row{150.0, 0.05767}, Row{105.0, 0.0}}) {
        const double alpha = r.degrees * kPi / 180.0;
        const double closed = (2.0 * (kPi - alpha) + std::sin(2.0 * alpha)) / kPi;
        if (r.expected > 0.0) {
            EXPECT_NEAR(closed, r.expected, 5e-4) << r.degrees;  // the quoted values
        }
        const TcrRun run = run_tcr(alpha);
        SCOPED_TRACE(std::to_string(r.degrees) + " degrees");
        EXPECT_NEAR(run.i1, closed, 2e-3);
        EXPECT_EQ(run.turn_ons, 8);  // both valves, every cycle of four
    }
}

// ---------------------------------------------------------------------------
// Firing windows: with the loop locked to a balanced set, the twelve pulses
// rise at AORD after the zero crossings of the six-pulse and (30 degrees
// behind) the second six-pulse set: bank 1 va1 vb1 vc1 va2 vb2 vc2 at
// 0, 120, 240, 180, 300, 60 degrees of the phase-A voltage, bank 2 sa1 sb1
// sc1 sa2 sb2 sc2 at 150, 270, 30, 330, 90, 210 degrees, each alight for
// pi - AORD.

TEST(SvcFiring, LoopLocksAndTheTwelvePulsesAreThirtyDegreesApart) {
    const double delt = 10e-6, vpk = 100.0, aord = 0.5;
    const double kp = 50.0, ki = 900.0;
    const Int ien = 1;
    s1_.DELT = delt;
    clear_stor();
    s2_.STOR(29) = 1.0;  // the loop starts one radian off
    const int per_cycle = static_cast<int>(std::lround(1.0 / 60.0 / delt));
    std::array<double, 12> rise{}, width{};
    std::array<double, 12> last{};
    double worst_error = 0.0;
    for (int n = 0; n < 90 * per_cycle; ++n) {
        const double t = n * delt;
        const double va = vpk * std::sin(kW * t), vb = vpk * std::sin(kW * t - 2 * kPi / 3),
                     vc = vpk * std::sin(kW * t + 2 * kPi / 3);
        s2_.NEXC = 0;
        firctl_(&aord, &kp, &ki, &ien, &va, &vb, &vc);
        // The angle after the call is that of the next instant.
        const double phase = std::fmod(kW * (t + delt), 2 * kPi);
        if (n >= 88 * per_cycle) {
            double e = std::remainder(s2_.STOR(29) - phase, 2 * kPi);
            worst_error = std::max(worst_error, std::fabs(e));
            for (int k = 0; k < 12; ++k) {
                const double p = s2_.STOR(k < 6 ? 1 + k : 31 + k - 6);
                if (p > 0.5) width[k] += delt * kW;
                if (p > 0.5 && last[k] < 0.5) rise[k] = phase;
                last[k] = p;
            }
        } else {
            for (int k = 0; k < 12; ++k) last[k] = s2_.STOR(k < 6 ? 1 + k : 31 + k - 6);
        }
    }
    EXPECT_LT(worst_error, 2e-3);
    const double deg = kPi / 180.0;
    const std::array<double, 12> at = {0, 120, 240, 180, 300, 60, 150, 270, 30, 330, 90, 210};
    for (int k = 0; k < 12; ++k) {
        SCOPED_TRACE("pulse " + std::to_string(k + 1));
        // The first sample alight lies within one step (w DELT) after the
        // window opens.
        const double late = std::remainder(rise[k] - (at[k] * deg + aord), 2 * kPi);
        EXPECT_GT(late, -2e-3);
        EXPECT_LT(late, kW * delt + 2e-3);
        EXPECT_NEAR(width[k], 2.0 * (kPi - aord), 0.01);  // two cycles
    }

    // Without enable every pulse is dark.
    const Int off = 0;
    const double v = 50.0;
    firctl_(&aord, &kp, &ki, &off, &v, &v, &v);
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(s2_.STOR(1 + k), 0.0);
        EXPECT_EQ(s2_.STOR(31 + k), 0.0);
    }
}

// ---------------------------------------------------------------------------
// Stage switching.  Group voltages of bank 1 are VS(1..3) (summing to
// zero), of bank 2 VC(3), VC(4) and -VC(3) - VC(4) (VS(6) = 0 here).  A
// switch keeps each group's charge except for what the switched stage
// brings or takes, and a charge q common to the three groups of each bank
// (the one current that can flow round a bank) brings the bank's voltages
// back to a zero sum: C_i' V_i' = C_i V_i + dQ_i + q.

namespace {

constexpr double kCap = 50e-6, kCap0 = 5e-6;

void set_bank_voltages(const std::array<double, 3>& v1, const std::array<double, 3>& v2) {
    SwcRecord& w = swc_;
    w.VC(1) = v1[0];
    w.VC(2) = v1[1];
    w.VC(3) = v2[0];
    w.VC(4) = v2[1];
    w.VS(1) = v1[0];
    w.VS(2) = v1[1];
    w.VS(3) = v1[2];
    w.VS(6) = 0.0;
    w.VS(4) = -v2[0] - v2[1];
    w.VS(5) = -v2[1];
}

double group_v(int g) {
    const SwcRecord& w = swc_;
    if (g <= 3) return w.VS(g);
    return w.VS(4 + (g - 3) % 3) - w.VS(g);
}

// Voltages of a bank after a switch that adds dq to the charge of group
// `g` (index within the bank) and leaves capacitances c.
std::array<double, 3> after_switch(const std::array<double, 3>& v, const std::array<double, 3>& c0,
                                   const std::array<double, 3>& c1, int g, double dq) {
    std::array<double, 3> q{};
    for (int i = 0; i < 3; ++i) q[i] = c0[i] * v[i] + (i == g ? dq : 0.0);
    // sum (q_i + x)/c1_i = 0
    double s = 0.0, inv = 0.0;
    for (int i = 0; i < 3; ++i) {
        s += q[i] / c1[i];
        inv += 1.0 / c1[i];
    }
    const double x = -s / inv;
    std::array<double, 3> out{};
    for (int i = 0; i < 3; ++i) out[i] = (q[i] + x) / c1[i];
    return out;
}

void groups_at(int n, int ncap) {
    SwcRecord& w = swc_;
    w = SwcRecord{};
    w.NCAP = ncap;
    for (int g = 1; g <= 6; ++g) {
        w.NCOG(g) = n;
        w.CEQ(g) = n == 0 ? kCap0 : n * kCap;
    }
}

}  // namespace

TEST(SvcStages, InsertionAtTheCrossingKeepsTheChargeOfEveryGroup) {
    struct Row {
        const char* what;
        int g;
        double vres;
    };
    for (const Row& r : {Row{"bank 1, group 2", 2, 3.5}, Row{"bank 2, group 6", 6, -2.0},
                         Row{"bank 2, group 4, from no stage", 4, 1.25}}) {
        SCOPED_TRACE(r.what);
        const int n = r.g == 4 ? 0 : 1;
        groups_at(n, 3);
        const std::array<double, 3> v1 = {4.0, -1.0, -3.0}, v2 = {2.5, 1.5, -4.0};
        set_bank_voltages(v1, v2);
        SwcRecord& w = swc_;
        w.VRES(r.g, n + 1) = r.vres;
        // The group voltage crossed the residual voltage since the last look.
        w.VDIFF(r.g) = -(group_v(r.g) - r.vres);
        const Int nco = n + 1, isw = 1;
        Int idone = -1;
        const std::array<double, 3> c0 = {w.CEQ(1), w.CEQ(2), w.CEQ(3)};
        const std::array<double, 3> c0b = {w.CEQ(4), w.CEQ(5), w.CEQ(6)};
        const Int g = r.g;
        capsw_(&g, &nco, &kCap, &kCap0, &isw, &idone);
        EXPECT_EQ(idone, 1);
        EXPECT_EQ(w.NCOG(r.g), n + 1);
        EXPECT_NEAR(w.CEQ(r.g), (n + 1) * kCap, 1e-18);
        std::array<double, 3> c1 = c0, c1b = c0b;
        if (r.g <= 3) {
            c1[r.g - 1] = (n + 1) * kCap;
        } else {
            c1b[r.g - 4] = (n + 1) * kCap;
        }
        const auto want1 = after_switch(v1, c0, c1, r.g - 1, r.g <= 3 ? kCap * r.vres : 0.0);
        const auto want2 = after_switch(v2, c0b, c1b, r.g - 4, r.g > 3 ? kCap * r.vres : 0.0);
        EXPECT_NEAR(w.VC(1), want1[0], 1e-12);
        EXPECT_NEAR(w.VC(2), want1[1], 1e-12);
        EXPECT_NEAR(w.VC(3), want2[0], 1e-12);
        EXPECT_NEAR(w.VC(4), want2[1], 1e-12);
    }
}

TEST(SvcStages, InsertionWaitsForTheCrossing) {
    groups_at(1, 3);
    set_bank_voltages({4.0, -1.0, -3.0}, {2.5, 1.5, -4.0});
    SwcRecord& w = swc_;
    w.VRES(1, 2) = 1.0;
    w.VDIFF(1) = 2.0;  // same side as now: no crossing
    const Int g = 1, nco = 2, isw = 1;
    Int done = -1;
    capsw_(&g, &nco, &kCap, &kCap0, &isw, &done);
    EXPECT_EQ(done, 0);
    EXPECT_EQ(w.NCOG(1), 1);
    EXPECT_EQ(w.VDIFF(1), 3.0);
    EXPECT_EQ(w.VC(1), 4.0);

    // Idle: the difference to the next stage is kept up to date.
    const Int idle = 0;
    w.VRES(1, 2) = 5.0;
    capsw_(&g, &nco, &kCap, &kCap0, &idle, &done);
    EXPECT_EQ(done, 0);
    EXPECT_EQ(w.VDIFF(1), -1.0);
}

TEST(SvcStages, RemovalAtACurrentZeroLeavesTheStageWithTheGroupVoltage) {
    struct Row {
        const char* what;
        int g, n;
    };
    for (const Row& r : {Row{"bank 1, two stages to one", 3, 2}, Row{"bank 2, the last stage: cap0 stays", 5, 1}}) {
        SCOPED_TRACE(r.what);
        groups_at(r.n, 3);
        const std::array<double, 3> v1 = {4.0, -1.0, -3.0}, v2 = {2.5, 1.5, -4.0};
        set_bank_voltages(v1, v2);
        SwcRecord& w = swc_;
        const Int g = r.g, nco = r.n - 1, isw = -1;
        const double voltc = group_v(r.g);
        const std::array<double, 3> c0 = {w.CEQ(1), w.CEQ(2), w.CEQ(3)};
        const std::array<double, 3> c0b = {w.CEQ(4), w.CEQ(5), w.CEQ(6)};
        // No current zero since the last step: nothing happens.
        w.IC(r.g) = 0.3;
        w.ICO(r.g) = 0.2;
        Int done = -1;
        capsw_(&g, &nco, &kCap, &kCap0, &isw, &done);
        EXPECT_EQ(done, 0);
        EXPECT_EQ(w.NCOG(r.g), r.n);
        // A current zero: the stage goes.
        w.ICO(r.g) = -0.2;
        capsw_(&g, &nco, &kCap, &kCap0, &isw, &done);
        EXPECT_EQ(done, 1);
        EXPECT_EQ(w.NCOG(r.g), r.n - 1);
        EXPECT_EQ(w.VRES(r.g, r.n), voltc);
        const double c_after = r.n - 1 == 0 ? kCap0 : (r.n - 1) * kCap;
        EXPECT_NEAR(w.CEQ(r.g), c_after, 1e-18);
        // The group keeps the charge of what stays in it.
        const double dq = -(r.n == 1 ? kCap - kCap0 : kCap) * voltc;
        std::array<double, 3> c1 = c0, c1b = c0b;
        if (r.g <= 3) {
            c1[r.g - 1] = c_after;
        } else {
            c1b[r.g - 4] = c_after;
        }
        const auto want1 = after_switch(v1, c0, c1, r.g - 1, r.g <= 3 ? dq : 0.0);
        const auto want2 = after_switch(v2, c0b, c1b, r.g - 4, r.g > 3 ? dq : 0.0);
        EXPECT_NEAR(w.VC(1), want1[0], 1e-12);
        EXPECT_NEAR(w.VC(2), want1[1], 1e-12);
        EXPECT_NEAR(w.VC(3), want2[0], 1e-12);
        EXPECT_NEAR(w.VC(4), want2[1], 1e-12);
    }
}

TEST(SvcStages, GroupCapacitanceBelowAMicrofaradTakesCap0) {
    EXPECT_EQ(svc::group_capacitance(2, 50e-6, 5e-6), 100e-6);
    EXPECT_EQ(svc::group_capacitance(0, 50e-6, 5e-6), 5e-6);
    EXPECT_EQ(svc::group_capacitance(3, 0.2e-6, 7e-6), 7e-6);
}

// ---------------------------------------------------------------------------
// Saturation.  The flux (per unit) integrates F 2 pi 1.225 V/VB with a decay
// 1/T; for V = sqrt(2/3) VB cos(w t) and a long T it is 1.225 sqrt(2/3)
// sin(w t), about 1.0 per unit.  Beyond the knee FK the current is
// -(1/X - 1/1000) (flux - FK) CB.

TEST(SvcSaturation, CurrentOnlyBeyondTheKnee) {
    const double vb = 13.8, x = 0.3, fk = 1.15, cb = 7.25, f = 60.0, t = 1.0e4;
    const double delt = 20e-6;
    s1_.DELT = delt;
    for (double level : {1.0, 1.4}) {
        SCOPED_TRACE(level);
        clear_stor();
        const double amp = level * std::sqrt(2.0 / 3.0) * vb;
        // Start in the flux's steady state (no offset): the first sample
        // of the derivative and the flux at t = 0.
        s2_.STOR(1) = f * 2 * kPi * amp / vb * 1.225;
        double imax = 0.0, fmax = 0.0;
        const int steps = static_cast<int>(std::lround(2.0 / 60.0 / delt));
        for (int n = 1; n <= steps; ++n) {
            s2_.NEXC = 0;
            const double v = amp * std::cos(kW * n * delt);
            double flux = 0.0;
            const double i = stsvc2_(&v, &x, &fk, &vb, &cb, &f, &t, &flux);
            EXPECT_EQ(s2_.NEXC, 2);
            imax = std::max(imax, std::fabs(i));
            fmax = std::max(fmax, std::fabs(flux));
        }
        const double peak = level * 1.225 * std::sqrt(2.0 / 3.0);
        EXPECT_NEAR(fmax, peak, 1e-3);
        const double want = peak > fk ? (1.0 / x - 1.0 / 1000.0) * (peak - fk) * cb : 0.0;
        EXPECT_NEAR(imax, want, 0.02 * std::max(want, 1e-3));
    }
}
