// BRANCHES: sections read through the case reader from small map and page
// files: the branch table with its letters, the conversions of branches of
// vanishing impedance with their messages, the stamping of GM and NZMAP,
// the switch list, the reset of reused branch slots, and the fatal errors.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "casefiles/branches.h"
#include "casefiles/case_reader.h"
#include "casefiles/records.h"
#include "kernel/records.h"
#include "network/records.h"
#include "support/abort_capture.h"
#include "support/case_files.h"
#include "support/scratch_dir.h"

using namespace korva;
using korva::test::abort_block;
using korva::test::has_block;

namespace {

using Pairs = std::vector<std::pair<int, int>>;

// One blank and 47 dashes, 48 characters in all. Message lines are compared as whole strings, so
// the leading blank and the exact length count. It is defined ahead of kSmallImpedanceAdvice,
// which copies it during static initialisation; within one source file that runs in order of
// definition.
const std::string kRule = " " + std::string(47, '-');
// Must equal the TIME_STEP that map_file writes. The literal expectations rest on it too, such as
// 2.5e-5 S for 1 H, which is 50e-6 / (2 * 1).
constexpr double kDelt = 50e-6;

// A map file with DIMENSIONS: (20 nodes, two subsystems), PARAMETERS: with
// a 50 us step (and `params`), then `body` and ENDCASE:.
std::string map_file(const std::string& body, const std::string& params = "") {
    // `params` follows straight after the PARAMETERS: entries so that it is read as part of that
    // section, while `body` brings its own section headers. Both must end in a newline, or the
    // next header would land on the same line.
    return "DIMENSIONS:\n NODES = 20\n SUBSYS = 2\n"
           "PARAMETERS:\n"
           " TIME_STEP = 50e-6\n"
           " PRINT_STEP = 50e-6\n"
           " FINISH_TIME = 0.01\n" +
           params + body + "ENDCASE:\n";
}

// One page in subsystem 1 whose page nodes 1..8 are local nodes 1..8.
const std::string kOnePage = "MAP: 'p.dta'\n 1 8 1 2 3 4 5 6 7 8\n";

// Fixture for tests that run the whole case reader. A test hands read() the text of a page, read()
// writes page and map into the scratch directory and runs korva_readdata__ under capture, and the
// test then looks at the global records and at the captured lines.
class BranchInput : public ::testing::Test {
protected:
    // The reader leaves its results in global records shared by the tests of this program, so they
    // are prepared before each test. A test that reads several cases has to repeat this call
    // itself.
    void SetUp() override { test::prepare_first_data_run(); }

    // Reads a case whose page holds `page` (sections, without ENDPAGE:).
    test::Ended read(const std::string& page, const std::string& map_body = kOnePage,
                     const std::string& params = "") {
        // The name must be the one in the map's MAP: entry, 'p.dta'. ENDPAGE: is appended
        // directly, so `page` has to end in a newline.
        dir.write("p.dta", page + "ENDPAGE:\n");
        dir.write("case.map", map_file(map_body, params));
        fnames_.STARTNAME = "case.map";
        return test::run_capturing([] { korva_readdata__(); });
    }

    test::ScratchDir dir{test::ScratchDir::Use::case_dir};
};

// Expected message for a resistance under the limit: five lines, or six with " Resistive portion"
// when an inductor or capacitor stays behind in the branch. The double blanks before the numbers
// belong to the text.
std::vector<std::string> converted_for_small_r(Int brn, Int ss, bool resistive_portion) {
    std::vector<std::string> b{kRule, " Branch  " + std::to_string(brn) + " in SS  " + std::to_string(ss)};
    if (resistive_portion) b.push_back(" Resistive portion");
    b.insert(b.end(), {" has been converted to an ideal branch because",
                       " R value is less than the user defined limit!", kRule});
    return b;
}

// Ends with a rule but does not begin with one: the caller puts the opening rule and the line
// naming the value in front.
const std::vector<std::string> kSmallImpedanceAdvice = {
    " Very small R or L or very large C values", " can result in numerical instability due to",
    " computer precision.", " We suggest converting this to an ideal branch!", kRule};

}  // namespace

