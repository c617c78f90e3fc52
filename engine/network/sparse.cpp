// Sparse triangularisation and substitution of the subsystem matrices (see
// sparse.h for the storage of the factors and the order of use).
#include "network/sparse.h"

#include <cmath>
#include <cstddef>
#include <string>

#include "casefiles/records.h"
#include "casefiles/routines.h"
#include "kernel/fio.h"
#include "kernel/records.h"
#include "lines/routines.h"
#include "network/ideal.h"
#include "network/records.h"
#include "network/solution.h"
#include "network/views.h"

namespace korva {
namespace {

using network::Square;

constexpr double kPivotLimit = 1e-20;        // smallest accepted pivot magnitude
constexpr double kSmallDiagRatio = 1e-14;    // diagonal cancellation that marks a node
constexpr double kUngroundedLimit = 1e-8;    // matrix sum of an ungrounded subsystem

// One subsystem's sparsity lists, addressed by 1-based positions and rows.
class Lists {
public:
    explicit Lists(Int ss)
        : lcol_(sparse_.LCOL.at(1, ss)),
          lrowb_(sparse_.LROWB.at(1, ss)),
          lrowe_(sparse_.LROWE.at(1, ss)),
          ucol_(sparse_.UCOL.at(1, ss)),
          urowb_(sparse_.UROWB.at(1, ss)),
          urowe_(sparse_.UROWE.at(1, ss)) {}

