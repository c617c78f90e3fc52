// The six-pulse valve group through the real network solution and the
// power-electronic switch: an ideal 100 kV, 50 Hz source behind its
// commutation inductance feeds the bridge, whose DC side is a smoothing
// reactor and a resistor (the current is nearly constant).  Against the
// closed forms of a line-commutated rectifier:
//   Vd = (3 sqrt 2 / pi) V_LL cos(alpha) - 3 w Lc Id / pi,
//   cos(alpha) - cos(alpha + mu) = 2 w Lc Id / (sqrt 2 V_LL),
//   gamma = 180 - alpha - mu (degrees);
// the measured firing angle within one step of the order; blocking and the
// bypass pair; the 30-degree shift of MODE -2 against MODE -1; and the
// twelve-pulse pair whose AC currents, one group's taken through a
// 30-degree transformer connection, cancel the 5th and 7th harmonics.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>
#include <vector>

#include "apparatus_network.h"
#include "models/sources.h"
#include "models/valve_group.h"
#include "network/pe_switch.h"
#include "network/records.h"
#include "support/abort_capture.h"
#include "support/block_harness.h"

using namespace korva;
using namespace korva::test;

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDelt = 20e-6;
constexpr double kF = 50.0;
constexpr double kW = 2.0 * kPi * kF;
constexpr double kVll = 100.0;                                 // kV RMS
constexpr double kPeak = kVll * 0.816496580927726;             // phase peak
constexpr double kLc = 0.01;                                   // H
constexpr double kRdc = 100.0, kLdc = 1.0;                     // DC load
constexpr int kCycle = 1000;                                   // steps per period

// One bridge on AC bus (a, a+1, a+2) with DC nodes p (+) and m (-).
struct Bridge {
    std::array<Int, 6> valve{};
    Int load = 0;
    Int p = 0, m = 0;
};

// Valves in firing order: 1 A+, 2 C-, 3 B+, 4 A-, 5 C+, 6 B- (valves k
// and k + 3 on one phase); an upper valve from its phase to p, a lower
// valve from m to its phase.
Bridge add_bridge(Int a, Int p, Int m) {
    Bridge b;
    b.p = p;
    b.m = m;
    const Int ph[3] = {a, a + 1, a + 2};
    b.valve[0] = app_switch_branch(ph[0], p, 1e-8);
    b.valve[1] = app_switch_branch(m, ph[2], 1e-8);
    b.valve[2] = app_switch_branch(ph[1], p, 1e-8);
    b.valve[3] = app_switch_branch(m, ph[0], 1e-8);
    b.valve[4] = app_switch_branch(ph[2], p, 1e-8);
    b.valve[5] = app_switch_branch(m, ph[1], 1e-8);
    b.load = app_branch(p, m, kRdc, kLdc);
    return b;
}

// An ideal source at nodes a..a+2 (behind 1 milliohm) and the commutation
// inductances from there to the converter bus c..c+2; the valve groups
// measure the source nodes.
struct Source {
    std::array<Int, 3> br{};
    std::array<Int, 3> lc{};
    double phase = 0.0;
};

Source add_source(Int a, Int c, double phase) {
    Source s;
    s.phase = phase;
    for (Int k = 0; k < 3; ++k) {
        s.br[k] = app_branch(0, a + k, 0.001);
        branches_.SOURCE(s.br[k], kAppSs) = kTrue;
        s.lc[k] = app_branch(a + k, c + k, 0.0, kLc);
    }
    return s;
}

void drive(const Source& s) {
    Int ss = kAppSs;
    const Logical ac = kTrue;
    const double tramp = 0.0, mag = kPeak, w = kW;
    korva_3phvsrc__(&ss, &s.br[0], &s.br[1], &s.br[2], &tramp, &ac, &mag, &w, &s.phase);
}

struct Angles {
    double alpha = 0.0, gamma = 0.0;
};

