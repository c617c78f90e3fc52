// The UMEC core of a transformer: its iron core as a magnetic circuit of
// limb, leakage, yoke, outer-limb and air-path branches joined by one of six
// core types, reduced to a winding admittance at set-up and, when a branch
// saturates, taken on the segments of its BH curves: their admittance in
// the network's matrix, the rest of the saturated core's winding currents
// injected every step (UMINJ).
// C linkage, arguments by reference; matrices with leading dimension 23.
#pragma once

#include "kernel/shared_types.h"

extern "C" {

// Initial (linear) winding admittance of transformer *t into y (10 x 10),
// in 1/H.  Returns 0, or 1 when the core circuit is singular (y then 0).
int admf_(const korva::Int* t, double* y);

// Reduces a magnetic circuit of *nb branches with permeances perm (23) and
// *nw windings of turns (10) at voltages volt (10, kV) and branch fluxes
// flux (23, Wb), core type *core, to the winding admittance yadm (23 x 23,
// nw x nw used; kA/kV) and the injected history currents inj (23, kA).
// Returns 0, or 1 when the circuit is singular (yadm and inj then 0).
int admform_(const double* perm, const double* turns, const double* volt, const double* flux, const korva::Int* nw,
             const korva::Int* nb, double* yadm, double* inj, const korva::Int* core);

// Core pass of UMEC transformer *t of subsystem *ss in the history pass:
// advances the branch fluxes and sets UMINJ; a saturated core changes the
// winding admittance the matrix carries (TRCV, GM) when it moves to other
// segments of its BH curves.
int injcal_(const korva::Int* ss, const korva::Int* t);

// Operating point of a branch of transformer *t from its flux: mmf (A),
// sat (0/1) and perm (Wb/A) out.
int permpt_(const korva::Int* t, const double* flux, double* mmf, korva::Int* sat, const double* area,
            const double* length, double* perm);
// The same from the magnetomotive force: flux, sat and perm out.
int permtp_(const korva::Int* t, const double* mmf, double* flux, korva::Int* sat, const double* area,
            const double* length, double* perm);

// c := a b for a (*l x *m) and b (*m x *k); x is not read.
int matmat_(const korva::Int* l, const korva::Int* m, const double* x, const korva::Int* k, const double* a,
            const double* b, double* c);

// Inverts the leading *n x *n block of a in place, pivoting on the diagonal
// in order; *flag := 1 when a pivot's magnitude was below 1e-20 (that pivot
// is skipped and the result is not an inverse), else 0.
int shipco_(double* a, const korva::Int* n, korva::Int* flag);

// Saturation control of transformer *t for case code: *mode 1 ramps the
// injection in, any other value ramps it out, over half a period of *freq.
// Claims 5 STOR slots.
int umecsat5_(const korva::Int* mode, const korva::Int* t, const double* freq);

// Copies the branch fluxes of transformer *t into the next STOR slots for
// plotting; claims 19 STOR slots.
int fplot19_(const korva::Int* t);
}

namespace korva::umec {

constexpr int kGeometryValues = 7;  // limb, yoke, outer-limb areas and lengths, air-path permeance
constexpr int kLd = 23;             // leading dimension of the core matrices

// The four core lines of a TRANSFORMERS: record as read.
struct CoreLines {
    double geometry[kGeometryValues] = {};
    double mu = 0.0;
    Int bh_on = 0;
    double bh[20] = {};  // ten (H, B) pairs
    Int spare = 0;
    Int branches = 0;
    Int type = 0;
};

// Windings and magnetic branches of a core type; false for a type outside
// 0..5.
bool core_shape(Int type, Int& windings, Int& branches);

// Incidence of a core type's magnetic nodes on its branches: a(node, branch)
// in -1, 0, +1, column-major with leading dimension 23.
void incidence(Int type, double* a);

// Stores the core lines of transformer t (whose windings, turns and leakage
// permeances are read), checks its BH curve (with its warnings) and its
// data.  False when the core data have a fault (core_fault, umec_check.h):
// they do not fit the core type, a value that must be positive is not, the
// BH curve left after the check does not rise in both H and B up to its
// end, or the magnetic circuit is singular.
bool enter_core(Int t, const CoreLines& core);

// The BH-curve check of transformer t (UMBHON 1): drops points of H <= 0 at
// the front and points whose slope does not fall, sets UMMU to the initial
// slope, or clears UMBHON when no point is left.
void check_bh_curve(Int t);

// Initial winding admittance of transformer t into y (10 x 10, 1/H); false
// when its core circuit is singular.
bool initial_admittance(Int t, double* y);

// Transformer t takes the core data of transformer p.
void copy_core(Int p, Int t);

// What the history pass adds to the history current of winding i of UMEC
// transformer t after its core pass (injcal_): while the core is saturated,
// and in the pass that takes it back to the linear model, what brings the
// history to the core's state (its fluxes) from the last winding currents;
// 0 while the core runs as its linear model.
double history_offset(Int t, Int i);

// After a solution of subsystem ss (VSOL), in the step begun by
// begin_step(ss), over an interval from the state
// of the last core pass: each saturating UMEC core whose operating point at
// the end of the interval lies on other segments of its BH curves than
// those whose model the matrix carries takes the model of those segments
// for the interval (its admittance re-stamped, MXINV lowered, its history
// and injection moved); outside a ramp of its saturation factor it raises
// the chatter flag.  True when a core did so: the interval is then to be
// factorised and solved again.
bool follow_segments(Int ss);

// After a regular solution of subsystem ss that followed `solutions`
// further solutions of its interval for its cores' segments, the most a
// step takes: when a core's operating point still lies on other segments
// than it carries, the interval counts as unsettled, and the core is
// named on the console the first time in the run.
void check_settled(Int ss, int solutions);

// At the end of a run: the count of intervals left unsettled, when there
// were any, on the console; the count starts again.
void report_unsettled();

// Before a solution of subsystem ss at an instant the step has reached (a
// switching, or the start of a step whose network changed before it): each
// of its cores with the saturation current injected notes its winding
// voltages in the state at the instant (VNODE), unless it has noted them
// at this instant already.  The core pass after the solutions at the
// instant advances the fluxes to the instant with those voltages and
// starts the next advance from the voltages the solutions reach, so that
// the fluxes are continuous through the instant; its winding currents'
// history comes from the fluxes, and its winding currents through the
// matrix (TWCUR) start the next interval from those of the fluxes,
// continuous as well, the rest of the solution's (the jump) kept as
// injection at the interval's start (UMINJD), which the next pass drops.
void note_instant(Int ss);

// At the start of a step of subsystem ss: notes its UMEC cores, which have
// taken no segments with the chatter flag in it yet; false when it has
// none.
bool begin_step(Int ss);

}  // namespace korva::umec