    Int& lcol(Int k) const { return lcol_[k - 1]; }
    Int& lrowb(Int r) const { return lrowb_[r - 1]; }
    Int& lrowe(Int r) const { return lrowe_[r - 1]; }
    Int& ucol(Int k) const { return ucol_[k - 1]; }
    Int& urowb(Int r) const { return urowb_[r - 1]; }
    Int& urowe(Int r) const { return urowe_[r - 1]; }

private:
    Int* lcol_;
    Int* lrowb_;
    Int* lrowe_;
    Int* ucol_;
    Int* urowb_;
    Int* urowe_;
};

void line(fio::OutList items) { fio::write_list(io_.IUOUT, items); }

const std::string& asterisks() {
    static const std::string s(52, '*');
    return s;
}

void advice_block() {
    line({"Look for:"});
    line({" - Isolated nodes or branches in the circuit."});
    line({" - Nodes connected to nothing but open switches."});
    line({" - A transformer sub-circuit which is ungrounded."});
    line({" - Non-ideal transformers where the magnetizing currents"});
    line({"   for each winding are different."});
    line({" - Ideal (R=0) switches or ammeters near the terminals"});
    line({"   of non-ideal transformers."});
    line({"Try:"});
    line({" - Grounding a transformer sub-circuit (either by a"});
    line({"   direct ground connection or by elements to ground)."});
    line({" - Changing transformers to ideal type."});
    line({" - Reading the isolated-node warnings among the messages"});
    line({"   that the front end printed when it generated the"});
    line({"   case code."});
    line({asterisks()});
}

// Entries of VIDOFF that may be non-zero (all of them before the first
// substitution).
Int g_vidoff_dirty = kMaxBranches;

[[noreturn]] void abort_itriang() { quit("ITRIANG", 0); }

// A full pattern of a subsystem fits each list, so the lists are always
// complete; the dimension check that follows the analysis concerns the
// declared SPARSITY figure.
static_assert(kMaxNodes * (kMaxNodes - 1) / 2 < kSparseListSize);

// Symbolic analysis: the lower and upper column lists of every row of the
// working pattern NZWORK, with the fill of the factorisation added to it.
// Returns the larger of the two list lengths.
Int analyse_pattern(Int nbus, Square<Int> nz, const Lists& L) {
    Int kl = 0;
    Int ku = 0;
    for (Int i = 2; i <= nbus + 1; ++i) {
        const Int r = i - 1;
        L.urowb(r) = ku + 1;
        for (Int j = r + 1; j <= nbus; ++j) {
            if (nz(r, j) != 0) {
                ++ku;
                L.ucol(ku) = j;
            }
        }
        L.urowe(r) = ku;
        L.lrowb(r) = kl + 1;
        for (Int j = 1; j <= r - 1; ++j) {
            if (nz(r, j) != 0) {
                ++kl;
                L.lcol(kl) = j;
            }
        }
        L.lrowe(r) = kl;
        if (i > nbus) continue;
        // Fill of the next row.  Columns are visited in increasing order, so
        // fill created below column i takes part in the same pass.
        for (Int j = 1; j <= r; ++j) {
            if (nz(i, j) == 0) continue;
            for (Int q = L.urowb(j); q <= L.urowe(j); ++q) nz(i, L.ucol(q)) = 1;
        }
    }
    return kl > ku ? kl : ku;
}

// Eliminates row r with the already factorised rows of its lower list, in
// list order.  A diagonal that loses all but 1e-14 of its magnitude in one
// update marks the node; `newly_marked` tells whether a mark was new.
inline void eliminate_row(Square<double> g, Int r, const Lists& L, Logical* smalldiag, bool& newly_marked) {
    for (Int k = L.lrowb(r); k <= L.lrowe(r); ++k) {
        const Int j = L.lcol(k);
        const double l = g(r, j);
        for (Int q = L.urowb(j); q <= L.urowe(j); ++q) {
            const Int c = L.ucol(q);
            if (c == r) {
                double& d = g(r, r);
                const double before = std::fabs(d);
                d -= g(j, c) * l;
                if (std::fabs(d) < kSmallDiagRatio * before) {
                    if (!is_true(smalldiag[r - 1])) newly_marked = true;
                    smalldiag[r - 1] = kTrue;
                }
            } else {
                g(r, c) -= g(j, c) * l;
            }
        }
    }
}

// Tests the pivot of row i and replaces it by its reciprocal.
inline void take_pivot(Square<double> g, Int i, Int ss) {
    double& d = g(i, i);
    if (std::fabs(d) < kPivotLimit) {
        const Int node = i;
        itriang_errmsg__(&node, &ss);
        abort_itriang();
    }
    d = 1.0 / d;
}

void warn_bad_mxinv(Int ss) {
    line({"WARNING: Zero or negative MXINV by a user model"});
    line({"Model is used in subsystem:", ss});
    line({"Correct this problem to increase simulation speed!"});
}

void check_grounded(Int ss, Int nbus, Square<double> g) {
    double sum = 0.0;
    for (Int j = 1; j <= nbus; ++j) {
        const double* c = g.col(j);
        for (Int i = 0; i < nbus; ++i) sum += c[i];
    }
    if (std::fabs(sum) <= kUngroundedLimit) {
        line({"ERROR: Ungrounded subsystem: ", ss});
        line({"Check for open switch in ground path"});
        abort_itriang();
    }
}

// Copies rows istart..nbus of GM (with the Norton conductances) and of the
// pattern into the working arrays, column by column.
void load_rows(Int ss, Int nbus, Int istart, Square<double> g, Square<Int> nz) {
    const Square<double> gm(s0_.GM.at(1, 1, ss));
    const Square<Int> map(fill_.NZMAP.at(1, 1, ss));
    for (Int j = 1; j <= nbus; ++j) {
        double* gt = g.col(j);
        const double* gs = gm.col(j);
        Int* zw = nz.col(j);
        const Int* zm = map.col(j);
        for (Int r = istart - 1; r < nbus; ++r) {
            zw[r] = zm[r];
            gt[r] = -gs[r];
        }
    }
    for (Int r = istart; r <= nbus; ++r) g(r, r) = gm(r, r) + s0_.GNORT(r, ss);
}

// Adds the present conductance of every switch branch that touches a row
// from istart on.
void add_switches(Int ss, Int istart, Square<double> g) {
    const Int nsw = branches_.NSWBR(ss);
    for (Int k = 1; k <= nsw; ++k) {
        const Int b = branches_.SWBR(k, ss);
        Int t = branches_.IET(b, ss);
        Int f = branches_.IEF(b, ss);
        if (t < istart && f < istart) continue;
        if (t == 0) t = f;
        if (f == 0) f = t;
        const double geq = branches_.GEQ(b, ss);
        if (t == f) {
            g(f, f) += geq;
            continue;
        }
        if (f >= istart) {
            g(f, f) += geq;
            g(f, t) -= geq;
        }
        if (t >= istart) {
            g(t, t) += geq;
            g(t, f) -= geq;
        }
    }
}

bool any_small_diagonal(Int ss, Int nbus) {
    for (Int i = 1; i <= nbus; ++i) {
        if (is_true(int2_.SMALLDIAG(i, ss))) return true;
    }
    return false;
}

}  // namespace
}  // namespace korva

using namespace korva;

