// case-single-phase-power-alt: a 60 Hz single-phase source with internal
// impedance feeding an R-L load directly (the circuit is drawn in
// Main.dta).

#include "single_phase_power_page.h"

namespace {

using korva::cases::SinglePhasePowerPage;

// Source in module branch 1; the load at page node 1, in module branch 2.
constexpr SinglePhasePowerPage kMain{
    .claims = {.saved_doubles = 44, .channels = 6, .page_nodes = 1, .branches = 2},
    .source_branch = 1,
    .load_node = 1,
    .load_branch = 2};

}  // namespace

extern "C" int dsdyn_() {
    korva::cases::single_phase_power_network_side(kMain);
    return 0;
}

extern "C" int dsout_() {
    korva::cases::single_phase_power_output_side(kMain);
    return 0;
}
