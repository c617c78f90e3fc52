// Support routines for rotating-machine models: saturation curves
// (normalisation, check and lookup), typical data of squirrel-cage
// induction machines by size, the inverse inductance matrix of one axis,
// the winding-current derivatives of both axes, and the Park transform
// between phase and dq0 quantities.
//
// All but trdqo_ work on a machine record in STOR: slot k of the record is
// STOR(NEXC + k) with NEXC as the caller holds it.  They claim no storage.
//
// Saturation curve at slot ISAT: up to nine pairs (current, value), pair p in
// slots ISAT + 2(p-1) (current) and ISAT + 2p - 1 (value), the last current
// in slot ISAT + 16; a negative current ends the curve.  Slots ISAT - 2 and
// ISAT - 1 hold point 0 (its current and value, 1.0 once normalised).  Once
// normalised the values are saturation factors (1.0 on the unsaturated
// part).  A point whose factor cannot be formed (a zero current or scale)
// is taken as unsaturated (factor 1.0); the lookup never divides by zero.
//
// Record slots the routines use: 1 d-axis magnetising reactance; 4, 5, 6,
// 58, 59 typical-data values; 5, 6 and 35, 36 resistances of the second and
// third d- and q-axis windings; 7, 8 and 37, 38 driving terms of the first
// and second windings; 24 resistance of the first winding (negative: minus
// the rating in hp for param_); 27, 28, 29 curve-scaling reactances; 30
// speed factor; 31 q-axis magnetising reactance; 54 leakage reactance of
// the first winding; 60 the divisor of slot 58; 61-80 and 81-100 the two
// saturation curves (ISAT 63 and 83); ISTART+1 .. +4 the reactances of one
// axis and ISTART+13 .. +18 its inverse inductance matrix (entries 11, 12,
// 13, 22, 23, 33).
//
// C linkage, every argument by reference; every routine returns 0.
#pragma once

#include <string_view>

#include "kernel/fio.h"
#include "kernel/shared_types.h"

namespace korva::machine {

// Reads data record `number` of a machine model: the next meaningful line
// of the current unit (comments skipped, INCLUDE followed), one
// list-directed read into `items` (a '/' keeps the values they hold).  A
// keyword where the record should be, or a line that cannot be read, ends
// the run under `routine` (mode 1: the last line and the data file shown),
// a value that is not a number of its kind named before.
void read_data_record(std::string_view routine, int number, fio::InList items);

}  // namespace korva::machine

extern "C" {

// Normalises the curve at *isat when its point-0 value is not already 1.0
// (within 0.999 < value <= 1.001), then checks that currents rise and
// factors do not; a curve that does not gives numbered message 264 (a
// warning; the run goes on).
int sat_(const korva::Int* isat);

// Out *f: the saturation factor of the curve at *isat for current *i
// (linear between points, exponential beyond the last point); out *fs: the
// incremental factor of that segment.  A curve with fewer than two valid
// points (point 0 included) gives the unsaturated factors 1.0.
int satrn_(const double* i, double* f, double* fs, const korva::Int* isat);

// Normalises the curve at slot 63 as a magnetising-reactance curve, unless
// its first value is already within 0.999 .. 1.001.
int satm_();

// Typical data of a squirrel-cage machine of -S(24) hp: three size classes.
int param_();

// Inverse inductance matrix of one axis into S(*istart + 13 .. + 18);
// *nwind = 2 gives the 2x2 form (entries 13, 23, 33 zero).  A singular
// matrix gives zero entries.
int xinv_(const korva::Int* istart, const korva::Int* nwind);

// Out dd(1..3), dq(1..3): the derivatives of the d- and q-axis winding
// currents cd(1..3), cq(1..3).  *id and *iq (in/out) are the ISTART values
// of the two axes; both are increased by 13 and then address the inverse
// matrices.
int axis_(const double* cd, double* dd, const double* cq, double* dq, korva::Int* id, korva::Int* iq);

// Park transform at angle *theta (rad): *dir >= 0 takes the phase
// quantities *a, *b, *c to out *d, *q, *o; *dir < 0 takes *d, *q, *o back to
// out *a, *b, *c.
int trdqo_(double* a, double* b, double* c, double* d, double* q, double* o, const double* theta,
           const korva::Int* dir);
}
