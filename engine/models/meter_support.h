// Small helpers shared by the meters: node voltages with ground as 0 V, the
// argument checks they make on the first step of a run, and the refusal of
// an argument that would make a meter's state meaningless.
#pragma once

#include <initializer_list>
#include <string_view>

#include "kernel/records.h"
#include "kernel/resumed_run.h"
#include "kernel/shared_types.h"
#include "network/records.h"

namespace korva::meters {

// Voltage of node n of subsystem ss from the last solution; node 0 (ground)
// reads 0 V.
inline double voltage_or_ground(Int n, Int ss) { return n == 0 ? 0.0 : s0_.VNODE(n, ss); }

// The step on which the meters check their node and branch numbers: the
// first step of every run, a run resumed from a snapshot included.
using korva::first_step_of_run;

// The checks below, made whatever the step.
void check_nodes_now(std::string_view routine, Int ss, std::initializer_list<Int> nodes, bool ground_allowed);
void check_branches_now(std::string_view routine, Int ss, std::initializer_list<Int> branches);

// Checks on the first step of every run; each ends the run under `routine`
// when a number is out of range.  Nodes: `ground_allowed` accepts 0.  (The
// test of the step is inline: the meters make these calls on every step.)
inline void check_nodes(std::string_view routine, Int ss, std::initializer_list<Int> nodes, bool ground_allowed) {
    if (first_step_of_run()) check_nodes_now(routine, ss, nodes, ground_allowed);
}
// Branches by magnitude (a negative number names the branch with its
// current reversed).
inline void check_branches(std::string_view routine, Int ss, std::initializer_list<Int> branches) {
    if (first_step_of_run()) check_branches_now(routine, ss, branches);
}

// Prints the lines and ends the run under `routine`.
[[noreturn]] void refuse(std::string_view routine, std::initializer_list<std::string_view> lines);

}  // namespace korva::meters
