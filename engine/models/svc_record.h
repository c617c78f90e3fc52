// The static var compensator's storage record (slot map in svc.h) as named
// slot numbers, and the firing routines that work on a view of it.
#pragma once

#include "kernel/shared_types.h"
#include "kernel/storage_claim.h"

namespace korva::svc {

// Slots of the device record, numbered from the call's first slot.
enum Slot : int {
    kPulses1 = 3,     // va1 vb1 vc1 va2 vb2 vc2
    kValveFlag = 9,
    kValves1 = 10,    // forward 1-3, reverse 1-3
    kIp = 16,
    kIs1 = 19,
    kVcs1 = 22,
    kIl1 = 25,
    kVc12 = 28,
    kVs3 = 30,
    kTheta = 31,
    kIntegral = 32,
    kPulses2 = 33,    // sa1 sb1 sc1 sa2 sb2 sc2
    kValves2 = 40,
    kIs2 = 46,
    kVcs2 = 49,
    kIl2 = 52,
    kVc34 = 55,
    kData = 58,       // L rs css ron roff cap cap0 R
    kLtinv = 66,
    kLinv = 130,
    kLtksc = 136,
    kKcl = 200,
    kKcc = 206,
    kKll = 218,
    kKlc = 224,
    kKj1 = 230,
    kKv1 = 236,
    kKis2 = 240,
    kKil2 = 244,
    kKv2 = 250,
    kRcap = 254,
    kIswo = 255,
    kNco = 256,
    kNcog = 257,
    kCeq = 263,
    kIc = 269,
    kVdiff = 275,
    kVres = 280,      // VRES(g, j) at kVres + 10(g-1) + j
    kVs = 361,
    kLs6 = 367,
    kGinter = 375,
    kNcap = 376,
    kCurbas = 377,
    kLastRecordSlot = 377,
};

// The record's slots 3..377 come after the two of edph2_: position p of the
// firing routines (counted from the end of edph2_'s slots) is slot p + 2.
constexpr int kEdphSlots = 2;
constexpr int kPosPulses1 = kPulses1 - kEdphSlots;
constexpr int kPosPulses2 = kPulses2 - kEdphSlots;
constexpr int kPosTheta = kTheta - kEdphSlots;
constexpr int kPosIntegral = kIntegral - kEdphSlots;

// Voltage of capacitor group g (1..6) from the bus voltages VS of swc_.
double group_voltage(int g);

// One step of the phase-locked loop on the angle and integral at positions
// kPosTheta and kPosIntegral of `at`.
void lock(const StorView<double>& at, double va, double vb, double vc, double kp, double ki, double vref, double f0,
          double& sn, double& cs, double& theta);

// The loop at 60 Hz and the twelve pulses written at positions kPosPulses1
// and kPosPulses2 of `at`.
void fire(const StorView<double>& at, double aord, double kpll, double kipll, Int ien, double va, double vb,
          double vc);

}  // namespace korva::svc
