// Power meters at three nodes and the single-phase meter (see
// meters_power.h).
//
// Reads: VNODE (s0_), CBR, IEF, IET (branches_), DATAINIT, RUNINIT (s1_).
// Writes: the claimed STOR and STORF slots and their pointers.

#include "models/meters_power.h"

#include <array>
#include <cmath>

#include "blocks/basic_blocks.h"
#include "blocks/logic_timers.h"
#include "casefiles/network_access.h"
#include "kernel/records.h"
#include "kernel/routines.h"
#include "kernel/storage_claim.h"
#include "models/meters_rms_peak.h"
#include "models/meter_support.h"
#include "network/records.h"
#include "network/switch_service.h"

namespace korva {
namespace {

// Turns node voltages and branch currents into smoothed power. Both three-node meters take their
// readings through measure_nodes, form one instantaneous sum and hand it to smoothed, whose pole
// holds their state. The single-phase meter chains blocks that claim storage as they run, so the
// order of its calls decides which slots belong to which block.
constexpr double kQuadrature5 = 0.57735;
constexpr double kPi = 3.141592653589793;  // five digits, as these meters always had

constexpr Int kMessageQAtGround = 420;
constexpr Int kMessagePAtGround = 421;

struct NodeSet {
    std::array<double, 3> v{};
    std::array<double, 3> i{};
};

NodeSet measure_nodes(std::string_view routine, Int message, Int ss, const std::array<Int, 3>& n,
                      const std::array<Int, 3>& n2) {
    // Numbers are tested on the first step only; later steps index VNODE with them directly.
    if (meters::first_step_of_run()) {
        if (n[0] == 0 || n[1] == 0 || n[2] == 0) {
            const Int zero = 0;
            const double rzero = 0.0;
            outmsg_(&message, &zero, &zero, &zero, &rzero, &rzero, "", 0);  // ends the run
        }
        meters::check_nodes(routine, ss, {n[0], n[1], n[2]}, false);
    }
    // One zero among the second nodes switches all three currents to the ground branches, so the
    // phases are never mixed.
    const bool pairs = n2[0] != 0 && n2[1] != 0 && n2[2] != 0;
    NodeSet m;
    for (int k = 0; k < 3; ++k) {
        m.v[k] = s0_.VNODE(n[k], ss);
        m.i[k] = pairs ? cdc_(&n[k], &n2[k], &ss) : -cdc_(&n[k], &n[k], &ss);
    }
    return m;
}

double smoothed(double value, const double* t) {
    const double gain = 1.0;
    return realp2_(&gain, t, &value);
}

}  // namespace
}  // namespace korva

using namespace korva;

extern "C" {

double p3ph2_(const Int* ss, const Int* na, const Int* nb, const Int* nc, const Int* na2, const Int* nb2,
              const Int* nc2, const double* t) {
    const NodeSet m = measure_nodes("P3PH2", kMessagePAtGround, *ss, {*na, *nb, *nc}, {*na2, *nb2, *nc2});
    return smoothed(m.v[0] * m.i[0] + m.v[1] * m.i[1] + m.v[2] * m.i[2], t);
}

double q3ph2_(const Int* ss, const Int* na, const Int* nb, const Int* nc, const Int* na2, const Int* nb2,
              const Int* nc2, const double* t) {
    const NodeSet m = measure_nodes("Q3PH2", kMessageQAtGround, *ss, {*na, *nb, *nc}, {*na2, *nb2, *nc2});
    const auto& v = m.v;
    const auto& i = m.i;
    // For a balanced set Vb - Vc is sqrt3 times Va delayed by 90 degrees, and 0.57735 takes the
    // sqrt3 out again. Unit peaks with currents lagging by 90 degrees give +1.5.
    return smoothed((i[2] * (v[0] - v[1]) + i[1] * (v[2] - v[0]) + i[0] * (v[1] - v[2])) * kQuadrature5, t);
}

int pqvi1ph_(const Int* ss, const Int* node, const Int* brn, const double* t) {
    meters::check_nodes("PQVI1PH", *ss, {*node}, true);
    meters::check_branches("PQVI1PH", *ss, {*brn});
    const double v = meters::voltage_or_ground(*node, *ss);
    const double i_branch = branches_.CBR(branch_magnitude(*brn), *ss);
    // The sign of BRN carries only direction: -7 reads branch 7 and reverses its current.
    const double i = *brn < 0 ? -i_branch : i_branch;

    const double v_rms = rms3_(&v, t);
    const double i_rms = rms3_(&i, t);
    double pulse = 0.0;
    phd3_(&v, &i, &pulse);
    const double pi = kPi;
    // The smoothed pulse is a fraction of a half turn: a mean of 0.5 gives phi = pi/2, hence Q = V
    // I.
    const double phi = realp2_(&pi, t, &pulse);
    const double one = 1.0, vi = v * i;
    const double p = realp2_(&one, t, &vi);

    const StorView<double> f = claim_storf(2);
    f(1) = p;
    f(2) = v_rms * i_rms * std::sin(phi);
    return 0;
}
}
