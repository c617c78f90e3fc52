// Conversions of standard machine data to rotor circuits, and the
// step-dependent transforms, against closed forms worked out here.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>

#include "kernel/records.h"
#include "models/sync_machine.h"
#include "models/sync_machine_data.h"

using namespace korva;
using Cx = std::complex<double>;

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kWb = 376.991118431;

struct Circuit {
    double r1, x1, r2, x2, t1, t11;
    Int code;
};

Circuit exact(double xl, double x, double xp, double xpp, double to1, double to11) {
    Circuit c{};
    mconvs_(&xl, &kWb, &x, &xp, &xpp, &to1, &to11, &c.r1, &c.x1, &c.r2, &c.x2, &c.t1, &c.t11, &c.code);
    return c;
}

// Operational reactance of the equivalent circuit: the leakage in series
// with the magnetising reactance and both rotor branches in parallel.
Cx circuit_reactance(Cx s, double xl, double xm, const Circuit& c) {
    const Cx y = 1.0 / xm + s / (s * c.x1 + kWb * c.r1) + s / (s * c.x2 + kWb * c.r2);
    return xl + 1.0 / y;
}

// The same from the standard data.
Cx standard_reactance(Cx s, double x, double t1, double t11, double to1, double to11) {
    return x * (1.0 + s * t1) * (1.0 + s * t11) / ((1.0 + s * to1) * (1.0 + s * to11));
}

}  // namespace

TEST(ExactConversion, RebuildsTheOperationalReactance) {
    const double xl = 0.15, x = 1.8, xp = 0.3, xpp = 0.25, to1 = 8.0, to11 = 0.03;
    const Circuit c = exact(xl, x, xp, xpp, to1, to11);
    ASSERT_EQ(c.code, 0);
    EXPECT_NEAR(c.t1, 1.32914, 5e-6);
    EXPECT_NEAR(c.t11, 0.025079, 5e-7);
    // Short-circuit time constants of the standard form: T' T'' = X'' T'o
    // T''o / X and T' + T'' from the quadratic.
    EXPECT_NEAR(c.t1 * c.t11, xpp * to1 * to11 / x, 1e-12);
    for (Cx s : {Cx(0.01, 0), Cx(1.0, 0), Cx(30.0, 0), Cx(0, 2 * kPi * 60), Cx(0, 0.5), Cx(500.0, 200.0)}) {
        const Cx a = circuit_reactance(s, xl, x - xl, c);
        const Cx b = standard_reactance(s, x, c.t1, c.t11, to1, to11);
        EXPECT_NEAR(std::abs(a - b) / std::abs(b), 0.0, 1e-10) << s;
    }
    // Limits: X at s -> 0, X'' at s -> infinity.
    EXPECT_NEAR(std::abs(circuit_reactance(Cx(1e-9, 0), xl, x - xl, c)), x, 1e-6);
    EXPECT_NEAR(std::abs(circuit_reactance(Cx(1e9, 0), xl, x - xl, c)), xpp, 1e-6);
}

TEST(ExactConversion, FailuresZeroTheResultsAndTheDataFallBack) {
    // X'' above X': no real inner circuit.
    const Circuit c = exact(0.15, 1.8, 0.3, 0.35, 8.0, 0.03);
    EXPECT_NE(c.code, 0);
    EXPECT_EQ(c.r1, 0.0);
    EXPECT_EQ(c.x2, 0.0);
    EXPECT_EQ(c.t1, 0.0);

    // ddatcv_ then takes the approximate circuit, with no mutual rotor
    // reactance.
    const double xa = 0.15, xd = 1.8, xd11 = 0.35, tdo11 = 0.03, xd1 = 0.3, tdo1 = 8.0, g = 99.0, b = 0.0;
    double xmd0, rfd, xfd, rkd, xkd, xkfd, td1, td11;
    Int code = -1, fit = -1;
    ddatcv_(&xa, &kWb, &xd, &xd11, &tdo11, &xd1, &tdo1, &g, &b, &xmd0, &rfd, &xfd, &rkd, &xkd, &xkfd, &td1, &td11,
            &code, &fit);
    EXPECT_NE(code, 0);
    EXPECT_EQ(fit, 0);
    EXPECT_DOUBLE_EQ(xmd0, 1.65);
    const double xm = 1.65;
    const double x1 = 1.0 / (1.0 / (xd1 - xa) - 1.0 / xm);
    const double x2 = 1.0 / (1.0 / (xd11 - xa) - 1.0 / (xd1 - xa));
    EXPECT_NEAR(xfd, x1, 1e-12);
    EXPECT_NEAR(xkd, x2, 1e-12);
    EXPECT_NEAR(rfd, (x1 + xm) / (kWb * tdo1), 1e-12);
    EXPECT_NEAR(rkd, (xm * x1 + x2 * x1 + x2 * xm) / ((xm + x1) * kWb * tdo11), 1e-12);
    EXPECT_NEAR(td1, xd1 * tdo1 / xd, 1e-12);
    EXPECT_EQ(xkfd, 0.0);
}

