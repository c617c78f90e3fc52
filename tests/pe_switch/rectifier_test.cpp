// Diode circuits run through the real network step, with the switchings
// found and interpolated inside the steps by the event search, against
// closed forms computed here:
//  - a half-wave rectifier with an R-L load: conduction starts at the
//    voltage zero and ends at the conduction angle beta, the root of
//    sin(beta - phi) + sin(phi) exp(-beta / tan(phi)) = 0;
//  - a six-pulse bridge on a resistor: mean DC voltage (3 sqrt 3 / pi) Vpeak
//    through the divider of the load and the two conducting paths, and one
//    commutation every 1/(6 f);
//  - the inductor voltage of the rectifier's load after extinction, which
//    the trapezoidal rule leaves alternating in sign unless chatter removal
//    damps it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "casefiles/branches.h"
#include "casefiles/records.h"
#include "kernel/records.h"
#include "kernel/routines.h"
#include "models/sources.h"
#include "network/pe_switch.h"
#include "network/records.h"
#include "network/routines.h"
#include "support/fake_case.h"
#include "support/network_records.h"

using namespace korva;
using namespace korva::test;

namespace {

constexpr Int kSs = 1;
constexpr double kPi = 3.14159265358979323846;
constexpr double kRon = 0.01;
constexpr double kRoff = 1e6;

// A branch stamped as the branch input stamps it (off-diagonals and
// connections to ground only; the first step completes the diagonals);
// switch branches are not stamped.
Int add_branch(Int f, Int t, double r, double l, bool is_switch, double delt) {
    const Int b = ++int2_.NBR(kSs);
    auto& br = branches_;
    const CompanionTerms k = companion_terms(r, l, kNoCapacitor, delt);
    br.IEF(b, kSs) = f;
    br.IET(b, kSs) = t;
    br.RESISTOR(b, kSs) = to_logical(r > 0.0);
    br.INDUCTOR(b, kSs) = to_logical(l > 0.0);
    br.SWITCH(b, kSs) = to_logical(is_switch);
    br.G2L(b, kSs) = k.G2L;
    br.GEQ(b, kSs) = br.GEQD(b, kSs) = br.GEQON(b, kSs) = br.GEQOFF(b, kSs) = k.Geq;
    br.RLG(b, kSs) = k.RLG;
    br.RCG(b, kSs) = k.RCG;
    br.RCL(b, kSs) = k.RCL;
    br.RSC(b, kSs) = k.RSC;
    br.RSL(b, kSs) = k.RSL;
    int1_.SWFRAC(b, kSs) = 1.5;
    if (f != 0 && t != 0) fill_.NZMAP(f, t, kSs) = fill_.NZMAP(t, f, kSs) = 1;
    if (is_switch) {
        br.SWBR(++br.NSWBR(kSs), kSs) = b;
        return b;
    }
    if (f == 0 || t == 0) {
        s0_.GM(f + t, f + t, kSs) += k.Geq;
    } else {
        s0_.GM(f, t, kSs) += k.Geq;
        s0_.GM(t, f, kSs) += k.Geq;
    }
    return b;
}

struct Options {
    bool interpolate = true;
    bool extrapolate = true;
    bool remove_chatter = true;
};

// Subsystem 1 with `nodes` nodes and the given options, on step 0 of a
// start from data.
void new_network(Int nodes, double delt, const Options& o) {
    reset_network_records();
    reset_fake_case();
    s1_.DELT = delt;
    s1_.FINTIM = 1.0;
    int2_.NSS = 1;
    s0_.NBUS(kSs) = nodes;
    options_.INTERPOLATE(kSs) = to_logical(o.interpolate);
    options_.EXTRAPOLATE(kSs) = to_logical(o.extrapolate);
    options_.REMOVE_CHATTER(kSs) = to_logical(o.remove_chatter);
}

// Step n as the time step runs the network side: storage pointers reset,
// the case's network-side calls, the diagonals on the first step, the
// network solution.
void run_step(Int n, const std::function<void()>& dsdyn) {
    ctrl_.NSTEP = n;
    s1_.TIME = n * s1_.DELT;
    s1_.DATAINIT = s1_.RUNINIT = to_logical(n == 0);
    korva_resetdsd__();
    s1_.MAINPASS = kTrue;
    dsdyn();
    if (is_true(s1_.DATAINIT)) korva_buildgm__();
    intsolvi_();
}

// A diode (VFD 0) on branch b.
void diode(Int b) {
    Int ss = kSs, brn = b, gate = 1, type = 0;
    const Logical flag = kFalse;
    const double ron = kRon, roff = kRoff, tfire = 0.0, fbv = 1e5, rwv = 1e5, vfd = 0.0, text = 0.0;
    korva_peswitch2__(&ss, &brn, &ron, &roff, &gate, &tfire, &type, &flag, &fbv, &rwv, &vfd, &text);
}

// STOR(s+k) of the device record of branch b.
double device_slot(Int b, int k) {
    const Int i0 = branches_.THISBR(b, kSs);
    return s2_.STOR(storage_.STORI(i0 + kPeStorAt) + k);
}

bool closed(Int b) { return !is_true(branches_.OPENBR(b, kSs)); }

// Root of f in [a, b] where f changes sign, by bisection.
double bisect(const std::function<double(double)>& f, double a, double b) {
    double fa = f(a);
    for (int k = 0; k < 200 && b - a > 1e-15 * std::max(1.0, std::fabs(b)); ++k) {
        const double m = 0.5 * (a + b);
        const double fm = f(m);
        if ((fm < 0.0) == (fa < 0.0)) {
            a = m;
            fa = fm;
        } else {
            b = m;
        }
    }
    return 0.5 * (a + b);
}

// --- Half-wave rectifier -------------------------------------------------
//
// Source branch (ground to node 1, series Rs), diode from node 1 to node 2,
// R-L load from node 2 to ground.  The source is a source record
// (evaluated exactly at every solution instant).  It starts at a zero going
// negative, so that nothing rings before the first conduction, and turns
// positive half a period later, inside a step.
struct HalfWave {
    static constexpr double kF = 50.0;
    static constexpr double kW = 2.0 * kPi * kF;
    static constexpr double kVm = 1.0;      // kV
    static constexpr double kRs = 0.01;     // ohm
    static constexpr double kR = 10.0;      // ohm
    static constexpr double kL = 0.05;      // H
    static constexpr double kPhase = kPi;
    static constexpr double kDelt = 46e-6;

