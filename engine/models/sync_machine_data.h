// Data and set-up of the synchronous machine: the machine record of 375
// STOR slots that the machine model keeps, the reading of its data records,
// the conversion of standard data to rotor circuits, the saturation table,
// the inverse inductance matrices, the bases, constants and transforms, and
// the initial conditions.
//
// The record: while the model runs NEXC is the slot before it, so slot k is
// STOR(NEXC + k); the model advances NEXC by 375 at the end of its call.
//
// Per unit: bases vbase (rms line-to-neutral kV) and cbase (rms kA) of one
// machine, Z_base = vbase/cbase, P_base = 3 vbase cbase, omegb (rad/s).
// Stator, field and damper currents and fluxes are per unit of peak values.
//
// Data records (each from the next meaningful line of the module data file,
// one list-directed read; '/' ends a record early and keeps the defaults):
//   1 ndttyp nqaxe2 ninitl                 (10000 each)
//   2 cbase vbase omegb rntrl xntrl        (1e6 1e6 1e6 10000 0)
//   3 h tloss                              (1e6 1e6)
//   4 ra xa ri                             (1e6 1e6 300; ri at least 66.7)
//   5 standard (ndttyp >= 1): xd xd'' T''do xd' T'do gfldpu bfldpu
//     circuit  (ndttyp <= 0): xmd0 rfd xfd rkd xkd xkfd dum7   (1e6 each)
//   6 standard: xq xq'' T''qo xq' T'qo dum6
//     circuit:  xmq rfq xfq rkq xkq xkfq                       (1e6 each)
//   7 ten pairs (magnetising current, voltage) of the open-circuit curve
//   8 ninitl = 1: vicmag vicang p0 q0       (1e6 1e6 0 0)
//     otherwise: tetaic cdic cqic cfic spdi (1e6 each, spdi 1.0)
//   9 trampv sysflt ptcon                  (0 10 0.1; trampv >= 0,
//                                          ptcon >= 0.05)
//
// Record slots (kind: S set-up, T per step, D re-formed when DELT changes):
//   1      1.0 while the start-up source is active                     T
//   2      angle of the start-up source (rad)                          T
//   3, 4   d- and q-axis magnetising currents                          T
//   5, 6   d- and q-axis stator fluxes                                 T
//   7-9    machine injection of phases A, B, C less the terminal
//          shunt current (kA)                                          T
//   11-13  ndttyp; 1.0 with two q-axis circuits; 1.0 when ninitl = 1    S
//   16-20  cbase vbase omegb rntrl xntrl                               S
//   21, 22 h tloss                                                     S
//   23-25  v_d/omegb, field-voltage term/omegb, v_q/omegb              T
//   26-28  ra xa ri                                                    S
//   31-37  xmd0 rfd xfd rkd xkd xkfd (dum7 with circuit data)          S
//   41-46  xmq rfq xfq rkq xkq xkfq (46 is 0 with standard data)       S
//   51-57  xd xd'' T''do xd' T'do gfldpu bfldpu (1e6 with circuit data)S
//   61-66  xq xq'' T''qo xq' T'qo dum6 (1e6 with circuit data)          S
//   71-90  the raw values of record 7                                  S
//   91     number of saturation points n_s                             S
//   100+i  magnetising current of point i; 120+i its air-gap flux;
//          140+i slope of segment i (i = 1..n_s)                       S
//   161-165 initial rotor angle, i_d, i_q, i_fd, speed (rad/s)         S
//   166-169 vicmag vicang p0 q0 (1e6 when ninitl != 1)                 S
//   170-172 sysflt ptcon trampv                                        S
//   173    ramp rate of the start-up source vbase/max(trampv, 1e-6)    S
//   174    machines for which the interface was last formed            T
//   175-178 frequency and angle corrections of the start-up source,
//          the held-angle flag and angle                               T
//   179    interface conductance of one machine (slot 263 * DELT)      D
//   180+6(s-1)+1..6  inverse d-axis matrix of segment s
//          (entries 11 12 13 22 23 33)                                 S
//   251-256 inverse q-axis matrix                                      S
//   257 1/max(ptcon, .05)  258 1/max(sysflt, 1e-6)  259 xa + xmd0
//   260 1/P_base  261 1/(0.01 Z_base)  262 1/(ri Z_base)
//   263 omegb cbase/(2 vbase X_t), X_t the subtransient reactance
//   264 sqrt2 omegb rfd/xmd0  265 xmd0/sqrt2                          S
//   266-271 phase-to-axis rows at the start of the step                S
//   272-277 the rows advanced by one step                              D
//   281-285 ra, rfd, rkd, rfq, rkq times omegb; 286 1/omegb;
//   287 omegb/(2h); 288 P_base                                        S
//   289    DELT for which the D slots were formed                      D
//   290, 291 rotor angle (rad) and speed (rad/s)                       T
//   292    speed correction of the power control                       T
//   293    1.0 when the model runs from the first step                 S
//   294    1.0 once the model has run                                  T
//   295, 296 magnitude and angle (less DELT omegb) of the start-up
//          source                                                      T
//   297, 298 P and Q used for the initial conditions                   T
//   301-306 i_d i_fd i_kd i_q i_fq i_kq                                T
//   310, 311 zero-sequence current before and now                      T
//   312-315 zero-sequence coefficients                                 D
//   316, 317 neutral voltage and current                               T
//   318    time the model started (1e9 before)                         T
//   319, 320 Z_base, 1/Z_base                                          S
//   321    start-up source conductance of the last step                T
//   322    base angle of the start-up source                           T
//   323-328 source Norton currents; source branch currents before      T
//   329    1/vbase                                                     S
//   330-334 power filter: started flag, filtered P Q, P Q before       T
//   335, 336 power-filter coefficients (0.02 s)                        D
//   340-343 source voltages and conductance of the last step           T
//   345, 346 torque-filter coefficients (0.04 s); 347, 348 its state   D/T
//   349, 350 offset-filter coefficients (0.06 s); 351-356 its state    D/T
//   368 1/(21 Z_base)  369 2 (slot 368)/21  370 19/21                  S
//   371-373 interface history terms                                    T
//   374, 375 10 omega as nearest whole number and remainder            T
//
// Checks (all end the run under "NEWSNC"): a data record that cannot be
// read or is missing; a saturation curve of fewer than two points or with
// V2 I2 <= 0; after the set-up a negative xa, a non-positive xmd0, rfd,
// xfd, xkd, their q-axis counterparts or X_t, or any derived constant that
// is not finite (each named with the data records it is formed from, their
// first lines and the data file).
//
// C linkage, every argument by reference; every routine returns 0.
#pragma once

