// TRANSFORMERS: sections read through the case reader from small map and
// page files: the companion matrices of the R-L and admittance forms, the
// nodal matrix they leave (held against A' G A computed here), copy records,
// the history pass, and the refusals of bad records.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "casefiles/case_reader.h"
#include "casefiles/records.h"
#include "kernel/records.h"
#include "kernel/routines.h"
#include "network/records.h"
#include "network/transformers.h"
#include "support/abort_capture.h"
#include "support/case_files.h"
#include "support/fake_case.h"
#include "support/scratch_dir.h"
#include "transformer_oracle.h"

using namespace korva;
using korva::test::abort_block;
using korva::test::has_block;

namespace {

constexpr double kDelt = 50e-6;

std::string map_file(const std::string& body, int subsystems = 1) {
    return "DIMENSIONS:\n NODES = 20\n SUBSYS = " + std::to_string(subsystems) +
           "\n"
           "PARAMETERS:\n"
           " TIME_STEP = 50e-6\n"
           " PRINT_STEP = 50e-6\n"
           " FINISH_TIME = 0.01\n" +
           body + "ENDCASE:\n";
}

// One page in subsystem 1 whose page nodes 1..6 are local nodes 1..6.
const std::string kOnePage = "MAP: 'p.dta'\n 1 6 1 2 3 4 5 6\n";
// Page p.dta in subsystem 1 and page q.dta in subsystem 2, nodes 1..4 each.
const std::string kTwoPages = "MAP: 'p.dta'\n 1 4 1 2 3 4\nMAP: 'q.dta'\n 2 4 1 2 3 4\n";

class TransformerInput : public ::testing::Test {
protected:
    void SetUp() override { test::prepare_first_data_run(); }
    void TearDown() override {
        test::reset_files();
        test::reset_fake_case();
    }

    test::Ended read(const std::string& page, const std::string& second_page = "", const std::string& map = kOnePage,
                     int subsystems = 1) {
        dir.write("p.dta", page + "ENDPAGE:\n");
        dir.write("q.dta", second_page + "ENDPAGE:\n");
        dir.write("case.map", map_file(map, subsystems));
        fnames_.STARTNAME = "case.map";
        s5_.NTRF = 0;
        return test::run_capturing([] { korva_readdata__(); });
    }

    test::ScratchDir dir{test::ScratchDir::Use::case_dir};
};

// The nodal admittance matrix of subsystem ss that GM stands for once its
// diagonal is completed (korva_buildgm__, once for all subsystems):
// Y(p, p) = GM(p, p), Y(p, q) = -GM(p, q).
test::Matrix nodal_matrix(Int ss) {
    const int n = s0_.NBUS(ss);
    test::Matrix y(n, n);
    for (int p = 1; p <= n; ++p) {
        for (int q = 1; q <= n; ++q) y(p, q) = p == q ? s0_.GM(p, p, ss) : -s0_.GM(p, q, ss);
    }
    return y;
}

void expect_near(const test::Matrix& a, const test::Matrix& b, double tol) {
    ASSERT_EQ(a.rows, b.rows);
    ASSERT_EQ(a.cols, b.cols);
    for (int i = 1; i <= a.rows; ++i) {
        for (int j = 1; j <= a.cols; ++j) EXPECT_NEAR(a(i, j), b(i, j), tol) << "(" << i << ", " << j << ")";
    }
}

// The windings of transformer t as they were read.
std::vector<test::Winding> windings_of(Int t) {
    std::vector<test::Winding> w;
    for (Int i = 1; i <= s5_.NWIND(t); ++i) w.push_back({s5_.TRNFR(i, t), s5_.TRNTO(i, t)});
    return w;
}

test::Matrix trcv_of(Int t) {
    const int n = s5_.NWIND(t);
    test::Matrix g(n, n);
    for (int i = 1; i <= n; ++i) {
        for (int k = 1; k <= n; ++k) g(i, k) = s5_.TRCV(i, k, t);
    }
    return g;
}

// Three windings: 1 from node 1 to ground, 2 from node 2 to node 3, 3 from
// node 4 back to node 2 (node 2 shared, as to node of one winding and from
// node of the other); then an admittance-form pair sharing node 1 and
// node 4 with a winding whose from end is ground.
const std::string kCoupled =
    "TRANSFORMERS:\n"
    "! R-L form: rows of the lower triangle as (R, L) pairs\n"
    " 3 0\n"
    " 1 0 0.5 0.2 /\n"
    " 2 3 0.1 0.05 0.4 0.3 /\n"
    " 4 2 0.05 0.02 0.1 0.04 0.3 0.25 /\n"
    "! admittance form: rows of the inverse inductance matrix\n"
    " -2 /\n"
    " 3 1 50.0 /\n"
    " 0 4 -20.0 30.0 /\n";

const test::Matrix kR = test::Matrix::of(3, {0.5, 0.1, 0.05, 0.1, 0.4, 0.1, 0.05, 0.1, 0.3});
const test::Matrix kL = test::Matrix::of(3, {0.2, 0.05, 0.02, 0.05, 0.3, 0.04, 0.02, 0.04, 0.25});
const test::Matrix kY = test::Matrix::of(2, {50.0, -20.0, -20.0, 30.0});

}  // namespace