void group(const Bridge& b, Int a, double aord_deg, Int mode, Int iblk, Angles& out) {
    const Int ss = kAppSs, na = a, nb = a + 1, nc = a + 2, kp = 0;
    const double aord = aord_deg * kPi / 180.0, gp = 10.0, gi = 50.0, f0 = kF;
    const double ron = 0.01, roff = 1e8, vfd = 0.0, vbrk = 1e5, text = 0.0;
    g6p200_(&ss, &na, &nb, &nc, &b.valve[0], &b.valve[1], &b.valve[2], &b.valve[3], &b.valve[4], &b.valve[5],
            &aord, &gp, &gi, &f0, &iblk, &kp, &mode, &out.alpha, &out.gamma, &ron, &roff, &vfd, &vbrk, &text);
}

double device_slot(Int b, int k) {
    const Int i0 = branches_.THISBR(b, kAppSs);
    return s2_.STOR(storage_.STORI(i0 + kPeStorAt) + k);
}

double mean(const std::vector<double>& x) {
    double s = 0.0;
    for (double v : x) s += v;
    return s / static_cast<double>(x.size());
}

// Harmonic h of samples over whole periods (complex amplitude).
std::complex<double> harmonic(const std::vector<double>& x, int h) {
    std::complex<double> s = 0.0;
    const double n = static_cast<double>(x.size());
    for (std::size_t k = 0; k < x.size(); ++k) s += x[k] * std::polar(1.0, -2.0 * kPi * h * k / kCycle);
    return 2.0 * s / n;
}

}  // namespace

TEST(ValveGroup, RectifierDcVoltageFiringAndExtinctionAngles) {
    for (const double alpha_deg : {15.0, 30.0, 50.0}) {
        SCOPED_TRACE(testing::Message() << "alpha " << alpha_deg);
        new_app_network(8, kDelt);
        const Source src = add_source(1, 4, 0.0);
        const Bridge b = add_bridge(4, 7, 8);
        Angles ang;
        std::vector<double> vd, id;
        const int steps = 30 * kCycle;
        for (int n = 0; n < steps; ++n) {
            app_step(n, [&] {
                drive(src);
                group(b, 1, alpha_deg, -1, 1, ang);
            });
            if (n >= steps - 2 * kCycle) {
                vd.push_back(app_v(7) - app_v(8));
                id.push_back(branches_.CBR(b.load, kAppSs));
            }
        }
        const double i_dc = mean(id);
        const double alpha = alpha_deg * kPi / 180.0;
        const double xc = kW * kLc;
        const double want_vd = 3.0 * std::sqrt(2.0) / kPi * kVll * std::cos(alpha) - 3.0 * xc * i_dc / kPi;
        EXPECT_NEAR(mean(vd), want_vd, 0.01 * want_vd);
        // Every valve fires at the order: within one step of it.
        EXPECT_NEAR(ang.alpha, alpha, kW * kDelt);
        const double mu = std::acos(std::cos(alpha) - 2.0 * xc * i_dc / (std::sqrt(2.0) * kVll)) - alpha;
        EXPECT_NEAR(ang.gamma, kPi - alpha - mu, 2.0 * kPi / 180.0) << "mu " << mu * 180.0 / kPi;
    }
}

// Blocking all valves lets the DC current die; the bypass pair (IBLK -7)
// fires the last fired valve and the other valve of its phase, which short
// the DC side: the DC voltage falls to the pair's drop, and the extinction
// angle reads 0 (both valves of one phase conduct).
TEST(ValveGroup, BlockingAndBypassPair) {
    for (const Int iblk : {0, -7}) {
        SCOPED_TRACE(iblk);
        new_app_network(8, kDelt);
        const Source src = add_source(1, 4, 0.0);
        const Bridge b = add_bridge(4, 7, 8);
        Angles ang;
        const int change = 10 * kCycle + 123;
        const int steps = change + 3 * kCycle / 2;  // the pair takes over within a cycle
        for (int n = 0; n < steps; ++n) {
            app_step(n, [&] {
                drive(src);
                group(b, 1, 20.0, -1, n < change ? 1 : iblk, ang);
            });
        }
        std::vector<int> closed;
        for (int k = 0; k < 6; ++k) {
            if (!is_true(branches_.OPENBR(b.valve[k], kAppSs))) closed.push_back(k + 1);
        }
        const double i_dc = branches_.CBR(b.load, kAppSs);
        if (iblk == 0) {
            EXPECT_TRUE(closed.empty());
            EXPECT_NEAR(i_dc, 0.0, 1e-3);
        } else {
            ASSERT_EQ(closed.size(), 2u);
            EXPECT_EQ(closed[1] - closed[0], 3);  // both valves of one phase
            // The DC current returns through the pair: V(-) above V(+) by
            // the drop across two ON resistances.
            EXPECT_NEAR(app_v(7) - app_v(8), -2.0 * 0.01 * i_dc, 1e-6);
            EXPECT_GT(i_dc, 0.0);
            EXPECT_EQ(ang.gamma, 0.0);  // both valves of one phase conduct
        }
    }
}

