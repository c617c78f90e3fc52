// Single-phase and three-phase voltage sources that keep a source record in
// the model storage, so that the network solution can evaluate a source
// again at an instant inside the step, and the two routines that walk such
// records for model code.
//
// Source record, made on the first step of a start from data and found by
// call order afterwards; its record index is the first of its STORI slots
// and THISBR of its branch holds that index:
//
//   STORI  1 type: 101 AC (re-evaluated by the network solution), 0 DC
//          2 index of its STORL slot     3 index of its first STORF slot
//          4 NSTORC when it was made     5 subsystem     6 branch
//   STORF  1 TRAMP (s)      2 1/TRAMP when TRAMP > DELT, else 0
//          3 MAG (kV peak)  4 FREQ (rad/s)  5 PHASE (rad)   (every call)
//          6 time of the last evaluation (s)
//          7 angle accumulated up to that time (rad, without PHASE)
//          8 unused
//   STORL  1 the AC flag as given (non-zero = AC)
//
// C linkage, every argument by reference; each routine returns 0.
#pragma once

#include "kernel/shared_types.h"

namespace korva {

constexpr Int kSourceRecordType = 101;   // STORI type word of an AC source record
constexpr int kSourceRecordInts = 6;     // STORI slots per source
constexpr int kSourceRecordReals = 8;    // STORF slots per source
constexpr int kSourceRecordLogicals = 1; // STORL slots per source

// True when the AC record at ISTORX was already evaluated at the instant an
// evaluation now would give (TSUB + DELT) and its branch is not a switched
// one, so that EBR still holds exactly what korva_vsrc_dyn__ would write:
// the network solution then need not evaluate it again.  Never on the first
// step of a start from data.
bool source_record_is_current();

}  // namespace korva

extern "C" {

// Source in branch *brn of subsystem *ss: a sine of peak *mag (kV), angular
// frequency *freq (rad/s) and phase *phase (rad) when *iac is non-zero, else
// a DC voltage *mag; the magnitude ramps up linearly over *tramp seconds.
// Writes EBR of the branch; claims 6 STORI, 8 STORF and 1 STORL slots.
int korva_1pvsrc__(const korva::Int* ss, const korva::Int* brn, const double* tramp, const korva::Logical* iac,
                   const double* mag, const double* freq, const double* phase);

// Three single-phase sources in branches *bra, *brb, *brc with phases
// *phase, *phase - 2*pi/3 and *phase + 2*pi/3; claims 18 STORI, 24 STORF and
// 3 STORL slots.
int korva_3phvsrc__(const korva::Int* ss, const korva::Int* bra, const korva::Int* brb, const korva::Int* brc,
                    const double* tramp, const korva::Logical* iac, const double* mag, const double* freq,
                    const double* phase);

// Evaluates the source record at ISTORX into EBR of its branch; an AC record
// advances its angle to TSUB + DELT.
int korva_vsrc_dyn__();

// For the record at ISTORX: out *istori := NSTORI := ISTORX + 4 (the first
// STORI slot after the four header words); out *istorl, *istorf, *istorc :=
// the record's STORL, STORF and STORC indices.
int this_istorx__(korva::Int* istorc, korva::Int* istorl, korva::Int* istori, korva::Int* istorf);

// Moves NSTORC, NSTORF, NSTORI, NSTORL on by *nc, *nf, *ni, *nl and makes
// ISTORX the new NSTORI (the next record).
int next_istorx__(const korva::Int* nc, const korva::Int* nf, const korva::Int* ni, const korva::Int* nl);
}
