// Energising saturating UMEC cores of every type, as a user studies inrush:
// 25 kV at 50 Hz switched on at a voltage zero of phase A, saturation on
// from the first step (or ramped in), two periods.  Every open or loaded winding
// stays within twice the voltage its turns give from the source from the
// first step on, and the driven windings' whole current (TWCUR + UMINJ,
// the current of the source) follows the same core run at a twentieth of
// the step without chatter removal.  With its other windings open, a core
// driven three-phase carries at every step the winding currents of its
// magnetic circuit, solved here at the fluxes of its driven limbs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "energisation.h"
#include "knee_core.h"
#include "transformer_oracle.h"

using namespace korva;

namespace {

using test::Drive;
using test::Energisation;
using test::Load;
using test::driven;
using test::energise;
using test::is_driven;
using test::whole_current;

constexpr double kPi = test::kEnergisePi;
constexpr double kOmega = test::kEnergiseOmega;
constexpr double kMag = test::kEnergiseMag;
constexpr double kTurns = 100.0;
constexpr double kDelt = 50e-6;
constexpr int kFine = 20;  // the reference runs at kDelt / kFine

struct Row {
    Energisation e;
    double rms;  // kA
};

// Each energisation at 50 us to 40 ms (two periods of inrush), from step
// 1: every winding not driven within 2 x 25 kV (all windings have the same
// turns), and the driven windings' whole current within `rms` (RMS over
// the steps and the driven windings) of the run at 2.5 us without chatter
// removal, whose inrush peak shows that the core saturates.
void check_energisations(const std::vector<Row>& rows) {
    constexpr double kFinish = 0.04;
    test::ScratchDir dir{test::ScratchDir::Use::case_dir};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.e.what);
        const test::CaseTrace run = energise(dir, r.e, kDelt, true, 0.0, kFinish);
        const test::CaseTrace fine = energise(dir, r.e, kDelt / kFine, false, kDelt, kFinish);
        ASSERT_FALSE(run.ended.aborted) << run.ended.out;
        ASSERT_FALSE(fine.ended.aborted) << fine.ended.out;
        ASSERT_EQ(run.steps.size(), fine.steps.size());
        const int nw = test::core_shape_of(r.e.type).windings;
        double worst = 0.0;  // kV, of a winding not driven
        double squares = 0.0;
        double peak = 0.0;
        int count = 0;
        for (std::size_t k = 0; k < run.steps.size(); ++k) {
            const test::StepState& s = run.steps[k];
            for (int w = 1; w <= nw; ++w) {
                ASSERT_TRUE(std::isfinite(s.v[w - 1]) && std::isfinite(whole_current(s, w))) << "step " << k;
                if (k >= 1 && !is_driven(r.e, w)) worst = std::max(worst, std::fabs(s.v[w - 1]));
            }
            for (const int w : driven(r.e)) {
                const double want = whole_current(fine.steps[k], w);
                squares += (whole_current(s, w) - want) * (whole_current(s, w) - want);
                peak = std::max(peak, std::fabs(want));
                ++count;
            }
        }
        EXPECT_LT(worst, 2.0 * kMag);
        EXPECT_GT(peak, 1.0);
        EXPECT_LT(std::sqrt(squares / count), r.rms);
    }
}

}  // namespace

// Every core type driven on winding 1, its other windings open (1e9 ohm)
// or on 1 kohm.
TEST(UmecEnergise, EveryCoreTypeDrivenOnOneWindingStaysBoundedAndFollowsItsFineStepRun) {
    const double rms = 0.002;
    check_energisations({
        {{"type 0, open", 0, Drive::winding1, Load::open}, rms},
        {{"type 0, 1 kohm", 0, Drive::winding1, Load::kohm}, rms},
        {{"type 1, open", 1, Drive::winding1, Load::open}, rms},
        {{"type 1, 1 kohm", 1, Drive::winding1, Load::kohm}, rms},
        {{"type 2, open", 2, Drive::winding1, Load::open}, rms},
        {{"type 2, 1 kohm", 2, Drive::winding1, Load::kohm}, rms},
        {{"type 3, open", 3, Drive::winding1, Load::open}, rms},
        {{"type 3, 1 kohm", 3, Drive::winding1, Load::kohm}, rms},
        {{"type 4, open", 4, Drive::winding1, Load::open}, rms},
        {{"type 4, 1 kohm", 4, Drive::winding1, Load::kohm}, rms},
        {{"type 5, open", 5, Drive::winding1, Load::open}, rms},
        {{"type 5, 1 kohm", 5, Drive::winding1, Load::kohm}, rms},
    });
}

