// Steps per second of the network solution on a 200-node R-L-C ladder made
// of four subsystems of 50 nodes each:
//   Step/no_switching      no matrix change: the factors stay valid;
//   Step/change_last_node  a switch at node 50 of every subsystem changes
//                          every step: refactorised from row 50 (MXINV = 50);
//   Step/change_first_node a switch at node 1 of every subsystem changes every
//                          step: refactorised in full (MXINV = 1);
//   DenseStep/per_subsystem  the step without matrix change plus, for every
//                          subsystem, a dense LU with partial pivoting of its
//                          whole 50 x 50 matrix and a solve, as a solver that
//                          refactorises densely after every change would do;
//   DenseStep/whole_network  the same with one dense LU of the whole
//                          200 x 200 network matrix;
//   Refactor/from_last_row, Refactor/from_first_row  the refactorisation of
//                          the four subsystems alone, from row 50 and from
//                          row 1;
//   FiniteCheck            the check of every step that the solution of
//                          the four subsystems is finite, alone.
// Before timing, a run of steps with partial refactorisation is checked to
// give bit for bit the node voltages and branch currents of the same run
// refactorised in full.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "kernel/records.h"
#include "network/finite_check.h"
#include "network/records.h"
#include "network/routines.h"
#include "network/sparse.h"
#include "network/switch_service.h"
#include "support/network_records.h"

using namespace korva;

extern "C" {
// The case's step routines; the benchmark drives the network step alone.
int dsdyn_() { return 0; }
int dsout_() { return 0; }
}

namespace {

constexpr Int kSubsystems = 4;
constexpr Int kNodes = 50;  // per subsystem
constexpr double kDelt = 50e-6;
constexpr double kSwitchOpen = 1e-6;
constexpr double kSwitchClosed = 1.0;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "network_bench: %s\n", what);
    std::abort();
}

// The ladder: node k to k+1 through 0.5 ohm + 1 mH, every node to ground
// through 1 ohm + 1 uF and through 1 kohm, a Norton source at node 1 and
// two switches to ground, at the first and at the last node.
struct Ladder {
    Int first_switch[kSubsystems + 1];
    Int last_switch[kSubsystems + 1];
    Int nstep = 0;

    Ladder() {
        test::reset_network_records();
        s1_.DELT = kDelt;
        int2_.NSS = kSubsystems;
        for (Int m = 1; m <= kSubsystems; ++m) {
            s0_.NBUS(m) = kNodes;
            for (Int k = 1; k < kNodes; ++k) test::add_rlc_branch(m, k, k + 1, 0.5, 1e-3, 0.0, kDelt);
            for (Int k = 1; k <= kNodes; ++k) {
                test::add_rlc_branch(m, k, 0, 1.0, 0.0, 1.0, kDelt);
                test::add_rlc_branch(m, k, 0, 1000.0, 0.0, 0.0, kDelt);
            }
            first_switch[m] = test::add_switch_branch(m, 1, 0, kSwitchOpen);
            last_switch[m] = test::add_switch_branch(m, kNodes, 0, kSwitchOpen);
        }
    }

    // One step: the injections, then the network solution and the check
    // that it is finite, as the time step takes them.
    void step() {
        ctrl_.NSTEP = nstep;
        s1_.TIME = nstep * kDelt;
        s1_.DATAINIT = s1_.RUNINIT = to_logical(nstep == 0);
        for (Int m = 1; m <= kSubsystems; ++m) {
            s0_.CNORT(1, m) = std::sin(2.0 * M_PI * 50.0 * s1_.TIME + m);
            s0_.GNORT(1, m) = 0.01;
        }
        intsolvi_();
        network::require_finite_solution();
        ++nstep;
    }