// MODE -2 fires each valve 30 degrees after MODE -1 for the same order, and
// measures the same firing angle from its own (30-degree later)
// commutation voltage.  Two bridges on one AC bus.
TEST(ValveGroup, ModeMinusTwoFiresThirtyDegreesAfterModeMinusOne) {
    new_app_network(10, kDelt);
    const Source src = add_source(1, 4, 0.0);
    const Bridge b1 = add_bridge(4, 7, 8);
    const Bridge b2 = add_bridge(4, 9, 10);
    Angles a1, a2;
    const int steps = 12 * kCycle;
    for (int n = 0; n < steps; ++n) {
        app_step(n, [&] {
            drive(src);
            group(b1, 1, 25.0, -1, 1, a1);
            group(b2, 1, 25.0, -2, 1, a2);
        });
    }
    for (int k = 0; k < 6; ++k) {
        SCOPED_TRACE(k + 1);
        const double t1 = device_slot(b1.valve[k], kPeTurnOnAt);
        double t2 = device_slot(b2.valve[k], kPeTurnOnAt);
        if (t2 < t1) t2 += 1.0 / kF;
        EXPECT_NEAR((t2 - t1) * kW, kPi / 6.0, kW * kDelt);
    }
    EXPECT_NEAR(a1.alpha, 25.0 * kPi / 180.0, kW * kDelt);
    EXPECT_NEAR(a2.alpha, 25.0 * kPi / 180.0, kW * kDelt);
}

// Twelve-pulse pair: the second bridge is fed from a source 30 degrees
// behind the first (the secondary of a 30-degree transformer connection);
// both groups measure the first source, the second with MODE -2, which
// fires 30 degrees later.  Taken back to the first source through the
// connection (i' = (i_A - i_B)/sqrt 3 brings a positive-sequence set
// lagging 30 degrees into phase and turns a negative-sequence one 30
// degrees the other way), its 5th and 7th harmonics oppose those of the
// first bridge; the 11th and 13th add.
TEST(ValveGroup, TwelvePulsePairCancelsTheFifthAndSeventh) {
    new_app_network(16, kDelt);
    const Source s1 = add_source(1, 4, 0.0);
    const Source s2 = add_source(7, 10, -kPi / 6.0);
    const Bridge b1 = add_bridge(4, 13, 14);
    const Bridge b2 = add_bridge(10, 15, 16);
    Angles a1, a2;
    std::vector<double> i1, i2;
    const int steps = 30 * kCycle;
    for (int n = 0; n < steps; ++n) {
        app_step(n, [&] {
            drive(s1);
            drive(s2);
            group(b1, 1, 20.0, -1, 1, a1);
            group(b2, 1, 20.0, -2, 1, a2);
        });
        if (n >= steps - 2 * kCycle) {
            i1.push_back(branches_.CBR(s1.br[0], kAppSs));
            i2.push_back((branches_.CBR(s2.br[0], kAppSs) - branches_.CBR(s2.br[1], kAppSs)) / std::sqrt(3.0));
        }
    }
    const auto h1 = harmonic(i1, 1), h1b = harmonic(i2, 1);
    // The connection brings the fundamentals into phase.
    EXPECT_NEAR(std::arg(h1b / h1), 0.0, 0.02);
    std::vector<double> sum(i1.size());
    for (std::size_t k = 0; k < sum.size(); ++k) sum[k] = i1[k] + i2[k];
    const double fund = std::abs(harmonic(sum, 1));
    for (const int h : {5, 7}) {
        SCOPED_TRACE(h);
        const double six = std::abs(harmonic(i1, h)) + std::abs(harmonic(i2, h));
        EXPECT_GT(six, 0.05 * fund);
        EXPECT_LT(std::abs(harmonic(sum, h)), 0.05 * six);
    }
    for (const int h : {11, 13}) {
        SCOPED_TRACE(h);
        EXPECT_GT(std::abs(harmonic(sum, h)), 0.02 * fund);
        EXPECT_GT(std::abs(harmonic(sum, h)), 5.0 * std::abs(harmonic(sum, 5)));
        EXPECT_GT(std::abs(harmonic(sum, h)), 5.0 * std::abs(harmonic(sum, 7)));
    }
}

