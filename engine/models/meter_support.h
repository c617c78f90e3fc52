// Small helpers shared by the meters: node voltages with ground as 0 V, the
// argument checks they make on the first step of a run, and the refusal of
// an argument that would make a meter's state meaningless.
#pragma once

#include <initializer_list>
#include <string_view>

#include "kernel/shared_types.h"

namespace korva::meters {

// Voltage of node n of subsystem ss from the last solution; node 0 (ground)
// reads 0 V.
double voltage_or_ground(Int n, Int ss);

// True on the first step of every run, a run resumed from a snapshot
// included: the step on which the meters check their node and branch
// numbers.
bool first_step_of_run();

// Checks on the first step of every run; each ends the run under `routine`
// when a number is out of range.  Nodes: `ground_allowed` accepts 0.
void check_nodes(std::string_view routine, Int ss, std::initializer_list<Int> nodes, bool ground_allowed);
// Branches by magnitude (a negative number names the branch with its
// current reversed).
void check_branches(std::string_view routine, Int ss, std::initializer_list<Int> branches);

// Prints the lines and ends the run under `routine`.
[[noreturn]] void refuse(std::string_view routine, std::initializer_list<std::string_view> lines);

}  // namespace korva::meters
