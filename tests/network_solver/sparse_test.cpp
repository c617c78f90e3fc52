// Triangularisation and substitution of the subsystem matrices: solutions
// against an independent dense solve, partial re-triangularisation against
// a full one, and the failure and warning paths.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "casefiles/records.h"
#include "kernel/records.h"
#include "network/records.h"
#include "network/sparse.h"
#include "network_fixture.h"
#include "support/abort_capture.h"

using namespace korva;
using namespace korva::test;

namespace {

const std::string kAsterisks(52, '*');

// The records are global and outlive a test, so each test starts from a reset. Tests that loop
// over several networks repeat the reset themselves, because SetUp runs once per test and not once
// per pass.
class Sparse : public ::testing::Test {
protected:
    void SetUp() override {
        reset_network_records();
        ctrl_.NSTEP = 1;  // past the first step unless a test says otherwise
        s1_.RUNINIT = kFalse;
        s1_.DATAINIT = kFalse;
    }
};

// The routine takes the subsystem number by address; the wrapper lets tests pass a literal.
void triangularise(Int ss) { itriang_(&ss); }

// Loads the right-hand side into CA, runs the substitution and copies VSOL out, shifting from
// 0-based to 1-based indices. The subsystem must have been triangularised first. CA and VSOL have
// no subsystem index, so the next solve overwrites them; the returned copy stays valid.
std::vector<double> solve(Int ss, const std::vector<double>& rhs) {
    for (std::size_t i = 0; i < rhs.size(); ++i) s0_.CA(static_cast<int>(i) + 1) = rhs[i];
    const double xcount = 0.0;
    const Logical off = kFalse;
    slvnew_(&ss, &xcount, &off, &off, &off);
    std::vector<double> v(rhs.size());
    for (std::size_t i = 0; i < rhs.size(); ++i) v[i] = spcial_.VSOL(static_cast<int>(i) + 1);
    return v;
}

std::vector<double> random_rhs(int n, std::mt19937& rng) {
    std::uniform_real_distribution<double> d(-100.0, 100.0);
    std::vector<double> b(static_cast<std::size_t>(n));
    for (double& x : b) x = d(rng);
    return b;
}

// max |A v - b| relative to |A| |v|.
double residual(const DenseSystem& A, const std::vector<double>& v, const std::vector<double>& b) {
    double r = 0.0;
    double amax = 0.0;
    for (int i = 1; i <= A.n; ++i) {
        // Starting from -b makes the finished sum row i of A v - b.
        double s = -b[static_cast<std::size_t>(i - 1)];
        for (int j = 1; j <= A.n; ++j) {
            s += A.at(i, j) * v[static_cast<std::size_t>(j - 1)];
            amax = std::max(amax, std::fabs(A.at(i, j)));
        }
        r = std::max(r, std::fabs(s));
    }
    return r / (amax * max_abs(v));
}

// The largest error is scaled by the largest entry of w, so w must be the reference and not all
// zero. For v = {1, 2} and w = {1, 4} the result is 2 / 4 = 0.5; with the arguments swapped it
// would be 2 / 2 = 1.
double relative_difference(const std::vector<double>& v, const std::vector<double>& w) {
    double d = 0.0;
    for (std::size_t i = 0; i < v.size(); ++i) d = std::max(d, std::fabs(v[i] - w[i]));
    return d / max_abs(w);
}

// The fixed seed makes a failing case repeatable.
struct RandomCase {
    Int nbus;
    double density;
    Int ss;
    unsigned seed;
};

}  // namespace

