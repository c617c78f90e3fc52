// Services for case code and models: argument checks that end the run under
// the caller's name, the notice for discontinued components, conversions
// between logical, integer and real values, readers of numeric data blocks
// in braces, random numbers, and rounding to eight significant digits.
//
// C linkage, arguments by reference; a text argument's length comes last.
// The checks return 0 when the argument passes; a failure prints its line
// and ends the run through korva_quit__(NAME, 0).  On a run resumed from a
// snapshot a failure names the snapshot too (resumed_run.h), and for a node
// or subsystem number the MAP record that case code took it from.
#pragma once

#include <cmath>
#include <string_view>

#include "kernel/shared_types.h"
#include "network/records.h"

extern "C" {

// Subsystem number *ss must lie in 1 .. NSS.
int korva_testssn__(const char* name, const korva::Int* ss, korva::Len name_len);
// Subsystem as korva_testssn__; node *node must lie in 1 .. NBUS(ss).
int korva_testnn__(const char* name, const korva::Int* node, const korva::Int* ss, korva::Len name_len);
// Subsystem as korva_testssn__; branch *brn must lie in 1 .. NBR(ss).
int korva_testbrn__(const char* name, const korva::Int* brn, const korva::Int* ss, korva::Len name_len);
// Subsystem as korva_testssn__; branch *brn must have the switch attribute.
int korva_testswa__(const char* name, const korva::Int* brn, const korva::Int* ss, korva::Len name_len);

// A discontinued component was called: prints the notice and ends the run
// under its name.  Does not return.
[[noreturn]] void korva_migrate__(const char* name, korva::Len name_len);

// Logical, integer and real conversions.
double e_btor__(const korva::Logical* l);     // 1.0 when *l, else 0.0
korva::Logical e_rtob__(const double* x);     // nearest integer of *x non-zero
korva::Int e_btoi__(const korva::Logical* l);  // 1 when *l, else 0
korva::Logical e_itob__(const korva::Int* i);  // *i non-zero

// Data blocks in braces on the current unit: "{", the data records, "}".
// korva_readxy__ reads *n records "x y" into x(1..n), y(1..n);
// korva_readmatx__ reads *nrows records of *ncols values into a(row, col),
// where a has 100 rows per column.  The reading ends after the "}" line.
int korva_readxy__(const korva::Int* n, double* x, double* y);
int korva_readmatx__(const korva::Int* nrows, const korva::Int* ncols, double* a);

// Uniform random numbers (minimal-standard generator with a shuffle table,
// state in nrrand_).  ran1hf_ advances *idum by one step of the generator;
// ran1_ gives a deviate in (0, 1), restarting the sequence when *idum <= 0.
int ran1hf_(korva::Int* idum);
double ran1_(korva::Int* idum);
// Normal deviate limited to +-LIMIT (LIMIT taken within 1 .. 10), divided by
// LIMIT.
double gasdev_(korva::Int* idum, const double* limit);

// *x rounded to eight significant digits.
double dclean_(const double* x);
}

namespace korva {

// The argument checks above for C++ callers; each ends the run under the
// given routine name when its number is out of range.  A valid number is
// passed inline (the checks run on every step of the models that make
// them); only an invalid one reaches the reporting routine.
inline bool valid_subsystem(Int ss) { return ss >= 1 && ss <= int2_.NSS; }

inline void check_subsystem(std::string_view routine, Int ss) {
    if (valid_subsystem(ss)) return;
    korva_testssn__(routine.data(), &ss, static_cast<Len>(routine.size()));
}

// Node n of subsystem ss in 0..NBUS(ss); 0 is ground.
inline void check_node(std::string_view routine, Int n, Int ss) {
    if (n == 0 || (valid_subsystem(ss) && n >= 1 && n <= s0_.NBUS(ss))) return;
    korva_testnn__(routine.data(), &n, &ss, static_cast<Len>(routine.size()));
}

inline void check_branch(std::string_view routine, Int brn, Int ss) {
    if (valid_subsystem(ss) && brn >= 1 && brn <= int2_.NBR(ss)) return;
    korva_testbrn__(routine.data(), &brn, &ss, static_cast<Len>(routine.size()));
}

// Ends the run under `routine` for a terminal node of a model that is
// ground where the model needs a node of the network: prints `line` and, on
// a run resumed from a snapshot, that the node came from its node map.
[[noreturn]] void refuse_ground_terminal(std::string_view routine, std::string_view line);

// A whole number that a component keeps in its storage from one step to the
// next (a count, a state, an index into its own record).  Snapshots and the
// front end write that storage as well, so the value is taken only when it
// is a whole number in lo..hi; any other value ends the run under the
// routine's name.  The test comes before the conversion, so that no value
// (not finite, beyond the integers) reaches it.  A valid value costs two
// comparisons and a rounding; only a refused one leaves the inline path.
//
// The one exception: while this step's claims reach beyond the storage, the
// component runs on spare slots that hold nothing of its own, and the
// storage check after the step ends the run with the overflow; until then
// a refused value is taken as lo.
//
// The value is passed by reference: a refusal names its storage slot (e.g.
// STOR(91)) when it lies in a storage array, and on a run resumed from a
// snapshot the snapshot's record of it.
Int refuse_stored_index(std::string_view routine, const void* slot, double value, Int lo, Int hi);

inline Int stored_index(std::string_view routine, const double& value, Int lo, Int hi) {
    if (value >= lo && value <= hi && value == std::trunc(value)) return static_cast<Int>(value);
    return refuse_stored_index(routine, &value, value, lo, hi);
}

inline Int stored_index(std::string_view routine, const Int& value, Int lo, Int hi) {
    if (value >= lo && value <= hi) return value;
    return refuse_stored_index(routine, &value, value, lo, hi);
}

}  // namespace korva