// The three-legged cores (types 0, 1, 2) driven three-phase on windings 1,
// 3, 5, the others open (no branch), on 1 kohm, open with saturation ramped
// in, or open with the sources behind 0.5 ohm + 10 mH.  The sources of
// phases B and C start away from their zero, which the first step sees as a
// flux offset of DELT/2 times their voltage: in saturation most of the
// difference to the fine run.
class ThreePhaseEnergisation : public ::testing::TestWithParam<int> {};

TEST_P(ThreePhaseEnergisation, StaysBoundedAndFollowsItsFineStepRun) {
    const int type = GetParam();
    const double rms = 0.01;
    check_energisations({
        {{"open", type, Drive::three_phase, Load::none}, rms},
        {{"1 kohm", type, Drive::three_phase, Load::kohm}, rms},
        {{"open, ramp", type, Drive::three_phase, Load::open, true}, rms},
        {{"open, behind 0.5 ohm + 10 mH", type, Drive::three_phase, Load::open, false, true}, rms},
    });
}

INSTANTIATE_TEST_SUITE_P(UmecEnergise, ThreePhaseEnergisation, ::testing::Values(0, 1, 2),
                         [](const ::testing::TestParamInfo<int>& info) { return "CoreType" + std::to_string(info.param); });

namespace {

// The magnetic circuit of core types 0, 1 and 2, written out here from
// their node-branch incidence: six windings on limbs 1..6, their leakage
// branches 7..12, and the yokes, outer limbs and air paths from 13 on; the
// iron branches on the knee curve.  With the fluxes of the driven limbs
// given and the other windings carrying no current, the MMFs u of the six
// magnetic nodes make the fluxes meet at every node; Newton's steps, cut
// back until the imbalance falls, find them.
class SixWindingCircuit {
public:
    explicit SixWindingCircuit(int type) : type_(type) {
        auto put = [this](int node, int branch, double sign) { a_(node, branch) = sign; };
        if (type == 0) {
            for (int l = 1; l <= 3; ++l) {
                put(2 * l - 1, 2 * l - 1, 1), put(2 * l - 1, 2 * l + 5, -1), put(2 * l - 1, 12 + l, -1);
                put(2 * l, 2 * l - 1, -1), put(2 * l, 2 * l, 1), put(2 * l, 2 * l + 5, 1), put(2 * l, 2 * l + 6, -1);
            }
            return;
        }
        put(1, 1, 1), put(1, 7, -1), put(1, 13, -1), put(1, 15, -1), put(2, 1, -1), put(2, 2, 1), put(2, 7, 1);
        put(2, 8, -1), put(3, 3, 1), put(3, 9, -1), put(3, 13, 1), put(3, 14, 1), put(3, 16, -1), put(4, 3, -1);
        put(4, 4, 1), put(4, 9, 1), put(4, 10, -1), put(5, 5, 1), put(5, 11, -1), put(5, 14, -1), put(5, 17, -1);
        put(6, 5, -1), put(6, 6, 1), put(6, 11, 1), put(6, 12, -1);
        if (type == 2) put(1, 18, -1), put(5, 19, -1);
    }

