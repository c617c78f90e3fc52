// case-twelve-pulse-rectifier: a 230 kV, 50 Hz source feeds a twelve-pulse
// rectifier through a wye-wye and a wye-delta transformer bank; the DC side
// runs over a smoothing reactor and line to a 500 kV DC source (the
// circuit is drawn in the map file and Main.dta).

#include "twelve_pulse_page.h"

namespace {

using korva::cases::TwelvePulsePage;

// Valves in firing order 1..6 of each group: the wye-fed (lower) bridge in
// module branches 15..20 at MODE -1, the delta-fed (upper) bridge in module
// branches 3..8 at MODE -2 (its valve voltages lag 30 degrees).
constexpr TwelvePulsePage kMain{
    .claims = {.saved_integers = 1, .saved_doubles = 105, .channels = 29, .page_nodes = 13, .transformers = 6,
               .branches = 30},
    .s_mva = 195.270333333,
    .v_delta_kv = 207.115,
    .v_wye_kv = 119.577901003,
    .source_kv = 230.0,
    .dc_source_kv = 500.0,
    .first_group = {15, 20, 16, 18, 17, 19},
    .second_group = {3, 8, 4, 6, 5, 7}};

}  // namespace

extern "C" int dsdyn_() {
    korva::cases::twelve_pulse_network_side(kMain);
    return 0;
}

extern "C" int dsout_() {
    korva::cases::twelve_pulse_output_side(kMain);
    return 0;
}
