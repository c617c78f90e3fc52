// The frequency-dependent phase-domain line: set-up from its line-constants
// file and the per-step model, against the Bergeron line and the DC steady
// state of the fitted functions; the pre-scan figures of such lines.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <sstream>
#include <string>
#include <vector>

#include "casefiles/records.h"
#include "kernel/records.h"
#include "line_case.h"
#include "lines/records.h"
#include "network/records.h"

using namespace korva;
using korva::test::kOpenEnd;
using korva::test::LineCase;
using korva::test::old_bergeron;
using Cx = std::complex<double>;

namespace {

constexpr double kDelt = test::kLineDelt;

// A pole with its residues (one per row).
struct Pole {
    Cx p;
    std::vector<Cx> residues;
};

struct Group {
    double tau;                      // s
    std::vector<Cx> poles;           // s-plane
    std::vector<std::vector<Cx>> r;  // per (column, row) flattened c-major: r[(c-1)*nc + (r-1)][m]
};

// The line-constants file of a phase-domain line of nc conductors.
std::string phase_file(int nc, const std::string& options, const std::vector<std::vector<Pole>>& columns,
                       const std::vector<double>& d, const std::vector<Group>& groups) {
    std::ostringstream f;
    f.precision(17);
    const auto cx = [&f](Cx v) { f << v.real() << "\n" << v.imag() << "\n"; };
    f << "FRE-PHASE\n" << options << "Characteristic admittance\nconductors\n" << nc << "\nfit per column\n";
    for (const auto& column : columns) {
        f << column.size() << "\n";
        for (const Pole& p : column) {
            cx(p.p);
            for (const Cx& r : p.residues) cx(r);
        }
    }
    for (double v : d) f << v << "\n";
    f << "Propagation\ngroups\n" << groups.size() << "\ndelays\n";
    for (const Group& g : groups) f << g.tau << "\n";
    f << "poles\n";
    for (const Group& g : groups) {
        f << g.poles.size() << "\n";
        for (const Cx& p : g.poles) cx(p);
    }
    f << "residues\n";
    for (const Group& g : groups) {
        for (const auto& element : g.r) {
            for (const Cx& r : element) cx(r);
        }
    }
    return f.str();
}

// A new-layout record of a line of nc conductors from page nodes 1, 3, 5
// to 2, 4, 6 with its constants in "ph.tlo".
std::string record(int nc) {
    std::string mk = " 1", mm = " 2";
    for (int k = 0; k < nc; ++k) {
        mk += " " + std::to_string(2 * k + 1);
        mm += " " + std::to_string(2 * k + 2);
    }
    return "TLINES:\nNIVLO Line Constants\n " + std::to_string(nc) + " 1\n" + mk + "\n" + mm +
           "\nTLINE-INPUT-DATA  phase line\nTLINE-OUTPUT-DATA ph.tlo\n";
}

// The unit propagation constant as the fitter writes it: a pole beyond the
// cut-off whose residue folds to 1.
Group lossless_group(double tau) { return Group{tau, {Cx(-1e15, 0.0)}, {{Cx(1e15, 0.0)}}}; }

}  // namespace

