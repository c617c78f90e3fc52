// The pages shared by case-twelve-pulse-rectifier and its two 345 kV
// variants (case-twelve-pulse-rectifier-345 and -345-2005, whose case code
// is the same; only their engine build differs): the main page of a
// twelve-pulse rectifier fed from a three-phase source through a
// wye-wye and a wye-delta transformer bank, and the empty "runtime"
// sub-page.
//
// The variants differ in the source voltage, the transformer ratings and
// valve-side voltages, the DC source, the module's saved-signal count, and
// which module branches hold the valves of each bridge; the page code takes
// these from a TwelvePulsePage.
#pragma once

#include "module_template.h"

namespace korva::cases {

struct TwelvePulsePage {
    ModuleClaims claims;
    double s_mva;          // rating of each transformer bank (tsat21_ S)
    double v_delta_kv;     // valve-side winding voltage of the delta bank
    double v_wye_kv;       // valve-side winding voltage of the wye bank
    double source_kv;      // EMAG and VBASE of the source
    double dc_source_kv;   // the DC source at the far end of the DC line
    // Module branches of valves 1..6 (firing order) of the group with its
    // own oscillator at MODE -1 and of the group at MODE -2.
    int first_group[6];
    int second_group[6];
};

void twelve_pulse_network_side(const TwelvePulsePage& page);
void twelve_pulse_output_side(const TwelvePulsePage& page);

}  // namespace korva::cases
