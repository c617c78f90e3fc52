// The check of a UMEC core's data: what a core must hold for the core pass
// to run on it.  The transformer reader applies it to the core lines it has
// read (after the BH curve's own check), the snapshot reader to the core
// data and state it has read back, so that both refuse the same values.
#pragma once

#include <optional>
#include <string>

#include "kernel/shared_types.h"

namespace korva::umec {

// A value of a core's data that the core cannot run with: the member of
// umec_ that holds it and a line that names the value.
struct CoreFault {
    std::string member;
    std::string text;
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

}  // namespace korva::umec
