// The registry of linear equivalents (record harm_spec__, records.h) that
// apparatus models enter on the first step of a start from data: kind,
// subsystem, up to six node or branch numbers and up to six values per
// entry.  The run kernel empties it at the start of every run.
//
// Kinds: 0 machine terminal shunt resistance, 1 machine inductance,
// 3 three-phase source with impedance and zero sequence, 4 the same without
// it, 5 high-pass filter, 6 static var compensator.
#pragma once

#include <initializer_list>

#include "kernel/shared_types.h"

namespace korva {

// Enters one entry (unused node and value fields 0).  Once the registry
// holds its 10000 entries, further entries are dropped: nothing is written
// past the last one.  Returns the entry number, or 0 when dropped.
Int add_harm_entry(Int kind, Int ss, std::initializer_list<Int> nodes, std::initializer_list<double> values);

}  // namespace korva
