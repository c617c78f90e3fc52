// The page shared by case-three-phase-power and case-three-phase-power-alt:
// the same components and channels on two circuit topologies, which differ
// in the module's footprint and in the numbers of its nodes and branches.
#pragma once

#include "module_template.h"

namespace korva::cases {

struct ThreePhasePowerPage {
    ModuleClaims claims;
    int load_node[3];            // page nodes of the load, phases A, B, C
    int source_branch[3];        // module branches of the sources, A, B, C
    int load_current_branch[3];  // module branches carrying the load currents
};

void three_phase_power_network_side(const ThreePhasePowerPage& page);
void three_phase_power_output_side(const ThreePhasePowerPage& page);

}  // namespace korva::cases
