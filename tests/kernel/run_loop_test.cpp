// The time-step loop and the storage discipline, driven with fake step
// routines: step numbering and flags, print steps, output-update steps, the
// elapsed time, the pointer check and the dimension check.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "casefiles/records.h"
#include "kernel/abort.h"
#include "kernel/driver.h"
#include "kernel/records.h"
#include "kernel/routines.h"
#include "kernel/storage_claim.h"
#include "network/records.h"
#include "support/capture.h"
#include "support/fake_case.h"

using namespace korva;

namespace {

struct StepSeen {
    Int nstep;
    double time;
    bool datainit, runinit, finstep, mainpass;
};

class RunLoop : public ::testing::Test {
protected:
    void SetUp() override {
        test::reset_fake_case();
        reset_pointer_reference();
        io_.IUOUT = 6;
        int2_.NSS = 0;
        outppp_.OUTFILES = kFalse;
        outppp_.SNAPON = kFalse;
        outppp_.PLOTON = kFalse;
        outppp_.NPGB = 0;
        options_.PRINT_DIMENSIONS = kFalse;
        snpdat_.SNAP_IIISNP = 0;
        snpdat_.INCSNAP = kFalse;
        ctrl_.IRUN = 1;
        ctrl_.NRUNS = 1;
        s5_.NTRF = 0;
        assorc_.STARTSRC.assign("DATA");
        // Pointers as the end of a step leaves them (and a snapshot restores).
        s2_.NEXC = 0;
        storage_.NSTORC = storage_.NSTORF = storage_.NSTORI = storage_.NSTORL = 1;
        nivlov3_.NSTOL = nivlov3_.NSTOI = nivlov3_.NSTOF = nivlov3_.NSTOC = 0;
        nivlov3_.NVAR = nivlov3_.NNODE = nivlov3_.NSUBS = nivlov3_.NTXFR = 0;
        test::on_dsdyn = [this] {
            seen.push_back({ctrl_.NSTEP, s1_.TIME, is_true(s1_.DATAINIT), is_true(s1_.RUNINIT),
                            is_true(s1_.FINSTEP), is_true(s1_.MAINPASS)});
        };
    }
    void TearDown() override { test::reset_fake_case(); }

    void run(double delt, double print, double fintim) {
        s1_.DELT = delt;
        s1_.PRINT = print;
        s1_.FINTIM = fintim;
        korva_initcom__();
        Logical v4 = 0, gui = 0, abortrun = 0;
        korva_runloop__(&v4, &gui, &abortrun);
    }

    std::vector<StepSeen> seen;
};

}  // namespace

TEST_F(RunLoop, DataStartRunsStepsZeroToNstepsWithTheirFlags) {
    run(50e-6, 50e-6, 250e-6);
    ASSERT_EQ(ctrl_.NSTEPS, 5);
    ASSERT_EQ(seen.size(), 6u);
    for (std::size_t k = 0; k < seen.size(); ++k) {
        EXPECT_EQ(seen[k].nstep, static_cast<Int>(k));
        EXPECT_DOUBLE_EQ(seen[k].time, k * 50e-6);
        EXPECT_EQ(seen[k].datainit, k == 0);
        EXPECT_EQ(seen[k].runinit, k == 0);
        EXPECT_EQ(seen[k].finstep, k == 5);
        EXPECT_TRUE(seen[k].mainpass);
    }
}

TEST_F(RunLoop, SnapshotStartContinuesAfterTheSnapshotStep) {
    // A snapshot taken at step 40, resumed with finish time 10 steps on the
    // first run: steps 41 .. 50.
    snpdat_.SNAP_IIISNP = 40;
    assorc_.STARTSRC.assign("SNAP");
    run(1e-3, 1e-3, 10e-3);
    ASSERT_EQ(seen.size(), 10u);
    EXPECT_EQ(seen.front().nstep, 41);
    EXPECT_EQ(seen.back().nstep, 50);
    EXPECT_TRUE(seen.front().runinit);
    EXPECT_FALSE(seen.front().datainit);
    EXPECT_TRUE(seen.back().finstep);
    EXPECT_DOUBLE_EQ(s1_.FINTIM, 50e-3);
}

TEST(PrintSteps, IntervalInStepsFirstStepAndIntervalChange) {
    // Data start with a print interval of 3 steps; at step 5 the interval
    // becomes 2 steps (as when the front end changes it between steps).
    s1_.DELT = 1e-3;
    double print = 3e-3, printc = print;
    Int nprint = 3, iprint = nprint - 1;
    std::vector<int> prints;
    for (int step = 0; step <= 12; ++step) {
        s1_.RUNINIT = to_logical(step == 0);
        if (step == 5) print = 2e-3;
        if (is_true(korva_chkstep__(&print, &printc, &iprint, &nprint))) prints.push_back(step);
    }
    EXPECT_EQ(prints, (std::vector<int>{0, 3, 5, 7, 9, 11}));

    // Snapshot start: the first step and then every third step from it.
    print = printc = 3e-3;
    nprint = 3;
    iprint = 0;
    prints.clear();
    for (int step = 41; step <= 48; ++step) {
        s1_.RUNINIT = to_logical(step == 41);
        if (is_true(korva_chkstep__(&print, &printc, &iprint, &nprint))) prints.push_back(step);
    }
    EXPECT_EQ(prints, (std::vector<int>{41, 44, 47}));
}

