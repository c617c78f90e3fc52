// The page of the single-phase power cases.
//
// Network side: the source, a 60 Hz sine of 120 kV rms ramped up over the
// first 0.05 s, in the source branch.  The module claims its six channels
// here too but writes them on the output side only.
// Output side: the load voltage v and the load-branch current i; p = v i;
// P_avg, the lag of p (T 0.02 s); the harmonic analysers of v and i
// (7 harmonics of 60 Hz, RMS magnitudes, phases in radians of a cosine,
// anti-aliasing filter on); from their fundamentals phi = phase(V1) -
// phase(I1), P = |V1| |I1| cos(phi), Q = |V1| |I1| sin(phi).
//
// Channels: 1 i (kA), 2 P_avg (MW), 3 p (MW), 4 Q (Mvar), 5 P (MW), 6 v
// (kV).
//
// Saved signals (STOF share of the module, 44 doubles), as the output side
// leaves them:
//   1 v   2 i   3 p   4 P_avg   5 |V1|   6 |I1|   7 phase of V1
//   8 phase of I1   9 phi   10 P   11 Q   12 cos(phi)
//   13..19 harmonic magnitudes of v, 20..26 their phases, 27 mean of v,
//   28 samples counted by v's analyser on this step (0 when none)
//   29..35 harmonic magnitudes of i, 36..42 their phases, 43 mean of i,
//   44 samples counted by i's analyser on this step

#include "single_phase_power_page.h"

#include <cmath>

#include "blocks/online_fft.h"
#include "blocks/pole_blocks.h"
#include "casefiles/network_access.h"
#include "models/sources.h"
#include "network/records.h"

namespace korva::cases {
namespace {

// The source: 169.705627485 kV peak (120 kV rms) at 376.991118431 rad/s
// (60 Hz), angle 0, ramped over 0.05 s.
constexpr double kRampTime = 0.05;
constexpr Logical kAc = kTrue;
constexpr double kPeak = 169.705627485;
constexpr double kOmega = 376.991118431;
constexpr double kPhase = 0.0;

// The lag of the instantaneous power.
constexpr double kLagT = 0.02;
constexpr double kLagLo = -10.0;
constexpr double kLagHi = 10.0;

// The harmonic analysers.
constexpr Int kRmsMagnitudes = 0;
constexpr Int kRadiansOfCosine = 0;
constexpr Int kHarmonics = 7;
constexpr Int kAntiAliasing = 1;
constexpr double kFundamental = 60.0;

// Saved signals.
enum Saved : int {
    kV = 1,
    kI,
    kP,
    kPAvg,
    kV1,
    kI1,
    kPhaseV1,
    kPhaseI1,
    kPhi,
    kPower,
    kReactive,
    kCosPhi,
    kVHarmonics = 13,  // 13..19 magnitudes, 20..26 phases, 27 mean, 28 samples
    kIHarmonics = 29,  // 29..35, 36..42, 43, 44
};

struct Spectrum {
    double mag[kHarmonics] = {};
    double ph[kHarmonics] = {};
    double dc = 0.0;
    Int nsamp = 0;
};

Spectrum analyse(double x) {
    Spectrum s;
    ftn180_(&kRmsMagnitudes, &kRadiansOfCosine, &kHarmonics, &kAntiAliasing, nullptr, &kFundamental, &x, &s.nsamp,
            s.mag, s.ph, &s.dc);
    return s;
}

void save_spectrum(const OutputSide& m, int first, const Spectrum& s) {
    for (int h = 0; h < kHarmonics; ++h) {
        m.stof(first + h) = s.mag[h];
        m.stof(first + kHarmonics + h) = s.ph[h];
    }
    m.stof(first + 2 * kHarmonics) = s.dc;
    m.stof(first + 2 * kHarmonics + 1) = s.nsamp;
}

}  // namespace

void single_phase_power_network_side(const SinglePhasePowerPage& page) {
    const NetworkSide m(page.claims, "Main.dta");
    const Int ss = m.subsystem();
    const Int brn = m.branch(page.source_branch);
    korva_1pvsrc__(&ss, &brn, &kRampTime, &kAc, &kPeak, &kOmega, &kPhase);
}

void single_phase_power_output_side(const SinglePhasePowerPage& page) {
    const OutputSide m(page.claims, "Main.dta");
    const Int ss = m.subsystem();
    const Int ground = 0;
    const Int load = m.node(page.load_node);

    const double v = korva_vvdc__(&ss, &load, &ground);
    const double i = branches_.CBR(m.branch(page.load_branch), ss);
    const double p = v * i;

    const Logical no = kFalse, yes = kTrue;
    const double gain = 1.0, yinit = 0.0;
    const double p_avg = realpole_(&no, &yes, &no, &gain, &kLagT, &p, &yinit, &kLagLo, &kLagHi);

    const Spectrum vs = analyse(v);
    const Spectrum is = analyse(i);
    const double phi = vs.ph[0] - is.ph[0];
    const double power = vs.mag[0] * is.mag[0] * std::cos(phi);
    const double reactive = vs.mag[0] * is.mag[0] * std::sin(phi);

    m.pgb(1) = i;
    m.pgb(2) = p_avg;
    m.pgb(3) = p;
    m.pgb(4) = reactive;
    m.pgb(5) = power;
    m.pgb(6) = v;

    m.stof(kV) = v;
    m.stof(kI) = i;
    m.stof(kP) = p;
    m.stof(kPAvg) = p_avg;
    m.stof(kV1) = vs.mag[0];
    m.stof(kI1) = is.mag[0];
    m.stof(kPhaseV1) = vs.ph[0];
    m.stof(kPhaseI1) = is.ph[0];
    m.stof(kPhi) = phi;
    m.stof(kPower) = power;
    m.stof(kReactive) = reactive;
    m.stof(kCosPhi) = std::cos(phi);
    save_spectrum(m, kVHarmonics, vs);
    save_spectrum(m, kIHarmonics, is);
}

}  // namespace korva::cases
