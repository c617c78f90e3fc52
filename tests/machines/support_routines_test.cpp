// The machine support routines on a record in STOR: the Park transform, the
// saturation curve (normalisation, check and lookup), the inverse
// inductance matrix of one axis, the axis derivatives and the typical data,
// each against values worked out here.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "kernel/records.h"
#include "models/machine_support.h"
#include "support/abort_capture.h"

using namespace korva;

namespace {

constexpr double kPi = std::numbers::pi;
constexpr int kBase = 700;  // NEXC of the record under test

double& S(int k) { return s2_.STOR(kBase + k); }

class SupportRecord : public ::testing::Test {
protected:
    void SetUp() override {
        test::use_console();
        s2_.NEXC = kBase;
        for (int k = 1; k <= 120; ++k) S(k) = 0.0;
    }
    // Curve at `isat`: point 0, then pairs; the rest of the nine pairs get
    // the end marker -1.
    void curve(int isat, double c0, double v0, const std::vector<std::pair<double, double>>& pairs) {
        S(isat - 2) = c0;
        S(isat - 1) = v0;
        for (int p = 1; p <= 9; ++p) {
            const bool given = p <= static_cast<int>(pairs.size());
            S(isat + 2 * (p - 1)) = given ? pairs[p - 1].first : -1.0;
            S(isat + 2 * p - 1) = given ? pairs[p - 1].second : -1.0;
        }
    }
    std::pair<double, double> lookup(double i, Int isat) {
        double f = 0.0, fs = 0.0;
        satrn_(&i, &f, &fs, &isat);
        return {f, fs};
    }
};

}  // namespace

TEST(Park, BalancedSetGivesUnitDAxisAndRoundTrips) {
    for (double th : {0.0, 0.3, 2.0, 5.5}) {
        double a = std::cos(th), b = std::cos(th - 2 * kPi / 3), c = std::cos(th + 2 * kPi / 3);
        double d = 0, q = 0, o = 0;
        const Int fwd = 1, back = -1;
        trdqo_(&a, &b, &c, &d, &q, &o, &th, &fwd);
        EXPECT_NEAR(d, 1.0, 1e-12);
        EXPECT_NEAR(q, 0.0, 1e-12);
        EXPECT_NEAR(o, 0.0, 1e-12);
        // Back from an arbitrary dq0 set and forward again.
        double d1 = 0.7, q1 = -0.4, o1 = 0.2, a1 = 0, b1 = 0, c1 = 0;
        trdqo_(&a1, &b1, &c1, &d1, &q1, &o1, &th, &back);
        double d2 = 0, q2 = 0, o2 = 0;
        trdqo_(&a1, &b1, &c1, &d2, &q2, &o2, &th, &fwd);
        EXPECT_NEAR(d2, 0.7, 1e-12);
        EXPECT_NEAR(q2, -0.4, 1e-12);
        EXPECT_NEAR(o2, 0.2, 1e-12);
    }
}

// A curve of (current, voltage) data on the air-gap line up to 1.0 and
// bending above it: normalised, its values are V/(I x0) with x0 the slope
// of the first point, and its currents are scaled by sqrt2 x0 / S(28).
TEST_F(SupportRecord, NormalisesAKnownCurveAndLooksItUp) {
    S(28) = 2.0;
    curve(63, 0.0, 0.0, {{0.5, 1.0}, {1.0, 2.0}, {2.0, 3.0}, {4.0, 4.0}});
    const Int isat = 63;
    const test::Ended e = test::run_capturing([&] { sat_(&isat); });
    EXPECT_FALSE(e.aborted);
    EXPECT_EQ(e.out.find("NOT MONOTONIC"), std::string::npos) << e.out;
    const double x0 = 2.0, a = std::sqrt(2.0) * x0 / 2.0;
    EXPECT_DOUBLE_EQ(S(62), 1.0);
    const double want_i[] = {0.5, 1.0, 2.0, 4.0};
    const double want_f[] = {1.0, 1.0, 0.75, 0.5};
    for (int p = 1; p <= 4; ++p) {
        EXPECT_NEAR(S(63 + 2 * (p - 1)), a * want_i[p - 1], 1e-12) << p;
        EXPECT_NEAR(S(63 + 2 * p - 1), want_f[p - 1], 1e-12) << p;
    }
    // Between points 2 and 3: linear; slope factor (F3 I3 - F2 I2)/(I3 - I2).
    const double i2 = a * 1.0, i3 = a * 2.0;
    auto [f, fs] = lookup(1.5 * a, isat);
    EXPECT_NEAR(f, 0.875, 1e-12);
    EXPECT_NEAR(fs, (0.75 * i3 - 1.0 * i2) / (i3 - i2), 1e-12);
    // Below the first point: from point 0 (0, 1.0).
    std::tie(f, fs) = lookup(0.25 * a, isat);
    EXPECT_NEAR(f, 1.0, 1e-12);
    // Beyond the last point: exponential through the last two.
    const double i4 = a * 4.0, x = 6.0 * a;
    const double alpha = std::log(0.5 / 0.75) / (i3 - i4);
    std::tie(f, fs) = lookup(x, isat);
    EXPECT_NEAR(f, 0.75 * std::exp((i3 - x) * alpha), 1e-12);
    EXPECT_NEAR(fs, (0.5 * i4 - 0.75 * i3) / (i4 - i3), 1e-12);
    // Normalised already: a second call changes nothing.
    const double before = S(64);
    sat_(&isat);
    EXPECT_DOUBLE_EQ(S(64), before);
}

