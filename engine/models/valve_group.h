// Six-pulse thyristor valve group with its firing control, and a
// three-phase phase-locked oscillator of the same family.
//
// g6p200_ claims 200 STOR slots on every call (slot k = STOR(n + k), n =
// NEXC on entry), and its six valves claim their STORI, STORL and STORF
// slots as the power-electronic switch does:
//   1-3    commutation voltages a1, a2, a3 of the last call
//   4      next valve in the firing sequence, 1..6
//   5-10   last measured firing angle of valves 1..6 (rad)
//   11-16  instant of the last zero crossing of each valve's commutation
//          voltage (s)
//   17     period 1/F0          18 time since set-up or the last blocking
//   19     unused               20-25 last measured extinction angles (rad)
//   26-31  unused               32-37 firing pulses of the last call
//   38, 39 unused               40 measured frequency (Hz)
//   41-43  phase-locked oscillator (fire3_: angle, integral, 1/VBASE 0.01)
//   44-193 the six valves' records, 25 slots each (valve k from 44 + 25 (k-1))
//   194-200 spare
// Valve k fires 60 degrees after valve k - 1; valves k and k + 3 are on the
// same AC phase.  Valve records: s+4 the instant of the last firing pulse
// (set beyond the finish time to cancel a pending timed firing), s+10 and
// s+11 the last turn-on and turn-off, s+14 1.0 while conducting.
//
// Groups in MODE 2 or 3 take the oscillator of the group called just
// before them, whose record ends where theirs begins: nothing may claim
// STOR slots between the two calls.
//
// Refused on the first step of every run, a run resumed from a snapshot
// included (the run ends under "G6P200"): a subsystem, node or branch out
// of range, F0 <= 0, MODE outside -2..3, MODE 2 or 3 with fewer than 200
// slots before it, and KP < 0 with GP >= 0 (the obsolete reference to the
// source voltages).
//
// C linkage, arguments by reference; each routine returns 0.
#pragma once

#include "kernel/shared_types.h"

extern "C" {

// SS; AC nodes NA, NB, NC; valve branches BR1..BR6; AORD firing order (rad,
// taken within 0..2 pi); oscillator gains GP (negative: repeat the last
// pulses) and GI; F0 (Hz); IBLK (0 blocks all, -1..-6 one valve, -7 fires
// the bypass pair, > 0 normal); KP (0 removes the mean of the node
// voltages, 1 takes them as they are); MODE (-2..1 own oscillator shifted by
// MODE * 30 degrees; 2, 3 the previous group's, shifted by -60 or 0
// degrees).  In/out: ALPHA, GAMMA, the measured firing and extinction
// angles (rad; left as passed in while no valve gives a new value).  Valve
// data RON, ROFF (ohm), VFD, VBRK (kV), TEXT (us).
int g6p200_(const korva::Int* ss, const korva::Int* na, const korva::Int* nb, const korva::Int* nc,
            const korva::Int* br1, const korva::Int* br2, const korva::Int* br3, const korva::Int* br4,
            const korva::Int* br5, const korva::Int* br6, const double* aord, const double* gp, const double* gi,
            const double* f0, const korva::Int* iblk, const korva::Int* kp, const korva::Int* mode, double* alpha,
            double* gamma, const double* ron, const double* roff, const double* vfd, const double* vbrk,
            const double* text);

// Firing pulses of six valves from the oscillator on VA, VB, VC (claims 3
// STOR): PULSE(1..6) 1 while valve k is within 120 degrees after its firing
// angle AORD, TFIRE(1..6) the time since the firing angle was passed when
// that happened inside this step, FMEAS the oscillator's frequency (Hz).
int fire3_(const double* va, const double* vb, const double* vc, const double* gp, const double* gi,
           const korva::Int* kp, const double* f0, const korva::Int* mode, double* fmeas, const double* aord,
           double* pulse, double* tfire);

// Three-phase oscillator (3 STOR: angle, integral of the error, scale preset
// by the caller): outputs FREQ (Hz, within 0.8..1.2 F0) and THETA (rad).
int tvplo3_(const double* va, const double* vb, const double* vc, const double* gp, const double* gi,
            const double* vbas, const double* f0, double* freq, double* theta);
}