// Values are handed out in the order in which the letters are written, and C is given in
// microfarads. The six lines cover a full R-L-C branch, L and C alone with ground at either end, a
// source, a switch and an ideal branch.
TEST_F(BranchInput, LettersFillTheBranchArraysAndTheCompanionTerms) {
    const test::Ended e = read(
        "VOLTAGES:\n 1 2.0\n 2 0.5\n"
        "BRANCHES:\n"
        " 1 2 RLCi 2.0 0.01 50.0 0.3 /\n"  // branch 1: R-L-C with an initial current
        " 3 0 L 1.0 /\n"                   // 2: 1 H to ground
        " 0 4 C 10.0\n"                    // 3: 10 uF from ground; no slash, fewer values
        " 5 6 vRE 9.0 3.0 -1.5 /\n"        // 4: v takes a value without effect
        " 6 7 D /\n"                       // 5: switch with model-defined history
        " 7 8 RA 5.0 /\n");                // 6: R, then made ideal
    ASSERT_FALSE(e.aborted) << e.out;
    EXPECT_EQ(e.out, "");
    const auto& b = branches_;
    EXPECT_EQ(int2_.NBR(1), 6);
    EXPECT_EQ(int2_.NBR(2), 0);

    // Branch 1 against the trapezoidal figures computed here.
    const double rl = 2.0 * 0.01 / kDelt;     // 400
    // 50.0 on the page is 50e-6 F, so this is 50e-6 / 1e-4 = 0.5 ohm.
    const double rc = kDelt / (2.0 * 50e-6);  // 0.5
    // 2 + 400 + 0.5 = 402.5 ohm, which makes g about 2.484e-3 S.
    const double rtot = 2.0 + rl + rc;
    const double g = 1.0 / rtot;
    EXPECT_TRUE(b.RESISTOR(1, 1) && b.INDUCTOR(1, 1) && b.CAPACITR(1, 1));
    EXPECT_FALSE(b.SOURCE(1, 1) || b.SWITCH(1, 1) || b.IDEALBR(1, 1));
    EXPECT_EQ(b.IEF(1, 1), 1);
    EXPECT_EQ(b.IET(1, 1), 2);
    EXPECT_DOUBLE_EQ(b.GEQ(1, 1), g);
    // The branch has no switch letter, so its on, off and default conductances are expected to
    // match GEQ.
    EXPECT_DOUBLE_EQ(b.GEQON(1, 1), g);
    EXPECT_DOUBLE_EQ(b.GEQOFF(1, 1), g);
    EXPECT_DOUBLE_EQ(b.GEQD(1, 1), g);
    EXPECT_DOUBLE_EQ(b.G2L(1, 1), 1.0 / rl);
    EXPECT_DOUBLE_EQ(b.G2C(1, 1), 1.0 / rc);
    // Shares of the series impedance: 400 / 402.5 is about 0.9938 for L and 0.5 / 402.5 about
    // 0.0012 for C. R holds the remainder, so the two do not add up to 1.
    EXPECT_DOUBLE_EQ(b.RLG(1, 1), rl / rtot);
    EXPECT_DOUBLE_EQ(b.RCG(1, 1), rc / rtot);
    EXPECT_DOUBLE_EQ(b.RCL(1, 1), rl * rc / rtot);
    // Each of these two is one element's companion resistance in parallel with the rest of the
    // branch: 400 * 2.5 / 402.5 is about 2.484 for L, and 0.5 * 402 / 402.5 about 0.499 for C.
    EXPECT_DOUBLE_EQ(b.RSC(1, 1), rl * (2.0 + rc) / rtot);
    EXPECT_DOUBLE_EQ(b.RSL(1, 1), rc * (2.0 + rl) / rtot);
    // The letter i sets the branch current, whereas the history current CCBR still starts at 0.
    EXPECT_DOUBLE_EQ(b.CBR(1, 1), 0.3);
    EXPECT_DOUBLE_EQ(b.CCBR(1, 1), 0.0);
    // The initial 1.5 kV across the branch divides over L and C as their
    // companion resistances.
    EXPECT_DOUBLE_EQ(b.V12L(1, 1), 1.5 * rl / rtot);
    // Of the 2.0 - 0.5 = 1.5 kV, L takes about 1.4907 and C about 0.0019. The missing 0.0075 is
    // the drop across R, which is not stored here.
    EXPECT_DOUBLE_EQ(b.V20L(1, 1), 1.5 * rc / rtot);
    EXPECT_DOUBLE_EQ(harm_branch__.BRANCH_R(1, 1), 2.0);
    EXPECT_DOUBLE_EQ(harm_branch__.BRANCH_L(1, 1), 0.01);
    // Kept in farads, unlike the microfarads of the page.
    EXPECT_DOUBLE_EQ(harm_branch__.BRANCH_C(1, 1), 50e-6);

    // 1 H at 50 us: 40000 ohm, 2.5e-5 S.
    EXPECT_DOUBLE_EQ(b.GEQ(2, 1), 2.5e-5);
    // With L alone the inductor is the whole impedance, so its share is exactly 1.
    EXPECT_DOUBLE_EQ(b.RLG(2, 1), 1.0);
    EXPECT_EQ(b.IET(2, 1), 0);
    // 10 uF at 50 us: 2.5 ohm.
    EXPECT_DOUBLE_EQ(b.GEQ(3, 1), 0.4);
    EXPECT_DOUBLE_EQ(b.G2C(3, 1), 0.4);
    EXPECT_DOUBLE_EQ(harm_branch__.BRANCH_C(3, 1), 1e-5);

    EXPECT_TRUE(b.RESISTOR(4, 1) && b.SOURCE(4, 1));
    // Shows that v uses up its value: the 9.0 goes to v, 3.0 to R and -1.5 to E. If v were skipped
    // without taking a value, R would come out as 9.0.
    EXPECT_DOUBLE_EQ(harm_branch__.BRANCH_R(4, 1), 3.0);
    EXPECT_DOUBLE_EQ(b.GEQ(4, 1), 1.0 / 3.0);
    for (double ebr : {b.EBR(4, 1), b.EBRON(4, 1), b.EBROFF(4, 1), b.EBRD(4, 1)}) EXPECT_DOUBLE_EQ(ebr, -1.5);

    // The letter D sets the switch flag as well as its own, so the branch also enters the switch
    // list.
    EXPECT_TRUE(b.SWITCH(5, 1) && b.DEFRDBR(5, 1));
    EXPECT_EQ(b.NSWBR(1), 1);
    // The list entry is the branch number, 5, and not a running count of switches.
    EXPECT_EQ(b.SWBR(1, 1), 5);

    EXPECT_TRUE(b.IDEALBR(6, 1));
    // The letter A takes the RESISTOR flag away, though the 5 ohm stay recorded in BRANCH_R. A
    // resistor that becomes ideal because of its small value keeps the flag instead, as the
    // conversion test shows.
    EXPECT_FALSE(b.RESISTOR(6, 1));
    EXPECT_DOUBLE_EQ(harm_branch__.BRANCH_R(6, 1), 5.0);
    EXPECT_EQ(b.GEQ(6, 1), 0.0);
    // One ideal branch is enough to mark its subsystem; subsystem 2 has none and stays unmarked.
    EXPECT_TRUE(s0_.IDEALSS(1));
    EXPECT_FALSE(s0_.IDEALSS(2));

    // These values do not depend on the letters, so they are checked for all six branches.
    for (Int k = 1; k <= 6; ++k) {
        EXPECT_DOUBLE_EQ(int1_.SWFRAC(k, 1), 1.5);
        EXPECT_EQ(b.THISBR(k, 1), 0);
        EXPECT_FALSE(b.FLIPIDLBR(k, 1));
    }
}