    Int src = 0, dio = 0, load = 0;

    explicit HalfWave(const Options& o) {
        new_network(2, kDelt, o);
        src = add_branch(0, 1, kRs, 0.0, false, kDelt);
        branches_.SOURCE(src, kSs) = kTrue;
        dio = add_branch(1, 2, 0.0, 0.0, true, kDelt);
        load = add_branch(2, 0, kR, kL, false, kDelt);
    }
    void step(Int n) const {
        run_step(n, [this] {
            Int ss = kSs, b = src;
            const Logical ac = kTrue;
            const double tramp = 0.0, mag = kVm, w = kW, phase = kPhase;
            korva_1pvsrc__(&ss, &b, &tramp, &ac, &mag, &w, &phase);
            diode(dio);
        });
    }
    // First upward zero of the source: Vm sin(w t + phase) = 0.
    static double first_zero() { return (2.0 * kPi - kPhase) / kW; }
};

// Conduction angle beta of a diode feeding R-L from the voltage zero, with
// R the whole series resistance of the conducting loop.
double conduction_angle(double r, double l, double w) {
    const double phi = std::atan(w * l / r);
    const double tan_phi = w * l / r;
    return bisect([&](double b) { return std::sin(b - phi) + std::sin(phi) * std::exp(-b / tan_phi); }, kPi,
                  2.0 * kPi);
}

struct Switching {
    double on = 0.0;   // instant of the turn-on (s+10 of the record)
    double off = 0.0;  // instant of the turn-off (s+11)
};

// Runs the rectifier for `steps` steps and returns its conduction
// intervals in order.
std::vector<Switching> run_half_wave(const HalfWave& c, Int steps,
                                     const std::function<void(Int)>& after = nullptr) {
    std::vector<Switching> intervals;
    bool was_closed = false;
    for (Int n = 0; n < steps; ++n) {
        c.step(n);
        const bool now = closed(c.dio);
        if (now && !was_closed) intervals.push_back({device_slot(c.dio, kPeTurnOnAt), 0.0});
        if (!now && was_closed && !intervals.empty()) intervals.back().off = device_slot(c.dio, kPeTurnOffAt);
        was_closed = now;
        if (after) after(n);
    }
    return intervals;
}

}  // namespace

