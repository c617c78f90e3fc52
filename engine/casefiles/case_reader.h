// Reading a case from its map file and page data files, and the node and
// subsystem numbering that every data-section reader uses.
//
// C linkage, arguments by reference; every routine returns 0 unless it says
// otherwise.  Fatal input errors end the run through korva_quit__.
//
// Node map (nivlov3_): each MAP: entry of the map file appends one page
// block to NODEMAP: the page's subsystem number at INODE - 1, the page's
// ground (0) at INODE, and the subsystem-local number of page node k at
// INODE + k.  INODE, the page's offset, is what the data readers pass to
// the numbering routines; 0 means global numbering (no page).
#pragma once

#include <string_view>

#include "casefiles/records.h"
#include "kernel/shared_types.h"

extern "C" {

// Reads the whole case of a start from data: the map file named STARTNAME,
// its sections and the page data files its MAP: entries name, up to
// ENDCASE:, which closes the map file.
int korva_readdata__();

// Reads one node-map entry (the record after a MAP: line) and appends it to
// NODEMAP (and, in the NEW layout, reads the page's node subsystems into
// NODESS).  Writes *inode := the page's offset, *isubs := NSUBS before the
// entry.
int korva_nodelkup__(korva::Int* inode, korva::Int* isubs);

// SUBS: the page subsystem list, one record "n, s1 .. sn".
int korva_setsubs__();

// RADIOLINKS: records "n, i1 .. in" appended to the radio-link index list.
int korva_setradio__();

// VOLTAGES: records "page node, voltage" of the page at *inode.
int korva_rdvolts__(const korva::Int* inode);

// STOL:, STOI:, STOF:, STOC: records "index, value" of the case storage.
int korva_rdstox__();

// ENDPAGE: met by the dispatcher of korva_readdata__.
int korva_endpage__();

// ENDCASE: final checks; closes the map file.
int korva_endcase__();

// Subsystem-local node number of page node *node of the page at *inode
// (*node itself when *inode is 0).
korva::Int korva_nodenum__(const korva::Int* inode, const korva::Int* node);

// Writes *local := korva_nodenum__(inode, node), checks it against the
// subsystem node capacity and raises the node count NBUS of the node's
// subsystem to it.
int korva_node__(const korva::Int* inode, const korva::Int* node, korva::Int* local);

// Subsystem number of page node *node of the page at *inode, checked by
// korva_checkssn__.
korva::Int korva_ssnum__(const korva::Int* inode, const korva::Int* node);

// Ends the run when *ss is not a subsystem number of the case (1 .. NSS).
int korva_checkssn__(const korva::Int* ss);
}

namespace korva::nodemap {

// Forgets the node counts of the pages entered so far (a new case starts).
void forget_pages();

// A number that a node map may hold for a page node: a subsystem-local node
// number, 0 (ground) to 200.  The map file's MAP: entries and a snapshot's
// node map are held to it alike.
constexpr bool is_local_node(Int n) { return n >= 0 && n <= kMaxNodes; }

}  // namespace korva::nodemap

namespace korva::casesections {

// True when `key` names a section that the case reader reads, or passes
// over on purpose, between PARAMETERS: and ENDCASE:.
bool is_case_section(const FText<kLineLen>& key);

// Reports the keyword in CURKEY, which the reader `routine` does not know,
// as an unknown section of the data file.
void report_unknown(std::string_view routine);

}  // namespace korva::casesections