TEST_F(TransformerInput, RlAndAdmittanceFormsGiveTheirCompanionMatricesAndStampAtGA) {
    const test::Ended e = read(kCoupled);
    ASSERT_FALSE(e.aborted) << e.out;
    ASSERT_EQ(s5_.NTRF, 2);
    EXPECT_EQ(s5_.NTRFSS(1), 2);
    EXPECT_EQ(s5_.NWIND(1), 3);
    EXPECT_EQ(s5_.NWIND(2), 2);
    EXPECT_EQ(s5tap_.TRSS(1), 1);
    EXPECT_EQ(s5tap_.TRSS(2), -1);
    EXPECT_EQ(umec_.UMFLAG(1), 0);

    // R-L form: G = (R + 2L/DELT)^-1, TRCI = I - 2 G R, TRRM = 2L/DELT, TRLM = R.
    const test::Matrix g1 = test::inverse(kR + kL * (2.0 / kDelt));
    const test::Matrix trci = test::Matrix::identity(3) - g1 * kR * 2.0;
    for (int i = 1; i <= 3; ++i) {
        for (int k = 1; k <= 3; ++k) {
            EXPECT_NEAR(s5_.TRCV(i, k, 1), g1(i, k), 1e-15);
            EXPECT_NEAR(s5_.TRCI(i, k, 1), trci(i, k), 1e-13);
            EXPECT_DOUBLE_EQ(s5tap_.TRRM(i, k, 1), 2.0 * kL(i, k) / kDelt);
            EXPECT_DOUBLE_EQ(s5tap_.TRLM(i, k, 1), kR(i, k));
        }
    }
    // Admittance form: G = Y DELT/2, TRCI = I, TRLM = 0.
    for (int i = 1; i <= 2; ++i) {
        for (int k = 1; k <= 2; ++k) {
            EXPECT_DOUBLE_EQ(s5_.TRCV(i, k, 2), kY(i, k) * kDelt / 2.0);
            EXPECT_EQ(s5_.TRCI(i, k, 2), i == k ? 1.0 : 0.0);
            EXPECT_EQ(s5tap_.TRLM(i, k, 2), 0.0);
        }
    }
    EXPECT_EQ(windings_of(1), (std::vector<test::Winding>{{1, 0}, {2, 3}, {4, 2}}));
    EXPECT_EQ(windings_of(2), (std::vector<test::Winding>{{3, 1}, {0, 4}}));

    // The completed matrix is the sum of A' G A over both transformers.
    const int n = s0_.NBUS(1);
    ASSERT_EQ(n, 4);
    const test::Matrix want = test::nodal_stamp(windings_of(1), g1, n) +
                              test::nodal_stamp(windings_of(2), kY * (kDelt / 2.0), n);
    korva_buildgm__();
    expect_near(nodal_matrix(1), want, 1e-15);
    for (int p = 1; p <= n; ++p) {
        for (int q = 1; q <= n; ++q) {
            if (p != q && want(p, q) != 0.0) {
                EXPECT_EQ(fill_.NZMAP(p, q, 1), 1) << p << ", " << q;
            }
        }
    }
}

