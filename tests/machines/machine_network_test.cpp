// The synchronous machine in a network: open circuit on the air-gap line,
// the sudden three-phase short from no load against the classical
// envelope, a flat start against a stiff source, and the interface kept
// across a snapshot-like resume.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

#include "breaker_network.h"
#include "kernel/records.h"
#include "machine_fixture.h"
#include "models/breakers.h"
#include "models/sources.h"
#include "models/sync_machine.h"
#include "models/sync_machine_data.h"
#include "network/records.h"
#include "support/abort_capture.h"

using namespace korva;
using korva::test::BreakerNetwork;
using korva::test::kWb60;
using korva::test::MachineCall;
using korva::test::MachineData;

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kDelt = 50e-6;
constexpr Int kSs = 1;

// Machine on nodes 1, 2, 3, each with 1 Mohm to ground, and a three-phase
// short to ground through breaker branches 4, 5, 6.
std::string short_page(const std::string& records) {
    return "BRANCHES:\n 1 0 R 1.0E6 /\n 2 0 R 1.0E6 /\n 3 0 R 1.0E6 /\n 1 0 S /\n 2 0 S /\n 3 0 S /\n"
           "DATADSD:\n" +
           records + "DATADSO:\n";
}

double vnode(Int n) { return s0_.VNODE(n, kSs); }

void breakers(Int icmd, double ron) {
    const double roff = 1.0e6, chop = 0.0;
    const Int immed = 0;
    for (Int b = 4; b <= 6; ++b) korva_breaker1__(&kSs, &b, &ron, &roff, &chop, &immed, &icmd);
}

}  // namespace

// Open circuit, field voltage 1.0: the terminal voltage is 1 pu on the
// air-gap line, sqrt2 vbase kV peak at 60 Hz.  The interface's damping
// branch draws a small leading current at the fundamental (its history
// term lags by about DELT omega / (1 - 19/21)), so the voltage stands a
// little above 1 pu, by less the shorter the step.
TEST(MachineNetwork, OpenCircuitVoltageLiesOnTheAirGapLine) {
    const MachineData d;
    double error_at[2] = {};
    int idx = 0;
    for (double delt : {50e-6, 10e-6}) {
        BreakerNetwork net(short_page(d.records()), delt);
        MachineCall c;
        double vmax = 0.0;
        int crossings = 0;
        double prev = 0.0;
        const int n_end = static_cast<int>(std::lround(0.2 / delt));
        const int n_meas = static_cast<int>(std::lround(0.1 / delt));
        for (int n = 0; n < n_end; ++n) {
            net.step([&] {
                test::as_page_module("p.dta", [&] { c.call(); });
                breakers(0, 1e-4);
            });
            if (n >= n_meas) {
                vmax = std::max(vmax, std::fabs(vnode(1)));
                if (prev < 0.0 && vnode(1) >= 0.0) ++crossings;
            }
            prev = vnode(1);
        }
        EXPECT_EQ(crossings, 6) << "60 Hz over 0.1 s";
        error_at[idx++] = vmax / (std::sqrt(2.0) * d.vbase) - 1.0;
        EXPECT_EQ(c.ion, 1);
        EXPECT_EQ(c.r[0], 0.0);  // read-out of slot 1: no start-up source
        EXPECT_NEAR(c.speed, 376.991118, 1e-9);
    }
    EXPECT_NEAR(error_at[0], 0.0, 0.02);
    EXPECT_NEAR(error_at[1], 0.0, 0.005);
    EXPECT_LT(std::fabs(error_at[1]), std::fabs(error_at[0]));
}

