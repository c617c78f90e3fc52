// Breakers, faults, timed orders and pre-insertion sequencing (see
// breakers.h).
//
// Reads:  TIME, DATAINIT, RUNINIT (s1_), CBR, OPENBR, IEF, IET, SWITCH
//         (branches_), IORV (int1_), INTERPOLATE (options_), GIDEAL (ideal_).
// Writes: IORV, SWFRAC (int1_), SWLVL, and after a snapshot start GEQON or
//         GEQOFF (branches_), IDEALSS (s0_), BRANCH_R (harm_branch__), the
//         claimed storage slots and their pointers; the branch states
//         through the switch service.

#include "models/breakers.h"

#include <array>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <span>
#include <string_view>

#include "casefiles/records.h"
#include "casefiles/routines.h"
#include "casefiles/services.h"
#include "kernel/fio.h"
#include "kernel/records.h"
#include "kernel/resumed_run.h"
#include "kernel/storage_claim.h"
#include "models/power_meters.h"
#include "network/records.h"
#include "network/switch_service.h"

namespace korva {
namespace {

constexpr double kNoEvent = 1.5;          // SWFRAC: no switching event pending
constexpr double kSmallestOnR = 1e-12;    // BRANCH_R of a closed breaker at least
constexpr double kClosedFromStart = -1.0e10;  // time of the last order before a run from data
constexpr Int kArmPositive = kCheckCurrentFalls;  // -13: a positive current falls to the level
constexpr Int kArmNegative = -kCheckCurrentFalls;  // 13: a negative current rises to minus the level
constexpr std::string_view kBreakerName = "BREAKER";

void write_line(fio::OutList items) { fio::write_list(io_.IUOUT, items); }

// The breaker variants differ in the level of the current-zero test, the
// notice of the safety turn-off and the re-application of the resistances
// after a snapshot start.
struct BreakerCall {
    Int ss;
    Int brn;        // as given (may be negative)
    double ron;
    double roff;
    double level;   // chopping level, >= 0
    bool chopping;  // the korva_breaker1__ variant
    Int immed;
    Int icmd;
};

void turn_on(Int ss, Int nbr, double level) {
    const Int check = kCheckByModel;
    korva_turnon__(&ss, &nbr, &check, &level);
}

void turn_off(Int ss, Int nbr, double level) {
    const Int check = kCheckByModel;
    korva_turnoff__(&ss, &nbr, &check, &level);
}

// First step of a run resumed from a snapshot (korva_breaker1__): the given
// resistances replace the stored conductance of the state that is not in
// force.  An ideal ON state marks the subsystem as holding ideal branches,
// as the switch service does when it declares such a switch, so that the
// ideal-branch elimination takes the branch in when it closes.
void reapply_resistances(Int ss, Int nbr, double ron, double roff) {
    if (roff <= ron) {
        write_line({"OFF resistance of switch must be larger than ON res."});
        write_line({"Proceeding with original values."});
        return;
    }
    if (is_true(branches_.OPENBR(nbr, ss))) {
        if (std::fabs(ron) < 1.0 / ideal_.GIDEAL(ss)) {
            branches_.GEQON(nbr, ss) = 0.0;
            s0_.IDEALSS(ss) = kTrue;
        } else {
            branches_.GEQON(nbr, ss) = 1.0 / ron;
        }
    } else {
        branches_.GEQOFF(nbr, ss) = 1.0 / roff;
    }
}

void breaker(const BreakerCall& c) {
    const Int ss = c.ss;
    const Int nbr = branch_magnitude(c.brn);
    if (is_true(s1_.DATAINIT)) {
        const double zero = 0.0;
        korva_initswbr__(&ss, &nbr, &c.ron, &c.roff, &zero, &zero, kBreakerName.data(),
                         static_cast<Len>(kBreakerName.size()));
    } else if (first_step_of_run()) {
        // Resumed from a snapshot: its branch records give the branch.
        check_switch_branch(kBreakerName, ss, nbr);
        if (c.chopping) reapply_resistances(ss, nbr, c.ron, c.roff);
    }

    const double curr = branches_.CBR(nbr, ss);
    Int& iorv = int1_.IORV(nbr, ss);
    const Int code = iorv;
    int1_.SWFRAC(nbr, ss) = kNoEvent;

    if (is_true(branches_.OPENBR(nbr, ss))) {
        iorv = kCheckByModel;
        if (c.icmd == 1) turn_on(ss, nbr, 0.0);
    } else {
        const double level = c.level;
        // The current has passed the level at which the armed breaker
        // should have opened, and the branch is still closed.
        const bool passed = (code == kArmNegative && curr >= -level) || (code == kArmPositive && curr <= level);
        if (passed) {
            turn_off(ss, nbr, level);
            if (!c.chopping && is_true(options_.INTERPOLATE(ss))) {
                write_line({"BREAKER:Safety turnoff at nodes:", branches_.IEF(nbr, ss), branches_.IET(nbr, ss),
                            "ss:", ss});
            }
        } else if (c.icmd != 0) {
            iorv = kCheckByModel;
        } else if (c.immed != 0) {
            turn_off(ss, nbr, level);
        } else if (curr > level) {
            iorv = kArmPositive;
            if (c.chopping) branches_.SWLVL(nbr, ss) = level;
        } else if (curr < -level) {
            iorv = kArmNegative;
            if (c.chopping) branches_.SWLVL(nbr, ss) = -level;
        } else {
            turn_off(ss, nbr, level);
        }
    }

    double& r = harm_branch__.BRANCH_R(nbr, ss);
    if (is_true(branches_.OPENBR(nbr, ss))) {
        r = c.roff;
    } else {
        r = c.ron <= kSmallestOnR ? kSmallestOnR : c.ron;
    }
}

// Close orders of the six fault breakers, in the order A-G, B-G, C-G, A-B,
// B-C, C-A.
std::array<Int, 6> fault_orders(Int ifault, Int itype) {
    std::array<Int, 6> order{};
    if (ifault != 1) return order;
    const bool ground = itype >= 1 && itype <= 7;
    const auto is = [itype](std::initializer_list<Int> types) {
        for (Int t : types) {
            if (t == itype) return true;
        }
        return false;
    };
    const bool a = is({1, 4, 5, 7, 8, 9, 11});
    const bool b = is({2, 4, 6, 7, 8, 10, 11});
    const bool c = is({3, 5, 6, 7, 9, 10, 11});
    if (ground) {
        order[0] = a;
        order[1] = b;
        order[2] = c;
    } else {
        order[3] = a && b;
        order[4] = b && c;
        order[5] = c && a;
    }
    return order;
}

// Timed output of korva_tbreak__; `base` is the start of the current period
// of the repeating mode.
Int timed_output(double t1, double t2, Int irep, double& base) {
    const double time = s1_.TIME;
    if (t1 == t2) {
        write_line({"ERROR: Breaker on/off times are the same"});
        quit("TBREAK", 0);
    }
    Int out = 0;
    if (irep == 1) {
        if (t1 < t2) {
            if (base + t1 <= time) out = 1;
            if (base + t2 <= time) {
                out = 0;
                base += t2;
            }
        } else {
            if (base + t2 > time) out = 1;
            if (base + t1 <= time) {
                out = 1;
                base += t1;
            }
        }
    } else if (t1 < t2) {
        out = t1 <= time && time < t2 ? 1 : 0;
    } else {
        out = time < t2 || time >= t1 ? 1 : 0;
    }
    return out;
}

// The time-out option of a pre-insertion sequencer.
struct OpenTimeout {
    bool offered;  // the variant has the option: it notes the time of an open order
    bool timed;    // the option is chosen: the second contacts open on the time-out
    double topen;  // the time-out after the open order (s)
};

// Pre-insertion sequencing of n phases (1 or 3).  The first contacts of the
// phases are out[0..n-1], the second contacts out[n..2n-1], with the close
// delays delay[0..2n-1]; the second contact of phase k opens on the
// reversals of sig[k], or on the time-out when it is chosen.
void preinsert(std::string_view routine, Int iopen, const OpenTimeout& opt, std::span<const double> delay,
               std::span<const double> sig, std::span<Int> out) {
    const int n = static_cast<int>(sig.size());
    const StorView<Int> si = claim_stori(n + 1);     // 1 previous order, 2.. counts
    const StorView<double> sf = claim_storf(n + 1);  // 1 time of the change, 2.. signals
    const bool first_step = is_true(s1_.DATAINIT);
    const double time = s1_.TIME;
    // The stored order is kept as 0 (closed) or 1 (open), whatever non-zero
    // value the open order has, so that a change from any open order to the
    // close order starts the close delays.
    const Int open_now = iopen != 0 ? 1 : 0;
    if (first_step) {
        si(1) = open_now;
        sf(1) = kClosedFromStart;
    }
    if (open_now == 0) {
        if (si(1) != 0) sf(1) = time;
        for (int k = 0; k < 2 * n; ++k) out[k] = sf(1) + delay[k] <= time ? 1 : 0;
    } else {
        for (int k = 0; k < n; ++k) out[k] = 0;
        const bool changed = si(1) == 0;
        if (changed && opt.offered) sf(1) = time;
        const bool timed = opt.timed;
        const bool timed_out = timed && sf(1) + opt.topen <= time;
        for (int k = 1; k <= n; ++k) {
            Int& count = si(1 + k);
            count = stored_index(routine, count, 0, std::numeric_limits<Int>::max() - 1);
            double& previous = sf(1 + k);
            if (changed) {
                count = timed_out ? 1 : 0;
            } else {
                if (timed) {
                    if (timed_out) count += 1;
                } else if (sig[k - 1] * previous < 0.0) {
                    count += 1;
                }
                if (first_step) count = 1;
            }
            previous = sig[k - 1];
            out[n + k - 1] = count == 0 ? 1 : 0;
        }
    }
    si(1) = open_now;
}

}  // namespace
}  // namespace korva

