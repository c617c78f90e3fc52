// Parts of the static var compensator (see svc.h): state derivatives,
// valves, firing and its phase-locked loop, capacitor stage switching and
// the saturation current.
//
// Reads:  DELT (s1_), NEXC and STOR (s2_), the working records tcr_, swc_.
// Writes: the pulse, angle and integral slots of the device record (firctl_,
//         pll2_), swc_ (capsw_), two STOR slots per call (stsvc2_).

#include <cmath>
#include <numbers>

#include "blocks/basic_blocks.h"
#include "kernel/records.h"
#include "kernel/storage_claim.h"
#include "models/records.h"
#include "models/svc.h"
#include "models/svc_record.h"

namespace korva::svc {
namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr double kValveTolerance = 1e-6;  // ohm
constexpr double kPllVref = 100.0;        // kV, scale of the loop's error
constexpr double kPllF0 = 60.0;           // Hz, the loop's centre frequency
constexpr double kSecondBankShift = 2.6179938779914953;  // 150 degrees
constexpr double kAlphaScale = 0.816496580927726;        // sqrt(2/3)
constexpr double kBetaScale = 0.707106781186548;         // sqrt(1/2)
constexpr double kAirCoreReactance = 1000.0;             // pu, above the knee
constexpr double kVoltsToFlux = 1.225;                   // about sqrt(3/2)

// The slots 1..n of STOR from NEXC on, without advancing NEXC (the device
// record of the compensator whose own slots began at NEXC).
StorView<double> at_nexc(int n) {
    const StorView<double> v = claim_stor(n);
    s2_.NEXC -= n;
    return v;
}

// An angle brought into 0..2 pi by one turn.
double wrap(double a) {
    if (a > kTwoPi) return a - kTwoPi;
    if (a < 0.0) return a + kTwoPi;
    return a;
}

// Charges of the three groups of a bank after a switching, redistributed so
// that the bank's group voltages sum to zero: the same charge passes through
// each group of the bank.
void redistribute(int first, FArray<double, 3>& q, int vc_first) {
    const double c1 = swc_.CEQ(first), c2 = swc_.CEQ(first + 1), c3 = swc_.CEQ(first + 2);
    const double c[3] = {c1, c2, c3};
    const double det = 1.0 / (1.0 / c3 + 1.0 / c2 + 1.0 / c1);
    for (int i = 1; i <= 3; ++i) {
        const int i1 = i % 3 + 1;
        const int i2 = (i + 1) % 3 + 1;
        const double qi = swc_.QC(first + i - 1), q1 = swc_.QC(first + i1 - 1), q2 = swc_.QC(first + i2 - 1);
        q(i) = ((1.0 / c[i2 - 1] + 1.0 / c[i1 - 1]) * qi - q1 / c[i1 - 1] - q2 / c[i2 - 1]) * det;
    }
    swc_.VC(vc_first) = q(1) / c1;
    swc_.VC(vc_first + 1) = q(2) / c2;
}

}  // namespace

double group_voltage(int g) {
    if (g <= 3) return swc_.VS(g);
    return swc_.VS(4 + (g - 3) % 3) - swc_.VS(g);
}

double group_capacitance(int n, double cap, double cap0) {
    const double c = n * cap;
    return std::fabs(c) < kNoCapacitance ? cap0 : c;
}

void lock(const StorView<double>& at, double va, double vb, double vc, double kp, double ki, double vref, double f0,
          double& sn, double& cs, double& theta) {
    const double th = at(kPosTheta);
    sn = std::sin(th);
    cs = std::cos(th);
    const double valpha = (va - (vb + vc) * 0.5) * kAlphaScale / vref;
    const double vbeta = (vb - vc) * kBetaScale / vref;
    const double err = sn * vbeta + cs * valpha;
    at(kPosIntegral) += err * s1_.DELT;
    const double w0 = kTwoPi * f0;
    const double omeg0 = kp * err + ki * at(kPosIntegral) + w0;
    const double lo = 0.8 * w0, hi = 1.2 * w0;
    const double omega = limit_(&lo, &hi, &omeg0);
    double next = th + omega * s1_.DELT;
    if (next >= kTwoPi) next -= kTwoPi;
    at(kPosTheta) = next;
    theta = next;
}

