// Three-phase power meters through three branches (see power_meters.h).
//
// Reads: VNODE (s0_), CBR, IEF, IET (branches_), RUNINIT (s1_).
// Writes: the claimed STOR slots and NEXC (s2_).

#include "models/power_meters.h"

#include <array>
#include <string_view>

#include "blocks/basic_blocks.h"
#include "kernel/records.h"
#include "kernel/storage_claim.h"
#include "models/meter_support.h"
#include "network/records.h"
#include "network/switch_service.h"

namespace korva {
namespace {

constexpr double kInvSqrt3 = 0.577350269189626;

// The three phase voltages at the measuring end and the three branch
// currents, with the sign that the direction of measurement gives.
struct ThreePhase {
    std::array<double, 3> v{};
    std::array<double, 3> i{};
    double sign = 1.0;
};

ThreePhase measure(std::string_view name, Int ss, Int bra, Int brb, Int brc, Int dir) {
    const std::array<Int, 3> br = {branch_magnitude(bra), branch_magnitude(brb), branch_magnitude(brc)};
    meters::check_branches(name, ss, {bra, brb, brc});
    // A negative first branch measures at the other end, in the other
    // direction.
    const bool reversed = bra < 0;
    const bool to_end = reversed ? dir == 0 : dir != 0;
    ThreePhase m;
    m.sign = reversed ? -1.0 : 1.0;
    for (int k = 0; k < 3; ++k) {
        const Int n = to_end ? branches_.IET(br[k], ss) : branches_.IEF(br[k], ss);
        m.v[k] = n == 0 ? 0.0 : s0_.VNODE(n, ss);
        m.i[k] = branches_.CBR(br[k], ss);
    }
    return m;
}

// The smoothed value, with the unsmoothed one kept in the slot after those
// of the smoothing pole.
double smoothed(double value, const double* t) {
    const double gain = 1.0;
    const double y = realp2_(&gain, t, &value);
    claim_stor(1)(1) = value;
    return y;
}

// Real power of a measurement, before smoothing.
double active(const ThreePhase& m) {
    const double p = m.v[0] * m.i[0] + m.v[1] * m.i[1] + m.v[2] * m.i[2];
    return m.sign * p;
}

// Reactive power of a measurement, before smoothing.
double reactive(const ThreePhase& m) {
    const double vab = m.v[0] - m.v[1];
    const double vbc = m.v[1] - m.v[2];
    const double vca = m.v[2] - m.v[0];
    const double q = (m.i[0] * vbc + m.i[1] * vca + m.i[2] * vab) * kInvSqrt3;
    return m.sign * q;
}

}  // namespace

void power_pair_3ph(const Int* ss, const Int* bra, const Int* brb, const Int* brc, const double* t, const Int* dir,
                    double& p, double& q) {
    // The reactive meter would check the same branches after the real one
    // has passed them, and the smoothing of the real power changes none of
    // the voltages and currents read: one measurement serves both.
    const ThreePhase m = measure("P3PH3", *ss, *bra, *brb, *brc, *dir);
    p = smoothed(active(m), t);
    q = smoothed(reactive(m), t);
}

}  // namespace korva

using namespace korva;

extern "C" {

double p3ph3_(const Int* ss, const Int* bra, const Int* brb, const Int* brc, const double* t, const Int* dir) {
    return smoothed(active(measure("P3PH3", *ss, *bra, *brb, *brc, *dir)), t);
}

double q3ph3_(const Int* ss, const Int* bra, const Int* brb, const Int* brc, const double* t, const Int* dir) {
    return smoothed(reactive(measure("Q3PH3", *ss, *bra, *brb, *brc, *dir)), t);
}
}