// GM keeps couplings off the diagonal as positive sums and puts on the diagonal just the
// conductances to ground. NZMAP is separate: it records which node pairs are joined, whether or
// not a conductance was stamped.
TEST_F(BranchInput, GmHoldsSummedCouplingsAndShuntsWhileSwitchesAndIdealBranchesStayOut) {
    const test::Ended e = read(
        "BRANCHES:\n"
        " 1 2 R 10.0 /\n"
        " 2 1 R 5.0 /\n"  // the same pair in the other direction
        " 1 0 R 4.0 /\n"
        " 0 1 R 4.0 /\n"
        " 2 3 S /\n"      // switch: pattern only
        " 3 4 A /\n"      // ideal: pattern only
        " 5 0 E 1.0 /\n"  // ideal source to ground
        " 4 5 L 1.0 /\n");
    ASSERT_FALSE(e.aborted) << e.out;
    EXPECT_EQ(e.out, "");
    const auto& gm = s0_.GM;
    // 1/10 + 1/5 = 0.3 S: the direction in which a branch is written makes no difference, and both
    // triangles are filled.
    EXPECT_DOUBLE_EQ(gm(1, 2, 1), 0.3);
    EXPECT_DOUBLE_EQ(gm(2, 1, 1), 0.3);
    // The two 4 ohm shunts, 0.25 + 0.25. The 0.3 S coupling to node 2 is not part of the diagonal;
    // with it the value would be 0.8.
    EXPECT_DOUBLE_EQ(gm(1, 1, 1), 0.5);
    EXPECT_DOUBLE_EQ(gm(4, 5, 1), 2.5e-5);
    EXPECT_DOUBLE_EQ(gm(5, 4, 1), 2.5e-5);
    // Node 2 has couplings but no shunt, so (2,2) is 0. (5,5) is 0 because the source to ground at
    // node 5 is ideal and has no conductance.
    for (auto [i, j] : Pairs{{2, 2}, {2, 3}, {3, 2}, {3, 3}, {3, 4}, {4, 3}, {4, 4}, {5, 5}, {1, 3}}) {
        EXPECT_EQ(gm(i, j, 1), 0.0) << i << "," << j;
    }
    const auto& nz = fill_.NZMAP;
    // The switch 2-3 and the ideal branch 3-4 are marked here although their GM entries are 0.
    for (auto [i, j] : Pairs{{1, 2}, {2, 1}, {2, 3}, {3, 2}, {3, 4}, {4, 3}, {4, 5}, {5, 4}}) {
        EXPECT_EQ(nz(i, j, 1), 1) << i << "," << j;
    }
    for (auto [i, j] : Pairs{{1, 3}, {3, 1}, {1, 5}, {2, 4}}) EXPECT_EQ(nz(i, j, 1), 0) << i << "," << j;
    EXPECT_EQ(branches_.NSWBR(1), 1);
    EXPECT_EQ(branches_.SWBR(1, 1), 5);
    // The map gives the page eight nodes, but the branch lines go no higher than node 5.
    EXPECT_EQ(s0_.NBUS(1), 5);
}

