// The switch service: what models that own a branch use to read it and to
// change the nodal matrix, without touching the matrix themselves.
//
// A model declares the two states of its switching branch once
// (korva_initswbr__, which leaves the branch open with check type 6) and
// then closes and opens it with korva_turnon__ and korva_turnoff__, giving
// each time the check type and level that the event search of the network
// solution shall watch for the branch's next switching.  Any state change
// lowers the re-triangularisation start MXINV of its subsystem to the
// branch's lower non-ground node (setmxinv_), so that the next solution
// refactors the matrix from that row on.
//
// Branch numbers: the routines that change a branch accept a negative
// number for the same branch (models may pass theirs signed) and check its
// magnitude.  Subsystem, branch and node numbers out of range print their
// line and end the run through korva_quit__ with mode 0 under the routine's
// name ("SETMXINV", "VBRANCH", "CBRANCH", "TURNON", "TURNOFF", or the
// caller's name given to korva_initswbr__).
//
// Also here: the 12-character names of the power-electronic device kinds,
// the "Safety off" notice those devices give at most twice, and the entry of
// the discontinued thyristor component.
//
// C linkage, every argument by reference; inputs unless said otherwise.
#pragma once

#include <limits>
#include <string_view>

#include "kernel/shared_types.h"

extern "C" {

// MXINV(*ss) := min(MXINV(*ss), n) with n the lower of the non-ground nodes
// *n1, *n2 (0 when both are ground).  Nodes lie in 0..NBUS(*ss).
int setmxinv_(const korva::Int* ss, const korva::Int* n1, const korva::Int* n2);

// V(IEF) - V(IET) of branch *brn of subsystem *ss from the stored node
// voltages VNODE, a ground end counting 0 (kV).
double vbranch_(const korva::Int* ss, const korva::Int* brn);

// Branch current CBR(*brn, *ss) (kA).
double cbranch_(const korva::Int* ss, const korva::Int* brn);

// Declares switching branch |*brn| of subsystem *ss: ON resistance *ron,
// OFF resistance *roff (ohm), source voltages *eon and *eoff (kV) in the
// two states, and opens it with check type 6.  An ON resistance below
// 1/GIDEAL(*ss) makes the closed switch ideal (GEQON 0) and marks the
// subsystem as holding ideal branches.  Ends the run under *procname when
// the branch is out of range or has no switch attribute, when *roff <= *ron
// ("OFF resistance of switch must be larger than ON res.") or when *roff is
// below 1/GIDEAL(*ss).
int korva_initswbr__(const korva::Int* ss, const korva::Int* brn, const double* ron, const double* roff,
                     const double* eon, const double* eoff, const char* procname, korva::Len procname_len);

// Closes (turnon) or opens (turnoff) branch |*brn| of subsystem *ss: its
// conductance and source voltage take their ON (OFF) values, and the event
// search is given check type *iorv with level *level.  Closing a branch
// whose ON state is ideal flags it IDEALBR; opening clears IDEALBR.
int korva_turnon__(const korva::Int* ss, const korva::Int* brn, const korva::Int* iorv, const double* level);
int korva_turnoff__(const korva::Int* ss, const korva::Int* brn, const korva::Int* iorv, const double* level);

// Out *name (blank-padded to name_len): the 12-character name of
// power-electronic device kind *kind.
int korva_switchname__(const korva::Int* kind, char* name, korva::Len name_len);

// The "Safety off" notice of a power-electronic device of kind *kind on
// branch *brn of subsystem *ss: one line on the console while *count < 2,
// "(Multiple)" added to the second.  In/out: *count, kept by the device.
int korva_safety_msg__(double* count, const korva::Int* kind, const korva::Int* brn, const korva::Int* ss);

// The discontinued thyristor component: prints its notice and ends the run
// under "THYR25".  The arguments are not used.
[[noreturn]] int thyr25_(const korva::Int* a1, const korva::Int* a2, const korva::Int* a3, const double* a4,
                         const double* a5, const korva::Int* a6, const double* a7, const double* a8,
                         const double* a9, const double* a10, const double* a11, const double* a12);
}

namespace korva {

// Check types of the event search that the switch service and its users
// name (the full set is in the event search).
constexpr Int kCheckCurrentFalls = -13;  // current falls below the level
constexpr Int kCheckVoltageRises = 3;    // voltage rises above the level
constexpr Int kCheckTimed = 8;           // switching at the time held in the level
constexpr Int kCheckByModel = 6;         // none: the owning model switches

// The magnitude of a signed branch number as the switch service takes it
// (see magnitude: the most negative integer stays negative, and the branch
// check refuses it).
constexpr Int branch_magnitude(Int brn) { return magnitude(brn); }

// The check korva_initswbr__ makes of its branch: |brn| is a branch of
// subsystem ss with the switch attribute; otherwise the run ends under
// `routine`.  A model that declared its branch on the first step of a start
// from data makes it again on the first step of a run resumed from a
// snapshot, whose branch records give the attribute.
void check_switch_branch(std::string_view routine, Int ss, Int brn);

}  // namespace korva