extern "C" {

int itriang_(const Int* ss_arg) {
    const Int ss = *ss_arg;
    const Int nbus = s0_.NBUS(ss);
    // A subsystem without nodes has nothing to factorise.
    if (nbus <= 0) return 0;

    // The first step of a run from the data files factorises subsystems with
    // ideal branches from the first node and starts the small-diagonal marks
    // afresh.  A run resumed from a snapshot has had both done before its
    // first step (the factors are rebuilt from the first node there), and
    // its first step goes on from what the saved step left pending, as the
    // next step of the run that wrote the snapshot would.
    if (is_true(s1_.DATAINIT)) {
        if (is_true(s0_.IDEALSS(ss))) s8_.MXINV(ss) = 1;
        for (Int i = 1; i <= nbus; ++i) int2_.SMALLDIAG(i, ss) = kFalse;
    }

    if (s8_.MXINV(ss) <= nbus) {
        if (s8_.MXINV(ss) < 1) {
            warn_bad_mxinv(ss);
            s8_.MXINV(ss) = 1;
        }
        Int istart = s8_.MXINV(ss);
        if (is_true(s0_.IDEALSS(ss))) {
            istnew_(&ss);
            istart = s8_.MXINV(ss);
            if (int2_.NTRIANG(ss) == 0 && is_true(ctrl_.FIRSTRUN)) line({"Subsystem", ss, " has ideal branches"});
        }

        const Square<double> g(s0_.GMTRI.at(1, 1, ss));
        const Square<Int> nz(fill_.NZWORK.at(1, 1, ss));
        load_rows(ss, nbus, istart, g, nz);
        add_switches(ss, istart, g);
        if (is_true(s0_.IDEALSS(ss))) idlsrc_(&ss);
        if (ctrl_.NSTEP == 0) check_grounded(ss, nbus, g);

        const Lists L(ss);
        if (int2_.NTRIANG(ss) == 0 || is_true(s0_.IDEALSS(ss))) {
            const Int need = analyse_pattern(nbus, nz, L);
            Int& nd19 = ndim_.ND(19);
            if (need + 1 > nd19) nd19 = need + 1;
            if (nd19 > kSparseListSize) {
                line({"Sparsity dimension ND19 =", kSparseListSize, " exceeded"});
                line({"ND19 should be greater than ", nd19});
                abort_itriang();
            }
        }

        Logical* smalldiag = int2_.SMALLDIAG.at(1, ss);
        bool newly_marked = false;
        if (istart > 1) eliminate_row(g, istart, L, smalldiag, newly_marked);
        for (Int i = istart; i <= nbus - 1; ++i) {
            take_pivot(g, i, ss);
            const double recip = g(i, i);
            for (Int q = L.urowb(i); q <= L.urowe(i); ++q) g(i, L.ucol(q)) *= recip;
            eliminate_row(g, i + 1, L, smalldiag, newly_marked);
        }
        take_pivot(g, nbus, ss);

        temp1_.ICHAT(ss) = kTrue;
        int2_.NTRIANG(ss) += 1;
        s8_.MXINV(ss) = nbus + 1;

        // A floating part of the network shows at once; on the last step the
        // warning below prints it anyway.
        if (newly_marked && !is_true(s1_.FINSTEP)) {
            const Int none = 0;
            itriang_errmsg__(&none, &ss);
        }
    }

    if (is_true(s1_.FINSTEP) && any_small_diagonal(ss, nbus)) {
        const Int none = 0;
        itriang_errmsg__(&none, &ss);
    }
    return 0;
}

int itriang_errmsg__(const Int* node, const Int* ss_arg) {
    const Int ss = *ss_arg;
    line({asterisks()});
    if (*node >= 1) {
        line({"ERROR: Singularity (a zero diagonal) encountered"});
        line({"       during the triangularization of the circuit"});
        line({"       conductance matrix!"});
        line({"This occurred at node: ", *node, " in subsystem: ", ss, "."});
        line({"The simulation cannot be completed due to"});
        line({"numerically ill-conditioned matrices!"});
        // A line that ends at the node is named first: the advice below
        // speaks of branches and transformers only.
        lines::describe_line_ends_at(*node, ss);
    } else {
        line({"WARNING: A very small diagonal was encountered"});
        line({"         during the triangularization of the circuit"});
        line({"         conductance matrix!"});
        line({"For subsystem ", ss, ", this occurred at nodes:"});
        const Int nbus = s0_.NBUS(ss);
        for (Int i = 1; i <= nbus; ++i) {
            if (is_true(int2_.SMALLDIAG(i, ss))) line({i});
        }
        line({"The simulation results can be incorrect due to"});
        line({"numerically ill-conditioned matrices!"});
    }
    advice_block();
    return 0;
}

int slvnew_(const Int* ss_arg, const double* xcount, const Logical* interpolate, const Logical* instantaneous,
            const Logical* startflag) {
    const Int ss = *ss_arg;
    const Int nbus = s0_.NBUS(ss);
    // A subsystem without nodes has nothing to solve.
    if (nbus <= 0) return 0;

    auto& rhs = temp1_.RHSW;
    auto& vsol = spcial_.VSOL;
    for (Int i = 1; i <= nbus; ++i) rhs(i) = s0_.CA(i);
    // The voltage offsets start from zero at every substitution.  Only the
    // entries a substitution of a subsystem with ideal branches wrote can be
    // non-zero, so only those are cleared.
    for (Int j = 1; j <= g_vidoff_dirty; ++j) temp1_.VIDOFF(j) = 0.0;
    g_vidoff_dirty = 0;

    if (is_true(s0_.IDEALSS(ss))) {
        // Rows replaced by ideal-branch voltage equations take the branch
        // voltages; the current balance of an eliminated node moves to the
        // node it is tied to.
        const Int nidl = ideal_.NIDL(ss);
        const Int n2 = ideal_.NIDL2N(ss);
        g_vidoff_dirty = nidl;
        auto& vidoff = temp1_.VIDOFF;
        for (Int j = 1; j <= nidl; ++j) {
            const Int e = ideal_.IDLIST(j, ss);
            const Int k = e < 0 ? -e : e;
            if (k == 0) {
                ideal_.IDFR(j) = 0;
                ideal_.IDTO(j) = 0;
            } else if (e > 0) {
                ideal_.IDFR(j) = branches_.IEF(k, ss);
                ideal_.IDTO(j) = branches_.IET(k, ss);
            } else {
                ideal_.IDFR(j) = branches_.IET(k, ss);
                ideal_.IDTO(j) = branches_.IEF(k, ss);
            }
        }
        const Logical no_build = kFalse;
        auto branch_voltage = [&](Int j) {
            const Int entry = ideal_.IDLIST(j, ss);
            Int k = entry < 0 ? -entry : entry;
            const Logical newsrc = to_logical(network::source_record_branch(k, ss));
            const double e =
                korva_gete__(&k, &ss, instantaneous, &newsrc, interpolate, &no_build, startflag, xcount);
            return entry > 0 ? -e : e;
        };
        for (Int j = 1; j <= n2; ++j) {
            if (ideal_.IDLIST(j, ss) == 0) continue;
            const double e = branch_voltage(j);
            const Int f = ideal_.IDFR(j);
            const Int t = ideal_.IDTO(j);
            rhs(t) += rhs(f);
            rhs(f) = e + vidoff(j);
            // Later entries that touch the eliminated node take its voltage
            // as an offset and are tied to the node it is tied to.
            for (Int i = j + 1; i <= nidl; ++i) {
                const Int gi = ideal_.IDFR(i);
                const Int hi = ideal_.IDTO(i);
                if (gi == f) {
                    vidoff(i) -= rhs(f);
                } else if (hi == f) {
                    vidoff(i) += rhs(f);
                }
                if (gi == f) ideal_.IDFR(i) = t;
                if (hi == f) ideal_.IDTO(i) = t;
            }
        }
        for (Int j = n2 + 1; j <= nidl; ++j) {
            if (ideal_.IDLIST(j, ss) == 0) continue;
            const double e = branch_voltage(j);
            rhs(ideal_.IDFR(j)) = e + vidoff(j);
        }
    }

    const Square<double> g(s0_.GMTRI.at(1, 1, ss));
    const Lists L(ss);
    for (Int i = 1; i <= nbus - 1; ++i) {
        rhs(i) *= g(i, i);
        const Int r = i + 1;
        double s = rhs(r);
        for (Int k = L.lrowb(r); k <= L.lrowe(r); ++k) {
            const Int j = L.lcol(k);
            s -= g(r, j) * rhs(j);
        }
        rhs(r) = s;
    }
    vsol(nbus) = rhs(nbus) * g(nbus, nbus);
    for (Int i = nbus - 1; i >= 1; --i) {
        double v = rhs(i);
        for (Int q = L.urowb(i); q <= L.urowe(i); ++q) {
            const Int c = L.ucol(q);
            v -= g(i, c) * vsol(c);
        }
        vsol(i) = v;
    }
    return 0;
}
}
