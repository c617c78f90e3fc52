// A node left without conductance by the line that ends there: the
// singularity of the network solution names the line, its end and the
// conductances it added, before the general advice.
#include <gtest/gtest.h>

#include <string>

#include "kernel/routines.h"
#include "line_case.h"
#include "support/case_files.h"
#include "support/console_run.h"
#include "support/fake_case.h"

using namespace korva;
using korva::test::kOpenEnd;
using korva::test::LineCase;
using korva::test::old_bergeron;

namespace {

class LineEnds : public LineCase {
protected:
    // Writes the page and runs the case to its end or its abort.  A
    // resistor at page node 4 grounds subsystem 2 besides the line's open
    // end.
    test::Ended run_to_end(const std::string& page) {
        dir.write("p.dta", kOpenEnd + " 4 0 R 100.0 /\n" + page + "ENDPAGE:\n");
        dir.write("case.map", map_file(0.001));
        test::reset_files();
        test::prepare_console_run("case.map");
        test::reset_fake_case();
        const test::Ended e = test::run_capturing(test::read_and_run_case);
        test::reset_fake_case();
        return e;
    }

    // The singularity at node 1 of subsystem 2 (page node 2, the open end),
    // then `named` (the lines about the line), then the general advice.
    static void expect_singular_open_end(const test::Ended& e, const std::vector<std::string>& named) {
        ASSERT_TRUE(e.aborted) << e.out;
        EXPECT_EQ(e.routine, "ITRIANG");
        std::vector<std::string> want = {" This occurred at node:  1 in subsystem:  2.",
                                          " The simulation cannot be completed due to",
                                          " numerically ill-conditioned matrices!"};
        want.insert(want.end(), named.begin(), named.end());
        want.insert(want.end(), {" A line end whose figures are tiny leaves the node without conductance:",
                                 " check the surge impedances and the transformation in the line's",
                                 " constants file, and what else the drawing connects to the node.",
                                 " Look for:"});
        EXPECT_TRUE(test::has_block(e.lines, want)) << e.out;
    }
};

}  // namespace

TEST_F(LineEnds, ABergeronLineWithAHugeSurgeImpedanceIsNamedAtItsOpenEnd) {
    const std::string line = "TLINES:\n" + old_bergeron(1, 1, 2, "50 50 0 1e-9 0", {"1 2 1.0 1e30 0 0 0"});
    expect_singular_open_end(run_to_end(line),
                             {" The node is the receiving end of conductor 1 of Bergeron line 1",
                              " Characteristic conductances of its modes (S):  1.E-30"});
}

TEST_F(LineEnds, APhaseDomainLineWithATinyAdmittanceIsNamedAtItsOpenEnd) {
    // One conductor, a constant admittance of 1e-30 S without poles, a
    // lossless propagation of 1 ms.
    dir.write("ph.tlo",
              "FRE-PHASE\nCharacteristic admittance\nconductors\n1\nfit per column\n0\n1e-30\n"
              "Propagation\ngroups\n1\ndelays\n0.001\npoles\n1\n-1e15\n0\nresidues\n1e15\n0\n");
    const std::string line = "TLINES:\nNIVLO Line Constants\n 1 1\n 1 1\n 2 2\n"
                             "TLINE-INPUT-DATA  phase line\nTLINE-OUTPUT-DATA ph.tlo\n";
    expect_singular_open_end(run_to_end(line),
                             {" The node is the receiving end of conductor 1 of phase-domain line 1: phase line",
                              " Its conductor's constant admittance (S):  1.E-30"});
}

// A singular node that no line ends at gets the general advice alone.
TEST_F(LineEnds, ANodeWithoutALineGetsTheGeneralAdviceAlone) {
    const std::string line = "TLINES:\n" + old_bergeron(1, 1, 2, "50 50 0 1e-9 0", {"1 2 1.0 100 0 0 0"});
    const test::Ended e = run_to_end("BRANCHES:\n 3 0 R 1e30 /\n" + line);
    ASSERT_TRUE(e.aborted) << e.out;
    EXPECT_EQ(e.routine, "ITRIANG");
    EXPECT_TRUE(test::has_block(e.lines, {" numerically ill-conditioned matrices!", " Look for:"})) << e.out;
}
