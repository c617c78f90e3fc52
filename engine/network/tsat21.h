// The saturable three-phase transformer: the magnetising branch of three
// windings with a single-valued flux-current curve, injected as Norton
// currents.  C linkage, every argument by reference.
#pragma once

#include "kernel/shared_types.h"

extern "C" {

// Windings A, B, C between nodes (*a1, *a2), (*b1, *b2), (*c1, *c2) of
// subsystem *ss (0 = ground); rating *s MVA, rated winding voltage *v kV
// rms, air-core reactance *xair pu, knee voltage *vknee pu, frequency *f Hz,
// flux decay time constant *tc s, magnetising current *imag pu, no-load
// losses *nll (only warned about), *enable 0 injects nothing.  Claims 21
// STOR slots.  Returns 0.
int tsat21_(const korva::Int* a1, const korva::Int* a2, const korva::Int* b1, const korva::Int* b2,
            const korva::Int* c1, const korva::Int* c2, const korva::Int* ss, const double* s, const double* v,
            const double* xair, const double* vknee, const double* f, const double* tc, const double* imag,
            const double* nll, const korva::Int* enable);

// The same with the windings given as branches *bra, *brb, *brc of
// subsystem *ss (0: no winding; first node IEF, second IET), each of which
// becomes a series R-C damping branch (R = 50 V^2/S, R C = 5 DELT) on the
// first step of a start from data.  Returns 0.
int tsat21b_(const korva::Int* bra, const korva::Int* brb, const korva::Int* brc, const korva::Int* ss,
             const double* s, const double* v, const double* xair, const double* vknee, const double* f,
             const double* tc, const double* imag, const korva::Int* enable);
}
