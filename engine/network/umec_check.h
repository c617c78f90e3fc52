// The checks of a transformer's data that the transformer reader and the
// snapshot reader share: what a UMEC core must hold for the core pass to
// run on it, and a companion model that is finite.  The transformer reader
// applies them to the lines it has read (the core's after the BH curve's
// own check), the snapshot reader to the data and state it has read back,
// so that both refuse the same values.
#pragma once

#include <optional>
#include <string>

#include "kernel/shared_types.h"

namespace korva::umec {

// A value of a transformer's data that the model cannot run with: the
// member of the records that holds it, a line that names the value and,
// where the value is formed from others, a line that names those.
struct CoreFault {
    std::string member;
    std::string text;
    std::string values;
};

// What is wrong with the core of UMEC transformer t (umec_, with NWIND of
// s5_), or nothing: a core type outside 0..5, a winding or branch count
// other than the type's, a permeability, area, length, air-path permeance,
// turn count or leakage permeance that is not positive (NaN included) where
// the core type uses it, a BH curve in use whose points do not rise in both
// H and B from the origin up to its end (the first B of 0 after the first
// point), a saturation state outside 0..1, or a magnetic circuit that is
// singular.
std::optional<CoreFault> core_fault(Int t);

// What is not finite in the companion model of transformer t (s5_, and
// umec_ for a UMEC core), or nothing: its companion conductances G (TRCV)
// or history factors (TRCI), and for a UMEC core also the conductances
// G = Y DELT/2 of the linear admittance Y that its core data give, as the
// transformer reader forms them (a snapshot holds them apart from the core
// data).  Values finite as read may still give them: a self-inductance
// whose 2L/DELT overflows, a limb area or length far out of scale.
std::optional<CoreFault> companion_fault(Int t);

}  // namespace korva::umec
