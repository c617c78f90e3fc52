// The network solution of one time step (see solution.h).
#include "network/solution.h"

#include <cmath>

#include "casefiles/records.h"
#include "casefiles/routines.h"
#include "kernel/fio.h"
#include "kernel/records.h"
#include "lines/records.h"
#include "lines/routines.h"
#include "models/sources.h"
#include "network/ideal.h"
#include "network/records.h"
#include "network/sparse.h"
#include "network/switch_service.h"
#include "network/switching.h"
#include "network/transformers.h"
#include "network/umec.h"
#include "network/views.h"

namespace korva {
namespace {

using network::NodeColumn;

constexpr double kNoEvent = 1.5;           // event fraction meaning "none in this interval"
constexpr double kNortonLimit = 1e-20;     // injection or conductance that makes a Norton bus
constexpr double kChangeRatio = 1e-10;     // relative change of a conductance that counts
constexpr double kHalfStepFrom = 0.5001;   // event fraction beyond which chatter halves the step
constexpr int kArresterCheck = 5;
constexpr int kModelSwitchCheck = 6;
constexpr int kMostCoreSolutions = 7;      // further solutions of an interval for the UMEC cores' segments

network::StepState g_step;

// h := hD + (h - hD) * xt: a history term taken back to the fraction xt.
inline void restore(double& h, double hd, double xt) { h = hd + (h - hd) * xt; }

// v := v + (target - v) * xt.
inline void move_towards(double& v, double target, double xt) { v = v + (target - v) * xt; }

// A value of the solution taken in: moved towards at the fraction xt when
// the solution is interpolated, else taken as it is.
inline void take_value(double& v, double value, bool interp, double xt) {
    if (interp) {
        move_towards(v, value, xt);
    } else {
        v = value;
    }
}

// Node voltage of the solution being taken in, ground reading 0.
inline double vsol(Int n) { return n == 0 ? 0.0 : spcial_.VSOL(n); }

// The bodies of the source, history and record look-ups, inlined into the
// per-branch loops of the step.
inline double source_voltage_of(Int b, Int ss, bool instant, bool newsrc, bool interp, bool build, bool start,
                                double x) {
    if (start) return is_true(branches_.BRCHG(b)) ? branches_.EBR(b, ss) : branches_.EBRD(b, ss);
    const bool record = newsrc && is_true(options_.EXTRAPOLATE(ss));
    const double ebr = branches_.EBR(b, ss);
    const double ebrd = branches_.EBRD(b, ss);
    if (!instant) {
        if (record) {
            // The record was evaluated by the case code at this very instant
            // unless the step has moved to an instant inside it.
            if (build && !source_record_is_current()) korva_vsrc_dyn__();
            return branches_.EBR(b, ss);
        }
        return interp ? ebr + (ebr - ebrd) * x : ebr;
    }
    if (record) return ebrd;
    return interp ? ebrd + (ebr - ebrd) * x : ebrd;
}

inline double history_current_of(Int b, Int ss, bool instant, bool interp, bool start, double x) {
    const double ccbr = branches_.CCBR(b, ss);
    const double ccbrd = branches_.CCBRD(b, ss);
    if (start) return is_true(branches_.BRCHG(b)) ? ccbr : ccbrd;
    if (!is_true(branches_.DEFRDBR(b, ss))) return ccbr;
    if (!instant) return interp ? ccbr + (ccbr - ccbrd) * x : ccbr;
    return interp ? ccbrd + (ccbr - ccbrd) * x : ccbrd;
}

// True when branch brn has a source record (THISBR names one).
inline bool holds_source_record(Int brn, Int ss) {
    const Int x = branches_.THISBR(brn, ss);
    return x > 0 && x <= kModelStorSize && storage_.STORI(x) == kSourceRecordType;
}

// The same, with ISTORX at the branch's record for its evaluation.
inline bool is_source_record_branch(Int brn, Int ss) {
    storage_.ISTORX = branches_.THISBR(brn, ss);
    return holds_source_record(brn, ss);
}

// The branch loops of the step look at the source record only of branches
// with a source, but leave ISTORX as a look-up of every branch would: at
// the THISBR of the subsystem's last branch.
inline void leave_istorx_at_last_branch(Int nbr, Int ss) {
    if (nbr >= 1) storage_.ISTORX = branches_.THISBR(nbr, ss);
}


// The flags of one pass of incalcvi_ over the branches.
struct BranchPass {
    bool interp;       // the solution is taken in at the fraction xt of the step
    bool inst;         // instantaneous solution
    bool start;        // start-up solution
    bool chatter;      // currents go to CBRSOL for the chatter detection
    bool extrapolate;  // EXTRAPOLATE of the subsystem
    double xt;
    double xc;
};

// Branch b of the solution being taken in: its current (into CBR, or into
// CBRSOL for the chatter detection) and its inductor and capacitor states.
// `Plain` is the pass of a regular step taken in at its end (not
// interpolated, neither instantaneous nor start-up): that instance is
// compiled with these flags as constants.  Both instances do the same
// arithmetic in the same order.
template <bool Plain>
inline void take_in_branch(Int b, Int ss, const BranchPass& p) {
    const bool interp = !Plain && p.interp;
    const bool inst = !Plain && p.inst;
    const bool start = !Plain && p.start;
    const bool regular = Plain || (!start && !inst);
    const double xt = p.xt;
    double e = 0.0;
    if (is_true(branches_.SOURCE(b, ss))) {
        const bool rec = holds_source_record(b, ss);
        if (rec && p.extrapolate && regular) {
            double& ebrd = branches_.EBRD(b, ss);
            ebrd = interp ? ebrd + (branches_.EBR(b, ss) - ebrd) * xt : branches_.EBR(b, ss);
        }
        e = source_voltage_of(b, ss, inst, rec, interp, false, start, p.xc);
    }
    if (is_true(branches_.IDEALBR(b, ss))) return;
    const double vbr = vsol(branches_.IEF(b, ss)) - vsol(branches_.IET(b, ss)) + e;
    const double cur = vbr * branches_.GEQ(b, ss) + history_current_of(b, ss, inst, interp, start, p.xc);
    if (p.chatter) {
        spcial_.CBRSOL(b) = cur;
    } else {
        take_value(branches_.CBR(b, ss), cur, interp, xt);
    }
    if (is_true(branches_.DEFRDBR(b, ss))) return;
    if (regular) restore(branches_.CCBR(b, ss), branches_.CCBRD(b, ss), xt);
    // The capacitor voltage of an R-L-C branch is that of this solution: it
    // takes the inductor history of the solution, before that history is
    // taken back to the interpolated instant below.
    const double ccl = branches_.CCL(b, ss);
    if (is_true(branches_.INDUCTOR(b, ss))) {
        const double vl = branches_.RLG(b, ss) * vbr - branches_.RSC(b, ss) * branches_.CCL(b, ss) +
                          branches_.RCL(b, ss) * branches_.CCC(b, ss);
        take_value(branches_.V12L(b, ss), vl, interp, xt);
        if (regular) restore(branches_.CCL(b, ss), branches_.CCLD(b, ss), xt);
    }
    if (is_true(branches_.CAPACITR(b, ss))) {
        const double vc = branches_.RCL(b, ss) * ccl + branches_.RCG(b, ss) * vbr -
                          branches_.RSL(b, ss) * branches_.CCC(b, ss);
        take_value(branches_.V20L(b, ss), vc, interp, xt);
        if (regular) restore(branches_.CCC(b, ss), branches_.CCCD(b, ss), xt);
    }
}


bool changed(double before, double now) { return std::fabs(before - now) > kChangeRatio * std::fabs(before); }

// Transformers of subsystem ss in record order; more of them than NTRFSS(ss)
// ends the run under `routine`.
template <typename F>
void for_each_transformer(Int ss, const char* routine, F&& f) {
    Int count = 0;
    for (Int t = 1; t <= s5_.NTRF; ++t) {
        const Int tss = s5tap_.TRSS(t);
        if ((tss < 0 ? -tss : tss) != ss) continue;
        if (++count > s5_.NTRFSS(ss)) {
            fio::write_list(io_.IUOUT, {"ERROR during solution of transformers!"});
            fio::write_list(io_.IUOUT, {"Transformer Subsystem Numbers are mis-aligned!"});
            quit(routine, 0);
        }
        f(t);
    }
}

// First step from data: the Norton buses of every subsystem, in node order.
void list_norton_buses() {
    for (Int m = 1; m <= int2_.NSS; ++m) {
        Int n = 0;
        for (Int i = 1; i <= s0_.NBUS(m); ++i) {
            int4_.CNORTS(i, m) = s0_.CNORT(i, m);
            int4_.GNORTS(i, m) = s0_.GNORT(i, m);
            if (std::fabs(s0_.GNORT(i, m)) > kNortonLimit || std::fabs(s0_.CNORT(i, m)) > kNortonLimit ||
                is_true(s0_.NORTF(i, m))) {
                ++n;
                int2_.NORTONLIST(n, m) = i;
            }
        }
        int2_.NNORTON(m) = n;
    }
}

// Norton conductance changes and the switch bookkeeping at the start of a
// subsystem step.
void prepare_subsystem(Int m) {
    for (Int k = 1; k <= int2_.NNORTON(m); ++k) {
        const Int j = int2_.NORTONLIST(k, m);
        const bool chg = changed(int4_.GNORTS(j, m), s0_.GNORT(j, m));
        int4_.NORTCHG(j) = to_logical(chg);
        if (chg && j < s8_.MXINV(m)) s8_.MXINV(m) = j;
    }
    for (Int b = 1; b <= int2_.NBR(m); ++b) branches_.BRCHG(b) = kFalse;
    const bool interpolate = is_true(options_.INTERPOLATE(m));
    for (Int k = 1; k <= branches_.NSWBR(m); ++k) {
        const Int i = branches_.SWBR(k, m);
        temp1_.SWCHK(i) = kFalse;
        int1_.SWFRAC(i, m) = kNoEvent;
        const Int iorv = magnitude(int1_.IORV(i, m));
        temp1_.SWCHK(i) = to_logical(interpolate && iorv != 0 && iorv != kModelSwitchCheck);
        temp1_.SWCOUNT(i) = iorv == kArresterCheck ? 0 : 10;
        branches_.BRCHG(i) = to_logical(changed(branches_.GEQD(i, m), branches_.GEQ(i, m)));
    }
}

// The history pass of subsystem m.  A saturating UMEC core may change the
// matrix in it (its core pass lowers MXINV): the factors then follow before
// the next solution.  That factorisation leaves the chatter flag as the
// pass left it: the core raises it itself when a change of its admittance
// calls for the half step, and not while a ramp of its saturation factor
// changes the admittance by a little every step, where a half step on each
// would cost accuracy.
void take_history(Int m) {
    history_(&m);
    if (s8_.MXINV(m) <= s0_.NBUS(m)) {
        const Logical chatter = temp1_.ICHAT(m);
        itriang_(&m);
        temp1_.ICHAT(m) = chatter;
    }
}

// After a regular solution of subsystem m: a saturating UMEC core whose
// operating point at the end of the solved interval lies on other segments
// of its BH curves than the matrix carries takes those for the interval,
// and the factors follow; true when one did, for the interval to be solved
// again.  A change of segment thus acts in the step in which it happens.
// The core raises the chatter flag itself; the factorisation keeps it as
// it is.
bool follow_cores(Int m) {
    if (!umec::follow_segments(m)) return false;
    const Logical chatter = temp1_.ICHAT(m);
    itriang_(&m);
    temp1_.ICHAT(m) = chatter;
    return true;
}

// Advances subsystem m by one step (the solution loop of the step).
void solve_subsystem(Int m) {
    network::StepState& st = g_step;
    st.m = m;
    s1_.MAINPASS = kTrue;
    int1_.TSUB = (ctrl_.NSTEP - 1) * s1_.DELT;
    prepare_subsystem(m);
    network::begin_switching_step(m);
    const bool cores = umec::begin_step(m);  // the subsystem has UMEC cores
    st.instantaneous = st.startflag =
        to_logical(s8_.MXINV(m) <= s0_.NBUS(m) && is_true(options_.INTERPOLATE(m)));
    itriang_(&m);
    // The first step of a start from data takes no half step (below); the
    // chatter flag of its first factorisation is kept, so that the half
    // step falls on the second step and damps what the start's jump set
    // ringing.
    const bool first_from_data = is_true(s1_.DATAINIT);
    st.xcount = 0.0;
    st.x = 0.0;
    st.interpolate = kFalse;
    if (!is_true(st.instantaneous)) take_history(m);
    int core_solutions = 0;  // solutions of the interval that the UMEC cores' segments called for

    for (;;) {
        if (!is_true(options_.REMOVE_CHATTER(m))) temp1_.ICHAT(m) = kFalse;
        buildca_(&m, &st.xcount, &st.interpolate, &st.instantaneous, &st.startflag);
        slvnew_(&m, &st.xcount, &st.interpolate, &st.instantaneous, &st.startflag);
        // (The chatter flag a core raises is cleared above, on the next
        // solution, when chatter removal is off.)
        if (cores && !is_true(st.instantaneous) && !is_true(st.startflag)) {
            if (core_solutions < kMostCoreSolutions) {
                if (follow_cores(m)) {
                    ++core_solutions;
                    continue;
                }
            } else {
                umec::check_settled(m, kMostCoreSolutions);
            }
        }
        core_solutions = 0;
        interpol_(&m, &st.xcount, &st.x, &st.xmax, &st.startflag, &st.instantaneous);
        st.deltby2 = kFalse;
        st.interpolate = kTrue;

        if (is_true(st.instantaneous)) {
            st.finished = kFalse;
            if (st.x <= 1.0) {
                st.x = st.xmax;
                if (st.xmax >= 1.0) st.x = 1.0;
            }
        } else {
            // No half step on the first step of a start from data: it would
            // take the first state halfway back to the zero state the run
            // starts from, and the first row would no longer hold the
            // sources of its instant.  The flag, of the first factorisation
            // or of a switching inside that step, is left to the next step.
            if (is_true(temp1_.ICHAT(m)) && !first_from_data && st.xmax > kHalfStepFrom && st.xcount < 0.5) {
                st.x = st.xmax = 0.5;
                st.deltby2 = kTrue;
                temp1_.ICHAT(m) = kFalse;
            }
            if (st.xcount + st.x < 1.0) {
                st.finished = kFalse;
                st.x = st.xcount + st.xmax >= 1.0 ? 1.0 - st.xcount : st.xmax;
            } else {
                st.finished = kTrue;
                if (st.xcount > 0.0) {
                    st.x = 1.0 - st.xcount;
                    for (Int k = 1; k <= branches_.NSWBR(m); ++k) int1_.SWFRAC(branches_.SWBR(k, m), m) = kNoEvent;
                } else {
                    st.interpolate = kFalse;
                    st.x = 1.0;
                }
            }
        }

        st.xt = is_true(st.instantaneous) && st.x >= 1.0 ? 1.0 : st.x;
        if (!is_true(st.instantaneous)) {
            int1_.TSUB = (ctrl_.NSTEP - 1) * s1_.DELT + (st.xcount + st.xt) * s1_.DELT;
        }
        // A solution at an instant: the saturating cores keep the state
        // the instant was reached with for their next pass.  The start-up
        // solution of a start from data is no switching: it takes the
        // sources of before the run.
        if (cores && is_true(st.instantaneous) && !(first_from_data && is_true(st.startflag))) umec::note_instant(m);
        incalcvi_(&m, &st.xcount, &st.xt, &st.finished, &st.interpolate, &st.startflag, &st.instantaneous);

        if (is_true(st.instantaneous) && st.x >= 1.0) {
            // Nothing more happens at this instant: advance by a step.
            st.instantaneous = st.startflag = kFalse;
            take_history(m);
            continue;
        }
        if (is_true(st.finished)) {
            finishup_(&m);
            network::switch_held_back(m);
            return;
        }
        if (!is_true(st.instantaneous)) st.xcount += st.x;
        if (is_true(st.deltby2)) {
            s1_.MAINPASS = kFalse;
            temp1_.ICHAT(m) = kFalse;
            st.instantaneous = st.startflag = kFalse;
            take_history(m);
            continue;
        }
        s1_.MAINPASS = kFalse;
        st.instantaneous = kTrue;
        switchbr_(&m, &st.x);
        network::count_switching(m);
        itriang_(&m);
    }
}

// Energy of an arrester branch, accumulated trapezoidally in its record
// from the last update to TSUB (kA x kV x s x 1000 / 4 gives kJ).
// A branch checked as an arrester without an arrester record in reach (a
// model that gave the check to a branch of its own) keeps no energy: the
// storage around it is left untouched.
void arrester_energy(Int b, Int ss) {
    const Int rec = branches_.THISBR(b, ss);
    if (rec < 1 || rec >= kModelStorSize) return;
    const Int a = storage_.STORI(rec + 1);
    auto& stor = s2_.STOR;
    if (a < 0 || a + 3 > kStorSize) return;
    if (nint(stor(a + 3)) == 1) {
        const Int p = nint(stor(a + 1));
        if (p < 3 || p > kStorSize) return;
    }
    const double tsub = int1_.TSUB;
    if (tsub < stor(a + 2)) stor(a + 2) = tsub;
    if (nint(stor(a + 3)) == 1) {
        const double dt = tsub - stor(a + 2);
        Int brn = b;
        Int sub = ss;
        const double v = vbranch_(&sub, &brn);
        const Int p = nint(stor(a + 1));
        const double cbr = branches_.CBR(b, ss);
        stor(p) = stor(p) + std::fabs((cbr + stor(p - 2)) * (v + stor(p - 1))) * dt * 250.0;
        stor(p - 2) = cbr;
        stor(p - 1) = v;
    }
    stor(a + 2) = tsub;
}

}  // namespace

namespace network {

double source_voltage(Int b, Int ss, bool instant, bool newsrc, bool interp, bool build, bool start, double x) {
    return source_voltage_of(b, ss, instant, newsrc, interp, build, start, x);
}

const StepState& step_state() { return g_step; }

double history_current(Int b, Int ss, bool instant, bool interp, bool start, double x) {
    return history_current_of(b, ss, instant, interp, start, x);
}

bool source_record_branch(Int brn, Int ss) { return is_source_record_branch(brn, ss); }

}  // namespace network
}  // namespace korva

