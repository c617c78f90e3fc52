// The high-pass filter on a stiff sine source, against the phasor current
// of R || L in series with C, each reactance taken at the frequency the
// trapezoidal rule sees for a sampled sine, w' = (2/DELT) tan(w DELT/2):
// the node form to ground (Norton conductance every step) and between two
// nodes (stamped into the matrix), and the branch form in both
// orientations; the rating form's values and the registry entry; refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "apparatus_network.h"
#include "models/highpass_filter.h"
#include "models/records.h"
#include "models/sources.h"
#include "network/records.h"
#include "support/abort_capture.h"

using namespace korva;
using namespace korva::test;
using cplx = std::complex<double>;

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDelt = 20e-6;

// Rating QMVAR 1, VKV 1, F0 50, FN 250, QF 10.
constexpr double kC = 1.0 / (100.0 * kPi);
constexpr double kWn = 2.0 * kPi * 250.0;
const double kL = 1.0 / (kWn * kWn * kC);
const double kR = 10.0 * kWn * kL;

cplx filter_impedance(double w) {
    const double wp = 2.0 / kDelt * std::tan(w * kDelt / 2.0);
    const cplx zl(0.0, wp * kL);
    return 1.0 / cplx(0.0, wp * kC) + kR * zl / (kR + zl);
}

enum class Form { node_to_ground, between_nodes, branch, branch_reversed };

// Source (1 V peak behind 1 micro-ohm) at node 1; the filter from node 1 to
// ground, or from node 1 to node 2 with node 2 held at ground by a
// 1 micro-ohm branch.  Returns the filter current phasor (into node 1 from
// the filter) and the node-1 voltage phasor over the last two periods.
struct Result {
    cplx v, i;
};

Result run(Form form, double f) {
    const double w = 2.0 * kPi * f;
    new_app_network(2, kDelt);
    const Int src = app_branch(0, 1, 1e-6);
    branches_.SOURCE(src, kAppSs) = kTrue;
    app_branch(2, 0, 1e-6);
    Int fb = 0;
    if (form == Form::branch) fb = app_model_branch(1, 2);
    if (form == Form::branch_reversed) fb = app_model_branch(2, 1);
    const int steps = static_cast<int>(std::lround(0.3 / kDelt));
    const int window = static_cast<int>(std::lround(2.0 / f / kDelt));
    std::vector<double> t, v, i;
    for (int n = 0; n < steps; ++n) {
        double current = 0.0;
        app_step(n, [&] {
            Int ss = kAppSs, b = src;
            const Logical ac = kTrue;
            const double tramp = 0.0, mag = 1.0, ph = 0.0;
            korva_1pvsrc__(&ss, &b, &tramp, &ac, &mag, &w, &ph);
            const Int np = 1, nn = form == Form::node_to_ground ? 0 : 2;
            const double f0 = 50.0, fn = 250.0, qf = 10.0, q = 1.0, vkv = 1.0;
            const double r = kR, l = kL, c_uF = kC * 1e6;
            switch (form) {
                case Form::node_to_ground:
                case Form::between_nodes: hp15_(&ss, &np, &nn, &f0, &fn, &qf, &q, &vkv, &current); break;
                case Form::branch: {
                    const Int brn = fb;
                    hp15_b__(&ss, &brn, &r, &l, &c_uF);
                    current = -storage_.STORF(storage_.NSTORF - 1);
                    break;
                }
                case Form::branch_reversed: {
                    const Int brn = -fb;
                    hp15_b__(&ss, &brn, &r, &l, &c_uF);
                    current = -storage_.STORF(storage_.NSTORF - 1);
                    break;
                }
            }
        });
        if (n >= steps - window) {
            // The model's current of this call belongs to the voltages of
            // the previous solution, at TIME - DELT.
            t.push_back((n - 1) * kDelt);
            i.push_back(current);
        }
        if (n >= steps - window - 1 && n < steps - 1) v.push_back(app_v(1) - app_v(2));
    }
    std::vector<double> tv(t);
    return {phasor_of(tv, v, w), phasor_of(t, i, w)};
}

}  // namespace

