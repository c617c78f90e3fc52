// What a check says of a run resumed from a snapshot (see resumed_run.h).
#include "kernel/resumed_run.h"

#include <string>

#include "casefiles/records.h"
#include "kernel/fio.h"
#include "kernel/records.h"

namespace korva {
namespace {

bool g_in_run_steps = false;  // a RunSteps lives
bool g_snapshot_said = false;  // the refusal in progress has named the snapshot

}  // namespace

bool run_resumed_from_snapshot() { return assorc_.STARTSRC.equals("SNAP"); }

void say_resumed_from_snapshot(std::string_view record, std::string_view value) {
    if (!run_resumed_from_snapshot()) return;
    g_snapshot_said = true;
    fio::write_list(io_.IUOUT, {"The run resumed from snapshot file " + std::string(fnames_.MAPSNAP.trimmed())});
    if (!record.empty()) fio::write_list(io_.IUOUT, {"Its " + std::string(record) + " gives " + std::string(value)});
}

void say_node_from_snapshot(Int node) {
    say_resumed_from_snapshot(kNodeMapRecord, "the node number " + std::to_string(node));
}

void say_subsystem_from_snapshot(Int ss) {
    say_resumed_from_snapshot(kSubsystemListRecord, "the subsystem number " + std::to_string(ss));
}

RunSteps::RunSteps() {
    g_in_run_steps = true;
    g_snapshot_said = false;
}

RunSteps::~RunSteps() { g_in_run_steps = false; }

void say_snapshot_before_abort() {
    if (g_in_run_steps && !g_snapshot_said) say_resumed_from_snapshot();
    g_snapshot_said = false;
}

}  // namespace korva
