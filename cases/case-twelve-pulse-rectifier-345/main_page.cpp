// case-twelve-pulse-rectifier-345 (and case-twelve-pulse-rectifier-345-2005,
// which builds this same file with the older engine build): a 345 kV, 50 Hz
// source feeds a twelve-pulse rectifier through a wye-wye and a wye-delta
// transformer bank; the DC side runs over a smoothing reactor and line to
// a 490 kV DC source (the circuit is drawn in the map file and Main.dta).

#include "twelve_pulse_page.h"

namespace {

using korva::cases::TwelvePulsePage;

// Valves in firing order 1..6 of each group: the wye-fed (lower) bridge in
// module branches 3..8 at MODE -1, the delta-fed (upper) bridge in module
// branches 15..20 at MODE -2 (its valve voltages lag 30 degrees).
constexpr TwelvePulsePage kMain{
    .claims = {.saved_integers = 1, .saved_doubles = 103, .channels = 29, .page_nodes = 13, .transformers = 6,
               .branches = 30},
    .s_mva = 199.255333333,
    .v_delta_kv = 213.0,
    .v_wye_kv = 122.975607337,
    .source_kv = 345.0,
    .dc_source_kv = 490.0,
    .first_group = {3, 8, 4, 6, 5, 7},
    .second_group = {15, 20, 16, 18, 17, 19}};

}  // namespace

extern "C" int dsdyn_() {
    korva::cases::twelve_pulse_network_side(kMain);
    return 0;
}

extern "C" int dsout_() {
    korva::cases::twelve_pulse_output_side(kMain);
    return 0;
}