TEST_F(TransformerInput, AWindingToGroundStampsOnlyTheDiagonalOfItsNode) {
    const test::Ended e = read("TRANSFORMERS:\n -1 /\n 3 0 40.0 /\n");
    ASSERT_FALSE(e.aborted) << e.out;
    const double g = 40.0 * kDelt / 2.0;
    for (int p = 1; p <= 6; ++p) {
        for (int q = 1; q <= 6; ++q) {
            EXPECT_EQ(s0_.GM(p, q, 1), p == 3 && q == 3 ? g : 0.0) << p << ", " << q;
            if (p != q) {
                EXPECT_EQ(fill_.NZMAP(p, q, 1), 0) << p << ", " << q;
            }
        }
    }
}

// A copy record takes the previous transformer's windings and matrices with
// its own nodes; in another subsystem it belongs to that subsystem: counted
// in its NTRFSS and stamped into its matrix only.
TEST_F(TransformerInput, ACopyRecordReusesTheMatricesInItsOwnSubsystem) {
    const std::string first =
        "TRANSFORMERS:\n"
        " 3 0\n"
        " 1 0 0.5 0.2 /\n"
        " 2 3 0.1 0.05 0.4 0.3 /\n"
        " 4 2 0.05 0.02 0.1 0.04 0.3 0.25 /\n"
        " 888\n"
        " 2 1\n"
        " 3 4\n"
        " 0 1\n";
    const std::string second = "TRANSFORMERS:\n 888\n 1 2\n 3 0\n 4 3\n";
    const test::Ended e = read(first, second, kTwoPages, 2);
    ASSERT_FALSE(e.aborted) << e.out;
    ASSERT_EQ(s5_.NTRF, 3);
    EXPECT_EQ(s5_.NTRFSS(1), 2);
    EXPECT_EQ(s5_.NTRFSS(2), 1);
    EXPECT_EQ(s5tap_.TRSS(2), 1);
    EXPECT_EQ(s5tap_.TRSS(3), 2);
    for (Int t : {2, 3}) {
        EXPECT_EQ(s5_.NWIND(t), 3);
        for (int i = 1; i <= 3; ++i) {
            for (int k = 1; k <= 3; ++k) {
                EXPECT_EQ(s5_.TRCV(i, k, t), s5_.TRCV(i, k, 1));
                EXPECT_EQ(s5_.TRCI(i, k, t), s5_.TRCI(i, k, 1));
                EXPECT_EQ(s5tap_.TRRM(i, k, t), s5tap_.TRRM(i, k, 1));
                EXPECT_EQ(s5tap_.TRLM(i, k, t), s5tap_.TRLM(i, k, 1));
            }
        }
    }
    EXPECT_EQ(windings_of(2), (std::vector<test::Winding>{{2, 1}, {3, 4}, {0, 1}}));
    EXPECT_EQ(windings_of(3), (std::vector<test::Winding>{{1, 2}, {3, 0}, {4, 3}}));
    const test::Matrix g = trcv_of(1);
    korva_buildgm__();
    expect_near(nodal_matrix(1), test::nodal_stamp(windings_of(1), g, 4) + test::nodal_stamp(windings_of(2), g, 4),
                1e-15);
    expect_near(nodal_matrix(2), test::nodal_stamp(windings_of(3), g, 4), 1e-15);
}

