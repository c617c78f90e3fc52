// The UMEC core: its data read from TRANSFORMERS: records with the BH-curve
// check and the refusals of data that do not fit the core type, the linear
// core against a magnetic-circuit solution written out here, saturation
// injected through the ramp of umecsat5_, the BH lookups, the plotting
// copy, and the shared saturation factor of build "Build# 20051101".
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cmath>
#include <string>
#include <vector>

#include "casefiles/case_reader.h"
#include "casefiles/records.h"
#include "kernel/build.h"
#include "kernel/records.h"
#include "models/sources.h"
#include "network/records.h"
#include "network/umec.h"
#include "support/abort_capture.h"
#include "support/case_files.h"
#include "support/fake_case.h"
#include "support/network_records.h"
#include "support/scratch_dir.h"
#include "case_runner.h"
#include "knee_core.h"
#include "transformer_oracle.h"

using namespace korva;
using korva::test::has_block;

namespace {

constexpr double kDelt = 50e-6;
constexpr double kOmega = 2.0 * 3.14159265358979323846 * 50.0;

// A two-winding core of type 3: winding 1 of N1 turns from node 1 to
// ground, winding 2 of N2 turns from node 2 to ground, leakage permeance
// 2e-6 Wb/A each; limb 0.5 m2 x 3 m, yoke 0.5 m2 x 2 m; permeability mu;
// `bh` the BH flag and points.
std::string core_record(double n1, double n2, double mu, const std::string& bh_flag_and_points,
                        const std::string& tail = " 0 5 3 /\n") {
    return " 2 1\n"
           " 1 0 " + std::to_string(n1) + " 2e-6 /\n"
           " 2 0 " + std::to_string(n2) + " 2e-6 /\n"
           " 0.5 3.0 0.5 2.0 0.0 0.0 0.0 /\n"
           " " + std::to_string(mu) + " " + bh_flag_and_points + tail;
}

const std::string kNoCurve = "0 /\n 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 /\n";
const std::string kKneeCurve = "1 /\n 200 1.2 1000 1.6 10000 2.0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 /\n";

std::string page_with(const std::string& transformers) {
    return "BRANCHES:\n"
           " 0 1 E 0.0 /\n"
           "TRANSFORMERS:\n" +
           transformers;
}

class UmecInput : public ::testing::Test {
protected:
    void SetUp() override { test::prepare_first_data_run(); }
    void TearDown() override {
        test::reset_files();
        test::reset_fake_case();
        set_engine_build(EngineBuild::b20060608);
    }
    test::Ended read(const std::string& transformers) {
        dir.write("p.dta", "TRANSFORMERS:\n" + transformers + "ENDPAGE:\n");
        dir.write("case.map",
                  "DIMENSIONS:\n NODES = 4\n SUBSYS = 1\nPARAMETERS:\n TIME_STEP = 50e-6\n PRINT_STEP = 50e-6\n"
                  " FINISH_TIME = 0.01\nMAP: 'p.dta'\n 1 4 1 2 3 4\nENDCASE:\n");
        fnames_.STARTNAME = "case.map";
        s5_.NTRF = 0;
        return test::run_capturing([] { korva_readdata__(); });
    }
    std::vector<std::pair<double, double>> curve(Int t) {
        std::vector<std::pair<double, double>> c;
        for (int k = 1; k <= kBhPoints; ++k) c.push_back({umec_.UMBHH(k, t), umec_.UMBHB(k, t)});
        return c;
    }
    test::ScratchDir dir{test::ScratchDir::Use::case_dir};
};

using Points = std::vector<std::pair<double, double>>;
Points padded(Points p) {
    p.resize(kBhPoints, {0.0, 0.0});
    return p;
}

}  // namespace

TEST_F(UmecInput, TheCoreLinesFillTheCoreRecordAndItsInitialAdmittance) {
    const test::Ended e = read(core_record(100.0, 50.0, 0.005, kNoCurve, " 7 5 3 /\n"));
    ASSERT_FALSE(e.aborted) << e.out;
    EXPECT_EQ(umec_.UMFLAG(1), 1);
    EXPECT_EQ(s5tap_.TRSS(1), -1);
    EXPECT_EQ(umec_.UMTURN(1, 1), 100.0);
    EXPECT_EQ(umec_.UMTURN(2, 1), 50.0);
    EXPECT_EQ(umec_.UMPLK(2, 1), 2e-6);
    EXPECT_EQ(umec_.UMLA(1), 0.5);
    EXPECT_EQ(umec_.UMLL(1), 3.0);
    EXPECT_EQ(umec_.UMYA(1), 0.5);
    EXPECT_EQ(umec_.UMYL(1), 2.0);
    EXPECT_EQ(umec_.UMMU(1), 0.005);
    EXPECT_EQ(umec_.UMBHON(1), 0);
    EXPECT_EQ(umec_.UMSPARE(1), 7);
    EXPECT_EQ(umec_.UMNB(1), 5);
    EXPECT_EQ(umec_.UMCORE(1), 3);

    // The magnetic circuit solved here by its node potentials: an MMF F on
    // limb j alone gives the limb fluxes phi = P (F e_j - A' u) with
    // A P A' u = A P F e_j.  Then i = K phi / 1000 with K^-1 columns
    // (phi_limb for F = 1000 N_j) / 1000, and Y = K N^-1.
    const double pl = 0.005 * 0.5 / 3.0, py = 0.005 * 0.5 / 2.0, pk = 2e-6;
    const double p[5] = {pl, pl, pk, pk, py};
    // Type 3: node 1 on branches 1 (+), 3 (-), 5 (-); node 2 on 1 (-),
    // 2 (+), 3 (+), 4 (-).
    test::Matrix a(2, 5);
    a(1, 1) = 1, a(1, 3) = -1, a(1, 5) = -1;
    a(2, 1) = -1, a(2, 2) = 1, a(2, 3) = 1, a(2, 4) = -1;
    test::Matrix pm(5, 5);
    for (int b = 1; b <= 5; ++b) pm(b, b) = p[b - 1];
    const test::Matrix w_inv = test::inverse(a * pm * test::transpose(a));
    const double n[2] = {100.0, 50.0};
    test::Matrix kinv(2, 2);
    for (int j = 1; j <= 2; ++j) {
        std::vector<double> f(5, 0.0);
        f[j - 1] = n[j - 1];  // 1000 N_j A for a winding current of 1 kA, in kA units
        const std::vector<double> u = w_inv * (a * pm * f);
        const std::vector<double> au = test::transpose(a) * u;
        for (int i = 1; i <= 2; ++i) kinv(i, j) = p[i - 1] * (f[i - 1] - au[i - 1]);
    }
    const test::Matrix k = test::inverse(kinv);
    for (int i = 1; i <= 2; ++i) {
        for (int j = 1; j <= 2; ++j) {
            const double y = k(i, j) / n[j - 1];  // 1/H with currents in kA and voltages in kV
            EXPECT_NEAR(s5_.TRCV(i, j, 1), y * kDelt / 2.0, 1e-9 * std::fabs(k(1, 1) / n[0]) * kDelt);
            EXPECT_EQ(s5_.TRCI(i, j, 1), i == j ? 1.0 : 0.0);
        }
    }
}