TEST_F(SupportRecord, CurveThatRisesInFactorWarnsAndIsUsedAsItStands) {
    curve(83, 0.0, 1.0, {{1.0, 1.0}, {2.0, 0.9}, {3.0, 0.95}});
    const Int isat = 83;
    const test::Ended e = test::run_capturing([&] { sat_(&isat); });
    EXPECT_FALSE(e.aborted);
    EXPECT_EQ(test::count_lines(e.lines, " ***WARNING*** SATURATION CURVE NOT MONOTONIC ( MAC100/SQC100 )"), 1)
        << e.out;
    EXPECT_DOUBLE_EQ(S(88), 0.95);
}

TEST_F(SupportRecord, DegenerateCurvesNeverDivideByZero) {
    // No valid pair: unsaturated factors.
    curve(63, 0.0, 1.0, {});
    auto [f, fs] = lookup(0.7, 63);
    EXPECT_DOUBLE_EQ(f, 1.0);
    EXPECT_DOUBLE_EQ(fs, 1.0);
    // One valid pair and the current beyond it: the last two points (point 0
    // and pair 1) carry the extrapolation.
    curve(63, 0.0, 1.0, {{1.0, 0.8}});
    std::tie(f, fs) = lookup(2.0, 63);
    EXPECT_NEAR(f, std::exp((0.0 - 2.0) * std::log(0.8) / (0.0 - 1.0)), 1e-12);
    // A first pair at zero current cannot be normalised: its points are
    // taken as unsaturated and nothing is NaN.
    curve(83, 0.0, 0.0, {{0.0, 0.0}, {1.0, 0.5}});
    S(27) = 0.1;
    S(29) = 0.1;
    const Int isat = 83;
    test::run_capturing([&] { sat_(&isat); });
    for (int k = 81; k <= 100; ++k) EXPECT_TRUE(std::isfinite(S(k))) << k;
    // Equal currents at point 0 and pair 1, a current below both.
    curve(63, 1.0, 1.0, {{1.0, 0.9}});
    std::tie(f, fs) = lookup(0.5, 63);
    EXPECT_TRUE(std::isfinite(f) && std::isfinite(fs));
}

TEST_F(SupportRecord, MagnetisingCurveNormalisation) {
    S(27) = 0.1;
    curve(63, 0.0, 0.0, {{0.5, 0.9}, {1.0, 1.8}});
    satm_();
    const double x0 = 0.9 / 0.5 - 0.1;
    EXPECT_DOUBLE_EQ(S(62), 1.0);
    EXPECT_NEAR(S(64), 1.0, 1e-12);
    EXPECT_NEAR(S(66), (1.8 / 1.0 - 0.1) / x0, 1e-12);
    // First value within 0.999 .. 1.001: untouched.
    curve(63, 0.0, 0.0, {{0.5, 1.0005}, {1.0, 1.8}});
    satm_();
    EXPECT_DOUBLE_EQ(S(66), 1.8);
}

