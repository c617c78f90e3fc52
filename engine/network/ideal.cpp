// Ideal branches: the start row of a partial triangularisation, the row
// replacement of the eliminated nodes, the short-circuit test of ideal
// loops and the recovery of the ideal-branch currents (see ideal.h).
#include "network/ideal.h"

#include <algorithm>
#include <string_view>

#include "casefiles/records.h"
#include "casefiles/routines.h"
#include "kernel/fio.h"
#include "kernel/records.h"
#include "network/records.h"
#include "network/views.h"

namespace korva {
namespace {

using network::BranchColumn;
using network::NodeColumn;
using network::Square;

void line(fio::OutList items) { fio::write_list(io_.IUOUT, items); }

// The ends and flags of one subsystem's branches.
struct Branches {
    explicit Branches(Int ss)
        : ief(branches_.IEF.at(1, ss)),
          iet(branches_.IET.at(1, ss)),
          ideal(branches_.IDEALBR.at(1, ss)),
          nbr(int2_.NBR(ss)) {}
    BranchColumn<Int> ief;
    BranchColumn<Int> iet;
    BranchColumn<Logical> ideal;
    Int nbr;

    bool is_ideal(Int b) const { return is_true(ideal(b)); }
    bool touches(Int b, Int n) const { return ief(b) == n || iet(b) == n; }
};

// Row operations on the matrix being factorised.
struct Rows {
    explicit Rows(Int ss)
        : g(s0_.GMTRI.at(1, 1, ss)), nz(fill_.NZWORK.at(1, 1, ss)), nbus(s0_.NBUS(ss)) {}
    Square<double> g;
    Square<Int> nz;
    Int nbus;

    // Adds row f to row t, the pattern of row f included.
    void merge(Int f, Int t) const {
        for (Int c = 1; c <= nbus; ++c) {
            if (nz(f, c) != 0 || g(f, c) != 0.0) nz(t, c) = 1;
            g(t, c) += g(f, c);
        }
    }
    void clear(Int f) const {
        for (Int c = 1; c <= nbus; ++c) g(f, c) = 0.0;
    }
    // Row f becomes the voltage equation V(f) - V(t) (t = 0: V(f)).
    void tie(Int f, Int t) const {
        if (t != 0) {
            g(f, t) = -1.0;
            nz(f, t) = 1;
        }
        g(f, f) = 1.0;
        nz(f, f) = 1;
    }
};

// Number of entries of `list` (1-based, `count` entries) other than
// position `skip` whose branch touches node n.
Int touching(const Branches& br, const Int* list, Int count, Int skip, Int n) {
    Int k = 0;
    for (Int p = 1; p <= count; ++p) {
        if (p != skip && br.touches(list[p], n)) ++k;
    }
    return k;
}

// Moves the last of the first `count` entries of `list` to the front.
void rotate_last_to_front(Int* list, Int count) {
    std::rotate(list + 1, list + count, list + count + 1);
}

// Net current that leaves node n of subsystem ss through the ideal branches
// not yet solved: the injection of the right-hand side less what leaves
// through the matrix elements, the non-ideal switches and the ideal
// branches already solved (`solved`, `nsolved` entries).
double current_balance(Int ss, Int n, Int b, const Branches& br, const Int* solved, Int nsolved) {
    const Int nbus = s0_.NBUS(ss);
    const Square<double> gm(s0_.GM.at(1, 1, ss));
    const NodeColumn<double> vsol(spcial_.VSOL.at(1));
    auto v = [&](Int node) { return node == 0 ? 0.0 : vsol(node); };

    double a = s0_.CA(n) - (gm(n, n) + s0_.GNORT(n, ss)) * vsol(n);
    for (Int i = 1; i <= nbus; ++i) {
        if (i != n) a += gm(n, i) * vsol(i);
    }
    const Int nsw = branches_.NSWBR(ss);
    for (Int k = 1; k <= nsw; ++k) {
        const Int sw = branches_.SWBR(k, ss);
        if (br.is_ideal(sw)) continue;
        const Int f = br.ief(sw);
        const Int t = br.iet(sw);
        if (f == n) {
            a -= (v(n) - v(t)) * branches_.GEQ(sw, ss);
        } else if (t == n) {
            a -= (v(n) - v(f)) * branches_.GEQ(sw, ss);
        }
    }
    for (Int p = 1; p <= nsolved; ++p) {
        const Int k = solved[p];
        if (k == b) continue;
        if (br.ief(k) == n) a -= spcial_.CBRSOL(k);
        if (br.iet(k) == n) a += spcial_.CBRSOL(k);
    }
    return a;
}

}  // namespace
}  // namespace korva

using namespace korva;

