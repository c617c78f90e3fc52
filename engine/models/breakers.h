// Switching apparatus driven by logical orders from case code: breakers that
// open at the next current zero, three-phase faults built from six
// breakers, a timed on/off generator, the sequencing of pre-insertion
// resistor breakers, the power through a three-phase breaker and the entry
// of a discontinued switch model.
//
// A breaker owns a switching branch and changes it only through the switch
// service (korva_initswbr__, korva_turnon__, korva_turnoff__) and by writing
// its resistance BRANCH_R.  A close order closes an open breaker at once.
// An open order arms a closed breaker: the branch gets the check type -13
// (positive current, open when it falls to the level) or 13 (negative
// current, open when it rises to minus the level), and the event search of
// the network solution opens it at the interpolated instant inside a later
// step.  A breaker found still closed after its current has passed that
// level is opened at once by the next call (safety turn-off).  Every call
// leaves SWFRAC at 1.5 and check type 6 in a branch that it does not arm.
//
// Branch numbers: a negative number names the same branch; the breakers
// check its magnitude on the first step of a start from data, where the
// switch service declares the branch, and again, with its switch attribute,
// on the first step of a run resumed from a snapshot (a bad branch ends the
// run under "BREAKER").  The breakers claim no storage.
//
// Storage of the others, claimed on every call by call order:
//   korva_tbreak__  1 STOR: the start of the current period (repeating mode)
//   preinsert1_, preinsert11_   2 STORI: the previous open order (0/1), the
//                   count of reversals or time-outs since the open order;
//                   2 STORF: the time of the last change of order, the
//                   previous value of the signal
//   preinsert3_, preinsert33_   4 STORI: the previous open order, one count
//                   per phase; 4 STORF: the time of the last change of
//                   order, the previous value of each phase's signal
//   brk_power__     1 STORI (its direction flag), then the STOR slots of two
//                   or four meters (6 more STOR slots stand in for the
//                   meters of a second set that is not given)
//
// C linkage, every argument by reference; outputs are marked.  Orders and
// branch numbers are integers, times in seconds, resistances in ohm,
// current levels in kA.  Every routine returns 0.
#pragma once

#include "kernel/shared_types.h"

