// The main page of the twelve-pulse rectifier cases (the circuit is drawn in
// each case's map file and Main.dta).
//
// Page nodes: 11, 12, 8 the AC bus, phases A, B, C (source terminals);
// 1, 2, 3 the valve side of the delta bank (phases a, b, c); 4, 6, 5 the
// valve side of the wye bank (phases a, b, c) with its neutral 9; 13 the
// midpoint of the two bridges (the DC voltage of the lower, wye-fed bridge
// to ground); 10 the twelve-pulse DC terminal; 7 the far end of the DC line
// at the DC source.
//
// Transformers of the page (one single-phase two-winding record per phase;
// winding 1 line side, winding 2 valve side, TWCUR positive from the
// winding's first node to its second):
//   1, 2, 3  delta bank, phases A, B, C: 11 -> 0 / 1 -> 2, 12 -> 0 / 2 -> 3,
//            8 -> 0 / 3 -> 1
//   4, 5, 6  wye bank, phases A, B, C: 11 -> 0 / 4 -> 9, 12 -> 0 / 6 -> 9,
//            8 -> 0 / 5 -> 9
// The delta bank's valve line current of phase a (leaving node 1 into the
// bridge) is TWCUR(2, t3) - TWCUR(2, t1); the wye bank's is -TWCUR(2, t4).
//
// Network side, after the page's own claims (and, on the first step of a
// start from data, with Main.dta open at its section), in this order: the
// runtime sub-page; the magnetising branch of the delta bank (tsat21_ on
// (1, 2), (2, 3), (3, 1)); the source with impedance (esys65_b__) in module
// branches 28, 29, 1 measuring the AC bus; the magnetising branch of the wye
// bank (tsat21_ on (4, 9), (6, 9), (5, 9)); the harmonic analyser (ftn180_,
// 50 Hz, 15 harmonics, filtered) of the delta-side valve line current of the
// last step; the deblocking signal (0 before 0.04 s, 1 after) times the
// block command STOI 1 as the valve groups' IBLK; the valve group at MODE -1
// and the one at MODE -2, both measuring the AC bus, fired at the order
// STOF 1 (degrees); the DC source in module branch 27.
// Output side, after the page's own claims: the runtime sub-page; DC
// voltages, source currents, the AC line voltage A-B and its six-pulse RMS
// meter (vm3ph2_); lags of 16 ms on the upper-bridge, lower-bridge and
// twelve-pulse DC voltages; the harmonic analyser of the twelve-pulse DC
// voltage (300 Hz base, 7 harmonics); the twelve valve voltages; the winding
// and valve line currents.
// The runtime page claims after Main, so Main's node-map block comes first
// and the map files list Main before runtime.

#include "twelve_pulse_page.h"

#include "blocks/event_timed.h"
#include "blocks/online_fft.h"
#include "blocks/pole_blocks.h"
#include "casefiles/network_access.h"
#include "kernel/records.h"
#include "models/meters_rms_peak.h"
#include "models/source_impedance.h"
#include "models/sources.h"
#include "models/valve_group.h"
#include "network/records.h"
#include "network/tsat21.h"

extern "C" int runtimedyn_();
extern "C" int runtimeout_();

