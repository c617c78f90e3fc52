// The power-electronic switch device (see pe_switch.h).

#include "network/pe_switch.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "casefiles/records.h"
#include "casefiles/routines.h"
#include "casefiles/services.h"
#include "kernel/fio.h"
#include "kernel/records.h"
#include "kernel/storage_claim.h"
#include "network/records.h"
#include "network/switch_service.h"

namespace korva {
namespace {

constexpr double kNoEvent = 1.5;            // SWFRAC without a pending event
constexpr double kSameVoltage = 1e-20;      // voltages this close give no crossing fraction
constexpr double kMicro = 1e6;              // seconds to microseconds
constexpr Int kDiode = 0;
constexpr Int kGto = 2;
constexpr Int kFire = 1;
constexpr Int kTurnOffPulse = -1;
constexpr Int kGateTurnOff = 2;

// The slots of one device record: STORI i0+k (k = 0..7), STORL l0+k
// (k = 0..1), STORF f0+k (k = 0..6) and STOR s+k (k = 1..25), and the
// storage indices of i0, l0, f0 and s.
struct Device {
    Int* ints;
    Logical* logicals;
    double* reals;
    double* stor;  // STOR(s+1)
    Int i0, l0, f0, s;

    Int& i(int k) const { return ints[k]; }
    Logical& l(int k) const { return logicals[k]; }
    double& f(int k) const { return reals[k]; }
    double& st(int k) const { return stor[k - 1]; }
};

bool fits(long first, int count, int size) { return first >= 1 && first + count - 1 <= size; }

void say(fio::OutList items) { fio::write_list(io_.IUOUT, items); }

void check_branch(Int brn, Int ss) {
    constexpr std::string_view name = "PESWITCH";
    korva_testbrn__(name.data(), &brn, &ss, static_cast<Len>(name.size()));
}

double vnode(Int n, Int ss) { return n == 0 ? 0.0 : s0_.VNODE(n, ss); }

void turn_on(Int ss, Int b, Int iorv, double level) { korva_turnon__(&ss, &b, &iorv, &level); }
void turn_off(Int ss, Int b, Int iorv, double level) { korva_turnoff__(&ss, &b, &iorv, &level); }

// Arms the check of the event search for the device's next switching.
void arm(Int ss, Int b, Int iorv, double level) {
    int1_.IORV(b, ss) = iorv;
    branches_.SWLVL(b, ss) = level;
}

void breakdown_lines(std::string_view what, Int ss, Int b) {
    say({what});
    say({"Subsystem:", ss, " Branch#", b});
}

// The device logic for one call, the pulse already in the record.
void device_step(const Device& d, double swgtime, bool timed) {
    const Int ss = d.i(4);
    const Int b = d.i(5);
    check_branch(b, ss);
    if (d.st(24) > 0.5) return;  // failed for good: keeps its last state

    const Int kind = d.i(0) - kPeKindBase;
    const Int pulse = d.i(6);
    const double hold = d.f(1);
    const double vfd = d.f(2);
    const double fbv = d.f(3);
    const double text = d.f(4);
    const double rwv = d.f(6);  // -|RWV|
    const double time = s1_.TIME;
    const double delt = s1_.DELT;
    const bool interpolate = is_true(options_.INTERPOLATE(ss));

    const double v = vnode(branches_.IEF(b, ss), ss) - vnode(branches_.IET(b, ss), ss);
    const double cur = branches_.CBR(b, ss);
    // An event fraction left from the last solution is a switching at the
    // end of the last step, which the switching pass did not record.
    double& swfrac = int1_.SWFRAC(b, ss);
    const double xf = swfrac;
    swfrac = kNoEvent;
    if (pulse != kTurnOffPulse) d.st(20) = 1.0;

    // The instant at which the forward voltage rose above VFD, between the
    // voltages of the last two calls.
    if (v > vfd && d.st(22) <= vfd) {
        const double dv = v - d.st(22);
        const double c = std::fabs(dv) > kSameVoltage ? (vfd - d.st(22)) / dv : 0.0;
        d.st(21) = time - (2.0 - c) * delt;
        if (d.st(11) <= d.st(21)) d.st(23) = d.st(21) - d.st(11);
    }
    const double since_off = (time - d.st(11)) * kMicro;

    if (!is_true(branches_.OPENBR(b, ss))) {
        d.l(0) = kTrue;
        if (xf <= 1.0) {
            d.st(10) = time - (2.0 - xf) * delt;
            if (kind == kDiode) d.st(21) = d.st(10);
        }
        int1_.IORV(b, ss) = kCheckByModel;
        // A current found below the holding current at the step boundary
        // although the event search watched it: opened at the step start.
        auto safety_off = [&] {
            turn_off(ss, b, kCheckByModel, 0.0);
            d.st(11) = time - delt;
            korva_safety_msg__(&d.st(1), &kind, &b, &ss);
        };
        if (pulse != kTurnOffPulse) {
            if (cur < hold) {
                if (interpolate) {
                    safety_off();
                } else {
                    turn_off(ss, b, kCheckByModel, 0.0);
                    d.st(11) = time;
                }
                if (pulse == kFire) arm(ss, b, kCheckVoltageRises, vfd);
            } else if (interpolate) {
                arm(ss, b, kCheckCurrentFalls, hold);
            }
        } else if (cur < hold && interpolate) {
            safety_off();
        } else if (timed && interpolate) {
            arm(ss, b, kCheckTimed, swgtime);
        } else {
            turn_off(ss, b, kCheckByModel, 0.0);
            d.st(11) = time;
        }
    } else {
        if (xf <= 1.0) d.st(11) = time - (2.0 - xf) * delt;
        int1_.IORV(b, ss) = kCheckByModel;
        auto reverse_breakdown = [&] {
            turn_on(ss, b, kCheckByModel, 0.0);
            d.st(24) = 1.0;
            breakdown_lines("Reverse break down of power electronic switch", ss, b);
        };
        if (pulse == kFire) {
            if (v > vfd) {
                if (timed && interpolate) {
                    arm(ss, b, kCheckTimed, swgtime);
                } else {
                    turn_on(ss, b, kCheckCurrentFalls, hold);
                    d.st(10) = time;
                }
            } else if (v >= rwv) {
                if (interpolate) arm(ss, b, kCheckVoltageRises, vfd);
            } else {
                reverse_breakdown();
            }
        } else if (v > fbv) {
            turn_on(ss, b, kCheckByModel, 0.0);
            breakdown_lines("Forward break down of power electronic switch", ss, b);
            if (!is_true(d.l(1))) {
                say({"Treated as a permanent failure of the device"});
                d.st(24) = 1.0;
            }
        } else if (v <= vfd) {
            if (v < rwv) reverse_breakdown();
        } else if (is_true(d.l(0)) && since_off < text) {
            // Forward voltage back within the extinction time.
            turn_on(ss, b, kCheckCurrentFalls, hold);
            d.st(10) = time - delt;
        }
    }

    d.st(22) = v;
    if (d.st(11) <= d.st(21)) d.st(23) = d.st(21) - d.st(11);
    if (d.st(21) <= d.st(10)) d.st(25) = d.st(10) - d.st(21);
}

// The arguments of one call of either entry.
struct Call {
    Int ss, brn;
    double ron, roff;
    Int gate;
    double tfire;
    Int* type;
    Logical flag;
    double fbv, rwv, vfd, text;
};

void set_up(const Device& d, const Call& c) {
    constexpr std::string_view name = "PESWITCH";
    const double eon = (c.roff - c.ron) * c.vfd / c.roff;
    const double eoff = 0.0;
    korva_initswbr__(&c.ss, &c.brn, &c.ron, &c.roff, &eon, &eoff, name.data(), static_cast<Len>(name.size()));
    const Int b = branch_magnitude(c.brn);
    const double hold = c.vfd / c.roff;
    const double delt = s1_.DELT;

    d.i(0) = kPeKindBase + *c.type;
    d.i(1) = d.l0;
    d.i(2) = d.f0;
    d.i(4) = c.ss;
    d.i(5) = b;
    d.i(7) = d.s;
    d.l(0) = kFalse;
    d.l(1) = c.flag;
    d.f(0) = s1_.TIME;
    d.f(1) = hold;
    d.f(2) = c.vfd;
    d.f(3) = std::fabs(c.fbv);
    d.f(4) = c.text;
    d.f(6) = -std::fabs(c.rwv);
    d.st(1) = 0.0;
    d.st(4) = -2.0 * delt;
    d.st(6) = hold;
    d.st(7) = c.vfd;
    d.st(10) = 0.0;
    d.st(11) = 0.0;
    d.st(14) = 0.0;
    d.st(15) = -2.0 * delt;
    for (int k = 20; k <= 25; ++k) d.st(k) = 0.0;
    harm_branch__.BRANCH_R(b, c.ss) = c.roff;
}

bool record_fits(const Device& d) {
    return fits(d.i0, kPeRecordInts, kModelStorSize) && fits(d.l0, kPeRecordLogicals, kModelStorSize) &&
           fits(d.f0, kPeRecordReals, kModelStorSize) && fits(d.s + 1L, kPeRecordStor, kStorSize);
}

void call_device(const Call& c) {
    const Int i0 = storage_.NSTORI;
    const Int l0 = storage_.NSTORL;
    const Int f0 = storage_.NSTORF;
    const Int s = s2_.NEXC;
    const StorView<Int> ri = claim_stori(kPeRecordInts);
    const StorView<Logical> rl = claim_storl(kPeRecordLogicals);
    const StorView<double> rf = claim_storf(kPeRecordReals);
    const StorView<double> rs = claim_stor(kPeRecordStor);
    const Device d{ri.data(), rl.data(), rf.data(), rs.data(), i0, l0, f0, s};
    const bool in_arrays = record_fits(d);

    if (is_true(s1_.DATAINIT)) {
        set_up(d, c);
        // A record in the spare slots (claims beyond the arrays, which the
        // dimension check reports after this step) is not linked to its
        // branch: nothing may look for it in the arrays.
        if (in_arrays) branches_.THISBR(branch_magnitude(c.brn), c.ss) = i0;
    }

    // The pulse of this call.
    Int pulse = c.gate;
    double tfire = c.tfire;
    if (c.gate == kGateTurnOff) {
        pulse = kTurnOffPulse;
        if (*c.type < 1) *c.type = kGto;
    } else if (*c.type == kDiode) {
        pulse = kFire;
        tfire = 0.0;
    }
    if (*c.type > 1 && pulse != kFire) pulse = kTurnOffPulse;

    // Its instant inside the step.  The instant is kept within the solution
    // interval that starts at (NSTEP - 1) * DELT, as the network solution
    // computes that start: a pulse at the very start of the step
    // (TFIRE = DELT) must not fall before it through rounding, where the
    // event search would never find it.
    const double time = s1_.TIME;
    const double delt = s1_.DELT;
    double swgtime = 0.0;
    bool timed = false;
    if (tfire > 0.0 && tfire <= delt) {
        const double step_start = (ctrl_.NSTEP - 1) * delt;
        swgtime = std::min(std::max(time - tfire, step_start), time);
        timed = true;
        if (pulse == kFire) {
            d.st(4) = swgtime;
        } else if (pulse == kTurnOffPulse) {
            d.st(15) = swgtime;
        }
    } else if (d.st(4) > time - delt && d.st(4) < time) {
        pulse = kFire;
        swgtime = d.st(4);
        timed = true;
    } else if (d.st(15) > time - delt && d.st(15) < time) {
        pulse = kTurnOffPulse;
        swgtime = d.st(15);
        timed = true;
    }

    d.i(6) = pulse;
    d.f(5) = tfire;
    storage_.ISTORX = i0;
    if (in_arrays) {
        const Logical timedsw = to_logical(timed);
        korva_peswitch_dyn__(&swgtime, &timedsw);
    } else {
        device_step(d, swgtime, timed);
    }

    // The output: does the device conduct now?
    const Int ss = d.i(4);
    const Int b = d.i(5);
    const auto& br = branches_;
    bool conducts;
    if (std::fabs(c.ron) < 1.0 / ideal_.GIDEAL(ss)) {
        conducts = br.GEQ(b, ss) < br.GEQOFF(b, ss) / 2.0;
    } else {
        conducts = br.GEQ(b, ss) > (br.GEQON(b, ss) + br.GEQOFF(b, ss)) / 2.0;
    }
    d.st(14) = conducts ? 1.0 : 0.0;
}

}  // namespace
}  // namespace korva