namespace {

struct ShortRecord {
    std::vector<std::complex<double>> s;  // space vector of the fault currents after the short (kA)
    double e_pu = 0.0;                    // pre-fault voltage, pu rms
};

// Runs the machine at no load for `pre` seconds, closes the short and
// records the fault-current space vector for `post` seconds.
ShortRecord sudden_short(const MachineData& d, double delt, double pre, double post, double ron) {
    BreakerNetwork net(short_page(d.records()), delt);
    MachineCall c;
    ShortRecord r;
    const int npre = static_cast<int>(std::lround(pre / delt));
    const int npost = static_cast<int>(std::lround(post / delt));
    const std::complex<double> a = std::polar(1.0, 2 * kPi / 3);
    double vmax = 0.0;
    for (int n = 0; n < npre + npost; ++n) {
        const Int icmd = n > npre ? 1 : 0;
        net.step([&] {
            test::as_page_module("p.dta", [&] { c.call(); });
            breakers(icmd, ron);
        });
        if (n < npre && n > npre - static_cast<int>(0.02 / delt)) vmax = std::max(vmax, std::fabs(vnode(1)));
        if (n > npre) {
            const double ia = branches_.CBR(4, kSs), ib = branches_.CBR(5, kSs), ic = branches_.CBR(6, kSs);
            r.s.push_back(2.0 / 3.0 * (ia + a * ib + a * a * ic));
        }
    }
    r.e_pu = vmax / (std::sqrt(2.0) * d.vbase);
    return r;
}

}  // namespace

TEST(MachineNetwork, SuddenShortFollowsTheClassicalEnvelope) {
    const MachineData d;
    const double delt = kDelt;
    const ShortRecord r = sudden_short(d, delt, 0.1, 0.6, 1e-4);
    const double xa = d.xa, xd = d.d[0], xpp = d.d[1], tdo11 = d.d[2], xp = d.d[3], tdo1 = d.d[4];
    double r1, x1, r2, x2, t1, t11;
    Int code;
    mconvs_(&xa, &kWb60, &xd, &xp, &xpp, &tdo1, &tdo11, &r1, &x1, &r2, &x2, &t1, &t11, &code);
    const double ipk = std::sqrt(2.0) * d.cbase * r.e_pu;
    const auto envelope = [&](double t) {
        return ipk * (1.0 / xd + (1.0 / xp - 1.0 / xd) * std::exp(-t / t1) + (1.0 / xpp - 1.0 / xp) * std::exp(-t / t11));
    };
    const int cyc = static_cast<int>(std::lround(1.0 / 60.0 / delt));
    // Per cycle: the DC part of the space vector is its mean over the cycle,
    // the AC envelope the mean distance from it.
    std::vector<double> dc_at;
    const std::vector<int> windows = {0, 1, 2, 3, 5, 10, 20, 30};
    for (int w : windows) {
        const int from = w * cyc;
        std::complex<double> dc = 0;
        for (int k = from; k < from + cyc; ++k) dc += r.s[k];
        dc /= double(cyc);
        double ac = 0, env = 0;
        for (int k = from; k < from + cyc; ++k) {
            ac += std::abs(r.s[k] - dc);
            env += envelope((k + 1) * delt);
        }
        EXPECT_NEAR(ac / env, 1.0, 0.02) << "cycle " << w;
        dc_at.push_back(std::abs(dc));
    }
    // Initial symmetrical current near E/X''d (peak kA): the AC part of the
    // first steps after the short.
    {
        std::complex<double> dc = 0;
        for (int k = 0; k < cyc; ++k) dc += r.s[k];
        dc /= double(cyc);
        EXPECT_NEAR(std::abs(r.s[2] - dc) / (ipk / xpp), 1.0, 0.1);
    }
    // The DC offset decays with the armature time constant X2/(omegb r),
    // X2 = 2 X''d X''q/(X''d + X''q), r the armature and fault resistance.
    const double x2n = 2.0 * xpp * d.q[1] / (xpp + d.q[1]);
    const double ta = x2n / (kWb60 * (d.ra + 1e-4 / (d.vbase / d.cbase)));
    const double measured = (30 - 1) * cyc * delt / std::log(dc_at[1] / dc_at.back());
    EXPECT_NEAR(measured / ta, 1.0, 0.03);
    EXPECT_NEAR(r.e_pu, 1.0, 0.02);
}

