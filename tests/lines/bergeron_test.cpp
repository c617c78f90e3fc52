// The Bergeron line: its set-up from the line records and its per-step
// model in a running case, held against a lattice diagram, an independent
// nodal simulation of the lumped-loss cascade it stands for, and the DC
// steady state.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "kernel/records.h"
#include "line_case.h"
#include "lines/records.h"
#include "network/records.h"

using namespace korva;
using korva::test::LineCase;
using korva::test::old_bergeron;

namespace {

constexpr double kDelt = test::kLineDelt;

// A source of e kV behind rs ohm from ground to page node 1 (subsystem 1),
// and `load` (a branch line to ground at page node 2) or nothing.
std::string branches(double rs, double e, const std::string& load = {}) {
    return "BRANCHES:\n 0 1 RE " + std::to_string(rs) + " " + std::to_string(e) + " /\n" + load;
}

// A single-conductor line from page node 1 to page node 2 (subsystems 1
// and 2); front shaping off (TZ of 1e-9 ms), no frequency split (F0 = F1).
std::string one_line(double tn_ms, double z, double r1, double r2, double d, const std::string& options = {}) {
    char mode[160];
    std::snprintf(mode, sizeof mode, "1 2 %.17g %.17g %.17g %.17g 0.0", tn_ms, z, r1, r2);
    char head[160];
    std::snprintf(head, sizeof head, "50.0 50.0 %.17g 1e-9 0.0", d);
    return "TLINES:\n" + old_bergeron(1, 1, 2, head, {mode}, options);
}

}  // namespace

// A lossless line (100 ohm, 1 ms, 20 steps) charged with 100 kV through
// 300 ohm, far end open.  The lattice diagram: a 25 kV wave, reflected
// with +1 at the open end and +0.5 at the source; every sample holds the
// sum of the waves that arrived by then.  With a travel time of 20.5 steps
// each passage is the delay of 20 steps followed by the half-and-half
// blend of two samples.  Travel times of one and 1.5 steps make rings of
// one slot, read and written in the same call.
TEST_F(LineCase, LosslessLineFollowsTheLatticeDiagram) {
    const double e = 100.0, rs = 300.0, z = 100.0;
    const double u0 = e * z / (z + rs);
    const double gs = (rs - z) / (rs + z);
    for (double steps : {20.0, 20.5, 1.0, 1.5}) {
        SCOPED_TRACE("travel time of " + std::to_string(steps) + " steps");
        const int n = static_cast<int>(steps);
        const double frac = steps - n;
        const test::LineRun run = this->run(branches(rs, e) + one_line(steps * kDelt * 1000.0, z, 0, 0, 0), 0.02);
        EXPECT_EQ(s7_.MODEINT(1, 3), n);
        EXPECT_DOUBLE_EQ(s7_.MODEDAT(1, 9), frac);
        for (std::size_t k = 0; k < run.steps.size(); ++k) {
            SCOPED_TRACE("step " + std::to_string(k));
            const test::LatticeEnds want = test::open_end_lattice(u0, gs, n, frac, static_cast<int>(k));
            ASSERT_NEAR(run.steps[k].v[0][0], want.sending, 1e-12 * e);
            ASSERT_NEAR(run.steps[k].v[1][0], want.receiving, 1e-12 * e);
        }
        // Towards the source voltage at both ends.
        EXPECT_NEAR(run.steps.back().v[1][0], e, 0.01 * e);
        EXPECT_EQ(s7_.ITWBUF, n);
    }
}

namespace {

// A lossless line of n whole steps between two nodes, as the method of
// characteristics gives it: the current injected at one end is the wave
// 2 g v - I launched at the other end n steps earlier.
struct LosslessSection {
    int n;
    double g;
    std::vector<double> wave_k, wave_m;  // launched waves per step
    double inject_k(int step) const { return step - n >= 0 ? wave_m[static_cast<std::size_t>(step - n)] : 0.0; }
    double inject_m(int step) const { return step - n >= 0 ? wave_k[static_cast<std::size_t>(step - n)] : 0.0; }
    void launch(double vk, double ik_injected, double vm, double im_injected) {
        wave_k.push_back(2.0 * g * vk - ik_injected);
        wave_m.push_back(2.0 * g * vm - im_injected);
    }
};

// Two nodes x, y joined by r, x with conductance gx and injection ix to
// ground, y with gy and iy: the node voltages.
std::pair<double, double> solve_pair(double gx, double ix, double gy, double iy, double r) {
    const double gr = 1.0 / r;
    const double a = gx + gr, b = -gr, c = gy + gr;
    const double det = a * c - b * b;
    return {(ix * c - b * iy) / det, (a * iy - b * ix) / det};
}

}  // namespace

// A lossy line with R1 = R2 is the lossless line cut in two halves with a
// quarter of its resistance at each end and half of it in the middle:
// R/4 - tau/2 - R/2 - tau/2 - R/4.  The same cascade simulated node by
// node here (three islands joined only by the two half lines) gives the
// same end voltages at every step.
TEST_F(LineCase, LossyLineIsTheLumpedResistanceCascade) {
    const double e = 100.0, rs = 300.0, rl = 50.0, z = 100.0;
    const double r_per_km = 0.2, length = 100.0;
    const double rq = r_per_km * length / 4.0;
    const std::string load = " 2 0 R " + std::to_string(rl) + " /\n";
    const test::LineRun run =
        this->run(branches(rs, e, load) + one_line(1.0, z, r_per_km, r_per_km, length), 0.03);

    LosslessSection a{10, 1.0 / z, {}, {}}, b{10, 1.0 / z, {}, {}};
    for (std::size_t k = 0; k < run.steps.size(); ++k) {
        SCOPED_TRACE("step " + std::to_string(k));
        const int t = static_cast<int>(k);
        // Island 1: source node s and node p1 (end of the first half).
        const auto [vs, va] = solve_pair(1.0 / rs, e / rs, a.g, a.inject_k(t), rq);
        // Island 2: the middle, nodes p2 and p3 joined by R/2.
        const auto [vb, vc] = solve_pair(a.g, a.inject_m(t), b.g, b.inject_k(t), 2.0 * rq);
        // Island 3: node p4 and the receiving end with the load.
        const auto [vd, vr] = solve_pair(b.g, b.inject_m(t), 1.0 / rl, 0.0, rq);
        a.launch(va, a.inject_k(t), vb, a.inject_m(t));
        b.launch(vc, b.inject_k(t), vd, b.inject_m(t));
        ASSERT_NEAR(run.steps[k].v[0][0], vs, 1e-11 * e);
        ASSERT_NEAR(run.steps[k].v[1][0], vr, 1e-11 * e);
    }
}

// With R1 != R2 and a frequency split, the DC steady state sees the low
// frequency resistance: E RL / (RL + Rs + R1 D).
TEST_F(LineCase, DcSteadyStateSeesTheLowFrequencyResistance) {
    const double e = 100.0, rs = 50.0, rl = 150.0;
    const std::string line = "TLINES:\n" + old_bergeron(1, 1, 2, "1.0 1000.0 100.0 0.5 0.0",
                                                        {"1 2 1.0 100.0 0.1 0.4 0.0"});
    const test::LineRun run = this->run(branches(rs, e, " 2 0 R 150.0 /\n") + line, 0.5);
    EXPECT_LT(s7_.LFILT(1), 1.0);
    const double want = e * rl / (rl + rs + 0.1 * 100.0);
    EXPECT_NEAR(run.steps.back().v[1][0], want, 1e-9 * e);
    EXPECT_NEAR(run.steps.back().v[0][0], e - rs * want / rl, 1e-9 * e);
}
