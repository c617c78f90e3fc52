/*
 * Builds a small network directly in the global records, without a case file.
 * reset_network_records() comes first, since it zeroes the branch counts and matrices that the add
 * functions then count up and add into. Each add function takes the next branch number of its
 * subsystem, so the order of calls decides the numbering.
 */
#include "network_records.h"

#include "casefiles/branches.h"
#include "casefiles/records.h"
#include "kernel/records.h"
#include "lines/records.h"
#include "network/records.h"

namespace korva::test {

void reset_network_records() {
    clear_record(s0_);
    clear_record(branches_);
    clear_record(int1_);
    clear_record(int2_);
    clear_record(int4_);
    clear_record(s8_);
    clear_record(spcial_);
    clear_record(sparse_);
    clear_record(fill_);
    clear_record(temp1_);
    clear_record(temp3_);
    clear_record(ideal_);
    clear_record(clvi_);
    clear_record(s5_);
    clear_record(s5tap_);
    clear_record(umec_);
    clear_record(options_);
    clear_record(ndim_);
    clear_record(s2_);
    clear_record(storage_);
    // From here on only the named fields of s7_, s7ph_, io_, nivlov3_, s1_ and ctrl_ are set; the
    // rest of those records keeps its earlier content.
    s7_.IM = 0;
    s7ph_.IMPH = 0;
    io_.IUOUT = 6;
    nivlov3_.LINKED = kFalse;
    s1_.DELT = 50e-6;
    s1_.TIME = 0.0;
    s1_.DATAINIT = kTrue;
    s1_.RUNINIT = kTrue;
    s1_.FINSTEP = kFalse;
    s1_.MAINPASS = kTrue;
    ctrl_.NSTEP = 0;
    ctrl_.FIRSTRUN = kTrue;
    // These non-zero defaults must follow the clearing above, which would wipe them.
    for (int m = 1; m <= kMaxSubsystems; ++m) {
        s8_.MXINV(m) = 1;
        int2_.CHATTER_LEVEL(m) = 0.001;
        ideal_.GIDEAL(m) = 1e8;
    }
    for (int b = 1; b <= kMaxBranches; ++b) {
        for (int m = 1; m <= kMaxSubsystems; ++m) int1_.SWFRAC(b, m) = 1.5;
    }
}

Int add_rlc_branch(Int ss, Int f, Int t, double r, double l, double c_uF, double delt, double e) {
    const Int b = ++int2_.NBR(ss);
    // Without a capacitor the terms are computed with kNoCapacitor in place of 0, while the
    // CAPACITR flag below still tests c_uF itself and stays false.
    const CompanionTerms k = companion_terms(r, l, c_uF > 0.0 ? c_uF : kNoCapacitor, delt);
    auto& br = branches_;
    br.IEF(b, ss) = f;
    br.IET(b, ss) = t;
    br.RESISTOR(b, ss) = to_logical(r > 0.0);
    br.INDUCTOR(b, ss) = to_logical(l > 0.0);
    br.CAPACITR(b, ss) = to_logical(c_uF > 0.0);
    // Tested against zero, not for being positive, so that a negative source counts as well.
    br.SOURCE(b, ss) = to_logical(e != 0.0);
    br.G2L(b, ss) = k.G2L;
    br.G2C(b, ss) = k.G2C;
    br.GEQ(b, ss) = br.GEQD(b, ss) = br.GEQON(b, ss) = br.GEQOFF(b, ss) = k.Geq;
    br.RLG(b, ss) = k.RLG;
    br.RCG(b, ss) = k.RCG;
    br.RCL(b, ss) = k.RCL;
    br.RSC(b, ss) = k.RSC;
    br.RSL(b, ss) = k.RSL;
    br.EBR(b, ss) = br.EBRD(b, ss) = br.EBRON(b, ss) = br.EBROFF(b, ss) = e;
    if (f == 0 || t == 0) {
        // With one end at ground the sum is the other node: f = 0, t = 3 gives n = 3, and only the
        // diagonal GM(3, 3) takes Geq.
        const Int n = f + t;
        s0_.GM(n, n, ss) += k.Geq;
    } else {
        // The off-diagonal terms are added with the same sign as the diagonals, and adding lets
        // parallel branches accumulate.
        s0_.GM(f, t, ss) += k.Geq;
        s0_.GM(t, f, ss) += k.Geq;
        s0_.GM(f, f, ss) += k.Geq;
        s0_.GM(t, t, ss) += k.Geq;
        fill_.NZMAP(f, t, ss) = fill_.NZMAP(t, f, ss) = 1;
    }
    return b;
}

Int add_switch_branch(Int ss, Int f, Int t, double geq) {
    const Int b = ++int2_.NBR(ss);
    auto& br = branches_;
    // NSWBR is 0 after a reset, so the first switch of a subsystem goes into SWBR(1, ss).
    br.SWBR(++br.NSWBR(ss), ss) = b;
    br.SWITCH(b, ss) = kTrue;
    br.IEF(b, ss) = f;
    br.IET(b, ss) = t;
    br.GEQ(b, ss) = br.GEQD(b, ss) = geq;
    int1_.IORV(b, ss) = 6;
    if (f != 0 && t != 0) fill_.NZMAP(f, t, ss) = fill_.NZMAP(t, f, ss) = 1;
    return b;
}

}  // namespace korva::test
