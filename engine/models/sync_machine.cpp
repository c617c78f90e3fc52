// Synchronous machine model (see sync_machine.h; record layout in
// sync_machine_data.h).
//
// Reads:  TIME, DELT, DATAINIT, RUNINIT (s1_), VNODE (s0_), NBUS, NSS.
// Writes: the machine record in STOR and NEXC (s2_), CNORT, GNORT, NORTF
//         (s0_), CNORTS (int4_), MXINV (s8_), the registry harm_spec__, the
//         2 STORF slots of e_cpfsync__ and NSTORF.

#include "models/sync_machine.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "casefiles/routines.h"
#include "casefiles/services.h"
#include "kernel/fio.h"
#include "kernel/records.h"
#include "kernel/resumed_run.h"
#include "kernel/storage_claim.h"
#include "models/harm_registry.h"
#include "models/sync_machine_data.h"
#include "network/records.h"

namespace korva::machine {
namespace {

// Advances a synchronous machine by one time step and stamps it into the network as conductances
// and injected currents. newsnc_ packs its arguments into Inputs, lets MachineStep::run work
// through the steps, and copies Outputs back. What must survive between calls is kept in numbered
// slots of the machine record, while the members of MachineStep last for one call. A start-up
// source drives the terminals first; its measured P and Q give the starting currents of the
// machine, which then takes over while the source conductance falls. The record is read relative
// to NEXC, so NEXC is moved after the last read-out. The smaller entry points offer the same
// transforms and integration pass to callers outside.
constexpr double kTwoPi = 6.283185307179586;
constexpr double kThirdTurn = 2.094395102393195;
constexpr double kSqrt2 = 1.414213562373095;
constexpr double kHalfSqrt3 = 0.866025;
constexpr std::string_view kRoutine = "NEWSNC";

double& rs(int k) { return slot(k); }

// Corrects by one turn at most, so the input must lie within one turn of the range; 6.5 becomes
// about 0.217.
double wrap(double a) {
    if (a > kTwoPi) a -= kTwoPi;
    if (a < 0.0) a += kTwoPi;
    return a;
}

using Currents = std::array<double, 6>;  // i_d i_fd i_kd i_q i_fq i_kq

struct AxisVoltages {
    double alpha, beta;
};

// Reads a 2 by 3 matrix stored by rows in six slots from `row`: 266 to 271 for the start of the
// step, 272 to 277 for its end.
AxisVoltages transform(int row, const std::array<double, 3>& v) {
    return {rs(row) * v[0] + rs(row + 1) * v[1] + rs(row + 2) * v[2],
            rs(row + 3) * v[0] + rs(row + 4) * v[1] + rs(row + 5) * v[2]};
}

// Current changes over the step, already multiplied by delt, with the axis voltages they were
// computed from.
struct Increment {
    Currents d;
    double vd, vq;
};

// One evaluation of the machine equations. The voltages are turned into the rotor axes at theta,
// the fluxes follow from the currents, and the voltage left in each winding goes through a packed
// symmetric matrix to give the current change.
Increment increments(const Currents& c, AxisVoltages v, double eterm, double m, double theta, double omega,
                     double delt) {
    const double s = std::sin(theta), co = std::cos(theta);
    const double vd = s * v.beta + co * v.alpha;
    const double vq = s * v.alpha - co * v.beta;
    const bool two_q = rs(12) > 0.5;
    const double imd = c[0] + c[1] + c[2];
    const double imq = c[3] + c[4] + c[5];
    // The zone found from the total d-axis current picks both the flux segment and the d-axis
    // matrix, so the two must use the same z.
    const int z = find_zone(imd);
    const double psid = d_flux(c[0], imd, z);
    const double psiq = imq * rs(41) + c[3] * rs(27);
    // The factor m scales the field voltage and the rotor resistances together. The field current
    // at which the second entry vanishes, eterm / rs(282), is therefore the same for any nonzero
    // m; only the rate of change differs.
    const std::array<double, 3> sd = {vd - omega * psiq - rs(281) * c[0], m * eterm - m * rs(282) * c[1],
                                      -m * rs(283) * c[2]};
    // The speed voltages couple the axes with opposite signs: minus omega times psiq in d, plus
    // omega times psid in q.
    const std::array<double, 3> sq = {omega * psid + vq - rs(281) * c[3], -m * rs(284) * c[4],
                                      two_q ? -m * rs(285) * c[5] : 0.0};
    // Six slots hold the upper triangle by rows: a11 a12 a13 a22 a23 a33.
    const auto apply = [delt](int base, const std::array<double, 3>& x, double* out) {
        const double a11 = rs(base), a12 = rs(base + 1), a13 = rs(base + 2);
        const double a22 = rs(base + 3), a23 = rs(base + 4), a33 = rs(base + 5);
        out[0] = delt * (a11 * x[0] + a12 * x[1] + a13 * x[2]);
        out[1] = delt * (a12 * x[0] + a22 * x[1] + a23 * x[2]);
        out[2] = delt * (a13 * x[0] + a23 * x[1] + a33 * x[2]);
    };
    Increment r{};
    // The matrices of the zones lie six slots apart: zone 1 starts at slot 181, zone 2 at 187.
    apply(180 + 6 * (z - 1) + 1, sd, &r.d[0]);
    if (two_q) {
        apply(251, sq, &r.d[3]);
    } else {
        // With one q-axis rotor winding just a11, a12 and a22 are used, which sit at 251, 252 and
        // 254 in the packed order. The sixth current gets no change and stays at its starting
        // value.
        r.d[3] = delt * (rs(251) * sq[0] + rs(252) * sq[1]);
        r.d[4] = delt * (rs(252) * sq[0] + rs(254) * sq[1]);
        r.d[5] = 0.0;
    }
    r.vd = vd;
    r.vq = vq;
    return r;
}

// The new currents, with the axis voltages of the end-of-step pass.
struct StepResult {
    Currents c;
    double vd, vq;
};

// Two passes (start and end of the step), averaged.
StepResult solve_axes(const std::array<double, 3>& v, double ef, double m, double delt, double omega, double th1,
                      double th2, const Currents& c0) {
    // The record slot scales ef here, so callers pass the field voltage before this factor.
    const double e = rs(264) * ef;
    const double wb = rs(18);
    const AxisVoltages v1 = transform(266, v);
    const AxisVoltages v2 = transform(272, v);
    const Increment d1 = increments(c0, v1, e, m, th1, omega, delt);
    // Slots 23 to 25 are written as a side effect, from the start pass, whereas the returned vd
    // and vq come from the end pass.
    rs(23) = d1.vd / wb;
    rs(24) = e / wb;
    rs(25) = d1.vq / wb;
    Currents mid;
    // The second pass starts from the fully advanced currents, and may land in another saturation
    // zone, since increments looks the zone up afresh.
    for (int k = 0; k < 6; ++k) mid[k] = c0[k] + d1.d[k];
    const Increment d2 = increments(mid, v2, e, m, th2, omega, delt);
    StepResult r{};
    // Adds half of each change to the starting value: changes of 0.02 and 0.04 move a current by
    // 0.03.
    for (int k = 0; k < 6; ++k) r.c[k] = c0[k] + (d1.d[k] + d2.d[k]) / 2.0;
    r.vd = d2.vd;
    r.vq = d2.vq;
    return r;
}

// The subsystem and the three terminals: nodes of the network, none of them
// ground.  Checked on the first step of every run, before any is read: on a
// run resumed from a snapshot they come from the snapshot's node map.
void check_terminals(Int ss, const std::array<Int, 3>& nodes) {
    // The subsystem is checked first because check_node is given it along with the node.
    check_subsystem(kRoutine, ss);
    for (Int n : nodes) {
        if (n == 0) {
            refuse_ground_terminal(kRoutine,
                                   "NEWSNC: a terminal node of the synchronous machine is ground; give three nodes");
        }
        check_node(kRoutine, n, ss);
    }
}

// Record slot k, 0 for a slot number outside the record.
double readout(Int k) { return k >= 1 && k <= kRecordSlots ? rs(k) : 0.0; }

// The inputs of one call of the model.
struct Inputs {
    // The member order must match the positional initialiser in newsnc_; swapping two members of
    // the same type would compile and mix up the inputs.
    Int ss;
    std::array<Int, 3> nodes;
    double pord, smag, sang;
    Int iang, mswitch;
    double nmach;
    // izero of 1 or more zeroes the starting currents when the machine runs from the first step;
    // iswing equal to 1 lets the torque balance set the speed.
    Int izero, iswing;
    double wimp, tm;
    // ipc has an effect only while iswing is not 1. iuse equal to 1 brings in hmul, damp and wref.
    Int ipc, iuse;
    double hmul, damp, wref, ef;
    Int imul;
    double rmul;
    // With 1, ef enters the field equation unscaled and the reported field current is divided by
    // rs(265).
    Int ifmode;
};

// Its outputs (the read-outs apart).
struct Outputs {
    double ifld = 0, vneut = 0, ineut = 0, ldang = 0, theta = 0, speed = 0, te = 0, p = 0, q = 0, tmbal = 0,
           tefilt = 0;
    Int ion = 0, iswon = 0;
};

// One call of the model on the record at NEXC, in the order of its steps.
class MachineStep {
public:
    // Keeps a reference to the inputs, so they must outlive this object. retriangulate_ starts
    // from first_, which works because first_ is declared before it.
    explicit MachineStep(const Inputs& in)
        : in_(in), time_(s1_.TIME), delt_(s1_.DELT), first_(is_true(s1_.DATAINIT)), retriangulate_(first_) {}