TEST(HalfWaveRectifier, ExtinctionFallsAtTheConductionAngle) {
    for (const bool chatter : {false, true}) {
        SCOPED_TRACE(chatter ? "chatter removal on" : "chatter removal off");
        Options o;
        o.remove_chatter = chatter;
        const HalfWave c(o);
        const double period = 1.0 / HalfWave::kF;
        const Int steps = static_cast<Int>(2.9 * period / HalfWave::kDelt);
        const std::vector<Switching> got = run_half_wave(c, steps);

        // While conducting the loop holds Rs, the ON resistance and R.
        const double beta = conduction_angle(HalfWave::kRs + kRon + HalfWave::kR, HalfWave::kL, HalfWave::kW);
        const double t0 = HalfWave::first_zero();
        ASSERT_GE(got.size(), 2u);
        EXPECT_NEAR(got[0].on, t0, 0.01 * HalfWave::kDelt);
        // The next turn-ons are not compared: the load inductor in series
        // with the OFF resistance rings after each extinction (the
        // trapezoidal rule's undamped mode, see the chatter test), which
        // moves the diode voltage's zero by a few microseconds.  The current
        // builds up from zero, so the extinction does not feel it.
        for (std::size_t k = 0; k < 2; ++k) {
            SCOPED_TRACE(testing::Message() << "conduction " << k + 1);
            const double off = t0 + k * period + beta / HalfWave::kW;
            EXPECT_NEAR(got[k].off, off, 0.01 * HalfWave::kDelt);
        }
    }
}

// After extinction the inductor current is held near zero by the OFF
// resistance.  The trapezoidal rule then turns the inductor voltage at the
// extinction, the whole source voltage v_ext = Vm sin(beta), round every
// step with the factor rho = (1 - q) / (1 + q), q = DELT (R + Rs + ROFF) / 2L,
// close to -1; the values at the step ends, interpolated back from the
// extinction at fraction x of its step, alternate with the size
// |2x - 1| |v_ext| |rho|^k.  Chatter removal takes the state half a step
// on, where the alternation cancels, and leaves only (1 - |rho|) / 2 of it.
TEST(HalfWaveRectifier, ChatterRemovalStopsTheInductorVoltageAlternating) {
    const double r_loop = HalfWave::kRs + kRon + HalfWave::kR;
    const double beta = conduction_angle(r_loop, HalfWave::kL, HalfWave::kW);
    const double v_ext = std::fabs(HalfWave::kVm * std::sin(beta));
    const double t_ext = HalfWave::first_zero() + beta / HalfWave::kW;
    const double x = t_ext / HalfWave::kDelt - std::floor(t_ext / HalfWave::kDelt);
    const double q = HalfWave::kDelt * (HalfWave::kR + HalfWave::kRs + kRoff) / (2.0 * HalfWave::kL);
    const double rho = (1.0 - q) / (1.0 + q);

    for (const bool chatter : {false, true}) {
        SCOPED_TRACE(chatter ? "chatter removal on" : "chatter removal off");
        Options o;
        o.remove_chatter = chatter;
        const HalfWave c(o);
        // The inductor voltage at the end of every step after the step of
        // the first extinction, while the diode stays off.
        std::vector<double> vl;
        bool conducted = false;
        bool extinct = false;
        run_half_wave(c, static_cast<Int>(0.028 / HalfWave::kDelt), [&](Int) {
            if (!extinct) {
                conducted = conducted || closed(c.dio);
                extinct = conducted && !closed(c.dio);
                return;
            }
            if (!closed(c.dio) && vl.size() < 40) vl.push_back(branches_.V12L(c.load, kSs));
        });
        ASSERT_EQ(vl.size(), 40u);

        if (!chatter) {
            for (std::size_t k = 0; k < vl.size(); ++k) {
                const double size = std::fabs(2.0 * x - 1.0) * v_ext * std::pow(std::fabs(rho), k + 1.0);
                EXPECT_NEAR(std::fabs(vl[k]), size, 0.02 * size) << "step " << k + 1 << " after";
                if (k > 0) {
                    EXPECT_NE(vl[k] < 0.0, vl[k - 1] < 0.0) << "step " << k + 1 << " after";
                }
            }
        } else {
            double largest = 0.0;
            for (double v : vl) largest = std::max(largest, std::fabs(v));
            EXPECT_LT(largest, 0.01 * v_ext);
        }
    }
}