void fire(const StorView<double>& at, double aord, double kpll, double kipll, Int ien, double va, double vb,
          double vc) {
    double sn = 0.0, cs = 0.0, th = 0.0;
    lock(at, va, vb, vc, kpll, kipll, kPllVref, kPllF0, sn, cs, th);
    const double third = kTwoPi / 3.0, pi = std::numbers::pi;
    const double va1 = wrap(th), va2 = wrap(va1 - pi);
    const double vb1 = wrap(th - third), vb2 = wrap(vb1 - pi);
    const double vc1 = wrap(th + third), vc2 = wrap(vc1 - pi);
    const double sa1 = wrap(th - kSecondBankShift), sa2 = wrap(sa1 - pi);
    const double sb1 = wrap(sa1 - third), sb2 = wrap(sb1 - pi);
    const double sc1 = wrap(sa1 + third), sc2 = wrap(sc1 - pi);
    const auto pulse = [&](double angle) { return ien >= 1 && aord < angle && angle < pi ? 1.0 : 0.0; };
    const double bank1[6] = {va1, vb1, vc1, va2, vb2, vc2};
    const double bank2[6] = {sa1, sb1, sc1, sa2, sb2, sc2};
    for (int k = 0; k < 6; ++k) {
        at(kPosPulses1 + k) = pulse(bank1[k]);
        at(kPosPulses2 + k) = pulse(bank2[k]);
    }
}

}  // namespace korva::svc

using namespace korva;