namespace {

// Machine on nodes 1, 2, 3 fed by a stiff three-phase source (branches 1-3,
// 0.001 ohm and 10 uH from ground) and the unused breaker branches.
std::string source_page(const std::string& records) {
    return "BRANCHES:\n 0 1 RLE 0.001 0.0 0.0 /\n 0 2 RLE 0.001 0.0 0.0 /\n 0 3 RLE 0.001 0.0 0.0 /\n"
           "DATADSD:\n" +
           records + "DATADSO:\n";
}

}  // namespace

// Initial conditions from the terminal (1 pu, P 0.8, Q 0.3 per unit) against
// a source of that voltage: the machine delivers that P and Q from the
// first step and holds them (imposed speed).  The source is a sine
// sqrt2 V sin(omega t + phase); the record's angle refers to the start of
// the first step, one step before TIME 0.
TEST(MachineNetwork, FlatStartAgainstAStiffSourceHoldsPAndQ) {
    MachineData d;
    d.ninitl = 1;
    const double phase = 0.4;
    d.initial = std::to_string(1.0) + " " + std::to_string(phase - kWb60 * kDelt) + " 0.8 0.3 /";
    BreakerNetwork net(source_page(d.records()));
    MachineCall c;
    const double mag = std::sqrt(2.0) * d.vbase;
    const double tramp = 0.0, freq = kWb60;
    const Logical iac = kTrue;
    struct Window {
        double pmin = 1e9, pmax = -1e9, qmin = 1e9, qmax = -1e9, psum = 0, qsum = 0;
        int n = 0;
        void add(double p, double q) {
            pmin = std::min(pmin, p);
            pmax = std::max(pmax, p);
            qmin = std::min(qmin, q);
            qmax = std::max(qmax, q);
            psum += p;
            qsum += q;
            ++n;
        }
    };
    Window first, last;  // 0 .. 0.1 s and 0.4 .. 0.5 s
    const int nsteps = 10000;
    for (int n = 0; n < nsteps; ++n) {
        net.step([&] {
            const Int b1 = 1, b2 = 2, b3 = 3;
            korva_3phvsrc__(&kSs, &b1, &b2, &b3, &tramp, &iac, &mag, &freq, &phase);
            if (n == 0) {
                // The network as it stood one step before TIME 0.
                for (int k = 0; k < 3; ++k) {
                    s0_.VNODE(k + 1, kSs) = mag * std::sin(-kWb60 * kDelt + phase - k * 2 * kPi / 3);
                }
            }
            test::as_page_module("p.dta", [&] { c.call(); });
        });
        // The field voltage that holds the initial field current.
        if (n == 0) c.ef = c.ifld;
        if (n < 2000) first.add(c.p, c.q);
        if (n >= nsteps - 2000) last.add(c.p, c.q);
    }
    const double pbase = 555.0;
    const double p_want = (0.8 - 1.0 / 300.0) * pbase;  // less the terminal shunt's share at 1 pu
    const double q_want = 0.3 * pbase;
    // Delivered from the first step on.
    EXPECT_NEAR(first.psum / first.n / p_want, 1.0, 0.01);
    EXPECT_NEAR(first.qsum / first.n / q_want, 1.0, 0.03);
    EXPECT_NEAR(last.psum / last.n / p_want, 1.0, 0.01);
    EXPECT_NEAR(last.qsum / last.n / q_want, 1.0, 0.02);
    // The small ripple of the start (the interface's history terms begin
    // at zero) dies away with the armature time constant.
    EXPECT_LT(last.pmax - last.pmin, 0.3 * (first.pmax - first.pmin));
    EXPECT_LT((last.pmax - last.pmin) / p_want, 0.01);
    EXPECT_LT((last.qmax - last.qmin) / q_want, 0.03);
    EXPECT_EQ(c.ion, 1);
}