using namespace korva;

extern "C" {

int korva_breaker__(const Int* ss, const Int* brn, const double* ron, const double* roff, const Int* immed,
                    const Int* icmd) {
    breaker({*ss, *brn, *ron, *roff, 0.0, false, *immed, *icmd});
    return 0;
}

int korva_breaker1__(const Int* ss, const Int* brn, const double* ron, const double* roff, const double* chop,
                     const Int* immed, const Int* icmd) {
    breaker({*ss, *brn, *ron, *roff, std::fabs(*chop), true, *immed, *icmd});
    return 0;
}

int korva_3phfault__(const Int* ss, const Int* brab, const Int* brbc, const Int* brca, const Int* brag,
                     const Int* brbg, const Int* brcg, const double* ron, const double* roff, const Int* immed,
                     const Int* ifault, const Int* itype) {
    const std::array<Int, 6> order = fault_orders(*ifault, *itype);
    const std::array<const Int*, 6> br = {brag, brbg, brcg, brab, brbc, brca};
    for (int k = 0; k < 6; ++k) korva_breaker__(ss, br[k], ron, roff, immed, &order[k]);
    return 0;
}

int korva_3phfault1__(const Int* ss, const Int* brab, const Int* brbc, const Int* brca, const Int* brag,
                      const Int* brbg, const Int* brcg, const Int* immed, const Int* ifault, const Int* itype,
                      const double* chop, const double* ron, const double* roff) {
    const std::array<Int, 6> order = fault_orders(*ifault, *itype);
    const std::array<const Int*, 6> br = {brag, brbg, brcg, brab, brbc, brca};
    for (int k = 0; k < 6; ++k) korva_breaker1__(ss, br[k], ron, roff, chop, immed, &order[k]);
    return 0;
}

int korva_tbreak__(const double* t1, const double* t2, const Int* irep, Int* iout) {
    const StorView<double> s = claim_stor(1);
    *iout = timed_output(*t1, *t2, *irep, s(1));
    return 0;
}

int tbreak1_(const double* t1, const double* t2, const Int* irep, Int* iout) {
    return korva_tbreak__(t1, t2, irep, iout);
}

int korva_tfault__(const double* t1, const double* t2, const Int* irep, Int* iout) {
    if (*t1 != *t2) {
        korva_tbreak__(t1, t2, irep, iout);
        *iout = 1 - *iout;
        return 0;
    }
    if (is_true(s1_.DATAINIT)) {
        *iout = 0;
        return 0;
    }
    write_line({"ERROR: Fault duration is zero"});
    quit("TFAULT", 0);
}

int preinsert1_(const Int* iopen, const double* t1, const double* t2, const double* sig, Int* out1, Int* out2) {
    const double delay[2] = {*t1, *t2};
    Int out[2] = {};
    preinsert("PREINSERT1", *iopen, {false, false, 0.0}, delay, std::span<const double>(sig, 1), out);
    *out1 = out[0];
    *out2 = out[1];
    return 0;
}

int preinsert11_(const Int* iopen, const Int* imode, const double* t1, const double* t2, const double* topen,
                 const double* sig, Int* out1, Int* out2) {
    const double delay[2] = {*t1, *t2};
    Int out[2] = {};
    preinsert("PREINSERT11", *iopen, {true, *imode != 0, *topen}, delay, std::span<const double>(sig, 1), out);
    *out1 = out[0];
    *out2 = out[1];
    return 0;
}

int preinsert3_(const Int* iopen, const double* t1, const double* t2, const double* t3, const double* t4,
                const double* t5, const double* t6, const double* siga, const double* sigb, const double* sigc,
                Int* out1, Int* out2, Int* out3, Int* out4, Int* out5, Int* out6) {
    const double delay[6] = {*t1, *t2, *t3, *t4, *t5, *t6};
    const double sig[3] = {*siga, *sigb, *sigc};
    Int out[6] = {};
    preinsert("PREINSERT3", *iopen, {false, false, 0.0}, delay, sig, out);
    Int* dst[6] = {out1, out2, out3, out4, out5, out6};
    for (int k = 0; k < 6; ++k) *dst[k] = out[k];
    return 0;
}

int preinsert33_(const Int* iopen, const Int* imode, const double* t1, const double* t2, const double* t3,
                 const double* t4, const double* t5, const double* t6, const double* topen, const double* siga,
                 const double* sigb, const double* sigc, Int* out1, Int* out2, Int* out3, Int* out4, Int* out5,
                 Int* out6) {
    const double delay[6] = {*t1, *t2, *t3, *t4, *t5, *t6};
    const double sig[3] = {*siga, *sigb, *sigc};
    Int out[6] = {};
    preinsert("PREINSERT33", *iopen, {true, *imode != 0, *topen}, delay, sig, out);
    Int* dst[6] = {out1, out2, out3, out4, out5, out6};
    for (int k = 0; k < 6; ++k) *dst[k] = out[k];
    return 0;
}

int brk_power__(const Int* ss, const Int* bra, const Int* brb, const Int* brc, const Int* bra2, const Int* brb2,
                const Int* brc2, Int* iflag, const double* t, double* p, double* q) {
    *iflag = 1;
    const StorView<Int> s = claim_stori(1);
    if (is_true(s1_.DATAINIT)) {
        // The meters check the branches too; checking them before their ends
        // are read gives the same report for a bad branch.
        const std::string_view name = "P3PH3";
        for (const Int* b : {bra, brb, brc}) {
            const Int nbr = branch_magnitude(*b);
            korva_testbrn__(name.data(), &nbr, ss, static_cast<Len>(name.size()));
        }
        const Int from_sum = branches_.IEF(branch_magnitude(*bra), *ss) + branches_.IEF(branch_magnitude(*brb), *ss) +
                             branches_.IEF(branch_magnitude(*brc), *ss);
        s(1) = from_sum == 0 ? 1 : 0;
    }
    const Int dir = s(1);
    power_pair_3ph(ss, bra, brb, brc, t, &dir, *p, *q);
    if (*bra2 != 0 && *brb2 != 0 && *brc2 != 0) {
        double p2 = 0.0;
        double q2 = 0.0;
        power_pair_3ph(ss, bra2, brb2, brc2, t, &dir, p2, q2);
        *p += p2;
        *q += q2;
    } else {
        claim_stor(6);
    }
    return 0;
}

int swint5_(const Int*, const Int*, const Int*, const double*, const double*, const Int*, const double*) {
    const std::string_view name = "SWINT5";
    korva_migrate__(name.data(), static_cast<Len>(name.size()));
}
}
