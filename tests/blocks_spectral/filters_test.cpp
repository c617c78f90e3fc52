// Filter designs and the discretised transfer functions against closed
// forms: the frequency response evaluated on the imaginary axis, the
// textbook band edges, and the bilinear difference equation expanded in the
// test.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "blocks/filters.h"
#include "kernel/fio.h"
#include "kernel/records.h"
#include "bilinear.h"
#include "spectral_steps.h"
#include "support/abort_capture.h"
#include "support/block_harness.h"

namespace korva::test {
namespace {

using Cx = std::complex<double>;
constexpr double kPi = 3.141592653589793;

// Horner's rule from the highest of the eleven coefficients down; index k holds the power s^k, so
// the constant comes first. For {1, 3, 2} at s = 2 the leading zeros add nothing and v goes 2, 2*2
// + 3 = 7, 7*2 + 1 = 15.
Cx eval(const Poly& p, Cx s) {
    Cx v = 0.0;
    for (int k = 10; k >= 0; --k) v = v * s + p[static_cast<std::size_t>(k)];
    return v;
}

// Both polynomials start as zeros, so a coefficient that the design routine leaves alone reads as
// 0. The exact-zero checks on unused powers and on a type that designs nothing rest on this.
struct Design {
    Poly den{}, num{};
    // The response at w rad/s is the ratio on the imaginary axis, s = jw. It is complex, so a test
    // can pin the sign of the gain and not only its size.
    Cx at(double w) const { return eval(num, Cx(0.0, w)) / eval(den, Cx(0.0, w)); }
};

// Takes its arguments by value because chlpfn_ wants addresses, which literals do not have. The
// frequency is in rad/s here, while filn15_ is given Hz; note too that the routine takes the
// denominator before the numerator.
Design design(Int order, double ripple, double wc, double bw, Int kind, Int type) {
    Design d;
    chlpfn_(&order, &ripple, &wc, &bw, &kind, &type, d.den.data(), d.num.data());
    return d;
}

// Two sinusoids of unrelated period, plus a unit step from n = 21 on, so a block is driven through
// a smooth stretch and a jump in the same run. It is a pure function of n: the block and its
// oracle see the same samples as long as both use the same step number. input_at(0) is 0.5, so the
// very first step is already driven.
double input_at(int n) { return std::sin(0.37 * n) + 0.5 * std::cos(0.11 * n) + (n > 20 ? 1.0 : 0.0); }

class Filters : public ::testing::Test {
protected:
    // The blocks keep their state in global storage that outlives a test, so it is cleared before
    // each one; otherwise the state of an earlier test could leak into the next.
    void SetUp() override {
        use_console();
        fio::init();
        clear_model_storage();
    }
};

// -3 dB at WC for low- and high-pass, Butterworth and Chebyshev, every
// order; the pass-band gain g (10^(-R/20) at DC for an even Chebyshev).
TEST_F(Filters, LowAndHighPassCrossMinus3dBAtTheCutOff) {
    const double wc = 2 * kPi * 100.0;
    for (Int kind : {1, 2}) {
        // The last ripple, 3.0103 dB, is the upper limit for a Chebyshev design: there 10^(R/10) -
        // 1 is 1 and the ripple band ends exactly at the -3 dB point. Butterworth designs get the
        // same ripples and must ignore them, as g stays 1 for kind 1.
        for (double ripple : {0.5, 1.0, 3.0, 10.0 * std::log10(2.0)}) {
            for (Int order = 1; order <= 10; ++order) {
                SCOPED_TRACE("KIND " + std::to_string(kind) + " RIPPLE " + std::to_string(ripple) + " ORDER " +
                             std::to_string(order));
                // An even Chebyshev response starts at the bottom of its ripple at DC, an odd one
                // at the top. With R = 1 dB and order 4, g = 10^(-0.05) = 0.891; with order 3 it
                // is 1.
                const double g = kind == 2 && order % 2 == 0 ? std::pow(10.0, -ripple / 20.0) : 1.0;
                const Design lp = design(order, ripple, wc, 0.0, kind, 1);
                EXPECT_NEAR(std::abs(lp.at(wc)), 1 / std::sqrt(2.0), 1e-12);
                // Real and imaginary parts are compared apart, so a design with the right
                // magnitude but a negative gain fails.
                EXPECT_NEAR(lp.at(0.0).real(), g, 1e-12);
                EXPECT_NEAR(lp.at(0.0).imag(), 0.0, 1e-12);
                const Design hp = design(order, ripple, wc, 0.0, kind, 2);
                EXPECT_NEAR(std::abs(hp.at(wc)), 1 / std::sqrt(2.0), 1e-12);
                // A million times the cut-off stands in for infinite frequency, where the
                // high-pass reaches its pass-band gain.
                EXPECT_NEAR(std::abs(hp.at(wc * 1e6)), g, 1e-9);
                EXPECT_NEAR(std::abs(hp.at(0.0)), 0.0, 1e-12);
                if (kind == 2) {
                    // The ripple band of the low-pass: gain between 10^(-R/20) and 1.
                    const double inv_eps = std::max(1.0, 1 / std::sqrt(std::pow(10.0, 0.1 * ripple) - 1));
                    // WC is the -3 dB point, so the ripple band ends below it, at WC /
                    // cosh(acosh(1/eps)/n). For R = 1 dB and n = 2, 1/eps = 1.965 and the edge is
                    // WC/1.218 = 0.821 WC. The floor of 1 on 1/eps keeps acosh defined when
                    // rounding at 3.0103 dB gives slightly less than 1.
                    const double edge = wc / std::cosh(std::acosh(inv_eps) / order);
                    // Both ends are sampled. The gain touches its limits inside the band and at
                    // the edge, hence the small slack in the two bounds.
                    for (int i = 0; i <= 50; ++i) {
                        const double a = std::abs(lp.at(edge * i / 50.0));
                        EXPECT_LE(a, 1.0 + 1e-12);
                        EXPECT_GE(a, std::pow(10.0, -ripple / 20.0) - 1e-12);
                    }
                }
            }
        }
    }
}

// The normalised polynomial 1 + sqrt(2) s + s^2 with s replaced by s/wc. At 50 Hz wc is 314.16, so
// the coefficients are about 4.50e-3 and 1.01e-5, and the tolerances shrink with them. The unused
// powers must be exactly zero, not merely small.
TEST_F(Filters, SecondOrderButterworthLowPassHasTheTextbookPolynomials) {
    const double fc = 50.0;
    const double wc = 2 * kPi * fc;
    const Design d = design(2, 0.0, wc, 0.0, 1, 1);
    EXPECT_NEAR(d.num[0], 1.0, 1e-15);
    EXPECT_NEAR(d.den[0], 1.0, 1e-15);
    EXPECT_NEAR(d.den[1], 1.414213562373095 / wc, 1e-15);
    EXPECT_NEAR(d.den[2], 1.0 / (wc * wc), 1e-18);
    for (int k = 3; k < 11; ++k) EXPECT_EQ(d.den[static_cast<std::size_t>(k)], 0.0);
    for (int k = 1; k < 11; ++k) EXPECT_EQ(d.num[static_cast<std::size_t>(k)], 0.0);
}

// Band edges w1 < w2 with w2 - w1 = WC/BW and w1*w2 = WC^2 at -3 dB; the
// band-pass passes +g at the centre, the band-stop +g at DC and nothing at
// the centre, for every even order (n = ORDER/2 odd included).
TEST_F(Filters, BandFiltersHaveTheirEdgesAndAPositiveGain) {
    const double wc = 2 * kPi * 60.0;
    const double bw = 4.0;
    // BW is a ratio, centre frequency over bandwidth, so a larger value means a narrower band: 60
    // Hz with BW 4 is 15 Hz wide.
    const double span = wc / bw;
    // The positive root of w^2 + span*w - wc^2 = 0, which follows from w2 = w1 + span and w1*w2 =
    // wc^2. In Hz: -7.5 + sqrt(56.25 + 3600) = 52.97, and the upper edge is 67.97. The edges lie
    // around the centre geometrically, not at 60 plus or minus 7.5.
    const double w1 = -span / 2 + std::sqrt(span * span / 4 + wc * wc);
    const double w2 = w1 + span;
    for (Int kind : {1, 2}) {
        for (Int order : {2, 4, 6, 8, 10}) {
            SCOPED_TRACE("KIND " + std::to_string(kind) + " ORDER " + std::to_string(order));
            const double ripple = 1.0;
            // A band filter of a given ORDER comes from a prototype of half that order, so it is
            // the parity of ORDER/2 that decides the Chebyshev gain. Orders 4 and 8 have an even
            // prototype and g = 0.891; orders 2, 6 and 10 give 1.
            const double g = kind == 2 && (order / 2) % 2 == 0 ? std::pow(10.0, -ripple / 20.0) : 1.0;
            const Design bp = design(order, ripple, wc, bw, kind, 3);
            EXPECT_NEAR(std::abs(bp.at(w1)), 1 / std::sqrt(2.0), 1e-9);
            EXPECT_NEAR(std::abs(bp.at(w2)), 1 / std::sqrt(2.0), 1e-9);
            EXPECT_NEAR(bp.at(wc).real(), g, 1e-9);
            EXPECT_NEAR(bp.at(wc).imag(), 0.0, 1e-9);
            const Design bs = design(order, ripple, wc, bw, kind, 4);
            EXPECT_NEAR(std::abs(bs.at(w1)), 1 / std::sqrt(2.0), 1e-9);
            EXPECT_NEAR(std::abs(bs.at(w2)), 1 / std::sqrt(2.0), 1e-9);
            EXPECT_NEAR(bs.at(0.0).real(), g, 1e-12);
            EXPECT_NEAR(std::abs(bs.at(wc)), 0.0, 1e-9);
        }
    }
}

// Below type 1 the cut-off plays no part: 1234 rad/s leaves no trace in the unit-frequency
// coefficients. With type 5 both polynomials end as zeros, which the transfer function block later
// refuses as ill conditioned.
TEST_F(Filters, TypeBelowOneGivesThePrototypeAndAboveFourNothing) {
    const Design proto = design(3, 0.0, 1234.0, 0.0, 1, 0);
    // Third-order Butterworth: (1 + s)(1 + s + s^2).
    const std::vector<double> want{1.0, 2.0, 2.0, 1.0};
    for (std::size_t k = 0; k < 4; ++k) EXPECT_NEAR(proto.den[k], want[k], 1e-14);
    EXPECT_NEAR(proto.num[0], 1.0, 1e-14);
    const Design none = design(4, 0.0, 1234.0, 2.0, 1, 5);
    EXPECT_EQ(none.den, Poly{});
    EXPECT_EQ(none.num, Poly{});
}

TEST_F(Filters, PolynomialHelpers) {
    // (s - 1)(s - 2)(s + 3) = s^3 - 7 s + 6; complex pair (s - (1+2i))(s - (1-2i)) = s^2 - 2 s + 5.
    const std::array<Complex, 3> real_roots{{{1, 0}, {2, 0}, {-3, 0}}};
    const Int three = 3, two = 2;
    Poly c{};
    // Stale values make the comparison cover the whole array: after a cubic, the seven higher
    // coefficients must have been set to zero. The same array is then reused from call to call for
    // the same reason.
    c.fill(9.0);
    polycn_(real_roots.data(), &three, c.data());
    EXPECT_EQ(c, (Poly{6, -7, 0, 1}));
    const std::array<Complex, 2> pair{{{1, 2}, {1, -2}}};
    polycn_(pair.data(), &two, c.data());
    EXPECT_EQ(c, (Poly{5, -2, 1}));
    // Twelve roots at -1: the lowest eleven binomial coefficients of (s+1)^12.
    std::array<Complex, 12> twelve{};
    twelve.fill({-1, 0});
    const Int n12 = 12;
    polycn_(twelve.data(), &n12, c.data());
    // The full product has thirteen coefficients, and the last two, 12 and 1, do not fit. They
    // must be dropped without writing past the eleventh slot, and without disturbing the lower
    // ones.
    EXPECT_EQ(c, (Poly{1, 12, 66, 220, 495, 792, 924, 792, 495, 220, 66}));
    // (1 + 2s + 3s^2)(4 + 0s + s^2) = 4 + 8s + 13s^2 + 2s^3 + 3s^4.
    const std::array<Complex, 2> a{{{3, 0}, {1, 0}}}, b{{{2, 0}, {0, 0}}}, q{{{1, 0}, {4, 0}}};
    // The three arrays hold the quadratic, linear and constant coefficients, and the index selects
    // the factor: a[0], b[0], q[0] form 3s^2 + 2s + 1. The output is in ascending powers, the
    // reverse of the argument order.
    polyqn_(a.data(), b.data(), q.data(), &two, c.data());
    EXPECT_EQ(c, (Poly{4, 8, 13, 2, 3}));
    const Int zero = 0;
    // No factors means the empty product, the constant 1, with the old coefficients cleared.
    polyqn_(a.data(), b.data(), q.data(), &zero, c.data());
    EXPECT_EQ(c, (Poly{1}));

    // s -> s/2 and s -> 2/s on (1 + s)/(1 + 3s + 2s^2).
    Poly num{1, 1}, den{1, 3, 2};
    const double w = 2.0;
    const Int lowpass = 1, highpass = 2, other = 7;
    // The low-pass scaling divides coefficient k by w^k: 3/2 = 1.5 and 2/4 = 0.5. It works in
    // place, so the inputs are set again before the next call.
    cscaln_(&two, &w, &lowpass, num.data(), den.data());
    EXPECT_EQ(num, (Poly{1, 0.5}));
    EXPECT_EQ(den, (Poly{1, 1.5, 0.5}));
    num = {1, 1};
    den = {1, 3, 2};
    // After s becomes 2/s, both polynomials are multiplied by s^2, the order passed in, and not by
    // their own degree. So 1 + s turns into 2s + s^2 with a zero constant, and 1 + 3s + 2s^2 into
    // 8 + 6s + s^2.
    cscaln_(&two, &w, &highpass, num.data(), den.data());
    EXPECT_EQ(num, (Poly{0, 2, 1}));
    EXPECT_EQ(den, (Poly{8, 6, 1}));
    cscaln_(&two, &w, &other, num.data(), den.data());
    EXPECT_EQ(den, (Poly{8, 6, 1}));

    Complex r{};
    const Complex x{1, 2}, y{3, -1};
    adddpc_(&x, &y, &r);
    EXPECT_EQ(r.re, 4);
    EXPECT_EQ(r.im, 1);
    subdpc_(&x, &y, &r);
    EXPECT_EQ(r.re, -2);
    EXPECT_EQ(r.im, 3);
    // (1 + 2i)(3 - i) = 3 - i + 6i + 2 = 5 + 5i. The operands differ in sign and size so that a
    // swapped part or a wrong sign shows.
    muldpc_(&x, &y, &r);
    EXPECT_EQ(r.re, 5);
    EXPECT_EQ(r.im, 5);
}

// Storage is by columns: row r, column c, both from 0, is at r + 10c, so the second column starts
// at index 10. The determinant is 4*6 - 7*2 = 10, giving the inverse [[0.6, -0.7], [-0.2, 0.4]],
// laid out with the same stride.
TEST_F(Filters, LeadingBlockInverseUsesTheLeadingDimension) {
    std::array<double, 100> a{};
    a.fill(99.0);  // outside the block: must not matter
    // [[4, 7], [2, 6]] in the top-left corner of a 10-row array.
    a[0] = 4;
    a[1] = 2;
    a[10] = 7;
    a[11] = 6;
    std::array<double, 100> inv{};
    inv.fill(-5.0);
    const Int n = 2, lda = 10;
    swminn_(a.data(), &n, &lda, inv.data());
    EXPECT_NEAR(inv[0], 0.6, 1e-15);
    EXPECT_NEAR(inv[1], -0.2, 1e-15);
    EXPECT_NEAR(inv[10], -0.7, 1e-15);
    EXPECT_NEAR(inv[11], 0.4, 1e-15);
    // Index 2 is the row just below the block. The marker value must survive, since only the
    // leading 2 by 2 part of the result may be written.
    EXPECT_EQ(inv[2], -5.0);
}

// With IAVG 1 the block is the bilinear transform of NUM/DEN: the same
// output as the difference equation, step by step.
TEST_F(Filters, DiscretisedTransferFunctionIsTheBilinearTransform) {
    const double h = 1e-4;
    // The order is stated apart from the coefficients because the arrays have a fixed length, and
    // their trailing zeros do not tell where a polynomial ends.
    struct Case {
        std::string what;
        int n;
        Poly num, den;
    };
    std::vector<Case> cases = {
        {"first-order lag", 1, {1}, {1, 1.0 / 100}},
        {"proper lead-lag", 1, {2, 3e-3}, {1, 1e-3}},
        {"second order with a zero", 2, {1, 2e-3}, {1, 1e-3, 1e-6}},
        {"pure gain", 0, {2.5}, {2}},
    };
    const Design bp = design(4, 0.0, 2 * kPi * 200, 1.0, 1, 3);
    cases.push_back({"fourth-order band-pass", 4, bp.num, bp.den});
    const Design lp6 = design(6, 1.0, 2 * kPi * 500, 0.0, 2, 1);
    cases.push_back({"sixth-order Chebyshev low-pass", 6, lp6.num, lp6.den});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Int n = c.n;
        const Int iavg = 1;
        const std::array<double, 10> xinit{};
        // The STORF claim is n^2 + 2n + 2: 2 slots for a pure gain, 5 for order 1, 10 for order 2,
        // 26 for order 4 and 50 for order 6. The fixed claims in the other tests follow the same
        // formula.
        BlockHarness run(h, Claim{.storf = c.n * c.n + 2 * c.n + 2});
        Bilinear oracle(c.num, c.den, c.n, h);
        double scale = 1.0;
        for (int k = 0; k < 400; ++k) {
            const double y = run.step([&](int step) {
                const double x = input_at(step);
                // The engine designs on request, so the first step must ask for it; later steps
                // reuse the stored design.
                const Int redesign = step == 0 ? 1 : 0;
                double out = 0.0;
                tfdn10_(&n, c.num.data(), c.den.data(), xinit.data(), &iavg, &redesign, &x, &out);
                return out;
            });
            const double want = oracle.step(input_at(k));
            // The tolerance follows the largest output so far, never below 1, so rounding is
            // judged relative to the signal. The scale is raised before the comparison, so a new
            // peak is measured against itself.
            scale = std::max(scale, std::fabs(want));
            ASSERT_NEAR(y, want, 1e-12 * scale) << "step " << k;
        }
        EXPECT_TRUE(run.faults().empty()) << run.report();
    }
}

// The listed transfer function 1/(1 + s/100), normalised: the bilinear
// transform, settling at a constant input; the same through filn15_'s
// second-order Butterworth.
TEST_F(Filters, NormalisedTransferFunctionAndFilterThroughTheirBlocks) {
    const double h = 1e-3;
    const Int one = 1, iavg = 1;
    // The coefficients are in powers of s/WC, so the block gets {1, 1} where the oracle needs {1,
    // 1/wc} in plain s.
    const Poly num{1}, den{1, 1};
    const std::array<double, 10> xinit{};
    const double wc = 100.0;
    BlockHarness run(h, Claim{.stor = 45, .storf = 5});
    Bilinear oracle(Poly{1}, Poly{1, 1 / wc}, 1, h);
    double y = 0.0;
    for (int k = 0; k < 300; ++k) {
        y = run.step([&](int) {
            const double x = 2.0;
            double out = 0.0;
            tfnn35_(&one, num.data(), den.data(), xinit.data(), &iavg, &wc, &x, &out);
            return out;
        });
        ASSERT_NEAR(y, oracle.step(2.0), 1e-12);
    }
    // Each step shrinks the distance to the final value by (1 - 0.05)/(1 + 0.05) = 0.905, and
    // after 300 steps about 1e-13 of it is left, well within the tolerance.
    EXPECT_NEAR(y, 2.0, 1e-10);
    EXPECT_TRUE(run.faults().empty()) << run.report();

    const double fc = 20.0, bw = 0.0, ripple = 0.0;
    const Int two = 2, kind = 1, type = 1;
    BlockHarness f(h, Claim{.stor = 25, .storf = 10});
    // The filter block is given 20 Hz, while the design routine wants rad/s, hence the factor 2 pi
    // for the oracle.
    const Design d = design(2, 0.0, 2 * kPi * fc, 0.0, 1, 1);
    Bilinear lp(d.num, d.den, 2, h);
    for (int k = 0; k < 300; ++k) {
        const double out = f.step([&](int step) {
            const double x = input_at(step);
            double o = 0.0;
            filn15_(&two, &fc, &bw, &ripple, &kind, &type, &iavg, &x, &o);
            return o;
        });
        ASSERT_NEAR(out, lp.step(input_at(k)), 1e-12);
    }
    EXPECT_TRUE(f.faults().empty()) << f.report();
}

// A proper transfer function passes D*X in the same step; IAVG 0 drives the
// state with the present input alone.
TEST_F(Filters, DirectTermAndUnaveragedInput) {
    const double h = 1e-3;
    // (2 + 3e-3 s)/(1 + 1e-3 s) = 3 - 1/(1 + 1e-3 s): D = 3.
    const Poly num{2, 3e-3}, den{1, 1e-3};
    const Int n = 1, iavg = 0;
    const std::array<double, 10> xinit{};
    BlockHarness run(h, Claim{.storf = 5});
    // The closed recurrence of the trapezoidal rule with u = x[k]:
    // a = -1000, b = m1 = -1000 (NUM/DEN = 3 + m1/(s + 1000)),
    // x[k] = ((1 + ha/2) x[k-1] + h b u[k]) / (1 - ha/2); y = 3u + x.
    double xs = 0.0;
    for (int k = 0; k < 50; ++k) {
        // The input stays 0 on the first step, so the jump arrives at k = 1, apart from the design
        // and initialisation done at k = 0.
        const double u = k == 0 ? 0.0 : 1.0;
        const double y = run.step([&](int step) {
            const Int redesign = step == 0 ? 1 : 0;
            const double x = u;
            double out = 0.0;
            tfdn10_(&n, num.data(), den.data(), xinit.data(), &iavg, &redesign, &x, &out);
            return out;
        });
        // At k = 1 the state was 0, so xs = -1/1.5 = -0.667 and the output is 3 - 0.667 = 2.333.
        // With averaging the input term would be half as large on that step.
        xs = ((1 - 0.5 * h * 1000) * xs + h * -1000 * u) / (1 + 0.5 * h * 1000);
        ASSERT_NEAR(y, 3 * u + xs, 1e-12) << k;
        if (k == 1) {
            EXPECT_NEAR(y, 3.0 - 1000 * h / (1 + 0.5), 1e-12) << "D*X in the step the input arrives";
        }
    }
    EXPECT_NEAR(run.step([&](int) { return 0.0; }), 0.0, 0.0);
}

// The input is zero, so the output shows the state alone. A redesign is asked for on both steps,
// and the second must not load the initial value again.
TEST_F(Filters, InitialStateOnlyOnTheFirstStepOfARunFromData) {
    const double h = 1e-3;
    const Poly num{1}, den{1, 1e-2};
    const Int n = 1, iavg = 0;
    const std::array<double, 10> xinit{0.75};
    BlockHarness run(h, Claim{.storf = 5});
    const auto call = [&](int) {
        const Int redesign = 1;
        const double x = 0.0;
        double out = 0.0;
        tfdn10_(&n, num.data(), den.data(), xinit.data(), &iavg, &redesign, &x, &out);
        return out;
    };
    // h times the pole over two is 1e-3 * 100 / 2 = 0.05, so a step multiplies the state by
    // 0.95/1.05 = 0.905. The first step already advances the initial state: the outputs are 0.6786
    // and 0.6139, not 0.75 first.
    const double decay = (1 - 0.05) / (1 + 0.05);
    EXPECT_NEAR(run.step(call), 0.75 * decay, 1e-15);
    // Later redesigns keep the state.
    EXPECT_NEAR(run.step(call), 0.75 * decay * decay, 1e-15);
}

// Redesign: not for a change of 1e-7, yes for a change above 1e-6 and on the
// first step of every run.
TEST_F(Filters, RedesignTriggers) {
    const double h = 1e-4;
    const Int order = 2, kind = 1, type = 1, iavg = 1;
    const double bw = 0.0, ripple = 0.0;
    double fc = 50.0;
    BlockHarness run(h, Claim{.stor = 25, .storf = 10});
    // The cut-off is captured by reference, so assigning to it between steps changes what the next
    // call sees.
    const auto call = [&](int) {
        const double x = 1.0;
        double y = 0.0;
        filn15_(&order, &fc, &bw, &ripple, &kind, &type, &iavg, &x, &y);
        return y;
    };
    run.step(call);
    // Where this instance's slots begin. The offsets below are relative to these bases: STOR(b +
    // 1) holds the cut-off last designed for, STOR(b + 5) a design coefficient that depends on it.
    const int b = run.base().stor;
    const int f = run.base().storf;
    const double den2 = s2_.STOR(b + 5);
    const double phi11 = storage_.STORF(f);
    fc = 50.0 + 1e-7;
    run.step(call);
    EXPECT_EQ(s2_.STOR(b + 1), 50.0) << "the watched slot keeps the designed value";
    EXPECT_EQ(s2_.STOR(b + 5), den2);
    // The change is measured from the designed 50.0, which the smaller change did not overwrite.
    // Were that slot updated on every call, a slow drift could go on without ever causing a
    // redesign.
    fc = 50.0 + 2e-6;
    run.step(call);
    EXPECT_EQ(s2_.STOR(b + 1), fc);
    EXPECT_NE(s2_.STOR(b + 5), den2);
    EXPECT_NE(storage_.STORF(f), phi11);
    // A resumed run designs again on its first step: spoil the stored
    // transition matrix and see it restored.
    const SavedState saved = run.save();
    run.resume(saved);
    const double good = storage_.STORF(f);
    // The spoiling happens inside the step, just before the call. The cut-off has not changed
    // since the last design, so only the first-step rule can bring the matrix back.
    run.step([&](int step) {
        storage_.STORF(f) = 123.0;
        return call(step);
    });
    // Exact equality is right here: the same inputs through the same arithmetic must give the same
    // bits.
    EXPECT_EQ(storage_.STORF(f), good);
    EXPECT_TRUE(run.faults().empty()) << run.report();
}

TEST_F(Filters, OrderZeroIsAPureGain) {
    const Int zero = 0, iavg = 1, kind1 = 1, kind2 = 2, lowpass = 1;
    const Poly num{3}, den{2};
    const std::array<double, 10> xinit{};
    const double wc = 10.0, fc = 5.0, bw = 0.0, ripple = 1.0;
    // The three blocks run in one step and claim their slots one after another, so the claims add
    // up; each takes 2 STORF slots at order 0.
    BlockHarness run(1e-3, Claim{.stor = 45 + 25 + 25, .storf = 2 + 2 + 2});
    for (int k = 0; k < 3; ++k) {
        const std::vector<double> y = run.step([&](int step) {
            const double x = 1.0 + step;
            std::vector<double> out(3);
            tfnn35_(&zero, num.data(), den.data(), xinit.data(), &iavg, &wc, &x, &out[0]);
            filn15_(&zero, &fc, &bw, &ripple, &kind1, &lowpass, &iavg, &x, &out[1]);
            filn15_(&zero, &fc, &bw, &ripple, &kind2, &lowpass, &iavg, &x, &out[2]);
            return out;
        });
        EXPECT_DOUBLE_EQ(y[0], 1.5 * (1 + k));
        EXPECT_DOUBLE_EQ(y[1], 1.0 + k);
        // Order 0 counts as even, so the Chebyshev filter has the lower gain 10^(-1/20) = 0.891,
        // while the Butterworth one passes its input unchanged.
        EXPECT_NEAR(y[2], std::pow(10.0, -0.05) * (1 + k), 1e-15);
    }
    EXPECT_TRUE(run.faults().empty()) << run.report();
}

// The claim holds on every path, and a run resumed from the block's storage
// continues the same output.
TEST_F(Filters, ClaimsAndSnapshotEquivalence) {
    const double h = 1e-4;
    for (Int order : {0, 1, 2, 4, 10}) {
        SCOPED_TRACE(order);
        // Band-pass needs an even order above zero, so orders 0 and 1 run as low-pass and 2, 4 and
        // 10 as band-pass.
        const Int kind = 2, type = order % 2 == 0 && order > 0 ? 3 : 1, iavg = 1;
        const double bw = 2.0, ripple = 0.5;
        // The input and the cut-off depend on the step number alone, so a resumed run can be fed
        // exactly what the straight run got; anything else that matters must come from the
        // storage.
        const auto fn = [=](int step) {
            const double fc = step < 15 ? 80.0 : 90.0;  // a redesign in the middle
            const double x = input_at(step);
            double y = 0.0;
            filn15_(&order, &fc, &bw, &ripple, &kind, &type, &iavg, &x, &y);
            return y;
        };
        const Claim claim{.stor = 25, .storf = order * order + 2 * order + 2};
        const Equivalence e = snapshot_equivalence(h, claim, 20, StepFn(fn));
        EXPECT_TRUE(e.equal) << e.detail;

        const Poly num{1, 0.5, 0.25, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1};
        // All ones, so that the leading coefficient is nonzero whichever order is chosen; a zero
        // there would be refused as ill conditioned.
        const Poly den{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
        const std::array<double, 10> xinit{0.1, 0.2};
        const auto tf = [=](int step) {
            const double wc = 300.0;
            const double x = input_at(step);
            double y = 0.0;
            tfnn35_(&order, num.data(), den.data(), xinit.data(), &iavg, &wc, &x, &y);
            return y;
        };
        const Equivalence t = snapshot_equivalence(h, Claim{.stor = 45, .storf = claim.storf}, 20, StepFn(tf));
        EXPECT_TRUE(t.equal) << t.detail;
    }
}

// The refusals: their lines exactly, then numbered message 401, which ends
// the run.
TEST_F(Filters, RefusalsPrintTheirLinesAndEndTheRun) {
    const std::vector<std::string> overflow = {"",
                                               " TRANSFER FUNCTION:",
                                               " ARRAY OVERFLOW: ORDER OF DENOMINATOR",
                                               "CANNOT BE GREATER THAN  10.",
                                               " TRY FACTORING THE TRANSFER FUNCTION AND",
                                               " USE TWO OR MORE CASCADED BLOCKS."};
    const std::vector<std::string> ill = {" Ill conditioned coeffficient matrix in", " non-linear transfer function block.",
                                          " Denominator should be of higher order than",
                                          " than the order of Numerator. Do you have zero",
                                          " coefficients in the Denominator?"};
    // Returns the call instead of making it, because it must run later, inside a step whose output
    // is being captured. The arguments are held by value, since the builder has returned by then.
    const auto filter = [](Int order, double fc, double bw, double ripple, Int kind, Int type, Int iavg = 1) {
        return [=] {
            const double x = 1.0;
            double y = 0.0;
            filn15_(&order, &fc, &bw, &ripple, &kind, &type, &iavg, &x, &y);
        };
    };
    const auto tf = [](Int order, Poly num, Poly den, double wc, Int iavg = 1) {
        return [=] {
            const std::array<double, 10> xinit{};
            const double x = 1.0;
            double y = 0.0;
            tfnn35_(&order, num.data(), den.data(), xinit.data(), &iavg, &wc, &x, &y);
        };
    };
    struct Case {
        std::string what;
        std::function<void()> call;
        std::vector<std::string> lines;
    };
    // Type 5 ends in the ill-conditioned message because the design leaves a zero denominator,
    // just like the case whose leading coefficient is given as 0. The order 11 cases enter through
    // three routines, and each must print the same lines.
    const std::vector<Case> cases = {
        {"order 11 filter", filter(11, 50, 0, 0, 1, 1), overflow},
        {"order 11 transfer function", tf(11, {1}, {1, 1}, 10), overflow},
        {"order 11 engine",
         [] {
             // Order 11 would need twelve coefficients and the arrays hold eleven, so the refusal
             // has to come before the coefficients are used.
             const Int n = 11, iavg = 1, redesign = 1;
             const Poly p{1, 1};
             const std::array<double, 11> xinit{};
             const double x = 1;
             double y;
             tfdn10_(&n, p.data(), p.data(), xinit.data(), &iavg, &redesign, &x, &y);
         },
         overflow},
        {"vanishing leading coefficient", tf(2, {1}, {1, 1, 0}, 10), ill},
        {"type above 4", filter(2, 50, 1, 0, 1, 5), ill},
        {"odd band-pass order", filter(3, 50, 2, 0, 1, 3),
         {"", " WARNING: BANDPASS OR BANDSTOP FILTER ORDER", " MUST BE AN EVEN NUMBER; CHANGE ORDER FROM  3"}},
        {"odd band-stop order", filter(5, 50, 2, 0, 2, 4),
         {"", " WARNING: BANDPASS OR BANDSTOP FILTER ORDER", " MUST BE AN EVEN NUMBER; CHANGE ORDER FROM  5"}},
        {"ripple 0", filter(2, 50, 0, 0.0, 2, 1),
         {"", " CHEBYSHEV FILTER: THE RIPPLE MUST BE ABOVE 0 DB AND BELOW 3.0103 DB;", " RIPPLE GIVEN:      .000000"}},
        {"ripple above 3.0103 dB", filter(2, 50, 0, 3.5, 2, 2),
         {"", " CHEBYSHEV FILTER: THE RIPPLE MUST BE ABOVE 0 DB AND BELOW 3.0103 DB;", " RIPPLE GIVEN:     3.500000"}},
        {"kind 3", filter(2, 50, 0, 1, 3, 1),
         {"", " FILTER: KIND MUST BE 1 (BUTTERWORTH) OR 2 (CHEBYSHEV); KIND GIVEN:           3"}},
        {"negative order", filter(-1, 50, 0, 1, 1, 1),
         {"", " TRANSFER FUNCTION:", " THE ORDER MUST NOT BE NEGATIVE; ORDER GIVEN:          -1"}},
        {"negative order of a transfer function", tf(-2, {1}, {1}, 10),
         {"", " TRANSFER FUNCTION:", " THE ORDER MUST NOT BE NEGATIVE; ORDER GIVEN:          -2"}},
        {"zero cut-off", filter(2, 0, 0, 1, 1, 1),
         {"", " FILTER: THE CUT-OFF OR CENTRE FREQUENCY MUST BE ABOVE ZERO; GIVEN:         .000 RAD/S"}},
        {"zero band factor", filter(2, 50, 0, 1, 1, 4),
         {"", " FILTER: THE BAND FACTOR BW MUST BE ABOVE ZERO; GIVEN:      .000000"}},
        {"WC 0", tf(1, {1}, {1, 1}, 0.0), {"", " TRANSFER FUNCTION: THE BASE FREQUENCY WC MUST NOT BE ZERO."}},
        {"IAVG 2", tf(1, {1}, {1, 1}, 10.0, 2), {"", " TRANSFER FUNCTION:", " IAVG MUST BE 0 OR 1; IAVG GIVEN:           2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The previous case ended in the middle of a step, so its storage is discarded before the
        // next run starts.
        clear_model_storage();
        Steps run(1e-4);
        const Ended e = run_capturing([&] { run.step(c.call); });
        ASSERT_TRUE(e.aborted) << e.out;
        std::vector<std::string> want = c.lines;
        want.push_back("");
        want.push_back(" **** SORRY, MAXIMUM OF FOUR ATTEMPTS ALLOWED ****");
        // The ending must be announced once only: a refusal that went on and raised a second one
        // would print it again.
        EXPECT_EQ(count_lines(e.lines, " **** EXECUTION TERMINATING  ****"), 1);
        EXPECT_TRUE(has_block(e.lines, want)) << e.out;
        // The refusal's own first line must also be the first line captured, so nothing may be
        // printed ahead of it. The block check alone would accept it further down.
        EXPECT_EQ(e.lines.front(), want.front()) << e.out;
        EXPECT_TRUE(has_block(e.lines, abort_block(0, "OUTMSG"))) << e.out;
    }
}

}  // namespace
}  // namespace korva::test
