// Switching events inside a step, the switching of due branches and the
// chatter detection, as the network step calls them, and the two helpers
// that case code and models use to steer and refine interpolation.
//
// After every solution of a subsystem the event search looks at each switch
// branch whose check is enabled for the step (SWCHK) and finds the fraction
// of the solution interval at which its check type (IORV) is met: a current
// or voltage crossing its level, a timed switching, or an arrester leaving
// its V-I segment.  The earliest fraction and the events within 1e-4 of it
// steer the step, which interpolates the network state to that instant and
// switches every due branch through the switch service.  Power-electronic
// switches have a budget of interpolated switchings per step, arresters an
// alternation limit; a switch past its limit is left to its owner at the
// step boundaries for the rest of the step.  The step as a whole is bounded
// too (see below).
//
// Chatter detection counts sign-alternating changes of node voltages and
// branch currents from one step end to the next and sets the subsystem's
// chatter flag ICHAT, which makes the step take one half-step interpolation.
//
// Owns: SWFRAC, the arrester direction kept in EBRON between the search and
// the switching, SWCOUNT and SWCHK (after the step has set them), ICHAT (set
// here; the step and the triangularisation also write it), NCHV, NCHC,
// REPV, REPC.
// Reads: VSOL, VNODE, CBR, CBRSOL, the branch data and the arrester curves
// and power-electronic records in the storage, TSUB, TIME, DELT,
// CHATTER_LEVEL, PLOTON, LINKED.
//
// C linkage, every argument by reference.
#pragma once

#include "kernel/shared_types.h"

extern "C" {

// Event search after a solution of subsystem *ss: out *x the earliest
// fraction of the solution interval at which an enabled switch meets its
// switching check, *xmax the latest fraction of the group of events within
// 1e-4 of it (both 1.5 when no event falls in the interval, *xmax also when
// the group ends beyond 1).  Writes SWFRAC of every enabled switch and the
// segment direction of every enabled arrester.
// In: ss, xcount, startflag, instantaneous.
int interpol_(const korva::Int* ss, const double* xcount, double* x, double* xmax, const korva::Logical* startflag,
              const korva::Logical* instantaneous);

// Crossing fraction of a value going from *old_value to *new_value across
// *target, within 0 .. 1 (1 when the two values are closer than 1e-10).
double korva_interpx__(const double* old_value, const double* new_value, const double* target);

// Switches every enabled switch of subsystem *ss whose SWFRAC is at most
// *x; every other switch gets SWFRAC 1.5.  In: ss, x.
int switchbr_(const korva::Int* ss, const double* x);

// Chatter detection of subsystem *ss: *mode 1 node voltages, 3 nothing, any
// other value branch currents.  In: ss, mode.
int chatdt_(const korva::Int* ss, const korva::Int* mode);

// For case code: INTERPOLATE(*ss) := (*interp = 1), REMOVE_CHATTER(*ss) :=
// (*chat = 1).  In: all.  Ends the run ("INTCHAT") on a subsystem number out
// of range.
int intchat_(const korva::Int* ss, const korva::Int* interp, const korva::Int* chat);

// For model code: refines the crossing fraction *x of the difference of two
// linearly interpolated signals (*a1 -> *a2 minus *b1 -> *b2) against
// *limit by one step of weight *w, and raises it to at least 1e-4.
// In/out: x.  In: the others.
int inchck_(double* x, const double* w, const double* a1, const double* a2, const double* b1, const double* b2,
            const double* limit);
}

namespace korva::network {

// Switching instants allowed in one step of a subsystem.  The one that
// reaches the bound prints a warning naming the subsystem and the time;
// from then on the events found in the rest of the step are not
// interpolated but made together at the end of the step, so that a switch
// that keeps switching at every re-solution cannot hold the step.
constexpr int kMaxSwitchingsPerStep = 1000;

// Start of a subsystem step: no switching counted, nothing held back.
void begin_switching_step(Int ss);

// Counts one switching instant of the subsystem step in progress (after
// switchbr_).
void count_switching(Int ss);

// End of a subsystem step (after finishup_): the switchings held back by the
// bound are made now, at the step boundary; each such switch keeps SWFRAC 1
// (its event at the end of the step).  Nothing happens when the bound was
// not reached.
void switch_held_back(Int ss);

}  // namespace korva::network
