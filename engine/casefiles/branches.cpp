// The branch input: BRANCHES: sections of page data files.
//
// Reads: the current unit, CURKEY (fnames_), DELT (s1_), GIDEAL (ideal_),
// the node map through the numbering routines, VNODE through vbranch_.
// Writes: for each branch every per-branch array of branches_, int1_
// (SWFRAC, SWAUX, IORV), clvi_ (NCHC, REPC) and harm_branch__; NBR (int2_);
// NSWBR and SWBR; IDEALSS and GM (s0_); NZMAP (fill_).
//
// GM is stamped in the readers' form: a branch between two nodes adds its
// conductance to both off-diagonal entries (+g), a branch to ground to the
// diagonal of its node; switch and ideal branches are not stamped.

#include "casefiles/branches.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>

#include "casefiles/case_reader.h"
#include "casefiles/records.h"
#include "casefiles/routines.h"
#include "kernel/fio.h"
#include "kernel/records.h"
#include "network/records.h"
#include "network/switch_service.h"

namespace korva {

CompanionTerms companion_terms(double r, double l, double c_uF, double delt) {
    constexpr double kTiny = 1e-20;
    CompanionTerms t{};
    t.RL = 2.0 * l / delt;
    t.G2L = std::fabs(t.RL) > kTiny ? 1.0 / t.RL : 0.0;
    if (c_uF == 0.0) {
        // An open circuit; the plain products would be 0 times infinity.
        t.RC = std::numeric_limits<double>::infinity();
        t.G2C = 0.0;
        t.Rtot = t.RC;
        t.Geq = 0.0;
        t.RLG = 0.0;
        t.RCG = 1.0;
        t.RCL = t.RL;
        t.RSC = t.RL;
        t.RSL = r + t.RL;
        return t;
    }
    t.RC = delt * 5e5 / c_uF;  // DELT / (2 C) with C in farad
    t.G2C = std::fabs(t.RC) > kTiny ? 1.0 / t.RC : 0.0;
    t.Rtot = r + t.RL + t.RC;
    t.Geq = std::fabs(t.Rtot) > kTiny ? 1.0 / t.Rtot : 0.0;
    t.RLG = t.Geq * t.RL;
    t.RCG = t.Geq * t.RC;
    t.RCL = t.Geq * t.RL * t.RC;
    t.RSC = t.Geq * t.RL * (r + t.RC);
    t.RSL = t.Geq * t.RC * (r + t.RL);
    return t;
}

namespace {

constexpr int kTypeLetters = 10;  // letters of a type word, values of a line
constexpr double kSmallImpedance = 1e-10;
constexpr double kNoImpedance = 1e-20;

void say(fio::OutList items) { fio::write_list(io_.IUOUT, items); }

void rule() { say({std::string(47, '-')}); }

bool key_is(std::string_view key) { return fnames_.CURKEY.equals(key); }

[[noreturn]] void read_failed(fio::IoStatus st, std::string_view routine) {
    say_read_failure(st, {"Error while reading branch data"});
    quit(routine, 1);
}

// Puts branch (brn, ss) into its empty state.
void reset_branch(Int brn, Int ss) {
    auto& b = branches_;
    for (auto* a : {&b.CBR, &b.CCBR, &b.CCBRD, &b.EBR, &b.EBRD, &b.EBRON, &b.EBROFF, &b.SWLVL, &b.GEQ, &b.GEQD,
                    &b.GEQON, &b.GEQOFF, &b.RLG, &b.RCG, &b.RCL, &b.RSC, &b.RSL, &b.CCL, &b.CCLD, &b.CCC, &b.CCCD,
                    &b.G2L, &b.G2C, &b.V12L, &b.V20L}) {
        (*a)(brn, ss) = 0.0;
    }
    b.BRCHG(brn) = kFalse;
    b.SWBR(brn, ss) = 0;
    b.IEF(brn, ss) = 0;
    b.IET(brn, ss) = 0;
    b.THISBR(brn, ss) = 0;
    for (auto* a : {&b.RESISTOR, &b.INDUCTOR, &b.CAPACITR, &b.SOURCE, &b.SWITCH, &b.IDEALBR, &b.OPENBR, &b.DEFRDBR,
                    &b.FLIPIDLBR}) {
        (*a)(brn, ss) = kFalse;
    }
    int1_.IORV(brn, ss) = 0;
    int1_.SWAUX(brn, ss) = 0.0;
    int1_.SWFRAC(brn, ss) = 1.5;
    clvi_.NCHC(brn, ss) = 0;
    clvi_.REPC(brn, ss) = kFalse;
    harm_branch__.BRANCH_R(brn, ss) = 0.0;
    harm_branch__.BRANCH_L(brn, ss) = 0.0;
    harm_branch__.BRANCH_C(brn, ss) = 0.0;
}

// Position (0-based) of the third word of `line` (words separated by
// blanks); npos when the line has fewer words.
std::size_t third_word(std::string_view line) {
    int words = 0;
    for (std::size_t k = 0; k < line.size(); ++k) {
        const bool starts = !fio::is_blank(line[k]) && (k == 0 || fio::is_blank(line[k - 1]));
        if (starts && ++words == 3) return k;
    }
    return std::string_view::npos;
}

// The values of one branch as the reader uses them.
struct BranchValues {
    double r = 0.0;
    double l = 0.0;
    double c = 0.0;  // microfarad
    double e = 0.0;
    double i = 0.0;
    double v = 0.0;
};

// Warning for a non-ideal branch whose impedance is so small that the
// matrix may lose precision.
void warn_small_impedance(Int brn, Int ss, const BranchValues& x) {
    const auto& b = branches_;
    rule();
    if (is_true(b.RESISTOR(brn, ss))) {
        say({"Resistor in Branch ", brn, " in SS ", ss});
        say({"is extremely small: ", x.r});
    }
    if (is_true(b.INDUCTOR(brn, ss))) {
        say({"Inductance in Branch ", brn, " in SS ", ss});
        say({"is extremely small: ", x.l});
    }
    if (is_true(b.CAPACITR(brn, ss))) {
        say({"Capacitor in Branch ", brn, " in SS ", ss});
        say({"is extremely large: ", x.c});
    }
    say({"Very small R or L or very large C values"});
    say({"can result in numerical instability due to"});
    say({"computer precision."});
    say({"We suggest converting this to an ideal branch!"});
    rule();
}

// True when every companion term that the branch keeps is finite.  A part
// finite as read may still overflow here: 2L/DELT for a very large L,
// DELT/2C for a very small C, or the sum and products of large parts.
bool companion_is_finite(const CompanionTerms& t) {
    for (double v : {t.G2L, t.G2C, t.Geq, t.RLG, t.RCG, t.RCL, t.RSC, t.RSL}) {
        if (!std::isfinite(v)) return false;
    }
    return true;
}

// Ends the read of a branch whose companion terms are not finite: nothing
// could be solved with it.
[[noreturn]] void refuse_companion(Int brn, Int ss, const BranchValues& x, const CompanionTerms& t) {
    rule();
    if (!std::isfinite(t.RL)) {
        say({"Inductance in Branch ", brn, " in SS ", ss});
        say({"is too large for the time step: ", x.l});
    } else if (!std::isfinite(t.RC) && x.c != 0.0) {
        say({"Capacitor in Branch ", brn, " in SS ", ss});
        say({"is too small for the time step: ", x.c});
    } else {
        say({"Branch ", brn, " in SS ", ss});
        say({"has R, L and C values too large for the time step"});
    }
    say({"Its companion conductance or history terms are not finite."});
    rule();
    quit("RDBRS", 1);
}

// Reads one branch line of the page at `inode` and enters the branch.
void read_branch(Int inode) {
    auto& b = branches_;
    FText<kBranchLineLen> line;
    const fio::IoStatus st = fio::read_line(fnames_.IUNIT, line.c, kBranchLineLen);
    if (st != fio::IoStatus::ok) read_failed(st, "RDBRS");
    Int n1 = 0;
    Int n2 = 0;
    korva_brgetn__(line.c, &n1, &n2, kBranchLineLen);

    Int l1 = 0;
    Int l2 = 0;
    korva_node__(&inode, &n1, &l1);
    korva_node__(&inode, &n2, &l2);
    if (l1 == l2) {
        say({"Branch is shorted."});
        quit("RDBRS", 1);
    }
    const Int s1 = n1 != 0 ? korva_ssnum__(&inode, &n1) : 0;
    const Int s2 = n2 != 0 ? korva_ssnum__(&inode, &n2) : 0;
    if (s1 != 0 && s2 != 0 && s1 != s2) {
        say({"Branch Nodes are in different SS:", s1, ":", s2});
        quit("RDBRS", 1);
    }
    if (s1 == 0 && s2 == 0) {
        say({"SS for the Branch Nodes are not defined."});
        quit("RDBRS", 1);
    }
    const Int ss = std::max(s1, s2);

    Int& nbr = int2_.NBR(ss);
    nbr += 1;
    const Int brn = nbr;
    if (brn > kMaxBranches) {
        say({"Too many branches:", brn, ">", kMaxBranches});
        quit("RDBRS", 1);
    }

    BranchValues x;
    korva_brparm__(line.c, &ss, &brn, &n1, &n2, &x.r, &x.l, &x.c, &x.e, &x.i, &x.v, kBranchLineLen);

    b.IEF(brn, ss) = l1;
    b.IET(brn, ss) = l2;
    const bool shunt = l1 == 0 || l2 == 0;
    if (!shunt) {
        fill_.NZMAP(l1, l2, ss) = 1;
        fill_.NZMAP(l2, l1, ss) = 1;
    }

    // A resistance at or below the short-circuit limit is dropped: the
    // branch keeps its other parts, or becomes ideal when it has none.
    if (is_true(b.RESISTOR(brn, ss)) && std::fabs(x.r) <= 1.0 / ideal_.GIDEAL(ss)) {
        x.r = 0.0;
        rule();
        say({"Branch ", brn, " in SS ", ss});
        if (is_true(b.INDUCTOR(brn, ss)) || is_true(b.CAPACITR(brn, ss))) {
            b.RESISTOR(brn, ss) = kFalse;
            say({"Resistive portion"});
        } else {
            b.IDEALBR(brn, ss) = kTrue;
            s0_.IDEALSS(ss) = kTrue;
        }
        say({"has been converted to an ideal branch because"});
        say({"R value is less than the user defined limit!"});
        rule();
    }

    const CompanionTerms t = companion_terms(x.r, is_true(b.INDUCTOR(brn, ss)) ? x.l : 0.0,
                                             is_true(b.CAPACITR(brn, ss)) ? x.c : kNoCapacitor, s1_.DELT);
    if (!companion_is_finite(t)) refuse_companion(brn, ss, x, t);
    b.G2L(brn, ss) = t.G2L;
    b.G2C(brn, ss) = t.G2C;

    const bool is_switch = is_true(b.SWITCH(brn, ss));
    const bool ideal_source = is_true(b.SOURCE(brn, ss)) && t.Rtot == 0.0;
    if (std::fabs(t.Rtot) <= kSmallImpedance && !is_switch && !ideal_source && !is_true(b.IDEALBR(brn, ss))) {
        warn_small_impedance(brn, ss, x);
    }
    if (std::fabs(t.Rtot) <= kNoImpedance && !is_switch && !is_true(b.IDEALBR(brn, ss))) {
        b.IDEALBR(brn, ss) = kTrue;
        s0_.IDEALSS(ss) = kTrue;
        if (!ideal_source) {
            rule();
            say({"Branch ", brn, " in SS ", ss});
            say({"has been converted to an ideal branch"});
            say({"because RLC values are out of range!"});
            rule();
        }
    }

    if (is_switch) {
        Int& nsw = b.NSWBR(ss);
        nsw += 1;
        b.SWBR(nsw, ss) = brn;
    }
    int1_.SWFRAC(brn, ss) = 1.5;
    b.THISBR(brn, ss) = 0;
    b.FLIPIDLBR(brn, ss) = kFalse;

    const double g = is_true(b.IDEALBR(brn, ss)) ? 0.0 : t.Geq;
    b.GEQ(brn, ss) = b.GEQON(brn, ss) = b.GEQOFF(brn, ss) = b.GEQD(brn, ss) = g;
    b.BRCHG(brn) = kFalse;
    b.CCL(brn, ss) = b.CCLD(brn, ss) = b.CCC(brn, ss) = b.CCCD(brn, ss) = 0.0;
    b.CBR(brn, ss) = x.i;
    b.CCBR(brn, ss) = 0.0;
    b.EBR(brn, ss) = b.EBRON(brn, ss) = b.EBROFF(brn, ss) = b.EBRD(brn, ss) = x.e;
    if (is_true(b.IDEALBR(brn, ss))) {
        // Solved by node elimination: no companion model, nothing in GM.
        b.RLG(brn, ss) = b.RCG(brn, ss) = b.RCL(brn, ss) = b.RSC(brn, ss) = b.RSL(brn, ss) = 0.0;
        b.V12L(brn, ss) = b.V20L(brn, ss) = 0.0;
        return;
    }
    b.RLG(brn, ss) = t.RLG;
    b.RCG(brn, ss) = t.RCG;
    b.RCL(brn, ss) = t.RCL;
    b.RSC(brn, ss) = t.RSC;
    b.RSL(brn, ss) = t.RSL;
    // The voltages across the inductive and capacitive parts from the
    // initial node voltages (the history terms are still 0).
    const double vb = vbranch_(&ss, &brn);
    b.V12L(brn, ss) = vb * t.RLG - t.RSC * b.CCL(brn, ss) + t.RCL * b.CCC(brn, ss);
    b.V20L(brn, ss) = vb * t.RCG + t.RCL * b.CCL(brn, ss) - t.RSL * b.CCC(brn, ss);
    if (is_switch) return;
    if (shunt) {
        const Int n = l1 + l2;
        s0_.GM(n, n, ss) += t.Geq;
    } else {
        s0_.GM(l2, l1, ss) += t.Geq;
        s0_.GM(l1, l2, ss) = s0_.GM(l2, l1, ss);
    }
}

}  // namespace
}  // namespace korva