TEST(HighPassFilter, CurrentAgainstItsPhasorAtTheTunedAndTheFundamentalFrequency) {
    for (const Form form : {Form::node_to_ground, Form::between_nodes, Form::branch, Form::branch_reversed}) {
        for (const double f : {50.0, 250.0}) {
            SCOPED_TRACE(testing::Message() << "form " << static_cast<int>(form) << ", " << f << " Hz");
            const Result r = run(form, f);
            // The current that leaves node 1 into the filter is V/Z; the
            // model reports the current into its positive end, -V/Z.  The
            // reversed branch runs from node 2 to node 1 and is named by
            // its negative number: its positive end is node 1 again.
            const cplx want = -r.v / filter_impedance(2.0 * kPi * f);
            EXPECT_NEAR(std::abs(r.i - want), 0.0, 1e-6 * std::abs(want)) << r.i << " vs " << want;
        }
    }
}

TEST(HighPassFilter, RatingFormValuesAndRegistryEntry) {
    new_app_network(1, kDelt);
    app_step(0, [] {
        const Int ss = kAppSs, np = 1, nn = 0;
        const double f0 = 50.0, fn = 250.0, qf = 10.0, q = 1.0, vkv = 1.0;
        double i = 1.0;
        hp15_(&ss, &np, &nn, &f0, &fn, &qf, &q, &vkv, &i);
        EXPECT_EQ(i, 0.0);  // no history current on the first call
    });
    ASSERT_EQ(harm_spec__.NHSPEC, 1);
    EXPECT_EQ(harm_spec__.HSKIND(1), 5);
    EXPECT_EQ(harm_spec__.HSNODE(1, 1), 1);
    EXPECT_NEAR(harm_spec__.HSVAL(1, 1), kR, 1e-12 * kR);
    EXPECT_NEAR(harm_spec__.HSVAL(1, 2), kL, 1e-12 * kL);
    EXPECT_NEAR(harm_spec__.HSVAL(1, 3), kC, 1e-12 * kC);
    // G of the companion model in slot 1
    const double rc = kDelt / (2.0 * kC), rl = 2.0 * kL / kDelt;
    EXPECT_NEAR(s2_.STOR(1), 1.0 / (rc + kR * rl / (kR + rl)), 1e-9);
}

TEST(HighPassFilter, RefusesValuesThatGiveNoFilterAndNodesOutOfRange) {
    use_console();
    struct Bad {
        const char* name;
        Int np;
        double f0, fn, qf, q, vkv;
        const char* routine;
    };
    const Bad cases[] = {
        {"R = 0", 1, 0.0, 0.1, 10.0, 0.0, 0.0, "HP15"},
        {"L < 0", 1, -1.0, -0.1, 10.0, 0.0, 0.0, "HP15"},
        {"C = 0", 1, -1.0, 0.1, 0.0, 0.0, 0.0, "HP15"},
        {"rating at 0 kV", 1, 50.0, 250.0, 10.0, 1.0, 0.0, "HP15"},
        {"node out of range", 3, -1.0, 0.1, 10.0, 0.0, 0.0, "HP15"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        new_app_network(1, kDelt);
        const Ended e = run_capturing([&] {
            app_step(0, [&] {
                const Int ss = kAppSs, nn = 0;
                double i = 0.0;
                hp15_(&ss, &c.np, &nn, &c.f0, &c.fn, &c.qf, &c.q, &c.vkv, &i);
            });
        });
        EXPECT_TRUE(e.aborted);
        EXPECT_EQ(e.routine, c.routine);
        EXPECT_EQ(harm_spec__.NHSPEC, 0);
    }
    new_app_network(2, kDelt);
    const Int b = app_model_branch(1, 2);
    const Ended e = run_capturing([&] {
        app_step(0, [&] {
            const Int ss = kAppSs, brn = b;
            const double r = 1.0, l = 0.0, c = 10.0;
            hp15_b__(&ss, &brn, &r, &l, &c);
        });
    });
    EXPECT_TRUE(e.aborted);
    EXPECT_EQ(e.routine, "HP15_B");
}
