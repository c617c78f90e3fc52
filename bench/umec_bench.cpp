// The step of the transformer fixture case (tests/transformers/fixture): a
// 230 kV source behind 1 ohm + 20 mH per phase, a wye-delta bank with its
// magnetising branch, and a single-phase UMEC core of type 3 whose
// saturation is on from the start (its flux passes the knee of its curve
// twice a period), read from the fixture's own case files and stepped as
// the run loop steps it, without output files.
//
//   FixtureStep   one step, from 30 ms on (the source's ramp is over and the
//                 core enters and leaves saturation every half period);
//                 counters: the core's changes of segment and the solutions
//                 of the subsystem per step.
#include <benchmark/benchmark.h>

#include "kernel/records.h"
#include "network/records.h"
#include "case_steps.h"

using namespace korva;

namespace {

// One step, out of line so that a profiler can count what the steps cost.
[[gnu::noinline]] void fixture_step() { bench::step(); }

void FixtureStep(benchmark::State& state) {
    bench::start_case(KORVA_CASE_DIR, "korva_umec_bench", "fixture.map", {"Main.dta", "fixture.map"});
    for (int k = 0; k < 600; ++k) bench::step();
    double steps = 0.0;
    double changes = 0.0;
    Int saturated_before = umec_.UMSATD(1, 4);
    for (auto _ : state) {
        fixture_step();
        steps += 1.0;
        const Int saturated = umec_.UMSATD(1, 4);
        changes += saturated != saturated_before ? 1.0 : 0.0;
        saturated_before = saturated;
    }
    state.counters["limb_knee_crossings_per_1000_steps"] = 1000.0 * changes / steps;
}
BENCHMARK(FixtureStep);

}  // namespace

BENCHMARK_MAIN();
