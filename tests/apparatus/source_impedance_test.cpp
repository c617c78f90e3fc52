// The three-phase source with impedance through the real network solution:
// the impedance conversion of the magnitude-and-angle form against
// R2 + R1 || jwL1 at the base frequency and at RN times it; a bolted short
// at the terminals against E/Z; the regulators holding the terminal voltage
// and the delivered power at their references against an infinite bus; the
// direct form as a plain resistance; the older nodal variant against the
// branch variant; the refusals of bad data; the shared lag, integrator and
// branch-history routines against their recurrences.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>
#include <vector>

#include "apparatus_network.h"
#include "casefiles/records.h"
#include "models/records.h"
#include "models/source_impedance.h"
#include "models/sources.h"
#include "network/records.h"
#include "support/abort_capture.h"
#include "support/block_harness.h"

using namespace korva;
using namespace korva::test;
using cplx = std::complex<double>;

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDelt = 50e-6;
constexpr double kF = 50.0;
constexpr double kW = 2.0 * kPi * kF;

// The data of one source; defaults: 230 kV, 100 MVA, fixed, no lag.
struct Data {
    Int ssm = 1, nma = 0, nmb = 0, nmc = 0;
    double z1 = 0.0, phi1 = 1.0, rn = 0.0, z0 = 0.0, phi0 = 0.0, fbase = kF, freq = kF;
    Int imode = 0;
    double emag = 230.0, tmag = 0.0, ka = 1.0, kb = 1.0, kc = 1.0, ph = 0.0, vbase = 230.0, sbase = 100.0,
           vref = 1.0, vmbase = 230.0, tv = 0.02, tiv = 0.05, pref = 1.0, tpq = 0.02, tip = 0.05;
    Int izero = 0;
};

struct Out {
    double p = 0, q = 0, e = 0, phout = 0;
};

Out call_source(const Data& d, std::array<Int, 3> br, std::array<Int, 3> coupling = {0, 0, 0}) {
    Out o;
    const Int ss = kAppSs;
    esys65_b__(&ss, &br[0], &br[1], &br[2], &coupling[0], &coupling[1], &coupling[2], &d.ssm, &d.nma, &d.nmb,
               &d.nmc, &d.z1, &d.phi1, &d.rn, &d.z0, &d.phi0, &d.fbase, &d.freq, &d.imode, &d.emag, &d.tmag,
               &d.ka, &d.kb, &d.kc, &d.ph, &d.vbase, &d.sbase, &d.vref, &d.vmbase, &d.tv, &d.tiv, &d.pref,
               &d.tpq, &d.tip, &d.izero, &o.p, &o.q, &o.e, &o.phout);
    return o;
}

// Frequency that the trapezoidal rule gives a sampled sine of w.
double warped(double w) { return 2.0 / kDelt * std::tan(w * kDelt / 2.0); }

cplx impedance(double r2, double r1, double l1, double w) {
    const cplx zl(0.0, w * l1);
    return r2 + r1 * zl / (r1 + zl);
}

constexpr double kPeak = 230.0 * 0.816496580927726;  // phase peak of 230 kV line to line

}  // namespace

TEST(SourceWithImpedance, MagnitudeAngleFormReproducesTheImpedanceAndTheAngleAtTheHarmonic) {
    struct Case {
        double z1, phi1, rn;
    };
    for (const Case c : {Case{10.0, 80.0, 3.0}, Case{52.9, 85.0, 5.0}, Case{5.0, 60.0, 2.0}}) {
        SCOPED_TRACE(testing::Message() << c.z1 << " ohm at " << c.phi1 << " deg, RN " << c.rn);
        new_app_network(3, kDelt);
        std::array<Int, 3> br;
        for (Int k = 0; k < 3; ++k) br[k] = app_model_branch(0, k + 1);
        for (Int k = 1; k <= 3; ++k) app_branch(k, 0, 100.0);
        Data d;
        d.z1 = c.z1;
        d.phi1 = c.phi1;
        d.rn = c.rn;
        app_step(0, [&] { call_source(d, br); });
        ASSERT_EQ(harm_spec__.NHSPEC, 1);
        EXPECT_EQ(harm_spec__.HSKIND(1), 4);
        for (Int k = 0; k < 3; ++k) EXPECT_EQ(harm_spec__.HSNODE(1, k + 1), br[k]);
        const double r2 = harm_spec__.HSVAL(1, 1), r1 = harm_spec__.HSVAL(1, 2), l1 = harm_spec__.HSVAL(1, 3);
        const cplx z = impedance(r2, r1, l1, kW);
        EXPECT_NEAR(std::abs(z), c.z1, 1e-9 * c.z1);
        EXPECT_NEAR(std::arg(z) * 180.0 / kPi, c.phi1, 1e-9);
        EXPECT_NEAR(std::arg(impedance(r2, r1, l1, c.rn * kW)) * 180.0 / kPi, c.phi1, 1e-9);
        EXPECT_GT(r2, 0.0);
        // The source branches carry G1 of the companion model.
        const double g1 = (2.0 * l1 + kDelt * r1) / (kDelt * r1 * r2 + 2.0 * l1 * r2 + 2.0 * l1 * r1);
        EXPECT_NEAR(branches_.GEQ(br[0], kAppSs), g1, 1e-12 * g1);
    }
}