    // Toggles the switch at node `node` (1 or kNodes) of every subsystem and
    // lowers MXINV as the switch service does; `full` refactorises in full.
    void toggle(Int node, bool full) {
        for (Int m = 1; m <= kSubsystems; ++m) {
            const Int b = node == 1 ? first_switch[m] : last_switch[m];
            double& g = branches_.GEQ(b, m);
            g = g == kSwitchOpen ? kSwitchClosed : kSwitchOpen;
            const Int n1 = branches_.IEF(b, m);
            const Int n2 = branches_.IET(b, m);
            setmxinv_(&m, &n1, &n2);
            if (full) s8_.MXINV(m) = 1;
        }
    }
};

struct RunResult {
    std::vector<double> vnode;
    std::vector<double> cbr;
    RunResult() {
        for (Int m = 1; m <= kSubsystems; ++m) {
            for (Int k = 1; k <= kNodes; ++k) vnode.push_back(s0_.VNODE(k, m));
            for (Int b = 1; b <= int2_.NBR(m); ++b) cbr.push_back(branches_.CBR(b, m));
        }
    }
    bool operator==(const RunResult& o) const {
        return vnode.size() == o.vnode.size() && cbr.size() == o.cbr.size() &&
               std::memcmp(vnode.data(), o.vnode.data(), vnode.size() * sizeof(double)) == 0 &&
               std::memcmp(cbr.data(), o.cbr.data(), cbr.size() * sizeof(double)) == 0;
    }
};

// Partial refactorisation must give the results of a full one, bit for bit.
void check_partial_equals_full() {
    for (const Int node : {Int{1}, kNodes}) {
        RunResult runs[2];
        for (int full = 0; full < 2; ++full) {
            Ladder ladder;
            for (int n = 0; n < 200; ++n) {
                if (n > 0 && n % 3 != 0) ladder.toggle(node, full != 0);
                ladder.step();
            }
            runs[full] = RunResult();
        }
        if (!(runs[0] == runs[1])) fail("partial and full refactorisation differ");
        if (runs[0].vnode.empty() || runs[0].vnode[0] == 0.0) fail("the ladder carries no voltage");
    }
}

// Dense LU with partial pivoting of an n x n column-major matrix, in place,
// then the solution of A x = b into b.
void dense_lu_solve(std::vector<double>& a, std::vector<int>& piv, std::vector<double>& b, int n) {
    auto A = [&](int i, int j) -> double& { return a[static_cast<std::size_t>(i + n * j)]; };
    for (int k = 0; k < n; ++k) {
        int p = k;
        for (int i = k + 1; i < n; ++i) {
            if (std::fabs(A(i, k)) > std::fabs(A(p, k))) p = i;
        }
        piv[static_cast<std::size_t>(k)] = p;
        if (p != k) {
            for (int j = 0; j < n; ++j) std::swap(A(k, j), A(p, j));
        }
        const double inv = 1.0 / A(k, k);
        for (int i = k + 1; i < n; ++i) A(i, k) *= inv;
        for (int j = k + 1; j < n; ++j) {
            const double u = A(k, j);
            if (u == 0.0) continue;
            for (int i = k + 1; i < n; ++i) A(i, j) -= A(i, k) * u;
        }
    }
    for (int k = 0; k < n; ++k) std::swap(b[static_cast<std::size_t>(k)], b[static_cast<std::size_t>(piv[static_cast<std::size_t>(k)])]);
    for (int j = 0; j < n; ++j) {
        const double x = b[static_cast<std::size_t>(j)];
        for (int i = j + 1; i < n; ++i) b[static_cast<std::size_t>(i)] -= A(i, j) * x;
    }
    for (int j = n - 1; j >= 0; --j) {
        b[static_cast<std::size_t>(j)] /= A(j, j);
        const double x = b[static_cast<std::size_t>(j)];
        for (int i = 0; i < j; ++i) b[static_cast<std::size_t>(i)] -= A(i, j) * x;
    }
}