// A lossless single-conductor line as phase-domain data gives the waves of
// the same Bergeron line, with 20 and 20.5 steps of travel time, also from
// a line-constants file whose last line has no line end.
TEST_F(LineCase, LosslessPhaseDomainLineIsTheBergeronLine) {
    for (double steps : {20.0, 20.5}) {
        SCOPED_TRACE(std::to_string(steps) + " steps");
        char tn[40];
        std::snprintf(tn, sizeof tn, "%.17g", steps * kDelt * 1000.0);
        const test::LineRun bergeron =
            run(kOpenEnd + "TLINES:\n" + old_bergeron(1, 1, 2, "50 50 0 1e-9 0", {std::string("1 2 ") + tn + " 100 0 0 0"}),
                0.02);
        std::string file = phase_file(1, "", {{}}, {0.01}, {lossless_group(steps * kDelt)});
        dir.write("ph.tlo", file);
        const test::LineRun phase = run(kOpenEnd + record(1), 0.02);
        EXPECT_EQ(s7ph_.IMPH, 1);
        EXPECT_EQ(s7_.IM, 0);
        EXPECT_DOUBLE_EQ(s7ph_.PHPROP(1), 1.0);
        EXPECT_EQ(s7ph_.PHNPH(1, 1), 0);
        // The same file without the line end of its last line.
        file.pop_back();
        dir.write("ph.tlo", file);
        const test::LineRun unterminated = run(kOpenEnd + record(1), 0.02);
        ASSERT_FALSE(unterminated.ended.aborted) << unterminated.ended.out;
        ASSERT_EQ(bergeron.steps.size(), phase.steps.size());
        ASSERT_EQ(phase.steps.size(), unterminated.steps.size());
        for (std::size_t k = 0; k < phase.steps.size(); ++k) {
            SCOPED_TRACE("step " + std::to_string(k));
            for (int ss = 0; ss < 2; ++ss) {
                ASSERT_NEAR(phase.steps[k].v[ss][0], bergeron.steps[k].v[ss][0], 1e-12 * 100.0);
                ASSERT_EQ(unterminated.steps[k].v[ss][0], phase.steps[k].v[ss][0]);
            }
        }
    }
}

// The DC steady state with Yc(0) = D - R/p = 1/100 and H(0) = 0.5 plus the
// complex pair, the far end open:
// vk = (E/Rs) / (1/Rs + Yc(0) (1 - h^2)/(1 + h^2)), vm = 2 h vk / (1 + h^2).
TEST_F(LineCase, PhaseDomainDcSteadyStateFollowsTheFittedValues) {
    const Cx pole(-500.0, 2000.0), res(300.0, 100.0);
    Group g{0.001, {Cx(-1e15, 0.0), pole, std::conj(pole)}, {{Cx(5e14, 0.0), res, std::conj(res)}}};
    dir.write("ph.tlo", phase_file(1, "", {{Pole{Cx(-2000.0, 0.0), {Cx(4.0, 0.0)}}}}, {0.008}, {g}));
    const test::LineRun run = this->run(kOpenEnd + record(1), 0.3);
    const double e = 100.0, rs = 300.0, yc0 = 0.008 + 4.0 / 2000.0;
    const double h = 0.5 + 2.0 * (res / -pole).real();
    EXPECT_EQ(s7ph_.PHNPYC(1, 1), 1);
    EXPECT_EQ(s7ph_.PHNPH(1, 1), 2);
    const double h2 = h * h;
    const double vk = (e / rs) / (1.0 / rs + yc0 * (1.0 - h2) / (1.0 + h2));
    EXPECT_NEAR(run.steps.back().v[0][0], vk, 1e-9 * e);
    EXPECT_NEAR(run.steps.back().v[1][0], 2.0 * h * vk / (1.0 + h2), 1e-9 * e);
}