// A bolted short at the terminals: each phase current is E/Z(w') lagging
// the EMF by the impedance angle (w' the warped frequency of the companion
// model), once the natural mode of R2 + R1 || L1 has died away.
TEST(SourceWithImpedance, BoltedTerminalShortGivesEOverZLaggingByTheAngle) {
    new_app_network(3, kDelt);
    std::array<Int, 3> br;
    for (Int k = 0; k < 3; ++k) br[k] = app_model_branch(0, k + 1);
    for (Int k = 1; k <= 3; ++k) app_branch(k, 0, 1e-6);
    Data d;
    d.z1 = 10.0;
    d.phi1 = 80.0;
    d.rn = 3.0;
    d.ph = 0.4;
    const int steps = 12000;  // 0.6 s
    const int window = static_cast<int>(std::lround(2.0 / kF / kDelt));
    std::vector<double> t;
    std::array<std::vector<double>, 3> i;
    for (int n = 0; n < steps; ++n) {
        app_step(n, [&] { call_source(d, br); });
        if (n >= steps - window) {
            t.push_back(n * kDelt);
            for (int k = 0; k < 3; ++k) i[k].push_back(branches_.CBR(br[k], kAppSs));
        }
    }
    const double r2 = harm_spec__.HSVAL(1, 1), r1 = harm_spec__.HSVAL(1, 2), l1 = harm_spec__.HSVAL(1, 3);
    const cplx z = impedance(r2, r1, l1, warped(kW)) + 1e-6;
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        // e = Vp sin(wt + ph - k 120 deg) = Re(Vp e^{j(ph - k 120 - 90)} e^{jwt})
        const cplx e = std::polar(kPeak, d.ph - k * 2.0 * kPi / 3.0 - kPi / 2.0);
        const cplx want = e / z;
        const cplx got = phasor_of(t, i[k], kW);
        EXPECT_NEAR(std::abs(got - want), 0.0, 1e-4 * std::abs(want)) << got << " vs " << want;
    }
    EXPECT_NEAR(std::arg(std::polar(1.0, d.ph - kPi / 2.0) / z), d.ph - kPi / 2.0 - 80.0 * kPi / 180.0, 2e-3);
}