    // The currents (kA) of windings 1, 3 and 5, whose limbs carry the
    // fluxes phi (Wb), windings 2, 4 and 6 open.
    std::vector<double> currents(const double (&phi)[3]) const {
        std::vector<double> u(6, 0.0);
        std::vector<double> r = imbalance(u, phi, nullptr);
        for (int it = 0; it < 100 && norm(r) > 1e-15; ++it) {
            test::Matrix j(6, 6);
            imbalance(u, phi, &j);
            std::vector<double> du = test::inverse(j) * r;
            double step = 1.0;
            for (;;) {
                std::vector<double> next = u;
                for (int k = 0; k < 6; ++k) next[static_cast<std::size_t>(k)] -= step * du[static_cast<std::size_t>(k)];
                std::vector<double> rn = imbalance(next, phi, nullptr);
                if (norm(rn) < norm(r) || step < 1e-12) {
                    u = next;
                    r = rn;
                    break;
                }
                step *= 0.5;
            }
        }
        std::vector<double> out;
        for (int w : {1, 3, 5}) {
            const double f = kLimbLength * test::knee_h(phi[w / 2] / kLimbArea) + across(u, w);
            out.push_back(f / (1000.0 * kTurns));
        }
        return out;
    }

private:
    static constexpr double kLimbArea = 0.5, kLimbLength = 3.0, kYokeArea = 0.4, kYokeLength = 2.0;
    static constexpr double kOuterArea = 0.3, kOuterLength = 4.0, kAir = 1e-6, kLeak = 2e-6;

    int branches() const { return type_ == 0 ? 15 : type_ == 1 ? 17 : 19; }
    // (A' u) of branch b.
    double across(const std::vector<double>& u, int b) const {
        double s = 0.0;
        for (int n = 1; n <= 6; ++n) s += a_(n, b) * u[static_cast<std::size_t>(n - 1)];
        return s;
    }
    // Flux of branch b (not a driven limb) at the MMF drop d, and its slope.
    double flux(int b, double d, double* slope) const {
        double area = 0.0, length = 0.0;
        if (b <= 6) {
            area = kLimbArea, length = kLimbLength;
        } else if (b <= 12) {
            *slope = kLeak;
            return kLeak * d;
        } else if (b <= 14 || type_ == 0 || (type_ == 2 && (b == 15 || b == 17))) {
            const bool outer = type_ == 2 && b >= 15;
            area = outer ? kOuterArea : kYokeArea;
            length = outer ? kOuterLength : kYokeLength;
        } else {
            *slope = kAir;
            return kAir * d;
        }
        double mu = 0.0;
        const double phi = area * test::knee_b(d / length, &mu);
        *slope = mu * area / length;
        return phi;
    }
    // The flux each node gathers, and in j its derivative by u.
    std::vector<double> imbalance(const std::vector<double>& u, const double (&phi)[3], test::Matrix* j) const {
        std::vector<double> r(6, 0.0);
        for (int b = 1; b <= branches(); ++b) {
            double f = 0.0;
            double slope = 0.0;
            if (b <= 5 && b % 2 == 1) {
                f = phi[b / 2];
            } else {
                f = flux(b, -across(u, b), &slope);
            }
            for (int n = 1; n <= 6; ++n) {
                r[static_cast<std::size_t>(n - 1)] += a_(n, b) * f;
                if (j == nullptr) continue;
                for (int m = 1; m <= 6; ++m) (*j)(n, m) -= a_(n, b) * slope * a_(m, b);
            }
        }
        return r;
    }
    static double norm(const std::vector<double>& r) {
        double s = 0.0;
        for (double x : r) s = std::max(s, std::fabs(x));
        return s;
    }

    int type_;
    test::Matrix a_{6, 19};
};

}  // namespace