#include <string_view>

#include "kernel/shared_types.h"

namespace korva::machine {

constexpr int kRecordSlots = 375;
constexpr int kMaxSatPoints = 10;

// Slot numbers that the model and the case code address by name.
constexpr int kSlotSourceActive = 1;
constexpr int kSlotInitialAngle = 161;
constexpr int kSlotFromFirstStep = 293;
constexpr int kSlotHasRun = 294;
constexpr int kSlotSourceAngle = 296;
constexpr int kSlotStepFormed = 289;
constexpr int kSlotSatPoints = 91;  // points of the saturation table, 2..kMaxSatPoints

// Slot k of the record that starts after NEXC.
double& slot(int k);

// Console line and the end of the run under the machine's routine name.
[[noreturn]] void refuse(std::string_view line);

// The full set-up of the first step from data: data, matrices, constants
// (with the machine switch `mstart`), the step-dependent part and the
// checks.  The registry entries are the model's.
void set_up(Int mstart);

// Re-forms the step-dependent slots when DELT differs from slot 289 by more
// than 0.001 %; true when it did.
bool form_step_dependent();

// Index of the saturation segment (1..n_s) of magnetising current `im`, and
// the d-axis stator flux of i_d with that segment.
int find_zone(double im);
// Index of the saturation segment (1..n_s) of air-gap flux `psi`.
int find_flux_zone(double psi);
double d_flux(double id, double im, int zone);

}  // namespace korva::machine

extern "C" {

int macdat_();
// d-axis conversion of standard data.
int ddatcv_(const double* xa, const double* omegb, const double* xd, const double* xd11, const double* tdo11,
            const double* xd1, const double* tdo1, const double* gfldpu, const double* bfldpu, double* xmd0,
            double* rfd, double* xfd, double* rkd, double* xkd, double* xkfd, double* td1, double* td11,
            korva::Int* code, korva::Int* fit);
// Exact two-circuit conversion; out code 0 when it succeeds, 1..7 naming
// the test that failed (all outputs 0 then).
int mconvs_(const double* xl, const double* omegb, const double* x, const double* x1, const double* x11,
            const double* to1, const double* to11, double* r1, double* rx1, double* r2, double* rx2, double* t1,
            double* t11, korva::Int* code);
// Fit of the mutual rotor reactance to a reference field current.
int fixrot_(const double* gref, const double* bref, const double* xl, const double* x, const double* rf,
            const double* xf, const double* rk, const double* xk, double* rf1, double* xf1, double* rk1,
            double* xk1, double* xkf, korva::Int* fit);
// Approximate two-circuit conversion.
int mcaprx_(const double* xl, const double* omegb, const double* x, const double* x1, const double* x11,
            const double* to1, const double* to11, double* r1, double* rx1, double* r2, double* rx2, double* t1,
            double* t11);
// q-axis conversion; *two > 0.5 for two rotor circuits.
int qdatcv_(const double* xa, const double* omegb, const double* two, const double* xq, const double* xq11,
            const double* tqo11, const double* xq1, const double* tqo1, double* xmq, double* rfq, double* xfq,
            double* rkq, double* xkq, double* tq1, double* tq11, korva::Int* code);
// Initial conditions from the terminal voltage (pu rms), its angle, P, Q.
int icconv_(const double* v, const double* angle, const double* p, const double* q, double* theta, double* id,
            double* iq, double* ifd);
int smtdis_();
int smtqi_();
int macpre_(const korva::Int* mstart);
int sttrf2_(const double* delt);
int setzro_(const double* delt);
}
