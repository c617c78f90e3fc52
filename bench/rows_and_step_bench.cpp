// Output rows and the step of a case program.
//
//   Row/writer       one output row of 7 values (the time and six channels)
//                    formatted by the output files' field writer;
//   Row/run_time     the same row through internal writes of the formatted
//                    I/O run time, one per field (how rows were written
//                    before the field writer);
//   CaseStep         one step of case-three-phase-power (its own case files,
//                    read by the real case reader) without output: the case
//                    code and the network solution, as the run loop calls
//                    them.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "casefiles/records.h"
#include "casefiles/routines.h"
#include "kernel/fio.h"
#include "kernel/records.h"
#include "kernel/routines.h"
#include "lines/records.h"
#include "network/records.h"
#include "case_steps.h"

using namespace korva;

namespace {

constexpr int kWidth = 23;
constexpr int kValues = 7;

// Values of the kind a run writes: a time, voltages, currents, powers.
std::array<double, kValues> row_values(int k) {
    const double t = k * 50e-6;
    return {t,
            169.70554836 * std::sin(376.99 * t),
            -0.25831 * std::cos(376.99 * t + 0.3),
            41.3 + 1e-3 * std::sin(7.0 * t),
            0.0,
            -3.75e-7 * k,
            1.2345678901234e5 / (k + 1)};
}

void Row_writer(benchmark::State& state) {
    std::array<char, kValues * (kWidth + 1)> row;
    int k = 0;
    for (auto _ : state) {
        const auto v = row_values(k++ & 1023);
        char* p = row.data();
        for (double x : v) {
            fio::format_g23_14(x, std::span<char, kWidth>(p, kWidth));
            p[kWidth] = ' ';
            p += kWidth + 1;
        }
        benchmark::DoNotOptimize(row.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(Row_writer);

void Row_run_time(benchmark::State& state) {
    std::array<char, kValues * (kWidth + 1)> row;
    int k = 0;
    for (auto _ : state) {
        const auto v = row_values(k++ & 1023);
        char* p = row.data();
        for (double x : v) {
            fio::format_record_into("(g23.14)", {x}, std::span<char>(p, kWidth));
            p[kWidth] = ' ';
            p += kWidth + 1;
        }
        benchmark::DoNotOptimize(row.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(Row_run_time);

// One step, out of line so that a profiler can count what the steps cost.
[[gnu::noinline]] void case_step() { bench::step(); }

void CaseStep(benchmark::State& state) {
    bench::start_case(KORVA_CASE_DIR, "korva_step_bench", "case-three-phase-power.map",
                      {"Main.dta", "case-three-phase-power.map"});
    for (int k = 0; k < 100; ++k) bench::step();
    for (auto _ : state) case_step();
    state.counters["va"] = s4_.PGB(6);
}
BENCHMARK(CaseStep);

}  // namespace

BENCHMARK_MAIN();
