// Ideal branches: the start row of a partial triangularisation, the list
// and the row replacement of the eliminated nodes, the loop tests, and,
// with the factorisation and substitution of the network solver, the node
// voltages and ideal-branch currents of small networks compared with a
// modified nodal analysis solved here (ideal branches as unknown currents).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "casefiles/records.h"
#include "kernel/records.h"
#include "network/ideal.h"
#include "network/records.h"
#include "network/sparse.h"
#include "support/abort_capture.h"

using namespace korva;

namespace {

constexpr Int kSs = 1;
constexpr int kBranchSlots = 20;

// A network of subsystem 1 stamped into the records: GM in its completed
// form (diagonal = conductance to ground + couplings), NZMAP, the branch
// list; and the same network as a dense admittance matrix for the oracle.
class Net {
public:
    explicit Net(Int nbus) : n_(nbus), y_(static_cast<std::size_t>(nbus * nbus), 0.0) {
        int2_.NSS = 1;
        s0_.NBUS(kSs) = nbus;
        int2_.NBR(kSs) = 0;
        branches_.NSWBR(kSs) = 0;
        s0_.IDEALSS(kSs) = kFalse;
        s8_.MXINV(kSs) = 1;
        int2_.NTRIANG(kSs) = 0;
        ideal_.NIDL(kSs) = 0;
        ideal_.NIDL2N(kSs) = 0;
        ndim_.ND(19) = 0;
        for (Int i = 1; i <= kMaxNodes; ++i) {
            s0_.GNORT(i, kSs) = 0.0;
            s0_.CA(i) = 0.0;
            spcial_.VSOL(i) = 0.0;
            int2_.SMALLDIAG(i, kSs) = kFalse;
            temp3_.IDFIX(i) = 0;
            for (Int j = 1; j <= kMaxNodes; ++j) {
                s0_.GM(i, j, kSs) = 0.0;
                s0_.GMTRI(i, j, kSs) = 0.0;
                fill_.NZMAP(i, j, kSs) = i == j ? 1 : 0;
                fill_.NZWORK(i, j, kSs) = 0;
            }
        }
        auto& b = branches_;
        for (Int k = 1; k <= kBranchSlots; ++k) {
            for (auto* a : {&b.CBR, &b.CCBR, &b.CCBRD, &b.EBR, &b.EBRD, &b.GEQ}) (*a)(k, kSs) = 0.0;
            for (auto* a : {&b.SOURCE, &b.SWITCH, &b.IDEALBR, &b.DEFRDBR, &b.FLIPIDLBR, &b.OPENBR}) (*a)(k, kSs) = kFalse;
            b.IEF(k, kSs) = b.IET(k, kSs) = b.THISBR(k, kSs) = 0;
            b.BRCHG(k) = kFalse;
            spcial_.CBRSOL(k) = 0.0;
        }
        // A regular step of a run already under way.
        ctrl_.NSTEP = 1;
        ctrl_.FIRSTRUN = kFalse;
        s1_.RUNINIT = kFalse;
        s1_.FINSTEP = kFalse;
        options_.EXTRAPOLATE(kSs) = kTrue;
        io_.IUOUT = 6;
    }

    // Conductance g between nodes i and j (j = 0: to ground).
    void conductance(Int i, Int j, double g) {
        auto& gm = s0_.GM;
        gm(i, i, kSs) += g;
        y(i, i) += g;
        if (j == 0) return;
        gm(j, j, kSs) += g;
        gm(i, j, kSs) += g;
        gm(j, i, kSs) += g;
        y(j, j) += g;
        y(i, j) -= g;
        y(j, i) -= g;
        fill_.NZMAP(i, j, kSs) = fill_.NZMAP(j, i, kSs) = 1;
    }

    // A branch of zero impedance from f to t with source voltage e.
    Int ideal(Int f, Int t, double e = 0.0, bool is_switch = true) {
        const Int k = add_branch(f, t);
        auto& b = branches_;
        b.IDEALBR(k, kSs) = kTrue;
        b.SOURCE(k, kSs) = to_logical(e != 0.0 || !is_switch);
        b.EBR(k, kSs) = b.EBRD(k, kSs) = e;
        if (is_switch) list_switch(k);
        s0_.IDEALSS(kSs) = kTrue;
        return k;
    }