extern "C" {

int istnew_(const Int* ss_arg) {
    const Int ss = *ss_arg;
    Int s = s8_.MXINV(ss);
    if (s > 1 && is_true(s0_.IDEALSS(ss))) {
        const Branches br(ss);
        Int b = 1;
        while (b <= br.nbr) {
            const Int f = br.ief(b);
            const Int t = br.iet(b);
            if (br.is_ideal(b) && f != 0 && t != 0) {
                const Int lo = std::min(f, t);
                if (std::max(f, t) >= s && lo < s) {
                    // The branch straddles the start row: start at its lower
                    // end and check every branch again.
                    s = lo;
                    b = 1;
                    continue;
                }
            }
            ++b;
        }
    }
    s8_.MXINV(ss) = s;
    return 0;
}

int idlsrc_(const Int* ss_arg) {
    const Int ss = *ss_arg;
    const Int s = s8_.MXINV(ss);
    const Branches br(ss);
    const Rows rows(ss);
    auto& id = ideal_;
    for (Int n = std::max<Int>(s, 1); n <= rows.nbus; ++n) temp3_.IDFIX(n) = 0;

    // Two-node entries in branch order.  A branch at or above the start row
    // takes its orientation from the rows as they stand now; one below it
    // keeps the orientation its rows were factorised with.
    Int j = 0;
    for (Int b = 1; b <= br.nbr; ++b) {
        const Int f = br.ief(b);
        const Int t = br.iet(b);
        if (!br.is_ideal(b) || f == 0 || t == 0) continue;
        Logical& flip = branches_.FLIPIDLBR(b, ss);
        if (f >= s || t >= s) {
            const Int lo = std::min(f, t);
            const Int hi = std::max(f, t);
            if (lo < s) {
                line({"ERROR! Internal Problem in IDLSRC!"});
                line({"BRANCH", b, " AT NODES ", f, " AND", t});
                quit("IDLSRC", 0);
            }
            // The lower end is eliminated, unless the upper end's row would
            // be left without a diagonal.
            const Int eliminated = rows.g(hi, hi) + rows.g(lo, hi) == 0.0 ? hi : lo;
            flip = to_logical(eliminated == t);
        }
        ++j;
        id.IDLIST(j, ss) = is_true(flip) ? -b : b;
        id.IDFR(j) = is_true(flip) ? t : f;
        id.IDTO(j) = is_true(flip) ? f : t;
    }
    const Int n2 = j;
    id.NIDL2N(ss) = n2;
    for (Int b = 1; b <= br.nbr; ++b) {
        const Int f = br.ief(b);
        const Int t = br.iet(b);
        if (!br.is_ideal(b) || (f == 0) == (t == 0)) continue;
        ++j;
        id.IDLIST(j, ss) = f == 0 ? -b : b;
        id.IDFR(j) = f;
        id.IDTO(j) = t;
    }
    const Int nidl = j;
    id.NIDL(ss) = nidl;

    for (Int i = 1; i <= n2; ++i) {
        Int f = id.IDFR(i);
        Int t = id.IDTO(i);
        if (f < s || t < s) continue;
        bool removed = false;
        if (f == t) {
            // Both ends are already tied together: the branch closes a loop.
            removed = true;
        } else {
            const bool f_tied = temp3_.IDFIX(f) != 0;
            const bool t_tied = temp3_.IDFIX(t) != 0;
            if (!f_tied && !t_tied) {
                rows.merge(f, t);
                rows.clear(f);
            } else if (!f_tied) {
                rows.clear(f);
            } else if (!t_tied) {
                std::swap(f, t);
                id.IDFR(i) = f;
                id.IDTO(i) = t;
                const Int b = -id.IDLIST(i, ss);
                id.IDLIST(i, ss) = b;
                branches_.FLIPIDLBR(b < 0 ? -b : b, ss) = to_logical(b < 0);
                rows.clear(f);
            } else {
                removed = true;
            }
        }
        if (removed) {
            id.IDLIST(i, ss) = 0;
            sctest_(&ss);
            continue;
        }
        rows.tie(f, t);
        temp3_.IDFIX(f) = 1;
        for (Int k = i + 1; k <= nidl; ++k) {
            if (id.IDFR(k) == f) id.IDFR(k) = t;
            if (id.IDTO(k) == f) id.IDTO(k) = t;
        }
    }

    for (Int i = n2 + 1; i <= nidl; ++i) {
        const Int n = id.IDFR(i) != 0 ? id.IDFR(i) : id.IDTO(i);
        if (n < s) continue;
        if (temp3_.IDFIX(n) == 0) {
            rows.clear(n);
            rows.tie(n, 0);
            temp3_.IDFIX(n) = 1;
        } else {
            // The node is already fixed: a loop through ground.
            id.IDLIST(i, ss) = 0;
            sctest_(&ss);
        }
    }
    return 0;
}

int sctest_(const Int* ss_arg) {
    const Int ss = *ss_arg;
    const Branches br(ss);
    Int* list = ideal_.IDLOOP.data() - 1;
    Int* source = ideal_.IDSRC.data() - 1;

    Int m = 0;
    for (Int b = 1; b <= br.nbr; ++b) {
        if (!br.is_ideal(b)) continue;
        if (m == kMaxBranches) {
            line({"Temporary dimension exceeded"});
            quit("SCTEST", 0);
        }
        ++m;
        list[m] = b;
        source[m] = is_true(branches_.SOURCE(b, ss)) ? 1 : 0;
    }

    // Peel the branches with a free end; what stays forms loops.
    Int misses = 0;
    while (m > 0 && misses < m) {
        const Int b = list[m];
        const bool leaf = touching(br, list, m, m, br.ief(b)) == 0 || touching(br, list, m, m, br.iet(b)) == 0;
        if (leaf) {
            --m;
            misses = 0;
        } else {
            rotate_last_to_front(list, m);
            std::rotate(source + 1, source + m, source + m + 1);
            ++misses;
        }
    }

    for (Int p = 1; p <= m; ++p) {
        if (source[p] == 0) continue;
        const Int b = list[p];
        const Int f = br.ief(b);
        const Int t = br.iet(b);
        line({"Short circuited voltage source"});
        line({"between nodes: ", f == t ? 0 : f, " &", t, " in ss ", ss});
        quit("SCTEST", 0);
    }
    return 0;
}

int idlcur_(const Int* ss_arg, const double* x, const Int* brn, double* cur, const Logical*,
            const Logical* instantaneous) {
    const Int ss = *ss_arg;
    if (!is_true(s0_.IDEALSS(ss))) return 0;
    const Branches br(ss);
    // IDLOOP(1..m) holds the branches still to be solved, IDLOOP(m+1..total)
    // those already solved.
    Int* list = ideal_.IDLOOP.data() - 1;

    Int total = 0;
    for (Int b = 1; b <= br.nbr; ++b) {
        if (!br.is_ideal(b)) continue;
        list[++total] = b;
        spcial_.CBRSOL(b) = 0.0;
    }

    constexpr Int kAllowedLoops = 1;
    Int m = total;
    Int nest = 1;
    Int loops = 0;
    Int left_at_loop = 0;
    Int misses = 0;
    while (m > 0) {
        const Int b = list[m];
        // A node is free when at most nest - 1 other branches still to be
        // solved meet there: the current balance there gives b's current.
        bool reversed = br.ief(b) == 0;
        Int n = reversed ? br.iet(b) : br.ief(b);
        bool free = touching(br, list, m, m, n) <= nest - 1;
        if (!free && !reversed && br.iet(b) != 0) {
            reversed = true;
            n = br.iet(b);
            free = touching(br, list, m, m, n) <= nest - 1;
        }
        if (free) {
            const double a = current_balance(ss, n, b, br, list + m, total - m);
            spcial_.CBRSOL(b) = reversed ? -a : a;
            nest = 1;
            --m;
            misses = 0;
            continue;
        }
        rotate_last_to_front(list, m);
        if (++misses < m) continue;
        // A whole pass solved nothing: the branches left form a loop.
        misses = 0;
        ++nest;
        ++loops;
        if (loops == 1) left_at_loop = m;
        if (loops > kAllowedLoops) {
            line({"MORE THAN ", kAllowedLoops, " LOOPS ENTIRELY "});
            line({"CONSISTING OF IDEAL CLOSED SWITCHES!"});
            quit("IDLCUR", 0);
        }
    }
    if (loops == 1 && left_at_loop > 2) {
        line({"IDLCUR: Ideal loop processing incomplete"});
        quit("IDLCUR", 0);
    }

    if (*brn >= 1) {
        *cur = spcial_.CBRSOL(*brn);
        return 0;
    }
    const double xt = *x;
    for (Int p = 1; p <= total; ++p) {
        const Int b = list[p];
        // At the interval's end the solution's current itself: the value
        // the branch held before is the solution scratch of the step
        // before, which a run resumed from a snapshot does not have, and
        // would leave its rounding in the last digit.
        double& cbr = branches_.CBR(b, ss);
        cbr = xt == 1.0 ? spcial_.CBRSOL(b) : cbr + (spcial_.CBRSOL(b) - cbr) * xt;
        if (!is_true(branches_.DEFRDBR(b, ss)) && !is_true(*instantaneous)) {
            const double ccbrd = branches_.CCBRD(b, ss);
            double& ccbr = branches_.CCBR(b, ss);
            ccbr = ccbrd + (ccbr - ccbrd) * xt;
        }
    }
    return 0;
}
}
