/*
 * Stamps each test network twice, once into the global solver records and once into a private
 * dense matrix, so that the solver under test can be checked against an independent answer. Stamps
 * accumulate in both places, so the records must be reset before a builder is made. The dense
 * matrix and a right-hand side then go to a pivoting elimination, whose result serves as the
 * reference.
 */
#include "network_fixture.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "network/records.h"

namespace korva::test {

// A must be nonsingular. The indices here are 0-based, unlike the 1-based DenseSystem::at.
std::vector<double> dense_solve(const DenseSystem& A, const std::vector<double>& b) {
    const int n = A.n;
    std::vector<double> m(A.a);
    std::vector<double> x(b);
    auto at = [&](int i, int j) -> double& { return m[static_cast<std::size_t>(i * n + j)]; };
    for (int k = 0; k < n; ++k) {
        int p = k;
        for (int i = k + 1; i < n; ++i) {
            // The strict comparison keeps the upper row on a tie.
            if (std::fabs(at(i, k)) > std::fabs(at(p, k))) p = i;
        }
        if (p != k) {
            for (int j = 0; j < n; ++j) std::swap(at(k, j), at(p, j));
            // The right-hand side follows its row, so x comes out in the original node order.
            std::swap(x[static_cast<std::size_t>(k)], x[static_cast<std::size_t>(p)]);
        }
        for (int i = k + 1; i < n; ++i) {
            const double f = at(i, k) / at(k, k);
            if (f == 0.0) continue;
            for (int j = k; j < n; ++j) at(i, j) -= f * at(k, j);
            x[static_cast<std::size_t>(i)] -= f * x[static_cast<std::size_t>(k)];
        }
    }
    for (int i = n - 1; i >= 0; --i) {
        double s = x[static_cast<std::size_t>(i)];
        for (int j = i + 1; j < n; ++j) s -= at(i, j) * x[static_cast<std::size_t>(j)];
        x[static_cast<std::size_t>(i)] = s / at(i, i);
    }
    return x;
}

NetworkBuilder::NetworkBuilder(Int ss, Int nbus) : ss_(ss), nbus_(nbus) {
    A_.n = nbus;
    A_.a.assign(static_cast<std::size_t>(nbus) * static_cast<std::size_t>(nbus), 0.0);
    s0_.NBUS(ss) = nbus;
    if (int2_.NSS < ss) int2_.NSS = ss;
}

void NetworkBuilder::conductance(Int i, Int j, double g) {
    if (j == 0 || i == 0) {
        // One of the two is 0, so the sum is the other node: (5, 0) gives 5.
        const Int n = i + j;
        s0_.GM(n, n, ss_) += g;
        A_.at(n, n) += g;
        return;
    }
    // GM takes off-diagonal conductances with a plus sign, while the dense matrix holds them
    // negated.
    s0_.GM(i, j, ss_) += g;
    s0_.GM(j, i, ss_) += g;
    s0_.GM(i, i, ss_) += g;
    s0_.GM(j, j, ss_) += g;
    fill_.NZMAP(i, j, ss_) = 1;
    fill_.NZMAP(j, i, ss_) = 1;
    A_.at(i, i) += g;
    A_.at(j, j) += g;
    A_.at(i, j) -= g;
    A_.at(j, i) -= g;
}

Int NetworkBuilder::switch_branch(Int f, Int t, double geq) {
    // The branch goes to the switch list and not to GM; at most one of f and t may be 0.
    const Int b = add_switch_branch(ss_, f, t, geq);
    if (f != 0 && t != 0) {
        A_.at(f, f) += geq;
        A_.at(t, t) += geq;
        A_.at(f, t) -= geq;
        A_.at(t, f) -= geq;
    } else {
        const Int n = f + t;
        A_.at(n, n) += geq;
    }
    return b;
}

void NetworkBuilder::norton_conductance(Int i, double g) {
    // This assigns while the dense diagonal adds, so call it once per node.
    s0_.GNORT(i, ss_) = g;
    A_.at(i, i) += g;
}

void random_network(NetworkBuilder& net, double density, std::mt19937& rng) {
    std::uniform_real_distribution<double> coin(0.0, 1.0);
    std::uniform_real_distribution<double> branch_g(0.1, 10.0);
    std::uniform_real_distribution<double> ground_g(0.01, 1.0);
    const Int n = net.nbus();
    for (Int i = 1; i <= n; ++i) {
        for (Int j = i + 1; j <= n; ++j) {
            if (coin(rng) < density) net.conductance(i, j, branch_g(rng));
        }
        net.conductance(i, 0, ground_g(rng));
    }
    std::uniform_int_distribution<Int> node(1, n);
    const int nsw = std::min<int>(n, 3);
    for (int k = 0; k < nsw; ++k) {
        const Int f = node(rng);
        Int t = node(rng);
        // A switch drawn with equal ends goes to ground, which with n = 1 is the case for its
        // single switch.
        if (t == f) t = 0;
        net.switch_branch(f, t, branch_g(rng));
    }
}

double max_abs(const std::vector<double>& v) {
    double m = 0.0;
    for (double x : v) m = std::max(m, std::fabs(x));
    return m;
}

}  // namespace korva::test