namespace {

// The regulated source (direct form: 1 ohm) at bus 1..3, a line of
// 1 ohm + 50 mH to bus 4..6, held by an infinite bus of 230 kV at angle 0
// (ideal sources behind 0.01 ohm).  Returns the terminal line-to-line RMS
// voltage (per unit of 230 kV) and the delivered power (per unit of
// 3000 MVA) from phasors of the last two periods, and the model's outputs.
// With `to_ground` the source branches are drawn from the phase node to
// ground; the terminal voltages of every step and the model's outputs of
// every step are kept as well.
struct Regulated {
    double v_pu, p_pu;
    Out out;
    std::array<std::vector<double>, 3> v_all;
    std::vector<Out> out_all;
};

Regulated run_regulated(Int mode, double seconds, bool to_ground = false) {
    new_app_network(6, kDelt);
    std::array<Int, 3> br;
    for (Int k = 0; k < 3; ++k) br[k] = to_ground ? app_model_branch(k + 1, 0) : app_model_branch(0, k + 1);
    const double sense = to_ground ? -1.0 : 1.0;  // the branch current's direction into the terminal
    for (Int k = 1; k <= 3; ++k) app_branch(k, k + 3, 1.0, 0.05);
    std::array<Int, 3> inf;
    for (Int k = 0; k < 3; ++k) {
        inf[k] = app_branch(0, k + 4, 0.01);
        branches_.SOURCE(inf[k], kAppSs) = kTrue;
    }
    Data d;
    d.z1 = 0.0;
    d.phi1 = 1.0;  // R2
    d.imode = mode;
    d.nma = 1, d.nmb = 2, d.nmc = 3;
    d.vref = 1.05;
    d.sbase = 3000.0;  // the pull-out power V^2/X is then about 1.1 per unit
    d.pref = 0.1;
    d.emag = 220.0;
    const int steps = static_cast<int>(std::lround(seconds / kDelt));
    const int window = static_cast<int>(std::lround(2.0 / kF / kDelt));
    std::vector<double> t;
    std::array<std::vector<double>, 3> v, i;
    Regulated r{};
    for (int n = 0; n < steps; ++n) {
        app_step(n, [&] {
            Int ss = kAppSs;
            const Logical ac = kTrue;
            const double tramp = 0.0, mag = kPeak, w = kW, ph = 0.0;
            korva_3phvsrc__(&ss, &inf[0], &inf[1], &inf[2], &tramp, &ac, &mag, &w, &ph);
            r.out = call_source(d, br);
        });
        r.out_all.push_back(r.out);
        for (int k = 0; k < 3; ++k) r.v_all[k].push_back(app_v(k + 1));
        if (n >= steps - window) {
            t.push_back(n * kDelt);
            for (int k = 0; k < 3; ++k) {
                v[k].push_back(app_v(k + 1));
                i[k].push_back(sense * branches_.CBR(br[k], kAppSs));
            }
        }
    }
    double p = 0.0;
    for (int k = 0; k < 3; ++k) p += 0.5 * std::real(phasor_of(t, v[k], kW) * std::conj(phasor_of(t, i[k], kW)));
    const double vll = std::abs(phasor_of(t, v[0], kW) - phasor_of(t, v[1], kW)) / std::sqrt(2.0);
    r.v_pu = vll / 230.0;
    r.p_pu = p / 3000.0;
    return r;
}

}  // namespace

TEST(SourceWithImpedance, RegulatorsBringVoltageAndPowerToTheirReferences) {
    {
        SCOPED_TRACE("mode 1: voltage and power");
        const Regulated r = run_regulated(1, 1.5);
        EXPECT_NEAR(r.v_pu, 1.05, 0.01);
        EXPECT_NEAR(r.p_pu, 0.1, 0.002);
        EXPECT_NEAR(r.out.p, r.p_pu, 0.002);
    }
    {
        SCOPED_TRACE("mode 2: voltage");
        const Regulated r = run_regulated(2, 1.5);
        EXPECT_NEAR(r.v_pu, 1.05, 0.01);
        EXPECT_NEAR(r.out.phout, 0.0, 1e-12);
    }
    {
        SCOPED_TRACE("mode 3: power");
        const Regulated r = run_regulated(3, 1.5);
        EXPECT_NEAR(r.p_pu, 0.1, 0.002);
        EXPECT_NEAR(r.out.e, 220.0 / 230.0, 1e-12);
    }
    {
        SCOPED_TRACE("mode 0: fixed");
        const Regulated r = run_regulated(0, 0.3);
        EXPECT_NEAR(r.out.e, 220.0 / 230.0, 1e-12);
        EXPECT_NEAR(r.out.phout, 0.0, 1e-12);
        EXPECT_NEAR(r.out.p, r.p_pu, 0.002);
    }
}

// The same source drawn from ground to the phase node and from the phase
// node to ground is the same source: identical terminal voltages and
// outputs on every step, with the fixed EMF and with the power regulated
// (which must then deliver, not absorb, its reference).
TEST(SourceWithImpedance, BothDrawingsOfTheSourceBranchesGiveTheSameSource) {
    for (const Int mode : {0, 3}) {
        SCOPED_TRACE(testing::Message() << "mode " << mode);
        const double seconds = mode == 0 ? 0.3 : 1.5;
        const Regulated up = run_regulated(mode, seconds, false);
        const Regulated down = run_regulated(mode, seconds, true);
        ASSERT_EQ(up.out_all.size(), down.out_all.size());
        const double tol = 1e-9 * kPeak;
        for (std::size_t n = 0; n < up.out_all.size(); ++n) {
            for (int k = 0; k < 3; ++k) {
                ASSERT_NEAR(down.v_all[k][n], up.v_all[k][n], tol) << "phase " << k << " step " << n;
            }
            ASSERT_NEAR(down.out_all[n].p, up.out_all[n].p, 1e-9) << "step " << n;
            ASSERT_NEAR(down.out_all[n].q, up.out_all[n].q, 1e-9) << "step " << n;
            ASSERT_NEAR(down.out_all[n].phout, up.out_all[n].phout, 1e-9) << "step " << n;
        }
        // The power the network carries out of the terminals, from phasors.
        EXPECT_NEAR(down.out.p, down.p_pu, 0.002);
        if (mode == 3) {
            EXPECT_NEAR(down.p_pu, 0.1, 0.002);
        }
    }
}