// Covers the two grounds for conversion: R under the user's limit, and a total impedance that is
// practically zero. Between them lies a range that draws a warning but leaves the branch as it is.
// The figures place the conversion bound between 4e-22 ohm (branch 6, converted) and 2.5e-19 ohm
// (branch 7, kept).
TEST_F(BranchInput, BranchesOfVanishingImpedanceAreConvertedWithTheirMessages) {
    const test::Ended e = read(
        "BRANCHES:\n"
        " 1 0 R 0.0 /\n"           // 1: ideal, R below the limit
        " 1 2 RL 1e-9 1.0 /\n"     // 2: only the resistive part goes
        " 2 0 E 1.5 /\n"           // 3: ideal source, silently
        " 2 3 S /\n"               // 4: switch without impedance: nothing
        " 3 0 L 1e-16 /\n"         // 5: RL = 4e-12: warned, kept
        " 3 4 L 1e-26 /\n"         // 6: RL = 4e-22: warned and converted
        " 4 0 C 1e20 /\n"          // 7: RC = 2.5e-19: warned, kept
        " 4 5\n");                 // 8: no letters at all: converted
    ASSERT_FALSE(e.aborted) << e.out;
    const auto& b = branches_;

    // Messages come in branch order. Branches 3 and 4 add nothing, so a message for either would
    // break the comparison of the full list.
    std::vector<std::string> want = converted_for_small_r(1, 1, false);
    for (const auto& s : converted_for_small_r(2, 1, true)) want.push_back(s);
    want.insert(want.end(), {kRule, " Inductance in Branch  5 in SS  1", " is extremely small:   1.E-16"});
    want.insert(want.end(), kSmallImpedanceAdvice.begin(), kSmallImpedanceAdvice.end());
    // Branch 6 gets both messages, first the warning and then the conversion.
    want.insert(want.end(), {kRule, " Inductance in Branch  6 in SS  1", " is extremely small:   1.E-26"});
    want.insert(want.end(), kSmallImpedanceAdvice.begin(), kSmallImpedanceAdvice.end());
    want.insert(want.end(), {kRule, " Branch  6 in SS  1", " has been converted to an ideal branch",
                             " because RLC values are out of range!", kRule});
    // The value is printed in the page's microfarads. In farads it is 1e14, which gives 50e-6 /
    // 2e14 = 2.5e-19 ohm.
    want.insert(want.end(), {kRule, " Capacitor in Branch  7 in SS  1", " is extremely large:   1.E+20"});
    want.insert(want.end(), kSmallImpedanceAdvice.begin(), kSmallImpedanceAdvice.end());
    // Branch 8 has neither L nor C to name, so the advice follows the rule directly.
    want.insert(want.end(), {kRule});
    want.insert(want.end(), kSmallImpedanceAdvice.begin(), kSmallImpedanceAdvice.end());
    want.insert(want.end(), {kRule, " Branch  8 in SS  1", " has been converted to an ideal branch",
                             " because RLC values are out of range!", kRule});
    EXPECT_EQ(e.lines, want);

    // A branch with only R keeps its RESISTOR flag when it becomes ideal.
    EXPECT_TRUE(b.IDEALBR(1, 1));
    EXPECT_TRUE(b.RESISTOR(1, 1));
    EXPECT_FALSE(b.IDEALBR(2, 1));
    EXPECT_FALSE(b.RESISTOR(2, 1));
    EXPECT_TRUE(b.INDUCTOR(2, 1));
    // The inductor alone: 50e-6 / 2. Had the 1e-9 ohm stayed in, the result would be off by a
    // relative 2.5e-14, which EXPECT_DOUBLE_EQ with its 4 ULP would still catch.
    EXPECT_DOUBLE_EQ(b.GEQ(2, 1), 2.5e-5);
    EXPECT_TRUE(b.IDEALBR(3, 1) && b.SOURCE(3, 1));
    for (double ebr : {b.EBR(3, 1), b.EBRON(3, 1), b.EBROFF(3, 1), b.EBRD(3, 1)}) EXPECT_DOUBLE_EQ(ebr, 1.5);
    EXPECT_EQ(b.GEQ(3, 1), 0.0);
    // A switch without impedance is not taken for a short circuit: it stays a switch with zero
    // conductance.
    EXPECT_FALSE(b.IDEALBR(4, 1));
    EXPECT_TRUE(b.SWITCH(4, 1));
    EXPECT_EQ(b.GEQ(4, 1), 0.0);
    EXPECT_FALSE(b.IDEALBR(5, 1));
    // 1 / 4e-12 ohm: the warned branch really does keep its huge conductance.
    EXPECT_DOUBLE_EQ(b.GEQ(5, 1), 2.5e11);
    EXPECT_TRUE(b.IDEALBR(6, 1));
    EXPECT_FALSE(b.IDEALBR(7, 1));
    EXPECT_TRUE(b.IDEALBR(8, 1));
    EXPECT_TRUE(s0_.IDEALSS(1));
    // Ideal branches keep nothing of a companion model and stay out of GM.
    EXPECT_EQ(s0_.GM(3, 4, 1), 0.0);
    EXPECT_EQ(s0_.GM(4, 5, 1), 0.0);
    EXPECT_EQ(s0_.GM(1, 1, 1), 0.0);
}

