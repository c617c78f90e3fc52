// The frequency-dependent modal line: partial fractions of the old-layout
// fits, the recursive convolutions of the propagation function, the set-up
// of both layouts and the per-step model against the Bergeron line and
// against the DC steady state of the fitted functions.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "casefiles/records.h"
#include "kernel/records.h"
#include "line_case.h"
#include "lines/records.h"
#include "lines/routines.h"
#include "network/records.h"
#include "support/case_files.h"

using namespace korva;
using korva::test::kOpenEnd;
using korva::test::LineCase;
using korva::test::old_bergeron;
using Cx = std::complex<double>;

namespace {

constexpr double kDelt = test::kLineDelt;

// An old-layout modal record of one conductor from page node 1 to page
// node 2 with the fits given as their header and value lines.
std::string old_modal(const std::string& tn_ms, const std::string& zc, const std::string& a,
                      const std::string& options = {}) {
    return "TLINES:\nFRE-DEP 1 1 1 2\n" + options + " 1 2 " + tn_ms + "\n" + zc + a + " 0 0 1.0\n";
}

// The same in the new layout, its fits in "fd.tlo".
std::string new_modal(LineCase& t, const std::string& tn_ms, const std::string& zc, const std::string& a);

struct FracResult {
    std::vector<double> residues;
    double k0;
    double h;
};

FracResult expand(const std::vector<double>& zeros, const std::vector<double>& poles, double h, Int idex) {
    for (std::size_t k = 0; k < zeros.size(); ++k) s7_.FRACDAT(static_cast<Int>(k + 1), 3) = zeros[k];
    for (std::size_t k = 0; k < poles.size(); ++k) s7_.FRACDAT(static_cast<Int>(k + 1), 2) = poles[k];
    const Int nz = static_cast<Int>(zeros.size()), np = static_cast<Int>(poles.size());
    FracResult r{{}, -1.0, h};
    frac_(&nz, &np, &r.h, &r.k0, &idex);
    for (Int k = 1; k <= np; ++k) r.residues.push_back(s7_.FRACDAT(k, 1));
    return r;
}

}  // namespace

// Small expansions worked by hand:
//   (s + 2) / ((s + 1)(s + 3))           = 0.5/(s + 1) + 0.5/(s + 3)
//   (s + 2)(s + 4) / ((s + 1)(s + 3))    = 1 + 1.5/(s + 1) + 0.5/(s + 3)
//   3 / ((s + 1)(s + 2)(s + 4))          = 1/(s + 1) - 1.5/(s + 2) + 0.5/(s + 4)
// and with the value at s = 0 given (2 for the first): the gain 3.
TEST(FracExpansion, SmallKnownExpansions) {
    test::use_console();
    FracResult r = expand({2.0}, {1.0, 3.0}, 1.0, 0);
    EXPECT_DOUBLE_EQ(r.residues[0], 0.5);
    EXPECT_DOUBLE_EQ(r.residues[1], 0.5);
    EXPECT_EQ(r.k0, 0.0);

    r = expand({2.0, 4.0}, {1.0, 3.0}, 1.0, 0);
    EXPECT_DOUBLE_EQ(r.residues[0], 1.5);
    EXPECT_DOUBLE_EQ(r.residues[1], 0.5);
    EXPECT_NEAR(r.k0, 1.0, 1e-15);

    r = expand({}, {1.0, 2.0, 4.0}, 3.0, 0);
    EXPECT_DOUBLE_EQ(r.residues[0], 1.0);
    EXPECT_DOUBLE_EQ(r.residues[1], -1.5);
    EXPECT_DOUBLE_EQ(r.residues[2], 0.5);

    r = expand({2.0}, {1.0, 3.0}, 2.0, 1);
    EXPECT_DOUBLE_EQ(r.h, 3.0);
    EXPECT_DOUBLE_EQ(r.residues[0], 1.5);
    EXPECT_DOUBLE_EQ(r.residues[1], 1.5);

    // No poles: the constant is the value itself.
    r = expand({}, {}, 7.0, 1);
    EXPECT_EQ(r.k0, 7.0);
}