extern "C" {

int dervs_(const double* ip, const double* is, const double* vcs, const double* il, const double* vc, double* dip,
           double* dis, double* dvcs, double* dil, double* dvc) {
    const TcrRecord& t = tcr_;
    for (int k = 1; k <= 8; ++k) {
        double d = 0.0;
        for (int j = 1; j <= 3; ++j) d += t.LTINV(k, j) * t.VP(j);
        for (int j = 1; j <= 4; ++j) d += t.LTKSC(k, j) * vc[j - 1];
        if (k <= 3) {
            dip[k - 1] = d;
        } else {
            dis[k - 4] = d;
        }
    }
    for (int bank = 0; bank < 2; ++bank) {
        const double v1 = vc[2 * bank], v2 = vc[2 * bank + 1];
        for (int r = 1; r <= 3; ++r) dil[3 * bank + r - 1] = t.LINV(r, 1) * v1 + t.LINV(r, 2) * v2;
    }
    for (int i = 1; i <= 6; ++i) {
        dil[i - 1] += t.KLC(i) * vcs[i - 1] + t.KLL(i) * il[i - 1];
        dvcs[i - 1] = t.KCC(i) * vcs[i - 1] + t.KCL(i) * il[i - 1];
    }
    for (int r = 1; r <= 2; ++r) {
        double d = 0.0;
        for (int j = 1; j <= 3; ++j) d += t.KJ1(r, j) * (is[j - 1] + il[j - 1]);
        for (int j = 1; j <= 2; ++j) d += t.KV1(r, j) * vc[j - 1];
        dvc[r - 1] = d;
        double e = 0.0;
        for (int j = 1; j <= 2; ++j) e += t.KIS2(r, j) * is[j + 2] + t.KV2(r, j) * vc[j + 1];
        for (int j = 1; j <= 3; ++j) e += t.KIL2(r, j) * il[j + 2];
        dvc[r + 1] = e;
    }
    return 0;
}

int thyrx_(const double* i, const double* gate, double* rv, const double* ron, const double* roff, Int* iflag) {
    if (std::fabs(*rv - *ron) <= svc::kValveTolerance) {
        if (*i < 0.0) {
            *rv = *roff;
            *iflag = -1;
            return 0;
        }
        *iflag = 0;
        return 0;
    }
    if (std::fabs(*rv - *roff) > svc::kValveTolerance) return 0;
    if (*gate > 0.5 && *i > 0.0) {
        *rv = *ron;
        *iflag = 1;
        return 0;
    }
    *iflag = 0;
    return 0;
}

int firctl_(const double* aord, const double* kpll, const double* kipll, const Int* ien, const double* va,
            const double* vb, const double* vc) {
    svc::fire(svc::at_nexc(svc::kPosPulses2 + 5), *aord, *kpll, *kipll, *ien, *va, *vb, *vc);
    return 0;
}

int pll2_(const double* va, const double* vb, const double* vc, double* sn, double* cs, const double* kp,
          const double* ki, const double* vref, const double* f0, double* theta) {
    svc::lock(svc::at_nexc(svc::kPosIntegral), *va, *vb, *vc, *kp, *ki, *vref, *f0, *sn, *cs, *theta);
    return 0;
}

int capsw_(const Int* ig, const Int* nco, const double* cap, const double* cap0, const Int* isw, Int* idone) {
    SwcRecord& w = swc_;
    const int g = *ig;
    *idone = 0;
    const double voltc = svc::group_voltage(g);
    const int n = w.NCOG(g);
    double vdiff = 0.0;
    if (n < w.NCAP) {
        vdiff = voltc - w.VRES(g, n + 1);
        if (*isw == 0) {
            w.VDIFF(g) = vdiff;
            return 0;
        }
    }
    if (n == *nco) return 0;
    if (*isw > 0) {
        // Inserted only when the group voltage has crossed the residual
        // voltage of the next stage since the last look.
        if (vdiff * w.VDIFF(g) > 0.0) {
            w.VDIFF(g) = vdiff;
            return 0;
        }
    } else if (*isw < 0) {
        if (w.IC(g) * w.ICO(g) > 0.0) return 0;  // no current zero since the last step
    } else {
        return 0;
    }
    for (int k = 1; k <= 6; ++k) w.QC(k) = svc::group_voltage(k) * w.CEQ(k);
    if (*isw > 0) {
        w.QC(g) += *cap * w.VRES(g, n + 1);
    } else if (n > 1) {
        w.QC(g) -= *cap * voltc;
    } else {
        w.QC(g) -= (*cap - *cap0) * voltc;
    }
    w.CEQ(g) = svc::group_capacitance(*isw + n, *cap, *cap0);
    svc::redistribute(1, w.QA, 1);
    svc::redistribute(4, w.QB, 3);
    // The bus voltages follow the new group voltages, so that a further
    // group switching in the same pass starts from the charges this switch
    // left, not from the voltages before it with the new capacitance.
    w.VS(1) = w.VC(1);
    w.VS(2) = w.VC(2);
    w.VS(3) = -w.VC(1) - w.VC(2);
    w.VS(4) = w.VS(6) - w.VC(3) - w.VC(4);
    w.VS(5) = w.VS(6) - w.VC(4);
    if (*isw < 0) w.VRES(g, n) = voltc;  // the removed stage keeps the group's voltage
    w.NCOG(g) += *isw;
    *idone = 1;
    return 0;
}

double stsvc2_(const double* v, const double* x, const double* fk, const double* vb, const double* cb,
               const double* f, const double* t, double* flux) {
    const StorView<double> s = claim_stor(2);
    const double volts = *v / *vb * svc::kVoltsToFlux;
    const double dfldt = *f * svc::kTwoPi * volts - s(2) / *t;
    *flux = (dfldt + s(1)) * 0.5 * s1_.DELT + s(2);
    const double slope = 1.0 / *x - 1.0 / svc::kAirCoreReactance;
    double currl = 0.0;
    if (*flux > *fk) {
        currl = -slope * (*flux - *fk);
    } else if (*flux < -*fk) {
        currl = -slope * (*flux + *fk);
    }
    s(1) = dfldt;
    s(2) = *flux;
    return currl * *cb;
}
}