// The limit is inclusive: 1e-3 ohm is converted at a limit of 1e-3, while 1.1e-3 ohm stays and is
// stamped as about 909.09 S.
TEST_F(BranchInput, TheShortCircuitParameterSetsTheLimitForSmallResistances) {
    const test::Ended e = read(
        "BRANCHES:\n"
        " 1 0 R 1e-3 /\n"   // at the limit: converted
        " 2 0 R 1.1e-3 /\n",  // above it: kept
        kOnePage, " SHORT_CIRCUIT = 1e-3\n");
    ASSERT_FALSE(e.aborted) << e.out;
    EXPECT_EQ(e.lines, converted_for_small_r(1, 1, false));
    EXPECT_TRUE(branches_.IDEALBR(1, 1));
    EXPECT_FALSE(branches_.IDEALBR(2, 1));
    EXPECT_DOUBLE_EQ(s0_.GM(2, 2, 1), 1.0 / 1.1e-3);
}

TEST_F(BranchInput, AReusedBranchSlotIsResetBeforeItIsFilled) {
    // Slot 1 is filled with leftovers after SetUp and before the read. The page then gives a plain
    // resistor, whose single letter sets none of these fields, so their final values can come only
    // from the reset.
    auto& b = branches_;
    b.CCBRD(1, 1) = 7.0;
    b.SWLVL(1, 1) = 9.0;
    b.CCL(1, 1) = 1.0;
    b.OPENBR(1, 1) = kTrue;
    b.IDEALBR(1, 1) = kTrue;
    b.FLIPIDLBR(1, 1) = kTrue;
    b.THISBR(1, 1) = 12;
    b.EBR(1, 1) = 4.0;
    int1_.IORV(1, 1) = 5;
    int1_.SWAUX(1, 1) = 3.0;
    int1_.SWFRAC(1, 1) = 0.25;
    clvi_.NCHC(1, 1) = 4;
    clvi_.REPC(1, 1) = kTrue;
    harm_branch__.BRANCH_L(1, 1) = 2.0;
    const test::Ended e = read("BRANCHES:\n 1 2 R 10.0 /\n");
    ASSERT_FALSE(e.aborted) << e.out;
    EXPECT_EQ(b.CCBRD(1, 1), 0.0);
    EXPECT_EQ(b.SWLVL(1, 1), 0.0);
    EXPECT_EQ(b.CCL(1, 1), 0.0);
    EXPECT_FALSE(b.OPENBR(1, 1));
    EXPECT_FALSE(b.IDEALBR(1, 1));
    EXPECT_FALSE(b.FLIPIDLBR(1, 1));
    EXPECT_EQ(b.THISBR(1, 1), 0);
    EXPECT_EQ(b.EBR(1, 1), 0.0);
    EXPECT_EQ(int1_.IORV(1, 1), 0);
    EXPECT_EQ(int1_.SWAUX(1, 1), 0.0);
    // The reset value of SWFRAC is 1.5, not 0 like the other numbers here.
    EXPECT_EQ(int1_.SWFRAC(1, 1), 1.5);
    EXPECT_EQ(clvi_.NCHC(1, 1), 0);
    EXPECT_FALSE(clvi_.REPC(1, 1));
    EXPECT_EQ(harm_branch__.BRANCH_L(1, 1), 0.0);
    EXPECT_DOUBLE_EQ(b.GEQ(1, 1), 0.1);
}