TEST_F(Sparse, SolutionsAgreeWithADenseSolveOnRandomNetworks) {
    // The sizes run from a single node, whose network is just ground conductances, to 200 nodes,
    // with both sparse and full patterns and different subsystem numbers.
    const std::vector<RandomCase> cases = {
        {1, 0.0, 1, 1},     {2, 1.0, 2, 2},     {7, 0.4, 3, 3},    {7, 1.0, 10, 4},
        {50, 0.08, 1, 5},   {50, 0.5, 4, 6},    {200, 0.02, 1, 7}, {200, 0.15, 9, 8},
    };
    for (const RandomCase& c : cases) {
        SCOPED_TRACE("nbus " + std::to_string(c.nbus) + " density " + std::to_string(c.density) + " ss " +
                     std::to_string(c.ss));
        // Without this reset the new network would be stamped on top of the previous one, while
        // the dense copy starts at zero.
        reset_network_records();
        ctrl_.NSTEP = 1;
        s1_.RUNINIT = kFalse;
        std::mt19937 rng(c.seed);
        NetworkBuilder net(c.ss, c.nbus);
        random_network(net, c.density, rng);
        triangularise(c.ss);
        // nbus + 1 lies past the last row, which means that no row is waiting to be refactorised.
        EXPECT_EQ(s8_.MXINV(c.ss), c.nbus + 1);
        EXPECT_EQ(int2_.NTRIANG(c.ss), 1);
        // Three right-hand sides share one factorisation, so a solve that damaged the factors
        // would show in the next one.
        for (int k = 0; k < 3; ++k) {
            const std::vector<double> b = random_rhs(c.nbus, rng);
            const std::vector<double> v = solve(c.ss, b);
            const std::vector<double> ref = dense_solve(net.dense(), b);
            EXPECT_LT(relative_difference(v, ref), 1e-10);
            EXPECT_LT(residual(net.dense(), v, b), 1e-10);
        }
    }
}

// GNORT is a separate record from GM, so the solutions agree only if the triangularisation adds it
// to the diagonal. Node 12 is the last row, node 3 an inner one.
TEST_F(Sparse, NortonConductancesEnterTheDiagonal) {
    std::mt19937 rng(11);
    NetworkBuilder net(1, 12);
    random_network(net, 0.3, rng);
    net.norton_conductance(3, 2.5);
    net.norton_conductance(12, 0.75);
    triangularise(1);
    const std::vector<double> b = random_rhs(12, rng);
    EXPECT_LT(relative_difference(solve(1, b), dense_solve(net.dense(), b)), 1e-10);
}

// A conductance change in row and column k, refactorised from row k only,
// gives the same voltages to the last bit as a refactorisation in full.
TEST_F(Sparse, PartialRetriangularisationMatchesAFullOneBitForBit) {
    const Int nbus = 50;
    // k = 1 redoes all rows, k = 25 about half of them and k = 50 just the last.
    for (const Int k : {Int{1}, Int{nbus / 2}, nbus}) {
        SCOPED_TRACE("k = " + std::to_string(k));
        reset_network_records();
        ctrl_.NSTEP = 1;
        s1_.RUNINIT = kFalse;
        std::mt19937 rng(100 + static_cast<unsigned>(k));
        NetworkBuilder net(2, nbus);
        random_network(net, 0.1, rng);
        // The other end is node 50 or ground, so the later change touches nothing before row and
        // column k. For k = 25 the entries are (25,25), (25,50), (50,25) and (50,50). An end below
        // k would alter a row that the partial pass skips.
        const Int sw = net.switch_branch(k, k < nbus ? nbus : 0, 0.5);
        triangularise(2);
        const std::vector<double> b = random_rhs(nbus, rng);
        const std::vector<double> before = solve(2, b);

        // The change: the switch closes harder and node k gets more shunt.
        branches_.GEQ(sw, 2) = 3.0;
        s0_.GM(k, k, 2) += 0.25;
        // MXINV names the first row to refactorise. It stands at 51 after the first pass, so the
        // change would go unnoticed if it were not lowered here. The dense copy does not follow
        // these direct edits, which is why the reference below is a full refactorisation.
        s8_.MXINV(2) = k;
        triangularise(2);
        EXPECT_EQ(s8_.MXINV(2), nbus + 1);
        const std::vector<double> partial = solve(2, b);

        s8_.MXINV(2) = 1;
        triangularise(2);
        const std::vector<double> full = solve(2, b);

        // Comparing bytes is stricter than comparing values: it even tells 0.0 from -0.0.
        EXPECT_EQ(0, std::memcmp(partial.data(), full.data(), partial.size() * sizeof(double)));
        // If neither pass picked up the change, the byte comparison would hold without proving
        // anything.
        EXPECT_GT(relative_difference(partial, before), 1e-6) << "the change must show in the solution";
    }
}

