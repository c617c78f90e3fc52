// Helpers of the network solver tests: clearing the network records,
// stamping networks into them alongside an independent dense copy of the
// nodal matrix, a dense reference solve, and running engine code while
// capturing what it prints and whether it ended the run.
#pragma once

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "kernel/shared_types.h"

namespace korva::test {

// Clears every record the network solution reads or writes and puts the
// run clock on the first step of a start from data (NSTEP 0, RUNINIT and
// DATAINIT set, FIRSTRUN set, FINSTEP clear).
void reset_network_records();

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

// What a call printed, and whether (and under which name) it ended the run.
struct Ended {
    bool aborted = false;
    std::string routine;
    std::vector<std::string> lines;  // without trailing blanks
};
Ended run_capturing(const std::function<void()>& f);

// True when `want` stands in `lines` as consecutive lines.
bool has_block(const std::vector<std::string>& lines, const std::vector<std::string>& want);
// Number of lines equal to `line`.
int count_lines(const std::vector<std::string>& lines, const std::string& line);

}  // namespace korva::test
