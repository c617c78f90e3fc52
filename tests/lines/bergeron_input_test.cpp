// The set-up of Bergeron lines from their records: travel times, options,
// filter weights, transformation terms and the conductance stamp.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "kernel/records.h"
#include "line_case.h"
#include "lines/records.h"
#include "casefiles/records.h"
#include "lines/routines.h"
#include "network/records.h"

using namespace korva;
using korva::test::LineCase;
using korva::test::old_bergeron;

namespace {

constexpr double kDelt = test::kLineDelt;
const std::string kSource = "BRANCHES:\n 0 1 RE 100.0 100.0 /\n 2 0 R 100.0 /\n";

std::string ms_of_steps(double steps) {
    char s[40];
    std::snprintf(s, sizeof s, "%.17g", steps * kDelt * 1000.0);
    return s;
}

bool has_line(const std::vector<std::string>& lines, const std::string& l) {
    return test::count_lines(lines, l) > 0;
}

}  // namespace

TEST_F(LineCase, TravelTimesBecomeWholeStepsAndFractions) {
    struct Case {
        double steps;
        const char* options;
        Int n;
        double e;
        bool warned;
    };
    const Case cases[] = {
        {1.0, "", 1, 0.0, false},          // exactly one step: accepted as it is
        {0.9, "", 1, 0.0, true},           // below one step: message 109, one step
        {2.5, "", 2, 0.5, false},          // truncated, the rest interpolated
        {2.5, "NOINT\n", 3, 0.0, false},  // rounded, halves up
        {2.7, "noint\n", 3, 0.0, false},
        {7.3, "INFLENGTH\n", 1, 0.0, false},  // infinite: one step
        {0.4, "InfLength\n", 1, 0.0, true},   // still warned first
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.steps) + " steps, options '" + c.options + "'");
        const std::string page =
            kSource + "TLINES:\n" +
            old_bergeron(1, 1, 2, "50 50 0 0 0", {"1 2 " + ms_of_steps(c.steps) + " 100 0 0 0"}, c.options);
        const test::Ended e = read(page);
        ASSERT_FALSE(e.aborted) << e.out;
        EXPECT_EQ(s7_.MODEINT(1, 3), c.n);
        EXPECT_NEAR(s7_.MODEDAT(1, 9), c.e, 1e-9);
        EXPECT_EQ(s7_.ITWBUF, c.n);
        EXPECT_EQ(is_true(s7_.INFLENGTH(1)), std::string(c.options).find("nf") != std::string::npos ||
                                                 std::string(c.options).find("NF") != std::string::npos);
        EXPECT_EQ(has_line(e.lines, " **** CHECK TRAVEL TIME DATA ON LINE   1 MODE   1! ****"), c.warned) << e.out;
        EXPECT_EQ(has_line(e.lines, " Reduce the time step or Use pi section models."), c.warned);
    }
}

