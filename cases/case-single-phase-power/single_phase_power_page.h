// The page shared by case-single-phase-power and case-single-phase-power-alt:
// a single-phase source feeding a load, with the instantaneous power, its
// lag, and P and Q from the fundamentals of the load voltage and current.
// The two cases differ in the module's footprint and in the numbers of the
// load node and the load branch.
#pragma once

#include "module_template.h"

namespace korva::cases {

struct SinglePhasePowerPage {
    ModuleClaims claims;
    int source_branch;  // module branch of the source
    int load_node;      // page node of the load
    int load_branch;    // module branch of the load, whose current is measured
};

void single_phase_power_network_side(const SinglePhasePowerPage& page);
void single_phase_power_output_side(const SinglePhasePowerPage& page);

}  // namespace korva::cases