TEST_F(UmecInput, TheBhCurveCheck) {
    struct Row {
        const char* what;
        std::string points;
        bool build_2005;
        Points kept;
        double mu;
        Int bh_on;
        std::vector<std::string> warning;
    };
    const std::vector<std::string> unrealistic = {" WARNING:Transformer BH curve has unrealistic",
                                                  " data points. Trafo# 1", " Some points were ignored."};
    const std::vector<Row> rows = {
        {"a first point at H = 0 is dropped, falling slopes kept",
         "1 /\n 0 0 10 1.0 20 1.5 30 1.9 0 0 0 0 0 0 0 0 0 0 0 0 /\n", false,
         padded({{10, 1.0}, {20, 1.5}, {30, 1.9}}), 0.1, 1, {}},
        {"a steeper second segment loses its point",
         "1 /\n 10 1.0 20 1.5 30 2.5 40 2.4 0 0 0 0 0 0 0 0 0 0 0 0 /\n", false,
         padded({{10, 1.0}, {20, 1.5}, {40, 2.4}}), 0.1, 1, unrealistic},
        {"no point with H > 0", "1 /\n 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 /\n", false, padded({}), 0.005, 0,
         {" WARNING: Transformer BH curve has no data", " Saturation has been disabled. Trafo# 1"}},
        {"the check stops at the first B of 0",
         "1 /\n 10 1.0 20 1.5 0 0 40 2.0 0 0 0 0 0 0 0 0 0 0 0 0 /\n", false,
         padded({{10, 1.0}, {20, 1.5}, {0, 0}, {40, 2.0}}), 0.1, 1, {}},
        {"in build 20051101 it runs on over every point",
         "1 /\n 10 1.0 20 1.5 0 0 40 2.0 0 0 0 0 0 0 0 0 0 0 0 0 /\n", true,
         padded({{10, 1.0}, {20, 1.5}, {40, 2.0}}), 0.1, 1, {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        set_engine_build(r.build_2005 ? EngineBuild::b20051101 : EngineBuild::b20060608);
        test::prepare_first_data_run();
        const test::Ended e = read(core_record(100.0, 50.0, 0.005, r.points));
        ASSERT_FALSE(e.aborted) << e.out;
        EXPECT_EQ(curve(1), r.kept);
        EXPECT_DOUBLE_EQ(umec_.UMMU(1), r.mu);
        EXPECT_EQ(umec_.UMBHON(1), r.bh_on);
        if (r.warning.empty()) {
            EXPECT_EQ(e.out.find("WARNING"), std::string::npos) << e.out;
        } else {
            EXPECT_TRUE(has_block(e.lines, r.warning)) << e.out;
        }
        test::reset_files();
    }
}

// Core data that do not fit the core type, or values that must be
// positive, are refused at input (message 24), before any division.
TEST_F(UmecInput, DataThatDoNotFitTheCoreTypeAreRefused) {
    struct Row {
        const char* what;
        std::string record;
    };
    const std::vector<Row> rows = {
        {"core type 6", core_record(100, 50, 0.005, kNoCurve, " 0 5 6 /\n")},
        {"core type -1", core_record(100, 50, 0.005, kNoCurve, " 0 5 -1 /\n")},
        {"a branch count of another type", core_record(100, 50, 0.005, kNoCurve, " 0 7 3 /\n")},
        {"a branch count beyond the arrays", core_record(100, 50, 0.005, kNoCurve, " 0 40 3 /\n")},
        {"two windings on a core of four", core_record(100, 50, 0.005, kNoCurve, " 0 9 5 /\n")},
        {"zero turns", core_record(0, 50, 0.005, kNoCurve)},
        {"zero permeability", core_record(100, 50, 0.0, kNoCurve)},
        {"a negative leakage permeance",
         " 2 1\n 1 0 100 -2e-6 /\n 2 0 50 2e-6 /\n 0.5 3.0 0.5 2.0 0 0 0 /\n 0.005 0 /\n"
         " 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 /\n 0 5 3 /\n"},
        {"permeances too small for the reduction",
         " 2 1\n 1 0 100 1e-30 /\n 2 0 50 1e-30 /\n 0.5 3.0 0.5 2.0 0 0 0 /\n 1e-30 0 /\n"
         " 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 /\n 0 5 3 /\n"},
        {"a BH curve ending on a flat segment",
         core_record(100, 50, 0.005, "1 /\n 10 1.0 20 1.5 30 1.5 0 0 0 0 0 0 0 0 0 0 0 0 0 0 /\n")},
        {"a BH curve turning back",
         core_record(100, 50, 0.005, "1 /\n 10 1.0 20 1.5 30 1.4 0 0 0 0 0 0 0 0 0 0 0 0 0 0 /\n")},
        {"a limb of no length",
         " 2 1\n 1 0 100 2e-6 /\n 2 0 50 2e-6 /\n 0.5 0.0 0.5 2.0 0 0 0 /\n 0.005 0 /\n"
         " 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 /\n 0 5 3 /\n"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        test::prepare_first_data_run();
        const test::Ended e = read(r.record);
        ASSERT_TRUE(e.aborted) << e.out;
        EXPECT_EQ(e.routine, "OUTMSG");
        EXPECT_TRUE(has_block(e.lines, {" **** INVALID DATA LINE ****", "      CHECK MUTUAL DATA IN SS    1 ."}))
            << e.out;
        test::reset_files();
    }
}

// A copy of a UMEC transformer takes its core data too, so its core pass
// has a circuit to work on.
TEST_F(UmecInput, ACopyOfAUmecTransformerTakesItsCore) {
    const test::Ended e = read(core_record(100.0, 50.0, 0.005, kKneeCurve) + " 888\n 3 0\n 4 0\n");
    ASSERT_FALSE(e.aborted) << e.out;
    EXPECT_EQ(umec_.UMFLAG(2), 1);
    EXPECT_EQ(s5tap_.TRSS(2), -1);
    EXPECT_EQ(umec_.UMCORE(2), 3);
    EXPECT_EQ(umec_.UMNB(2), 5);
    EXPECT_EQ(umec_.UMTURN(2, 2), 50.0);
    EXPECT_EQ(umec_.UMBHB(3, 2), 2.0);
    EXPECT_EQ(umec_.UMMU(2), umec_.UMMU(1));
    EXPECT_EQ(s5_.TRCV(1, 2, 2), s5_.TRCV(1, 2, 1));
}

namespace {

class UmecRun : public ::testing::Test {
protected:
    void TearDown() override { set_engine_build(EngineBuild::b20060608); }
    test::ScratchDir dir{test::ScratchDir::Use::case_dir};
};

// An ideal source of `mag` kV peak on node 1.
std::function<void()> source(double mag, std::function<void()> more = nullptr) {
    return [mag, more] {
        const Int ss = 1, brn = 1;
        const double tramp = 0.0, phase = 0.0;
        const Logical ac = kTrue;
        korva_1pvsrc__(&ss, &brn, &tramp, &ac, &mag, &kOmega, &phase);
        if (more) more();
    };
}

}  // namespace

// A linear core with winding 2 open: the voltage ratio is that of the limb
// fluxes of the magnetic circuit driven from winding 1, N2 phi2 / (N1
// phi1), at every step (the states start at zero and stay proportional),
// and nothing is injected.
TEST_F(UmecRun, ALinearCoreGivesTheRatioOfItsMagneticCircuit) {
    const test::CaseTrace run =
        test::run_case(dir, page_with(core_record(100.0, 50.0, 0.005, kNoCurve)), 2, 0.02, source(30.0));
    ASSERT_FALSE(run.ended.aborted) << run.ended.out;

    // MMF on limb 1 only; potentials of nodes 1, 2 from the 2 x 2 nodal
    // equations of the circuit, then the limb fluxes.
    const double pl = 0.005 * 0.5 / 3.0, py = 0.005 * 0.5 / 2.0, pk = 2e-6;
    // Node 1: branches 1 (+), 3 (-), 5 (-); node 2: 1 (-), 2 (+), 3 (+), 4 (-).
    const double w11 = pl + pk + py, w12 = -pl - pk, w22 = pl + pl + pk + pk;
    const double rhs1 = pl, rhs2 = -pl;  // A P F for F = 1 on branch 1
    const double det = w11 * w22 - w12 * w12;
    const double u1 = (rhs1 * w22 - w12 * rhs2) / det, u2 = (w11 * rhs2 - w12 * rhs1) / det;
    const double phi1 = pl * (1.0 - (u1 - u2));
    const double phi2 = pl * (0.0 - u2);
    const double ratio = 50.0 * phi2 / (100.0 * phi1);
    ASSERT_GT(std::fabs(ratio), 0.1);
    double largest = 0.0;
    for (std::size_t k = 1; k < run.steps.size(); ++k) {
        const test::StepState& s = run.steps[k];
        ASSERT_NEAR(s.v[1], ratio * s.v[0], 1e-9 * 30.0) << "step " << k;
        ASSERT_EQ(s.uminj[0][0], 0.0);
        ASSERT_EQ(s.uminj[0][1], 0.0);
        largest = std::max(largest, std::fabs(s.v[1]));
    }
    EXPECT_GT(largest, 0.9 * std::fabs(ratio) * 30.0);
}

// The same core with a BH curve whose knee the flux passes: without
// umecsat5_ nothing is injected; with it switched on at once the injected
// current grows the magnetising current, and the crossing of the knee
// marks the subsystem for chatter removal.
TEST_F(UmecRun, SaturationIsInjectedOnlyWhenSwitchedOn) {
    const std::string page = page_with(core_record(100.0, 50.0, 0.005, kKneeCurve));
    const test::CaseTrace off = test::run_case(dir, page, 2, 0.04, source(40.0));
    ASSERT_FALSE(off.ended.aborted) << off.ended.out;
    bool saturated = false;
    for (const auto& s : off.steps) {
        ASSERT_EQ(s.uminj[0][0], 0.0);
    }
    bool chatter = false;
    auto switch_on = [&] {
        const Int mode = 1, t = 1;
        const double f = 50.0;
        umecsat5_(&mode, &t, &f);
        if (is_true(temp1_.ICHAT(1))) chatter = true;
        if (umec_.UMSATD(1, 1) == 1) saturated = true;
    };
    const test::CaseTrace on = test::run_case(dir, page, 2, 0.04, source(40.0, switch_on));
    ASSERT_FALSE(on.ended.aborted) << on.ended.out;
    double peak_off = 0.0, peak_on = 0.0, inj = 0.0;
    for (std::size_t k = 0; k < on.steps.size(); ++k) {
        peak_off = std::max(peak_off, std::fabs(off.steps[k].twcur[0][0]));
        peak_on = std::max(peak_on, std::fabs(on.steps[k].twcur[0][0] + on.steps[k].uminj[0][0]));
        inj = std::max(inj, std::fabs(on.steps[k].uminj[0][0]));
    }
    EXPECT_TRUE(saturated);
    EXPECT_TRUE(chatter);
    EXPECT_GT(inj, 0.0);
    EXPECT_GT(peak_on, 1.5 * peak_off);
}

namespace {

class UmecUnits : public ::testing::Test {
protected:
    void SetUp() override {
        test::reset_network_records();
        test::use_console();
        s5_.NTRF = 2;
    }
    void TearDown() override { set_engine_build(EngineBuild::b20060608); }

    // One call of umecsat5_ at `time` with its slots from NEXC = 0 (or 5
    // for a second instance).
    static void sat(Int mode, Int t, double freq, double time, bool first, Int base = 0) {
        s1_.TIME = time;
        s1_.DATAINIT = to_logical(first);
        s2_.NEXC = base;
        umecsat5_(&mode, &t, &freq);
        EXPECT_EQ(s2_.NEXC, base + 5);
    }
};

}  // namespace

TEST_F(UmecUnits, TheSaturationRampTakesHalfAPeriod) {
    sat(0, 1, 50.0, 0.0, true);
    EXPECT_EQ(umec_.UMSAT(1), 0.0);
    EXPECT_EQ(umec_.UMSATON(1), 0);
    sat(1, 1, 50.0, kDelt, false);
    EXPECT_EQ(umec_.UMSAT(1), 0.0);
    EXPECT_EQ(umec_.UMSATON(1), 0);
    for (int k = 2; k <= 201; ++k) {
        const double t = k * kDelt;
        sat(1, 1, 50.0, t, false);
        const double want = t < kDelt + 0.01 ? (t - kDelt) * 100.0 : 1.0;
        ASSERT_NEAR(umec_.UMSAT(1), want, 1e-12) << k;
        ASSERT_EQ(umec_.UMSATON(1), 1);
    }
    EXPECT_EQ(umec_.UMSAT(1), 1.0);
    // Ramping out again over 10 ms.
    const double t0 = 0.2;
    sat(0, 1, 50.0, t0, false);
    EXPECT_EQ(umec_.UMSAT(1), 1.0);
    sat(0, 1, 50.0, t0 + 0.005, false);
    EXPECT_NEAR(umec_.UMSAT(1), 0.5, 1e-12);
    sat(0, 1, 50.0, t0 + 0.0101, false);
    EXPECT_EQ(umec_.UMSAT(1), 0.0);
    EXPECT_EQ(umec_.UMSATON(1), 0);

    // MODE 1 on the first step switches saturation on at once; a frequency
    // of 0 warns and ramps over 10 ms.
    sat(1, 2, 50.0, 0.0, true, 5);
    EXPECT_EQ(umec_.UMSAT(2), 1.0);
    const test::Ended e = test::run_capturing([] { sat(0, 2, 0.0, 0.0, true, 5); });
    EXPECT_TRUE(has_block(e.lines, {" Warning: Trafo  2 frequency is 0 or negative"})) << e.out;
    EXPECT_EQ(s2_.STOR(5 + 4), 100.0);
    EXPECT_EQ(s2_.STOR(5 + 5), 0.01);
}

TEST_F(UmecUnits, Build20051101SharesOneFactorAmongAllTransformers) {
    set_engine_build(EngineBuild::b20051101);
    sat(1, 1, 50.0, 0.0, true, 0);
    sat(0, 2, 50.0, 0.0, true, 5);
    EXPECT_EQ(umec_.UMSAT(1), 0.0);  // the last call decides for both
    EXPECT_EQ(umec_.UMSATON(1), 0);
    EXPECT_EQ(umec_.UMSAT(2), 0.0);
    sat(0, 2, 50.0, 0.0, true, 5);
    sat(1, 1, 50.0, 0.0, true, 0);
    EXPECT_EQ(umec_.UMSAT(1), 1.0);
    EXPECT_EQ(umec_.UMSATON(1), 1);
}

TEST_F(UmecUnits, TransformerNumbersOutOfRangeEndTheRunNamingTheRoutine) {
    for (const Int t : {0, 3, -1}) {
        const test::Ended a = test::run_capturing([t] { sat(1, t, 50.0, 0.0, true); });
        EXPECT_TRUE(a.aborted);
        EXPECT_EQ(a.routine, "UMECSAT5");
        const test::Ended b = test::run_capturing([t] {
            s2_.NEXC = 0;
            fplot19_(&t);
        });
        EXPECT_TRUE(b.aborted);
        EXPECT_EQ(b.routine, "FPLOT19");
    }
}

TEST_F(UmecUnits, PlotCopyOfTheBranchFluxes) {
    umec_.UMNB(2) = 7;
    for (int b = 1; b <= kUmecBranches; ++b) umec_.UMFLX(b, 2) = 0.1 * b;
    s2_.NEXC = 3;
    const Int t = 2;
    fplot19_(&t);
    EXPECT_EQ(s2_.NEXC, 22);
    for (int b = 1; b <= 7; ++b) EXPECT_EQ(s2_.STOR(3 + b), 0.1 * b);
    for (int b = 8; b <= 19; ++b) EXPECT_EQ(s2_.STOR(3 + b), 0.0);
}

// The BH lookups: below the first point the initial slope, unsaturated;
// between points the segment; beyond the last given point the last segment
// extended; permtp_ the inverse of permpt_; without the curve the linear
// permeability.
TEST_F(UmecUnits, BhLookupsBothWays) {
    const Int t = 1;
    umec_.UMBHON(t) = 1;
    const double h[] = {200, 1000, 10000};
    const double bb[] = {1.2, 1.6, 2.0};
    for (int k = 1; k <= 3; ++k) {
        umec_.UMBHH(k, t) = h[k - 1];
        umec_.UMBHB(k, t) = bb[k - 1];
    }
    const double area = 0.5, length = 3.0;
    struct Row {
        double b;
        double h;
        Int sat;
    };
    const double s23 = (2.0 - 1.6) / 9000.0;
    for (const Row r : {Row{0.6, 100.0, 0}, Row{-0.6, -100.0, 0}, Row{1.4, 600.0, 1}, Row{1.8, 1000 + 0.2 / s23, 1},
                        Row{2.4, 10000 + 0.4 / s23, 1}, Row{-2.4, -(10000 + 0.4 / s23), 1}}) {
        SCOPED_TRACE(r.b);
        const double flux = r.b * area;
        double mmf = 0.0, perm = 0.0;
        Int sat = -1;
        permpt_(&t, &flux, &mmf, &sat, &area, &length, &perm);
        EXPECT_NEAR(mmf, r.h * length, 1e-9 * std::fabs(r.h * length));
        EXPECT_EQ(sat, r.sat);
        EXPECT_NEAR(perm, flux / mmf, 1e-15);
        double back = 0.0, perm2 = 0.0;
        Int sat2 = -1;
        permtp_(&t, &mmf, &back, &sat2, &area, &length, &perm2);
        EXPECT_NEAR(back, flux, 1e-12);
        EXPECT_EQ(sat2, r.sat);
    }
    umec_.UMBHON(t) = 0;
    umec_.UMMU(t) = 0.004;
    const double flux = 0.9;
    double mmf = 0.0, perm = 0.0;
    Int sat = -1;
    permpt_(&t, &flux, &mmf, &sat, &area, &length, &perm);
    EXPECT_DOUBLE_EQ(perm, 0.004 * area / length);
    EXPECT_DOUBLE_EQ(mmf, flux / perm);
    EXPECT_EQ(sat, 0);
}

// shipco_ flags a vanishing pivot; admform_ then returns 1 with no
// admittance and no injection rather than a wrong one.
TEST_F(UmecUnits, ASingularCircuitGivesNoAdmittance) {
    double a[23 * 23] = {};
    a[0] = 2.0;
    a[1 + 23] = 0.0;
    a[2 + 46] = 4.0;
    const Int n = 3;
    Int flag = 0;
    shipco_(a, &n, &flag);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(a[0], 0.5);

    double perm[23] = {1e-3, 1e-3, 0.0, 0.0, 0.0};  // leakage and yoke permeances 0
    const double turns[10] = {100, 50};
    const double volt[10] = {1.0, 2.0};
    const double flux[23] = {0.1, 0.2};
    double yadm[23 * 23];
    double inj[23];
    for (double& x : yadm) x = 7.0;
    for (double& x : inj) x = 7.0;
    const Int nw = 2, nb = 5, core = 3;
    EXPECT_EQ(admform_(perm, turns, volt, flux, &nw, &nb, yadm, inj, &core), 1);
    for (double x : yadm) ASSERT_EQ(x, 0.0);
    for (double x : inj) ASSERT_EQ(x, 0.0);
}

// matmat_ multiplies blocks of matrices of leading dimension 23.
TEST_F(UmecUnits, BlockProduct) {
    double a[23 * 23] = {}, b[23 * 23] = {}, c[23 * 23] = {};
    a[0] = 1, a[23] = 2, a[1] = 3, a[24] = 4;  // [[1, 2], [3, 4]]
    b[0] = 5, b[23] = 6, b[1] = 7, b[24] = 8;  // [[5, 6], [7, 8]]
    const Int two = 2;
    matmat_(&two, &two, nullptr, &two, a, b, c);
    EXPECT_EQ(c[0], 19.0);
    EXPECT_EQ(c[23], 22.0);
    EXPECT_EQ(c[1], 43.0);
    EXPECT_EQ(c[24], 50.0);
}

// Every core type is read, gives a symmetric initial admittance, and runs
// with its saturation switched on: the source on winding 1 drives the core
// past its knee, the other windings feed 1 kohm each (the energisations
// of every core type, open and loaded: umec_energise_test.cpp).
TEST_F(UmecRun, EveryCoreTypeReadsAndRunsIntoSaturation) {
    struct Shape {
        int type, nw, nb;
    };
    for (const Shape sh : {Shape{0, 6, 15}, Shape{1, 6, 17}, Shape{2, 6, 19}, Shape{3, 2, 5}, Shape{4, 3, 7},
                           Shape{5, 4, 9}}) {
        SCOPED_TRACE("core type " + std::to_string(sh.type));
        bool saturated = false;
        auto switch_on = [&] {
            const Int mode = 1, t = 1;
            const double f = 50.0;
            umecsat5_(&mode, &t, &f);
            for (int b = 1; b <= sh.nb; ++b) saturated = saturated || umec_.UMSATD(b, 1) == 1;
        };
        // 100 turns on a 0.5 m2 limb: 1.2 T at about 19 kV peak.
        std::string loads;
        for (int k = 2; k <= sh.nw; ++k) loads += " " + std::to_string(k) + " 0 R 1000.0 /\n";
        const std::string page = "BRANCHES:\n 0 1 E 0.0 /\n" + loads + "TRANSFORMERS:\n" + test::knee_core(sh.type, sh.nw, sh.nb);
        const test::CaseTrace run = test::run_case(dir, page, sh.nw, 0.02, source(25.0, switch_on));
        ASSERT_FALSE(run.ended.aborted) << run.ended.out;
        EXPECT_EQ(umec_.UMCORE(1), sh.type);
        for (int i = 1; i <= sh.nw; ++i) {
            for (int k = 1; k <= sh.nw; ++k) {
                EXPECT_NEAR(s5_.TRCV(i, k, 1), s5_.TRCV(k, i, 1), 1e-12 * std::fabs(s5_.TRCV(1, 1, 1)));
            }
            EXPECT_GT(s5_.TRCV(i, i, 1), 0.0);
        }
        double inj = 0.0;
        for (const auto& st : run.steps) {
            for (double v : st.v) ASSERT_TRUE(std::isfinite(v));
            for (double c : st.twcur[0]) ASSERT_TRUE(std::isfinite(c));
            for (double c : st.uminj[0]) {
                ASSERT_TRUE(std::isfinite(c));
                inj = std::max(inj, std::fabs(c));
            }
        }
        EXPECT_TRUE(saturated);
        EXPECT_GT(inj, 0.0);
        // Winding 1 sees the source.
        EXPECT_NEAR(std::fabs(run.steps.back().v[0]), std::fabs(25.0 * std::sin(kOmega * 0.02)), 1e-9);
    }
}

// A saturated circuit that cannot be reduced: every permeance below the
// pivot limit, or a core type outside 0..5 (as a damaged snapshot may hold
// one).  The core pass injects nothing for the step and warns once.
TEST_F(UmecUnits, ASingularSaturatedCircuitInjectsNothingAndWarnsOnce) {
    struct Row {
        const char* what;
        Int t;
        Int core;
        double leakage;
    };
    for (const Row& r : {Row{"permeances below the pivot limit", 1, 3, 1e-25}, Row{"core type 9", 2, 9, 2e-6}}) {
        SCOPED_TRACE(r.what);
        const Int t = r.t, ss = 1;
        int2_.NSS = 1;
        s0_.NBUS(1) = 2;
        s5_.NTRF = t;
        for (Int k = 1; k <= t; ++k) s5tap_.TRSS(k) = k == t ? -1 : 0;
        s5_.NWIND(t) = 2;
        s5_.TRNFR(1, t) = 1;
        s5_.TRNFR(2, t) = 2;
        s5_.NTRFSS(1) = 1;
        auto& u = umec_;
        u.UMFLAG(t) = 1;
        u.UMCORE(t) = r.core;
        u.UMNB(t) = 5;
        u.UMTURN(1, t) = u.UMTURN(2, t) = 100.0;
        u.UMPLK(1, t) = u.UMPLK(2, t) = r.leakage;
        u.UMLA(t) = u.UMLL(t) = u.UMYA(t) = u.UMYL(t) = 1.0;
        u.UMBHON(t) = 1;
        u.UMBHH(1, t) = 1.0;
        u.UMBHB(1, t) = 1e-22;
        u.UMBHH(2, t) = 2.0;
        u.UMBHB(2, t) = 1.5e-22;
        u.UMMU(t) = 1e-22;
        u.UMSATON(t) = 1;
        u.UMSAT(t) = 1.0;
        u.UMINJ(1, t) = 0.5;  // last step's value
        auto pass = [&] {
            u.UMFLX(1, t) = 1e-21;  // beyond the first point: saturated
            return test::run_capturing([&] { injcal_(&ss, &t); });
        };
        const test::Ended first = pass();
        ASSERT_FALSE(first.aborted);
        EXPECT_EQ(u.UMSATD(1, t), 1);
        EXPECT_EQ(u.UMINJ(1, t), 0.0);
        EXPECT_EQ(u.UMINJ(2, t), 0.0);
        EXPECT_EQ(u.UMINJD(1, t), 0.5);
        EXPECT_TRUE(has_block(first.lines, {" WARNING: Transformer core circuit is singular. Trafo# " + std::to_string(t),
                                            " No saturation current is injected while it stays so."}))
            << first.out;
        const test::Ended second = pass();
        EXPECT_EQ(second.out, "");
        EXPECT_EQ(u.UMINJ(1, t), 0.0);
    }
}

namespace {

// The core of knee_core(3, 2, 5) as its magnetic circuit, solved here: two
// windings of 100 turns on limbs 1 and 2 (0.5 m2 x 3 m), their leakage
// branches 3 and 4 (2e-6 Wb/A), the yoke 5 (0.4 m2 x 2 m), all iron on the
// knee curve (200 A/m, 1.2 T), (1000, 1.6), (10000, 2.0), extended beyond.
// Node 1 joins branches 1 (+), 3 (-), 5 (-); node 2 branches 1 (-), 2 (+),
// 3 (+), 4 (-).  With the potentials u1, u2 of the nodes, the MMFs F of the
// windings on the limbs and the iron's MMF drop d(phi) of each limb:
//   d1 = F1 - (u1 - u2), d2 = F2 - u2, phi3 = P (u1 - u2), phi4 = P u2,
//   phi5 = f(u1) (the yoke's flux at the MMF u1),
//   phi1 = phi3 + phi5, phi2 = phi5 + phi4,
// so that u1 solves P u1 + 2 f(u1) = phi1 + phi2 (P = 2e-6 on both
// leakage branches), and the winding currents are F / (1000 N) kA.
struct KneeCoreType3 {
    static constexpr double kTurns = 100.0, kLeak = 2e-6;
    static constexpr double kLimbArea = 0.5, kLimbLength = 3.0, kYokeArea = 0.4, kYokeLength = 2.0;
    static double h_of(double b) { return test::knee_h(b); }
    static double b_of(double h, double* slope = nullptr) { return test::knee_b(h, slope); }
    // The winding currents (kA) at the limb fluxes phi1, phi2.
    static std::pair<double, double> currents(double phi1, double phi2) {
        // P u + 2 f(u) = phi1 + phi2: increasing and piecewise linear in u;
        // Newton's steps inside a bracket that halves when they leave it.
        const double target = phi1 + phi2;
        auto g = [&](double u, double* dg) {
            double mu = 0.0;
            const double f = b_of(u / kYokeLength, &mu) * kYokeArea;
            *dg = kLeak + 2.0 * mu * kYokeArea / kYokeLength;
            return kLeak * u + 2.0 * f - target;
        };
        double lo = -1e9, hi = 1e9, u = 0.0;
        for (int it = 0; it < 200; ++it) {
            double dg = 0.0;
            const double r = g(u, &dg);
            if (r == 0.0) break;
            (r > 0.0 ? hi : lo) = u;
            double next = u - r / dg;
            if (!(next > lo && next < hi)) next = 0.5 * (lo + hi);
            if (next == u || hi - lo < 1e-15 * std::max(1.0, std::fabs(u))) break;
            u = next;
        }
        const double f = b_of(u / kYokeLength) * kYokeArea;
        const double u2 = (phi2 - f) / kLeak;
        const double f1 = h_of(phi1 / kLimbArea) * kLimbLength + u - u2;
        const double f2 = h_of(phi2 / kLimbArea) * kLimbLength + u2;
        return {f1 / (1000.0 * kTurns), f2 / (1000.0 * kTurns)};
    }
    // The flux of limb 1 at t under mag sin(wt) kV from rest.
    static double limb1_flux(double mag, double t) {
        return 1000.0 / kTurns * mag / kOmega * (1.0 - std::cos(kOmega * t));
    }
    // The flux of limb 2 with winding 2 open (no current) at the flux phi1
    // of limb 1: the current of winding 2 rises with the flux of its limb.
    static double open_flux(double phi1) {
        double lo = -10.0, hi = 10.0;
        for (int it = 0; it < 200 && hi - lo > 1e-14; ++it) {
            const double m = 0.5 * (lo + hi);
            (currents(phi1, m).second > 0.0 ? hi : lo) = m;
        }
        return 0.5 * (lo + hi);
    }
};

// Winding 1 on mag sin(wt) kV, winding 2 on `load` ohm, from rest: the
// current of winding 1 (kA) every dt up to `finish`, by fourth-order
// Runge-Kutta steps of h on the flux of limb 2 (that of limb 1 is the
// integral of the source).
std::vector<double> loaded_core_reference(double mag, double load, double finish, double dt, double h) {
    using Core = KneeCoreType3;
    const double k1 = 1000.0 / Core::kTurns;
    auto phi1 = [&](double t) { return KneeCoreType3::limb1_flux(mag, t); };
    // d phi2 / dt = 1000 v2 / N with v2 = -load i2.
    auto rate = [&](double t, double phi2) { return -k1 * load * Core::currents(phi1(t), phi2).second; };
    std::vector<double> out;
    double phi2 = 0.0, t = 0.0;
    const int sub = static_cast<int>(std::lround(dt / h));
    const auto rows = static_cast<std::size_t>(std::lround(finish / dt)) + 1;
    for (std::size_t k = 0; k < rows; ++k) {
        out.push_back(Core::currents(phi1(t), phi2).first);
        for (int s = 0; s < sub; ++s) {
            const double a = rate(t, phi2);
            const double b = rate(t + 0.5 * h, phi2 + 0.5 * h * a);
            const double c = rate(t + 0.5 * h, phi2 + 0.5 * h * b);
            const double d = rate(t + h, phi2 + h * c);
            phi2 += h / 6.0 * (a + 2.0 * b + 2.0 * c + d);
            t = static_cast<double>(k) * dt + static_cast<double>(s + 1) * h;
        }
    }
    return out;
}

// The core of knee_core(3, 2, 5) with winding 1 on mag sin(wt) kV from
// rest, saturation on from the first step, and winding 2 on `load` ohm,
// run to `finish` at default options.
test::CaseTrace run_knee_core(test::ScratchDir& dir, double mag, const std::string& load, double finish) {
    auto switch_on = [] {
        const Int mode = 1, t = 1;
        const double f = 50.0;
        umecsat5_(&mode, &t, &f);
    };
    const std::string page = "BRANCHES:\n 0 1 E 0.0 /\n 2 0 R " + load + " /\nTRANSFORMERS:\n" + test::knee_core(3, 2, 5);
    return test::run_case(dir, page, 2, finish, source(mag, switch_on));
}

}  // namespace

// Core type 3 driven from winding 1 at 25 kV from rest, its flux offset
// by the switching instant (a voltage zero) deep into saturation, winding 2
// on 1 kohm: the current of winding 1, the injected saturation current
// included, follows the magnetic circuit integrated here in steps of 5 us,
// over 60 ms at default options, within 1e-3 kA RMS of its 2.5 kA peak.
// The saturated core is carried on the segments of its curves, in the
// matrix, so nothing but the choice of segment lags the solution; the
// re-factorisation that follows a change of segment leaves the chatter flag
// to the core (a half step after every one of them doubled the error of
// the explicit injection of the core's current), and a half step inside the
// interval advances the fluxes with the voltages of the instant it reaches
// (stale ones made the error eight times larger).
TEST_F(UmecRun, ALoadedSaturatingCoreFollowsItsMagneticCircuit) {
    const double mag = 25.0, finish = 0.06;
    const test::CaseTrace run = run_knee_core(dir, mag, "1000.0", finish);
    ASSERT_FALSE(run.ended.aborted) << run.ended.out;
    const std::vector<double> ref = loaded_core_reference(mag, 1000.0, finish, kDelt, 5e-6);
    ASSERT_EQ(run.steps.size(), ref.size());
    double squares = 0.0, peak = 0.0;
    for (std::size_t k = 0; k < ref.size(); ++k) {
        const test::StepState& s = run.steps[k];
        const double i1 = s.twcur[0][0] + s.uminj[0][0];
        squares += (i1 - ref[k]) * (i1 - ref[k]);
        peak = std::max(peak, std::fabs(ref[k]));
    }
    EXPECT_GT(peak, 2.0);  // kA: the inrush peak, some 40 times the unsaturated one
    EXPECT_LT(std::sqrt(squares / static_cast<double>(ref.size())), 1e-3);
}

// The open winding of core type 3 against its magnetic circuit: with no
// current in winding 2, the flux of limb 2 follows that of limb 1 (the
// integral of the source) along the curves, and the winding's voltage is
// N d(phi2)/dt, which jumps where a branch reaches a point of its curve.
// The run follows it exactly between those points; at each it lags one
// step and the half step damps the ringing that the change of segment
// sets off: over 60 ms its RMS error stays below 1 kV of the 23.6 kV peak.
TEST_F(UmecRun, AnOpenWindingFollowsItsMagneticCircuit) {
    using Core = KneeCoreType3;
    const double mag = 25.0, finish = 0.06;
    const test::CaseTrace run = run_knee_core(dir, mag, "1.0E9", finish);
    ASSERT_FALSE(run.ended.aborted) << run.ended.out;
    auto phi1 = [&](double t) { return Core::limb1_flux(mag, t); };
    double squares = 0.0, peak = 0.0;
    for (const test::StepState& s : run.steps) {
        const double h = 1e-7;
        const double v2 =
            Core::kTurns / 1000.0 * (Core::open_flux(phi1(s.time + h)) - Core::open_flux(phi1(s.time - h))) / (2.0 * h);
        squares += (s.v[1] - v2) * (s.v[1] - v2);
        peak = std::max(peak, std::fabs(v2));
    }
    EXPECT_GT(peak, 20.0);
    EXPECT_LT(std::sqrt(squares / static_cast<double>(run.steps.size())), 1.0);
}

// An interval whose core does not settle on the segments of its solution
// within the further solutions a step takes: a core of type 2 on a
// ten-point curve, driven three-phase at 120 kV behind 50 ohm + 1 H with a
// step of 1 ms, wanders between sets of segments in some intervals.  The
// run names the transformer once and gives the count of such intervals at
// its end; the knee core of the energisations at 50 us settles in every
// interval and says nothing.
TEST_F(UmecRun, IntervalsLeftOnUnsettledSegmentsAreNamedAndCounted) {
    auto drive = [](double mag) {
        return [mag] {
            for (int j = 0; j < 3; ++j) {
                const Int ss = 1, brn = j + 1;
                const double tramp = 0.0, phase = -2.0 * 3.14159265358979323846 / 3.0 * j;
                const Logical ac = kTrue;
                korva_1pvsrc__(&ss, &brn, &tramp, &ac, &mag, &kOmega, &phase);
            }
            const Int mode = 1, t = 1;
            const double f = 50.0;
            umecsat5_(&mode, &t, &f);
        };
    };
    const std::string sources = "BRANCHES:\n 0 7 E 0.0 /\n 0 8 E 0.0 /\n 0 9 E 0.0 /\n";
    std::string page = sources + " 7 1 RL 50.0 1.0 /\n 8 3 RL 50.0 1.0 /\n 9 5 RL 50.0 1.0 /\nTRANSFORMERS:\n 6 1\n";
    for (int k = 1; k <= 6; ++k) page += " " + std::to_string(k) + " 0 100.0 2e-6 /\n";
    page += " 0.5 3.0 0.4 2.0 0.3 4.0 1e-6 /\n 0.016 1 /\n"
            " 50 0.8 100 1.1 200 1.3 400 1.45 800 1.55 1600 1.63 3200 1.7 6400 1.76 12800 1.82 25600 1.88 /\n"
            " 0 19 2 /\n";
    const test::CaseTrace run = test::run_case(dir, page, 9, 0.2, drive(120.0), "", 1e-3);
    ASSERT_FALSE(run.ended.aborted) << run.ended.out;
    const std::vector<std::string> warning = {" WARNING: Transformer core segments unsettled after 7 further",
                                              " solutions of an interval. Trafo# 1",
                                              " Such intervals keep the segments of their last solution."};
    EXPECT_TRUE(has_block(run.ended.lines, warning)) << run.ended.out;
    EXPECT_EQ(std::count(run.ended.lines.begin(), run.ended.lines.end(), warning[0]), 1);
    const auto count = std::find_if(run.ended.lines.begin(), run.ended.lines.end(), [](const std::string& l) {
        return l.rfind(" Intervals with unsettled transformer core segments:", 0) == 0;
    });
    ASSERT_NE(count, run.ended.lines.end()) << run.ended.out;
    EXPECT_GE(std::stoi(count->substr(count->find(':') + 1)), 1);

    const std::string knee = sources + " 7 1 R 1.0E-3 /\n 8 3 R 1.0E-3 /\n 9 5 R 1.0E-3 /\nTRANSFORMERS:\n" +
                             test::knee_core(2, 6, 19);
    const test::CaseTrace settled = test::run_case(dir, knee, 9, 0.04, drive(25.0));
    ASSERT_FALSE(settled.ended.aborted) << settled.ended.out;
    EXPECT_EQ(settled.ended.out.find("unsettled"), std::string::npos) << settled.ended.out;
}