TEST_F(Sparse, ASecondTriangularisationWithoutChangeLeavesEverythingAsItWas) {
    std::mt19937 rng(21);
    NetworkBuilder net(1, 30);
    random_network(net, 0.2, rng);
    triangularise(1);
    EXPECT_EQ(s8_.MXINV(1), 31);
    // The snapshot takes kMaxNodes * kMaxNodes values rather than the 30 * 30 in use, so stray
    // writes outside the network show as well.
    std::vector<double> factors(s0_.GMTRI.data(), s0_.GMTRI.data() + kMaxNodes * kMaxNodes);
    // Cleared by hand after the first pass, so that a set flag at the end could come only from the
    // second call.
    temp1_.ICHAT(1) = kFalse;
    triangularise(1);
    EXPECT_EQ(0, std::memcmp(factors.data(), s0_.GMTRI.data(), factors.size() * sizeof(double)));
    EXPECT_EQ(int2_.NTRIANG(1), 1);
    EXPECT_EQ(s8_.MXINV(1), 31);
    EXPECT_FALSE(is_true(temp1_.ICHAT(1)));
}

// The repair has to amount to a full factorisation: MXINV ends at nbus + 1 = 10 and the solution
// matches the dense one, just as if the value had been 1.
TEST_F(Sparse, ZeroOrNegativeMxinvIsRepairedWithAWarning) {
    for (const Int bad : {Int{0}, Int{-3}}) {
        reset_network_records();
        ctrl_.NSTEP = 1;
        s1_.RUNINIT = kFalse;
        std::mt19937 rng(31);
        NetworkBuilder net(3, 9);
        random_network(net, 0.3, rng);
        // Set after the reset and the stamping, directly before the call that has to cope with it.
        s8_.MXINV(3) = bad;
        const Ended e = run_capturing([] { triangularise(3); });
        EXPECT_FALSE(e.aborted);
        EXPECT_TRUE(has_block(e.lines, {" WARNING: Zero or negative MXINV by a user model",
                                        " Model is used in subsystem: 3",
                                        " Correct this problem to increase simulation speed!"}))
            << testing::PrintToString(e.lines);
        EXPECT_EQ(s8_.MXINV(3), 10);
        const std::vector<double> b = random_rhs(9, rng);
        EXPECT_LT(relative_difference(solve(3, b), dense_solve(net.dense(), b)), 1e-10);
    }
}

// The same network is tried at step 0, where it must abort, and at step 4, where it must pass
// without the message.
TEST_F(Sparse, UngroundedSubsystemEndsTheRunOnTheFirstStepOnly) {
    struct Case {
        Int nstep;
        bool aborts;
    };
    for (const Case c : {Case{0, true}, Case{4, false}}) {
        SCOPED_TRACE("NSTEP " + std::to_string(c.nstep));
        reset_network_records();
        ctrl_.NSTEP = c.nstep;
        // RUNINIT follows the step number, so the two agree about whether this is the start of the
        // run.
        s1_.RUNINIT = to_logical(c.nstep == 0);
        NetworkBuilder net(2, 3);
        net.conductance(1, 2, 1.0);
        net.conductance(2, 3, 2.0);
        // Eliminating nodes 1 and 2 leaves node 3 with 2 + 1e-12 - 2 * 2 / 2, about 1e-12. That is
        // far above the 1e-20 pivot limit, so at step 4 the run can go on.
        net.switch_branch(3, 0, 1e-12);  // the only way to ground is an open switch
        const Ended e = run_capturing([] { triangularise(2); });
        EXPECT_EQ(e.aborted, c.aborts);
        const bool message = has_block(e.lines, {" ERROR: Ungrounded subsystem:  2",
                                                 " Check for open switch in ground path"});
        // The message and the abort must come together or not at all.
        EXPECT_EQ(message, c.aborts) << testing::PrintToString(e.lines);
        if (c.aborts) {
            EXPECT_EQ(e.routine, "ITRIANG");
        }
    }
}