    // The order matters: the source currents are measured with last step's conductance and
    // injections before start_up_source and source_conductance_change overwrite them, and the
    // network is stamped once both source and machine have set their parts.
    void run(Outputs& out) {
        if (first_step_of_run()) check_terminals(in_.ss, in_.nodes);
        if (first_) set_up_record();
        // Written as a negated comparison so that a NaN is refused too. It comes after
        // set_up_record, which loads the data on the first step.
        if (in_.iswing == 1 && !(rs(21) > 0.0)) {
            refuse("NEWSNC: the swing equation needs a positive inertia constant H");
        }
        if (form_step_dependent()) retriangulate_ = true;
        mode_flags();
        terminal_quantities();
        measure_source();
        if (source_active_) start_up_source();
        // Also runs once the source is off. gs_ is then 0, so a conductance still held in slot 321
        // is dropped and the matrix is marked as changed.
        source_conductance_change();
        n_ = std::max(in_.nmach, 0.0);
        // While the start-up source is alone, the initial conditions are worked out at each step,
        // so that outputs can report the field current the machine would start with.
        if (!machine_on_ && rs(kSlotFromFirstStep) != 1.0) {
            double th = 0.0, id = 0.0, iq = 0.0, ifd = 0.0;
            initial_conditions(th, id, iq, ifd);
            rs(302) = ifd;
        }
        if (machine_on_ && !machine_before_) first_machine_step();
        if (machine_on_) machine_step();
        network_interface();
        outputs(out);
    }

private:
    // Step 2: data, matrices, constants and the registry entries.
    void set_up_record() {
        set_up(in_.mswitch);
        const double n = in_.nmach;
        // Without machines there is no impedance to register, and the divisions by n below would
        // fail.
        if (n <= 0.0) return;
        for (Int node : in_.nodes) add_harm_entry(1, in_.ss, {node, 0}, {1.0 / (2.0 * rs(263) * n)});
        // Slot 262 is the terminal shunt conductance of one machine; a value near zero means no
        // shunt, and its inverse would be huge. n machines in parallel divide the resistance by n.
        if (rs(262) >= 1e-10) {
            for (Int node : in_.nodes) add_harm_entry(0, in_.ss, {node, 0}, {1.0 / (rs(262) * n)});
        }
    }

