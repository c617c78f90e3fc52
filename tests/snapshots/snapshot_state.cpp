/*
 * Builds a fixed, varied simulation state in the global records and runs the snapshot writer and
 * reader on it for the tests. fill_varied_state clears the records, restarts a shared number
 * sequence and then fills dimensions, run values, storage, map, network, transformer and lines in
 * that order, so each call gives the same state. A round trip goes through write_snapshot,
 * clear_snapshot_records and read_snapshot; without the clearing in between, values left in memory
 * would hide what the reader missed. The counts set in one step have to agree with the elements
 * filled in another.
 */
#include "snapshot_state.h"

#include <string>

#include "casefiles/records.h"
#include "casefiles/routines.h"
#include "kernel/fio.h"
#include "kernel/records.h"
#include "lines/records.h"
#include "network/records.h"
#include "support/network_records.h"

namespace korva::test {
namespace {

// A value written and read back exactly: at most seven significant digits
// with an exponent from -6 to 6, so that the file's sixteen digits carry it
// unchanged.
double value(int k) {
    // The mantissa lies in -10000..10000 and, as 7919 and 20001 share no factor, repeats only
    // after 20001 steps. For k = 1 it is 7919 - 10000 = -2081 and the exponent is 31 % 13 - 6 =
    // -1, giving -208.1. The product would overflow an int for k above about 271000.
    const int mantissa = (k * 7919) % 20001 - 10000;
    const int exponent = (k * 31) % 13 - 6;
    // Parsing the decimal text gives the double nearest to it, where multiplying by a power of ten
    // could add a rounding of its own.
    return std::stod(std::to_string(mantissa) + "e" + std::to_string(exponent));
}

// Shared by all the fill functions, so a value depends on how many were drawn before it: one more
// next() anywhere shifts the values that follow.
int g_next = 1;
double next() { return value(g_next++); }
// Braces evaluate left to right, so the real part takes the earlier number; plain function
// arguments would leave that order open.
Complex next_complex() { return {next(), next()}; }

// These sizes must match what the other fill functions set: ND(23) = 4 goes with the four STOL
// values, ND(21) = 9 with the nine NODEMAP entries. Entries not named here stay zero from the
// clearing.
void fill_dimensions() {
    NdimRecord& d = ndim_;
    d.ND(1) = 6;     // NODES
    d.ND(2) = 2;     // SUBSYS
    d.ND(3) = 3;     // WINDINGS
    d.ND(4) = 1;     // TRAFOS
    d.ND(5) = 2;     // MAXMODES
    d.ND(6) = 1;     // TLINES
    d.ND(7) = 3;     // SUBSYSPAGE
    d.ND(8) = 2;     // MAXPOLES
    d.ND(9) = 5;     // UMEC
    d.ND(10) = 7;    // STOR
    d.ND(11) = 1;    // VARS
    d.ND(12) = 4;    // CONS
    d.ND(13) = 3;    // PGBS
    d.ND(15) = 5;    // BRANCHES
    d.ND(19) = 16;   // SPARSITY
    d.ND(21) = 9;    // NNODES
    d.ND(22) = 1;    // NPAGES
    d.ND(23) = 4;    // STOL
    d.ND(24) = 5;    // STOI
    d.ND(25) = 6;    // STOF
    d.ND(26) = 3;    // STOC
    d.ND(27) = 2;    // STORL
    d.ND(28) = 3;    // STORI
    d.ND(29) = 4;    // STORF
    d.ND(30) = 2;    // STORC
    d.ND(31) = 4;    // TRAVWAVES
    d.ND(32) = 4;    // TRANSFORMS
    d.ND(33) = 1;    // TRANSPOLES
    d.ND(34) = 2;    // ATTPOLES
    d.ND(35) = 2;    // SURGEPOLES
    d.ND(36) = 2;    // NUMMODES
    d.ND(37) = 2;    // TX
    d.ND(38) = 3;    // TXRX
    d.ND(41) = 1;    // TLINES-PH
    d.ND(42) = 2;    // NUMMODES-PH
    d.ND(43) = 2;    // MAXMODES-PH
    d.ND(44) = 8;    // TRAVWAVES-PH
    d.ND(45) = 4;    // PROP-PH
    d.ND(46) = 8;    // HSERC-PH
    d.ND(47) = 6;    // YCSERC-PH
    d.ND(48) = 4;    // XHK-PH
    d.ND(49) = 2;    // MAXPOLES-PH
}

void fill_run_values() {
    assorc_.TITLE.assign("Snapshot round trip: two subsystems");
    versin_.VERSION = 4.2;
    s1_.DELT = 5.0e-5;
    s1_.PRINT = 1.0e-3;
    s1_.FINTIM = 0.02;
    // Time and step agree: 250 steps of 5.0e-5 make 0.0125.
    s1_.TIME = 0.0125;
    ctrl_.NSTEP = 250;
    outppp_.SCREEN_PMAX = 2.5;
    outppp_.SCREEN_PMIN = -1.5;
    int2_.NSS = 2;
    for (int m = 1; m <= 2; ++m) {
        int2_.CHATTER_LEVEL(m) = 0.002;
        ideal_.GIDEAL(m) = 1.0e8;
        // True and false alternate, so a reader that takes two neighbouring flags in the wrong
        // order is noticed.
        options_.DETECT_CHATTER(m) = kTrue;
        options_.REMOVE_CHATTER(m) = kFalse;
        options_.INTERPOLATE(m) = kTrue;
        options_.EXTRAPOLATE(m) = kFalse;
    }
    // No such map file exists, which makes the reader keep the values of the snapshot itself.
    fnames_.MAPNAME.assign("nowhere/case.map");
}

void fill_storage() {
    for (int k = 1; k <= 4; ++k) nivlov3_.STOL(k) = to_logical(k % 2 == 1);
    // Gives -1991, -982, 27, 1036 and 2045, so both signs and different widths are written.
    for (int k = 1; k <= 5; ++k) nivlov3_.STOI(k) = k * 1009 - 3000;
    for (int k = 1; k <= 6; ++k) nivlov3_.STOF(k) = next();
    for (int k = 1; k <= 3; ++k) nivlov3_.STOC(k) = next_complex();
    for (int k = 1; k <= 7; ++k) s2_.STOR(k) = next();
    for (int k = 1; k <= 2; ++k) storage_.STORL(k) = to_logical(k == 2);
    for (int k = 1; k <= 3; ++k) storage_.STORI(k) = 101 - 7 * k;
    for (int k = 1; k <= 4; ++k) storage_.STORF(k) = next();
    for (int k = 1; k <= 2; ++k) storage_.STORC(k) = next_complex();
}

void fill_map() {
    const int nodemap[] = {1, 0, 1, 2, 3, 4, 2, 1, 2};
    for (int k = 1; k <= 9; ++k) nivlov3_.NODEMAP(k) = nodemap[k - 1];
    nivlov3_.SUBSLIST(1) = 1;
    nivlov3_.SUBSLIST(2) = 2;
    nivlov3_.SUBSLIST(3) = 0;
    radiolinks_.TX(1) = next();
    radiolinks_.TX(2) = next();
    radiolinks_.TXRX(1) = 2;
    radiolinks_.TXRX(2) = 1;
    radiolinks_.TXRX(3) = 2;
    outppp_.NPGB = 3;
    outppp_.NMPGB = 2;
    // The channels are listed as 3 then 1, so sorting them on the way would show.
    outppp_.MPGBS(1) = 3;
    outppp_.MPGBS(2) = 1;
    // Hard cases for a reader that works by lines: an empty description, one that starts like a
    // label, and one with separators inside.
    outppp_.PGBNAME(1).blank();
    outppp_.PGBNAME(2).assign("! looks like a label");
    outppp_.PGBNAME(3).assign("Ia | kA | Main:BRK1");
}

// One subsystem's sparsity lists: first/last per row and the columns.
struct Lists {
    // Ranges are inclusive and count from 1. A row whose last position is below its first is
    // empty, as 1..0 is.
    std::vector<Int> lb, le, lcol, ub, ue, ucol;
};

// Fills one subsystem of nb nodes and nr branches. The four row lists need at least nb entries,
// since they are indexed without a check; pattern names just the off-diagonal nonzeros, as the
// diagonal is set here.
void fill_subsystem(int m, int nb, int nr, const Lists& lists, const std::vector<std::pair<int, int>>& pattern) {
    s0_.NBUS(m) = nb;
    int2_.NBR(m) = nr;
    for (int i = 1; i <= nb; ++i) {
        s0_.VNODE(i, m) = next();
        ideal_.GSHUNT(i, m) = next();
        s0_.CHIST(i, m) = next();
        s0_.CHISTD(i, m) = next();
        s0_.CSRC(i, m) = next();
        int4_.CSRCD(i, m) = next();
        fill_.NZMAP(i, i, m) = 1;
    }
    for (const auto& [i, j] : pattern) fill_.NZMAP(i, j, m) = 1;
    // NZMAP must be complete by now, because GM gets a value just where it is nonzero. Subsystem 1
    // has 4 diagonal and 5 pattern entries, so 9 values are drawn and the rest of GM stays zero.
    for (int i = 1; i <= nb; ++i) {
        for (int j = 1; j <= nb; ++j) {
            if (fill_.NZMAP(i, j, m) != 0) s0_.GM(i, j, m) = next();
        }
    }
    for (int i = 1; i <= nb; ++i) {
        sparse_.LROWB(i, m) = lists.lb[static_cast<std::size_t>(i - 1)];
        sparse_.LROWE(i, m) = lists.le[static_cast<std::size_t>(i - 1)];
        sparse_.UROWB(i, m) = lists.ub[static_cast<std::size_t>(i - 1)];
        sparse_.UROWE(i, m) = lists.ue[static_cast<std::size_t>(i - 1)];
    }
    for (std::size_t k = 0; k < lists.lcol.size(); ++k) sparse_.LCOL(static_cast<int>(k) + 1, m) = lists.lcol[k];
    for (std::size_t k = 0; k < lists.ucol.size(); ++k) sparse_.UCOL(static_cast<int>(k) + 1, m) = lists.ucol[k];

    BranchesRecord& b = branches_;
    for (int i = 1; i <= nr; ++i) {
        // The order of this list decides which number each array gets, so moving an entry changes
        // the state.
        for (auto* a : {&b.CBR, &b.CCBR, &b.CCBRD, &b.EBR, &b.EBRD, &b.GEQ, &b.GEQD, &b.RLG, &b.RCG, &b.RCL, &b.RSC,
                        &b.RSL, &b.CCL, &b.CCLD, &b.CCC, &b.CCCD, &b.G2L, &b.G2C, &b.V12L, &b.V20L,
                        &harm_branch__.BRANCH_R, &harm_branch__.BRANCH_L, &harm_branch__.BRANCH_C}) {
            (*a)(i, m) = next();
        }
        // The modulus keeps both ends in 0..nb, with 0 for ground, and makes them differ. With 4
        // nodes, branch 4 runs from 4 to 0 and branch 5 from 0 to 1.
        b.IEF(i, m) = i % (nb + 1);
        b.IET(i, m) = (i + 1) % (nb + 1);
        b.THISBR(i, m) = i * 3;
        int1_.IORV(i, m) = i - 3;
        // k counts on across the nine flag arrays, so three of them are true for each branch. For
        // branch 1 these are k = 2, 5 and 8: CAPACITR, IDEALBR and FLIPIDLBR.
        int k = 0;
        for (auto* f : {&b.RESISTOR, &b.INDUCTOR, &b.CAPACITR, &b.SOURCE, &b.SWITCH, &b.IDEALBR, &b.OPENBR, &b.DEFRDBR,
                        &b.FLIPIDLBR}) {
            (*f)(i, m) = to_logical((i + k++) % 3 == 0);
        }
    }
}

void fill_network() {
    // In the lower lists row 1 is empty (1..0) and row 4 takes positions 3..4, columns 1 and 3. In
    // the upper lists row 1 has columns 2 and 4, and row 4 is empty (5..4).
    fill_subsystem(1, 4, 5,
                   Lists{{1, 1, 2, 3}, {0, 1, 2, 4}, {1, 2, 1, 3}, {1, 3, 4, 5}, {2, 3, 4, 4}, {2, 4, 3, 4}},
                   {{1, 2}, {2, 1}, {2, 4}, {4, 2}, {3, 4}});
    int2_.NNORTON(1) = 2;
    int2_.NORTONLIST(1, 1) = 3;
    int2_.NORTONLIST(2, 1) = 1;
    // The same nodes as in NORTONLIST, which is deliberately not in rising order; the other nodes
    // keep zero.
    for (int j : {3, 1}) {
        int4_.CNORTS(j, 1) = next();
        int4_.GNORTS(j, 1) = next();
    }
    // Branches 2 and 5 are also the ones whose SWITCH flag came out true in fill_subsystem: with k
    // = 4, 2 + 4 and 5 + 4 divide by 3. Count, list and flags have to stay in step.
    branches_.NSWBR(1) = 2;
    branches_.SWBR(1, 1) = 2;
    branches_.SWBR(2, 1) = 5;
    for (int i : {2, 5}) {
        branches_.SWITCH(i, 1) = kTrue;
        int1_.SWFRAC(i, 1) = next();
        branches_.EBRON(i, 1) = next();
        branches_.EBROFF(i, 1) = next();
        branches_.GEQON(i, 1) = next();
        branches_.GEQOFF(i, 1) = next();
        branches_.SWLVL(i, 1) = next();
    }
    s5_.NTRFSS(1) = 1;
    s0_.IDEALSS(1) = kTrue;
    s8_.MXINV(1) = 3;

    // A smaller second subsystem, so counts taken from the wrong one show up. Its single branch
    // gets no SWITCH flag, and NSWBR(2) stays zero.
    fill_subsystem(2, 2, 1, Lists{{1, 1}, {0, 1}, {1}, {1, 2}, {1, 1}, {2}}, {{1, 2}, {2, 1}});
    s8_.MXINV(2) = 1;

    // What the saved step leaves to the next: a half step pending in
    // subsystem 1, and chatter counts of both signs.
    temp1_.ICHAT(1) = kTrue;
    temp1_.ICHAT(2) = kFalse;
    const Int node_counts[] = {1, -2, 5, -5};
    for (Int i = 1; i <= 4; ++i) clvi_.NCHV(i, 1) = node_counts[i - 1];
    const Int branch_counts[] = {0, 3, -1, 4, -4};
    for (Int i = 1; i <= 5; ++i) clvi_.NCHC(i, 1) = branch_counts[i - 1];
    clvi_.NCHV(2, 2) = -3;
    clvi_.NCHC(1, 2) = 2;
}

void fill_transformer() {
    s5_.NTRF = 1;
    s5_.NWIND(1) = 3;
    s5tap_.TRSS(1) = 1;
    // Node numbers of subsystem 1, with 0 for a grounded end: winding 2 goes from node 2 to
    // ground.
    const int from[] = {1, 2, 0};
    const int to[] = {3, 0, 4};
    UmecRecord& u = umec_;
    for (int w = 1; w <= 3; ++w) {
        s5_.TRNFR(w, 1) = from[w - 1];
        s5_.TRNTO(w, 1) = to[w - 1];
        for (auto* a : {&s0_.TWCUR, &s5_.TRHIST, &s5_.TRHISTD, &u.UMINJ, &u.UMINJD, &u.UMVW, &u.UMVWD}) {
            (*a)(w, 1) = next();
        }
        // Written out instead of drawn from next(), which also gives negative numbers: the turns
        // are 117, 217 and 317.
        u.UMTURN(w, 1) = 100.0 * w + 17.0;
        u.UMPLK(w, 1) = 2.5e-7 * w;
        for (int c = 1; c <= 3; ++c) {
            s5_.TRCI(w, c, 1) = next();
            s5_.TRCV(w, c, 1) = next();
            s5tap_.TRRM(w, c, 1) = next();
            s5tap_.TRLM(w, c, 1) = next();
        }
    }
    // A three-limb core (type 4: three windings, seven branches) that the
    // reader's check of the core data takes: positive geometry, a BH curve
    // of five rising points (the sixth's B of 0 ends it).
    const double geometry[] = {0.0123, 1.75, 0.0117, 2.25, 0.0099, 1.5, 3.5e-8};
    int g = 0;
    // g pairs each array with the next entry of geometry, so the two lists must keep the same
    // order.
    for (auto* a : {&u.UMLA, &u.UMLL, &u.UMYA, &u.UMYL, &u.UMOA, &u.UMOL, &u.UMPAIR}) (*a)(1) = geometry[g++];
    for (int b = 1; b <= kUmecBranches; ++b) {
        u.UMFLX(b, 1) = next();
        u.UMFLXD(b, 1) = next();
        u.UMSATD(b, 1) = b % 2;
    }
    const double h[] = {12.5, 40.0, 110.0, 400.0, 2500.0};
    const double bh[] = {1.25, 1.6, 1.75, 1.85, 1.95};
    for (int p = 1; p <= 5; ++p) {
        u.UMBHH(p, 1) = h[p - 1];
        u.UMBHB(p, 1) = bh[p - 1];
    }
    u.UMBHH(6, 1) = 7.0;  // beyond the end: not part of the curve
    // The slope of the curve's first segment from the origin: 1.25 / 12.5 = 0.1.
    u.UMMU(1) = bh[0] / h[0];
    u.UMBHON(1) = 1;
    u.UMSPARE(1) = 0;
    u.UMNB(1) = 7;
    u.UMCORE(1) = 4;
    u.UMFLAG(1) = 1;
}

// Fills one line in each of the two line records. The counts at the top have to match the loops
// below and fill_dimensions, as ITWBUF = 4 does with the four TWBUF rows and ND(31).
void fill_lines() {
    S7Record& s = s7_;
    s.IM = 1;
    s.ITWBUF = 4;
    s.ITERMT = 4;
    s.IPOLET = 1;
    s.IPOLEZ = 2;
    s.IPOLEA = 2;
    s.ILMODE = 2;
    s.LINEDAT(1, 1) = 1;
    s.LINEDAT(1, 2) = 2;
    s.LINEDAT(1, 3) = 2;
    s.LTYPE(1) = 1;
    s.INFLENGTH(1) = kFalse;
    for (int q = 1; q <= 2; ++q) {
        s.MODEINT(q, 1) = 1;
        s.MODEINT(q, 2) = 1;
        s.MODEINT(q, 3) = 2;
        s.MODEINT(q, 4) = q;
        s.NTPOLE(q) = q + 4;
        // Both ends stay inside their subsystems: q gives nodes 1 and 2 of the two in subsystem 2,
        // q + 2 gives nodes 3 and 4 of the four in subsystem 1.
        s.MODENODE(q, 1) = q;      // receiving end, subsystem 2
        s.MODENODE(q, 2) = q + 2;  // sending end, subsystem 1
        for (int k = 1; k <= 13; ++k) s.MODEDAT(q, k) = next();
    }
    for (int i = 1; i <= 4; ++i) {
        for (int k = 1; k <= 4; ++k) s.TWBUF(i, k) = next();
        s.TI(i) = next();
    }
    for (int k = 1; k <= 7; ++k) s.TRPOLE(1, k) = next();
    for (int a = 1; a <= 2; ++a) {
        for (int k = 1; k <= 5; ++k) s.PROPPOLE(a, k) = next_complex();
        for (int k = 1; k <= 4; ++k) s.SURGPOLE(a, k) = next_complex();
    }
    s.LFILT(1) = next();
    s.FSHAPE(1, 1) = next();
    s.FSHAPE(2, 1) = next();

    S7phRecord& p = s7ph_;
    p.IMPH = 1;
    p.ILMODEPH = 2;
    p.PHLINE(1, 1) = 2;
    p.PHLINE(1, 2) = 1;
    p.PHLINE(1, 3) = 2;
    p.PHPTR(1) = 1;
    p.PHNG(1) = 1;
    p.PHDMAX(1) = 3;
    p.INFLENGTHPH(1) = kTrue;
    p.PHNODE(1, 1) = 3;  // receiving end, subsystem 1
    p.PHNODE(2, 1) = 4;
    p.PHNODE(1, 2) = 1;  // sending end, subsystem 2
    p.PHNODE(2, 2) = 2;
    p.PHPOS(1, 1) = 2;
    p.PHDELAY(1, 1) = 2;
    p.PHNPH(1, 1) = 2;
    p.PHEPS(1, 1) = next();
    // The two columns have different pole counts. They must be set before the loop below, which
    // takes its bound from them.
    p.PHNPYC(1, 1) = 1;
    p.PHNPYC(2, 1) = 2;
    for (int r = 1; r <= 2; ++r) {
        p.PHIK(r, 1) = next();
        p.PHIM(r, 1) = next();
        p.PHHK(r, 1) = next();
        p.PHHM(r, 1) = next();
        p.PHPREVK(r, 1, 1) = next();
        p.PHPREVM(r, 1, 1) = next();
        p.HALPHA(r, 1, 1) = next_complex();
        for (int c = 1; c <= 2; ++c) p.PHYCD(r, c, 1) = next();
    }
    for (int c = 1; c <= 2; ++c) {
        for (int k = 1; k <= p.PHNPYC(c, 1); ++k) {
            p.YCALPHA(k, c, 1) = next_complex();
            p.YCSTK(k, c, 1) = next_complex();
            p.YCSTM(k, c, 1) = next_complex();
        }
    }
    // Totals: poles x conductors^2, conductors x column poles, poles x
    // conductors, conductors^2, (PHDMAX + 1) x conductors.
    for (int k = 1; k <= 8; ++k) p.HRES(k) = next_complex();
    for (int k = 1; k <= 6; ++k) p.YCRES(k) = next_complex();
    for (int k = 1; k <= 4; ++k) {
        p.HSTK(k) = next_complex();
        p.HSTM(k) = next_complex();
        p.PHPROP(k) = next();
    }
    for (int k = 1; k <= 8; ++k) {
        p.TWBUFPH(k, 1) = next();
        p.TWBUFPH(k, 2) = next();
    }
}

}  // namespace

// A record that the snapshot carries but that is not cleared here would still hold its old values
// after a read, and a test could pass on them.
void clear_snapshot_records() {
    clear_record(s1_);
    clear_record(s2_);
    clear_record(storage_);
    clear_record(nivlov3_);
    clear_record(ndim_);
    clear_record(options_);
    clear_record(radiolinks_);
    clear_record(harm_branch__);
    clear_record(outppp_);
    clear_record(s0_);
    clear_record(branches_);
    clear_record(int1_);
    clear_record(int2_);
    clear_record(int4_);
    clear_record(s8_);
    clear_record(sparse_);
    clear_record(fill_);
    clear_record(temp3_);
    clear_record(temp1_);
    clear_record(clvi_);
    clear_record(ideal_);
    clear_record(s5_);
    clear_record(s5tap_);
    clear_record(umec_);
    clear_record(s7_);
    clear_record(s7ph_);
    // Just single fields of these three records: the rest holds the snapshot names, flags,
    // counters and unit that a test has set up and still needs.
    assorc_.TITLE.blank();
    snpdat_.SNAP_IIISNP = 0;
    fnames_.MAPNAME.blank();
}

void fill_varied_state() {
    // Comes first because the fill functions set only part of each record and count on zeros
    // elsewhere.
    clear_snapshot_records();
    g_next = 1;
    fill_dimensions();
    fill_run_values();
    fill_storage();
    fill_map();
    fill_network();
    fill_transformer();
    fill_lines();
}

// Sets up the first run of a single-run case that starts from the named snapshot.
void set_snapshot_start(const std::string& name) {
    assorc_.STARTSRC.assign("SNAP");
    fnames_.STARTNAME.assign(name);
    ctrl_.IRUN = 1;
    ctrl_.NRUNS = 1;
    ctrl_.FIRSTRUN = kTrue;
    nivlov3_.LINKED = kFalse;
}

// Writes a plain, timed snapshot whatever the flags were before. An abort is returned to the
// caller instead of ending the test, with the file state reset so that another write can follow.
Ended write_snapshot(const std::string& name) {
    io_.IUOUT = fio::kConsoleOut;
    fnames_.SNAPNAME.assign(name);
    snpdat_.INCSNAP = kFalse;
    snpdat_.MANSNAP = kFalse;
    fnames_.IUNIT = kBaseUnit;
    const Ended o = run_capturing([] { korva_writesnap__(); });
    if (o.aborted) reset_files();
    return o;
}

// Leaves clearing to the caller: without clear_snapshot_records first, a value the reader skips
// would look as if it had been read. The file state is reset after success and abort alike.
Ended read_snapshot(const std::string& name) {
    io_.IUOUT = fio::kConsoleOut;
    set_snapshot_start(name);
    fnames_.IUNIT = kBaseUnit;
    const Ended o = run_capturing([] { korva_readsnap__(); });
    reset_files();
    return o;
}

// Each line, the last one too, gets a newline, so lines edited by a test form a complete file
// again; an empty list gives empty text.
std::string join_lines(const std::vector<std::string>& lines) {
    std::string s;
    for (const std::string& l : lines) s += l + "\n";
    return s;
}

}  // namespace korva::test