using namespace korva;

extern "C" {

int korva_rdbrs__(const Int* inode) {
    for (;;) {
        rdcmnt_();
        if (!key_is("BRANCHES:")) return 0;
        read_branch(*inode);
    }
}

int korva_brgetn__(const char* line, Int* n1, Int* n2, Len line_len) {
    const fio::IoStatus st = fio::read_list_from(text_arg(line, line_len), {*n1, *n2});
    if (st != fio::IoStatus::ok) read_failed(st, "RDBRS");
    return 0;
}

int korva_brparm__(char* line, const Int* ss_arg, const Int* brn_arg, const Int*, const Int*, double* r, double* l,
                   double* c, double* e, double* i, double* v, Len line_len) {
    const Int ss = *ss_arg;
    const Int brn = *brn_arg;
    auto& b = branches_;
    reset_branch(brn, ss);
    *r = *l = *c = *e = *i = *v = 0.0;

    // The type word: the third word, up to ten characters and the next
    // blank (of the blank rule); it is blanked in the line so that only
    // numbers are read.
    const std::size_t len = line_len > 0 ? static_cast<std::size_t>(line_len) : 0;
    char type[kTypeLetters];
    int ntype = 0;
    const std::size_t at = third_word(std::string_view(line, len));
    if (at != std::string_view::npos) {
        for (std::size_t k = at; k < len && ntype < kTypeLetters && !fio::is_blank(line[k]); ++k) {
            type[ntype++] = line[k];
            line[k] = ' ';
        }
    }

    Int n1 = 0;
    Int n2 = 0;
    double value[kTypeLetters] = {};
    fio::IoStatus st;
    {
        fio::Transfer t = fio::Transfer::read_list_from(std::string_view(line, len));
        t.get(n1).get(n2).get_array(value, kTypeLetters);
        st = t.finish();
    }
    // A line may give fewer values than ten; the missing ones stay 0.
    if (st == fio::IoStatus::error) read_failed(st, "BRPARM");

    int next = 0;
    for (int k = 0; k < ntype; ++k) {
        switch (type[k]) {
            case 'R':
                b.RESISTOR(brn, ss) = kTrue;
                *r = value[next++];
                harm_branch__.BRANCH_R(brn, ss) = *r;
                break;
            case 'L':
                b.INDUCTOR(brn, ss) = kTrue;
                *l = value[next++];
                harm_branch__.BRANCH_L(brn, ss) = *l;
                break;
            case 'i': *i = value[next++]; break;
            case 'C':
                b.CAPACITR(brn, ss) = kTrue;
                *c = value[next++];
                harm_branch__.BRANCH_C(brn, ss) = *c * 1e-6;
                break;
            case 'v': *v = value[next++]; break;
            case 'E':
                b.SOURCE(brn, ss) = kTrue;
                *e = value[next++];
                break;
            case 'S': b.SWITCH(brn, ss) = kTrue; break;
            case 'D':
                b.DEFRDBR(brn, ss) = kTrue;
                b.SWITCH(brn, ss) = kTrue;
                break;
            case 'A':
                b.IDEALBR(brn, ss) = kTrue;
                s0_.IDEALSS(ss) = kTrue;
                b.RESISTOR(brn, ss) = b.INDUCTOR(brn, ss) = b.CAPACITR(brn, ss) = kFalse;
                b.SOURCE(brn, ss) = b.SWITCH(brn, ss) = kFalse;
                return 0;
            default:
                say({"Error: Unknown branch type: ", std::string_view(&type[k], 1)});
                quit("BRPARM", 1);
        }
    }
    return 0;
}
}