TEST(OutputUpdate, EvenStepsAndTheLastOf222) {
    ctrl_.NSTEPS = 222;
    snpdat_.SNAP_IIISNP = 0;
    const Int n = 111;
    for (Int step = 0; step <= 222; ++step) {
        ctrl_.NSTEP = step;
        s1_.FINSTEP = to_logical(step == 222);
        EXPECT_EQ(is_true(g_updat__(&n)), step % 2 == 0) << step;
    }
    ctrl_.NSTEPS = 50;  // fewer steps than N: every step
    ctrl_.NSTEP = 7;
    s1_.FINSTEP = kFalse;
    EXPECT_TRUE(is_true(g_updat__(&n)));
}

TEST(ElapsedTime, AcrossMidnightAndBorrows) {
    struct Case {
        Int start[6], stop[6], want[3];
    };
    const Case cases[] = {
        {{2006, 7, 4, 23, 59, 50}, {2006, 7, 5, 0, 0, 5}, {0, 0, 15}},
        {{2006, 7, 4, 10, 20, 30}, {2006, 7, 4, 12, 10, 20}, {1, 49, 50}},
        {{2006, 7, 4, 10, 0, 0}, {2006, 7, 4, 10, 0, 0}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        Int out[3];
        elapsed_time(c.start, c.stop, out);
        EXPECT_EQ(out[0], c.want[0]);
        EXPECT_EQ(out[1], c.want[1]);
        EXPECT_EQ(out[2], c.want[2]);
    }
}

TEST_F(RunLoop, PointerMismatchIsReportedAndEndsTheRun) {
    // A model that claims two STOR slots, but three on step 2.
    test::on_dsdyn = [] { claim_stor(ctrl_.NSTEP == 2 ? 3 : 2); };
    test::StdoutCapture cap;
    EXPECT_THROW(run(1e-3, 1e-3, 5e-3), RunAbort);
    std::string out = cap.text();
    out = out.substr(std::min(out.size(), out.find(" " + std::string(51, '*'))));  // after the progress lines
    const std::string expected =
        " " + std::string(51, '*') + "\n"
        " ERROR: Storage Pointers have become Corrupt!\n"
        " This usually occurs when user-written subroutines\n"
        " incorrectly increment NEXCx or NSTORx pointers\n"
        " when using IF/ELSE/ENDIF logic.\n"
        " It also occurs when using invalid snapshot files!\n"
        "\n"
        " User Pointer values:\n"
        " Values At:    TIME=0            .200000E-02 Sec.\n"  // libf2c writes no zero before the point
        "  NEXC    =         2             3\n"
        "  NSTORC  =         1             1\n"
        "  NSTORF  =         1             1\n"
        "  NSTORI  =         1             1\n"
        "  NSTORL  =         1             1\n"
        " NIVLO Pointer values:\n"
        "  NSTOL   =         0             0\n"
        "  NSTOI   =         0             0\n"
        "  NSTOF   =         0             0\n"
        "  NSTOC   =         0             0\n"
        "  NVAR    =         0             0\n"
        "  NNODE   =         0             0\n"
        "  NSUBS   =         0             0\n"
        "  NTXFR   =         0             0\n"
        " Check user-written models to ensure these pointers\n"
        " are incremented by the same amount each time step.\n"
        "\n";
    ASSERT_GE(out.size(), expected.size());
    EXPECT_EQ(out.substr(0, expected.size()), expected);
    EXPECT_NE(out.find(" ERROR: Abnormal termination of KORVA by CHKNEXC"), std::string::npos);
}

TEST_F(RunLoop, RestoredPointersThatDifferFailBeforeTheFirstStep) {
    test::on_dsdyn = [this] {
        seen.push_back({ctrl_.NSTEP, 0, false, false, false, false});
        claim_stor(4);
    };
    run(1e-3, 1e-3, 2e-3);  // the reference: NEXC 4
    seen.clear();
    snpdat_.SNAP_IIISNP = 2;
    assorc_.STARTSRC.assign("SNAP");
    s2_.NEXC = 5;  // as a snapshot of another case would restore it
    test::StdoutCapture cap;
    EXPECT_THROW(run(1e-3, 1e-3, 2e-3), RunAbort);
    EXPECT_TRUE(seen.empty());
    EXPECT_NE(cap.text().find("  NEXC    =         4             5"), std::string::npos);
}

TEST_F(RunLoop, DimensionCheckAfterTheFirstStep) {
    struct Case {
        int stor, storf;
        bool fails;
        std::string lines;
    };
    const Case cases[] = {
        {50000, 9999, false, ""},
        {50001, 0, true, " KORVA: STOR array dimension exceeded\n Required Dimension: 50001\n"},
        {10, 10000, true, " KORVA: STORF array dimension exceeded\n Required Dimension: 10001\n"},
    };
    for (const Case& c : cases) {
        reset_pointer_reference();
        int steps = 0;
        test::on_dsdyn = [&] {
            ++steps;
            auto s = claim_stor(c.stor);
            auto f = claim_storf(c.storf);
            if (s.size() > 0) s(s.size()) = 1.0;  // the last claimed slot is writable
            if (f.size() > 0) f(f.size()) = 1.0;
        };
        test::StdoutCapture cap;
        if (c.fails) {
            EXPECT_THROW(run(1e-3, 1e-3, 3e-3), RunAbort);
            const std::string out = cap.text();
            EXPECT_EQ(steps, 1);  // the first step completes before the check
            EXPECT_EQ(out.substr(0, c.lines.size()), c.lines);
            EXPECT_NE(out.find(" ERROR: Abnormal termination of KORVA by CHKSTOR"), std::string::npos);
        } else {
            EXPECT_NO_THROW(run(1e-3, 1e-3, 3e-3));
            EXPECT_EQ(steps, 4);
            EXPECT_EQ(ndim_.ND(10), 50000);
        }
    }
}

TEST_F(RunLoop, SnapshotStartFactorisesBeforeTheFirstStep) {
    // One subsystem of two grounded nodes joined by a conductance.  A
    // snapshot restores its matrix but not the factors: the first step after
    // a snapshot start finds them rebuilt, and sees what the saved step left
    // pending as the snapshot holds it (MXINV, the chatter flag): nothing, or
    // a matrix change still to be factorised and the half step, which the
    // first step then takes as the run that wrote the snapshot would have.
    // A data start still factorises inside its first step, and a change that
    // the case makes on a later step is factorised as usual.  A subsystem
    // with ideal branches is no different: only a data start factorises it
    // from its first node on its first step.
    struct Seen {
        Int mxinv, ntriang;
        bool ichat;
    };
    struct Case {
        const char* start;
        Int snap_step;
        Int saved_mxinv;  // as the snapshot (or, for data, a run before) left them
        bool saved_ichat;
        Seen first;
        Int factorisations;
        bool ideal = false;
    };
    const Case cases[] = {
        {"SNAP", 40, 3, false, {3, 1, false}, 2},
        {"SNAP", 40, 2, true, {2, 1, true}, 3},
        {"DATA", 0, 3, true, {1, 0, true}, 2},  // data: the flag left as it was
        {"SNAP", 40, 3, false, {3, 1, false}, 2, true},
        {"DATA", 0, 3, true, {1, 0, true}, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.start) + " MXINV " + std::to_string(c.saved_mxinv) + (c.ideal ? " ideal" : ""));
        reset_pointer_reference();
        int2_.NSS = 1;
        s0_.NBUS(1) = 2;
        int2_.NBR(1) = 0;
        branches_.NSWBR(1) = 0;
        int2_.NNORTON(1) = 0;
        s0_.IDEALSS(1) = to_logical(c.ideal);
        options_.INTERPOLATE(1) = kTrue;
        options_.REMOVE_CHATTER(1) = kTrue;
        for (Int i = 1; i <= 2; ++i) {
            for (Int j = 1; j <= 2; ++j) {
                s0_.GM(i, j, 1) = i == j ? 3.0 : 1.0;
                fill_.NZMAP(i, j, 1) = 1;
            }
        }
        s8_.MXINV(1) = c.saved_mxinv;
        temp1_.ICHAT(1) = to_logical(c.saved_ichat);
        snpdat_.SNAP_IIISNP = c.snap_step;
        assorc_.STARTSRC.assign(c.start);
        std::vector<Seen> steps;
        test::on_dsdyn = [&] {
            steps.push_back({s8_.MXINV(1), int2_.NTRIANG(1), is_true(temp1_.ICHAT(1))});
            if (steps.size() == 3) s8_.MXINV(1) = 2;  // a switching by the case
        };
        run(1e-3, 1e-3, 5e-3);
        ASSERT_GE(steps.size(), 4u);
        EXPECT_EQ(steps[0].mxinv, c.first.mxinv);
        EXPECT_EQ(steps[0].ntriang, c.first.ntriang);
        EXPECT_EQ(steps[0].ichat, c.first.ichat);
        EXPECT_EQ(steps[1].mxinv, 3);
        EXPECT_EQ(steps[3].mxinv, 3);
        EXPECT_EQ(int2_.NTRIANG(1), c.factorisations);
    }
    int2_.NSS = 0;
}