TEST(FracExpansion, PolesAtZeroRepeatedPolesAndZerosAtZeroAreRefused) {
    test::use_console();
    struct Case {
        const char* what;
        std::vector<double> zeros, poles;
        Int idex;
    };
    const Case cases[] = {
        {"a pole at 0", {}, {0.0, 2.0}, 0},
        {"a pole in the right half-plane", {}, {-3.0}, 0},
        {"a repeated pole", {1.0}, {2.0, 2.0}, 0},
        {"a zero at 0 with the gain from s = 0", {0.0}, {2.0}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const test::Ended e = test::run_capturing([&] { expand(c.zeros, c.poles, 1.0, c.idex); });
        ASSERT_TRUE(e.aborted);
        EXPECT_EQ(e.routine, "OUTMSG");
        EXPECT_GT(test::count_lines(e.lines, " **** INVALID DATA LINE ****"), 0) << e.out;
    }
}

namespace {

std::string new_modal(LineCase& t, const std::string& tn_ms, const std::string& zc, const std::string& a) {
    (void)t;
    return "FRE-DEP 1 0 0 0\n 0 0 " + tn_ms + "\n" + zc + a + " 0 1.0 0.0\n";
}

const std::string kNewRecord =
    "TLINES:\nNIVLO Line Constants\n 1 1\n 1 1\n 2 2\nTLINE-INPUT-DATA  fd\nTLINE-OUTPUT-DATA fd.tlo\n";

// The response of r / (s + p) to the ramp f(t) = t: r (t/p - (1 - e^-pt)/p^2).
Cx ramp_response(Cx r, Cx p, double t) { return r * (t / p - (1.0 - std::exp(-p * t)) / (p * p)); }

}  // namespace

// The propagation weights convolve an input that is linear between samples
// exactly: fed a ramp, the recursion gives the ramp response of its pole at
// every sample, for a real pole (old layout) and a complex pair (new).
TEST_F(LineCase, PropagationConvolutionReproducesTheRampResponse) {
    struct Case {
        const char* what;
        bool new_layout;
        std::string a_fit;
        std::vector<std::pair<Cx, Cx>> poles;  // (residue, p) with the factor 1/(s + p)
    };
    const std::vector<Case> cases = {
        {"a real pole", false, " 0 1 0.8\n 1000.0\n", {{Cx(800.0, 0.0), Cx(1000.0, 0.0)}}},
        {"a complex pair", true, " 2 0.1 0.0\n -500 -500\n 2000 -2000\n 300 300\n 100 -100\n",
         {{Cx(300.0, 100.0), Cx(500.0, -2000.0)}, {Cx(300.0, -100.0), Cx(500.0, 2000.0)}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string page = kOpenEnd;
        if (c.new_layout) {
            dir.write("fd.tlo", new_modal(*this, "1.0", " 0 100.0 0.0\n", c.a_fit));
            page += kNewRecord;
        } else {
            page += old_modal("1.0", " 0 0 100.0\n", c.a_fit);
        }
        const test::Ended e = read(page);
        ASSERT_FALSE(e.aborted) << e.out;
        ASSERT_EQ(s7_.MODEINT(1, 2), static_cast<Int>(c.poles.size()));
        for (std::size_t k = 0; k < c.poles.size(); ++k) {
            const Int a = static_cast<Int>(k + 1);
            const Cx x(s7_.PROPPOLE(a, 3).re, s7_.PROPPOLE(a, 3).im);
            const Cx w_new(s7_.PROPPOLE(a, 4).re, s7_.PROPPOLE(a, 4).im);
            const Cx w_old(s7_.PROPPOLE(a, 5).re, s7_.PROPPOLE(a, 5).im);
            const auto [r, p] = c.poles[k];
            Cx y(0.0, 0.0);
            for (int n = 1; n <= 400; ++n) {
                const double t = n * kDelt;
                y = x * y + w_new * t + w_old * (t - kDelt);
                const Cx want = ramp_response(r, p, t);
                ASSERT_NEAR(y.real(), want.real(), 1e-12 * std::abs(r) * t / std::abs(p)) << n;
                ASSERT_NEAR(y.imag(), want.imag(), 1e-12 * std::abs(r) * t / std::abs(p)) << n;
            }
        }
    }
}

// A lossless line (Zc = 100 ohm, A = 1) given as Bergeron data and as
// modal data of both layouts gives the same waves, also with a travel
// time of 20.5 steps, and with a line-constants file whose last line has
// no line end.
TEST_F(LineCase, LosslessModalLineIsTheBergeronLine) {
    for (const char* tn : {"1.0", "1.025"}) {
        SCOPED_TRACE(std::string("travel time ") + tn + " ms");
        const test::LineRun bergeron =
            run(kOpenEnd + "TLINES:\n" + old_bergeron(1, 1, 2, "50 50 0 1e-9 0", {std::string("1 2 ") + tn + " 100 0 0 0"}),
                0.02);
        const test::LineRun old_layout = run(kOpenEnd + old_modal(tn, " 0 0 100.0\n", " 0 0 1.0\n"), 0.02);
        std::string file = new_modal(*this, tn, " 0 100.0 0.0\n", " 0 1.0 0.0\n");
        dir.write("fd.tlo", file);
        const test::LineRun new_layout = run(kOpenEnd + kNewRecord, 0.02);
        EXPECT_EQ(s7_.LTYPE(1), 1);
        // The same file without the line end of its last line.
        file.pop_back();
        dir.write("fd.tlo", file);
        const test::LineRun unterminated = run(kOpenEnd + kNewRecord, 0.02);
        ASSERT_FALSE(unterminated.ended.aborted) << unterminated.ended.out;
        ASSERT_EQ(bergeron.steps.size(), old_layout.steps.size());
        ASSERT_EQ(bergeron.steps.size(), new_layout.steps.size());
        ASSERT_EQ(bergeron.steps.size(), unterminated.steps.size());
        for (std::size_t k = 0; k < bergeron.steps.size(); ++k) {
            SCOPED_TRACE("step " + std::to_string(k));
            for (int ss = 0; ss < 2; ++ss) {
                ASSERT_NEAR(old_layout.steps[k].v[ss][0], bergeron.steps[k].v[ss][0], 1e-12 * 100.0);
                ASSERT_NEAR(new_layout.steps[k].v[ss][0], bergeron.steps[k].v[ss][0], 1e-12 * 100.0);
                ASSERT_EQ(unterminated.steps[k].v[ss][0], new_layout.steps[k].v[ss][0]);
            }
        }
        EXPECT_GT(bergeron.steps.back().v[1][0], 90.0);
    }
}

// The DC steady state of a line whose functions have the values Z0 = Zc(0)
// and h = A(0) at zero frequency, charged through Rs with the far end open:
// vk = (E/Rs) / (1/Rs + (1 - h^2) / (Z0 (1 + h^2))), vm = 2 h vk / (1 + h^2).
TEST_F(LineCase, ModalDcSteadyStateFollowsTheFittedValuesAtZeroFrequency) {
    const double e = 100.0, rs = 300.0;
    struct Case {
        const char* what;
        bool new_layout;
        std::string zc, a;
        double z0, h;
    };
    const double pair = 2.0 * (Cx(300.0, 100.0) / Cx(500.0, -2000.0)).real();
    const std::vector<Case> cases = {
        {"old layout, a real pole and zero in A", false, " 0 0 100.0\n", " 1 1 0.8\n 2000.0\n 1000.0\n", 100.0, 0.8},
        {"new layout, a pole in Zc and a complex pair in A", true, " 1 80.0 0.0\n -2000\n 0\n 40000\n 0\n",
         " 2 0.5 0.0\n -500 -500\n 2000 -2000\n 300 300\n 100 -100\n", 100.0, 0.5 + pair},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string page = kOpenEnd;
        if (c.new_layout) {
            dir.write("fd.tlo", new_modal(*this, "1.0", c.zc, c.a));
            page += kNewRecord;
        } else {
            page += old_modal("1.0", c.zc, c.a);
        }
        const test::LineRun run = this->run(page, 0.3);
        const double h2 = c.h * c.h;
        const double vk = (e / rs) / (1.0 / rs + (1.0 - h2) / (c.z0 * (1.0 + h2)));
        const double vm = 2.0 * c.h * vk / (1.0 + h2);
        EXPECT_NEAR(run.steps.back().v[0][0], vk, 1e-9 * e);
        EXPECT_NEAR(run.steps.back().v[1][0], vm, 1e-9 * e);
    }
}

// Old-layout fits cut off at 1e15 rad/s: a propagation fit with five
// zeros and five poles whose third pole is beyond keeps two poles and one
// zero (no constant term); an impedance fit of the same data keeps two
// poles and two zeros; a zero beyond at position 2 keeps two poles.
TEST_F(LineCase, OldLayoutFitsStopAtTheCutOff) {
    const std::string five = " 5 5 1.0\n 100 200 300 400 500\n 10 20 1e15 40 50\n";
    test::Ended e = read(kOpenEnd + old_modal("1.0", five, five));
    ASSERT_FALSE(e.aborted) << e.out;
    EXPECT_EQ(s7_.MODEINT(1, 1), 2);
    EXPECT_EQ(s7_.MODEINT(1, 2), 2);
    EXPECT_EQ(s7_.MODEDAT(1, 7), 0.0);  // one zero under two poles: nothing at infinity
    // The impedance with two zeros and two poles has its value at infinite
    // frequency as constant: H (p1 p2)/(z1 z2) = 1 * 200 / 20000.
    const double k0 = 10.0 * 20.0 / (100.0 * 200.0);
    EXPECT_GT(1.0 / s7_.MODEDAT(1, 8), k0);

    const std::string zero_beyond = " 3 3 1.0\n 100 1e16 300\n 10 20 30\n";
    e = read(kOpenEnd + old_modal("1.0", zero_beyond, " 0 0 1.0\n"));
    ASSERT_FALSE(e.aborted) << e.out;
    EXPECT_EQ(s7_.MODEINT(1, 1), 2);
}

// An impedance fit without poles is the constant A0; a residue of 0 adds
// nothing (and no 0 x inf in the step); a fit of 22 poles keeps the first
// 20 after warning 276 and the fits after it are read in step.
TEST_F(LineCase, FitEdgeCasesKeepTheReadingInStep) {
    test::Ended e = read(kOpenEnd + old_modal("1.0", " 0 0 250.0\n", " 0 0 1.0\n"));
    ASSERT_FALSE(e.aborted) << e.out;
    EXPECT_DOUBLE_EQ(s7_.MODEDAT(1, 8), 1.0 / 250.0);

    std::string re, im, zre, zim;
    std::string poles;
    for (int group = 0; group < 4; ++group) {
        std::string r, i;
        const int n = group < 3 ? 6 : 4;
        for (int k = 0; k < n; ++k) {
            r += " -" + std::to_string(1000 * (group * 6 + k + 1));
            i += " 0";
        }
        poles += r + "\n" + i + "\n";
    }
    std::string residues;
    for (int group = 0; group < 4; ++group) {
        const int n = group < 3 ? 6 : 4;
        std::string r, i;
        for (int k = 0; k < n; ++k) {
            r += " 1.0";
            i += " 0";
        }
        residues += r + "\n" + i + "\n";
    }
    const std::string a22 = " 22 0.5 0.0\n" + poles + residues;
    dir.write("fd.tlo", new_modal(*this, "1.0", " 1 100.0 0.0\n -1000\n 0\n 0\n 0\n", a22));
    // The pre-scan counts the poles as written: the dimension check stops
    // the case.
    const test::Ended counted = read(kOpenEnd + kNewRecord);
    ASSERT_TRUE(counted.aborted);
    EXPECT_EQ(counted.routine, "NDCHECK");
    EXPECT_GT(test::count_lines(counted.lines, " Required:   22;   Available:   20"), 0) << counted.out;
    // Read without the pre-scan (a later run), the reader keeps 20.
    const test::LineRun run = this->run(kOpenEnd + kNewRecord, 0.01, {}, false);
    EXPECT_GT(test::count_lines(run.ended.lines, "ONLY  20 POINTS WILL BE USED!"), 0) << run.ended.out;
    EXPECT_GT(test::count_lines(run.ended.lines, " Line/Cable Name :'fd'"), 0) << run.ended.out;
    EXPECT_EQ(s7_.MODEINT(1, 2), 20);
    EXPECT_EQ(s7_.MODEINT(1, 1), 1);
    EXPECT_DOUBLE_EQ(s7_.TI(1), 1.0);  // the transformation fit after it
    EXPECT_DOUBLE_EQ(s7_.MODEDAT(1, 8), 1.0 / 100.0);
    for (const test::LineSample& s : run.steps) ASSERT_TRUE(std::isfinite(s.v[1][0]));
    EXPECT_EQ(s7_.PROPPOLE(20, 3).re, std::exp(-kDelt * 20000.0));
}

TEST_F(LineCase, ModalFitsThatCannotBeUsedAreRefused) {
    struct Case {
        const char* what;
        std::string zc, a;
    };
    const Case cases[] = {
        {"a pole with a positive real part", " 1 100.0 0.0\n 50\n 0\n 10\n 0\n", " 0 1.0 0.0\n"},
        {"a pole at 0", " 0 100.0 0.0\n", " 1 0.0 0.0\n 0\n 0\n 10\n 0\n"},
        {"an impedance that is not positive", " 1 -100.0 0.0\n -1000\n 0\n 10\n 0\n", " 0 1.0 0.0\n"},
        {"a value line with too few values", " 2 100.0 0.0\n -1000\n 0 0\n 10 10\n 0 0\n", " 0 1.0 0.0\n"},
        {"a value line with more values", " 2 100.0 0.0\n -1000 -2000 -3000\n 0 0\n 10 10\n 0 0\n", " 0 1.0 0.0\n"},
        // exp(-DELT p) rounds to 1 for so small a pole: the weight r / p
        // of the propagation overflows.
        {"a propagation weight that overflows", " 0 100.0 0.0\n", " 1 1.0 0.0\n -1e-300\n 0\n 1e10\n 0\n"},
        {"eight poles on one line", " 8 100.0 0.0\n -1 -2 -3 -4 -5 -6 -7 -8\n 0 0 0 0 0 0 0 0\n", " 0 1.0 0.0\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dir.write("fd.tlo", new_modal(*this, "1.0", c.zc, c.a));
        const test::Ended e = read(kOpenEnd + kNewRecord, {}, false);
        ASSERT_TRUE(e.aborted) << e.out;
        EXPECT_EQ(e.routine, "OUTMSG");
        EXPECT_GT(test::count_lines(e.lines, " **** INVALID DATA LINE ****"), 0) << e.out;
        EXPECT_GT(test::count_lines(e.lines, " Line/Cable Name: 'fd'"), 0) << e.out;
    }
}

// The transformation terms of a modal line are the constant terms of its
// term fits, in the same groups as the Bergeron terms: a modal record with
// the term fits 0.8, 0.6 / -0.6, 0.8 stamps what the Bergeron record with
// those terms stamps.
TEST_F(LineCase, ModalTermFitsFillTheGroupsLikeBergeronTerms) {
    const std::string branches = "BRANCHES:\n 0 1 R 10 /\n 0 3 R 10 /\n";
    const test::Ended b = read(branches + "TLINES:\n" +
                               old_bergeron(2, 1, 2, "50 50 0 0 0", {"1 2 1.0 100 0 0 0.8 0.6", "3 4 1.0 400 0 0 -0.6 0.8"}));
    ASSERT_FALSE(b.aborted) << b.out;
    double gm[2][2][2];
    for (Int ss : {1, 2}) {
        for (Int i : {1, 2}) {
            for (Int j : {1, 2}) gm[ss - 1][i - 1][j - 1] = s0_.GM(i, j, ss);
        }
    }
    const test::Ended m = read(branches +
                               "TLINES:\nFRE-DEP 2 1 1 2\n"
                               " 1 2 1.0\n 0 0 100.0\n 0 0 1.0\n 0 0 0.8\n 0 0 0.6\n"
                               " 3 4 1.0\n 0 0 400.0\n 0 0 1.0\n 0 0 -0.6\n 0 0 0.8\n");
    ASSERT_FALSE(m.aborted) << m.out;
    const double want[4] = {0.8, 0.6, -0.6, 0.8};
    for (Int k = 1; k <= 4; ++k) EXPECT_DOUBLE_EQ(s7_.TI(k), want[k - 1]);
    for (Int ss : {1, 2}) {
        for (Int i : {1, 2}) {
            for (Int j : {1, 2}) EXPECT_NEAR(s0_.GM(i, j, ss), gm[ss - 1][i - 1][j - 1], 1e-15) << ss << i << j;
        }
    }
}

// The offset of the pole block of element (I, J) of an N x N block: OFFS
// plus the pole counts of the elements before it, row by row; outside the
// block, of all elements.
TEST(TransformationPoles, OffsetsCountTheElementsBefore) {
    for (Int k = 1; k <= 4; ++k) s7_.NTPOLE(10 + k) = k;
    const Int n = 2, offs = 10;
    struct Case {
        Int i, j, want;
    };
    for (const Case& c : {Case{1, 1, 10}, Case{1, 2, 11}, Case{2, 1, 13}, Case{2, 2, 16}, Case{3, 1, 20}, Case{1, 0, 20}}) {
        EXPECT_EQ(gettrnp_(&n, &offs, &c.j, &c.i), c.want) << c.i << "," << c.j;
    }
}