TEST(ExactConversion, RotorFitMovesTheFieldCurrentTowardsTheReference) {
    const double xl = 0.15, x = 1.8;
    const Circuit c = exact(xl, x, 0.3, 0.25, 8.0, 0.03);
    // The field current of the circuit without a mutual reactance at 1 pu
    // and some frequency, then a reference a little away from it.
    const Cx j(0, 1);
    const Cx yf = 1.0 / Cx(c.r1, c.x1), yk = 1.0 / Cx(c.r2, c.x2);
    const double xm = x - xl;
    const Cx z = 1.0 / (yf + yk - j / xm) + j * xl;
    const Cx vm = 1.0 - j * xl / z;
    const Cx f0 = vm * yf;
    // A mutual rotor reactance lowers the field current: a reference 10 %
    // below the plain one is fitted.
    const double gref = f0.real() * 0.9, bref = f0.imag() * 0.9;
    double rf1, xf1, rk1, xk1, xkf;
    Int fit = 0;
    fixrot_(&gref, &bref, &xl, &x, &c.r1, &c.x1, &c.r2, &c.x2, &rf1, &xf1, &rk1, &xk1, &xkf, &fit);
    ASSERT_EQ(fit, 1);
    EXPECT_GT(xkf, 0.0);
    // The fitted circuit's field current (same terminal current) lies
    // nearer the reference than the plain one.
    const Cx c_term = 1.0 / z;
    const Cx cr = c_term - vm / (j * xm);
    const Cx f1 = (vm - j * xkf * cr) / Cx(rf1, xf1);
    const Cx ref(gref, bref);
    EXPECT_LT(std::abs(ref - f1), std::abs(ref - f0));
    // A reference equal to the plain field current is not improved on.
    const double g0 = f0.real(), b0 = f0.imag();
    fixrot_(&g0, &b0, &xl, &x, &c.r1, &c.x1, &c.r2, &c.x2, &rf1, &xf1, &rk1, &xk1, &xkf, &fit);
    EXPECT_EQ(fit, 0);
    EXPECT_EQ(xkf, 0.0);
    EXPECT_EQ(xf1, c.x1);
}

TEST(QAxisConversion, OneCircuitUsesTheSubtransientData) {
    const double xa = 0.15, two = 0.0, xq = 1.76, xq11 = 0.25, tqo11 = 0.07, xq1 = 0.65, tqo1 = 1.0;
    double xmq, rfq, xfq, rkq, xkq, tq1, tq11;
    Int code = 0;
    qdatcv_(&xa, &kWb, &two, &xq, &xq11, &tqo11, &xq1, &tqo1, &xmq, &rfq, &xfq, &rkq, &xkq, &tq1, &tq11, &code);
    EXPECT_EQ(code, 8);
    EXPECT_DOUBLE_EQ(xmq, 1.61);
    const double x = 1.0 / (1.0 / (xq11 - xa) - 1.0 / xmq);
    EXPECT_NEAR(xfq, x, 1e-12);
    EXPECT_NEAR(rfq, (x + xmq) / (kWb * tqo11), 1e-12);
    EXPECT_EQ(rkq, 1e6);
    EXPECT_EQ(xkq, 1e6);
    // Two circuits: the exact conversion's results.
    const double two_c = 1.0;
    qdatcv_(&xa, &kWb, &two_c, &xq, &xq11, &tqo11, &xq1, &tqo1, &xmq, &rfq, &xfq, &rkq, &xkq, &tq1, &tq11, &code);
    const Circuit c = exact(xa, xq, xq1, xq11, tqo1, tqo11);
    EXPECT_EQ(code, c.code);
    EXPECT_DOUBLE_EQ(xfq, c.x1);
    EXPECT_DOUBLE_EQ(rkq, c.r2);
}

namespace {

constexpr int kBase = 2000;
double& R(int k) { return s2_.STOR(kBase + k); }

}  // namespace

// The advanced rows applied to a balanced set at angle theta give the axis
// voltages of the set at theta + DELT omegb (times omegb/vbase).
TEST(StepTransforms, AdvancedRowsRotateByOneStep) {
    s2_.NEXC = kBase;
    R(17) = 13.8;
    R(18) = kWb;
    for (double delt : {50e-6, 1e-3}) {
        sttrf2_(&delt);
        const double a = delt * kWb, k = kWb / 13.8;
        for (double th : {0.1, 1.9, 4.0}) {
            const double va = std::cos(th), vb = std::cos(th - 2 * kPi / 3), vc = std::cos(th + 2 * kPi / 3);
            double al = 0, be = 0;
            xtrf2_(&va, &vb, &vc, &al, &be);
            EXPECT_NEAR(al, k * std::cos(th + a), 1e-10);
            EXPECT_NEAR(be, k * std::sin(th + a), 1e-10);
        }
    }
}