namespace {

// --- Six-pulse diode bridge ----------------------------------------------
//
// Phases a, b, c at nodes 1..3 (sources from ground with series Rs), DC
// poles at nodes 4 (+) and 5 (-), top diodes phase -> 4, bottom diodes
// 5 -> phase, load resistor 4 -> 5.  One period is 360 steps.
struct Bridge {
    static constexpr double kF = 60.0;
    static constexpr double kW = 2.0 * kPi * kF;
    static constexpr double kVp = 0.169831288833;  // phase peak of 208 V
    static constexpr double kRs = 0.01;
    static constexpr double kRl = 10.0;
    static constexpr double kDelt = 1.0 / (kF * 360.0);

    Int src[3] = {};
    Int top[3] = {};
    Int bottom[3] = {};
    Int load = 0;

    explicit Bridge(const Options& o) {
        new_network(5, kDelt, o);
        for (int k = 0; k < 3; ++k) {
            src[k] = add_branch(0, k + 1, kRs, 0.0, false, kDelt);
            branches_.SOURCE(src[k], kSs) = kTrue;
        }
        for (int k = 0; k < 3; ++k) top[k] = add_branch(k + 1, 4, 0.0, 0.0, true, kDelt);
        for (int k = 0; k < 3; ++k) bottom[k] = add_branch(5, k + 1, 0.0, 0.0, true, kDelt);
        load = add_branch(4, 5, kRl, 0.0, false, kDelt);
    }
    void step(Int n) const {
        run_step(n, [this] {
            Int ss = kSs;
            const Logical ac = kTrue;
            const double tramp = 0.0, mag = kVp, w = kW, phase = 0.0;
            korva_3phvsrc__(&ss, &src[0], &src[1], &src[2], &tramp, &ac, &mag, &w, &phase);
            for (Int b : top) diode(b);
            for (Int b : bottom) diode(b);
        });
    }
    static double phase_voltage(int k, double t) { return kVp * std::sin(kW * t - k * 2.0 * kPi / 3.0); }
};

}  // namespace

TEST(SixPulseBridge, MeanDcVoltageAndCommutationEverySixthOfAPeriod) {
    const Options o;
    const Bridge c(o);
    const Int per_period = 360;
    const double period = 1.0 / Bridge::kF;

    double sum = 0.0;
    Int samples = 0;
    std::vector<double> turn_ons;
    bool was_closed[6] = {};
    for (Int n = 0; n <= 4 * per_period; ++n) {
        c.step(n);
        const bool measured = n > per_period;  // from the second period on
        for (int d = 0; d < 6; ++d) {
            const Int b = d < 3 ? c.top[d] : c.bottom[d - 3];
            const bool now = closed(b);
            if (now && !was_closed[d] && measured) turn_ons.push_back(device_slot(b, kPeTurnOnAt));
            was_closed[d] = now;
        }
        if (measured) {
            sum += s0_.VNODE(4, kSs) - s0_.VNODE(5, kSs);
            ++samples;
        }
    }
    ASSERT_EQ(samples, 3 * per_period);

    // Two conducting paths of Rs and the ON resistance in series with the
    // load.
    const double divider = Bridge::kRl / (Bridge::kRl + 2.0 * (Bridge::kRs + kRon));
    const double mean = 3.0 * std::sqrt(3.0) / kPi * Bridge::kVp * divider;
    EXPECT_NEAR(sum / samples, mean, 2e-4 * mean);

    // Eighteen commutations in three periods, a sixth of a period apart.
    ASSERT_EQ(turn_ons.size(), 18u);
    std::sort(turn_ons.begin(), turn_ons.end());
    for (std::size_t k = 1; k < turn_ons.size(); ++k) {
        EXPECT_NEAR(turn_ons[k] - turn_ons[k - 1], period / 6.0, 0.01 * Bridge::kDelt) << k;
    }

    // Each turn-on falls where the incoming diode's voltage turns positive:
    // just before the natural crossing of its phase with the outgoing one,
    // by the drop of the conducting path.  A top diode n takes over from o
    // when v_n reaches V(4) = v_o - (Rs + Ron) I; a bottom diode n when v_n
    // falls to V(5) = v_o + (Rs + Ron) I, with I the current of the loop
    // through the two conducting phases.
    const double r = Bridge::kRs + kRon;
    const double loop = Bridge::kRl + 2.0 * r;
    auto v = Bridge::phase_voltage;
    for (double t_on : turn_ons) {
        // The natural crossing nearest to the turn-on: every 60 degrees
        // from 30 degrees.
        const double sixth = period / 6.0;
        const double first = period / 12.0;
        const double tc = first + std::round((t_on - first) / sixth) * sixth;
        // The phases at the crossing: the two that cross and the third.
        int cross[2] = {-1, -1};
        int other = -1;
        double best = 1e9;
        for (int i = 0; i < 3; ++i) {
            for (int j = i + 1; j < 3; ++j) {
                const double gap = std::fabs(v(i, tc) - v(j, tc));
                if (gap < best) {
                    best = gap;
                    cross[0] = i;
                    cross[1] = j;
                    other = 3 - i - j;
                }
            }
        }
        const bool top_group = v(other, tc) < v(cross[0], tc);
        // Incoming phase: rising for the top group, falling for the bottom.
        const double dt = 1e-7;
        const bool first_rises = v(cross[0], tc + dt) > v(cross[0], tc);
        const int in = top_group == first_rises ? cross[0] : cross[1];
        const int out = in == cross[0] ? cross[1] : cross[0];
        auto g = [&](double t) {
            const double i = top_group ? (v(out, t) - v(other, t)) / loop : (v(other, t) - v(out, t)) / loop;
            return top_group ? v(in, t) - (v(out, t) - r * i) : (v(out, t) + r * i) - v(in, t);
        };
        const double expected = bisect(g, tc - 0.25 * sixth, tc);
        EXPECT_NEAR(t_on, expected, 0.01 * Bridge::kDelt) << "crossing at " << tc;
        EXPECT_LT(expected, tc);
    }
}

