// case-single-phase-power: a 60 Hz single-phase source feeds an R-L load
// with a capacitor bank over a short feeder (the circuit is drawn in
// Main.dta).

#include "single_phase_power_page.h"

namespace {

using korva::cases::SinglePhasePowerPage;

// Source in module branch 1; load bus page node 2; the R-L load in
// module branch 3.
constexpr SinglePhasePowerPage kMain{
    .claims = {.saved_doubles = 44, .channels = 6, .page_nodes = 2, .branches = 4},
    .source_branch = 1,
    .load_node = 2,
    .load_branch = 3};

}  // namespace

extern "C" int dsdyn_() {
    korva::cases::single_phase_power_network_side(kMain);
    return 0;
}

extern "C" int dsout_() {
    korva::cases::single_phase_power_output_side(kMain);
    return 0;
}