TEST(ValveGroup, RefusesBadModeFrequencyAndAMissingLeader) {
    use_console();
    struct Bad {
        const char* name;
        Int mode;
        double f0;
        Int branch;
    };
    const Bad cases[] = {{"MODE 4", 4, 50.0, 1}, {"MODE -3", -3, 50.0, 1}, {"F0 0", -1, 0.0, 1},
                         {"MODE 2 without a group before it", 2, 50.0, 1}, {"branch out of range", -1, 50.0, 99}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        new_app_network(5, kDelt);
        const Bridge b = add_bridge(1, 4, 5);
        Bridge bad = b;
        bad.valve[0] = c.branch;
        const Ended e = run_capturing([&] {
            app_step(0, [&] {
                const Int ss = kAppSs, na = 1, nb = 2, nc = 3, kp = 0, iblk = 1;
                const double aord = 0.3, gp = 10.0, gi = 50.0;
                const double ron = 0.01, roff = 1e8, vfd = 0.0, vbrk = 1e5, text = 0.0;
                double alpha = 0.0, gamma = 0.0;
                g6p200_(&ss, &na, &nb, &nc, &bad.valve[0], &bad.valve[1], &bad.valve[2], &bad.valve[3],
                        &bad.valve[4], &bad.valve[5], &aord, &gp, &gi, &c.f0, &iblk, &kp, &c.mode, &alpha, &gamma,
                        &ron, &roff, &vfd, &vbrk, &text);
            });
        });
        EXPECT_TRUE(e.aborted);
        EXPECT_EQ(e.routine, "G6P200");
    }
}

// tvplo3_ on a balanced set: the frequency settles at the set's, and the
// angle advances by w DELT per step, locked to the set (its error term
// sin(theta) v_beta + cos(theta) v_alpha goes to zero).
TEST(Tvplo3, LocksToABalancedSet) {
    BlockHarness h(kDelt, Claim{.stor = 3});
    const double gp = 50.0, gi = 500.0, vbas = 100.0, f0 = kF;
    const double f_set = 51.0;
    double freq = 0.0, theta = 0.0;
    for (int n = 0; n < 20 * kCycle; ++n) {
        h.step([&](int step) {
            if (step == 0) s2_.STOR(s2_.NEXC + 3) = 1.0 / vbas;  // the caller's scale
            const double t = step * kDelt, w = 2.0 * kPi * f_set;
            const double va = kPeak * std::sin(w * t), vb = kPeak * std::sin(w * t - 2.0 * kPi / 3.0),
                         vc = kPeak * std::sin(w * t + 2.0 * kPi / 3.0);
            tvplo3_(&va, &vb, &vc, &gp, &gi, &vbas, &f0, &freq, &theta);
            return theta;
        });
    }
    EXPECT_NEAR(freq, f_set, 0.01);
    EXPECT_TRUE(h.faults().empty()) << h.report();
}

// A group in MODE 3 takes the oscillator of the group called just before
// it (its record ends where this one begins) without an offset, one in
// MODE 2 with -60 degrees: against a leader at MODE -1 (-30 degrees), the
// MODE 3 group fires 30 degrees earlier and the MODE 2 group 30 degrees
// later.  A negative GP freezes the pulses of the last call.
TEST(ValveGroup, FollowersTakeTheLeadersOscillator) {
    for (const Int mode : {3, 2}) {
        SCOPED_TRACE(mode);
        new_app_network(10, kDelt);
        const Source src = add_source(1, 4, 0.0);
        const Bridge b1 = add_bridge(4, 7, 8);
        const Bridge b2 = add_bridge(4, 9, 10);
        Angles a1, a2;
        for (int n = 0; n < 8 * kCycle; ++n) {
            app_step(n, [&] {
                drive(src);
                group(b1, 1, 40.0, -1, 1, a1);
                group(b2, 1, 40.0, mode, 1, a2);
            });
        }
        const double shift = mode == 3 ? -kPi / 6.0 : kPi / 6.0;
        for (int k = 0; k < 6; ++k) {
            SCOPED_TRACE(k + 1);
            const double t1 = device_slot(b1.valve[k], kPeTurnOnAt);
            double d = (device_slot(b2.valve[k], kPeTurnOnAt) - t1) * kW;
            while (d > kPi) d -= 2.0 * kPi;
            while (d < -kPi) d += 2.0 * kPi;
            EXPECT_NEAR(d, shift, kW * kDelt);
        }
    }
}

