// The 345 kV line of the energisation cases, read from its own
// line-constants file (cases/case-breaker-energisation/line345.tlo) with its
// resistances set to zero: a step on one phase behind equal resistances on
// all three, the far end open.  The terminations are the same on every
// conductor, so each mode of the line is a line of its own, driven by its
// share T(k, A) E of the step: its lattice diagram gives the mode's end
// voltages, and the conductor voltages are sum_k T(k, j) v_k.  The travel
// times are not whole steps (9.64 and 6.82), so each passage is the delay
// of the whole steps followed by the blend of two samples.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "line_case.h"
#include "lines/records.h"

using namespace korva;
using korva::test::LineCase;

namespace {

constexpr double kDelt = test::kLineDelt;

struct Mode {
    double tau_ms = 0.0;
    double z = 0.0;
    std::array<double, 3> weights{};  // of conductor (record) i in modes 1..3
};

// The line-constants file of the case with the resistances of its mode
// records set to 0, and its modes.
std::string case_line(std::vector<Mode>& modes) {
    std::ifstream in(std::string(KORVA_CASES_DIR) + "/case-breaker-energisation/line345.tlo");
    EXPECT_TRUE(in.good());
    std::ostringstream out;
    std::string line;
    int data = 0;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string first;
        if (!(words >> first) || first[0] == '!') {
            out << line << "\n";
            continue;
        }
        if (data++ == 0) {
            out << line << "\n";
            continue;
        }
        Mode m;
        int skip = 0;
        double r1 = 0.0, r2 = 0.0;
        std::istringstream values(line);
        values >> skip >> skip >> m.tau_ms >> m.z >> r1 >> r2 >> m.weights[0] >> m.weights[1] >> m.weights[2];
        EXPECT_FALSE(values.fail()) << line;
        modes.push_back(m);
        std::ostringstream rewritten;
        rewritten.precision(17);
        rewritten << " " << modes.size() << " " << modes.size() << " " << m.tau_ms << " " << m.z << " 0.0 0.0";
        for (double w : m.weights) rewritten << " " << w;
        out << rewritten.str() << "\n";
    }
    return out.str();
}

}  // namespace

TEST_F(LineCase, CaseLineOnAStepFollowsTheLatticeDiagramOfItsModes) {
    std::vector<Mode> modes;
    dir.write("line345.tlo", case_line(modes));
    ASSERT_EQ(modes.size(), 3u);
    // T(k, j): weight of conductor j in mode k; record j holds conductor
    // j's weights.
    std::array<std::array<double, 3>, 3> t{};
    for (int k = 0; k < 3; ++k) {
        for (int j = 0; j < 3; ++j) t[k][j] = modes[j].weights[k];
    }
    const double e = 100.0, rs = 150.0;
    const std::string page = "BRANCHES:\n 0 1 RE 150.0 100.0 /\n 0 3 R 150.0 /\n 0 5 R 150.0 /\n"
                             "TLINES:\nNIVLO Line Constants\n 3 1\n 1 1 3 5\n 2 2 4 6\n"
                             "TLINE-INPUT-DATA  345 kV line\nTLINE-OUTPUT-DATA line345.tlo\n";
    const test::LineRun run = this->run(page, 0.02);
    ASSERT_EQ(s7_.IM, 1);

    // Per mode (its own travel time N + f steps and surge impedance z):
    // the step T(k, A) E behind rs launches u0 = T(k, A) E z / (z + rs),
    // reflected with +1 at the open end and g = (rs - z)/(rs + z) at the
    // source.
    for (std::size_t s = 0; s < run.steps.size(); ++s) {
        SCOPED_TRACE("step " + std::to_string(s));
        const int k = static_cast<int>(s);
        std::array<double, 3> sending{}, receiving{};
        for (int mode = 0; mode < 3; ++mode) {
            const double steps = modes[static_cast<std::size_t>(mode)].tau_ms * 1e-3 / kDelt;
            const int n = static_cast<int>(steps);
            const double f = steps - n;
            const double z = modes[static_cast<std::size_t>(mode)].z;
            const double u0 = t[mode][0] * e * z / (z + rs);
            const double g = (rs - z) / (rs + z);
            const test::LatticeEnds v = test::open_end_lattice(u0, g, n, f, k);
            for (int j = 0; j < 3; ++j) {
                sending[j] += t[mode][j] * v.sending;
                receiving[j] += t[mode][j] * v.receiving;
            }
        }
        for (int j = 0; j < 3; ++j) {
            // Page node 2j + 1 is local node j + 1 of subsystem 1, page node
            // 2j + 2 local node j + 1 of subsystem 2.
            ASSERT_NEAR(run.steps[s].v[0][j], sending[j], 1e-12 * e) << "conductor " << j + 1;
            ASSERT_NEAR(run.steps[s].v[1][j], receiving[j], 1e-12 * e) << "conductor " << j + 1;
        }
    }
    // The induced voltages of the idle conductors: not zero, since the
    // ground and the aerial modes travel at different speeds.
    double largest_b = 0.0;
    for (const test::LineSample& x : run.steps) largest_b = std::max(largest_b, std::fabs(x.v[1][1]));
    EXPECT_GT(largest_b, 0.05 * e);
}