// The history pass: CHISTD takes CHIST, then every winding's history
// current G v + TRCI c is drawn out of its from node and into its to node.
TEST_F(TransformerInput, TheHistoryPassDrawsEachWindingsHistoryCurrentThroughItsNodes) {
    ASSERT_FALSE(read(kCoupled).aborted);
    const double v[] = {0.0, 3.0, -2.0, 5.0, 1.5};  // nodes 1..4
    const double c1[] = {0.0, 0.1, -0.2, 0.05};
    const double c2[] = {0.0, -0.3, 0.4};
    for (int n = 1; n <= 4; ++n) {
        s0_.VNODE(n, 1) = v[n];
        s0_.CHIST(n, 1) = 10.0 * n;
    }
    for (int i = 1; i <= 3; ++i) s0_.TWCUR(i, 1) = c1[i];
    for (int i = 1; i <= 2; ++i) s0_.TWCUR(i, 2) = c2[i];
    s5_.TRHIST(1, 1) = 7.0;
    const Int ss = 1;
    dsmdyn_(&ss);

    std::vector<double> chist(5, 0.0);
    auto pass = [&](Int t, const double* c) {
        const auto w = windings_of(t);
        const int nw = static_cast<int>(w.size());
        for (int i = 1; i <= nw; ++i) {
            double h = 0.0;
            for (int k = 1; k <= nw; ++k) {
                const double vk = (w[k - 1].from ? v[w[k - 1].from] : 0.0) - (w[k - 1].to ? v[w[k - 1].to] : 0.0);
                h += s5_.TRCV(i, k, t) * vk + s5_.TRCI(i, k, t) * c[k];
            }
            EXPECT_DOUBLE_EQ(s5_.TRHIST(i, t), h);
            if (w[i - 1].from) chist[w[i - 1].from] += h;
            if (w[i - 1].to) chist[w[i - 1].to] -= h;
        }
    };
    pass(1, c1);
    pass(2, c2);
    EXPECT_EQ(s5_.TRHISTD(1, 1), 7.0);
    for (int n = 1; n <= 4; ++n) {
        EXPECT_EQ(s0_.CHISTD(n, 1), 10.0 * n);
        EXPECT_NEAR(s0_.CHIST(n, 1), chist[n], 1e-12);
    }

    // More transformers of the subsystem than it counts: mis-aligned.
    s5_.NTRFSS(1) = 1;
    const test::Ended e = test::run_capturing([] {
        const Int one = 1;
        dsmdyn_(&one);
    });
    ASSERT_TRUE(e.aborted);
    EXPECT_EQ(e.routine, "DSMDYN");
    EXPECT_TRUE(has_block(e.lines, {" ERROR during solution of transformers!",
                                    " Transformer Subsystem Numbers are mis-aligned!"}))
        << e.out;
}