using namespace korva;

extern "C" {

int korva_peswitch2__(const Int* ss, const Int* brn, const double* ron, const double* roff, const Int* gate,
                      const double* tfire, Int* type, const Logical* flag, const double* fbv, const double* rwv,
                      const double* vfd, const double* text) {
    call_device({*ss, *brn, *ron, *roff, *gate, *tfire, type, *flag, *fbv, *rwv, *vfd, *text});
    return 0;
}

int korva_peswitch__(const Int* ss, const Int* brn, const double* ron, const double* roff, const Int* gate,
                     const double* tfire, Int* type, const double* vbrk, const double* vfd, const double* text) {
    const double v = std::fabs(*vbrk);
    call_device({*ss, *brn, *ron, *roff, *gate, *tfire, type, kFalse, v, -v, *vfd, *text});
    return 0;
}

int korva_peswitch_dyn__(const double* swgtime, const Logical* timedsw) {
    const Int i0 = storage_.ISTORX;
    if (!fits(i0, kPeRecordInts, kModelStorSize)) {
        say({"No power electronic switch record at STORI index:", i0});
        quit("PESWITCH_DYN", 0);
    }
    auto& st = storage_;
    const Int l0 = st.STORI(i0 + 1);
    const Int f0 = st.STORI(i0 + kPeRealsAt);
    const Int s = st.STORI(i0 + kPeStorAt);
    if (!fits(l0, kPeRecordLogicals, kModelStorSize) || !fits(f0, kPeRecordReals, kModelStorSize) ||
        !fits(s + 1L, kPeRecordStor, kStorSize)) {
        say({"No power electronic switch record at STORI index:", i0});
        quit("PESWITCH_DYN", 0);
    }
    st.NSTORI = i0 + kPeRecordInts;
    st.NSTORL = l0 + kPeRecordLogicals;
    st.NSTORF = f0 + kPeRecordReals;
    s2_.NEXC = s + kPeRecordStor;
    const Device d{st.STORI.at(i0), st.STORL.at(l0), st.STORF.at(f0), s2_.STOR.at(s + 1), i0, l0, f0, s};
    device_step(d, *swgtime, is_true(*timedsw));
    return 0;
}
}
