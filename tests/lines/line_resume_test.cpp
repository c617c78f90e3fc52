// A case with one line of each model: run from the data files with a
// snapshot inside the first round trip, then resumed from that snapshot: the resumed run
// continues the same waves at every terminal, which needs every per-step
// state of the lines (rings, pointers, convolution states, filter states,
// history currents) carried over.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "casefiles/case_reader.h"
#include "casefiles/records.h"
#include "casefiles/routines.h"
#include "kernel/driver.h"
#include "kernel/records.h"
#include "kernel/routines.h"
#include "line_case.h"
#include "lines/records.h"
#include "network/records.h"
#include "support/case_files.h"
#include "support/console_run.h"
#include "support/fake_case.h"

using namespace korva;
using korva::test::LineCase;
using korva::test::old_bergeron;

namespace {

constexpr double kDelt = test::kLineDelt;

// Page nodes 1-2: a lossy Bergeron line with a frequency split and front
// shaping; 3-4: a modal line (new layout) with an impedance pole and a
// complex propagation pair; 5-6: a phase-domain line with an admittance
// pole and a complex pair; each driven through 300 ohm and loaded with
// 80 ohm.
const std::string kPage =
    "BRANCHES:\n"
    " 0 1 RE 300.0 100.0 /\n 0 3 RE 300.0 100.0 /\n 0 5 RE 300.0 100.0 /\n"
    " 2 0 R 80.0 /\n 4 0 R 80.0 /\n 6 0 R 80.0 /\n"
    "TLINES:\n"
    " 1 1 1 2 10.0 1000.0 100.0 0.2 0.0\n"
    " 1 2 1.025 100.0 0.1 0.3 0.0\n"
    "NIVLO Line Constants\n 1 1\n 1 3\n 2 4\nTLINE-INPUT-DATA  modal\nTLINE-OUTPUT-DATA fd.tlo\n"
    "NIVLO Line Constants\n 1 1\n 1 5\n 2 6\nTLINE-INPUT-DATA  phase\nTLINE-OUTPUT-DATA ph.tlo\n";

const std::string kModal =
    "FRE-DEP 1 0 0 0\n"
    " 0 0 0.9\n"
    " 1 80.0 0.0\n -2000\n 0\n 40000\n 0\n"
    " 2 0.5 0.0\n -500 -500\n 2000 -2000\n 300 300\n 100 -100\n"
    " 0 1.0 0.0\n";

const std::string kPhase =
    "FRE-PHASE\ntext\nconductors\n1\ncolumns\n"
    "1\n-2000\n0\n4\n0\n"  // one admittance pole
    "0.008\n"
    "propagation\ngroups\n1\ndelays\n0.00081\npoles\n"
    "3\n-1e15\n0\n-500\n2000\n-500\n-2000\n"
    "residues\n5e14\n0\n300\n100\n300\n-100\n";

test::LineSample sample() {
    test::LineSample s;
    s.time = s1_.TIME;
    for (int ss = 1; ss <= 2; ++ss) {
        for (int k = 1; k <= 4; ++k) s.v[ss - 1][k - 1] = s0_.VNODE(k, ss);
    }
    return s;
}

}  // namespace