using namespace korva;

extern "C" {

int intsolvi_() {
    if (is_true(s1_.DATAINIT)) list_norton_buses();
    if (s7_.IM > 0 || s7ph_.IMPH > 0) dsldyn_();
    for (Int m = 1; m <= int2_.NSS; ++m) {
        // A subsystem without nodes has nothing to solve.
        if (s0_.NBUS(m) <= 0) continue;
        solve_subsystem(m);
    }
    return 0;
}

int history_(const Int* ss_arg) {
    Int ss = *ss_arg;
    dsmdyn_(&ss);
    const NodeColumn<double> chist(s0_.CHIST.at(1, ss));
    const Int nbr = int2_.NBR(ss);
    for (Int b = 1; b <= nbr; ++b) {
        if (is_true(branches_.DEFRDBR(b, ss))) continue;
        const bool ind = is_true(branches_.INDUCTOR(b, ss));
        const bool cap = is_true(branches_.CAPACITR(b, ss));
        if (!ind && !cap) continue;
        const double cbr = branches_.CBR(b, ss);
        if (ind) {
            branches_.CCLD(b, ss) = branches_.CCL(b, ss);
            branches_.CCL(b, ss) = branches_.G2L(b, ss) * branches_.V12L(b, ss) + cbr;
        }
        if (cap) {
            branches_.CCCD(b, ss) = branches_.CCC(b, ss);
            branches_.CCC(b, ss) = -branches_.G2C(b, ss) * branches_.V20L(b, ss) - cbr;
        }
        branches_.CCBRD(b, ss) = branches_.CCBR(b, ss);
        double h;
        if (ind && cap) {
            h = branches_.RLG(b, ss) * branches_.CCL(b, ss) + branches_.RCG(b, ss) * branches_.CCC(b, ss);
        } else if (ind) {
            h = branches_.RLG(b, ss) * branches_.CCL(b, ss);
        } else {
            h = branches_.RCG(b, ss) * branches_.CCC(b, ss);
        }
        branches_.CCBR(b, ss) = h;
        const Int f = branches_.IEF(b, ss);
        const Int t = branches_.IET(b, ss);
        if (f != 0) chist(f) += h;
        if (t != 0) chist(t) -= h;
    }
    return 0;
}

int buildca_(const Int* ss_arg, const double* xcount, const Logical* interpolate, const Logical* instantaneous,
             const Logical* startflag) {
    Int ss = *ss_arg;
    const double xc = *xcount;
    const bool start = is_true(*startflag);
    const bool inst = is_true(*instantaneous);
    const bool interp = is_true(*interpolate);
    auto& ca = s0_.CA;
    const Int nbus = s0_.NBUS(ss);
    const NodeColumn<const double> csrc(s0_.CSRC.at(1, ss));
    const NodeColumn<const double> csrcd(int4_.CSRCD.at(1, ss));
    const NodeColumn<const double> chist(s0_.CHIST.at(1, ss));
    for (Int i = 1; i <= nbus; ++i) {
        double a;
        if (start) {
            a = csrcd(i);
        } else if (!inst) {
            a = csrc(i) + (csrc(i) - csrcd(i)) * xc;
        } else {
            a = csrcd(i) + (csrc(i) - csrcd(i)) * xc;
        }
        ca(i) = a - chist(i);
    }

    const Int nbr = int2_.NBR(ss);
    for (Int b = 1; b <= nbr; ++b) {
        double a = 0.0;
        if (is_true(branches_.DEFRDBR(b, ss))) a = history_current_of(b, ss, inst, interp, start, xc);
        if (is_true(branches_.SOURCE(b, ss))) {
            // (Sets ISTORX to the branch's record, as the record's evaluation expects.)
            const bool newsrc = is_source_record_branch(b, ss);
            a += source_voltage_of(b, ss, inst, newsrc, interp, true, start, xc) * branches_.GEQ(b, ss);
        }
        const Int t = branches_.IET(b, ss);
        const Int f = branches_.IEF(b, ss);
        if (t != 0) ca(t) += a;
        if (f != 0) ca(f) -= a;
    }
    leave_istorx_at_last_branch(nbr, ss);

    const bool extrapolate = is_true(options_.EXTRAPOLATE(ss)) && interp;
    for (Int k = 1; k <= int2_.NNORTON(ss); ++k) {
        const Int j = int2_.NORTONLIST(k, ss);
        const double cn = s0_.CNORT(j, ss);
        const double cns = int4_.CNORTS(j, ss);
        double a;
        if (start) {
            a = is_true(int4_.NORTCHG(j)) ? cn : cns;
        } else {
            a = inst ? cns : cn;
            if (extrapolate) a += (cn - cns) * xc;
        }
        ca(j) += a;
    }
    return 0;
}

double korva_gete__(const Int* brn, const Int* ss, const Logical* instant, const Logical* newsrc,
                    const Logical* interp, const Logical* build, const Logical* start, const double* x) {
    return source_voltage_of(*brn, *ss, is_true(*instant), is_true(*newsrc), is_true(*interp), is_true(*build),
                                   is_true(*start), *x);
}

double korva_geti__(const Int* brn, const Int* ss, const Logical* instant, const Logical* interp,
                    const Logical* start, const double* x) {
    return history_current_of(*brn, *ss, is_true(*instant), is_true(*interp), is_true(*start), *x);
}

int incalcvi_(const Int* ss_arg, const double* xcount, const double* xt_arg, const Logical* finished,
              const Logical* interpolate, const Logical* startflag, const Logical* instantaneous) {
    Int ss = *ss_arg;
    const double xt = *xt_arg;
    const double xc = *xcount;
    const bool interp = is_true(*interpolate);
    const bool inst = is_true(*instantaneous);
    const bool start = is_true(*startflag);
    const bool regular = !start && !inst;
    const bool chatter = is_true(*finished) && is_true(options_.DETECT_CHATTER(ss));
    const Int nbus = s0_.NBUS(ss);
    const Int nbr = int2_.NBR(ss);

    if (chatter) {
        const Int nodes = 1;
        chatdt_(&ss, &nodes);
    }

    const NodeColumn<double> vnode(s0_.VNODE.at(1, ss));
    const auto& vs = spcial_.VSOL;
    if (!interp) {
        for (Int i = 1; i <= nbus; ++i) vnode(i) = vs(i);
    } else {
        for (Int i = 1; i <= nbus; ++i) move_towards(vnode(i), vs(i), xt);
        if (regular) {
            const NodeColumn<double> chist(s0_.CHIST.at(1, ss));
            const NodeColumn<const double> chistd(s0_.CHISTD.at(1, ss));
            for (Int i = 1; i <= nbus; ++i) restore(chist(i), chistd(i), xt);
        }
    }

    const BranchPass pass{interp, inst, start, chatter, is_true(options_.EXTRAPOLATE(ss)), xt, xc};
    bool any_arrester = false;
    if (!interp && regular) {
        for (Int b = 1; b <= nbr; ++b) {
            any_arrester |= int1_.IORV(b, ss) == kArresterCheck;
            take_in_branch<true>(b, ss, pass);
        }
    } else {
        for (Int b = 1; b <= nbr; ++b) {
            any_arrester |= int1_.IORV(b, ss) == kArresterCheck;
            take_in_branch<false>(b, ss, pass);
        }
    }
    leave_istorx_at_last_branch(nbr, ss);

    if (chatter) {
        const Int currents = 2;
        chatdt_(&ss, &currents);
        if (!interp) {
            for (Int b = 1; b <= nbr; ++b) branches_.CBR(b, ss) = spcial_.CBRSOL(b);
        } else {
            for (Int b = 1; b <= nbr; ++b) {
                if (!is_true(branches_.IDEALBR(b, ss))) move_towards(branches_.CBR(b, ss), spcial_.CBRSOL(b), xt);
            }
        }
    }

    // Arrester energy once the branch currents of this solution are in
    // CBR: with chatter detection the last solution of a step holds them
    // back in CBRSOL until here, and the energy would otherwise pair the
    // new voltage with the current of the solution before.
    if (any_arrester) {
        for (Int b = 1; b <= nbr; ++b) {
            if (int1_.IORV(b, ss) == kArresterCheck) arrester_energy(b, ss);
        }
    }

    for_each_transformer(ss, "INCALCVI", [&](Int t) {
        const Int nw = s5_.NWIND(t);
        double v[kMaxWindings + 1];
        for (Int k = 1; k <= nw; ++k) v[k] = vsol(s5_.TRNFR(k, t)) - vsol(s5_.TRNTO(k, t));
        const bool umec = umec_.UMFLAG(t) == 1;
        for (Int i = 1; i <= nw; ++i) {
            double c = 0.0;
            for (Int k = 1; k <= nw; ++k) c += s5_.TRCV(i, k, t) * v[k];
            c += start ? s5_.TRHISTD(i, t) : s5_.TRHIST(i, t);
            if (!interp) {
                s0_.TWCUR(i, t) = c;
            } else {
                move_towards(s0_.TWCUR(i, t), c, xt);
                if (regular) {
                    restore(s5_.TRHIST(i, t), s5_.TRHISTD(i, t), xt);
                    if (umec) {
                        restore(umec_.UMINJ(i, t), umec_.UMINJD(i, t), xt);
                        const double w = umec_.UMVWD(i, t) + (umec_.UMVW(i, t) - umec_.UMVWD(i, t)) * xt;
                        umec_.UMVW(i, t) = w;
                        umec_.UMVWD(i, t) = w;
                    }
                }
            }
        }
        if (umec && regular) {
            for (Int k = 1; k <= kUmecBranches; ++k) restore(umec_.UMFLX(k, t), umec_.UMFLXD(k, t), xt);
        }
    });

    const Int none = 0;
    double scratch = 0.0;
    idlcur_(&ss, &xt, &none, &scratch, finished, instantaneous);
    return 0;
}

int finishup_(const Int* ss_arg) {
    const Int ss = *ss_arg;
    const Int nbus = s0_.NBUS(ss);
    for (Int i = 1; i <= nbus; ++i) int4_.CSRCD(i, ss) = s0_.CSRC(i, ss);
    const bool extrapolate = is_true(options_.EXTRAPOLATE(ss));
    const Int nbr = int2_.NBR(ss);
    for (Int b = 1; b <= nbr; ++b) {
        // A source record keeps EBRD of its own when extrapolating.
        const bool rec = extrapolate && holds_source_record(b, ss);
        if (!rec) branches_.EBRD(b, ss) = branches_.EBR(b, ss);
        branches_.CCBRD(b, ss) = branches_.CCBR(b, ss);
        branches_.GEQD(b, ss) = branches_.GEQ(b, ss);
        branches_.BRCHG(b) = kFalse;
    }
    leave_istorx_at_last_branch(nbr, ss);
    for (Int k = 1; k <= int2_.NNORTON(ss); ++k) {
        const Int j = int2_.NORTONLIST(k, ss);
        int4_.CNORTS(j, ss) = s0_.CNORT(j, ss);
        int4_.GNORTS(j, ss) = s0_.GNORT(j, ss);
    }
    for_each_transformer(ss, "FINISHUP", [&](Int t) {
        for (Int i = 1; i <= s5_.NWIND(t); ++i) {
            s5_.TRHISTD(i, t) = s5_.TRHIST(i, t);
            s0_.TWTOT(i, t) = s0_.TWCUR(i, t) + umec_.UMINJ(i, t);
        }
    });
    return 0;
}
}
