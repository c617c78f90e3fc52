// The line dimension pre-scan: the figures it stores for the dimension
// check, counted from the records before the case is read.
#include <gtest/gtest.h>

#include <string>

#include "casefiles/records.h"
#include "line_case.h"
#include "lines/records.h"

using namespace korva;
using korva::test::LineCase;
using korva::test::old_bergeron;

namespace {

const std::string kBranches = "BRANCHES:\n 0 1 R 100.0 /\n";

// The line figures of ND: MAXMODES, TLINES, MAXPOLES, TRAVWAVES,
// TRANSFORMS, TRANSPOLES, ATTPOLES, SURGEPOLES, NUMMODES.
std::vector<Int> modal_figures() {
    std::vector<Int> f;
    for (int k : {5, 6, 8, 31, 32, 33, 34, 35, 36}) f.push_back(ndim_.ND(k));
    return f;
}

}  // namespace

TEST_F(LineCase, ACaseWithoutLinesHasNoLineFigures) {
    const test::Ended e = read(kBranches);
    ASSERT_FALSE(e.aborted) << e.out;
    EXPECT_EQ(modal_figures(), std::vector<Int>(9, 0));
    for (int k = 41; k <= 49; ++k) EXPECT_EQ(ndim_.ND(k), 0) << k;
}

// Mode rings of 0.4 steps count one slot, 2.7 steps two, or three with
// NOINT; every mode counts NC transformation terms.
TEST_F(LineCase, PreScanCountsRingsAndTermsAsTheReaderTakesThem) {
    const std::string page = kBranches + "TLINES:\n" +
                             old_bergeron(1, 1, 2, "50 50 0 0 0", {"1 2 0.02 100 0 0 0"}) +
                             old_bergeron(1, 1, 2, "50 50 0 0 0", {"1 2 0.135 100 0 0 0"}) +
                             old_bergeron(2, 1, 2, "50 50 0 0 0", {"1 2 0.135 100 0 0 0 0", "3 4 0.135 100 0 0 0 0"},
                                          "NOINT\n");
    const test::Ended e = read(page);
    ASSERT_FALSE(e.aborted) << e.out;
    // MAXMODES 2, TLINES 3, no poles, 1 + 2 + 3 + 3 slots, 1 + 1 + 4 terms,
    // 4 modes.
    EXPECT_EQ(modal_figures(), (std::vector<Int>{2, 3, 0, 9, 6, 0, 0, 0, 4}));
    // The reader's own counts agree.
    EXPECT_EQ(s7_.ITWBUF, 9);
    EXPECT_EQ(s7_.ITERMT, 6);
    EXPECT_EQ(s7_.ILMODE, 4);
}

// Sections on two pages add up; the largest conductor count is the
// largest of both.
TEST_F(LineCase, PreScanFiguresAreTotalsOverThePages) {
    dir.write("p1.dta", kBranches + "TLINES:\n" +
                            old_bergeron(3, 1, 2, "50 50 0 0 0",
                                         {"1 2 1.0 100 0 0 0 0 0", "3 4 1.0 100 0 0 0 0 0", "5 6 1.0 100 0 0 0 0 0"}) +
                            "ENDPAGE:\n");
    dir.write("p2.dta", "BRANCHES:\n 0 1 R 100.0 /\nTLINES:\n" +
                            old_bergeron(1, 1, 2, "50 50 0 0 0", {"1 2 0.5 100 0 0 0"}) + "ENDPAGE:\n");
    dir.write("case.map",
              "DIMENSIONS:\n NODES = 4\n SUBSYS = 2\n TLINES = 1\n"
              "PARAMETERS:\n TIME_STEP = 50e-6\n PRINT_STEP = 50e-6\n FINISH_TIME = 0.001\n"
              "SUBS:\n 4 1 2 1 2\n"
              "MAP: 'p1.dta'\n 0 8 1 1 2 2 3 3 4 4\n 0 2 1 2 1 2 1 2 1 2\n"
              "MAP: 'p2.dta'\n 0 2 4 4\n 0 2 1 2\n"
              "ENDCASE:\n");
    const test::Ended e = read_written();
    ASSERT_FALSE(e.aborted) << e.out;
    // The declared TLINES = 1 is replaced by the count.
    EXPECT_EQ(modal_figures(), (std::vector<Int>{3, 2, 0, 3 * 20 + 10, 9 + 1, 0, 0, 0, 4}));
    EXPECT_EQ(s7_.IM, 2);
    EXPECT_EQ(s7_.ITWBUF, 70);
    // The second page's line joins its own nodes (local 4 of both).
    EXPECT_EQ(s7_.MODENODE(4, 2), 4);
    EXPECT_EQ(s7_.MODENODE(4, 1), 4);
}
