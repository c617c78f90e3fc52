// Coupled windings in the network solution, run through the case reader and
// the run loop: a two-winding transformer against the phasor solution of
// its circuit at the warped frequency of the trapezoidal rule, the R-L and
// admittance forms of the same windings, and a copy record against the
// transformer written out in full.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <string>

#include "kernel/records.h"
#include "models/sources.h"
#include "network/records.h"
#include "case_runner.h"

using namespace korva;

namespace {

constexpr double kDelt = 50e-6;
constexpr double kMag = 100.0;  // kV peak
constexpr double kOmega = 2.0 * 3.14159265358979323846 * 50.0;
constexpr double kPhase = 0.3;
constexpr double kLoad = 10.0;  // ohm
constexpr int kPeriod = 400;    // steps of 50 us in 20 ms

// Node 1: an ideal source (branch 1) set every step to 100 kV peak, 50 Hz;
// node 2: 10 ohm to ground (branch 2).  `transformers`: the page's
// TRANSFORMERS: section.
std::string page_with(const std::string& transformers) {
    return "BRANCHES:\n"
           " 0 1 E 0.0 /\n"
           " 2 0 R 10.0 /\n" +
           transformers;
}

void drive_source() {
    const Int ss = 1, brn = 1;
    const double tramp = 0.0;
    const Logical ac = kTrue;
    korva_1pvsrc__(&ss, &brn, &tramp, &ac, &kMag, &kOmega, &kPhase);
}

// L = [[0.1, 0.099], [0.099, 0.1]] H, R = 0: winding 1 from node 1 to
// ground, winding 2 from node 2 to ground.
const std::string kRl = "TRANSFORMERS:\n 2 0\n 1 0 0.0 0.1 /\n 2 0 0.0 0.099 0.0 0.1 /\n";
constexpr double kL11 = 0.1, kL12 = 0.099, kL22 = 0.1;

std::string g17(double x) {
    char b[40];
    std::snprintf(b, sizeof b, "%.17g", x);
    return b;
}

// The same windings given by Y = L^-1.
std::string admittance_form() {
    const double det = kL11 * kL22 - kL12 * kL12;
    return "TRANSFORMERS:\n -2 /\n 1 0 " + g17(kL22 / det) + " /\n 2 0 " + g17(-kL12 / det) + " " + g17(kL11 / det) +
           " /\n";
}

class TransformerSolution : public ::testing::Test {
protected:
    test::ScratchDir dir{test::ScratchDir::Use::case_dir};
};

}  // namespace

// With s' = j w', w' = (2/dt) tan(w dt/2), the steady state of the sampled
// waveforms is exactly the phasor solution of v1 = s'(L11 i1 + L12 i2),
// v2 = s'(L12 i1 + L22 i2), i2 = -v2/R.  The primary current keeps the
// constant offset of its switching-on (no resistance damps it): it is held
// against the phasor through its change over half a period.
TEST_F(TransformerSolution, TwoWindingsFollowTheWarpedPhasorSolution) {
    const test::CaseTrace run = test::run_case(dir, page_with(kRl), 2, 0.1, drive_source);
    ASSERT_FALSE(run.ended.aborted) << run.ended.out;
    ASSERT_EQ(run.steps.size(), 2001u);

    // Companion matrices of the R-L form with R = 0: G = (2L/dt)^-1, TRCI = I.
    const double b11 = 2 * kL11 / kDelt, b12 = 2 * kL12 / kDelt, b22 = 2 * kL22 / kDelt;
    const double det = b11 * b22 - b12 * b12;
    EXPECT_NEAR(s5_.TRCV(1, 1, 1), b22 / det, 1e-12 * b22 / det);
    EXPECT_NEAR(s5_.TRCV(1, 2, 1), -b12 / det, 1e-12 * b22 / det);
    EXPECT_NEAR(s5_.TRCV(2, 2, 1), b11 / det, 1e-12 * b22 / det);
    EXPECT_EQ(s5_.TRCI(1, 1, 1), 1.0);
    EXPECT_EQ(s5_.TRCI(1, 2, 1), 0.0);
    EXPECT_EQ(s5_.TRCI(2, 2, 1), 1.0);

    const double warped = 2.0 / kDelt * std::tan(kOmega * kDelt / 2.0);
    const std::complex<double> s(0.0, warped);
    const std::complex<double> v1 = kMag;
    // i1 from the first equation, v2 from the second with i2 = -v2/R.
    const std::complex<double> v2 = (kL12 / kL11) * v1 / (1.0 + s * (kL22 - kL12 * kL12 / kL11) / kLoad);
    const std::complex<double> i2 = -v2 / kLoad;
    const std::complex<double> i1 = (v1 - s * kL12 * i2) / (s * kL11);
    auto at = [&](const std::complex<double>& p, std::size_t k) {
        return (p * std::polar(1.0, kOmega * static_cast<double>(k) * kDelt + kPhase)).imag();
    };
    double missed = 0.0;
    const std::complex<double> s_plain(0.0, kOmega);
    const std::complex<double> v2_plain =
        (kL12 / kL11) * v1 / (1.0 + s_plain * (kL22 - kL12 * kL12 / kL11) / kLoad);
    for (std::size_t k = 1200; k < run.steps.size(); ++k) {
        SCOPED_TRACE("step " + std::to_string(k));
        const test::StepState& st = run.steps[k];
        ASSERT_NEAR(st.v[1], at(v2, k), 1e-9 * std::abs(v2));
        ASSERT_NEAR(st.twcur[0][1], at(i2, k), 1e-9 * std::abs(i2));
        ASSERT_NEAR(st.cbr[1], -st.twcur[0][1], 1e-12 * std::abs(i2));
        const test::StepState& before = run.steps[k - kPeriod / 2];
        ASSERT_NEAR(st.twcur[0][0] - before.twcur[0][0], 2.0 * at(i1, k), 1e-8 * std::abs(i1));
        missed = std::max(missed, std::fabs(at(v2_plain, k) - st.v[1]));
    }
    // The oracle tells the warped phasor from the plain one.
    EXPECT_GT(missed, 1e-6 * std::abs(v2));
}