    // Step 4.
    void mode_flags() {
        // The source stays on until 0.04 s after the time in slot 318, which start_up_source sets
        // at the hand-over. A machine running from the first step has no source phase.
        source_active_ = !(rs(kSlotFromFirstStep) == 1.0 || time_ > rs(318) + 0.04);
        rs(kSlotSourceActive) = source_active_ ? 1.0 : 0.0;
        trampv_ = std::max(rs(172), 0.0);
        // After the first step, mswitch is ignored until 0.04 s past the voltage ramp: with a ramp
        // of 0.05 s it counts from just after 0.09 s.
        const Int request = (first_ || time_ > trampv_ + 0.04) ? in_.mswitch : 0;
        // Read before the slot is set below, so that exactly one step sees the machine on but not
        // yet on before. Once set, the slot keeps the machine running even if mswitch returns to
        // 0.
        machine_before_ = rs(kSlotHasRun) == 1.0;
        machine_on_ = request == 1 || machine_before_;
        if (machine_on_) rs(kSlotHasRun) = 1.0;
    }

    // Step 5: phase voltages less their zero sequence, and the power of the
    // terminal shunt of one machine.
    void terminal_quantities() {
        // v3_ keeps the sum of the phases, three times the zero sequence, for zero_sequence. Phase
        // values 1, 1, 1 leave v_ at zero and v3_ at 3.
        for (int k = 0; k < 3; ++k) v_[k] = s0_.VNODE(in_.nodes[k], in_.ss);
        v3_ = v_[0] + v_[1] + v_[2];
        pri_ = 0.0;
        for (double& x : v_) {
            x -= v3_ * 0.333333333333333;
            pri_ += x * x;
        }
        pri_ *= rs(262);
    }

    // Steps 6, 7: the start-up source's measured and filtered P and Q.
    void measure_source() {
        double ps = 0.0, qs = 0.0;
        if (source_active_) {
            if (!first_) {
                // Current out of the source branch: last step's injection less what its own
                // conductance takes at the present voltage. On the first step there is no earlier
                // injection and the currents stay zero.
                for (int k = 0; k < 3; ++k) isrc_[k] = rs(323 + k) - v_[k] * rs(321);
            }
            for (int k = 0; k < 3; ++k) ps += v_[k] * isrc_[k];
            const double vab = v_[0] - v_[1], vbc = v_[1] - v_[2], vca = v_[2] - v_[0];
            // Reactive power from each line voltage times the current of the third phase, divided
            // by the square root of 3.
            qs = (vab * isrc_[2] + vca * isrc_[1] + vbc * isrc_[0]) * 0.577350269189626;
        }
        ps_ = ps;
        pf_ = ps;
        qf_ = qs;
        if (source_active_ && time_ > trampv_ + 0.025) {
            // The filter states are seeded with the present P and Q on the first filtered step, so
            // that the output does not climb from zero.
            if (rs(330) != 1.0) {
                rs(330) = 1.0;
                rs(331) = ps;
                rs(332) = qs;
                rs(333) = ps;
                rs(334) = qs;
            }
            pf_ = rs(336) * rs(331) + rs(335) * (ps + rs(333));
            qf_ = rs(336) * rs(332) + rs(335) * (qs + rs(334));
            rs(331) = pf_;
            rs(332) = qf_;
        }
        // The raw values are saved on each call, filtered or not, as the filter needs the previous
        // input.
        rs(333) = ps;
        rs(334) = qs;
    }