    // A switch branch that is not ideal, with conductance g.
    Int open_switch(Int f, Int t, double g) {
        const Int k = add_branch(f, t);
        branches_.GEQ(k, kSs) = g;
        list_switch(k);
        stamp_y(f, t, g);
        return k;
    }

    // Injection into node i.
    void inject(Int i, double a) { s0_.CA(i) = a; }

    // The rows as the triangularisation loads them before the ideal rows
    // are replaced: GMTRI = admittance matrix, NZWORK = NZMAP.
    void load_rows() const {
        for (Int i = 1; i <= n_; ++i) {
            for (Int j = 1; j <= n_; ++j) {
                s0_.GMTRI(i, j, kSs) = i == j ? s0_.GM(i, i, kSs) + s0_.GNORT(i, kSs) : -s0_.GM(i, j, kSs);
                fill_.NZWORK(i, j, kSs) = fill_.NZMAP(i, j, kSs);
            }
        }
    }

    // The node voltages and the currents of the ideal branches (in branch
    // order) by modified nodal analysis; the ideal branches must not form
    // loops.
    std::pair<std::vector<double>, std::vector<double>> oracle() const {
        std::vector<Int> ideal_branches;
        for (Int k = 1; k <= int2_.NBR(kSs); ++k) {
            if (is_true(branches_.IDEALBR(k, kSs))) ideal_branches.push_back(k);
        }
        const int m = static_cast<int>(ideal_branches.size());
        const int size = n_ + m;
        std::vector<double> a(static_cast<std::size_t>(size * size), 0.0);
        std::vector<double> rhs(static_cast<std::size_t>(size), 0.0);
        auto at = [&](int r, int c) -> double& { return a[static_cast<std::size_t>((r - 1) * size + (c - 1))]; };
        for (Int i = 1; i <= n_; ++i) {
            for (Int j = 1; j <= n_; ++j) at(i, j) = yv(i, j);
            rhs[static_cast<std::size_t>(i - 1)] = s0_.CA(i);
        }
        for (int q = 0; q < m; ++q) {
            const Int k = ideal_branches[static_cast<std::size_t>(q)];
            const Int f = branches_.IEF(k, kSs);
            const Int t = branches_.IET(k, kSs);
            const int col = n_ + q + 1;
            // The branch current leaves f and enters t; V(f) - V(t) = -EBR.
            if (f != 0) at(f, col) += 1.0, at(col, f) += 1.0;
            if (t != 0) at(t, col) -= 1.0, at(col, t) -= 1.0;
            rhs[static_cast<std::size_t>(col - 1)] = -branches_.EBR(k, kSs);
        }
        const std::vector<double> x = solve(a, rhs, size);
        return {std::vector<double>(x.begin(), x.begin() + n_), std::vector<double>(x.begin() + n_, x.end())};
    }

    Int nbus() const { return n_; }

private:
    Int add_branch(Int f, Int t) {
        const Int k = ++int2_.NBR(kSs);
        branches_.IEF(k, kSs) = f;
        branches_.IET(k, kSs) = t;
        if (f != 0 && t != 0) fill_.NZMAP(f, t, kSs) = fill_.NZMAP(t, f, kSs) = 1;
        return k;
    }
    void list_switch(Int k) {
        const Int n = ++branches_.NSWBR(kSs);
        branches_.SWBR(n, kSs) = k;
    }
    void stamp_y(Int f, Int t, double g) {
        if (f != 0) y(f, f) += g;
        if (t != 0) y(t, t) += g;
        if (f != 0 && t != 0) {
            y(f, t) -= g;
            y(t, f) -= g;
        }
    }
    double& y(Int i, Int j) { return y_[static_cast<std::size_t>((i - 1) * n_ + (j - 1))]; }
    double yv(Int i, Int j) const { return y_[static_cast<std::size_t>((i - 1) * n_ + (j - 1))]; }

    static std::vector<double> solve(std::vector<double> a, std::vector<double> b, int n) {
        auto at = [&](int r, int c) -> double& { return a[static_cast<std::size_t>(r * n + c)]; };
        for (int c = 0; c < n; ++c) {
            int p = c;
            for (int r = c + 1; r < n; ++r) {
                if (std::fabs(at(r, c)) > std::fabs(at(p, c))) p = r;
            }
            for (int k = 0; k < n; ++k) std::swap(at(c, k), at(p, k));
            std::swap(b[static_cast<std::size_t>(c)], b[static_cast<std::size_t>(p)]);
            for (int r = c + 1; r < n; ++r) {
                const double f = at(r, c) / at(c, c);
                for (int k = c; k < n; ++k) at(r, k) -= f * at(c, k);
                b[static_cast<std::size_t>(r)] -= f * b[static_cast<std::size_t>(c)];
            }
        }
        std::vector<double> x(static_cast<std::size_t>(n));
        for (int r = n - 1; r >= 0; --r) {
            double s = b[static_cast<std::size_t>(r)];
            for (int k = r + 1; k < n; ++k) s -= at(r, k) * x[static_cast<std::size_t>(k)];
            x[static_cast<std::size_t>(r)] = s / at(r, r);
        }
        return x;
    }