TEST_F(LineCase, AResumedLineCaseContinuesTheSameWaves) {
    const double finish = 0.02;
    const int snap_step = 30;
    dir.write("fd.tlo", kModal);
    dir.write("ph.tlo", kPhase);
    dir.write("p.dta", kPage + "ENDPAGE:\n");
    dir.write("case.map", map_file(finish));

    // From the data files, with a snapshot after step 30.
    test::reset_files();
    test::prepare_console_run("case.map");
    fnames_.SNAPNAME = "line";
    outppp_.SNAPON = kTrue;
    snpdat_.TSNAP = snap_step * kDelt;
    std::vector<test::LineSample> first;
    test::on_dsout = [&first] { first.push_back(sample()); };
    const test::Ended a = test::run_capturing([] {
        korva_readdata__();
        korva_initcom__();
        snpdat_.TSNAP = 30 * kDelt;
        Logical version4 = kFalse, gui = kFalse, abortrun = kFalse;
        korva_runloop__(&version4, &gui, &abortrun);
    });
    ASSERT_FALSE(a.aborted) << a.out;
    ASSERT_EQ(first.size(), 401u);
    EXPECT_EQ(s7_.IM, 2);
    EXPECT_EQ(s7ph_.IMPH, 1);

    // Resumed: the run length is what is left after the snapshot.
    test::reset_files();
    test::prepare_case_reading();
    assorc_.STARTSRC = "SNAP";
    fnames_.STARTNAME = "line.snp";
    ctrl_.IRUN = 1;
    ctrl_.NRUNS = 1;
    outppp_.SNAPON = kFalse;
    reset_pointer_reference();
    std::vector<test::LineSample> resumed;
    test::on_dsout = [&resumed] { resumed.push_back(sample()); };
    const test::Ended b = test::run_capturing([finish, snap_step] {
        korva_readsnap__();
        s1_.FINTIM = finish - snap_step * kDelt;
        outppp_.OUTFILES = kFalse;
        outppp_.PLOTON = kFalse;
        korva_initcom__();
        Logical version4 = kFalse, gui = kFalse, abortrun = kFalse;
        korva_runloop__(&version4, &gui, &abortrun);
    });
    test::reset_fake_case();
    ASSERT_FALSE(b.aborted) << b.out;
    ASSERT_EQ(resumed.size(), first.size() - snap_step - 1);
    double scale = 0.0;
    for (const test::LineSample& s : first) {
        for (const auto& ss : s.v) {
            for (double v : ss) scale = std::max(scale, std::fabs(v));
        }
    }
    for (std::size_t k = 0; k < resumed.size(); ++k) {
        const test::LineSample& want = first[k + snap_step + 1];
        SCOPED_TRACE("step " + std::to_string(k + snap_step + 1));
        ASSERT_DOUBLE_EQ(resumed[k].time, want.time);
        for (int ss = 0; ss < 2; ++ss) {
            for (int n = 0; n < 3; ++n) ASSERT_NEAR(resumed[k].v[ss][n], want.v[ss][n], 1e-12 * scale);
        }
    }
    // Waves were still travelling when the snapshot was taken: the
    // reflections return to the sending ends after it.
    for (int n = 0; n < 3; ++n) EXPECT_GT(std::fabs(first[snap_step + 30].v[0][n] - first[snap_step].v[0][n]), 0.5) << n;
}

// A GLOBAL_TLINES: record names subsystems and nodes as they are: the
// line joins local node 1 of subsystem 1 and local node 1 of subsystem 2.
TEST_F(LineCase, GlobalLineRecordsUseGlobalNumbers) {
    const std::string page = "BRANCHES:\n 0 1 RE 300.0 100.0 /\n 2 0 R 100.0 /\nGLOBAL_TLINES:\n" +
                             old_bergeron(1, 1, 2, "50 50 0 1e-9 0", {"1 1 1.0 100 0 0 0"});
    const test::LineRun g = run(page, 0.01);
    const test::LineRun t = run(page.substr(0, page.find("GLOBAL_TLINES:")) + "TLINES:\n" +
                                    old_bergeron(1, 1, 2, "50 50 0 1e-9 0", {"1 2 1.0 100 0 0 0"}),
                                0.01);
    ASSERT_EQ(g.steps.size(), t.steps.size());
    for (std::size_t k = 0; k < g.steps.size(); ++k) {
        ASSERT_EQ(g.steps[k].v[0][0], t.steps[k].v[0][0]);
        ASSERT_EQ(g.steps[k].v[1][0], t.steps[k].v[1][0]);
    }
    EXPECT_GT(g.steps.back().v[1][0], 10.0);
}

// Three conductors with equal modes behave as three separate lines: only
// the driven conductor carries waves, and it carries those of a single
// line.
TEST_F(LineCase, EqualModesMakeThreeSeparateLines) {
    const std::string source = "BRANCHES:\n 0 1 RE 300.0 100.0 /\n 0 3 R 300.0 /\n 0 5 R 300.0 /\n";
    const test::LineRun three =
        run(source + "TLINES:\n" +
                old_bergeron(3, 1, 2, "50 50 0 1e-9 0",
                             {"1 2 1.025 100 0 0 0 0 0", "3 4 1.025 100 0 0 0 0 0", "5 6 1.025 100 0 0 0 0 0"}),
            0.02);
    const test::LineRun one =
        run("BRANCHES:\n 0 1 RE 300.0 100.0 /\nTLINES:\n" + old_bergeron(1, 1, 2, "50 50 0 1e-9 0", {"1 2 1.025 100 0 0 0"}),
            0.02);
    ASSERT_EQ(one.steps.size(), three.steps.size());
    for (std::size_t k = 0; k < one.steps.size(); ++k) {
        SCOPED_TRACE("step " + std::to_string(k));
        for (int ss = 0; ss < 2; ++ss) {
            ASSERT_NEAR(three.steps[k].v[ss][0], one.steps[k].v[ss][0], 1e-12 * 100.0);
            ASSERT_NEAR(three.steps[k].v[ss][1], 0.0, 1e-12 * 100.0);
            ASSERT_NEAR(three.steps[k].v[ss][2], 0.0, 1e-12 * 100.0);
        }
    }
}