// A core of type 0, 1 or 2 driven three-phase, windings 2, 4 and 6 open
// (no branch), chatter removal off: at every step the winding currents of
// the driven windings are those of the magnetic circuit at the fluxes the
// step gives their limbs (the trapezoidal integrals of the source
// voltages, which start with DELT/2 times the first one).  A core that
// lagged a change of segment, or took another segment than its operating
// point's, would show it at the step.
TEST(UmecEnergise, AThreePhaseCoreCarriesTheCurrentsOfItsMagneticCircuitAtEveryStep) {
    test::ScratchDir dir{test::ScratchDir::Use::case_dir};
    for (const int type : {0, 1, 2}) {
        SCOPED_TRACE("core type " + std::to_string(type));
        const Energisation e{"three-phase, open", type, Drive::three_phase, Load::none};
        const test::CaseTrace run = energise(dir, e, kDelt, false);
        ASSERT_FALSE(run.ended.aborted) << run.ended.out;
        const SixWindingCircuit circuit(type);
        double phi[3] = {};
        double v_before[3] = {};
        double worst = 0.0;
        double peak = 0.0;
        for (std::size_t k = 0; k < run.steps.size(); ++k) {
            const test::StepState& s = run.steps[k];
            for (int j = 0; j < 3; ++j) {
                const double v = kMag * std::sin(kOmega * s.time - 2.0 * kPi / 3.0 * j);
                ASSERT_NEAR(s.v[2 * j], v, 1e-9 * kMag);
                phi[j] += (v + v_before[j]) * kDelt / 2.0 * 1000.0 / kTurns;
                v_before[j] = v;
            }
            const std::vector<double> want = circuit.currents(phi);
            for (int j = 0; j < 3; ++j) {
                worst = std::max(worst, std::fabs(whole_current(s, 2 * j + 1) - want[static_cast<std::size_t>(j)]));
                peak = std::max(peak, std::fabs(want[static_cast<std::size_t>(j)]));
            }
        }
        EXPECT_GT(peak, 1.0);
        EXPECT_LT(worst, 1e-6 * peak);
    }
}

namespace {

using test::Switching;

// A switching at `delt`, 60 ms with chatter removal on or off, against the
// magnetic circuit with its breakers integrated at 1 us (core_reference.h;
// it follows itself at an eighth of that step within 1e-7 kA): the RMS
// difference (kA) of the driven windings' whole current over the run, and
// the peaks of winding 1's current, the run's and the reference's.
struct SwitchingError {
    double rms;
    double peak_run;
    double peak_ref;
};

SwitchingError switching_error(test::ScratchDir& dir, const Switching& s, double delt, bool remove_chatter = true) {
    constexpr double kFinish = 0.06;
    const test::CaseTrace run = test::switch_core(dir, s, delt, remove_chatter, kFinish);
    EXPECT_FALSE(run.ended.aborted) << run.ended.out;
    const auto ref = test::reference_currents(test::reference_case(s, kFinish), 1e-6, delt);
    EXPECT_EQ(run.steps.size(), ref[0].size());
    const std::vector<int> d = driven({s.what, s.type, s.drive, s.load});
    SwitchingError e{0.0, 0.0, 0.0};
    int count = 0;
    for (std::size_t k = 0; k < run.steps.size() && k < ref[0].size(); ++k) {
        for (std::size_t j = 0; j < d.size(); ++j) {
            const double i = whole_current(run.steps[k], d[j]);
            EXPECT_TRUE(std::isfinite(i)) << "step " << k;
            e.rms += (i - ref[j][k]) * (i - ref[j][k]);
            ++count;
            if (j > 0) continue;
            e.peak_run = std::max(e.peak_run, std::fabs(i));
            e.peak_ref = std::max(e.peak_ref, std::fabs(ref[j][k]));
        }
    }
    e.rms = std::sqrt(e.rms / std::max(count, 1));
    return e;
}

}  // namespace