    // Step 8.
    void start_up_source() {
        const double wb = rs(18), vbase = rs(17), pbase = rs(288);
        vs_ = std::max(in_.smag, 0.0);
        // The ramp limits the magnitude and does not replace it: smag applies as soon as slot 173
        // times the time exceeds it.
        if (trampv_ > 0.0001) vs_ = std::min(vs_, rs(173) * time_);
        double alpha = rs(322) + delt_ * wb;
        if (alpha > kTwoPi) alpha -= kTwoPi;
        rs(322) = alpha;
        // Until the hand-over, an integrator turns the source angle to bring the measured power to
        // pord. The error is held to 0.8 of sys, which limits how fast the angle can move.
        if (rs(330) == 1.0 && in_.iang == 1 && !machine_on_) {
            const double sys = rs(170) < 0.0001 ? pbase * 0.0001 : rs(170) * pbase;
            const double dp = std::clamp(in_.pord - ps_, -0.8 * sys, 0.8 * sys);
            rs(175) = rs(257) * dp / sys;
            rs(176) += rs(175) * delt_;
            // The angle input is frozen when the control first acts; later changes of sang no
            // longer count, and slot 176 carries the correction.
            if (rs(177) != 1.0) {
                rs(178) = in_.sang;
                rs(177) = 1.0;
            }
        }
        const double phis = rs(177) == 1.0 ? alpha + rs(176) + rs(178) : alpha + in_.sang;
        rs(2) = phis;
        // The angle one step back, for initial_conditions: the measured power belongs to the
        // source of the previous step.
        rs(kSlotSourceAngle) = phis - delt_ * wb;
        rs(295) = vs_ / vbase;
        if (machine_on_) {
            // The hand-over: the conductance falls in whole steps.
            if (!machine_before_) rs(318) = time_;
            // The steps go down from 20 to 1: at the hand-over gs_ is the full rs(320), 0.010 s
            // later n is 15 and gs_ is 0.75 of it, and from 0.038 s it stays at 0.05 until the
            // source goes off.
            const double n = std::max(1.0, 20.0 - 500.0 * (time_ - rs(318)));
            gs_ = 0.05 * nint(n) * rs(320);
        } else {
            gs_ = rs(261);
        }
        // Offset compensation (none during the hand-over).
        std::array<double, 3> corr{};
        if (first_) {
            for (int k = 326; k <= 328; ++k) rs(k) = 0.0;
            for (int k = 351; k <= 356; ++k) rs(k) = 0.0;
        } else {
            // Slots 351 to 356 hold the previous input and output of a filter for each phase. What
            // the filter does not pass, x - y, is added to the injection; during the hand-over the
            // states go on but the correction is zero.
            for (int k = 0; k < 3; ++k) {
                const double x = 0.45 * (isrc_[k] + rs(326 + k));
                const int f = 351 + 2 * k;
                const double y = rs(350) * rs(f + 1) + rs(349) * (x + rs(f));
                rs(f) = x;
                rs(f + 1) = y;
                corr[k] = machine_on_ ? 0.0 : x - y;
            }
        }
        // Saved after the loop above, which still needs the currents of the previous step.
        for (int k = 0; k < 3; ++k) rs(326 + k) = isrc_[k];
        esrc_[0] = kSqrt2 * vs_ * std::sin(phis);
        esrc_[1] = kSqrt2 * vs_ * std::sin(phis - kThirdTurn);
        // Taken from the other two, so that the source has no zero sequence.
        esrc_[2] = -esrc_[0] - esrc_[1];
        for (int k = 0; k < 3; ++k) {
            // Norton form of the source. The injection is stored because measure_source needs it
            // on the next call.
            jsrc_[k] = gs_ * esrc_[k] + corr[k];
            rs(323 + k) = jsrc_[k];
        }
    }

    // Step 9: a changed source conductance; the source of the step before.
    void source_conductance_change() {
        // Changes within 0.01 percent leave slot 321 alone and do not force a new matrix.
        if (gs_ > 1.0001 * rs(321) || gs_ < 0.9999 * rs(321)) {
            retriangulate_ = true;
            rs(321) = gs_;
        }
        // On the first step the previous conductance equals the present one, which makes the
        // CNORTS term in network_interface zero. Later it comes from slot 343, read before being
        // overwritten below.
        gsprev_ = gs_;
        if (!first_) {
            for (int k = 0; k < 3; ++k) eprev_[k] = rs(340 + k);
            gsprev_ = rs(343);
        }
        for (int k = 0; k < 3; ++k) rs(340 + k) = esrc_[k];
        rs(343) = gs_;
    }