TEST_F(SupportRecord, AxisInverseTimesMatrixIsIdentity) {
    const int st = 100;
    S(54) = 0.1;      // stator leakage
    S(st + 1) = 2.0;  // magnetising
    S(st + 2) = 0.05;
    S(st + 3) = 0.2;
    S(st + 4) = 0.15;
    const Int istart = st, three = 3, two = 2;
    xinv_(&istart, &three);
    const double xm = 2.0, x1 = 2.1, x4 = 2.05, x3 = 2.25, x5 = 2.2;
    const double m[3][3] = {{x1, xm, xm}, {xm, x3, x4}, {xm, x4, x5}};
    const int idx[3][3] = {{13, 14, 15}, {14, 16, 17}, {15, 17, 18}};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            double sum = 0.0;
            for (int k = 0; k < 3; ++k) sum += m[i][k] * S(st + idx[k][j]);
            EXPECT_NEAR(sum, i == j ? 1.0 : 0.0, 1e-12) << i << j;
        }
    }
    // The 2x2 form: inverse of [[x1, xm], [xm, x3]].
    xinv_(&istart, &two);
    const double d = x1 * x3 - xm * xm;
    EXPECT_NEAR(S(st + 13), x3 / d, 1e-12);
    EXPECT_NEAR(S(st + 14), -xm / d, 1e-12);
    EXPECT_NEAR(S(st + 16), x1 / d, 1e-12);
    EXPECT_DOUBLE_EQ(S(st + 18), 0.0);
    // Singular (all reactances zero): zero entries, no NaN.
    for (int k = 1; k <= 4; ++k) S(st + k) = 0.0;
    S(54) = 0.0;
    xinv_(&istart, &three);
    for (int k = 13; k <= 18; ++k) EXPECT_DOUBLE_EQ(S(st + k), 0.0);
}

TEST_F(SupportRecord, AxisDerivativesApplyTheInverseMatrices) {
    // Identity inverse matrices make the derivatives the driving terms.
    const int id0 = 30, iq0 = 60;
    for (int base : {id0 + 13, iq0 + 13}) {
        S(base) = 1.0;
        S(base + 3) = 1.0;
        S(base + 5) = 1.0;
    }
    S(1) = 2.0;
    S(31) = 1.5;
    S(54) = 0.1;
    S(24) = 0.01;
    S(5) = 0.02;
    S(6) = 0.03;
    S(35) = 0.04;
    S(36) = 0.05;
    S(7) = 1.0;
    S(8) = 0.5;
    S(37) = 0.2;
    S(38) = 0.1;
    S(30) = 1.0;
    const double cd[3] = {1.0, 0.5, 0.25}, cq[3] = {0.3, 0.2, 0.1};
    double dd[3], dq[3];
    Int id = id0, iq = iq0;
    axis_(cd, dd, cq, dq, &id, &iq);
    EXPECT_EQ(id, id0 + 13);
    EXPECT_EQ(iq, iq0 + 13);
    const double psid = 0.1 * 1.0 + 1.75 * 2.0, psiq = 0.6 * 1.5 + 0.1 * 0.3;
    EXPECT_NEAR(dd[0], 1.0 - 0.01 * 1.0 - psiq, 1e-12);
    EXPECT_NEAR(dd[1], 0.5 - 0.02 * 0.5, 1e-12);
    EXPECT_NEAR(dd[2], -0.03 * 0.25, 1e-12);
    EXPECT_NEAR(dq[0], 0.2 - 0.01 * 0.3 + psid, 1e-12);
    EXPECT_NEAR(dq[1], 0.1 - 0.04 * 0.2, 1e-12);
    EXPECT_NEAR(dq[2], -0.05 * 0.1, 1e-12);
}

TEST_F(SupportRecord, TypicalDataBySize) {
    struct Size {
        double hp, r1, x28, first_value;
        bool normalised_second;
    };
    for (const Size& c : {Size{5.0, 0.0767, 1.917, 1.0, false}, Size{100.0, 0.066, 3.86, 1.0, true},
                          Size{1000.0, 0.015, 6.319, 0.5, true}}) {
        for (int k = 1; k <= 100; ++k) S(k) = 0.0;
        S(24) = -c.hp;
        S(60) = 2.0;
        test::run_capturing([] { param_(); });
        EXPECT_DOUBLE_EQ(S(24), c.r1) << c.hp;
        EXPECT_DOUBLE_EQ(S(28), c.x28) << c.hp;
        EXPECT_DOUBLE_EQ(S(82), 1.0) << c.hp;
        if (c.hp > 10.0) {
            // Both curves normalised: point-0 value 1, the first factor 1.
            EXPECT_DOUBLE_EQ(S(62), 1.0);
            EXPECT_NEAR(S(64), 1.0, 1e-12) << c.hp;
            EXPECT_NEAR(S(84), 1.0, 1e-12) << c.hp;
            EXPECT_DOUBLE_EQ(S(91), -1.0);
        } else {
            EXPECT_DOUBLE_EQ(S(64), c.first_value);
            EXPECT_DOUBLE_EQ(S(100), 0.642);
        }
        EXPECT_DOUBLE_EQ(S(58), (c.hp <= 10 ? 136.0 : c.hp <= 500 ? 200.0 : 373.3) / 2.0);
    }
}