TEST_F(BranchInput, BranchesAreNumberedWithinTheSubsystemOfTheirNodes) {
    // Page nodes 1 and 2 are local node 1 of subsystems 1 and 2; page node 3
    // is local node 2 of subsystem 2.
    const std::string map = "SUBS:\n 2 1 2\nMAP: 'p.dta'\n 0 3 1 1 2\n 0 2 1 2 2\n";
    const test::Ended e = read(
        "BRANCHES:\n"
        " 1 0 R 1.0 /\n"
        " 2 0 R 2.0 /\n"
        " 2 3 R 4.0 /\n",
        map);
    ASSERT_FALSE(e.aborted) << e.out;
    EXPECT_EQ(int2_.NBR(1), 1);
    // The second and third page lines become branches 1 and 2 of subsystem 2, because numbering
    // starts again in each subsystem.
    EXPECT_EQ(int2_.NBR(2), 2);
    EXPECT_DOUBLE_EQ(s0_.GM(1, 1, 1), 1.0);
    EXPECT_DOUBLE_EQ(s0_.GM(1, 1, 2), 0.5);
    EXPECT_DOUBLE_EQ(s0_.GM(1, 2, 2), 0.25);
    // End nodes are stored as local numbers: page nodes 2 and 3 turn into 1 and 2.
    EXPECT_EQ(branches_.IEF(2, 2), 1);
    EXPECT_EQ(branches_.IET(2, 2), 2);
}