    // Step 11: from the start-up source's magnitude, angle and measured
    // power.
    void initial_conditions(double& th, double& id, double& iq, double& ifd) {
        double pp = 0.0, qq = 0.0;
        // Per machine and scaled by rs(260). The shunt power is added because the machine must
        // feed its own shunt as well as the network. With practically no machines both stay zero
        // instead of dividing by n_.
        if (n_ >= 0.0001) {
            pp = (pf_ / n_ + pri_) * rs(260);
            qq = (qf_ / n_) * rs(260);
        }
        icconv_(&rs(295), &rs(kSlotSourceAngle), &pp, &qq, &th, &id, &iq, &ifd);
        rs(297) = pp;
        rs(298) = qq;
    }

    // Step 12.
    void first_machine_step() {
        // Starts from the stored initial slots when the machine runs from the first step,
        // otherwise from the operating point the source has reached.
        double th, id, iq, ifd, w;
        if (rs(kSlotFromFirstStep) == 1.0) {
            th = rs(kSlotInitialAngle);
            id = rs(162);
            iq = rs(163);
            ifd = rs(164);
            if (in_.izero >= 1) id = iq = ifd = 0.0;
            w = rs(165);
        } else {
            initial_conditions(th, id, iq, ifd);
            w = rs(18);
        }
        // Order as in Currents; the windings other than stator and field start without current.
        const Currents c0 = {id, ifd, 0.0, iq, 0.0, 0.0};
        for (int k = 0; k < 6; ++k) rs(301 + k) = c0[k];
        rs(290) = th;
        rs(291) = w;
        // Splits 10 omega into a whole number and a remainder for swing: a speed of 376.9911 gives
        // 3770 and -0.089.
        rs(374) = nint(10.0 * w);
        rs(375) = 10.0 * w - rs(374);
        for (int k : {310, 311, 316, 317}) rs(k) = 0.0;
        // A count far above a realistic n_ makes phase_currents_and_interface take over the real
        // one on this step and mark the matrix as changed.
        rs(174) = 1.0e7;
    }

    // Step 13.
    void machine_step() {
        const double th1 = rs(290);
        // The speed comes from the swing equation, or from wimp, to which the power control adds
        // the correction it stored on the previous call.
        double w = in_.wimp;
        if (in_.iswing == 1) {
            w = rs(291);
        } else if (in_.ipc == 1) {
            w = in_.wimp + rs(292);
        }
        th2_ = wrap(th1 + delt_ * w);
        Currents c0;
        for (int k = 0; k < 6; ++k) c0[k] = rs(301 + k);
        if (!(rs(12) > 0.5)) c0[5] = 0.0;
        const double m = in_.imul == 1 ? in_.rmul : 1.0;
        // solve_axes multiplies by rs(264) again, so in this mode ef reaches the field equation as
        // given.
        double efield = in_.ifmode == 1 ? in_.ef / rs(264) : in_.ef;
        if (!machine_before_) efield = rs(265) * c0[1];  // holds the initial field current
        const StepResult sr = solve_axes(v_, efield, m, delt_, w, th1, th2_, c0);
        for (int k = 0; k < 6; ++k) rs(301 + k) = sr.c[k];
        const double id = sr.c[0], ifd = sr.c[1], ikd = sr.c[2], iq = sr.c[3], ifq = sr.c[4], ikq = sr.c[5];
        // Keeps the angle defined at zero voltage: with vd and vq both 0, atan2(0, 1e-6) gives 0,
        // where atan2(0, -0) would give half a turn.
        const double vq1 = std::fabs(sr.vq) < 1e-6 ? -1e-6 : sr.vq;
        ldang_ = std::atan2(sr.vd, -vq1);
        ifld_ = rs(265) * ifd;

        // Must come before the phase currents, which subtract i0_.
        zero_sequence();

        // Fluxes and torque are worked out again from the new currents, with the zone those
        // currents belong to; swing then uses this torque.
        const double imd = id + ifd + ikd, imq = iq + ifq + ikq;
        const double psid = d_flux(id, imd, find_zone(imd));
        const double psiq = imq * rs(41) + iq * rs(27);
        rs(3) = imd;
        rs(4) = imq;
        rs(5) = psid;
        rs(6) = psiq;
        te_ = (psid * iq - psiq * id) * 0.5;

        wnew_ = in_.iswing == 1 ? swing(w) : w;
        rs(290) = th2_;
        rs(291) = wnew_;
        rs(374) = nint(10.0 * wnew_);
        rs(375) = 10.0 * wnew_ - rs(374);

        const double pbase = rs(288);
        const double p1 = (sr.vq * iq + sr.vd * id) * 0.5 * rs(286) * pbase;
        const double q1 = (sr.vd * iq - sr.vq * id) * 0.5 * rs(286) * pbase;
        // The axis currents count positive into the machine, so the sign turns the result into
        // power delivered, with the shunt's consumption taken off.
        pout_ = -n_ * (p1 + pri_);
        qout_ = -n_ * q1;
        rs(292) = in_.iswing != 1 && in_.ipc == 1 ? power_control() : 0.0;

        phase_currents_and_interface(id, iq);
    }

