// The branch voltage sources against the sines they must write: the angle
// from the step number, the start-up ramps, the delta form, inverted
// phases, the integrated angle of e_omegaref__, resumed runs, and the
// refusal of a branch out of range.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "models/branch_sources.h"
#include "network/records.h"
#include "support/abort_capture.h"
#include "support/block_harness.h"
#include "support/network_records.h"

using namespace korva;
using namespace korva::test;

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDelt = 50e-6;
constexpr double kW = 2.0 * kPi * 50.0;
constexpr Int kSs = 1;

void six_branches() {
    reset_network_records();
    int2_.NSS = 1;
    int2_.NBR(kSs) = 6;
}

double ebr(Int b) { return branches_.EBR(b, kSs); }

struct Esys1Case {
    const char* name;
    Int nss, bra, brb, brc;
    double f;
};

}  // namespace

// esys1_: angle n DELT w from 0 (ramped start: from 2 DELT w, magnitude
// rising over three cycles), the delta form sqrt 3 larger and 30 degrees
// ahead, a negative branch inverting its phase only.
TEST(Esys1, WritesTheThreePhaseSetOfEachForm) {
    const Esys1Case cases[] = {
        {"wye", 1, 1, 2, 3, kW},
        {"delta", -1, 1, 2, 3, kW},
        {"phase B inverted", 1, 1, -2, 3, kW},
        {"ramped start", 1, 1, 2, 3, -kW},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        six_branches();
        BlockHarness h(kDelt, Claim{.stor = 1});
        const double mag = 100.0, phase = 0.3;
        for (int n = 0; n < 2000; ++n) {
            h.step([&](int) { return static_cast<double>(esys1_(&c.nss, &c.bra, &c.brb, &c.brc, &mag, &c.f, &phase)); });
            const double t = n * kDelt;
            const bool ramp = c.f < 0.0;
            double theta = std::fmod((ramp ? n + 2 : n) * kDelt * kW, 2.0 * kPi);
            double v = mag;
            if (ramp && t < 0.06) v = mag * t / 0.06;
            double a = theta + phase;
            if (c.nss <= 0) {
                a += kPi / 6.0;
                v *= std::sqrt(3.0);
            }
            const double sb = c.brb < 0 ? -1.0 : 1.0;
            ASSERT_NEAR(ebr(1), v * std::sin(a), 1e-6 * mag) << "step " << n;
            ASSERT_NEAR(ebr(2), sb * v * std::sin(a - 2.0 * kPi / 3.0), 1e-6 * mag) << "step " << n;
            ASSERT_NEAR(ebr(3), v * std::sin(a + 2.0 * kPi / 3.0), 1e-6 * mag) << "step " << n;
        }
        EXPECT_TRUE(h.faults().empty()) << h.report();
    }
}

// ebr3p2_ and ebr1p2_: magnitude MAG TIME/TRAMP while TIME < TRAMP, angle
// the integral of W; TRAMP <= DELT gives 0 on the first step only; IDC
// gives the DC value of the ramp.
TEST(Ebr3p2AndEbr1p2, RampAndIntegratedAngle) {
    for (const double tramp : {0.02, kDelt}) {
        SCOPED_TRACE(tramp);
        six_branches();
        BlockHarness h(kDelt, Claim{.stor = 2, .storf = 4});
        const Int ss = kSs, a = 1, b = 2, c = 3, single = 4;
        const double mag = 10.0, phase = -0.5, w = kW;
        const Int ac = 0;
        for (int n = 0; n < 1000; ++n) {
            h.step([&](int) {
                ebr3p2_(&ss, &a, &b, &c, &mag, &w, &phase, &tramp);
                ebr1p2_(&ss, &single, &mag, &w, &phase, &tramp, &ac);
                return 0.0;
            });
            const double t = n * kDelt;
            const double v = t < tramp ? (tramp > kDelt ? mag * t / tramp : 0.0) : mag;
            const double ang = std::fmod(n * kDelt * kW, 2.0 * kPi) + phase;
            ASSERT_NEAR(ebr(1), v * std::sin(ang), 1e-9 * mag) << n;
            ASSERT_NEAR(ebr(2), v * std::sin(ang - 2.0 * kPi / 3.0), 1e-9 * mag) << n;
            ASSERT_NEAR(ebr(3), v * std::sin(ang + 2.0 * kPi / 3.0), 1e-9 * mag) << n;
            ASSERT_NEAR(ebr(4), v * std::sin(ang), 1e-9 * mag) << n;
        }
        EXPECT_TRUE(h.faults().empty()) << h.report();
    }
    six_branches();
    BlockHarness h(kDelt, Claim{.stor = 1, .storf = 2});
    const Int ss = kSs, br = 5, dc = 1;
    const double mag = 4.0, w = kW, phase = 0.0, tramp = 0.01;
    h.run(100, [&](int) { return static_cast<double>(ebr1p2_(&ss, &br, &mag, &w, &phase, &tramp, &dc)); });
    EXPECT_NEAR(ebr(5), mag * 99 * kDelt / tramp, 1e-12);
}