// Swing equation at no load: the speed rises at omegb (Tm - Te) / (2 H),
// divided by the inertia multiplier when one is used (multiplied by 50 when
// that is 0.02 or less); Te is the small torque of the terminal shunt and
// the interface.  The read-outs outside the record give 0.
TEST(MachineNetwork, SwingEquationAcceleratesWithTheMechanicalTorque) {
    struct Case {
        Int iuse;
        double hmul, rate_factor;
    };
    const MachineData d;
    for (const Case& k : {Case{0, 0.0, 1.0}, Case{1, 2.0, 0.5}, Case{1, 0.01, 50.0}}) {
        SCOPED_TRACE(k.hmul);
        BreakerNetwork net(short_page(d.records()));
        MachineCall c;
        c.iswing = 1;
        c.tm = k.rate_factor > 10 ? 0.01 : 0.1;
        c.iuse = k.iuse;
        c.hmul = k.hmul;
        c.k = {0, 376, 17, 294, 1, 1};
        const int steps = 2000;
        double te_sum = 0.0;
        for (int n = 0; n < steps; ++n) {
            net.step([&] {
                test::as_page_module("p.dta", [&] { c.call(); });
                breakers(0, 1e-4);
            });
            if (n > 0) te_sum += c.te;
        }
        const double te = te_sum / (steps - 1);
        EXPECT_LT(std::fabs(te), 0.01);
        const double rate = kWb60 * (c.tm - te) / (2.0 * d.h) * k.rate_factor;
        EXPECT_NEAR((c.speed - kWb60) / (rate * (steps - 1) * kDelt), 1.0, 0.03);
        EXPECT_EQ(c.iswon, 1);
        EXPECT_EQ(c.r[0], 0.0);
        EXPECT_EQ(c.r[1], 0.0);
        EXPECT_DOUBLE_EQ(c.r[2], d.vbase);
        EXPECT_EQ(c.r[3], 1.0);
    }
}

// No machine in parallel: no machine current, no power.
TEST(MachineNetwork, NoMachinesInjectNothing) {
    const MachineData d;
    BreakerNetwork net(short_page(d.records()));
    MachineCall c;
    c.nmach = 0.0;
    for (int n = 0; n < 200; ++n) {
        net.step([&] {
            test::as_page_module("p.dta", [&] { c.call(); });
            breakers(0, 1e-4);
        });
        // The first step's marker current of 1e-9 kA (that makes the
        // terminals Norton nodes) is all there is.
        EXPECT_LT(std::fabs(vnode(1)), n == 0 ? 1e-3 : 1e-12) << n;
    }
    EXPECT_EQ(c.p, 0.0);
    EXPECT_EQ(c.q, 0.0);
}