    // Step 13.5.
    void zero_sequence() {
        const double i0prev = rs(311);
        rs(310) = i0prev;
        // A one-step recursion on the summed phase voltage, with the previous current kept in slot
        // 310. The zero-sequence power below uses that previous current.
        i0_ = rs(312) * v3_ + rs(313) * i0prev;
        rs(311) = i0_;
        rs(317) = 3.0 * n_ * i0_;
        rs(316) = rs(315) * i0_ + rs(314) * v3_;
        pzero_ = -n_ * i0prev * v3_;
    }

    // Step 13.7: the new speed, carried as whole and fractional parts of
    // 10 omega.
    double swing(double w) const {
        const double tloss = rs(22);
        const double wpu = w * rs(286);
        // Losses are one fifth proportional to speed and four fifths to its square; the absolute
        // value makes them oppose rotation either way. At rated speed they add up to tloss.
        const double tnet = in_.tm - te_ - 0.2 * tloss * wpu - 0.8 * tloss * std::fabs(wpu) * wpu;
        const double tdamp = (in_.iuse == 1 && in_.damp > 0.0) ? (in_.wref - w) * rs(286) * in_.damp : 0.0;
        // hmul multiplies the inertia and so divides the acceleration: 2 halves it. At 0.02 or
        // less the factor is held at 50.
        const double h = in_.iuse == 1 ? (in_.hmul > 0.02 ? 1.0 / in_.hmul : 50.0) : 1.0;
        const double w10 = std::round(rs(374)) + rs(375) + (tnet + tdamp) * rs(287) * h * delt_ * 10.0;
        return w10 / 10.0;
    }

    // Step 13.9: the speed correction of the power control.
    double power_control() const {
        const double sysflt = rs(170);
        // Bounds the system term at both ends: for two machines it is 10 when sysflt is below 0.2
        // and 0.01 from 200 upwards.
        const double xsys = sysflt < 0.1 * n_ ? 10.0 : (sysflt >= 100.0 * n_ ? 0.01 : n_ * rs(258));
        double e = (in_.pord - pout_) * rs(260);
        // Error per machine; below 0.0001 machines the count is taken as 0.0001, which avoids
        // dividing by zero.
        e = n_ < 0.0001 ? e * 10000.0 : e / n_;
        e = std::clamp(e, -0.8, 0.8);
        return (0.25 * rs(259) + xsys) * e * rs(257);
    }

    // Steps 13.10, 13.11.
    void phase_currents_and_interface(double id, double iq) {
        const double cbase = rs(16);
        const double s = std::sin(th2_), c = std::cos(th2_);
        // Inverse of the axis projection in increments, taken at the end-of-step angle.
        const double ialpha = s * iq + c * id;
        const double ibeta = s * id - c * iq;
        // The minus sign turns currents into the machine into currents injected into the network,
        // for n_ machines together.
        const double ia = -n_ * cbase * ialpha;
        const double ib_part = kHalfSqrt3 * (-n_ * cbase * ibeta);
        const std::array<double, 3> iph = {ia, -0.5 * ia + ib_part, -0.5 * ia - ib_part};
        double nx = rs(174);
        // The count behind the stamped conductance follows n_ only outside a 5 percent band, to
        // spare the network matrix: from 10, a change to 10.4 is ignored and one to 10.6 is taken.
        // The machine currents scale with n_ at once.
        if (n_ > 1.05 * nx || n_ < 0.95 * nx) {
            nx = n_;
            rs(174) = n_;
            retriangulate_ = true;
        }
        const double gx = rs(179), gi = rs(262);
        gm_ = nx * (gx + gi);
        for (int k = 0; k < 3; ++k) {
            // History current of the branch whose conductance, rs(368) per machine,
            // network_interface adds. Slots 371 to 373 carry it from call to call.
            const double h = rs(370) * rs(371 + k) - nx * rs(369) * v_[k];
            rs(371 + k) = h;
            // The term nx * gx * v_ cancels the current drawn by the added conductance gx as long
            // as the voltage does not change between steps. The shunt gi is a real load and is not
            // cancelled.
            jm_[k] = iph[k] - n_ * i0_ + nx * gx * v_[k] - h;
            rs(7 + k) = iph[k] - n_ * i0_ - nx * gi * v_[k];
        }
    }