TEST(ValveGroup, NegativeGainRepeatsTheLastPulses) {
    new_app_network(8, kDelt);
    const Source src = add_source(1, 4, 0.0);
    const Bridge b = add_bridge(4, 7, 8);
    Angles ang;
    const int freeze = 4 * kCycle + 7;
    std::array<double, 6> frozen{};
    for (int n = 0; n < freeze + 300; ++n) {
        app_step(n, [&] {
            drive(src);
            if (n < freeze) {
                group(b, 1, 20.0, -1, 1, ang);
                return;
            }
            const Int before = s2_.NEXC;
            const Int ss = kAppSs, na = 1, nb = 2, nc = 3, kp = 0, iblk = 1, mode = -1;
            const double aord = 20.0 * kPi / 180.0, gp = -1.0, gi = 50.0, f0 = kF;
            const double ron = 0.01, roff = 1e8, vfd = 0.0, vbrk = 1e5, text = 0.0;
            g6p200_(&ss, &na, &nb, &nc, &b.valve[0], &b.valve[1], &b.valve[2], &b.valve[3], &b.valve[4],
                    &b.valve[5], &aord, &gp, &gi, &f0, &iblk, &kp, &mode, &ang.alpha, &ang.gamma, &ron, &roff, &vfd,
                    &vbrk, &text);
            EXPECT_EQ(s2_.NEXC - before, 200);
            for (int k = 0; k < 6; ++k) {
                const double pulse = s2_.STOR(before + 32 + k);
                if (n == freeze) frozen[k] = pulse;
                EXPECT_EQ(pulse, frozen[k]) << "valve " << k + 1 << ", step " << n;
            }
            EXPECT_EQ(s2_.STOR(before + 40), kF);  // FMEAS reported as F0
        });
    }
}

// IBLK -3 blocks valve 3 only (its last turn-on stays before the block,
// the others go on firing); an order below 0 fires as 0 and one above
// 2 pi as 2 pi.
TEST(ValveGroup, SingleValveBlockAndOrderLimits) {
    {
        SCOPED_TRACE("IBLK -3");
        new_app_network(8, kDelt);
        const Source src = add_source(1, 4, 0.0);
        const Bridge b = add_bridge(4, 7, 8);
        Angles ang;
        const int block = 5 * kCycle;
        for (int n = 0; n < block + 3 * kCycle; ++n) {
            app_step(n, [&] {
                drive(src);
                group(b, 1, 20.0, -1, n < block ? 1 : -3, ang);
            });
        }
        const double t_block = block * kDelt;
        for (int k = 0; k < 6; ++k) {
            const double on = device_slot(b.valve[k], kPeTurnOnAt);
            if (k == 2) {
                EXPECT_LT(on, t_block) << "valve 3";
            } else {
                EXPECT_GT(on, t_block + kCycle * kDelt) << "valve " << k + 1;
            }
        }
    }
    std::array<double, 2> first_on{};
    const double orders[2][2] = {{-20.0, 0.0}, {400.0, 360.0}};
    for (const auto& pair : orders) {
        for (int j = 0; j < 2; ++j) {
            new_app_network(8, kDelt);
            const Source src = add_source(1, 4, 0.0);
            const Bridge b = add_bridge(4, 7, 8);
            Angles ang;
            for (int n = 0; n < 3 * kCycle; ++n) {
                app_step(n, [&] {
                    drive(src);
                    group(b, 1, pair[j], -1, 1, ang);
                });
            }
            first_on[j] = device_slot(b.valve[0], kPeTurnOnAt);
        }
        EXPECT_EQ(first_on[0], first_on[1]) << pair[0] << " against " << pair[1];
    }
}
