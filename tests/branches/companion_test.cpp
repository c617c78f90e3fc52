// The trapezoidal companion terms of a series R-L-C branch, checked against
// one step of the trapezoidal rule written out for the three elements.
#include <gtest/gtest.h>

#include <cmath>

#include "casefiles/branches.h"

using namespace korva;

namespace {

// One trapezoidal step of a series R-L-C branch from the state (i0, vL0,
// vC0) under the new branch voltage v1:
//   vL1 = (2L/h)(i1 - i0) - vL0,  vC1 = vC0 + (h/2C)(i1 + i0),
//   v1 = R i1 + vL1 + vC1.
struct Step {
    double i1;
    double vL1;
    double vC1;
};

Step trapezoidal_step(double r, double l, double c_farad, bool has_c, double h, double i0, double vL0, double vC0,
                      double v1) {
    const double zl = 2.0 * l / h;
    const double zc = has_c ? h / (2.0 * c_farad) : 0.0;
    const double vc_hist = has_c ? vC0 + zc * i0 : 0.0;
    const double i1 = (v1 + zl * i0 + vL0 - vc_hist) / (r + zl + zc);
    return {i1, zl * (i1 - i0) - vL0, has_c ? vc_hist + zc * i1 : 0.0};
}

struct Rlc {
    double r;
    double l;     // H
    double c_uF;  // kNoCapacitor: none
};

}  // namespace

TEST(CompanionTerms, GiveTheKnownFiguresForOneInductorAndOneCapacitor) {
    const double h = 50e-6;
    const CompanionTerms l = companion_terms(0.0, 1.0, kNoCapacitor, h);
    EXPECT_DOUBLE_EQ(l.RL, 40000.0);
    EXPECT_DOUBLE_EQ(l.Geq, 2.5e-5);
    EXPECT_DOUBLE_EQ(l.G2L, 2.5e-5);
    EXPECT_DOUBLE_EQ(l.RC, 0.0);
    EXPECT_DOUBLE_EQ(l.G2C, 0.0);
    EXPECT_DOUBLE_EQ(l.RLG, 1.0);

    const CompanionTerms c = companion_terms(0.0, 0.0, 10.0, h);
    EXPECT_DOUBLE_EQ(c.RC, 2.5);
    EXPECT_DOUBLE_EQ(c.G2C, 0.4);
    EXPECT_DOUBLE_EQ(c.Geq, 0.4);
    EXPECT_DOUBLE_EQ(c.RL, 0.0);
    EXPECT_DOUBLE_EQ(c.G2L, 0.0);
}

TEST(CompanionTerms, ReproduceOneTrapezoidalStepOfTheSeriesBranch) {
    const double h = 50e-6;
    const Rlc cases[] = {
        {2.0, 0.01, 50.0}, {0.0, 1.0, kNoCapacitor}, {5.0, 0.0, 10.0}, {1.0, 1e-3, 100.0}, {3.0, 0.0, kNoCapacitor},
    };
    const double i0 = 0.3;
    const double vL0 = -1.7;
    const double vC0 = 2.2;
    const double v1 = 4.5;
    for (const Rlc& b : cases) {
        SCOPED_TRACE(testing::Message() << "R " << b.r << " L " << b.l << " C " << b.c_uF);
        const bool has_c = b.c_uF != kNoCapacitor;
        const CompanionTerms t = companion_terms(b.r, b.l, b.c_uF, h);
        // History terms as the history pass forms them from the last step.
        const double ccl = t.G2L * (b.l != 0.0 ? vL0 : 0.0) + i0;
        const double ccc = -t.G2C * (has_c ? vC0 : 0.0) - i0;
        const double i1 = t.Geq * v1 + t.RLG * ccl + t.RCG * ccc;
        const double vl = t.RLG * v1 - t.RSC * ccl + t.RCL * ccc;
        const double vc = t.RCG * v1 + t.RCL * ccl - t.RSL * ccc;

        const Step want = trapezoidal_step(b.r, b.l, b.c_uF * 1e-6, has_c, h, i0, b.l != 0.0 ? vL0 : 0.0, vC0, v1);
        const double tol = 1e-12 * (1.0 + std::fabs(v1));
        EXPECT_NEAR(i1, want.i1, tol);
        if (b.l != 0.0) {
            EXPECT_NEAR(vl, want.vL1, tol);
        }
        if (has_c) {
            EXPECT_NEAR(vc, want.vC1, tol);
        }
        EXPECT_NEAR(t.Rtot, b.r + t.RL + t.RC, 1e-12 * t.Rtot);
    }
}

TEST(CompanionTerms, AZeroCapacitanceIsAnOpenBranchWithoutUndefinedTerms) {
    const CompanionTerms t = companion_terms(2.0, 0.01, 0.0, 50e-6);
    EXPECT_TRUE(std::isinf(t.RC));
    EXPECT_EQ(t.Geq, 0.0);
    EXPECT_EQ(t.G2C, 0.0);
    for (double x : {t.RLG, t.RCG, t.RCL, t.RSC, t.RSL, t.G2L}) EXPECT_TRUE(std::isfinite(x)) << x;
    // Without history the whole branch voltage stands across the capacitor
    // and no current flows.
    const double v = 3.0;
    EXPECT_EQ(t.Geq * v, 0.0);
    EXPECT_DOUBLE_EQ(t.RCG * v, v);
    EXPECT_DOUBLE_EQ(t.RLG * v, 0.0);
}

TEST(CompanionTerms, VanishingImpedanceGivesNoConductance) {
    const CompanionTerms t = companion_terms(0.0, 1e-30, kNoCapacitor, 50e-6);
    EXPECT_NEAR(t.RL, 4e-26, 1e-40);
    EXPECT_EQ(t.G2L, 0.0);
    EXPECT_EQ(t.Geq, 0.0);
    EXPECT_EQ(t.RLG, 0.0);
}