    // Step 14.
    void network_interface() {
        const Int ss = in_.ss;
        const double gtot = gm_ + gs_ + rs(174) * rs(368);
        for (int k = 0; k < 3; ++k) {
            const Int node = in_.nodes[k];
            // Added, not assigned, because other elements may stamp the same node.
            s0_.GNORT(node, ss) += gtot;
            double inj = jm_[k] + jsrc_[k];
            if (first_ && std::fabs(inj) < 1e-9) inj = 1e-9;  // makes the node a Norton node
            s0_.CNORT(node, ss) += inj;
            // Accounts for the change of source conductance acting on the previous source voltage;
            // it is zero when the conductance is unchanged.
            int4_.CNORTS(node, ss) += (gs_ - gsprev_) * eprev_[k];
            if (first_) s0_.NORTF(node, ss) = kTrue;
            // Lowers MXINV to the smallest affected node: from 12, terminals 9, 10 and 7 leave 7.
            if (retriangulate_ && node < s8_.MXINV(ss)) s8_.MXINV(ss) = node;
        }
    }

    // Steps 15-17.
    void outputs(Outputs& out) const {
        double tout;
        double wpu = 0.0;
        if (machine_on_) {
            out.speed = wnew_;
            out.p = pout_ + pzero_;
            out.q = qout_;
            out.theta = th2_;
            out.ldang = ldang_;
            out.ifld = ifld_;
            out.vneut = rs(316);
            out.ineut = rs(317);
            tout = te_;
            out.ion = 1;
            out.iswon = in_.iswing >= 1 ? 1 : 0;
            wpu = wnew_ * rs(286);
        } else {
            out.ifld = rs(265) * rs(302);
            out.speed = rs(18);
            out.p = pf_;
            out.q = qf_;
            tout = 0.0;
            // Before the machine runs, its torque is estimated as the power of one machine plus a
            // current-squared loss. The voltage is floored at 0.5 so that a low one does not
            // inflate the current.
            if (n_ >= 0.0001) {
                const double pp = pf_ * rs(260) / n_ + pri_ * rs(260);
                const double qq = -qf_ * rs(260) / n_;
                const double i = std::hypot(pp, qq) / std::max(vs_ / rs(17), 0.5);
                tout = (pf_ / n_ + pri_) * rs(260) + i * i * rs(26);
            }
            out.vneut = out.ineut = out.ldang = out.theta = 0.0;
            out.ion = 0;
            out.iswon = 0;
        }
        out.te = tout;
        double tf = tout;
        // Until the filter starts, the filtered torque equals the raw one; since both are stored
        // on each call, it starts without a jump from zero.
        if (time_ > trampv_ + 0.025) {
            tf = rs(346) * rs(348) + rs(345) * (tout + rs(347));
        }
        rs(347) = tout;
        rs(348) = tf;
        out.tefilt = tf;
        const double tloss = rs(22);
        // The mechanical torque that would balance the filtered electrical torque, with the same
        // loss split as swing. Before the machine runs the speed is taken as rated, which leaves
        // just tloss.
        out.tmbal = machine_on_ ? tf + wpu * (0.8 * tloss * std::fabs(wpu) + 0.2 * tloss) : tf + tloss;
        if (in_.ifmode == 1) out.ifld /= rs(265);
    }

    const Inputs& in_;
    const double time_, delt_;
    const bool first_;
    bool retriangulate_;
    bool source_active_ = false, machine_before_ = false, machine_on_ = false;
    double trampv_ = 0.0, n_ = 0.0;
    std::array<double, 3> v_{};  // phase voltages less the zero sequence
    double v3_ = 0.0, pri_ = 0.0;
    std::array<double, 3> isrc_{};  // source branch currents
    double ps_ = 0.0, pf_ = 0.0, qf_ = 0.0;
    double vs_ = 0.0, gs_ = 0.0, gsprev_ = 0.0;
    std::array<double, 3> esrc_{}, jsrc_{}, eprev_{};
    double gm_ = 0.0;
    std::array<double, 3> jm_{};
    double th2_ = 0.0, wnew_ = 0.0, ldang_ = 0.0, ifld_ = 0.0, te_ = 0.0, i0_ = 0.0, pzero_ = 0.0;
    double pout_ = 0.0, qout_ = 0.0;
};

}  // namespace
}  // namespace korva::machine

using namespace korva;
using namespace korva::machine;