TEST_F(BranchInput, FaultyBranchLinesEndTheRunNamingTheLine) {
    // One faulty page each. `message` holds the lines printed ahead of the abort block, `lastline`
    // the input line that the block must quote, with control characters spelled out as in <ESC>.
    struct Fatal {
        const char* what;
        std::string page;
        std::string map;
        std::vector<std::string> message;
        // Node numbers and the checks on the two ends are reported by RDBRS, type letters and
        // values by BRPARM.
        std::string routine;
        std::string lastline;
    };
    // Places page nodes 1 and 2 in subsystems 1 and 2, so a branch between them crosses
    // subsystems.
    const std::string two_ss = "SUBS:\n 2 1 2\nMAP: 'p.dta'\n 0 2 1 2\n 0 2 1 2\n";
    const std::vector<Fatal> cases = {
        {"lower-case r", "BRANCHES:\n 1 2 R 1.0 /\n 1 2 r 5.0 /\n", kOnePage,
         {" Error: Unknown branch type: r"}, "BRPARM", " 1 2 r 5.0 /"},
        {"a letter outside the table", "BRANCHES:\n 1 2 RX 5.0 /\n", kOnePage,
         {" Error: Unknown branch type: X"}, "BRPARM", " 1 2 RX 5.0 /"},
        // A control character in the type word is named, also in the line.
        {"a control character in the type word", "BRANCHES:\n 1 2 R\x1b 5.0 /\n", kOnePage,
         {" Error: Unknown branch type: <ESC>"}, "BRPARM", " 1 2 R<ESC> 5.0 /"},
        {"both ends on one node", "BRANCHES:\n 3 3 R 5.0 /\n", kOnePage, {" Branch is shorted."}, "RDBRS",
         " 3 3 R 5.0 /"},
        {"both ends grounded", "BRANCHES:\n 0 0 R 5.0 /\n", kOnePage, {" Branch is shorted."}, "RDBRS",
         " 0 0 R 5.0 /"},
        {"ends in different subsystems", "BRANCHES:\n 1 2 R 5.0 /\n", two_ss,
         {" Branch Nodes are in different SS: 1: 2"}, "RDBRS", " 1 2 R 5.0 /"},
        {"a value that is not a number", "BRANCHES:\n 1 2 RL 5.0 x /\n", kOnePage,
         {" Error while reading branch data", " The value x is not a number."}, "BRPARM", " 1 2 RL 5.0 x /"},
        {"node numbers that are not numbers", "BRANCHES:\n a 2 R 5.0 /\n", kOnePage,
         {" Error while reading branch data", " The value a is not a whole number."}, "RDBRS", " a 2 R 5.0 /"},
    };
    for (const Fatal& c : cases) {
        SCOPED_TRACE(c.what);
        // SetUp runs once per test and not once per case, so the records are prepared again for
        // each pass.
        test::prepare_first_data_run();
        const test::Ended e = read(c.page, c.map);
        ASSERT_TRUE(e.aborted) << e.out;
        EXPECT_EQ(e.routine, c.routine);
        std::vector<std::string> want = c.message;
        const auto block = abort_block(1, c.routine, c.lastline, "p.dta");
        want.insert(want.end(), block.begin(), block.end());
        EXPECT_EQ(e.lines, want);
        test::reset_files();
    }
}

TEST_F(BranchInput, The2001stBranchOfASubsystemEndsTheRun) {
    std::string page = "BRANCHES:\n";
    // One branch more than the limit of 2000 per subsystem.
    for (int k = 1; k <= 2001; ++k) page += " 1 2 R 1.0 /\n";
    const test::Ended e = read(page);
    ASSERT_TRUE(e.aborted);
    EXPECT_EQ(e.routine, "RDBRS");
    std::vector<std::string> want{" Too many branches: 2001> 2000"};
    const auto block = abort_block(1, "RDBRS", " 1 2 R 1.0 /", "p.dta");
    want.insert(want.end(), block.begin(), block.end());
    EXPECT_EQ(e.lines, want);
    // The 2000 branches before it were entered.
    EXPECT_DOUBLE_EQ(s0_.GM(1, 2, 1), 2000.0);
}

// Calls the two line routines directly, without files or fixture. korva_brparm__ overwrites the
// type word with blanks in the caller's buffer, and korva_brgetn__ then reads the node numbers
// from that same buffer.
TEST(BranchLine, TheTypeWordIsTheThirdWordAndIsBlankedInTheLine) {
    // The words apart by blanks, or by tabs, form feeds, vertical tabs and
    // carriage returns, which are blanks as well.
    for (const auto& [written, blanked] :
         {std::pair<std::string, std::string>{"  4   7 RLE  1.0 2.0 3.0 /", "  4   7      1.0 2.0 3.0 /"},
          {"  4   7 RLE\t1.0 2.0 3.0 /", "  4   7    \t1.0 2.0 3.0 /"},
          {"\t4\f7\vRLE\r1.0\t2.0 3.0 /", "\t4\f7\v   \r1.0\t2.0 3.0 /"}}) {
        SCOPED_TRACE(written);
        std::string line = written;
        // The routines are given a fixed length and a bare pointer, so the buffer has to be filled
        // with blanks up to kBranchLineLen.
        line.resize(kBranchLineLen, ' ');
        const Int ss = 1;
        const Int brn = 1;
        const Int n = 0;
        // Starting from -1 shows that values without a letter are actively set to 0 and not just
        // left alone.
        double r = -1, l = -1, c = -1, e = -1, i = -1, v = -1;
        korva_brparm__(line.data(), &ss, &brn, &n, &n, &r, &l, &c, &e, &i, &v, kBranchLineLen);
        // Three letters become three blanks, so the rest of the line keeps its columns and its
        // separators.
        EXPECT_EQ(line.substr(0, blanked.size()), blanked);
        EXPECT_DOUBLE_EQ(r, 1.0);
        EXPECT_DOUBLE_EQ(l, 2.0);
        EXPECT_DOUBLE_EQ(e, 3.0);
        EXPECT_EQ(c, 0.0);
        EXPECT_EQ(i, 0.0);
        EXPECT_EQ(v, 0.0);

        Int n1 = 0;
        Int n2 = 0;
        korva_brgetn__(line.data(), &n1, &n2, kBranchLineLen);
        EXPECT_EQ(n1, 4);
        EXPECT_EQ(n2, 7);
    }
}

