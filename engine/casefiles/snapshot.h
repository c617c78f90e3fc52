// Snapshot files: the whole state of a run at the end of one step, written
// as text and read back in place of the case files.
//
// The routines of the C interface (C linkage, arguments by reference):
// - korva_writesnap__ / korva_readsnap__ (declared in routines.h) write and
//   read one snapshot;
// - korva_snapfile__ (routines.h) names and opens the file, counts the
//   snapshots of the run and lists them at the end of the study;
// - the pieces below, which write or read their records on the current unit
//   of the file stack (IUNIT of fnames_).
//
// A snapshot is written under a temporary name beside its final name and
// renamed over it only when every record has been stored, so a failed write
// leaves an earlier snapshot of the same name as it was.
#pragma once

#include <string>
#include <string_view>

#include "kernel/shared_types.h"

extern "C" {

// Writes the separator line ('!' and 55 '=') on unit *iunit.
int korva_writeline__(const korva::Int* iunit);
// The storage records: writer and reader.
int korva_writestors__();
int korva_readstors__();
// The map records (node map, subsystem list, radio links, selected output
// channels, channel descriptions): writer and reader.
int korva_writemap__();
int korva_readmap__();
// Reads the map-update record of the snapshot being read and takes the
// output interval and the channel lists over from the map file it names,
// after checking that the case still fits the saved state.
int update_from_map__();
}

namespace korva::snapshot {

// Incremental snapshots number their files 01 .. 10 and then reuse them.
constexpr int kIncrementalFiles = 10;
// Snapshot names are fields of this many characters.
constexpr int kNameField = 34;

// The file name of a snapshot: the base of `name` (cut at its first blank
// and, in its last path component, at the first '.') followed by ".snp", or
// by "_NN.snp" for incremental file `number` (1..10) when `number` > 0.
// Empty when the name has no base or the whole name would not fit a name
// field; `problem` then says why.
struct FileName {
    std::string name;
    std::string problem;
};
FileName file_name(std::string_view name, int number);

// The snapshot being written, opened by korva_snapfile__(3) under a
// temporary name.  `commit` closes it and puts it in place of its final
// name (OPENNAME); false, with the file removed, when the file could not be
// completed.  `discard` closes and removes it; both do nothing when no
// snapshot is being written.
bool commit();
void discard();

}  // namespace korva::snapshot