    Int n_;
    std::vector<double> y_;
};

// A grounded ladder of n nodes: every node to ground through 1 S, each
// neighbour pair through 0.5 S, node i fed with 0.1 i kA.
void ladder(Net& net) {
    for (Int i = 1; i <= net.nbus(); ++i) {
        net.conductance(i, 0, 1.0);
        if (i > 1) net.conductance(i - 1, i, 0.5);
        net.inject(i, 0.1 * i);
    }
}

// Factorises and solves subsystem 1 as the network step does, then
// recovers the ideal-branch currents into CBR (interpolation fraction 1).
void solve_step() {
    const Int ss = kSs;
    itriang_(&ss);
    const double xcount = 0.0;
    const Logical off = kFalse;
    slvnew_(&ss, &xcount, &off, &off, &off);
    const double x = 1.0;
    const Int none = 0;
    double cur = 0.0;
    idlcur_(&ss, &x, &none, &cur, &off, &off);
}

void expect_oracle(const Net& net) {
    const auto [v, i] = net.oracle();
    for (Int n = 1; n <= net.nbus(); ++n) {
        EXPECT_NEAR(spcial_.VSOL(n), v[static_cast<std::size_t>(n - 1)], 1e-10) << "node " << n;
    }
    std::size_t q = 0;
    for (Int k = 1; k <= int2_.NBR(kSs); ++k) {
        if (!is_true(branches_.IDEALBR(k, kSs))) continue;
        EXPECT_NEAR(branches_.CBR(k, kSs), i[q], 1e-10) << "branch " << k;
        EXPECT_NEAR(spcial_.CBRSOL(k), i[q], 1e-10) << "branch " << k;
        ++q;
    }
}

}  // namespace