extern "C" {

int newsnc_(const Int* ss, const Int* na, const Int* nb, const Int* nc, const double* pord, const double* smag,
            const double* sang, const Int* iang, const Int* mswitch, const double* nmach, const Int* izero,
            const Int* iswing, const double* wimp, const double* tm, const Int* ipc, const Int* iuse,
            const double* hmul, const double* damp, const double* wref, const double* ef, const Int* imul,
            const double* rmul, double* ifld, double* vneut, double* ineut, double* ldang, double* theta,
            double* speed, double* te, double* p, double* q, double* tmbal, double* tefilt, Int* ion, Int* iswon,
            const Int* k1, double* r1, const Int* k2, double* r2, const Int* k3, double* r3, const Int* k4,
            double* r4, const Int* k5, double* r5, const Int* k6, double* r6, const Int* ifmode) {
    const Inputs in{*ss,   {*na, *nb, *nc}, *pord, *smag, *sang, *iang, *mswitch, *nmach, *izero, *iswing, *wimp,
                    *tm,   *ipc,            *iuse, *hmul, *damp, *wref, *ef,      *imul,  *rmul,  *ifmode};
    Outputs out;
    // The read-outs that follow take slots after the step, so they show values of this call; a
    // slot number outside the record gives 0.
    MachineStep(in).run(out);
    *ifld = out.ifld;
    *vneut = out.vneut;
    *ineut = out.ineut;
    *ldang = out.ldang;
    *theta = out.theta;
    *speed = out.speed;
    *te = out.te;
    *p = out.p;
    *q = out.q;
    *tmbal = out.tmbal;
    *tefilt = out.tefilt;
    *ion = out.ion;
    *iswon = out.iswon;
    // Step 18: the read-outs.
    *r1 = readout(*k1);
    *r2 = readout(*k2);
    *r3 = readout(*k3);
    *r4 = readout(*k4);
    *r5 = readout(*k5);
    *r6 = readout(*k6);
    // Step 19.
    s2_.NEXC += kRecordSlots;
    return 0;
}

// Voltage behind the impedance r + jx when P and Q leave a terminal at voltage v. With v = 1, P =
// 1, Q = 0, r = 0 and x = 0.1, a is 1 and c is -0.1: e is about 1.005 and leads by 0.0997 rad.
int e_findva__(const double* p, const double* q, const double* v, const double* angle, const double* r,
               const double* x, double* e, double* eang) {
    const double a = *v * *v + *p * *r + *q * *x;
    const double c = *q * *r - *p * *x;
    *e = *v == 0.0 ? 0.0 : std::sqrt(a * a + c * c) / std::fabs(*v);
    // The quotient c / a does not exist here, so its limit of a quarter turn is used, with the
    // sign of c.
    if (a == 0.0) {
        const double half_pi = 1.570796326794897;
        *eang = *angle - (c > 0.0 ? half_pi : (c < 0.0 ? -half_pi : 0.0));
    } else {
        *eang = *angle - std::atan(c / a);
    }
    return 0;
}

int e_cpfsync__(const double* p, const double* q, const double* v, const double* angle, const double* scale,
                double* emag, double* eang) {
    // The two slots are claimed on each call, although they are filled on the first step alone;
    // later calls return the stored result whatever p and q have become.
    auto f = claim_storf(2);
    if (is_true(s1_.DATAINIT)) {
        const double r = s1_.DELT * (-0.08485) + 0.001015;
        const double x = s1_.DELT * 5.103 - 0.000398152;
        double e = 0.0, a = 0.0;
        e_findva__(p, q, v, angle, &r, &x, &e, &a);
        f(1) = *scale * e;
        f(2) = a;
    }
    *emag = f(1);
    *eang = f(2);
    return 0;
}

int xtrf1_(const double* va, const double* vb, const double* vc, double* valpha, double* vbeta) {
    const AxisVoltages a = transform(266, {*va, *vb, *vc});
    *valpha = a.alpha;
    *vbeta = a.beta;
    return 0;
}

int xtrf2_(const double* va, const double* vb, const double* vc, double* valpha, double* vbeta) {
    const AxisVoltages a = transform(272, {*va, *vb, *vc});
    *valpha = a.alpha;
    *vbeta = a.beta;
    return 0;
}

Int fndzon_(const double* im) { return find_zone(*im); }

double dflux_(const double* id, const double* im, const Int* zone) { return d_flux(*id, *im, *zone); }

// One pass of increments for a caller outside, on the record at the present NEXC. It returns
// changes and leaves c as it was.
int dltcrt_(const double* c, const double* valpha, const double* vbeta, const double* eterm, const double* m,
            const double* theta, const double* omega, const double* delt, double* dc, double* vd, double* vq) {
    Currents cc;
    for (int k = 0; k < 6; ++k) cc[k] = c[k];
    const Increment r = increments(cc, {*valpha, *vbeta}, *eterm, *m, *theta, *omega, *delt);
    for (int k = 0; k < 6; ++k) dc[k] = r.d[k];
    *vd = r.vd;
    *vq = r.vq;
    return 0;
}

// Overwrites c with the advanced currents, and slots 23 to 25 through solve_axes. `two` merely
// clears the sixth starting current; whether that winding is integrated depends on slot 12.
int macslv_(const double* va, const double* vb, const double* vc, const double* ef, const double* m,
            const double* two, const double* delt, const double* omega, const double* theta1,
            const double* theta2, double* c, double* vd, double* vq) {
    Currents c0;
    for (int k = 0; k < 6; ++k) c0[k] = c[k];
    if (!(*two > 0.5)) c0[5] = 0.0;
    const StepResult r = solve_axes({*va, *vb, *vc}, *ef, *m, *delt, *omega, *theta1, *theta2, c0);
    for (int k = 0; k < 6; ++k) c[k] = r.c[k];
    *vd = r.vd;
    *vq = r.vq;
    return 0;
}
}
