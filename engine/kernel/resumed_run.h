// What a check says of a run resumed from a snapshot.
//
// A run resumed from a snapshot takes its node map, storage and network from
// the snapshot file instead of the data files, so a value that a check
// refuses on such a run, or a solution that is no longer finite, may come
// from the snapshot.  The checks of the models (node and subsystem numbers
// from the node map), the argument checks of the services and the check of
// the network solution then name the snapshot after their own lines, with
// the words given here once for all of them.
//
// The models make on the first step of every run (first_step_of_run) the
// checks of the numbers case code hands them that a start from data makes
// at their set-up, so that a resumed run refuses what a start from data
// refuses before anything is read through those numbers.
//
// Reads: RUNINIT (s1_), STARTSRC (assorc_), MAPSNAP (fnames_: on a resumed
// run the snapshot's file name).  Writes: the console.
#pragma once

#include <string_view>

#include "kernel/records.h"
#include "kernel/shared_types.h"

namespace korva {

// True on the first step of every run, a run resumed from a snapshot
// included (RUNINIT; the first step of a start from data, DATAINIT, is
// always one, whichever flags a caller that steps a model sets).
inline bool first_step_of_run() { return is_true(s1_.RUNINIT) || is_true(s1_.DATAINIT); }

// True for a run whose start source is a snapshot.
bool run_resumed_from_snapshot();

// The records of a snapshot that case code takes a model's numbers from.
constexpr std::string_view kNodeMapRecord = "MAP record (the node map)";
constexpr std::string_view kSubsystemListRecord = "MAP record (the page subsystem list)";

// On a run resumed from a snapshot, after a refusal's own lines:
//   The run resumed from snapshot file <name>
// and, when `record` is given, the record and the value refused:
//   Its <record> gives <value>
// Nothing on a run started from data.
void say_resumed_from_snapshot(std::string_view record = {}, std::string_view value = {});

// The same for a node number, and for a subsystem number, that case code
// took from the snapshot's MAP record.
void say_node_from_snapshot(Int node);
void say_subsystem_from_snapshot(Int ss);

// The run driver marks a run from its set-up after reading to the end of
// its steps.  A refusal there on a run resumed from a snapshot may come
// from any value the snapshot gave (storage, network, node map), so the
// abort routine names the snapshot for every refusal that has not named it
// itself (say_snapshot_before_abort).
class RunSteps {
public:
    RunSteps();
    ~RunSteps();
    RunSteps(const RunSteps&) = delete;
    RunSteps& operator=(const RunSteps&) = delete;
};

// Called by the abort routine before its block: on a run resumed from a
// snapshot, while a RunSteps lives, "The run resumed from snapshot file
// <name>" unless the refusal has said it already.
void say_snapshot_before_abort();

}  // namespace korva
