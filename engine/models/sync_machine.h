// Synchronous machine model: N identical machines in parallel on three
// nodes of one subsystem, through a Norton interface whose conductance
// stays constant between changes of the time step or of N.  Every step the
// dq equations (saturated d axis, one or two q-axis rotor circuits) are
// advanced from the node voltages of the last solution; the phase currents
// and the interface conductance go into CNORT and GNORT of the three nodes.
// The machine can run from given initial conditions from its first step, or
// start as a voltage source behind a small impedance (the start-up source)
// whose measured P and Q give the initial conditions when the model takes
// over; its speed is imposed or follows the swing equation.
//
// Claims on every call: newsnc_ 375 STOR slots (the machine record, layout
// in sync_machine_data.h; NEXC advances at the end of the call);
// e_cpfsync__ 2 STORF slots (the magnitude and angle it returns).
//
// Refuses (console line, end of the run under "NEWSNC"): bad machine data
// (see sync_machine_data.h); on the first step of every run (a run resumed
// from a snapshot included, whose node map gives the nodes) a subsystem
// that is none of the case's or a terminal node that is ground or not a
// node of the subsystem; the swing equation with an inertia constant that
// is not positive.
//
// C linkage, every argument by reference; every routine returns 0.
#pragma once

#include "kernel/shared_types.h"

extern "C" {

// Arguments (in unless marked out):
//   ss, na, nb, nc      subsystem and terminal nodes of phases A, B, C
//   pord                power order (MW) of the source angle control and the
//                       power control of the speed
//   smag, sang          start-up source magnitude (kV rms) and angle (rad)
//   iang                1: the source angle follows the power order
//   mswitch             1: run the machine model (first step from data, or
//                       once TIME > trampv + 0.04 s)
//   nmach               number of machines in parallel
//   izero               >= 1: start from zero stator and field currents
//   iswing              1: speed from the swing equation, else imposed
//   wimp, tm            imposed speed (rad/s), mechanical torque (pu)
//   ipc                 1: imposed speed plus the power-control correction
//   iuse, hmul, damp, wref   1: use the inertia multiplier, the damping
//                       coefficient and its reference speed (rad/s)
//   ef                  field voltage
//   imul, rmul          1: rmul multiplies the rotor-circuit equations
//   out ifld vneut ineut ldang theta speed te p q tmbal tefilt
//                       field current, neutral voltage and current, load
//                       angle and rotor angle (rad), speed (rad/s),
//                       electrical torque (pu), P (MW) and Q (Mvar)
//                       delivered, balancing mechanical torque, filtered
//                       electrical torque
//   out ion, iswon      1 when the model runs; 1 when it runs with the
//                       swing equation
//   k1..k6, out r1..r6  read-outs: r = record slot k (0 when k is outside
//                       1..375)
//   ifmode              1: field voltage and current in the rotor-circuit
//                       per-unit system
int newsnc_(const korva::Int* ss, const korva::Int* na, const korva::Int* nb, const korva::Int* nc,
            const double* pord, const double* smag, const double* sang, const korva::Int* iang,
            const korva::Int* mswitch, const double* nmach, const korva::Int* izero, const korva::Int* iswing,
            const double* wimp, const double* tm, const korva::Int* ipc, const korva::Int* iuse, const double* hmul,
            const double* damp, const double* wref, const double* ef, const korva::Int* imul, const double* rmul,
            double* ifld, double* vneut, double* ineut, double* ldang, double* theta, double* speed, double* te,
            double* p, double* q, double* tmbal, double* tefilt, korva::Int* ion, korva::Int* iswon,
            const korva::Int* k1, double* r1, const korva::Int* k2, double* r2, const korva::Int* k3, double* r3,
            const korva::Int* k4, double* r4, const korva::Int* k5, double* r5, const korva::Int* k6, double* r6,
            const korva::Int* ifmode);

// Out *emag, *eang: magnitude and angle of the source behind the impedance
// R + jX (R = DELT*(-0.08485) + 0.001015, X = DELT*5.103 - 0.000398152) that
// delivers *p and *q at terminal voltage *v, angle *angle, times *scale;
// formed on the first step from data and kept in the 2 claimed STORF slots.
int e_cpfsync__(const double* p, const double* q, const double* v, const double* angle, const double* scale,
                double* emag, double* eang);

// Out *e, *eang: source voltage behind R + jX that delivers P + jQ at V,
// ANGLE.  V = 0 gives E = 0; a = V^2 + PR + QX = 0 gives the angle
// ANGLE -+ pi/2 by the sign of c = QR - PX (ANGLE when c = 0 too).
int e_findva__(const double* p, const double* q, const double* v, const double* angle, const double* r,
               const double* x, double* e, double* eang);

// Phase-to-axis transforms of the record (rows 266-271 for the start of the
// step, 272-277 for its end): out *va_, *vb_ = V_alpha, V_beta.
int xtrf1_(const double* va, const double* vb, const double* vc, double* valpha, double* vbeta);
int xtrf2_(const double* va, const double* vb, const double* vc, double* valpha, double* vbeta);

// Saturation segment of a d-axis magnetising current; d-axis stator flux.
korva::Int fndzon_(const double* im);
double dflux_(const double* id, const double* im, const korva::Int* zone);

// Increments of the six winding currents c(1..6) = i_d i_fd i_kd i_q i_fq
// i_kq over one step: out dc(1..6), *vd, *vq.
int dltcrt_(const double* c, const double* valpha, const double* vbeta, const double* eterm, const double* m,
            const double* theta, const double* omega, const double* delt, double* dc, double* vd, double* vq);

// One step of the axis equations from the phase voltages: c(1..6) in, out
// the currents at the end of the step, *vd, *vq.  *two > 0.5: two q-axis
// circuits.
int macslv_(const double* va, const double* vb, const double* vc, const double* ef, const double* m,
            const double* two, const double* delt, const double* omega, const double* theta1,
            const double* theta2, double* c, double* vd, double* vq);
}