TEST(IdealStart, TheStartRowDropsToTheLowerEndOfEveryStraddlingIdealBranch) {
    struct Case {
        const char* what;
        std::vector<std::pair<Int, Int>> ideal;  // in branch order
        Int mxinv;
        Int want;
    };
    const std::vector<Case> cases = {
        // 4-9 straddles 6: start at 4; then 2-4 straddles 4: start at 2.
        {"a chain found in two scans", {{2, 4}, {4, 9}}, 6, 2},
        {"a branch wholly below the start", {{3, 4}}, 6, 6},
        {"a branch wholly above the start", {{7, 9}}, 6, 6},
        {"branches to ground are not considered", {{3, 0}, {0, 2}}, 6, 6},
        {"start at the first row", {{2, 9}}, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Net net(10);
        net.conductance(1, 9, 1.0);  // a non-ideal branch is never considered
        for (auto [f, t] : c.ideal) net.ideal(f, t);
        s8_.MXINV(kSs) = c.mxinv;
        istnew_(&kSs);
        EXPECT_EQ(s8_.MXINV(kSs), c.want);
    }
    Net net(10);
    net.ideal(2, 9);
    s0_.IDEALSS(kSs) = kFalse;  // the subsystem's flag decides
    s8_.MXINV(kSs) = 5;
    istnew_(&kSs);
    EXPECT_EQ(s8_.MXINV(kSs), 5);
}

TEST(IdealRows, TheEliminatedRowBecomesAVoltageEquationAndItsBalanceMovesToTheTiedNode) {
    Net net(5);
    net.conductance(1, 0, 1.0);
    net.conductance(1, 2, 2.0);
    net.conductance(2, 3, 3.0);
    net.conductance(3, 0, 4.0);
    net.conductance(4, 5, 5.0);
    net.conductance(5, 0, 6.0);
    const Int sw = net.ideal(2, 4);               // lower end 2 = IEF is eliminated
    const Int src = net.ideal(0, 5, 1.0, false);  // to ground, from ground
    net.load_rows();
    const std::vector<double> row2{-2, 5, -3, 0, 0};
    const std::vector<double> row4{0, 0, 0, 5, -5};

    idlsrc_(&kSs);

    EXPECT_EQ(ideal_.NIDL2N(kSs), 1);
    EXPECT_EQ(ideal_.NIDL(kSs), 2);
    EXPECT_EQ(ideal_.IDLIST(1, kSs), sw);
    EXPECT_EQ(ideal_.IDLIST(2, kSs), -src);
    EXPECT_EQ(ideal_.IDFR(1), 2);
    EXPECT_EQ(ideal_.IDTO(1), 4);
    EXPECT_FALSE(branches_.FLIPIDLBR(sw, kSs));
    auto g = [](Int i, Int j) { return s0_.GMTRI(i, j, kSs); };
    for (Int j = 1; j <= 5; ++j) {
        EXPECT_EQ(g(2, j), j == 2 ? 1.0 : j == 4 ? -1.0 : 0.0) << j;
        EXPECT_EQ(g(4, j), row4[static_cast<std::size_t>(j - 1)] + row2[static_cast<std::size_t>(j - 1)]) << j;
        EXPECT_EQ(g(5, j), j == 5 ? 1.0 : 0.0) << j;
    }
    EXPECT_EQ(g(1, 1), 3.0);  // untouched
    EXPECT_EQ(temp3_.IDFIX(2), 1);
    EXPECT_EQ(temp3_.IDFIX(5), 1);
    EXPECT_EQ(temp3_.IDFIX(4), 0);
    // Row 4 takes row 2's pattern (columns 1 and 3); row 2 ties to 4.
    EXPECT_EQ(fill_.NZWORK(4, 1, kSs), 1);
    EXPECT_EQ(fill_.NZWORK(4, 3, kSs), 1);
    EXPECT_EQ(fill_.NZWORK(2, 4, kSs), 1);
}

TEST(IdealRows, TheOrientationFollowsTheLowerEndUnlessTheUpperRowWouldBeEmpty) {
    struct Case {
        const char* what;
        Int f, t;
        bool connect_upper;  // node 3 has a conductance of its own
        Int eliminated, tied;
        bool negative;
    };
    const std::vector<Case> cases = {
        {"from the lower end", 1, 3, true, 1, 3, false},
        {"to the lower end", 3, 1, true, 1, 3, true},
        {"upper end reached only through the ideal branch", 1, 3, false, 3, 1, true},
        {"the same, given the other way", 3, 1, false, 3, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Net net(3);
        net.conductance(1, 0, 1.0);
        net.conductance(1, 2, 1.0);
        net.conductance(2, 0, 1.0);
        if (c.connect_upper) net.conductance(3, 0, 2.0);
        const Int k = net.ideal(c.f, c.t);
        net.load_rows();
        idlsrc_(&kSs);
        EXPECT_EQ(ideal_.IDLIST(1, kSs), c.negative ? -k : k);
        EXPECT_EQ(branches_.FLIPIDLBR(k, kSs), to_logical(c.negative));
        EXPECT_EQ(ideal_.IDFR(1), c.eliminated);
        EXPECT_EQ(ideal_.IDTO(1), c.tied);
        EXPECT_EQ(s0_.GMTRI(c.eliminated, c.eliminated, kSs), 1.0);
        EXPECT_EQ(s0_.GMTRI(c.eliminated, c.tied, kSs), -1.0);
    }
}

TEST(IdealRows, APartialRefreshKeepsTheRowsAndOrientationOfIdealBranchesBelowTheStart) {
    Net net(6);
    for (Int i = 1; i <= 6; ++i) net.conductance(i, 0, 1.0);
    const Int low = net.ideal(2, 3);
    const Int high = net.ideal(5, 6);
    branches_.FLIPIDLBR(low, kSs) = kTrue;  // factorised earlier with node 3 eliminated
    net.load_rows();
    s0_.GMTRI(3, 3, kSs) = 0.25;  // stands for the factors of the rows below the start
    s8_.MXINV(kSs) = 4;
    idlsrc_(&kSs);
    EXPECT_EQ(ideal_.IDLIST(1, kSs), -low);
    EXPECT_EQ(ideal_.IDFR(1), 3);
    EXPECT_EQ(ideal_.IDTO(1), 2);
    EXPECT_EQ(ideal_.IDLIST(2, kSs), high);
    EXPECT_EQ(s0_.GMTRI(3, 3, kSs), 0.25);
    // Node 5 is tied to 6; row 6 takes row 5's balance.
    EXPECT_EQ(s0_.GMTRI(5, 5, kSs), 1.0);
    EXPECT_EQ(s0_.GMTRI(5, 6, kSs), -1.0);
    EXPECT_EQ(s0_.GMTRI(6, 5, kSs), 1.0);
    EXPECT_EQ(s0_.GMTRI(6, 6, kSs), 1.0);
}

TEST(IdealRows, AnIdealBranchAcrossTheStartRowIsAnInternalError) {
    Net net(8);
    for (Int i = 1; i <= 8; ++i) net.conductance(i, 0, 1.0);
    net.ideal(3, 8);
    net.load_rows();
    s8_.MXINV(kSs) = 5;
    const test::Ended e = test::run_capturing([] { idlsrc_(&kSs); });
    ASSERT_TRUE(e.aborted);
    EXPECT_EQ(e.routine, "IDLSRC");
    std::vector<std::string> want{" ERROR! Internal Problem in IDLSRC!", " BRANCH 1 AT NODES  3 AND 8"};
    const auto block = test::abort_block(0, "IDLSRC");
    want.insert(want.end(), block.begin(), block.end());
    EXPECT_EQ(e.lines, want);
}

TEST(IdealLoops, LoopsOfSwitchesAreRemovedFromTheListAndPass) {
    {
        SCOPED_TRACE("two switches in parallel");
        Net net(6);
        for (Int i = 1; i <= 6; ++i) net.conductance(i, 0, 1.0);
        const Int a = net.ideal(4, 6);
        net.ideal(4, 6);
        net.load_rows();
        const test::Ended e = test::run_capturing([] { idlsrc_(&kSs); });
        ASSERT_FALSE(e.aborted) << e.out;
        EXPECT_EQ(ideal_.NIDL(kSs), 2);
        EXPECT_EQ(ideal_.IDLIST(1, kSs), a);
        EXPECT_EQ(ideal_.IDLIST(2, kSs), 0);
    }
    {
        SCOPED_TRACE("a loop through ground");
        Net net(6);
        for (Int i = 1; i <= 6; ++i) net.conductance(i, 0, 1.0);
        const Int a = net.ideal(3, 5);
        const Int b = net.ideal(3, 0);
        net.ideal(5, 0);
        net.load_rows();
        const test::Ended e = test::run_capturing([] { idlsrc_(&kSs); });
        ASSERT_FALSE(e.aborted) << e.out;
        EXPECT_EQ(ideal_.IDLIST(1, kSs), a);
        EXPECT_EQ(ideal_.IDLIST(2, kSs), b);
        EXPECT_EQ(ideal_.IDLIST(3, kSs), 0);
        // Node 3 is tied to 5, which is held at ground.
        EXPECT_EQ(s0_.GMTRI(3, 5, kSs), -1.0);
        EXPECT_EQ(s0_.GMTRI(5, 5, kSs), 1.0);
        EXPECT_EQ(s0_.GMTRI(5, 3, kSs), 0.0);
    }
}

TEST(IdealLoops, AVoltageSourceInsideAnIdealLoopEndsTheRun) {
    struct Case {
        const char* what;
        std::vector<std::pair<Int, Int>> switches;
        std::pair<Int, Int> source;
        std::string between;
    };
    const std::vector<Case> cases = {
        {"in parallel with a closed switch", {{4, 6}}, {4, 6}, " between nodes:  4 & 6 in ss  1"},
        {"in a loop through ground", {{3, 0}}, {0, 3}, " between nodes:  0 & 3 in ss  1"},
        {"closing a triangle", {{1, 2}, {2, 3}}, {3, 1}, " between nodes:  3 & 1 in ss  1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Net net(6);
        for (Int i = 1; i <= 6; ++i) net.conductance(i, 0, 1.0);
        for (auto [f, t] : c.switches) net.ideal(f, t);
        net.ideal(c.source.first, c.source.second, 1.0, false);
        net.load_rows();
        const test::Ended e = test::run_capturing([] { idlsrc_(&kSs); });
        ASSERT_TRUE(e.aborted) << e.out;
        EXPECT_EQ(e.routine, "SCTEST");
        std::vector<std::string> want{" Short circuited voltage source", c.between};
        const auto block = test::abort_block(0, "SCTEST");
        want.insert(want.end(), block.begin(), block.end());
        EXPECT_EQ(e.lines, want);
    }
}

TEST(IdealLoops, ASourceOnABranchHangingOffALoopPasses) {
    Net net(4);
    for (Int i = 1; i <= 4; ++i) net.conductance(i, 0, 1.0);
    net.ideal(1, 2);
    net.ideal(1, 2);
    net.ideal(2, 3, 1.0, false);
    const test::Ended e = test::run_capturing([] { sctest_(&kSs); });
    EXPECT_FALSE(e.aborted) << e.out;
    EXPECT_EQ(e.out, "");
}

TEST(IdealSolution, AClosedIdealSwitchTiesItsNodesAndCarriesTheBalanceOfTheEliminatedNode) {
    Net net(8);
    ladder(net);
    const Int sw = net.ideal(3, 8);
    net.open_switch(3, 6, 0.3);  // a non-ideal switch at the eliminated node
    net.open_switch(8, 2, 0.2);  // and one at the node it is tied to
    solve_step();
    EXPECT_DOUBLE_EQ(spcial_.VSOL(3), spcial_.VSOL(8));
    expect_oracle(net);
    // Row 3 was eliminated: the switch current is the balance of node 3.
    const auto v = [](Int n) { return spcial_.VSOL(n); };
    const double leaving = 1.0 * v(3) + 0.5 * (v(3) - v(2)) + 0.5 * (v(3) - v(4)) + 0.3 * (v(3) - v(6));
    EXPECT_NEAR(branches_.CBR(sw, kSs), s0_.CA(3) - leaving, 1e-12);
}

TEST(IdealSolution, IdealSourcesInSeriesAddTheirVoltagesThroughTheOffsets) {
    Net net(8);
    ladder(net);
    // 5-8 first, so that 3-5 is re-tied to 8 through node 5's offset.
    net.ideal(5, 8, 0.7);
    net.ideal(3, 5, -0.4);
    solve_step();
    const auto v = [](Int n) { return spcial_.VSOL(n); };
    EXPECT_NEAR(v(5) - v(8), -0.7, 1e-12);
    EXPECT_NEAR(v(3) - v(5), 0.4, 1e-12);
    expect_oracle(net);
}

TEST(IdealSolution, ASourceFromGroundFixesTheNodesTiedToItsNode) {
    Net net(8);
    ladder(net);
    net.ideal(3, 8);
    net.ideal(0, 3, 2.0, false);  // V(3) = 2 kV
    net.ideal(6, 0, 0.5, false);  // V(6) = -0.5 kV
    solve_step();
    EXPECT_NEAR(spcial_.VSOL(3), 2.0, 1e-12);
    EXPECT_NEAR(spcial_.VSOL(8), 2.0, 1e-12);
    EXPECT_NEAR(spcial_.VSOL(6), -0.5, 1e-12);
    expect_oracle(net);
}

TEST(IdealSolution, OfTwoSwitchesInParallelTheOneSolvedFirstCarriesAllTheCurrent) {
    Net single(6);
    ladder(single);
    const Int one = single.ideal(4, 6);
    solve_step();
    const double total = branches_.CBR(one, kSs);
    const double v4 = spcial_.VSOL(4);
    ASSERT_NE(total, 0.0);

    Net pair(6);
    ladder(pair);
    const Int a = pair.ideal(4, 6);
    const Int b = pair.ideal(4, 6);
    solve_step();
    EXPECT_NEAR(spcial_.VSOL(4), v4, 1e-12);
    EXPECT_DOUBLE_EQ(spcial_.VSOL(4), spcial_.VSOL(6));
    // The last branch of the list is taken first.
    EXPECT_NEAR(branches_.CBR(b, kSs), total, 1e-12);
    EXPECT_NEAR(branches_.CBR(a, kSs), 0.0, 1e-12);
}

TEST(IdealCurrents, InterpolateCurrentAndHistoryOrReturnOneBranchCurrent) {
    Net net(4);
    ladder(net);
    const Int plain = net.ideal(2, 3);
    const Int defined = net.ideal(1, 2);
    branches_.DEFRDBR(defined, kSs) = kTrue;
    for (Int k : {plain, defined}) {
        branches_.CBR(k, kSs) = 1.0;
        branches_.CCBR(k, kSs) = 4.0;
        branches_.CCBRD(k, kSs) = 2.0;
    }
    const Int ss = kSs;
    itriang_(&ss);
    const double xcount = 0.0;
    const Logical off = kFalse;
    const Logical on = kTrue;
    slvnew_(&ss, &xcount, &off, &off, &off);
    const auto [v, i] = net.oracle();  // branch order: plain, defined

    double cur = -99.0;
    const double x = 0.25;
    const Int which = defined;
    idlcur_(&ss, &x, &which, &cur, &off, &off);
    EXPECT_NEAR(cur, i[1], 1e-12);
    EXPECT_EQ(branches_.CBR(defined, kSs), 1.0);  // only the current is returned

    const Int none = 0;
    idlcur_(&ss, &x, &none, &cur, &off, &off);
    EXPECT_NEAR(branches_.CBR(plain, kSs), 1.0 + (i[0] - 1.0) * 0.25, 1e-12);
    EXPECT_NEAR(branches_.CBR(defined, kSs), 1.0 + (i[1] - 1.0) * 0.25, 1e-12);
    EXPECT_DOUBLE_EQ(branches_.CCBR(plain, kSs), 2.5);
    EXPECT_DOUBLE_EQ(branches_.CCBR(defined, kSs), 4.0);

    // An instantaneous solution leaves the history current alone.
    idlcur_(&ss, &x, &none, &cur, &off, &on);
    EXPECT_DOUBLE_EQ(branches_.CCBR(plain, kSs), 2.5);

    // At the end of the interval the current is the solution's to the last
    // digit, whatever the branch held before (a run resumed from a snapshot
    // holds another value there than the run it continues).
    const double whole = 1.0;
    const Int which_plain = plain;
    double solved = 0.0;
    idlcur_(&ss, &whole, &which_plain, &solved, &off, &off);
    for (const double before : {1e10, 0.1, 0.0}) {
        branches_.CBR(plain, kSs) = before;
        idlcur_(&ss, &whole, &none, &cur, &off, &on);
        EXPECT_EQ(branches_.CBR(plain, kSs), solved) << before;
    }

    // Without ideal branches nothing is done.
    s0_.IDEALSS(kSs) = kFalse;
    cur = -99.0;
    idlcur_(&ss, &x, &which, &cur, &off, &off);
    EXPECT_EQ(cur, -99.0);
}

TEST(IdealCurrents, LoopsThatCannotBeResolvedEndTheRun) {
    struct Case {
        const char* what;
        std::vector<std::pair<Int, Int>> switches;
        std::vector<std::string> message;
    };
    const std::vector<Case> cases = {
        {"three switches forming a triangle", {{1, 2}, {2, 3}, {3, 1}}, {" IDLCUR: Ideal loop processing incomplete"}},
        {"two separate pairs in parallel",
         {{1, 2}, {1, 2}, {4, 5}, {4, 5}},
         {" MORE THAN  1 LOOPS ENTIRELY", " CONSISTING OF IDEAL CLOSED SWITCHES!"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Net net(6);
        ladder(net);
        for (auto [f, t] : c.switches) net.ideal(f, t);
        const Int ss = kSs;
        const double x = 1.0;
        const Int none = 0;
        double cur = 0.0;
        const Logical off = kFalse;
        const test::Ended e = test::run_capturing([&] { idlcur_(&ss, &x, &none, &cur, &off, &off); });
        ASSERT_TRUE(e.aborted) << e.out;
        EXPECT_EQ(e.routine, "IDLCUR");
        std::vector<std::string> want = c.message;
        const auto block = test::abort_block(0, "IDLCUR");
        want.insert(want.end(), block.begin(), block.end());
        EXPECT_EQ(e.lines, want);
    }
}

TEST(IdealCurrents, ALoopWithABranchHangingOffItIsResolved) {
    // The pair 1-2 with a branch 2-3: the branch is peeled first, the pair
    // is the one loop.
    Net single(4);
    ladder(single);
    single.ideal(1, 2);
    single.ideal(2, 3);
    solve_step();
    const auto [v, i] = single.oracle();

    Net again(4);
    ladder(again);
    const Int a = again.ideal(1, 2);
    const Int b = again.ideal(1, 2);
    const Int c = again.ideal(2, 3);
    solve_step();
    EXPECT_NEAR(branches_.CBR(c, kSs), i[1], 1e-10);
    EXPECT_NEAR(branches_.CBR(a, kSs) + branches_.CBR(b, kSs), i[0], 1e-10);
    EXPECT_NEAR(branches_.CBR(a, kSs) * branches_.CBR(b, kSs), 0.0, 1e-20);
}
