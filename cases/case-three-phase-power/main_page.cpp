// case-three-phase-power: a three-phase source feeding a three-phase load
// over a short line (the circuit is drawn in Main.dta).

#include "three_phase_power_page.h"

namespace {

using korva::cases::ThreePhasePowerPage;

// Load bus: page nodes 4, 5, 6; sources in module branches 4, 3, 1; the
// lines 5, 6, 2 carry the load currents.
constexpr ThreePhasePowerPage kMain{
    .claims = {.saved_doubles = 10, .channels = 6, .page_nodes = 6, .branches = 12},
    .load_node = {4, 5, 6},
    .source_branch = {4, 3, 1},
    .load_current_branch = {5, 6, 2}};

}  // namespace

extern "C" int dsdyn_() {
    korva::cases::three_phase_power_network_side(kMain);
    return 0;
}

extern "C" int dsout_() {
    korva::cases::three_phase_power_output_side(kMain);
    return 0;
}