// Breakers that close and open on saturating cores at a non-zero voltage,
// against the magnetic circuit with its breakers integrated here: the core's
// fluxes stay continuous through the switching instant, so the inrush that
// follows has its own peak and the run follows the circuit as closely as
// an energisation at a voltage zero does.  A flux offset of DELT/2 times
// the jump of the winding voltage at the instant (a core pass that advanced
// over the instant with the voltage after it) showed in every row: 0.0041
// kA and a peak 4 % high in the first, 22 % high at 200 us.
//
// The winding currents are continuous through the instant as well.  A core
// twice the size, its second winding shorted, stays on the linear segment
// of its curve: when the state inside the interval after the instant (the
// half step of the chatter removal, or the step's end after a switching
// inside the step) was interpolated from the currents of the solution at
// the instant, which hold the jump, its winding currents kept that share
// of DELT/2 times the jump through the admittance as a lasting offset:
// 0.0074 kA at 50 us and 0.030 kA at 200 us with chatter removal; for a
// closing at 5.03 ms, 60 % into a 50 us step, 0.0089 kA with chatter
// removal and without it (without it at 100 and 200 us alike).
TEST(UmecSwitching, BreakersOnASaturatingCoreFollowItsMagneticCircuit) {
    struct Row {
        Switching s;
        double delt;
        double rms;         // kA
        double peak_share;  // of the reference's peak, 0: not looked at
        bool remove_chatter = true;
    };
    const Row rows[] = {
        {{"type 3, winding 1 closed at a voltage peak", 3, Drive::winding1, Load::open, 0.0, {{0.005, true}}},
         50e-6, 0.0012, 0.01},
        {{"the same at 200 us", 3, Drive::winding1, Load::open, 0.0, {{0.005, true}}}, 200e-6, 0.004, 0.06},
        {{"type 0, three-phase closed at a zero of A, B and C away from theirs", 0, Drive::three_phase, Load::none, 0.0,
          {{0.010, true}}},
         50e-6, 0.002, 0.0},
        {{"type 1, three-phase closed at a zero of A and de-energised at 30 ms, 1 kohm", 1, Drive::three_phase,
          Load::kohm, 0.0, {{0.010, true}, {0.030, false}}},
         50e-6, 0.003, 0.0},
        {{"type 4, winding 1 opened at 25 ms and re-closed on its residual flux at 40 ms, 1 kohm", 4, Drive::winding1,
          Load::kohm, 0.0, {{0.0, true}, {0.025, false}, {0.040, true}}},
         100e-6, 0.00256, 0.0},
        {{"type 5, winding 1 closed at a voltage peak, chatter removal off", 5, Drive::winding1, Load::open, 0.0,
          {{0.005, true}}},
         50e-6, 0.0005, 0.01, false},
        {{"type 3 with every area x2, winding 2 shorted, winding 1 closed at a voltage peak", 3, Drive::winding1,
          Load::shorted, 0.0, {{0.005, true}}, 2.0},
         50e-6, 0.001, 0.0},
        {{"the same at 200 us", 3, Drive::winding1, Load::shorted, 0.0, {{0.005, true}}, 2.0}, 200e-6, 0.006, 0.0},
        {{"the same closed inside a step, at 5.03 ms", 3, Drive::winding1, Load::shorted, 0.0, {{0.00503, true}}, 2.0,
          true},
         50e-6, 0.0005, 0.0},
        {{"the same closed inside a step, at 5.03 ms, chatter removal off", 3, Drive::winding1, Load::shorted, 0.0,
          {{0.00503, true}}, 2.0, true},
         50e-6, 0.0005, 0.0, false},
    };
    test::ScratchDir dir{test::ScratchDir::Use::case_dir};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.s.what);
        const SwitchingError e = switching_error(dir, r.s, r.delt, r.remove_chatter);
        EXPECT_GT(e.peak_ref, 0.1);  // kA: the core saturates, or winding 2 is shorted
        EXPECT_LT(e.rms, r.rms);
        if (r.peak_share > 0.0) {
            EXPECT_NEAR(e.peak_run, e.peak_ref, r.peak_share * e.peak_ref);
        }
    }
}

// Halving the step divides the error of a switching by about 4, as the
// trapezoidal rule's does, with chatter removal: a three-phase closing at a
// peak of phase A on core type 2 (with the flux offset at the instant the
// error only halved: 1.95), and winding 1 of type 3 closed at a voltage
// peak with 100 ohm on winding 2 (with the offset of the currents after the
// half step: 1.85).
TEST(UmecSwitching, TheErrorOfASwitchingFallsAsTheSquareOfTheStep) {
    const Switching rows[] = {
        {"type 2, three-phase closed at a peak of A", 2, Drive::three_phase, Load::none, 0.0, {{0.005, true}}},
        {"type 3, winding 1 closed at a voltage peak, 100 ohm on winding 2", 3, Drive::winding1, Load::hundred, 0.0,
         {{0.005, true}}},
    };
    test::ScratchDir dir{test::ScratchDir::Use::case_dir};
    for (const Switching& s : rows) {
        SCOPED_TRACE(s.what);
        const double coarse = switching_error(dir, s, 100e-6).rms;
        const double fine = switching_error(dir, s, 50e-6).rms;
        EXPECT_GT(coarse / fine, 3.0) << coarse << " " << fine;
        EXPECT_LT(coarse / fine, 5.5) << coarse << " " << fine;
    }
}