// Each derived term must fit into a double, whose largest value is about 1.8e308. An inductance of
// 1e305 H gives 2 * 1e305 / 50e-6 = 4e309 and is refused, while 1e300 H gives 4e304 and passes.
TEST_F(BranchInput, ValuesWhoseCompanionTermsOverflowAreRefusedNamingTheLine) {
    struct Case {
        const char* what;
        std::string line;  // the second branch line of the page
        std::string first;  // the first message line after the rule; "" when accepted
    };
    // In the fifth case 2L/DELT is 1e308 and R is 1e308: each is finite but their sum of 2e308 is
    // not, so the message names the branch and not an element. A capacitance of exactly 0 is
    // accepted, whereas 1e-320 microfarad is refused.
    const std::vector<Case> cases = {
        {"2L/DELT overflows", " 1 2 RL 1.0 1e308 /", " Inductance in Branch  2 in SS  1"},
        {"an inductor alone", " 1 0 L 1e305 /", " Inductance in Branch  2 in SS  1"},
        {"DELT/2C overflows", " 1 0 C 1e-320 /", " Capacitor in Branch  2 in SS  1"},
        {"a tiny capacitor in a switch branch", " 1 2 RCS 1.0 1e-318 /", " Capacitor in Branch  2 in SS  1"},
        {"R + 2L/DELT overflows", " 1 2 RL 1e308 2.5e303 /", " Branch  2 in SS  1"},
        // Values that stay finite are taken as before.
        {"a large but finite 2L/DELT", " 1 2 RL 1.0 1e300 /", ""},
        {"a small but finite DELT/2C", " 1 0 RC 1.0 1e-300 /", ""},
        {"a capacitance of 0 is an open circuit", " 1 0 RC 1.0 0.0 /", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::prepare_first_data_run();
        // A sound first branch makes the tested line branch 2, the number that the messages must
        // show.
        const test::Ended e = read("BRANCHES:\n 1 0 R 10.0 /\n" + c.line + "\n");
        if (c.first.empty()) {
            EXPECT_FALSE(e.aborted) << e.out;
            EXPECT_EQ(int2_.NBR(1), 2);
            // Pointers to the arrays let one loop check the eight terms derived from R, L and C
            // for branch 2 of subsystem 1.
            for (auto* a : {&branches_.GEQ, &branches_.G2L, &branches_.G2C, &branches_.RLG, &branches_.RCG,
                            &branches_.RCL, &branches_.RSC, &branches_.RSL}) {
                EXPECT_TRUE(std::isfinite((*a)(2, 1)));
            }
        } else {
            ASSERT_TRUE(e.aborted) << e.out;
            EXPECT_EQ(e.routine, "RDBRS");
            // Guards the indexing of the first two lines below.
            ASSERT_GE(e.lines.size(), 4u) << e.out;
            EXPECT_EQ(e.lines[0], kRule);
            EXPECT_EQ(e.lines[1], c.first);
            EXPECT_TRUE(has_block(e.lines, {" Its companion conductance or history terms are not finite.", kRule}))
                << e.out;
            EXPECT_TRUE(has_block(e.lines, abort_block(1, "RDBRS", c.line, "p.dta"))) << e.out;
        }
        test::reset_files();
    }
}