// A bolted fault from phase A to ground with B and C open: the fault
// current is 3 E / (2 Z1 + Z0), the zero-sequence impedance Z0 at PHI0 being
// R0 || jwL0.  The branch variant (with its coupling branches) and the nodal
// variant give the same current.
TEST(SourceWithImpedance, SingleLineToGroundFaultThroughTheZeroSequence) {
    Data d;
    d.z1 = 10.0;
    d.phi1 = 80.0;
    d.rn = 3.0;
    d.z0 = 25.0;
    d.phi0 = 75.0;
    d.izero = 1;
    const int steps = 12000;
    const int window = static_cast<int>(std::lround(2.0 / kF / kDelt));
    std::vector<double> branch_i, nodal_i, t;
    double r2 = 0, r1 = 0, l1 = 0, r0 = 0, l0 = 0;
    for (const bool nodal : {false, true}) {
        new_app_network(3, kDelt);
        std::array<Int, 3> br{}, coupling{};
        if (!nodal) {
            for (Int k = 0; k < 3; ++k) br[k] = app_model_branch(0, k + 1);
            coupling = {app_model_branch(1, 2, 0.0), app_model_branch(2, 3, 0.0), app_model_branch(3, 1, 0.0)};
        }
        app_branch(1, 0, 1e-6);
        app_branch(2, 0, 1e6);
        app_branch(3, 0, 1e6);
        for (int n = 0; n < steps; ++n) {
            double ia = 0.0;
            app_step(n, [&] {
                if (!nodal) {
                    call_source(d, br, coupling);
                    return;
                }
                const Int ss = kAppSs, na = 1, nb = 2, nc = 3, nz = 0;
                double p, q, e, ph, ib, ic;
                esys65_(&ss, &na, &nb, &nc, &nz, &d.ssm, &d.nma, &d.nmb, &d.nmc, &d.z1, &d.phi1, &d.rn, &d.z0,
                        &d.phi0, &d.fbase, &d.freq, &d.imode, &d.emag, &d.tmag, &d.ka, &d.kb, &d.kc, &d.ph,
                        &d.vbase, &d.sbase, &d.vref, &d.vmbase, &d.tv, &d.tiv, &d.pref, &d.tpq, &d.tip, &d.izero,
                        &p, &q, &e, &ph, &ia, &ib, &ic);
            });
            if (n >= steps - window) {
                if (nodal) {
                    nodal_i.push_back(ia);  // from the previous solution's voltages
                } else {
                    t.push_back(n * kDelt);
                    branch_i.push_back(branches_.CBR(br[0], kAppSs) - branches_.CBR(coupling[0], kAppSs) +
                                       branches_.CBR(coupling[2], kAppSs));
                }
            }
        }
        if (!nodal) {
            ASSERT_EQ(harm_spec__.NHSPEC, 1);
            EXPECT_EQ(harm_spec__.HSKIND(1), 3);
            r2 = harm_spec__.HSVAL(1, 1), r1 = harm_spec__.HSVAL(1, 2), l1 = harm_spec__.HSVAL(1, 3);
            r0 = harm_spec__.HSVAL(1, 4), l0 = harm_spec__.HSVAL(1, 5);
        } else {
            EXPECT_EQ(harm_spec__.NHSPEC, 0);  // the nodal variant enters nothing
        }
    }
    const double w = warped(kW);
    const cplx z1 = impedance(r2, r1, l1, w);
    const cplx zl0(0.0, w * l0);
    const cplx z0 = r0 * zl0 / (r0 + zl0);
    EXPECT_NEAR(std::abs(impedance(0.0, r0, l0, kW)), 25.0, 1e-9);
    const cplx e = std::polar(kPeak, -kPi / 2.0);
    const cplx want = 3.0 * e / (2.0 * z1 + z0 + 3e-6);
    const cplx got = phasor_of(t, branch_i, kW);
    EXPECT_NEAR(std::abs(got - want), 0.0, 1e-3 * std::abs(want)) << got << " vs " << want;
    std::vector<double> tn(t);
    for (double& x : tn) x -= kDelt;
    const cplx got_nodal = phasor_of(tn, nodal_i, kW);
    EXPECT_NEAR(std::abs(got_nodal - want), 0.0, 1e-3 * std::abs(want)) << got_nodal << " vs " << want;
}

