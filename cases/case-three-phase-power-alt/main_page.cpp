// case-three-phase-power-alt: a three-phase source with internal impedance
// feeding a three-phase load directly (the circuit is drawn in Main.dta).

#include "three_phase_power_page.h"

namespace {

using korva::cases::ThreePhasePowerPage;

// Load: page nodes 1, 2, 3 and module branches 1, 2, 3; sources in module
// branches 4, 5, 6.
constexpr ThreePhasePowerPage kMain{
    .claims = {.saved_doubles = 10, .channels = 6, .page_nodes = 3, .branches = 6},
    .load_node = {1, 2, 3},
    .source_branch = {4, 5, 6},
    .load_current_branch = {1, 2, 3}};

}  // namespace

extern "C" int dsdyn_() {
    korva::cases::three_phase_power_network_side(kMain);
    return 0;
}

extern "C" int dsout_() {
    korva::cases::three_phase_power_output_side(kMain);
    return 0;
}