// The closing part shared by the singularity error and the small-diagonal warning. Both tests
// append it to their own opening lines, so a change of wording in the solver needs just one edit
// here. The final asterisk line closes the block.
std::vector<std::string> advice() {
    return {" Look for:",
            "  - Isolated nodes or branches in the circuit.",
            "  - Nodes connected to nothing but open switches.",
            "  - A transformer sub-circuit which is ungrounded.",
            "  - Non-ideal transformers where the magnetizing currents",
            "    for each winding are different.",
            "  - Ideal (R=0) switches or ammeters near the terminals",
            "    of non-ideal transformers.",
            " Try:",
            "  - Grounding a transformer sub-circuit (either by a",
            "    direct ground connection or by elements to ground).",
            "  - Changing transformers to ideal type.",
            "  - Reading the isolated-node warnings among the messages",
            "    that the front end printed when it generated the",
            "    case code.",
            " " + kAsterisks};
}

// The limit is inclusive: 1e-20 passes and 0.99e-20 fails, for an inner node as well as for the
// last one.
TEST_F(Sparse, PivotsDownTo1e20AreAcceptedAndSmallerOnesEndTheRun) {
    struct Case {
        Int node;      // node with the small pivot (3 nodes, node 2 isolated in the middle or node 3 last)
        double pivot;
        bool aborts;
    };
    const std::vector<Case> cases = {{3, 1e-20, false}, {3, 0.99e-20, true}, {2, 1e-20, false},
                                     {2, 0.99e-20, true}, {2, 0.0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE("node " + std::to_string(c.node) + " pivot " + std::to_string(c.pivot));
        reset_network_records();
        ctrl_.NSTEP = 1;
        s1_.RUNINIT = kFalse;
        NetworkBuilder net(4, 3);
        // The remaining node joins node 1 in a grounded pair, so the small pivot is the sole
        // possible cause of an abort.
        const Int other = c.node == 3 ? 2 : 3;
        net.conductance(1, other, 1.0);
        net.conductance(1, 0, 1.0);
        net.conductance(other, 0, 1.0);
        // With no branches at this node, elimination subtracts nothing from its diagonal, and the
        // value reaches the pivot test exactly as written.
        s0_.GM(c.node, c.node, 4) = c.pivot;  // connected to nothing else
        const Ended e = run_capturing([] { triangularise(4); });
        EXPECT_EQ(e.aborted, c.aborts);
        if (!c.aborts) {
            // The diagonal of GMTRI holds the reciprocal of the pivot, so exact equality can be
            // asked for.
            EXPECT_EQ(s0_.GMTRI(c.node, c.node, 4), 1.0 / c.pivot);
            continue;
        }
        EXPECT_EQ(e.routine, "ITRIANG");
        // The node and subsystem numbers are part of the expected text, so blaming the wrong row
        // fails the test.
        std::vector<std::string> block = {" " + kAsterisks,
                                          " ERROR: Singularity (a zero diagonal) encountered",
                                          "        during the triangularization of the circuit",
                                          "        conductance matrix!",
                                          " This occurred at node:  " + std::to_string(c.node) + " in subsystem:  4.",
                                          " The simulation cannot be completed due to",
                                          " numerically ill-conditioned matrices!"};
        for (const std::string& l : advice()) block.push_back(l);
        EXPECT_TRUE(has_block(e.lines, block)) << testing::PrintToString(e.lines);
    }
}

TEST_F(Sparse, SparsityDimensionBeyondTheListsEndsTheRun) {
    // A full pattern of 200 nodes needs 19900 entries in each list.
    {
        std::mt19937 rng(41);
        NetworkBuilder net(1, 200);
        random_network(net, 1.0, rng);
        const Ended e = run_capturing([] { triangularise(1); });
        EXPECT_FALSE(e.aborted);
        // One more than the 200 * 199 / 2 = 19900 node pairs of a full pattern.
        EXPECT_EQ(ndim_.ND(19), 19901);
        const std::vector<double> b = random_rhs(200, rng);
        EXPECT_LT(relative_difference(solve(1, b), dense_solve(net.dense(), b)), 1e-10);
    }
    // A declared sparsity figure above the capacity is refused.
    reset_network_records();
    ctrl_.NSTEP = 1;
    std::mt19937 rng(42);
    // Ten nodes have at most 45 pairs, so the refusal can only come from the declared figure and
    // not from the pattern itself.
    NetworkBuilder net(1, 10);
    random_network(net, 0.3, rng);
    // One above the capacity of 20000 that the message quotes.
    ndim_.ND(19) = 20001;
    const Ended e = run_capturing([] { triangularise(1); });
    EXPECT_TRUE(e.aborted);
    EXPECT_EQ(e.routine, "ITRIANG");
    EXPECT_TRUE(has_block(e.lines, {" Sparsity dimension ND19 = 20000 exceeded",
                                    " ND19 should be greater than  20001"}))
        << testing::PrintToString(e.lines);
}

// Marker values are planted where a stray factorisation or solve would write, and must survive all
// six combinations of MXINV and step number.
TEST_F(Sparse, ASubsystemWithoutNodesIsLeftAlone) {
    s0_.NBUS(5) = 0;
    s0_.GMTRI(1, 1, 5) = 7.0;
    // A nonzero injection, so that a solve which did handle node 1 would have something to work
    // on.
    s0_.CA(1) = 3.0;
    spcial_.VSOL(1) = 11.0;
    // 0 and -2 bring a warning in a subsystem with nodes; here they must pass silently.
    for (const Int mx : {Int{1}, Int{0}, Int{-2}}) {
        s8_.MXINV(5) = mx;
        // Step 0 is included because the check for an ungrounded subsystem acts there, and an
        // empty one must not trigger it.
        for (const Int nstep : {Int{0}, Int{3}}) {
            ctrl_.NSTEP = nstep;
            const Ended e = run_capturing([] {
                triangularise(5);
                const Int ss = 5;
                const double xcount = 0.0;
                const Logical off = kFalse;
                slvnew_(&ss, &xcount, &off, &off, &off);
            });
            EXPECT_FALSE(e.aborted);
            EXPECT_TRUE(e.lines.empty()) << testing::PrintToString(e.lines);
        }
    }
    EXPECT_EQ(s0_.GMTRI(1, 1, 5), 7.0);
    EXPECT_EQ(spcial_.VSOL(1), 11.0);
    EXPECT_EQ(int2_.NTRIANG(5), 0);
}

// Nodes 4 and 5 form an island of their own, grounded only through 1e-15 S:
// the diagonal of node 5 cancels during the elimination.
class FloatingIsland : public Sparse {
protected:
    void SetUp() override {
        // The base reset comes first; run after the stamping, it would wipe the network. The
        // builder itself is local, since the tests need just the records it fills.
        Sparse::SetUp();
        NetworkBuilder net(2, 5);
        net.conductance(1, 2, 1.0);
        net.conductance(2, 3, 1.0);
        net.conductance(1, 0, 1.0);
        net.conductance(4, 5, 1.0);
        // Node 5 starts at 1 + 1e-15, and eliminating node 4 subtracts 1 * 1 / 1, which leaves
        // about 1e-15. That is small enough for the warning but far above 1e-20, so the run
        // continues.
        net.conductance(5, 0, 1e-15);
    }
    // The expected text lists node 5 alone, although node 4 belongs to the same island: node 4 is
    // eliminated first, with a healthy pivot of 1.
    std::vector<std::string> warning() const {
        std::vector<std::string> w = {" " + kAsterisks,
                                      " WARNING: A very small diagonal was encountered",
                                      "          during the triangularization of the circuit",
                                      "          conductance matrix!",
                                      " For subsystem  2, this occurred at nodes:",
                                      " 5",
                                      " The simulation results can be incorrect due to",
                                      " numerically ill-conditioned matrices!"};
        for (const std::string& l : advice()) w.push_back(l);
        return w;
    }
};

TEST_F(FloatingIsland, IsReportedWhenFirstFoundAndAgainOnTheLastStep) {
    // Found: reported at once.
    Ended e = run_capturing([] { triangularise(2); });
    EXPECT_FALSE(e.aborted);
    EXPECT_TRUE(is_true(int2_.SMALLDIAG(5, 2)));
    EXPECT_FALSE(is_true(int2_.SMALLDIAG(4, 2)));
    EXPECT_TRUE(has_block(e.lines, warning())) << testing::PrintToString(e.lines);
    EXPECT_EQ(count_lines(e.lines, " WARNING: A very small diagonal was encountered"), 1);

    // Found again on a later triangularisation: nothing new, nothing printed.
    ctrl_.NSTEP = 7;
    // Forces a real refactorisation; with MXINV still past the last row, the call would find
    // nothing to do and the silence would prove nothing.
    s8_.MXINV(2) = 1;
    e = run_capturing([] { triangularise(2); });
    EXPECT_TRUE(e.lines.empty()) << testing::PrintToString(e.lines);

    // The last step prints the warning at every call, factors valid or not.
    s1_.FINSTEP = kTrue;
    // MXINV is past the last row again here, so the warning has to come from the stored SMALLDIAG
    // marks and not from a new elimination.
    e = run_capturing([] { triangularise(2); });
    EXPECT_TRUE(has_block(e.lines, warning())) << testing::PrintToString(e.lines);
    s8_.MXINV(2) = 1;
    e = run_capturing([] { triangularise(2); });
    // Refactorising on the last step meets the small diagonal again and also reaches the closing
    // report, yet the warning may appear once.
    EXPECT_EQ(count_lines(e.lines, " WARNING: A very small diagonal was encountered"), 1);
}

// Here the first discovery and the last step fall into the same call, two reasons to print that
// must give one warning.
TEST_F(FloatingIsland, FoundOnTheLastStepIsPrintedOnce) {
    s1_.FINSTEP = kTrue;
    const Ended e = run_capturing([] { triangularise(2); });
    EXPECT_EQ(count_lines(e.lines, " WARNING: A very small diagonal was encountered"), 1);
}

TEST_F(FloatingIsland, MarksAreClearedOnTheFirstStepOfARun) {
    // (A run from the data files; a resumed run clears them when it
    // rebuilds its factors before its first step.)
    int2_.SMALLDIAG(1, 2) = kTrue;
    // NSTEP is still 1 from SetUp, so these two flags are what marks the start of the run.
    s1_.RUNINIT = kTrue;
    s1_.DATAINIT = kTrue;
    (void)run_capturing([] { triangularise(2); });
    EXPECT_FALSE(is_true(int2_.SMALLDIAG(1, 2)));
    // Node 5 must be marked afterwards, so the clearing has to happen before the elimination; done
    // later, it would erase the new mark too.
    EXPECT_TRUE(is_true(int2_.SMALLDIAG(5, 2)));
}