TEST(StepTransforms, ZeroSequenceWithoutImpedanceKeepsAFloor) {
    s2_.NEXC = kBase;
    R(17) = 13.8;
    R(18) = kWb;
    R(319) = 1.0;  // Z_base
    for (int k : {19, 20, 26, 27}) R(k) = 0.0;
    const double delt = 50e-6;
    setzro_(&delt);
    for (int k = 312; k <= 315; ++k) EXPECT_TRUE(std::isfinite(R(k))) << k;
    // A plain R-L path: the trapezoidal gain and decay of i0 for
    // L di/dt + R i = v/3.
    R(19) = 0.0;
    R(20) = 0.0;
    R(26) = 0.003;
    R(27) = 0.15;
    setzro_(&delt);
    const double r = 0.003, l = 0.15 / kWb, d = r * delt / (2 * l);
    EXPECT_NEAR(R(312), delt / (3 * l * (1 + d)), 1e-12);
    EXPECT_NEAR(R(313), (1 - d) / (1 + d), 1e-15);
}

TEST(SourceBehindImpedance, DeliversThePowerAsked) {
    struct Case {
        double p, q, v, ang, r, x;
    };
    for (const Case& c : {Case{0.8, 0.3, 1.0, 0.2, 0.01, 0.3}, Case{-0.5, 0.2, 1.05, -1.0, 0.002, 0.1},
                          Case{0.0, 0.0, 1.0, -0.54245, 0.001, 0.0}}) {
        double e = 0, ea = 0;
        e_findva__(&c.p, &c.q, &c.v, &c.ang, &c.r, &c.x, &e, &ea);
        // E = V + Z I with I = (P - jQ)/V at the terminal angle.
        const Cx vt = std::polar(c.v, c.ang);
        const Cx i = std::conj(Cx(c.p, c.q) / vt);
        const Cx want = vt + Cx(c.r, c.x) * i;
        EXPECT_NEAR(e, std::abs(want), 1e-12);
        EXPECT_NEAR(std::remainder(ea - std::arg(want), 2 * kPi), 0.0, 1e-12);
    }
    // V = 0: E = 0; a = V^2 + PR + QX = 0: the angle a quarter turn off by
    // the sign of c = QR - PX, E = |c|/V.
    const double p = 1.0, q = 0.0, v0 = 0.0, ang = 0.3, r = 0.0, x = 1.0;
    double e = -1, ea = -1;
    e_findva__(&p, &q, &v0, &ang, &r, &x, &e, &ea);
    EXPECT_EQ(e, 0.0);
    EXPECT_TRUE(std::isfinite(ea));
    const double v1 = 1.0, p2 = 0.0, q2 = -1.0, x2 = 1.0, r2 = 0.5;  // a = 0, c = -0.5
    e_findva__(&p2, &q2, &v1, &ang, &r2, &x2, &e, &ea);
    EXPECT_NEAR(ea, ang + kPi / 2, 1e-15);
    EXPECT_NEAR(e, 0.5, 1e-15);
}

// The step-dependent slots are formed again only when DELT differs from the
// step they were formed for by more than 0.001 %.
TEST(StepTransforms, FormedAgainOnlyWhenTheStepChangesByMoreThanAThousandthPerCent) {
    s2_.NEXC = kBase;
    R(17) = 13.8;
    R(18) = kWb;
    R(263) = 100.0;
    R(319) = 1.0;
    R(26) = 0.003;
    R(27) = 0.15;
    R(19) = R(20) = 0.0;
    const double delt = 50e-6;
    s1_.DELT = delt;
    R(289) = delt * (1.0 + 0.9e-5);
    R(179) = -1.0;
    EXPECT_FALSE(machine::form_step_dependent());
    EXPECT_EQ(R(179), -1.0);
    R(289) = delt * (1.0 + 1.1e-5);
    EXPECT_TRUE(machine::form_step_dependent());
    EXPECT_DOUBLE_EQ(R(289), delt);
    EXPECT_DOUBLE_EQ(R(179), 100.0 * delt);
    // The three filters: c1 = r/(1 + r), c2 = (1 - r)/(1 + r), r = DELT/(2T).
    const int slots[] = {335, 345, 349};
    const double tcs[] = {0.02, 0.04, 0.06};
    for (int k = 0; k < 3; ++k) {
        const double r = delt / (2.0 * tcs[k]);
        EXPECT_NEAR(R(slots[k]), r / (1.0 + r), 1e-15);
        EXPECT_NEAR(R(slots[k] + 1), (1.0 - r) / (1.0 + r), 1e-15);
    }
}
