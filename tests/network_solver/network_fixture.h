// Helpers of the network solver tests: stamping networks into the network
// records alongside an independent dense copy of the nodal matrix, and a
// dense reference solve.
#pragma once

#include <random>
#include <vector>

#include "kernel/shared_types.h"
#include "support/network_records.h"

namespace korva::test {

// Dense nodal matrix A (row-major, n x n) with A v = b the nodal equations.
struct DenseSystem {
    int n = 0;
    std::vector<double> a;
    double& at(int i, int j) { return a[static_cast<std::size_t>((i - 1) * n + (j - 1))]; }
    double at(int i, int j) const { return a[static_cast<std::size_t>((i - 1) * n + (j - 1))]; }
};

// Solution of A x = b by Gaussian elimination with partial pivoting on a
// copy of A.
std::vector<double> dense_solve(const DenseSystem& A, const std::vector<double>& b);

// Stamps a subsystem's network both into the records (GM, NZMAP, the switch
// list) and into a dense matrix.
class NetworkBuilder {
public:
    NetworkBuilder(Int ss, Int nbus);

    // Conductance g between nodes i and j (j = 0: to ground), stamped into GM.
    void conductance(Int i, Int j, double g);
    // A switch branch between nodes f and t (either may be 0) with present
    // conductance geq; returns its branch number.
    Int switch_branch(Int f, Int t, double geq);
    // Norton conductance of node i (GNORT).
    void norton_conductance(Int i, double g);

    const DenseSystem& dense() const { return A_; }
    Int ss() const { return ss_; }
    Int nbus() const { return nbus_; }

private:
    Int ss_;
    Int nbus_;
    DenseSystem A_;
};

// A random symmetric network of `nbus` nodes: each pair joined with
// probability `density` (conductances 0.1 .. 10 S), every node grounded
// through 0.01 .. 1 S, and a few switch branches; strictly diagonally
// dominant.
void random_network(NetworkBuilder& net, double density, std::mt19937& rng);

// Largest magnitude of a vector.
double max_abs(const std::vector<double>& v);

}  // namespace korva::test