// Group delays of 2.6 steps: 2 steps and 0.6 (3 and 0 with NOINT, 1 and 0
// with INFLENGTH); below one step: one step, and the advice on the first
// run.  An admittance pole beyond the cut-off is folded into the constant.
TEST_F(LineCase, PhaseDomainDelaysAndFoldedPoles) {
    struct Case {
        const char* options;
        double steps;
        Int delay;
        double eps;
        bool advice;
    };
    const Case cases[] = {
        {"", 2.6, 2, 0.6, false},
        {"NOINT\n", 2.6, 3, 0.0, false},
        {"INFLENGTH\n", 2.6, 1, 0.0, false},
        {"INFLENGTH\n", 0.5, 1, 0.0, false},
        {"", 0.5, 1, 0.0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.options) + std::to_string(c.steps) + " steps");
        dir.write("ph.tlo", phase_file(1, c.options, {{Pole{Cx(-2e15, 0.0), {Cx(4e15, 0.0)}}}}, {0.008},
                                       {lossless_group(c.steps * kDelt)}));
        const test::Ended e = read(kOpenEnd + record(1));
        ASSERT_FALSE(e.aborted) << e.out;
        EXPECT_EQ(s7ph_.PHDELAY(1, 1), c.delay);
        EXPECT_NEAR(s7ph_.PHEPS(1, 1), c.eps, 1e-9);
        EXPECT_EQ(s7ph_.PHDMAX(1), c.delay);
        EXPECT_EQ(test::count_lines(e.lines, " The travel time for the tline/cable 'ph' is < 1 time step.") > 0,
                  c.advice)
            << e.out;
        EXPECT_EQ(s7ph_.PHNPYC(1, 1), 0);
        EXPECT_DOUBLE_EQ(s7ph_.PHYCD(1, 1, 1), 0.008 + 2.0);
        EXPECT_EQ(is_true(s7ph_.INFLENGTHPH(1)), std::string(c.options).find("INF") == 0);
        // A later run of the study reads the same without the advice.
        const test::Ended later = read(kOpenEnd + record(1), {}, false);
        ASSERT_FALSE(later.aborted) << later.out;
        EXPECT_EQ(test::count_lines(later.lines, " The travel time for the tline/cable 'ph' is < 1 time step."), 0);
        EXPECT_EQ(s7ph_.PHDELAY(1, 1), c.delay);
    }
}

// A three-conductor line whose groups have delays of 2 and 5 steps has
// rings of 6 entries per conductor: 18 buffer entries, and the other
// figures as the file gives them.
TEST_F(LineCase, PreScanSizesPhaseDomainLines) {
    const Cx one(1.0, 0.0);
    const std::vector<Cx> r3 = {one, one, one};
    std::vector<std::vector<Pole>> columns = {{Pole{Cx(-1000.0, 0.0), r3}, Pole{Cx(-3000.0, 0.0), r3}},
                                              {Pole{Cx(-2000.0, 0.0), r3}},
                                              {}};
    std::vector<double> d(9, 0.0);
    d[0] = d[4] = d[8] = 0.01;
    const std::vector<Cx> small = {Cx(0.001, 0.0)};
    Group g2{2 * kDelt, {Cx(-1e4, 0.0)}, std::vector<std::vector<Cx>>(9, small)};
    Group g5{5 * kDelt, {Cx(-1e4, 0.0), Cx(-2e4, 0.0), Cx(-3e4, 0.0)},
             std::vector<std::vector<Cx>>(9, {Cx(0.001, 0.0), Cx(0.001, 0.0), Cx(0.001, 0.0)})};
    dir.write("ph.tlo", phase_file(3, "", columns, d, {g2, g5}));
    const test::Ended e = read("BRANCHES:\n 0 1 R 100 /\n 0 3 R 100 /\n 0 5 R 100 /\n" + record(3));
    ASSERT_FALSE(e.aborted) << e.out;
    // TLINES-PH, NUMMODES-PH, MAXMODES-PH, TRAVWAVES-PH, PROP-PH, HSERC-PH,
    // YCSERC-PH, XHK-PH, MAXPOLES-PH.
    std::vector<Int> figures;
    for (int k = 41; k <= 49; ++k) figures.push_back(ndim_.ND(k));
    EXPECT_EQ(figures, (std::vector<Int>{1, 3, 3, 18, 18, 9 * 4, 3 * 3, 3 * 4, 3}));
    EXPECT_EQ(ndim_.ND(5), 3);  // the largest conductor count of all lines
    EXPECT_EQ(ndim_.ND(6), 0);
    // The reader fills as much.
    EXPECT_EQ(s7ph_.PHDMAX(1), 5);
    EXPECT_EQ(s7ph_.IPHRES, 36);
    EXPECT_EQ(s7ph_.IPHYC, 9);
    EXPECT_EQ(s7ph_.IPHPROP, 18);
    EXPECT_EQ(s7ph_.ILMODEPH, 3);
    EXPECT_EQ(s7ph_.PHNODE(3, 2), 3);
    EXPECT_EQ(s7ph_.PHNODE(3, 1), 3);
}
