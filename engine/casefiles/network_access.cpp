// Node-voltage and branch-current accessors (see network_access.h).
//
// Reads:  VNODE, NBUS (s0_), VSOL (spcial_), NSS, NBR (int2_), CBR, GEQ, IEF,
//         IET, SOURCE, THISBR (branches_), DATAINIT (s1_).
// Writes: ISTORX (storage_, korva_ivdcnew__ only).
// Failures print on the console and end the run with mode 0.

#include "casefiles/network_access.h"

#include <string_view>

#include "casefiles/records.h"
#include "casefiles/routines.h"
#include "casefiles/services.h"
#include "kernel/fio.h"
#include "kernel/records.h"
#include "network/records.h"
#include "network/solution.h"

namespace korva {
namespace {

void say(fio::OutList items) { fio::write_list(io_.IUOUT, items); }

// Node n of the subsystem being solved must lie within the solution vector
// (0 is ground).
void check_solution_node(std::string_view name, Int n) {
    if (n < 0) {
        fio::write_fmt(io_.IUOUT, "('Negative Node Number:',i5)", {n});
        quit(name, 0);
    }
    if (n > kMaxNodes) {
        fio::write_fmt(io_.IUOUT, "('Current Node# (',i5,' ) > max Node#',i5)", {n, kMaxNodes});
        quit(name, 0);
    }
}

double vnode(Int n, Int ss) { return n == 0 ? 0.0 : s0_.VNODE(n, ss); }
double vsol(Int n) { return n == 0 ? 0.0 : spcial_.VSOL(n); }

}  // namespace
}  // namespace korva

using namespace korva;

extern "C" {

double korva_vvdc__(const Int* ss, const Int* n1, const Int* n2) {
    check_subsystem("VVDC", *ss);
    check_node("VVDC", *n1, *ss);
    check_node("VVDC", *n2, *ss);
    return vnode(*n1, *ss) - vnode(*n2, *ss);
}

double korva_vnode__(const Int* ss, const Int* n) {
    check_subsystem("VNODE", *ss);
    check_node("VNODE", *n, *ss);
    return vnode(*n, *ss);
}

double korva_vvdcnew__(const Int* n1, const Int* n2) {
    check_solution_node("VVDCNEW", *n1);
    check_solution_node("VVDCNEW", *n2);
    return vsol(*n1) - vsol(*n2);
}

double korva_vnewnode__(const Int* n) {
    check_solution_node("VNEWNODE", *n);
    return vsol(*n);
}

double korva_ivdcnew__(const Int* ss, const Int* brn, const double* x, const Logical* f1, const Logical* f2) {
    check_branch("IVDCNEW", *brn, *ss);
    const Int b = *brn;
    const Int s = *ss;
    // Sets ISTORX to the branch's THISBR, as the source accessor expects.
    const Logical newsrc = to_logical(network::source_record_branch(b, s));
    const Logical interp = kTrue;
    const Logical build = kFalse;
    const double e = is_true(branches_.SOURCE(b, s)) ? korva_gete__(&b, &s, f2, &newsrc, &interp, &build, f1, x) : 0.0;
    const double v = vsol(branches_.IEF(b, s)) - vsol(branches_.IET(b, s));
    return (v + e) * branches_.GEQ(b, s) + korva_geti__(&b, &s, f2, &interp, f1, x);
}

double cdc_(const Int* n1, const Int* n2, const Int* ss) {
    check_subsystem("CDC", *ss);
    check_node("CDC", *n1, *ss);
    check_node("CDC", *n2, *ss);
    // The same node twice names the branch from that node to ground.
    const Int a = *n1 == *n2 ? 0 : *n1;
    const Int b = *n2;
    const Int s = *ss;
    const Int nbr = int2_.NBR(s);

    if (is_true(s1_.DATAINIT)) {
        int joining = 0;
        for (Int k = 1; k <= nbr; ++k) {
            const Int f = branches_.IEF(k, s);
            const Int t = branches_.IET(k, s);
            if ((t == a && f == b) || (f == a && t == b)) ++joining;
        }
        if (joining > 1) {
            say({"Inappropriate use of obsolete function CDC"});
            say({"to measure current across parallel branches"});
            say({"between nodes: ", a, b});
            say({"Use CBR array to measure current through a branch"});
            say({"See KORVA Help on Writing Your Own Model"});
        }
    }
    for (Int k = 1; k <= nbr; ++k) {
        const Int f = branches_.IEF(k, s);
        const Int t = branches_.IET(k, s);
        if (t == a && f == b) return branches_.CBR(k, s);
        if (f == a && t == b) return -branches_.CBR(k, s);
    }
    say({"No branch between nodes", a, b});
    quit("CDC", 0);
}
}