// The filter and shaping weights, and the wave coefficients of the losses.
TEST_F(LineCase, HeaderValuesSetTheFilterAndShapingWeights) {
    const std::string modes = "1 2 1.0 200 0.2 0.6 0";
    struct Case {
        const char* header;  // F0 F1 D TZ TP
        double lfilt;
        double fshape1;
    };
    const double tz_default = 1.0 - std::exp(-1000.0 * kDelt);
    const Case cases[] = {
        {"60 60 100 0 0", 1.0, tz_default},  // no split; TZ = 0 acts as 1 ms
        {"0 100 100 1 0", 1.0 - std::exp(-kDelt * 2.0 * M_PI * 10.0), 1.0 - std::exp(-1000.0 * kDelt / 1.0)},
        {"10 1000 100 0.2 0", 1.0 - std::exp(-kDelt * 2.0 * M_PI * 100.0), 1.0 - std::exp(-1000.0 * kDelt / 0.2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header);
        const test::Ended e = read(kSource + "TLINES:\n" + old_bergeron(1, 1, 2, c.header, {modes}));
        ASSERT_FALSE(e.aborted) << e.out;
        EXPECT_NEAR(s7_.LFILT(1), c.lfilt, 1e-12);
        EXPECT_NEAR(s7_.FSHAPE(1, 1), c.fshape1, 1e-12);
        // r0 = R1 D / 4 = 5, r1 = R2 D / 4 = 15 on 200 ohm.
        EXPECT_DOUBLE_EQ(s7_.MODEDAT(1, 8), 1.0 / 205.0);
        const double h0 = 195.0 / 205.0, h1 = 185.0 / 215.0;
        EXPECT_DOUBLE_EQ(s7_.MODEDAT(1, 10), (1.0 + h0) / 2.0);
        EXPECT_DOUBLE_EQ(s7_.MODEDAT(1, 11), (1.0 - h0) / 2.0);
        EXPECT_DOUBLE_EQ(s7_.MODEDAT(1, 12), (1.0 + h1) / 2.0);
        EXPECT_DOUBLE_EQ(s7_.MODEDAT(1, 13), (1.0 - h1) / 2.0);
    }
}

// Three conductors without transformation terms get orthonormal modes, the
// first one all conductors alike; TP = 0 leaves the other modes unshaped.
TEST_F(LineCase, DefaultTransformationIsOrthonormal) {
    const std::string page = "BRANCHES:\n 0 1 R 10 /\n 0 3 R 10 /\n 0 5 R 10 /\n" + std::string("TLINES:\n") +
                             old_bergeron(3, 1, 2, "50 50 0 0 0",
                                          {"1 2 1.0 300 0 0 0 0 0", "3 4 1.0 300 0 0 0 0 0", "5 6 1.0 300 0 0 0 0 0"});
    const test::Ended e = read(page);
    ASSERT_FALSE(e.aborted) << e.out;
    auto T = [](Int k, Int j) { return s7_.TI((j - 1) * 3 + k); };
    const double r3 = 1.0 / std::sqrt(3.0), r15 = 1.0 / std::sqrt(1.5), r2 = 1.0 / std::sqrt(2.0);
    const double want[3][3] = {{r3, r3, r3}, {r15, -0.5 * r15, -0.5 * r15}, {0.0, r2, -r2}};
    for (Int k = 1; k <= 3; ++k) {
        for (Int j = 1; j <= 3; ++j) EXPECT_NEAR(T(k, j), want[k - 1][j - 1], 1e-15) << k << "," << j;
    }
    for (Int a = 1; a <= 3; ++a) {
        for (Int b = 1; b <= 3; ++b) {
            double dot = 0.0;
            for (Int j = 1; j <= 3; ++j) dot += T(a, j) * T(b, j);
            EXPECT_NEAR(dot, a == b ? 1.0 : 0.0, 1e-15);
        }
    }
    EXPECT_DOUBLE_EQ(s7_.FSHAPE(2, 1), 1.0);
    // Equal modes: the conductors are decoupled, each end a plain 1/300.
    for (Int i = 1; i <= 3; ++i) {
        EXPECT_NEAR(s0_.GM(i, i, 2), 1.0 / 300.0, 1e-15);
        for (Int j = 1; j <= 3; ++j) {
            if (j != i) {
                EXPECT_NEAR(s0_.GM(i, j, 2), 0.0, 1e-15);
            }
        }
    }

    // One conductor: the single term 1.
    const test::Ended one = read(kSource + "TLINES:\n" + old_bergeron(1, 1, 2, "50 50 0 0 0", {"1 2 1.0 100 0 0 0"}));
    ASSERT_FALSE(one.aborted) << one.out;
    EXPECT_DOUBLE_EQ(s7_.TI(1), 1.0);
}

// The record of mode i holds the weights of conductor i in modes 1..NC:
// with the records (0.8, 0.6) and (-0.6, 0.8) mode 1 is 0.8 v1 - 0.6 v2 and
// mode 2 is 0.6 v1 + 0.8 v2.  With modal conductances 1/100 and 1/400 the
// conductor matrix is Gp(i, j) = sum_k T(k, i) G_k T(k, j):
//   Gp(1,1) = 0.64/100 + 0.36/400, Gp(2,2) = 0.36/100 + 0.64/400,
//   Gp(1,2) = -0.48/100 + 0.48/400.
// GM holds each off-diagonal entry negated and on the diagonal the part to
// ground (the column sum), until the first step completes it.
TEST_F(LineCase, ModeRecordsGiveTheWeightsOfOneConductor) {
    const std::string page = "BRANCHES:\n 0 1 R 10 /\n 0 3 R 10 /\n" + std::string("TLINES:\n") +
                             old_bergeron(2, 1, 2, "50 50 0 0 0", {"1 2 1.0 100 0 0 0.8 0.6", "3 4 1.0 400 0 0 -0.6 0.8"});
    const test::Ended e = read(page);
    ASSERT_FALSE(e.aborted) << e.out;
    const double g11 = 0.64 / 100 + 0.36 / 400, g22 = 0.36 / 100 + 0.64 / 400, g12 = -0.48 / 100 + 0.48 / 400;
    for (Int ss : {1, 2}) {
        SCOPED_TRACE("subsystem " + std::to_string(ss));
        EXPECT_NEAR(s0_.GM(1, 2, ss), -g12, 1e-15);
        EXPECT_NEAR(s0_.GM(2, 1, ss), -g12, 1e-15);
        EXPECT_EQ(fill_.NZMAP(1, 2, ss), 1);
        const double branch = ss == 1 ? 0.1 : 0.0;
        EXPECT_NEAR(s0_.GM(1, 1, ss), g11 + g12 + branch, 1e-15);
        EXPECT_NEAR(s0_.GM(2, 2, ss), g22 + g12 + branch, 1e-15);
    }
}

// Two conductors that end on the same node: no entry between them, the
// node's diagonal takes both full column sums.
TEST_F(LineCase, ConductorsOnOneNodeStampOnlyTheDiagonal) {
    const std::string page = "BRANCHES:\n 0 1 R 10 /\n 0 3 R 10 /\n" + std::string("TLINES:\n") +
                             old_bergeron(2, 1, 2, "50 50 0 0 0", {"1 2 1.0 100 0 0 0.8 0.6", "3 2 1.0 400 0 0 -0.6 0.8"});
    const test::Ended e = read(page);
    ASSERT_FALSE(e.aborted) << e.out;
    const double g11 = 0.64 / 100 + 0.36 / 400, g22 = 0.36 / 100 + 0.64 / 400, g12 = -0.48 / 100 + 0.48 / 400;
    EXPECT_NEAR(s0_.GM(1, 1, 2), g11 + g22 + 2.0 * g12, 1e-15);
    EXPECT_EQ(s0_.GM(1, 2, 2), 0.0);
    EXPECT_EQ(s0_.NBUS(2), 1);
    EXPECT_NEAR(s0_.GM(1, 2, 1), -g12, 1e-15);
}

// Infinite length: each end stays a plain conductance, nothing returns.
TEST_F(LineCase, AnInfiniteLineOnlyLoadsItsEnds) {
    const std::string page = "BRANCHES:\n 0 1 RE 100.0 100.0 /\n" + std::string("TLINES:\n") +
                             old_bergeron(1, 1, 2, "50 50 0 1e-9 0", {"1 2 1.0 100 0 0 0"}, "INFLENGTH\n");
    const test::LineRun run = this->run(page, 0.005);
    for (const test::LineSample& s : run.steps) {
        ASSERT_NEAR(s.v[0][0], 50.0, 1e-12);
        ASSERT_EQ(s.v[1][0], 0.0);
    }
}

// Every line section continues the slot counts; the 51st line of either
// kind ends the run with message 30.
TEST_F(LineCase, SlotsRunOnOverSectionsAndTheFiftyFirstLineIsRefused) {
    const std::string one = old_bergeron(1, 1, 2, "50 50 0 0 0", {"1 2 1.0 100 0 0 0"});
    const test::Ended two = read(kSource + "TLINES:\n" + one + "TLINES:\n" + one);
    ASSERT_FALSE(two.aborted) << two.out;
    EXPECT_EQ(s7_.IM, 2);
    EXPECT_EQ(s7_.ILMODE, 2);
    EXPECT_EQ(s7_.ITWBUF, 40);
    EXPECT_EQ(s7_.ITERMT, 2);

    std::string many = kSource + "TLINES:\n";
    for (int k = 0; k < 51; ++k) many += one;
    // The pre-scan counts them first and the dimension check stops the case.
    const test::Ended counted = read(many);
    ASSERT_TRUE(counted.aborted);
    EXPECT_EQ(counted.routine, "NDCHECK");
    EXPECT_TRUE(has_line(counted.lines, " Required:   51;   Available:   50")) << counted.out;
    // A later run of a study reads without the pre-scan: the reader itself
    // refuses the line.
    const test::Ended e = read(many, {}, false);
    ASSERT_TRUE(e.aborted);
    EXPECT_EQ(e.routine, "OUTMSG");
    EXPECT_TRUE(has_line(e.lines, " **** YOU HAVE OVER   50 DISTRIBUTED TRANSMISSION LINES:( ****")) << e.out;
    EXPECT_EQ(s7_.IM, 50);
}

// The same two-conductor line in the new layout: nodes and subsystems from
// the page file, the model and the modes from its line-constants file,
// which is closed again once the line is stamped; the file may lack the
// line end of its last line.
TEST_F(LineCase, NewLayoutReadsTheLineFromItsConstantsFile) {
    const std::string branches = "BRANCHES:\n 0 1 R 10 /\n 0 3 R 10 /\n";
    const test::Ended old = read(branches + "TLINES:\n" +
                                 old_bergeron(2, 1, 2, "50 50 0 0 0", {"1 2 1.0 100 0 0 0.8 0.6", "3 4 1.0 400 0 0 -0.6 0.8"}));
    ASSERT_FALSE(old.aborted) << old.out;
    const double gm12 = s0_.GM(1, 2, 1), gm11 = s0_.GM(1, 1, 2);

    dir.write("two.tlo",
              "! Bergeron data of a two-conductor line\n"
              " 2 0 0 0 50 50 0 0 0\n"
              "NOINT\n"
              " 0 0 1.0 100 0 0 0.8 0.6\n"
              " 0 0 1.0 400 0 0 -0.6 0.8\n");
    const test::Ended e = read(branches +
                               "TLINES:\nNIVLO Line Constants\n 2 1\n 1 1 3\n 2 2 4\n"
                               "TLINE-INPUT-DATA  Two conductors\n"
                               "TLINE-OUTPUT-DATA two.tlo\n"
                               "VOLTAGES:\n");
    ASSERT_FALSE(e.aborted) << e.out;
    EXPECT_EQ(s7_.IM, 1);
    EXPECT_EQ(s7_.LINEDAT(1, 1), 1);
    EXPECT_EQ(s7_.LINEDAT(1, 2), 2);
    EXPECT_EQ(s7_.LINEDAT(1, 3), 2);
    EXPECT_EQ(s7_.LNAME(1).str(), "Two conductors");
    for (Int q : {1, 2}) {
        EXPECT_EQ(s7_.MODENODE(q, 2), q);
        EXPECT_EQ(s7_.MODENODE(q, 1), q);
    }
    EXPECT_EQ(s0_.GM(1, 2, 1), gm12);
    EXPECT_EQ(s0_.GM(1, 1, 2), gm11);
    EXPECT_EQ(fnames_.IUNIT, korva::kBaseUnit);  // the case was read to its end

    // A last line without a line end, longer than the 72 columns that the
    // line reader takes of it, by the pre-scan and by a later run's reader.
    dir.write("two.tlo",
              " 2 0 0 0 50 50 0 0 0\n"
              " 0 0 1.0 100 0 0 0.8 0.6\n"
              " 0 0 1.0 400 0 0 -0.6000000000000000000000000000000000000000000000000000000 0.8");
    for (const bool first_run : {true, false}) {
        const test::Ended again = read(branches +
                                           "TLINES:\nNIVLO Line Constants\n 2 1\n 1 1 3\n 2 2 4\n"
                                           "TLINE-INPUT-DATA  Two conductors\n"
                                           "TLINE-OUTPUT-DATA two.tlo\n"
                                           "VOLTAGES:\n",
                                       {}, first_run);
        ASSERT_FALSE(again.aborted) << again.out;
        EXPECT_EQ(s7_.IM, 1);
        EXPECT_EQ(s0_.GM(1, 2, 1), gm12);
        EXPECT_EQ(s0_.GM(1, 1, 2), gm11);
    }
}

// The step model writes only the source currents of line terminals, and on
// the first step of a run copies every node's source current into CSRCD.
TEST_F(LineCase, TheStepTouchesOnlyLineTerminals) {
    const test::Ended e = read("BRANCHES:\n 0 1 RE 100.0 100.0 /\n 0 3 R 10 /\n 4 0 R 10 /\nTLINES:\n" +
                               old_bergeron(1, 1, 2, "50 50 0 1e-9 0", {"1 2 1.0 100 0 0 0"}));
    ASSERT_FALSE(e.aborted) << e.out;
    ASSERT_EQ(s0_.NBUS(1), 2);
    ASSERT_EQ(s0_.NBUS(2), 2);
    // Only the first step of a run from the data files takes the lines'
    // injections as the previous step's: a run resumed from a snapshot has
    // them from the snapshot.
    struct Step {
        const char* what;
        bool datainit, runinit;
    };
    for (const Step& step : {Step{"later step", false, false}, Step{"first step from data", true, true},
                             Step{"first step after a snapshot", false, true}}) {
        SCOPED_TRACE(step.what);
        const bool first = step.datainit;
        for (Int ss : {1, 2}) {
            for (Int n : {1, 2}) {
                s0_.CSRC(n, ss) = 10.0 * ss + n;
                int4_.CSRCD(n, ss) = -1.0;
                s0_.VNODE(n, ss) = 0.0;
            }
        }
        s1_.DATAINIT = to_logical(step.datainit);
        s1_.RUNINIT = to_logical(step.runinit);
        dsldyn_();
        EXPECT_EQ(s0_.CSRC(1, 1), 0.0);  // the terminals: the (zero) history
        EXPECT_EQ(s0_.CSRC(1, 2), 0.0);
        EXPECT_EQ(s0_.CSRC(2, 1), 12.0);  // the other nodes as they were
        EXPECT_EQ(s0_.CSRC(2, 2), 22.0);
        for (Int ss : {1, 2}) {
            for (Int n : {1, 2}) EXPECT_EQ(int4_.CSRCD(n, ss), first ? s0_.CSRC(n, ss) : -1.0);
        }
    }
}