// Start as a source: the start-up source alone holds the terminals at its
// magnitude until the machine switch is given after trampv + 0.04 s; then
// source and machine run together for 0.04 s, the source conductance
// falling in whole steps of 0.05/Z_base, and the machine alone afterwards
// keeps the voltage it took over.
TEST(MachineNetwork, StartUpSourceHandsOverToTheMachine) {
    MachineData d;
    d.last = "0.0 10.0 0.1 /";
    BreakerNetwork net(short_page(d.records()));
    MachineCall c;
    c.mswitch = 0;
    c.smag = d.vbase;
    c.sang = 0.3;
    c.k = {1, 321, 293, 1, 1, 1};
    const double zb = d.vbase / d.cbase;
    const int switch_step = 1000;  // 0.05 s
    double vmax_source = 0.0, vmax_machine = 0.0;
    int handover_steps = 0;
    std::vector<double> conductances;
    for (int n = 0; n < 6000; ++n) {
        if (n == switch_step) c.mswitch = 1;
        net.step([&] {
            test::as_page_module("p.dta", [&] { c.call(); });
            breakers(0, 1e-4);
        });
        if (n == switch_step) c.ef = c.ifld;  // hold the field the machine took over with
        if (n < switch_step) {
            EXPECT_EQ(c.ion, 0) << n;
            EXPECT_EQ(c.r[0], 1.0) << n;
            EXPECT_DOUBLE_EQ(c.r[1], 1.0 / (0.01 * zb)) << n;
            if (n > 400) vmax_source = std::max(vmax_source, std::fabs(vnode(1)));
        } else {
            EXPECT_EQ(c.ion, 1) << n;
            if (c.r[0] == 1.0) {
                ++handover_steps;
                conductances.push_back(c.r[1]);
            }
            if (n > 5000) vmax_machine = std::max(vmax_machine, std::fabs(vnode(1)));
        }
        EXPECT_EQ(c.r[2], 0.0);
    }
    EXPECT_NEAR(vmax_source / (std::sqrt(2.0) * d.vbase), 1.0, 0.01);
    EXPECT_NEAR(handover_steps, 0.04 / kDelt, 2.0);
    ASSERT_FALSE(conductances.empty());
    EXPECT_NEAR(conductances.front(), 20 * 0.05 / zb, 1e-9);
    for (double g : conductances) {
        const double whole = g / (0.05 / zb);
        EXPECT_NEAR(whole, std::round(whole), 1e-9);
        EXPECT_GE(std::round(whole), 1.0);
    }
    EXPECT_NEAR(vmax_machine / (std::sqrt(2.0) * d.vbase), 1.0, 0.03);
}

// The start-up source at 1.1 pu on an open circuit hands over to a machine
// with a saturating curve: the machine takes over with the field current
// of the curve at 1.1 pu, in segment 2 (well off the air-gap line's 1.1),
// and the terminal voltage stays at 1.1 pu.
TEST(MachineNetwork, HandOverOnASaturatingCurveTakesTheCurvesFieldCurrent) {
    MachineData d;
    d.curve = test::kSaturatingCurve;
    BreakerNetwork net(short_page(d.records()));
    MachineCall c;
    c.mswitch = 0;
    c.smag = 1.1 * d.vbase;
    const int switch_step = 1000;
    double ifld_taken = 0.0, vmax = 0.0;
    for (int n = 0; n < 3000; ++n) {
        if (n == switch_step) c.mswitch = 1;
        net.step([&] {
            test::as_page_module("p.dta", [&] { c.call(); });
            breakers(0, 1e-4);
        });
        if (n == switch_step) {
            ifld_taken = c.ifld;
            c.ef = c.ifld;  // hold that field
        }
        if (n > 2000) vmax = std::max(vmax, std::fabs(vnode(1)));
    }
    const double want = test::saturating_field_current(1.1);
    EXPECT_NEAR(ifld_taken, want, 0.005 * want);
    EXPECT_NEAR(vmax / (std::sqrt(2.0) * d.vbase), 1.1, 0.03);
}

// Power control of the speed (imposed speed plus a correction): the error
// saturates at +-0.8 per unit, so a far-off power order gives the
// correction (0.25 (xa + xmd0) + X_sys) 0.8 / ptcon with X_sys = N /
// sysflt for sysflt between 0.1 N and 100 N.
TEST(MachineNetwork, PowerControlCorrectionSaturates) {
    const MachineData d;  // sysflt 10, ptcon 0.1
    for (double order : {1.0e6, -1.0e6}) {
        BreakerNetwork net(short_page(d.records()));
        MachineCall c;
        c.ipc = 1;
        c.pord = order;
        for (int n = 0; n < 3; ++n) {
            net.step([&] {
                test::as_page_module("p.dta", [&] { c.call(); });
                breakers(0, 1e-4);
            });
        }
        const double corr = (0.25 * (d.xa + d.d[0] - d.xa) + 1.0 / 10.0) * 0.8 / 0.1;
        EXPECT_NEAR(c.speed - c.wimp, order > 0 ? corr : -corr, 1e-9);
    }
}
