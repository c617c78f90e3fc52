// The metal-oxide arrester on small networks read through the case reader
// and solved by the network step: the segment table it builds from its
// record (against the curve computed here), its claims on every path, the
// current on its curve through a whole AC run, the exact DC current and
// energy on a known segment, the energy under AC against a trapezoidal
// integral of the step values, the disabled arrester, the segment chosen at
// the start of a step, and its refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "breaker_network.h"
#include "casefiles/records.h"
#include "casefiles/routines.h"
#include "kernel/records.h"
#include "models/arrester.h"
#include "network/records.h"
#include "support/abort_capture.h"
#include "support/case_files.h"

using namespace korva;
using korva::test::BreakerNetwork;

namespace {

constexpr Int kSs = 1;

// The built-in curve, per unit (point 0 is the origin).
const std::vector<double> kCurrentPu = {0.0, 0.001, 0.01, 0.1, 0.2, 0.38, 0.65, 1.11, 1.5, 2.0, 2.8, 200.0};
const std::vector<double> kVoltagePu = {0.0, 1.1, 1.6, 1.7, 1.739, 1.777, 1.815, 1.853, 1.881, 1.91, 1.948, 3.2};

// A piecewise-linear curve through the origin and points (i_k, v_k).
struct Curve {
    std::vector<double> i;  // kA, i[0] = 0
    std::vector<double> v;  // kV, v[0] = 0
    int n() const { return static_cast<int>(i.size()) - 1; }
    // Segment (1..n) of a voltage magnitude: V_{k-1} <= a < V_k, the last
    // beyond V_n.
    int segment(double a) const {
        for (int k = 1; k < n(); ++k) {
            if (a < v[k]) return k;
        }
        return n();
    }
    double g(int k) const { return (i[k] - i[k - 1]) / (v[k] - v[k - 1]); }
    // The current of the curve at branch voltage x.
    double current(double x) const {
        const double a = std::fabs(x);
        const int k = segment(a);
        const double c = i[k - 1] + g(k) * (a - v[k - 1]);
        return x < 0.0 ? -c : c;
    }
};

Curve scaled(const std::vector<double>& ipu, const std::vector<double>& vpu, double vbase, double ibase) {
    Curve c;
    for (std::size_t k = 0; k < ipu.size(); ++k) {
        c.i.push_back(ipu[k] * ibase);
        c.v.push_back(vpu[k] * vbase);
    }
    return c;
}

const Curve kBuiltIn276 = scaled(kCurrentPu, kVoltagePu, 276.0, 1.0);

// The page: a source branch from ground to node 1 and the arrester's
// switching branch from node 1 to ground (branch 2), with the arrester's
// record in DATADSD:.
std::string page(const std::string& source_branch, const std::string& record) {
    return "BRANCHES:\n" + source_branch + "\n 1 0 S /\nDATADSD:\n" + record + "\nDATADSO:\n";
}

// The module's data file, positioned as the case module does on the first
// step of a start from data.
void open_data() {
    if (!is_true(s1_.DATAINIT)) return;
    fnames_.OPENNAME.assign("p.dta");
    korva_openfile__();
    fnames_.CURKEY.assign("DATADSD:");
    korva_gotosection__();
}

void close_data() {
    if (is_true(s1_.DATAINIT)) korva_closefile__();
}

void arrester(Int br, double vbase, double ibase, Int flag) { vzno50_(&kSs, &br, &vbase, &ibase, &flag); }

double energy(Int br = 2) { return e_vzno50__(&kSs, &br); }
double v1() { return s0_.VNODE(1, kSs); }
double i2() { return branches_.CBR(2, kSs); }

// One step with a source of `mag` kV (DC unless `ac`) in branch 1 and the
// arrester on branch 2.
void step(BreakerNetwork& net, double mag, bool ac, Int flag = 1, double vbase = 276.0, double ibase = 1.0) {
    net.step([&] {
        open_data();
        test::source(1, mag, 0.0, ac);
        arrester(2, vbase, ibase, flag);
        close_data();
    });
}

// ---------------------------------------------------------------------------
// Set-up: the table, the record and the branch fields, for curves from the
// data and the built-in curve, with bases and without.

struct TableCase {
    const char* name;
    std::string record;
    double vbase;
    double ibase;
    Curve want;
};

std::vector<TableCase> table_cases() {
    std::vector<double> ipu100 = {0.0};
    std::vector<double> vpu100 = {0.0};
    std::string record100;
    for (int k = 1; k <= 101; ++k) {
        // 101 rising pairs over several lines; the 101st is not read.
        const double i = 0.01 * k * k;
        const double v = 100.0 + k;
        if (k <= 100) {
            ipu100.push_back(i);
            vpu100.push_back(v);
        }
        record100 += " " + std::to_string(i) + " " + std::to_string(v) + (k % 10 == 0 ? "\n" : "");
    }
    record100 += " /";
    for (auto& x : ipu100) x = std::stod(std::to_string(x));
    return {
        {"built-in curve, 276 kV base", " 0 0 /", 276.0, 1.0, kBuiltIn276},
        {"built-in curve, bases 0 or less count as 1", " 0.0 5.0 /", -3.0, 0.0, scaled(kCurrentPu, kVoltagePu, 1.0, 1.0)},
        {"curve from the data, per unit", " 0.001 1.1 0.01 1.6 0.1 1.7 /", 235.0, 2.0,
         scaled({0.0, 0.001, 0.01, 0.1}, {0.0, 1.1, 1.6, 1.7}, 235.0, 2.0)},
        {"a point with zero current ends the curve", " 1.0 100.0 0.0 150.0 3.0 200.0 /", 1.0, 1.0,
         scaled({0.0, 1.0}, {0.0, 100.0}, 1.0, 1.0)},
        {"100 points over several lines, the 101st not read", record100, 1.0, 1.0, scaled(ipu100, vpu100, 1.0, 1.0)},
    };
}

TEST(ArresterSetUp, StoresTheSegmentTableAndClaimsTheSameOnEveryPath) {
    for (const TableCase& c : table_cases()) {
        SCOPED_TRACE(c.name);
        BreakerNetwork net(page(" 0 1 RLE 1.0 0.0 0.0 /", c.record));
        const int n = c.want.n();
        Int b = -1;
        Int stori = -1;
        net.step([&] {
            open_data();
            test::source(1, 100.0, 0.0, false);
            b = s2_.NEXC;
            stori = storage_.NSTORI;
            arrester(2, c.vbase, c.ibase, 1);
            EXPECT_EQ(s2_.NEXC, b + 3 * n + 19);
            EXPECT_EQ(storage_.NSTORI, stori + 2);
            close_data();
        });
        const auto& stor = s2_.STOR;
        const Int l = b + 15;
        EXPECT_EQ(stor(b + 1), b + 3 * n + 19);
        EXPECT_EQ(branches_.THISBR(2, kSs), stori);
        EXPECT_EQ(storage_.STORI(stori + 1), b);
        EXPECT_EQ(branches_.EBROFF(2, kSs), n);
        EXPECT_EQ(branches_.GEQOFF(2, kSs), l);
        EXPECT_NEAR(harm_branch__.BRANCH_R(2, kSs), 1.0 / c.want.g(1), 1e-9 / c.want.g(1));
        for (int k = 1; k <= n; ++k) {
            const double g = c.want.g(k);
            // The intercept: the segment's line taken to zero current.
            const double e = c.want.v[k] - c.want.i[k] / g;
            EXPECT_NEAR(stor(l + k), g, 1e-9 * g) << "segment " << k;
            EXPECT_NEAR(stor(l + n + k), e, 1e-9 * c.want.v[k]) << "segment " << k;
            EXPECT_EQ(stor(l + 2 * n + k), c.want.v[k - 1]) << "segment " << k;
        }
        EXPECT_EQ(stor(l + 3 * n + 1), c.want.v[n]);

        // Later steps, enabled, disabled and enabled again (switching back
        // from segment 1), claim the same.
        for (Int flag : {1, 0, 0, 1, 1}) {
            net.step([&] {
                test::source(1, 100.0, 0.0, false);
                const Int nexc = s2_.NEXC;
                const Int nstori = storage_.NSTORI;
                EXPECT_EQ(nexc, b);
                arrester(2, c.vbase, c.ibase, flag);
                EXPECT_EQ(s2_.NEXC, nexc + 3 * n + 19);
                EXPECT_EQ(storage_.NSTORI, nstori + 2);
                EXPECT_EQ(int1_.IORV(2, kSs), flag == 1 ? 5 : 6);
                EXPECT_EQ(int1_.SWFRAC(2, kSs), 1.5);
            });
        }
    }
}

TEST(ArresterSetUp, TheFirstBuiltInSegmentReaches303_6kVAt1A) {
    BreakerNetwork net(page(" 0 1 RLE 1.0 0.0 0.0 /", " 0 0 /"));
    step(net, 100.0, false);
    EXPECT_NEAR(harm_branch__.BRANCH_R(2, kSs), 303.6 / 0.001, 1e-6);
}

// ---------------------------------------------------------------------------
// Runs.

// AC through an R-L source impedance: 700 kV peak at 60 Hz behind 200 ohm
// and 0.1 H drives the built-in 276 kV curve up to its seventh segment in
// both polarities.
TEST(ArresterRun, EveryPointOfAnAcRunLiesOnTheCurveAndTheEnergyIsTheIntegralOfVi) {
    BreakerNetwork net(page(" 0 1 RLE 200.0 0.1 0.0 /", " 0 0 /"));
    double trapezoid = 0.0;  // kJ, over the step values
    double p_before = 0.0;
    double worst = 0.0;
    int highest = 0;
    int lowest = 0;
    const int steps = 2000;  // 0.1 s
    for (int k = 0; k <= steps; ++k) {
        step(net, 700.0, true);
        const double v = v1();
        const double i = i2();
        worst = std::max(worst, std::fabs(i - kBuiltIn276.current(v)));
        const int level = static_cast<int>(std::lround(branches_.SWLVL(2, kSs)));
        highest = std::max(highest, level);
        lowest = std::min(lowest, level);
        const double p = v * i;
        if (k > 0) trapezoid += 0.5 * (p + p_before) * s1_.DELT * 1000.0;
        p_before = p;
    }
    EXPECT_LT(worst, 1e-12);
    EXPECT_GE(highest, 5);
    EXPECT_LE(lowest, -5);
    // The solution integrates over its own instants (the segment changes
    // split the steps), the test over the step ends: the two trapezoidal
    // sums of this peaky power agree to second order in the step, here
    // within 2e-4 (an energy paired with the current of the solution
    // before, or a missed interval, is off by more than 1e-3).
    const double w = energy();
    EXPECT_GT(w, 1.0e4);
    EXPECT_NEAR(w, trapezoid, 2e-4 * trapezoid);
}

// DC on a known segment: the built-in curve at 276 kV base carries 0.1 kA
// at 469.2 kV (its third point).  The source's 1 micro-ohm keeps the
// arrester 33 nV below the point, on the third segment; current and power
// follow from that segment's line.  The arrester is disabled (the plain
// 303.6 kilo-ohm of its first segment) while the source charges the node,
// and enabled at TIME t0: its first call moves it onto the segment, and
// 10 ms later it has absorbed v i x 10 ms, 469.2 kJ, exactly.
TEST(ArresterRun, DcOnAKnownSegmentGivesItsCurrentAndEnergyExactly) {
    struct DcCase {
        double e;     // kV
        int segment;  // of the built-in 276 kV curve
    };
    for (const DcCase c : {DcCase{469.2, 3}, DcCase{400.0, 2}, DcCase{500.0, 6}, DcCase{-469.2, 3}}) {
        SCOPED_TRACE(c.e);
        BreakerNetwork net(page(" 0 1 RLE 1.0E-6 0.0 0.0 /", " 0 0 /"));
        const double rs = 1.0e-6;
        const Curve& cv = kBuiltIn276;
        const int k = c.segment;
        const double a = std::fabs(c.e);
        // i = G (v - e_k) and v = E - Rs i, on segment k.
        const double ek = cv.v[k] - cv.i[k] / cv.g(k);
        const double i = cv.g(k) * (a - ek) / (1.0 + cv.g(k) * rs);
        const double v = a - rs * i;
        const double kj_per_10ms = v * i * 0.01 * 1000.0;

        for (int n = 0; n < 20; ++n) step(net, c.e, false, 0);
        EXPECT_EQ(energy(), 0.0);
        for (int n = 0; n < 200; ++n) step(net, c.e, false, 1);
        EXPECT_NEAR(std::fabs(i2()), i, 1e-12);
        EXPECT_NEAR(std::fabs(v1()), v, 1e-9);
        EXPECT_EQ(std::lround(branches_.SWLVL(2, kSs)), c.e < 0.0 ? 1 - k : k - 1);
        EXPECT_NEAR(energy(), kj_per_10ms, 1e-9 * kj_per_10ms);
        if (std::fabs(c.e) == 469.2) {
            EXPECT_NEAR(std::fabs(i2()), 0.1, 1e-9);
            // (the 1 micro-ohm takes 3.3e-9 of it away)
            EXPECT_NEAR(energy(), 469.2, 1e-8 * 469.2);
        }
        // And so on for every further 10 ms.
        for (int n = 0; n < 200; ++n) step(net, c.e, false, 1);
        EXPECT_NEAR(energy(), 2.0 * kj_per_10ms, 2e-9 * kj_per_10ms);
    }
}

// Enabled from the first step, the arrester sees the node rise from rest
// during that step (the solution's first interval ends at TIME 0) and
// counts it: 10 ms after TIME 0 it has absorbed 10 ms at the segment's
// power and at most one step more.
TEST(ArresterRun, FromRestTheEnergyAfter10msCountsTheFirstStep) {
    BreakerNetwork net(page(" 0 1 RLE 1.0E-6 0.0 0.0 /", " 0 0 /"));
    for (int n = 0; n <= 200; ++n) step(net, 469.2, false);
    ASSERT_NEAR(s1_.TIME, 0.01, 1e-12);
    const double p = v1() * i2() * 1000.0;  // kW
    EXPECT_GE(energy(), p * 0.01);
    EXPECT_LE(energy(), p * (0.01 + s1_.DELT));
}

// Disabled: the plain resistance 1/G_1 with no source and no check, energy
// 0; enabled again it moves to its segment and the energy starts from 0;
// disabled again it returns to segment 1 and its energy to 0.
TEST(ArresterRun, DisabledIsThePlainFirstSegmentResistanceWithoutEnergy) {
    BreakerNetwork net(page(" 0 1 RLE 1.0E-6 0.0 0.0 /", " 0 0 /"));
    const double g1 = kBuiltIn276.g(1);
    auto expect_plain = [&] {
        EXPECT_EQ(int1_.IORV(2, kSs), 6);
        EXPECT_FALSE(is_true(branches_.OPENBR(2, kSs)));
        EXPECT_NEAR(branches_.GEQ(2, kSs), g1, 1e-15);
        EXPECT_EQ(branches_.EBR(2, kSs), 0.0);
        EXPECT_EQ(branches_.SWLVL(2, kSs), 0.0);
        EXPECT_NEAR(i2(), g1 * v1(), 1e-12);
        EXPECT_EQ(energy(), 0.0);
    };
    for (int n = 0; n < 100; ++n) {
        step(net, 469.2, false, 0);
        expect_plain();
    }
    for (int n = 0; n < 100; ++n) step(net, 469.2, false, 1);
    EXPECT_EQ(std::lround(branches_.SWLVL(2, kSs)), 2);
    EXPECT_NEAR(i2(), 0.1, 1e-9);
    const double p = v1() * i2() * 1000.0;
    EXPECT_NEAR(energy(), p * s1_.DELT * 100.0, 1e-9 * p);
    step(net, 469.2, false, 0);
    expect_plain();
}

// A disabled arrester whose branch carries G_1 but a source voltage is put
// back on the plain resistance.
TEST(ArresterRun, DisabledWithTheFirstConductanceButASourceIsSwitchedOff) {
    BreakerNetwork net(page(" 0 1 RLE 1.0 0.0 0.0 /", " 0 0 /"));
    step(net, 100.0, false, 0);
    net.step([&] {
        test::source(1, 100.0, 0.0, false);
        branches_.EBR(2, kSs) = 50.0;
        arrester(2, 276.0, 1.0, 0);
        EXPECT_EQ(branches_.EBR(2, kSs), 0.0);
        EXPECT_EQ(int1_.IORV(2, kSs), 6);
    });
}

// ---------------------------------------------------------------------------
// The segment chosen at the start of a step from the branch voltage.

struct StartCase {
    const char* name;
    double v;           // branch voltage at the start of the step (kV)
    double level;       // SWLVL before the call
    double want_level;  // after
    bool switches;
};

TEST(ArresterStart, TheSegmentOfTheVoltageAtTheStartOfTheStep) {
    const Curve& cv = kBuiltIn276;
    const std::vector<StartCase> cases = {
        {"a breakpoint selects the segment above it", 1.7 * 276.0, 0.0, 3.0, true},
        {"just below the breakpoint", 1.7 * 276.0 - 1e-9, 0.0, 2.0, true},
        {"above the last point stays on the last segment", 1000.0, 0.0, 10.0, true},
        {"zero is segment 1, positive", 0.0, 4.0, 0.0, true},
        {"negative voltage, negative level", -1.7 * 276.0, 0.0, -3.0, true},
        {"a polarity reversal on the same segment does not switch", -470.0, 3.0, 3.0, false},
        {"the same segment does not switch", 300.0, 0.0, 0.0, false},
    };
    for (const StartCase& c : cases) {
        SCOPED_TRACE(c.name);
        BreakerNetwork net(page(" 0 1 RLE 1.0 0.0 0.0 /", " 0 0 /"));
        step(net, 100.0, false);
        test::Ended e;
        net.step([&] {
            test::source(1, 100.0, 0.0, false);
            s0_.VNODE(1, kSs) = c.v;
            branches_.SWLVL(2, kSs) = c.level;
            branches_.GEQON(2, kSs) = -1.0;
            options_.INTERPOLATE(kSs) = kTrue;
            e = test::run_capturing([&] { arrester(2, 276.0, 1.0, 1); });
            EXPECT_EQ(branches_.SWLVL(2, kSs), c.want_level);
            if (c.switches) {
                const int k = static_cast<int>(std::fabs(c.want_level)) + 1;
                const double ek = k == 1 ? 0.0 : cv.v[k] - cv.i[k] / cv.g(k);
                const double s = c.v < 0.0 ? -1.0 : 1.0;
                EXPECT_NEAR(branches_.GEQ(2, kSs), cv.g(k), 1e-9 * cv.g(k));
                EXPECT_NEAR(branches_.EBR(2, kSs), -s * ek, 1e-9);
            } else {
                EXPECT_EQ(branches_.GEQON(2, kSs), -1.0);
            }
        });
        ASSERT_FALSE(e.aborted) << e.out;
        // A change at the start of a step is not interpolated, and says so
        // when the subsystem interpolates.
        EXPECT_EQ(test::count_lines(e.lines, " Arrester WARNING: Non-Interpolated Switching"), c.switches ? 1 : 0);
    }
}

// A call outside the regular pass of the step (while a subsystem is solved
// again at a switching instant) claims the same and changes nothing but
// SWFRAC.
TEST(ArresterStart, OutsideTheRegularPassOnlyClaims) {
    BreakerNetwork net(page(" 0 1 RLE 1.0 0.0 0.0 /", " 0 0 /"));
    step(net, 100.0, false);
    net.step([&] {
        test::source(1, 100.0, 0.0, false);
        s0_.VNODE(1, kSs) = 500.0;
        s1_.MAINPASS = kFalse;
        int1_.SWFRAC(2, kSs) = 0.3;
        const Int nexc = s2_.NEXC;
        const Int nstori = storage_.NSTORI;
        const double level = branches_.SWLVL(2, kSs);
        const double geq = branches_.GEQ(2, kSs);
        const double flag = s2_.STOR(nexc + 3);
        arrester(2, 276.0, 1.0, 0);
        EXPECT_EQ(s2_.NEXC, nexc + 52);
        EXPECT_EQ(storage_.NSTORI, nstori + 2);
        EXPECT_EQ(int1_.SWFRAC(2, kSs), 1.5);
        EXPECT_EQ(branches_.SWLVL(2, kSs), level);
        EXPECT_EQ(branches_.GEQ(2, kSs), geq);
        EXPECT_EQ(int1_.IORV(2, kSs), 5);
        EXPECT_EQ(s2_.STOR(nexc + 3), flag);
        s1_.MAINPASS = kTrue;
        s0_.VNODE(1, kSs) = 0.0;
    });
}

// ---------------------------------------------------------------------------
// Refusals.

struct RefusalCase {
    const char* name;
    std::string page;
    Int br;
    std::string routine;
    std::vector<std::string> block;
};

const std::string kCannotRead =
    " VZNO50: the arrester's V-I record cannot be read (it must hold numbers and end with '/')";

std::vector<std::string> join(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(ArresterRefusal, BadCurvesBranchesAndRecordsEndTheRun) {
    const std::vector<std::string> msg446 = {" CHECK FOR AN ERROR IN VZNINT SURGE ARRESTER IN SUBSYSTEM   1",
                                             " POSITIONED BETWEEN NODES :  1 AND   0"};
    const std::string src = " 0 1 RLE 1.0 0.0 0.0 /";
    const std::vector<RefusalCase> cases = {
        {"equal currents", page(src, " 0.1 1.0 0.1 1.2 /"), 2, "", msg446},
        {"equal voltages (a flat segment)", page(src, " 0.1 1.0 0.2 1.0 /"), 2, "", msg446},
        {"a falling voltage", page(src, " 0.1 1.0 0.2 0.9 /"), 2, "", msg446},
        {"a falling current", page(src, " 0.2 1.0 0.1 1.2 /"), 2, "", msg446},
        {"a branch without the switch attribute", page(src, " 0 0 /"), 1, "VZNO50", {}},
        {"a branch beyond the subsystem", page(src, " 0 0 /"), 99, "VZNO50", {}},
        {"branch 0", page(src, " 0 0 /"), 0, "VZNO50", {}},
        {"no record before the next section", "BRANCHES:\n" + src + "\n 1 0 S /\nDATADSD:\nDATADSO:\n", 2, "VZNO50", {}},
        {"a record that is not numbers", page(src, " 0.1 abc /"), 2, "VZNO50", {}},
        // A record refused as the other data records are: the value, the
        // line and the data file.
        {"a value that is not a number", page(src, " 0.0..2 0.0 /"), 2, "VZNO50",
         join({kCannotRead, " The value 0.0..2 is not a number."},
              test::abort_block(1, "VZNO50", " 0.0..2 0.0 /", "p.dta"))},
        {"a value that overflows", page(src, " 1e99999 0.0 /"), 2, "VZNO50",
         join({kCannotRead, " The value 1e99999 is beyond the reals."},
              test::abort_block(1, "VZNO50", " 1e99999 0.0 /", "p.dta"))},
        // The read goes on into the next line, the keyword there is the
        // value, and that line is the one shown.
        {"a record without its end", page(src, " 0.1 1.0"), 2, "VZNO50",
         join({kCannotRead, " The value DATADSO: is not a number."},
              test::abort_block(1, "VZNO50", "DATADSO:", "p.dta"))},
        {"no record before the next section, named with the data file",
         "BRANCHES:\n" + src + "\n 1 0 S /\nDATADSD:\nDATADSO:\n", 2, "VZNO50",
         join({" VZNO50: the arrester's V-I record is missing; found DATADSO:"},
              test::abort_block(1, "VZNO50", "DATADSO:", "p.dta"))},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        BreakerNetwork net(c.page);
        test::Ended e;
        net.step([&] {
            const bool source_before = c.br >= 1 && c.br <= 2 && is_true(branches_.SOURCE(c.br, kSs));
            e = test::run_capturing([&] {
                open_data();
                arrester(c.br, 276.0, 1.0, 1);
            });
            test::reset_files();
            // A refused branch is not touched.
            if (c.br == 1) {
                EXPECT_EQ(is_true(branches_.SOURCE(1, kSs)), source_before);
                EXPECT_EQ(branches_.THISBR(1, kSs), 0);
            }
        });
        EXPECT_TRUE(e.aborted) << e.out;
        if (!c.routine.empty()) {
            EXPECT_EQ(e.routine, c.routine) << e.out;
        }
        if (!c.block.empty()) {
            EXPECT_TRUE(test::has_block(e.lines, c.block)) << e.out;
        }
    }
}

TEST(ArresterRefusal, EnergyOfABranchWithoutAnArresterRecordIsZero) {
    BreakerNetwork net("BRANCHES:\n 0 1 RLE 1.0 0.0 0.0 /\n 1 0 S /\n 1 0 S /\nDATADSD:\n 0 0 /\nDATADSO:\n");
    for (int n = 0; n < 50; ++n) step(net, 469.2, false);
    ASSERT_GT(energy(2), 0.0);
    const Int e_slot = nint(s2_.STOR(storage_.STORI(branches_.THISBR(2, kSs) + 1) + 1));
    EXPECT_EQ(storage_.ISTORX, e_slot);
    EXPECT_EQ(energy(2), s2_.STOR(e_slot));
    // Branch 3: a switch that no arrester owns, even with check type 6 and
    // a record index pointing at the arrester's slots.
    int1_.IORV(3, kSs) = 6;
    EXPECT_EQ(energy(3), 0.0);
    branches_.THISBR(3, kSs) = branches_.THISBR(2, kSs);
    EXPECT_EQ(energy(3), 0.0);
    // Numbers outside the subsystem and its branches.
    EXPECT_EQ(energy(0), 0.0);
    EXPECT_EQ(energy(4), 0.0);
    EXPECT_EQ(energy(5000), 0.0);
    const Int ss_out = 7;
    const Int br = 2;
    EXPECT_EQ(e_vzno50__(&ss_out, &br), 0.0);
}

TEST(ArresterRefusal, TheEarlierArresterEntryPrintsItsCallAndEndsTheRun) {
    const double d1 = 1.5, d2 = 2.0, d3 = 3.0;
    const Int i1 = 1, i2 = 2, i3 = 3, i4 = 4, i5 = 5;
    test::use_console();
    const test::Ended e = test::run_capturing([&] { vznint_(&d1, &d2, &d3, &i1, &i2, &i3, &i4, &i5); });
    EXPECT_TRUE(e.aborted);
    EXPECT_EQ(e.routine, "VZNINT");
    ASSERT_GE(e.lines.size(), 3u);
    EXPECT_EQ(e.lines[0].rfind(" CALL VZNINT(", 0), 0u) << e.out;
    EXPECT_NE(e.lines[0].find(")"), std::string::npos);
    EXPECT_EQ(e.lines[1], " VZNINT has been discontinued and is no longer supported.");
}

}  // namespace