// Records that cannot be taken: each ends the run with its message and the
// line it was read from.
TEST_F(TransformerInput, BadRecordsEndTheRunWithTheirMessage) {
    struct Case {
        const char* what;
        std::string page;
        std::vector<std::string> message;
        std::string routine;
        std::string lastline;
        std::string map = kOnePage;
        int subsystems = 1;
    };
    const std::string header = " **** ERROR IN READING OF DATA FILE!  ****";
    const std::string invalid = " **** INVALID DATA LINE ****";
    std::string too_many = "TRANSFORMERS:\n";
    for (int t = 1; t <= 71; ++t) too_many += " -1 /\n 1 0 10.0 /\n";
    // Page node 1 in subsystem 1, page node 2 in subsystem 2.
    const std::string two_ss = "SUBS:\n 2 1 2\nMAP: 'p.dta'\n 0 2 1 2\n 0 2 1 2\n";
    const std::vector<Case> cases = {
        {"no windings", "TRANSFORMERS:\n 0 0\n", {header, "", " **** INVALID NUMBER OF TRANSFORMER WINDINGS IN SUBSYSTEM   0! ****"},
         "OUTMSG", " 0 0"},
        {"eleven windings", "TRANSFORMERS:\n -11 /\n 1 0 1.0 /\n",
         {header, "", " **** YOU HAVE OVER   10 PHASES IN A TRANSFORMER IN SUBSYSTEM   1! ****"}, "OUTMSG",
         " 1 0 1.0 /"},
        {"more than 70 transformers", too_many,
         {header, "", " **** YOU HAVE OVER   70 SETS OF MUTUALLY COUPLED BRANCHES! ****"}, "OUTMSG", " -1 /"},
        {"both ends on one node", "TRANSFORMERS:\n -1 /\n 2 2 1.0 /\n",
         {header, "", " **** WINDING NODE NUMBERS ARE NEGATIVE OR ARE BOTH 0 IN TRANSFORMER IN SUBSYSTEM #   1! ****"},
         "OUTMSG", " 2 2 1.0 /"},
        {"a value that is not a number", "TRANSFORMERS:\n 2 0\n 1 0 0.0 0.1 /\n 2 0 0.0 0.O99 0.0 0.1 /\n",
         {" DSMINT: transformer 1 in data file p.dta:", " The value 0.O99 is not a number.", "", header, "", invalid,
          "      CHECK MUTUAL DATA IN SS    1 ."},
         "OUTMSG", " 2 0 0.0 0.O99 0.0 0.1 /"},
        // Values that a read by their first characters would take as other
        // values (and the run would go on with another network): each is
        // named with the transformer, its file and its line.
        {"R-L values with a second decimal point", "TRANSFORMERS:\n 2 0\n 1 0 0.0 0.1 /\n 2 0 0.0 1..2 0.0 0.1 /\n",
         {" DSMINT: transformer 1 in data file p.dta:", " The value 1..2 is not a number.", "", header, "", invalid,
          "      CHECK MUTUAL DATA IN SS    1 ."},
         "OUTMSG", " 2 0 0.0 1..2 0.0 0.1 /"},
        {"a winding count written 3x", "TRANSFORMERS:\n -1 /\n 1 0 1.0 /\n 3x 0\n",
         {" DSMINT: transformer 2 in data file p.dta:", " The value 3x is not a whole number.", "", header, "", invalid,
          "      CHECK MUTUAL DATA IN SS    0 ."},
         "OUTMSG", " 3x 0"},
        {"a UMEC flag written 0x1", "TRANSFORMERS:\n 2 0x1\n",
         {" DSMINT: transformer 1 in data file p.dta:", " The value 0x1 is not a whole number."}, "OUTMSG", " 2 0x1"},
        {"a copy's node written 0x3",
         "TRANSFORMERS:\n 2 0\n 1 0 0.0 0.1 /\n 2 3 0.0 0.099 0.0 0.1 /\n 888\n 1 0\n 2 0x3\n",
         {" DSMINT: transformer 2 (888: a copy of transformer 1) in data file p.dta:",
          " The value 0x3 is not a whole number.", "", header, "", invalid, "      CHECK MUTUAL DATA IN SS    1 ."},
         "OUTMSG", " 2 0x3"},
        {"a row with a value missing", "TRANSFORMERS:\n 2 0\n 1 0 0.0 0.1 /\n 2 0 0.0 0.099 0.0\n",
         {header, "", invalid, "      CHECK MUTUAL DATA IN SS    1 ."}, "OUTMSG", " 2 0 0.0 0.099 0.0"},
        {"an inductance matrix without inverse", "TRANSFORMERS:\n 2 0\n 1 0 0.0 0.1 /\n 2 0 0.0 0.1 0.0 0.1 /\n",
         {header, "", invalid, "      CHECK MUTUAL DATA IN SS    1 ."}, "OUTMSG", " 2 0 0.0 0.1 0.0 0.1 /"},
        {"a self-inductance whose 2L/DELT overflows", "TRANSFORMERS:\n 1 0\n 1 0 0.0 1e308 /\n",
         {" Transformer  1 in SS  1 of data file p.dta", " has values too large or too small for the time step:",
          " its companion conductances or history factors are not finite.", "", header, "", invalid,
          "      CHECK MUTUAL DATA IN SS    1 ."},
         "OUTMSG", " 1 0 0.0 1e308 /"},
        {"a mutual inductance whose 2L/DELT overflows",
         "TRANSFORMERS:\n 1 0\n 1 0 0.0 0.1 /\n 2 0\n 1 0 0.0 0.1 /\n 2 0 0.0 -1e306 0.0 0.1 /\n",
         {" Transformer  2 in SS  1 of data file p.dta", " has values too large or too small for the time step:"}, "OUTMSG",
         " 2 0 0.0 -1e306 0.0 0.1 /"},
        {"a copy with nothing before it", "TRANSFORMERS:\n 888\n 1 0\n",
         {" DSMINT: transformer 1 in data file p.dta:",
          " A copy record (888) copies the transformer before it; there is none.", "", header, "", invalid,
          "      CHECK MUTUAL DATA IN SS    0 ."},
         "OUTMSG", " 888"},
        // A node line of a copy that cannot be read: the message names the
        // copy and its file, and the subsystem of the transformer it copies
        // (its own nodes give none).
        {"a copy whose first node line cannot be read", "TRANSFORMERS:\n -1 /\n 1 0 1.0 /\n 888\n 1 x\n",
         {" DSMINT: transformer 2 (888: a copy of transformer 1) in data file p.dta:",
          " The value x is not a whole number.", "", header, "", invalid, "      CHECK MUTUAL DATA IN SS    1 ."},
         "OUTMSG", " 1 x"},
        {"an ordinary record after it names no copy", "TRANSFORMERS:\n -1 /\n 1 0 1.0 /\n 888\n 2 0\n -1 /\n 1 O 1.0 /\n",
         {" DSMINT: transformer 3 in data file p.dta:", " The value O is not a whole number.", "", header, "", invalid,
          "      CHECK MUTUAL DATA IN SS    0 ."},
         "OUTMSG", " 1 O 1.0 /"},
        {"ends in different subsystems", "TRANSFORMERS:\n -1 /\n 1 2 1.0 /\n",
         {" Xfmr Nodes are in different SS: 1: 2"}, "DSMINT", " 1 2 1.0 /", two_ss, 2},
        {"windings in different subsystems", "TRANSFORMERS:\n -2 /\n 1 0 1.0 /\n 2 0 0.0 1.0 /\n",
         {" Xfmr Nodes are in different SS: 1: 2"}, "DSMINT", " 2 0 0.0 1.0 /", two_ss, 2},
        {"both ends at ground", "TRANSFORMERS:\n -1 /\n 0 0 1.0 /\n", {" SS for the Xfmr Nodes are not defined."},
         "DSMINT", " 0 0 1.0 /"},
        {"a keyword inside a record", "TRANSFORMERS:\n 2 0\n 1 0 0.0 0.1 /\nBRANCHES:\n 1 0 R 1.0 /\n",
         {"  Abrupt end of data in trafo section"}, "DSMINT", "BRANCHES:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const test::Ended e = read(c.page, "", c.map, c.subsystems);
        ASSERT_TRUE(e.aborted) << e.out;
        EXPECT_EQ(e.routine, c.routine);
        std::vector<std::string> want = c.message;
        if (c.routine == "OUTMSG") {
            EXPECT_TRUE(has_block(e.lines, {" **** THE OFFENDING LINE IN THE DATA FILE IS: ****",
                                            test::rtrim_line(c.lastline)}))
                << e.out;
        }
        EXPECT_TRUE(has_block(e.lines, want)) << e.out;
        if (c.routine == "DSMINT") {
            EXPECT_TRUE(has_block(e.lines, abort_block(1, "DSMINT", c.lastline, "p.dta"))) << e.out;
        }
        test::reset_files();
        test::prepare_first_data_run();
    }
}