// The nodal matrix of subsystem m (GM, Norton and switch conductances) into
// rows and columns offset..offset+kNodes-1 of an n x n column-major matrix.
void load_dense(std::vector<double>& a, int n, Int m, int offset) {
    for (Int j = 1; j <= kNodes; ++j) {
        for (Int i = 1; i <= kNodes; ++i) {
            a[static_cast<std::size_t>(offset + i - 1 + n * (offset + j - 1))] = i == j ? s0_.GM(i, i, m) : -s0_.GM(i, j, m);
        }
        a[static_cast<std::size_t>(offset + j - 1 + n * (offset + j - 1))] += s0_.GNORT(j, m);
    }
    for (Int k = 1; k <= branches_.NSWBR(m); ++k) {
        const Int b = branches_.SWBR(k, m);
        const Int f = branches_.IEF(b, m);
        a[static_cast<std::size_t>(offset + f - 1 + n * (offset + f - 1))] += branches_.GEQ(b, m);
    }
}

void BM_Step(benchmark::State& state, Int change_node) {
    Ladder ladder;
    for (int n = 0; n < 10; ++n) ladder.step();
    for (auto _ : state) {
        if (change_node != 0) ladder.toggle(change_node, false);
        ladder.step();
    }
    state.counters["steps/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// The step without matrix change plus the dense refactorisation and solve
// that a dense solver needs after every change.
void BM_DenseStep(benchmark::State& state, bool whole_network) {
    Ladder ladder;
    for (int n = 0; n < 10; ++n) ladder.step();
    const int n = whole_network ? kSubsystems * kNodes : kNodes;
    std::vector<double> a(static_cast<std::size_t>(n) * static_cast<std::size_t>(n), 0.0);
    std::vector<int> piv(static_cast<std::size_t>(n));
    std::vector<double> b(static_cast<std::size_t>(n));
    for (auto _ : state) {
        ladder.step();
        if (whole_network) {
            std::fill(a.begin(), a.end(), 0.0);
            for (Int m = 1; m <= kSubsystems; ++m) {
                load_dense(a, n, m, (m - 1) * kNodes);
                for (Int i = 1; i <= kNodes; ++i) b[static_cast<std::size_t>((m - 1) * kNodes + i - 1)] = s0_.CA(i);
            }
            dense_lu_solve(a, piv, b, n);
        } else {
            for (Int m = 1; m <= kSubsystems; ++m) {
                load_dense(a, n, m, 0);
                for (Int i = 1; i <= kNodes; ++i) b[static_cast<std::size_t>(i - 1)] = s0_.CA(i);
                dense_lu_solve(a, piv, b, n);
            }
        }
        benchmark::DoNotOptimize(b.data());
    }
    state.counters["steps/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_Refactor(benchmark::State& state, Int mxinv) {
    Ladder ladder;
    for (int n = 0; n < 10; ++n) ladder.step();
    for (auto _ : state) {
        for (Int m = 1; m <= kSubsystems; ++m) {
            s8_.MXINV(m) = mxinv;
            itriang_(&m);
        }
    }
    state.counters["refactorisations/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kSubsystems, benchmark::Counter::kIsRate);
}

void BM_FiniteCheck(benchmark::State& state) {
    Ladder ladder;
    for (int n = 0; n < 10; ++n) ladder.step();
    for (auto _ : state) {
        network::require_finite_solution();
        benchmark::ClobberMemory();
    }
    state.counters["checks/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK_CAPTURE(BM_Step, no_switching, Int{0});
BENCHMARK_CAPTURE(BM_Step, change_last_node, kNodes);
BENCHMARK_CAPTURE(BM_Step, change_first_node, Int{1});
BENCHMARK_CAPTURE(BM_DenseStep, per_subsystem, false);
BENCHMARK_CAPTURE(BM_DenseStep, whole_network, true);
BENCHMARK_CAPTURE(BM_Refactor, from_last_row, kNodes);
BENCHMARK_CAPTURE(BM_Refactor, from_first_row, Int{1});
BENCHMARK(BM_FiniteCheck);

int main(int argc, char** argv) {
    check_partial_equals_full();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
