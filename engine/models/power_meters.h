// Three-phase power meters through three branches, e.g. the three poles of a
// breaker.
//
// The voltages are taken at one end of the three branches: their from nodes
// IEF when *dir is 0, their to nodes IET otherwise.  A negative *bra swaps
// the measuring end and the sign of the result, so that the power of the
// other direction is measured; the branch numbers themselves are used by
// magnitude.  The value is smoothed by a real pole of time constant *t.
// With the network's kV and kA the results are MW and Mvar.
//
// Storage per call: the 2 STOR slots of the smoothing pole, then 1 STOR slot
// holding the unsmoothed value of this step.  On the first step of every
// run (a resumed run included) the three branches are checked by their
// magnitudes; a bad branch or subsystem ends the run under "P3PH3" or
// "Q3PH3".
//
// C linkage, every argument by reference (all inputs).
#pragma once

#include "kernel/shared_types.h"

extern "C" {

// Smoothed three-phase real power Va*Ia + Vb*Ib + Vc*Ic.
double p3ph3_(const korva::Int* ss, const korva::Int* bra, const korva::Int* brb, const korva::Int* brc,
              const double* t, const korva::Int* dir);

// Smoothed three-phase reactive power (Ia*Vbc + Ib*Vca + Ic*Vab)/sqrt(3).
double q3ph3_(const korva::Int* ss, const korva::Int* bra, const korva::Int* brb, const korva::Int* brc,
              const double* t, const korva::Int* dir);
}

namespace korva {

// p = p3ph3_(...) and then q = q3ph3_(...) of the same branches: the same
// storage, checks and results, with one reading of the voltages and
// currents.
void power_pair_3ph(const Int* ss, const Int* bra, const Int* brb, const Int* brc, const double* t, const Int* dir,
                    double& p, double& q);

}  // namespace korva