namespace korva::cases {
namespace {

// Page nodes.
enum Node : int {
    kDeltaA = 1, kDeltaB = 2, kDeltaC = 3,
    kWyeA = 4, kWyeC = 5, kWyeB = 6,
    kDcLineEnd = 7, kBusC = 8, kWyeNeutral = 9, kDcTerminal = 10, kBusA = 11, kBusB = 12, kMidpoint = 13,
};

// Module branches common to the variants.
constexpr int kSourceBranchA = 28, kSourceBranchB = 29, kSourceBranchC = 1;
constexpr int kDcLineBranch = 2;     // smoothing reactor and DC line, node 10 to node 7
constexpr int kDcSourceBranch = 27;  // ground to node 7

// Transformers of the page.
enum Transformer : int { kDeltaPhaseA = 1, kDeltaPhaseB, kDeltaPhaseC, kWyePhaseA, kWyePhaseB, kWyePhaseC };

// Saved signals (STOF of the module; the slots beyond the last named one
// are spare).  STOF 1 and STOI 1 are read, never written: their values come
// from the map file (STOF:, STOI:) and from the front end.
enum Saved : int {
    kOrderDeg = 1,    // firing order (degrees)
    kAlpha1, kGamma1, kAlpha2, kGamma2,  // measured angles of the groups (rad)
    kP, kQ, kE, kPhout,                  // the source's outputs
    kValveLineDelta,  // delta-side valve line current of phase a (kA)
    kWindingDelta,    // valve-side winding current a-b of the delta bank (kA)
    kWindingWye,      // valve-side winding current a of the wye bank (kA)
    kValveLineWye,    // wye-side valve line current of phase a (kA)
    kDcCurrent,       // DC current (kA)
    kSourceA, kSourceB, kSourceC,        // source currents (kA)
    kUpperDc, kUpperDcLag, kLowerDc, kLowerDcLag, kDc, kDcLag,  // kV
    kLineAB,          // AC line voltage A-B (kV)
    kV1to13, kV4,     // kV
    kRms,             // six-pulse RMS meter of the AC bus (kV)
    kDcHarmonic4, kDcHarmonic3, kDcHarmonic2, kDcHarmonic1,
    kAcHarmonic1,     // ... the 15 harmonic magnitudes of the valve line current
    kValveVoltage1 = kAcHarmonic1 + 15,  // ... the twelve valve voltages
    kDeblock = kValveVoltage1 + 12,      // deblocking signal
    kLastNamed = kDeblock,
};
static_assert(kLastNamed <= 103, "the saved signals fit the smaller footprint");

enum BlockCommand : int { kBlockCommand = 1 };  // STOI 1: 1 run, 0 block

constexpr double kDegToRad = 0.017453;  // as the drawing scales the order
constexpr double kRadToDeg = 57.3;

// Source with impedance: direct form, a plain 0.01 ohm (R2), no zero
// sequence; fixed magnitude and angle at 50 Hz; base power 1000 MVA.
struct SourceData {
    double z1 = 0.0, phi1 = 0.01, rn = 0.0, z0 = 0.0, phi0 = 0.0, fbase = 50.0, freq = 50.0;
    Int imode = 0;
    double tmag = 0.0, ka = 1.0, kb = 1.0, kc = 1.0, ph = 0.0, sbase = 1000.0, vref = 1.0, vmbase = 230.0,
           tv = 0.02, tiv = 0.05, pref = 1.0, tpq = 0.02, tip = 0.05;
    Int izero = 0;
};

// Magnetising branches of the banks.
struct CoreData {
    double xair = 0.2, vknee = 1.25, f = 50.0, tc = 1.0, imag = 0.01, nll = 0.0;
    Int enable = 0;
};

// Valve groups.
struct GroupData {
    double gp = 10.0, gi = 50.0, f0 = 50.0;
    Int kp = 0;
    double ron = 0.01, roff = 1.0e8, vfd = 0.0, vbrk = 1.0e5, text = 0.0;
};

void magnetising_branch(const NetworkSide& m, const int (&windings)[6], double s, double v) {
    const CoreData d;
    const Int ss = m.subsystem();
    Int n[6];
    for (int k = 0; k < 6; ++k) n[k] = m.node(windings[k]);
    tsat21_(&n[0], &n[1], &n[2], &n[3], &n[4], &n[5], &ss, &s, &v, &d.xair, &d.vknee, &d.f, &d.tc, &d.imag,
            &d.nll, &d.enable);
}

void valve_group(const NetworkSide& m, const int (&valves)[6], Int mode, Int iblk, double& alpha, double& gamma) {
    const GroupData d;
    const Int ss = m.subsystem();
    const Int na = m.node(kBusA), nb = m.node(kBusB), nc = m.node(kBusC);
    Int br[6];
    for (int k = 0; k < 6; ++k) br[k] = m.branch(valves[k]);
    const double aord = m.stof(kOrderDeg) * kDegToRad;
    g6p200_(&ss, &na, &nb, &nc, &br[0], &br[1], &br[2], &br[3], &br[4], &br[5], &aord, &d.gp, &d.gi, &d.f0, &iblk,
            &d.kp, &mode, &alpha, &gamma, &d.ron, &d.roff, &d.vfd, &d.vbrk, &d.text);
}

double lag(double x) {
    const Logical reset = kFalse, enable = kTrue, limit = kFalse;
    const double g = 1.0, t = 0.016, yinit = 0.0, lo = -10.0, hi = 10.0;
    return realpole_(&reset, &enable, &limit, &g, &t, &x, &yinit, &lo, &hi);
}

}  // namespace

void twelve_pulse_network_side(const TwelvePulsePage& page) {
    const NetworkSide m(page.claims, "Main.dta");
    runtimedyn_();
    const Int ss = m.subsystem();

    magnetising_branch(m, {kDeltaA, kDeltaB, kDeltaB, kDeltaC, kDeltaC, kDeltaA}, page.s_mva, page.v_delta_kv);

    {
        const SourceData d;
        const Int bra = m.branch(kSourceBranchA), brb = m.branch(kSourceBranchB), brc = m.branch(kSourceBranchC);
        const Int none = 0;
        const Int na = m.node(kBusA), nb = m.node(kBusB), nc = m.node(kBusC);
        double p = 0.0, q = 0.0, e = 0.0, phout = 0.0;
        esys65_b__(&ss, &bra, &brb, &brc, &none, &none, &none, &ss, &na, &nb, &nc, &d.z1, &d.phi1, &d.rn, &d.z0,
                   &d.phi0, &d.fbase, &d.freq, &d.imode, &page.source_kv, &d.tmag, &d.ka, &d.kb, &d.kc, &d.ph,
                   &page.source_kv, &d.sbase, &d.vref, &d.vmbase, &d.tv, &d.tiv, &d.pref, &d.tpq, &d.tip, &d.izero,
                   &p, &q, &e, &phout);
        m.stof(kP) = p;
        m.stof(kQ) = q;
        m.stof(kE) = e;
        m.stof(kPhout) = phout;
    }

    magnetising_branch(m, {kWyeA, kWyeNeutral, kWyeB, kWyeNeutral, kWyeC, kWyeNeutral}, page.s_mva, page.v_wye_kv);

    double ac_mag[15] = {}, ac_ph[15] = {}, ac_dc = 0.0;
    {
        const Int magtype = 0, iphunit = 1, nh = 15, ifilt = 1;
        const double f0 = 50.0, x = m.stof(kValveLineDelta);
        Int nsamp = 0;
        ftn180_(&magtype, &iphunit, &nh, &ifilt, nullptr, &f0, &x, &nsamp, ac_mag, ac_ph, &ac_dc);
        for (int k = 0; k < 15; ++k) m.stof(kAcHarmonic1 + k) = ac_mag[k];
    }

    // The comparator's output is an interpolated signal: value and time.
    double deblock[2] = {0.0, 0.0};
    {
        const Int iinterp = 0, mode = 0;
        const double a = 0.04, b = s1_.TIME, vgt = 0.0, vhold = 0.0, vle = 1.0;
        korva_x2comp__(&iinterp, &mode, &a, &b, &vgt, &vhold, &vle, deblock);
        m.stof(kDeblock) = deblock[0];
    }
    const Int iblk = nint(deblock[0] * m.stoi(kBlockCommand));

    double alpha1 = m.stof(kAlpha1), gamma1 = m.stof(kGamma1);
    double alpha2 = m.stof(kAlpha2), gamma2 = m.stof(kGamma2);
    valve_group(m, page.first_group, -1, iblk, alpha1, gamma1);
    valve_group(m, page.second_group, -2, iblk, alpha2, gamma2);
    m.stof(kAlpha1) = alpha1;
    m.stof(kGamma1) = gamma1;
    m.stof(kAlpha2) = alpha2;
    m.stof(kGamma2) = gamma2;

    {
        const Int br = m.branch(kDcSourceBranch);
        const Logical dc = kFalse;
        const double tramp = 0.0, freq = 0.0, phase = 0.0;
        korva_1pvsrc__(&ss, &br, &tramp, &dc, &page.dc_source_kv, &freq, &phase);
    }

    m.pgb(4) = m.stof(kP);
    m.pgb(5) = m.stof(kWindingDelta);
    m.pgb(7) = m.stof(kQ);
    m.pgb(8) = m.stof(kValveLineDelta);
    m.pgb(11) = m.stof(kWindingWye);
    m.pgb(14) = m.stof(kSourceA);
    m.pgb(15) = m.stof(kValveLineWye);
    m.pgb(16) = m.stof(kV1to13);
    m.pgb(17) = m.stof(kV4);
    m.pgb(22) = ac_mag[12];  // 13th
    m.pgb(23) = ac_mag[10];  // 11th
    m.pgb(24) = ac_mag[6];   // 7th
    m.pgb(25) = ac_mag[4];   // 5th
    m.pgb(26) = ac_mag[0];   // fundamental
    m.pgb(27) = alpha1 * kRadToDeg;
    m.pgb(29) = alpha2 * kRadToDeg;
}

void twelve_pulse_output_side(const TwelvePulsePage& page) {
    const OutputSide m(page.claims, "Main.dta");
    runtimeout_();
    const Int ss = m.subsystem();
    auto v = [&](int a, int b) {
        const Int na = a == 0 ? 0 : m.node(a), nb = b == 0 ? 0 : m.node(b);
        return korva_vvdc__(&ss, &na, &nb);
    };
    const double dc = v(kDcTerminal, 0);
    const double lower = v(kMidpoint, 0);
    const double upper = dc - lower;
    m.stof(kDc) = dc;
    m.stof(kLowerDc) = lower;
    m.stof(kUpperDc) = upper;
    m.stof(kSourceA) = branches_.CBR(m.branch(kSourceBranchA), ss);
    m.stof(kSourceB) = branches_.CBR(m.branch(kSourceBranchB), ss);
    m.stof(kSourceC) = branches_.CBR(m.branch(kSourceBranchC), ss);
    m.stof(kLineAB) = v(kBusA, kBusB);
    {
        const Int na = m.node(kBusA), nb = m.node(kBusB), nc = m.node(kBusC);
        const double t = 0.02;
        m.stof(kRms) = vm3ph2_(&ss, &na, &nb, &nc, &t);
    }
    m.stof(kUpperDcLag) = lag(upper);
    m.stof(kLowerDcLag) = lag(lower);
    m.stof(kDcLag) = lag(dc);
    {
        const Int magtype = 0, iphunit = 1, nh = 7, ifilt = 0;
        const double f0 = 300.0;
        double mag[7] = {}, ph[7] = {}, mean = 0.0;
        Int nsamp = 0;
        ftn180_(&magtype, &iphunit, &nh, &ifilt, nullptr, &f0, &dc, &nsamp, mag, ph, &mean);
        m.stof(kDcHarmonic4) = mag[3];
        m.stof(kDcHarmonic3) = mag[2];
        m.stof(kDcHarmonic2) = mag[1];
        m.stof(kDcHarmonic1) = mag[0];
    }
    // The twelve valve voltages, cathode side first.
    const int valve_nodes[12][2] = {{kWyeA, 0},         {kMidpoint, kWyeC},  {kWyeB, 0},
                                    {kMidpoint, kWyeA}, {kWyeC, 0},          {kMidpoint, kWyeB},
                                    {kDeltaA, kMidpoint}, {kDcTerminal, kDeltaC}, {kDeltaB, kMidpoint},
                                    {kDcTerminal, kDeltaA}, {kDeltaC, kMidpoint}, {kDcTerminal, kDeltaB}};
    for (int k = 0; k < 12; ++k) m.stof(kValveVoltage1 + k) = v(valve_nodes[k][0], valve_nodes[k][1]);
    m.stof(kV1to13) = m.stof(kValveVoltage1 + 6);
    m.stof(kV4) = m.stof(kValveVoltage1);
    m.stof(kDcCurrent) = branches_.CBR(m.branch(kDcLineBranch), ss);
    const Int t1 = m.transformer(kDeltaPhaseA), t3 = m.transformer(kDeltaPhaseC), t4 = m.transformer(kWyePhaseA);
    m.stof(kWindingDelta) = s0_.TWCUR(2, t1);
    m.stof(kWindingWye) = s0_.TWCUR(2, t4);
    m.stof(kValveLineDelta) = s0_.TWCUR(2, t3) - s0_.TWCUR(2, t1);
    m.stof(kValveLineWye) = -s0_.TWCUR(2, t4);

    m.pgb(1) = upper;
    m.pgb(2) = m.stof(kUpperDcLag);
    m.pgb(3) = lower;
    m.pgb(6) = m.stof(kLowerDcLag);
    m.pgb(9) = dc;
    m.pgb(10) = m.stof(kLineAB);
    m.pgb(12) = m.stof(kDcLag);
    m.pgb(13) = m.stof(kDcCurrent);
    m.pgb(18) = m.stof(kDcHarmonic4);
    m.pgb(19) = m.stof(kDcHarmonic3);
    m.pgb(20) = m.stof(kDcHarmonic2);
    m.pgb(21) = m.stof(kDcHarmonic1);
    m.pgb(28) = m.stof(kRms);
}

}  // namespace korva::cases
