// Routines of the transmission lines and cables that other engine parts call
// (C linkage, arguments by reference).
#pragma once

#include "kernel/shared_types.h"

extern "C" {

// Line dimension pre-scan of one TLINES: or GLOBAL_TLINES: section: counts
// what the section's lines will occupy and stores the figures into ndim_.
int sctline_();

// Reads one TLINES: or GLOBAL_TLINES: section of a page data file: *inode is
// the page's node-map offset and *isubs its offset in the page subsystem
// list (0, 0 for GLOBAL_TLINES:, whose records give global numbers).
// Returns with the next section keyword in CURKEY.
int dslint_(const korva::Int* inode, const korva::Int* isubs);

// Maps the subsystem numbers *mk and *mm of a record under TLINES: through
// the page subsystem list at offset *isubs and checks them (written: *mk,
// *mm).  Does nothing under GLOBAL_TLINES:.
int korva_dslintssn__(const korva::Int* isubs, korva::Int* mk, korva::Int* mm);

// Partial fractions of H (s + z_1)..(s + z_nz) / ((s + p_1)..(s + p_np)) with
// the zeros and poles in FRACDAT columns 3 and 2 of s7_: residues into
// column 1, the constant term into *k0 (written: *h when *idex is 1, which
// first turns the value at s = 0 into the gain).  Poles must be distinct and
// positive, zeros non-zero; other data end the run with message 37.
int frac_(const korva::Int* nz, const korva::Int* np, double* h, double* k0, const korva::Int* idex);

// Advances every transmission line and cable by one step: reads the node
// voltages VNODE at both ends and writes the line terminals' source
// currents CSRC.  Called once per step before the subsystems are solved.
int dsldyn_();

// Offset of the pole block of transformation element (*i, *j) of an *n by *n
// block whose pole counts start at NTPOLE(*offs + 1).
korva::Int gettrnp_(const korva::Int* n, const korva::Int* offs, const korva::Int* j, const korva::Int* i);
}

namespace korva::lines {

// Forgets the running figures of the line pre-scan: a new case is sized.
void begin_prescan();
// Stores the figures of the last pre-scan into ND (and the line counters)
// again, as its last call left them: a later run of a study reads the same
// case, which is pre-scanned on the first run only.
void restore_prescan_figures();

// Prints, for every line with an end at node `node` of subsystem `ss`, the
// line, the end and the conductances it adds there, and advice on its data;
// false (and nothing printed) when no line ends at the node.
bool describe_line_ends_at(Int node, Int ss);

}  // namespace korva::lines
