// The network solution of one time step.
//
// For each subsystem the step updates the Norton buses and the switch
// bookkeeping, refreshes the matrix factors, computes the history currents
// of the trapezoidal companion models, builds the right-hand side and
// solves.  A saturating UMEC core whose operating point at the end of a
// solution lies on other segments of its BH curves than the matrix carries
// takes their model for the interval, which is then factorised and solved
// again (umec.h).  When the event search finds a switching inside the step, the
// whole network state is interpolated back to the event instant, the
// switches change state, the network is solved again at that same instant
// and the step goes on from there until its end is reached.  The number of
// switching instants in one subsystem step is bounded: past the bound the
// events left in the step are made together at its end (switching.h).
//
// Owns: the step state below (statics; the step is not re-entrant), CA,
// CHIST/CHISTD, the branch currents and companion terms, VNODE, TSUB,
// MAINPASS, NORTONLIST/NNORTON (first step from data), NORTCHG, BRCHG,
// SWCHK, SWCOUNT, the end-of-step saves (CSRCD, EBRD, CCBRD, GEQD, CNORTS,
// GNORTS, TRHISTD, TWTOT) and the winding currents TWCUR.
// Reads: the options INTERPOLATE, REMOVE_CHATTER, DETECT_CHATTER and
// EXTRAPOLATE, the run clock, the storage arrays (source and arrester
// records), the transformer and UMEC records.
#pragma once

#include "kernel/shared_types.h"
#include "network/routines.h"

extern "C" {

// History pass of subsystem *ss: transformers first (which also saves CHIST
// into CHISTD and clears CHIST), then every R-L-C branch not supplied by
// its owning model.  In: ss.
int history_(const korva::Int* ss);

// Right-hand side CA of subsystem *ss for the present solution.  In: all.
int buildca_(const korva::Int* ss, const double* xcount, const korva::Logical* interpolate,
             const korva::Logical* instantaneous, const korva::Logical* startflag);

// Takes the solution VSOL into the network state of subsystem *ss,
// interpolated to the fraction *xt of the solution interval.  In: all.
int incalcvi_(const korva::Int* ss, const double* xcount, const double* xt, const korva::Logical* finished,
              const korva::Logical* interpolate, const korva::Logical* startflag,
              const korva::Logical* instantaneous);

// End-of-step saves of subsystem *ss.  In: ss.
int finishup_(const korva::Int* ss);

// Source voltage of branch *brn of subsystem *ss for the present solution.
// *newsrc marks a branch of a source record (before the EXTRAPOLATE test);
// *build allows the source record to be evaluated again.  The caller sets
// ISTORX to the branch's THISBR first.  In: all.
double korva_gete__(const korva::Int* brn, const korva::Int* ss, const korva::Logical* instant,
                    const korva::Logical* newsrc, const korva::Logical* interp, const korva::Logical* build,
                    const korva::Logical* start, const double* x);

// History current of branch *brn of subsystem *ss for the present
// solution.  In: all.
double korva_geti__(const korva::Int* brn, const korva::Int* ss, const korva::Logical* instant,
                    const korva::Logical* interp, const korva::Logical* start, const double* x);
}

namespace korva::network {

// The state of the step in progress (or of the last step), kept between
// calls.
struct StepState {
    Int m = 0;             // subsystem being solved
    double xcount = 0.0;   // fraction of the step covered by accepted instants
    double x = 0.0;        // next event fraction of the interval (1.5 = none)
    double xmax = 0.0;     // latest fraction of the event group (1.5 = none)
    double xt = 0.0;       // fraction the state is interpolated to
    Logical instantaneous = kFalse;  // re-solution at an instant already reached
    Logical startflag = kFalse;      // the instantaneous solution at the step start
    Logical interpolate = kFalse;    // an interpolation is in progress
    Logical finished = kFalse;       // the end of the step is reached
    Logical deltby2 = kFalse;        // the chatter half step is being taken
};

const StepState& step_state();

// The bodies of korva_gete__ and korva_geti__.
double source_voltage(Int brn, Int ss, bool instant, bool newsrc, bool interp, bool build, bool start, double x);
double history_current(Int brn, Int ss, bool instant, bool interp, bool start, double x);

// A branch whose component record is a source record (STORI(THISBR) = 101);
// sets ISTORX to the branch's THISBR on the way, as the accessors expect.
bool source_record_branch(Int brn, Int ss);

}  // namespace korva::network
