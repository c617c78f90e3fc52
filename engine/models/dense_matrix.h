// Dense matrix routines shared by the control blocks and the apparatus
// models: a scaled product, an inversion into a separate result and the
// in-place Gauss-Jordan inversion with full pivoting that does the work.
//
// Matrices are arrays of doubles, 1-based and column-major, with the leading
// dimension equal to the row count: element (i, j) of an N-row matrix is
// element i + N*(j-1).  The routines keep no state, claim no storage and
// never end the run.  C linkage, every argument by reference; each returns 0.
#pragma once

#include "kernel/shared_types.h"

extern "C" {

// C (N x K) := S * A (N x M) * B (M x K).
//   in:  a, b, n, m, k, s
//   out: c (must not share storage with a or b)
// Each product is scaled by S before it is summed; S = 1.0 is not applied.
int mymatmul_(const double* a, const double* b, const korva::Int* n, const korva::Int* m, const korva::Int* k,
              double* c, const double* s);

// AINV (N x N) := inverse of A (N x N).
//   in:   a (unchanged), n, nn (passed on to minv_, not used)
//   out:  ainv
//   work: work (N*N doubles), l and m (N integers each)
// A singular A is not reported: AINV then holds the partly reduced matrix.
int matinv_(const double* a, double* ainv, const korva::Int* n, const korva::Int* nn, double* work, korva::Int* l,
            korva::Int* m);

// Inverts the N x N matrix A in place.
//   in/out: a
//   in:     nn (not used), n
//   out:    d, the product of the pivots (0 when A is singular, in which
//           case A is left partly reduced)
//   work:   l, m (N integers each: row and column of each step's pivot)
int minv_(double* a, const korva::Int* nn, const korva::Int* n, double* d, korva::Int* l, korva::Int* m);
}