// A negative W turns the angle backwards, brought into 0..2 pi by adding
// 2 pi; the angle survives a resumed run bit for bit.
TEST(EOmegaref, NegativeFrequencyWrapsAndResumes) {
    const double w = -kW;
    BlockHarness h(kDelt, Claim{.storf = 2});
    const auto got = h.run(500, [&](int) { return e_omegaref__(&w); });
    for (int n = 0; n < 500; ++n) {
        double want = std::fmod(-n * kDelt * kW, 2.0 * kPi);
        if (want < 0.0) want += 2.0 * kPi;
        if (n == 0) want = 0.0;
        ASSERT_NEAR(got[n], want, 1e-9) << n;
        ASSERT_GE(got[n], 0.0);
    }
    const auto r = snapshot_equivalence(kDelt, Claim{.storf = 2}, 300, [&](int) { return e_omegaref__(&w); });
    EXPECT_TRUE(r.equal) << r.detail;
}

// A branch out of range ends the run under the source's name; ebr3p2_ and
// ebr1p2_ write EBR at the number as given, so a negative one is refused
// with the branch check's own line (esys1_ takes it as an inverted phase).
TEST(BranchSources, BranchOutOfRangeEndsTheRun) {
    use_console();
    const Int ss = kSs, one = 1, three = 3, minus_one = -1, minus_seven = -7, seven = 7, ac = 0;
    const double mag = 1.0, w = kW, ph = 0.5, tramp = 0.0;
    struct Refusal {
        const char* routine;
        std::function<void()> call;
        const char* line;
    };
    const Refusal cases[] = {
        {"ESYS1", [&] { esys1_(&ss, &one, &minus_seven, &three, &mag, &w, &ph); },
         "Current Branch# (    7 ) > max Br#    6 in SS  1"},
        {"EBR3P2", [&] { ebr3p2_(&ss, &minus_one, &one, &three, &mag, &w, &ph, &tramp); },
         "Negative Branch #   -1 in SS  1"},
        {"EBR3P2", [&] { ebr3p2_(&ss, &one, &seven, &three, &mag, &w, &ph, &tramp); },
         "Current Branch# (    7 ) > max Br#    6 in SS  1"},
        {"EBR1P2", [&] { ebr1p2_(&ss, &minus_one, &mag, &w, &ph, &tramp, &ac); },
         "Negative Branch #   -1 in SS  1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        six_branches();
        BlockHarness h(kDelt, Claim{.stor = 1, .storf = 2});
        const Ended e = run_capturing([&] { h.step([&](int) { c.call(); return 0.0; }); });
        EXPECT_TRUE(e.aborted);
        EXPECT_EQ(e.routine, c.routine);
        EXPECT_EQ(count_lines(e.lines, c.line), 1) << e.out;
        // Nothing written in front of EBR, where branch -1 would land.
        EXPECT_EQ(branches_.CCBRD(kMaxBranches - 1, kMaxSubsystems), 0.0);
    }
}