TEST_F(TransformerSolution, RlAndAdmittanceFormsGiveTheSameWaveforms) {
    const test::CaseTrace rl = test::run_case(dir, page_with(kRl), 2, 0.04, drive_source);
    const test::CaseTrace y = test::run_case(dir, page_with(admittance_form()), 2, 0.04, drive_source);
    ASSERT_FALSE(rl.ended.aborted) << rl.ended.out;
    ASSERT_FALSE(y.ended.aborted) << y.ended.out;
    ASSERT_EQ(rl.steps.size(), y.steps.size());
    for (std::size_t k = 0; k < rl.steps.size(); ++k) {
        SCOPED_TRACE("step " + std::to_string(k));
        for (int n = 0; n < 2; ++n) ASSERT_NEAR(rl.steps[k].v[n], y.steps[k].v[n], 1e-10 * kMag);
        for (int w = 0; w < 2; ++w) ASSERT_NEAR(rl.steps[k].twcur[0][w], y.steps[k].twcur[0][w], 1e-10 * 10.0);
    }
}

// A first transformer of the same data on nodes 3 and 4 (unexcited), then
// the circuit's transformer as a copy record or written out in full: the
// same numbers, bit for bit.
TEST_F(TransformerSolution, ACopyRecordRunsLikeTheTransformerWrittenOut) {
    const std::string first = " 2 0\n 3 0 0.0 0.1 /\n 4 0 0.0 0.099 0.0 0.1 /\n";
    const std::string copy = "TRANSFORMERS:\n" + first + " 888\n 1 0\n 2 0\n";
    const std::string full = "TRANSFORMERS:\n" + first + " 2 0\n 1 0 0.0 0.1 /\n 2 0 0.0 0.099 0.0 0.1 /\n";
    const test::CaseTrace a = test::run_case(dir, page_with(copy), 4, 0.02, drive_source);
    const test::CaseTrace b = test::run_case(dir, page_with(full), 4, 0.02, drive_source);
    ASSERT_FALSE(a.ended.aborted) << a.ended.out;
    ASSERT_FALSE(b.ended.aborted) << b.ended.out;
    ASSERT_EQ(a.steps.size(), b.steps.size());
    for (std::size_t k = 0; k < a.steps.size(); ++k) {
        ASSERT_EQ(a.steps[k].v, b.steps[k].v) << "step " << k;
        ASSERT_EQ(a.steps[k].twcur, b.steps[k].twcur) << "step " << k;
        ASSERT_EQ(a.steps[k].cbr, b.steps[k].cbr) << "step " << k;
    }
    EXPECT_GT(std::fabs(a.steps.back().twcur[1][1]), 1.0);  // the load current flows
}