extern "C" {

// Breaker on switching branch *brn of subsystem *ss, ON resistance *ron and
// OFF resistance *roff.  *icmd = 1 orders it closed, 0 open; a non-zero
// *immed makes an open order act at once instead of at the next current
// zero.  The safety turn-off is reported on the console when interpolation
// is on for the subsystem.
int korva_breaker__(const korva::Int* ss, const korva::Int* brn, const double* ron, const double* roff,
                    const korva::Int* immed, const korva::Int* icmd);

// As korva_breaker__ with a current-chopping level |*chop| (kA): an open
// order opens the breaker when its current falls to that level, or at once
// when it already lies within it.  On the first step of a run resumed from
// a snapshot the given resistances are applied again to the state that is
// not in force (ON conductance of an open breaker, OFF conductance of a
// closed one), taking effect at the next switching.
int korva_breaker1__(const korva::Int* ss, const korva::Int* brn, const double* ron, const double* roff,
                     const double* chop, const korva::Int* immed, const korva::Int* icmd);

// Three-phase fault over the phase-to-phase branches *brab, *brbc, *brca
// and the phase-to-ground branches *brag, *brbg, *brcg, each a breaker.
// *ifault = 1 applies the fault of type *itype (1-3 one phase to ground,
// 4-6 two phases to ground, 7 three phases to ground, 8-10 two phases,
// 11 three phases); any other *ifault, or an unknown type, orders every
// breaker open.  The breakers are called in the order A-G, B-G, C-G, A-B,
// B-C, C-A.
int korva_3phfault__(const korva::Int* ss, const korva::Int* brab, const korva::Int* brbc, const korva::Int* brca,
                     const korva::Int* brag, const korva::Int* brbg, const korva::Int* brcg, const double* ron,
                     const double* roff, const korva::Int* immed, const korva::Int* ifault, const korva::Int* itype);

// The same over six korva_breaker1__ breakers with chopping level *chop
// (note the argument order).
int korva_3phfault1__(const korva::Int* ss, const korva::Int* brab, const korva::Int* brbc, const korva::Int* brca,
                      const korva::Int* brag, const korva::Int* brbg, const korva::Int* brcg,
                      const korva::Int* immed, const korva::Int* ifault, const korva::Int* itype,
                      const double* chop, const double* ron, const double* roff);

// Timed logical output, out *iout: 1 from *t1 on and 0 from *t2 on (with
// *t1 > *t2: 1 before *t2 and from *t1 on).  *irep = 1 repeats the pattern
// with the period max(*t1, *t2).  Equal times end the run under "TBREAK".
int korva_tbreak__(const double* t1, const double* t2, const korva::Int* irep, korva::Int* iout);
int tbreak1_(const double* t1, const double* t2, const korva::Int* irep, korva::Int* iout);

// The complement of korva_tbreak__.  Equal times give 0 on the first step
// of a start from data (claiming nothing) and end the run under "TFAULT" on
// any other step.
int korva_tfault__(const double* t1, const double* t2, const korva::Int* irep, korva::Int* iout);

// Pre-insertion sequencing of one phase.  *iopen is the breaker order
// (0 closed, non-zero open); out *out1 and *out2 are the close orders
// (1 closed) of the main and the pre-insertion contact.  After a close
// order the first contact closes *t1 and the second *t2 seconds later;
// after an open order the first opens at once and the second at the first
// sign reversal of *sig (a measured current or voltage).  A breaker closed
// from the first step closes both contacts at once.
int preinsert1_(const korva::Int* iopen, const double* t1, const double* t2, const double* sig, korva::Int* out1,
                korva::Int* out2);

// As preinsert1_; a non-zero *imode opens the second contact *topen seconds
// after the open order instead of at the reversal of *sig.
int preinsert11_(const korva::Int* iopen, const korva::Int* imode, const double* t1, const double* t2,
                 const double* topen, const double* sig, korva::Int* out1, korva::Int* out2);

// Three-phase sequencing: out *out1..*out3 the first contacts of phases A,
// B, C (close delays *t1..*t3), out *out4..*out6 the second contacts (close
// delays *t4..*t6), opened by the reversals of *siga, *sigb, *sigc.
int preinsert3_(const korva::Int* iopen, const double* t1, const double* t2, const double* t3, const double* t4,
                const double* t5, const double* t6, const double* siga, const double* sigb, const double* sigc,
                korva::Int* out1, korva::Int* out2, korva::Int* out3, korva::Int* out4, korva::Int* out5,
                korva::Int* out6);

// preinsert3_ with the time-out option of preinsert11_: the time-out opens
// the three second contacts together.
int preinsert33_(const korva::Int* iopen, const korva::Int* imode, const double* t1, const double* t2,
                 const double* t3, const double* t4, const double* t5, const double* t6, const double* topen,
                 const double* siga, const double* sigb, const double* sigc, korva::Int* out1, korva::Int* out2,
                 korva::Int* out3, korva::Int* out4, korva::Int* out5, korva::Int* out6);

// Real power *p and reactive power *q (out) through a three-phase breaker
// given as the branches *bra, *brb, *brc and, unless *bra2, *brb2, *brc2 are
// 0, the parallel branches *bra2, *brb2, *brc2 (e.g. pre-insertion
// contacts), smoothed with time constant *t.  When the three first branches
// all start at ground the voltages are taken at their other ends.  Out
// *iflag := 1.
int brk_power__(const korva::Int* ss, const korva::Int* bra, const korva::Int* brb, const korva::Int* brc,
                const korva::Int* bra2, const korva::Int* brb2, const korva::Int* brc2, korva::Int* iflag,
                const double* t, double* p, double* q);

// The discontinued switch model: prints its notice and ends the run under
// "SWINT5".  The arguments are not used.
[[noreturn]] int swint5_(const korva::Int* a1, const korva::Int* a2, const korva::Int* a3, const double* a4,
                         const double* a5, const korva::Int* a6, const double* a7);
}