namespace {

// A thyristor between a 1 kV DC source (1 ohm, ground to node 1) and a 10 ohm
// load (node 2 to ground), fired by one pulse on one step only.
struct FiredThyristor {
    static constexpr double kDelt = 50e-6;
    Int src = 0, thy = 0, load = 0;

    FiredThyristor() {
        new_network(2, kDelt, Options{});
        src = add_branch(0, 1, 1.0, 0.0, false, kDelt);
        branches_.SOURCE(src, kSs) = kTrue;
        branches_.EBR(src, kSs) = branches_.EBRD(src, kSs) = 1.0;
        thy = add_branch(1, 2, 0.0, 0.0, true, kDelt);
        load = add_branch(2, 0, 10.0, 0.0, false, kDelt);
    }
    void step(Int n, Int gate, double tfire) const {
        run_step(n, [&] {
            Int ss = kSs, brn = thy, type = 1;
            const Logical flag = kFalse;
            const double ron = kRon, roff = kRoff, fbv = 1e5, rwv = 1e5, vfd = 0.0, text = 0.0;
            korva_peswitch2__(&ss, &brn, &ron, &roff, &gate, &tfire, &type, &flag, &fbv, &rwv, &vfd, &text);
        });
    }
};

}  // namespace

// A pulse whose instant is the very start of the step (TFIRE = DELT) fires
// the thyristor in that step, also on a step whose TIME - DELT rounds below
// the step start (NSTEP - 1) * DELT that the network solution uses.
TEST(ThyristorFiring, APulseAtAnyInstantOfTheStepIsNotLost) {
    constexpr double kDelt = FiredThyristor::kDelt;
    Int n = 2;
    while (n * kDelt - kDelt >= (n - 1) * kDelt) ++n;
    const double start = (n - 1) * kDelt;
    const double on_current = 1.0 / (1.0 + kRon + 10.0);

    for (const double tfire : {kDelt, 0.5 * kDelt, 20e-6, 1e-9}) {
        SCOPED_TRACE(testing::Message() << "TFIRE " << tfire);
        const FiredThyristor c;
        for (Int k = 0; k < n; ++k) c.step(k, 0, 0.0);
        ASSERT_FALSE(closed(c.thy));
        c.step(n, 1, tfire);
        EXPECT_TRUE(closed(c.thy));
        // Fired at the pulse (an event at the very start of the interval is
        // taken a ten-thousandth of the step in).
        const double at = std::max(n * kDelt - tfire, start + 1e-4 * kDelt);
        EXPECT_NEAR(device_slot(c.thy, kPeTurnOnAt), at, 1e-9 * kDelt);
        // The current at the end of the step is the ON-state current.
        EXPECT_NEAR(branches_.CBR(c.thy, kSs), on_current, 1e-9);
        // The pulse is gone; the thyristor keeps conducting.
        for (Int k = n + 1; k < n + 4; ++k) {
            c.step(k, 0, 0.0);
            EXPECT_TRUE(closed(c.thy));
        }
    }
}