TEST(SourceWithImpedance, RefusesDataItCannotUse) {
    use_console();
    struct Bad {
        const char* name;
        Data d;
        const char* routine;
        const char* line;
    };
    auto with = [](auto f) {
        Data d;
        d.z1 = 10.0, d.phi1 = 80.0, d.rn = 3.0;
        f(d);
        return d;
    };
    const Bad cases[] = {
        {"angle 0", with([](Data& d) { d.phi1 = 0.0; }), "ESYS65_B", " Invalid +ve Sequence Impedance Entered!"},
        {"angle 89.991", with([](Data& d) { d.phi1 = 89.991; }), "ESYS65_B", " 0 < Phase Angle < 89.9 deg!"},
        {"FBASE 0", with([](Data& d) { d.fbase = 0.0; }), "ESYS65_B", " Aborting....."},
        {"VBASE 0", with([](Data& d) { d.vbase = 0.0; }), "ESYS65_B", " Aborting....."},
        {"zero-sequence angle 90", with([](Data& d) { d.izero = 1, d.z0 = 20.0, d.phi0 = 90.0; }), "ESYS65_B",
         " Invalid Zero Sequence Impedance Entered!"},
        {"Z1 below 0.001 % of the base", with([](Data& d) { d.z1 = 1e-5; }), "OUTMSG",
         " IMPEDANCE Z1 IS < .001% OF BASE IMPEDANCE !"},
        {"RN below 2", with([](Data& d) { d.rn = 1.9; }), "OUTMSG",
         " THE HARMONIC NUMBER RN MUST BE A REAL NUMBER > 2.0 !"},
        {"direct form without zero sequence", with([](Data& d) { d.z1 = -1.0, d.izero = 1; }), "ESYS65_B",
         " Mag. must be > 0.01% of base impedance!"},
        {"regulated bus out of range", with([](Data& d) { d.nma = 9, d.nmb = 1, d.nmc = 2; }), "ESYS65_B", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        new_app_network(3, kDelt);
        std::array<Int, 3> br;
        for (Int k = 0; k < 3; ++k) br[k] = app_model_branch(0, k + 1);
        const Ended e = run_capturing([&] { app_step(0, [&] { call_source(c.d, br); }); });
        EXPECT_TRUE(e.aborted);
        EXPECT_EQ(e.routine, c.routine);
        if (*c.line) {
            EXPECT_EQ(count_lines(e.lines, c.line), 1) << e.out;
        }
        EXPECT_EQ(harm_spec__.NHSPEC, 0);
    }
    // PHI1 = 89.99 and RN = 2 are accepted.
    new_app_network(3, kDelt);
    std::array<Int, 3> br;
    for (Int k = 0; k < 3; ++k) br[k] = app_model_branch(0, k + 1);
    for (Int k = 1; k <= 3; ++k) app_branch(k, 0, 100.0);
    const Data ok = with([](Data& d) { d.phi1 = 89.99, d.rn = 2.0; });
    const Ended e = run_capturing([&] { app_step(0, [&] { call_source(ok, br); }); });
    EXPECT_FALSE(e.aborted) << e.out;
}

// Every mode claims the same 65 slots, so a change of mode moves no later
// model's storage; the registry keeps its 10000 entries and drops more.
TEST(SourceWithImpedance, SameClaimInEveryModeAndRegistryFull) {
    for (const Int mode : {0, 1, 2, 3, 4, -1}) {
        SCOPED_TRACE(mode);
        new_app_network(3, kDelt);
        std::array<Int, 3> br;
        for (Int k = 0; k < 3; ++k) br[k] = app_model_branch(0, k + 1);
        for (Int k = 1; k <= 3; ++k) app_branch(k, 0, 100.0);
        Data d;
        d.imode = mode;
        d.nma = 1, d.nmb = 2, d.nmc = 3;
        for (int n = 0; n < 3; ++n) {
            app_step(n, [&] {
                call_source(d, br);
                EXPECT_EQ(s2_.NEXC, 65);
            });
        }
    }
    new_app_network(3, kDelt);
    std::array<Int, 3> br;
    for (Int k = 0; k < 3; ++k) br[k] = app_model_branch(0, k + 1);
    app_step(0, [&] {
        harm_spec__.NHSPEC = 10000;
        harm_spec__.HSKIND(10000) = 77;
        call_source(Data{}, br);
    });
    EXPECT_EQ(harm_spec__.NHSPEC, 10000);
    EXPECT_EQ(harm_spec__.HSKIND(10000), 77);
}

// The shared routines against their recurrences: the lag's exact factor,
// the integrator's trapezoidal sum with its limits (T near 0 integrates
// nothing), the branch history of a plain resistor (A1 = A2 = 0).
TEST(SharedSourceRoutines, LagIntegratorAndBranchHistory) {
    BlockHarness h(kDelt, Claim{.stor = 11});
    const double k = 2.0, t = 0.01, lo = -1.0, hi = 0.5, ti = 0.02, tz = 0.0, y0 = 0.1;
    const double a0 = 0.0, a3 = 0.0, g = 0.5;
    double lag_state = 0.0, prev = 0.0, value = y0, hist = 0.0;
    const double c = 1.0 - std::exp(-kDelt / t);
    for (int n = 0; n < 400; ++n) {
        const double x = n == 0 ? 1.0 : 3.0 + std::sin(0.01 * n);
        const std::vector<double> got = h.step([&](int) {
            double i = 0.0;
            const double v = x, e = 2.0 * x;
            const double y1 = rpnew2_(&k, &t, &x);
            const double y2 = innew3_(&y0, &lo, &hi, &ti, &x);
            const double y3 = innew3_(&y0, &lo, &hi, &tz, &x);
            const double hh = rrl3_(&a0, &a0, &a3, &g, &v, &e, &i);
            return std::vector<double>{y1, y2, y3, hh, i};
        });
        if (n == 0) lag_state = k * x;
        lag_state += (k * x - lag_state) * c;
        const double gain = 0.5 * kDelt / ti;
        if (n == 0) prev = gain * x;
        double y = gain * x + value + prev;
        prev = gain * x;
        y = std::min(y, hi);
        y = std::max(y, lo);
        value = y;
        const double i = hist - x * g;
        hist = 2.0 * x * g;
        ASSERT_NEAR(got[0], lag_state, 1e-12) << n;
        ASSERT_NEAR(got[1], value, 1e-12) << n;
        ASSERT_EQ(got[2], y0) << n;
        ASSERT_NEAR(got[3], hist, 1e-12) << n;
        ASSERT_NEAR(got[4], i, 1e-12) << n;
    }
    EXPECT_TRUE(h.faults().empty()) << h.report();
}

// Equal positive- and zero-sequence conductances (R2 = 2 ohm against R0 =
// 4 ohm || L0 = 2 DELT): no coupling; the phase branches get G1, and the
// coupling branches carry no conductance and the resistance of an open
// branch (never 1/0).  A base power and a regulated-bus base near 0 give
// the guarded factor 1e10, never a division by 0.
TEST(SourceWithImpedance, EqualSequencesLeaveTheCouplingOpen) {
    new_app_network(3, kDelt);
    std::array<Int, 3> br;
    for (Int k = 0; k < 3; ++k) br[k] = app_model_branch(0, k + 1);
    const std::array<Int, 3> coupling = {app_model_branch(1, 2, 0.0), app_model_branch(2, 3, 0.0),
                                         app_model_branch(3, 1, 0.0)};
    for (Int k = 1; k <= 3; ++k) app_branch(k, 0, 100.0);
    Data d;
    d.z1 = 0.0;
    d.phi1 = 2.0;
    d.z0 = 4.0;
    d.phi0 = 2.0 * kDelt;
    d.izero = 1;
    d.vmbase = 1e-12;
    d.nma = 1, d.nmb = 2, d.nmc = 3;
    Out o;
    for (int n = 0; n < 50; ++n) app_step(n, [&] { o = call_source(d, br, coupling); });
    for (Int k = 0; k < 3; ++k) {
        EXPECT_EQ(branches_.GEQ(br[k], kAppSs), 0.5);
        EXPECT_EQ(branches_.GEQ(coupling[k], kAppSs), 0.0);
        EXPECT_EQ(harm_branch__.BRANCH_R(coupling[k], kAppSs), 1.0e10);
        EXPECT_EQ(harm_branch__.BRANCH_R(br[k], kAppSs), 2.0);
    }
    EXPECT_EQ(harm_spec__.HSKIND(1), 3);
    EXPECT_TRUE(std::isfinite(o.p) && std::isfinite(o.q) && std::isfinite(o.e));

    // Without a zero sequence, a base power of 0.
    Data z;
    z.sbase = 0.0;
    new_app_network(3, kDelt);
    for (Int k = 0; k < 3; ++k) br[k] = app_model_branch(0, k + 1);
    for (Int k = 1; k <= 3; ++k) app_branch(k, 0, 100.0);
    for (int n = 0; n < 50; ++n) app_step(n, [&] { o = call_source(z, br); });
    EXPECT_TRUE(std::isfinite(o.p) && std::isfinite(o.q));
    EXPECT_GT(o.p, 1e10);  // P in MW, still rising through its lag, times the guard factor
}

// Start from data: E (the magnitude actually applied) is 0 on the first
// step and rises with TMAG in mode 0; without measured-voltage nodes the
// voltage regulator sees no voltage and drives E to its limit 3 VREF; a
// single phase runs on its own EMF and latches no regulation flag.
TEST(SourceWithImpedance, StartLagLimitAndSinglePhase) {
    {
        SCOPED_TRACE("magnitude lag");
        new_app_network(3, kDelt);
        std::array<Int, 3> br;
        for (Int k = 0; k < 3; ++k) br[k] = app_model_branch(0, k + 1);
        for (Int k = 1; k <= 3; ++k) app_branch(k, 0, 100.0);
        Data d;
        d.tmag = 0.01;
        d.phi1 = 1e-3;  // R2: the bus voltage is the EMF
        std::vector<double> va;
        for (int n = 0; n < 400; ++n) {
            app_step(n, [&] { call_source(d, br); });
            va.push_back(app_v(1));
        }
        EXPECT_EQ(va[0], 0.0);
        // From step 1 the EMF's magnitude is (1 - (1 - c)^n) Vp (c the
        // lag's factor 1 - exp(-DELT/TMAG)); at step n the angle is n w DELT.
        const double c = 1.0 - std::exp(-kDelt / d.tmag);
        for (int n = 1; n < 400; n += 37) {
            const double mag = kPeak * (1.0 - std::pow(1.0 - c, n));
            const double want = mag * std::sin(n * kW * kDelt) * 100.0 / 100.001;
            EXPECT_NEAR(va[n], want, 1e-6 * kPeak) << n;
        }
    }
    {
        SCOPED_TRACE("no measured voltage");
        new_app_network(3, kDelt);
        std::array<Int, 3> br;
        for (Int k = 0; k < 3; ++k) br[k] = app_model_branch(0, k + 1);
        for (Int k = 1; k <= 3; ++k) app_branch(k, 0, 100.0);
        Data d;
        d.imode = 2;
        d.vref = 1.1;
        Out o;
        for (int n = 0; n < 4000; ++n) app_step(n, [&] { o = call_source(d, br); });
        EXPECT_EQ(o.e, 3.0 * 1.1);
    }
    {
        SCOPED_TRACE("single phase");
        new_app_network(1, kDelt);
        const std::array<Int, 3> br = {app_model_branch(0, 1), 0, 0};
        app_branch(1, 0, 100.0);
        Data d;
        d.imode = 1;
        d.nma = 1, d.nmb = 1, d.nmc = 1;
        Out o;
        for (int n = 0; n < 200; ++n) app_step(n, [&] { o = call_source(d, br); });
        // Mode 1 without three phases latches no flag: the integrators run
        // (their values are the outputs), but every step starts again from
        // EMAG and PH, so the phase keeps its own EMF (behind R2 = 1 ohm).
        EXPECT_NE(o.e, 1.0);
        const int n = 199;
        EXPECT_NEAR(app_v(1), kPeak * std::sin(n * kW * kDelt) * 100.0 / 101.0, 1e-9 * kPeak);
    }
}
