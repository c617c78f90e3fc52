// Layout of the network, line and model records: every member has the size
// its extents give, and the members follow one another without gaps in the
// listed order, so that code addressing the records by member or by position
// finds the same storage.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "lines/records.h"
#include "models/records.h"
#include "network/records.h"

namespace {

using namespace korva;

// Written as plain numbers and not as sizeof, so that a change of an element type shows up as a
// wrong member size instead of changing both sides of the comparison.
constexpr std::size_t kD = 8;   // double
constexpr std::size_t kI = 4;   // integer, logical
constexpr std::size_t kZ = 16;  // complex

// Walks the members of one record in their listed order and checks each one's
// size and that it starts where the previous one ended.
template <typename R>
class Layout {
  public:
    // Keeps a reference and a pointer, so the record and its name must outlive the object. The
    // tests build it as a temporary inside one statement, from a global record and a string
    // literal, and the record type is deduced from the first argument.
    Layout(const R& rec, const char* record) : rec_(rec), record_(record) {}

    // Must be called in storage order, because each call compares the member's offset with the end
    // left by the call before. For s0_, GMTRI takes 200 * 200 * 10 * 8 = 3200000 bytes from offset
    // 0, so CNORT must start at 3200000 and, with its 16000 bytes, VNODE at 3216000.
    template <typename M>
    Layout& has(const char* name, M R::*member, std::size_t expected_size) {
        // Both addresses are taken as char pointers so that their difference counts bytes. The
        // member arrives as a pointer to member, which offsetof cannot take, hence the subtraction
        // on a real object.
        const auto* base = reinterpret_cast<const char*>(&rec_);
        const auto* field = reinterpret_cast<const char*>(&(rec_.*member));
        const auto offset = static_cast<std::size_t>(field - base);
        const std::string where = std::string(record_) + "." + name;
        // M is the member's whole type, so the size also includes anything an array type might
        // hold besides its elements.
        EXPECT_EQ(sizeof(M), expected_size) << where;
        EXPECT_EQ(offset, end_) << where << " does not follow the previous member";
        // Continues from where the member really ends, not from where it was expected to end. One
        // member of the wrong size is then reported once, and those after it are still checked
        // against their true neighbour.
        end_ = offset + sizeof(M);
        ++count_;
        // Returned even after a failed check, so one run reports all members that do not fit and
        // not just the first.
        return *this;
    }

    // The record holds the listed members and nothing else.
    void ends() const {
        // The compiler pads a record to a multiple of its alignment, so the end of the last member
        // is rounded up before the comparison. For s5_ the members end at 129364; with an
        // alignment of 8 this gives (129364 + 7) / 8 * 8 = 129368.
        const std::size_t rounded = (end_ + alignof(R) - 1) / alignof(R) * alignof(R);
        EXPECT_EQ(sizeof(R), rounded) << record_ << " has members beyond the " << count_ << " listed";
    }

  private:
    // A reference, since the records run to megabytes; s0_ alone holds two matrices of 3200000
    // bytes each.
    const R& rec_;
    const char* record_;
    // Byte offset just past the last member checked. Starting at 0 makes the first listed member
    // begin the record.
    std::size_t end_ = 0;
    // Used in the failure message only.
    int count_ = 0;
};

// The reals come before the integers, here and in the other records that mix them. An integer
// member of odd length in front of a double would force padding, and the next has call would
// report the gap.
TEST(NetworkRecords, S0) {
    // CA has no factor of 10: it is one vector of 200, while its neighbours hold such a vector for
    // each of ten subsystems.
    Layout(s0_, "s0_")
        .has("GMTRI", &S0Record::GMTRI, 200 * 200 * 10 * kD)
        .has("CNORT", &S0Record::CNORT, 200 * 10 * kD)
        .has("VNODE", &S0Record::VNODE, 200 * 10 * kD)
        .has("GM", &S0Record::GM, 200 * 200 * 10 * kD)
        .has("CHIST", &S0Record::CHIST, 200 * 10 * kD)
        .has("CHISTD", &S0Record::CHISTD, 200 * 10 * kD)
        .has("CSRC", &S0Record::CSRC, 200 * 10 * kD)
        .has("GNORT", &S0Record::GNORT, 200 * 10 * kD)
        .has("CA", &S0Record::CA, 200 * kD)
        .has("TWCUR", &S0Record::TWCUR, 10 * 70 * kD)
        .has("TWTOT", &S0Record::TWTOT, 10 * 70 * kD)
        .has("NBUS", &S0Record::NBUS, 10 * kI)
        .has("IDEALSS", &S0Record::IDEALSS, 10 * kI)
        .has("NORTF", &S0Record::NORTF, 200 * 10 * kI)
        .ends();
}

TEST(NetworkRecords, Branches) {
    using B = BranchesRecord;
    // 160000 bytes for a real and 80000 for an integer or logical, one value per branch and
    // subsystem.
    constexpr std::size_t kBrD = 2000 * 10 * kD;
    constexpr std::size_t kBrI = 2000 * 10 * kI;
    // Most members here have the same size, so the size check cannot tell two of them apart; an
    // exchanged pair such as IET and IEF is found by the offset check. The 25 real arrays end at
    // 25 * 160000 = 4000000, where the short NSWBR stands, so SWBR starts at 4000040. BRCHG at the
    // end has one value per branch and no subsystem factor.
    Layout(branches_, "branches_")
        .has("CBR", &B::CBR, kBrD)
        .has("CCBR", &B::CCBR, kBrD)
        .has("CCBRD", &B::CCBRD, kBrD)
        .has("EBR", &B::EBR, kBrD)
        .has("EBRD", &B::EBRD, kBrD)
        .has("EBRON", &B::EBRON, kBrD)
        .has("EBROFF", &B::EBROFF, kBrD)
        .has("SWLVL", &B::SWLVL, kBrD)
        .has("GEQ", &B::GEQ, kBrD)
        .has("GEQON", &B::GEQON, kBrD)
        .has("GEQOFF", &B::GEQOFF, kBrD)
        .has("GEQD", &B::GEQD, kBrD)
        .has("RLG", &B::RLG, kBrD)
        .has("RCG", &B::RCG, kBrD)
        .has("RCL", &B::RCL, kBrD)
        .has("RSC", &B::RSC, kBrD)
        .has("RSL", &B::RSL, kBrD)
        .has("CCL", &B::CCL, kBrD)
        .has("CCLD", &B::CCLD, kBrD)
        .has("CCC", &B::CCC, kBrD)
        .has("CCCD", &B::CCCD, kBrD)
        .has("G2L", &B::G2L, kBrD)
        .has("G2C", &B::G2C, kBrD)
        .has("V12L", &B::V12L, kBrD)
        .has("V20L", &B::V20L, kBrD)
        .has("NSWBR", &B::NSWBR, 10 * kI)
        .has("SWBR", &B::SWBR, kBrI)
        .has("IET", &B::IET, kBrI)
        .has("IEF", &B::IEF, kBrI)
        .has("THISBR", &B::THISBR, kBrI)
        .has("RESISTOR", &B::RESISTOR, kBrI)
        .has("INDUCTOR", &B::INDUCTOR, kBrI)
        .has("CAPACITR", &B::CAPACITR, kBrI)
        .has("SOURCE", &B::SOURCE, kBrI)
        .has("SWITCH", &B::SWITCH, kBrI)
        .has("IDEALBR", &B::IDEALBR, kBrI)
        .has("OPENBR", &B::OPENBR, kBrI)
        .has("DEFRDBR", &B::DEFRDBR, kBrI)
        .has("FLIPIDLBR", &B::FLIPIDLBR, kBrI)
        .has("BRCHG", &B::BRCHG, 2000 * kI)
        .ends();
}

TEST(NetworkRecords, SwitchingAndCounts) {
    // TSUB is a single real between the large arrays. It moves IORV to 320008, and the record ends
    // at 400008, already a multiple of 8.
    Layout(int1_, "int1_")
        .has("SWFRAC", &Int1Record::SWFRAC, 2000 * 10 * kD)
        .has("SWAUX", &Int1Record::SWAUX, 2000 * 10 * kD)
        .has("TSUB", &Int1Record::TSUB, kD)
        .has("IORV", &Int1Record::IORV, 2000 * 10 * kI)
        .ends();
    // NSS is a single integer at offset 80, so NBR follows at 84. That leaves no gap because
    // integers need an alignment of 4 only. The members end at 16204 and the record is padded to
    // 16208, which ends() allows for.
    Layout(int2_, "int2_")
        .has("CHATTER_LEVEL", &Int2Record::CHATTER_LEVEL, 10 * kD)
        .has("NSS", &Int2Record::NSS, kI)
        .has("NBR", &Int2Record::NBR, 10 * kI)
        .has("NTRIANG", &Int2Record::NTRIANG, 10 * kI)
        .has("NNORTON", &Int2Record::NNORTON, 10 * kI)
        .has("NORTONLIST", &Int2Record::NORTONLIST, 200 * 10 * kI)
        .has("SMALLDIAG", &Int2Record::SMALLDIAG, 200 * 10 * kI)
        .ends();
    Layout(int4_, "int4_")
        .has("CNORTS", &Int4Record::CNORTS, 200 * 10 * kD)
        .has("GNORTS", &Int4Record::GNORTS, 200 * 10 * kD)
        .has("CSRCD", &Int4Record::CSRCD, 200 * 10 * kD)
        .has("NORTCHG", &Int4Record::NORTCHG, 200 * kI)
        .ends();
    // A record of integers alone has their alignment of 4, so its 40 bytes need no padding.
    Layout(s8_, "s8_").has("MXINV", &S8Record::MXINV, 10 * kI).ends();
    // Neither array has a subsystem factor: 200 node values and 2000 branch values, 17600 bytes in
    // all.
    Layout(spcial_, "spcial_")
        .has("VSOL", &SpcialRecord::VSOL, 200 * kD)
        .has("CBRSOL", &SpcialRecord::CBRSOL, 2000 * kD)
        .ends();
}

TEST(NetworkRecords, SparsityAndScratch) {
    // The column lists have room for 20000 entries per subsystem, and the row bounds one entry per
    // node. The damaged-snapshot tests expect the same 20000 as the upper limit of LROWB and
    // LROWE, so a change of this extent reaches them too.
    Layout(sparse_, "sparse_")
        .has("LCOL", &SparseRecord::LCOL, 20000 * 10 * kI)
        .has("LROWB", &SparseRecord::LROWB, 200 * 10 * kI)
        .has("LROWE", &SparseRecord::LROWE, 200 * 10 * kI)
        .has("UCOL", &SparseRecord::UCOL, 20000 * 10 * kI)
        .has("UROWB", &SparseRecord::UROWB, 200 * 10 * kI)
        .has("UROWE", &SparseRecord::UROWE, 200 * 10 * kI)
        .ends();
    // The same extents as the matrix GM in s0_, but with integers, so each map takes 1600000
    // bytes, half of GM.
    Layout(fill_, "fill_")
        .has("NZMAP", &FillRecord::NZMAP, 200 * 200 * 10 * kI)
        .has("NZWORK", &FillRecord::NZWORK, 200 * 200 * 10 * kI)
        .ends();
    Layout(temp3_, "temp3_")
        .has("PATROW", &Temp3Record::PATROW, 200 * kI)
        .has("IDFIX", &Temp3Record::IDFIX, 200 * kI)
        .ends();
    // Arrays of 200 and of 2000 alternate, which puts the members at 0, 8000, 88000 and 96000.
    // Exchanging NCHC and REPV would therefore change the offsets of both.
    Layout(clvi_, "clvi_")
        .has("NCHV", &ClviRecord::NCHV, 200 * 10 * kI)
        .has("NCHC", &ClviRecord::NCHC, 2000 * 10 * kI)
        .has("REPV", &ClviRecord::REPV, 200 * 10 * kI)
        .has("REPC", &ClviRecord::REPC, 2000 * 10 * kI)
        .ends();
    // TRWORK has 101 elements, not a round number like the others, so RHSW starts at 808. The work
    // arrays that follow serve one subsystem at a time and have no factor of 10, with ICHAT as a
    // short array of ten between two of 2000.
    Layout(temp1_, "temp1_")
        .has("TRWORK", &Temp1Record::TRWORK, 101 * kD)
        .has("RHSW", &Temp1Record::RHSW, 200 * kD)
        .has("VIDOFF", &Temp1Record::VIDOFF, 2000 * kD)
        .has("SWCOUNT", &Temp1Record::SWCOUNT, 2000 * kI)
        .has("ICHAT", &Temp1Record::ICHAT, 10 * kI)
        .has("SWCHK", &Temp1Record::SWCHK, 2000 * kI)
        .ends();
    Layout(temp2_, "temp2_")
        .has("TRWV", &Temp2Record::TRWV, 10 * kD)
        .has("TRWC", &Temp2Record::TRWC, 10 * kD)
        .has("TRWMA", &Temp2Record::TRWMA, 10 * 10 * kD)
        .has("TRWMB", &Temp2Record::TRWMB, 10 * 10 * kD)
        .ends();
    // IDLIST is kept per subsystem, while IDFR, IDTO, IDLOOP and IDSRC have 2000 entries in all.
    // GIDEAL has one value per subsystem; its reciprocal is the resistance limit that the switch
    // tests check.
    Layout(ideal_, "ideal_")
        .has("GSHUNT", &IdealRecord::GSHUNT, 200 * 10 * kD)
        .has("GIDEAL", &IdealRecord::GIDEAL, 10 * kD)
        .has("IDLIST", &IdealRecord::IDLIST, 2000 * 10 * kI)
        .has("NIDL", &IdealRecord::NIDL, 10 * kI)
        .has("NIDL2N", &IdealRecord::NIDL2N, 10 * kI)
        .has("IDFR", &IdealRecord::IDFR, 2000 * kI)
        .has("IDTO", &IdealRecord::IDTO, 2000 * kI)
        .has("IDLOOP", &IdealRecord::IDLOOP, 2000 * kI)
        .has("IDSRC", &IdealRecord::IDSRC, 2000 * kI)
        .ends();
}

TEST(NetworkRecords, Transformers) {
    // NTRF, a single integer, closes the record and leaves its end 4 bytes short of a multiple of
    // 8.
    Layout(s5_, "s5_")
        .has("TRCI", &S5Record::TRCI, 10 * 10 * 70 * kD)
        .has("TRCV", &S5Record::TRCV, 10 * 10 * 70 * kD)
        .has("TRHIST", &S5Record::TRHIST, 10 * 70 * kD)
        .has("TRHISTD", &S5Record::TRHISTD, 10 * 70 * kD)
        .has("TRNFR", &S5Record::TRNFR, 10 * 70 * kI)
        .has("TRNTO", &S5Record::TRNTO, 10 * 70 * kI)
        .has("NWIND", &S5Record::NWIND, 70 * kI)
        .has("NTRFSS", &S5Record::NTRFSS, 70 * kI)
        .has("NTRF", &S5Record::NTRF, kI)
        .ends();
    // The two matrices take 56000 bytes each and TRSS 280, so the record ends at 112280 without
    // padding.
    Layout(s5tap_, "s5tap_")
        .has("TRRM", &S5tapRecord::TRRM, 10 * 10 * 70 * kD)
        .has("TRLM", &S5tapRecord::TRLM, 10 * 10 * 70 * kD)
        .has("TRSS", &S5tapRecord::TRSS, 70 * kI)
        .ends();
    using U = UmecRecord;
    // UMRESERVE has to be listed although it is a single integer. Without it the list would end at
    // 83720, a multiple of 8, while the record with it ends at 83724 and is padded to 83728, so
    // ends() would fail.
    Layout(umec_, "umec_")
        .has("UMLA", &U::UMLA, 70 * kD)
        .has("UMLL", &U::UMLL, 70 * kD)
        .has("UMYA", &U::UMYA, 70 * kD)
        .has("UMYL", &U::UMYL, 70 * kD)
        .has("UMOA", &U::UMOA, 70 * kD)
        .has("UMOL", &U::UMOL, 70 * kD)
        .has("UMTURN", &U::UMTURN, 10 * 70 * kD)
        .has("UMMU", &U::UMMU, 70 * kD)
        .has("UMPLK", &U::UMPLK, 10 * 70 * kD)
        .has("UMPAIR", &U::UMPAIR, 70 * kD)
        .has("UMVW", &U::UMVW, 10 * 70 * kD)
        .has("UMVWD", &U::UMVWD, 10 * 70 * kD)
        .has("UMFLX", &U::UMFLX, 23 * 70 * kD)
        .has("UMFLXD", &U::UMFLXD, 23 * 70 * kD)
        .has("UMBHH", &U::UMBHH, 10 * 70 * kD)
        .has("UMBHB", &U::UMBHB, 10 * 70 * kD)
        .has("UMINJ", &U::UMINJ, 10 * 70 * kD)
        .has("UMINJD", &U::UMINJD, 10 * 70 * kD)
        .has("UMSAT", &U::UMSAT, 70 * kD)
        .has("UMBHON", &U::UMBHON, 70 * kI)
        .has("UMSPARE", &U::UMSPARE, 70 * kI)
        .has("UMNB", &U::UMNB, 70 * kI)
        .has("UMCORE", &U::UMCORE, 70 * kI)
        .has("UMFLAG", &U::UMFLAG, 70 * kI)
        .has("UMSATD", &U::UMSATD, 23 * 70 * kI)
        .has("UMSATON", &U::UMSATON, 70 * kI)
        .has("UMRESERVE", &U::UMRESERVE, kI)
        .ends();
}

TEST(LineRecords, S7) {
    using L = S7Record;
    // The complex arrays come first, then reals, integers and last the names. LNAME has no size
    // factor because a character takes one byte: 50 names of 200 characters. The members end at
    // 6413108 and the record at 6413112.
    Layout(s7_, "s7_")
        .has("PROPPOLE", &L::PROPPOLE, 5000 * 5 * kZ)
        .has("SURGPOLE", &L::SURGPOLE, 5000 * 4 * kZ)
        .has("MODEDAT", &L::MODEDAT, 250 * 13 * kD)
        .has("TWBUF", &L::TWBUF, 50000 * 4 * kD)
        .has("TI", &L::TI, 4000 * kD)
        .has("TRPOLE", &L::TRPOLE, 50000 * 7 * kD)
        .has("LFILT", &L::LFILT, 50 * kD)
        .has("FSHAPE", &L::FSHAPE, 2 * 50 * kD)
        .has("GMODE", &L::GMODE, 20 * 20 * kD)
        .has("GWORK", &L::GWORK, 20 * 20 * kD)
        .has("FRACDAT", &L::FRACDAT, 20 * 3 * kD)
        .has("NTPOLE", &L::NTPOLE, 4000 * kI)
        .has("MODEINT", &L::MODEINT, 50000 * 4 * kI)
        .has("LINEDAT", &L::LINEDAT, 50 * 3 * kI)
        .has("MODENODE", &L::MODENODE, 50000 * 2 * kI)
        .has("LTYPE", &L::LTYPE, 50 * kI)
        .has("IM", &L::IM, kI)
        .has("ITWBUF", &L::ITWBUF, kI)
        .has("ITERMT", &L::ITERMT, kI)
        .has("IPOLET", &L::IPOLET, kI)
        .has("IPOLEZ", &L::IPOLEZ, kI)
        .has("IPOLEA", &L::IPOLEA, kI)
        .has("ILMODE", &L::ILMODE, kI)
        .has("INFLENGTH", &L::INFLENGTH, 50 * kI)
        .has("LNAME", &L::LNAME, 50 * 200)
        .ends();
}

TEST(LineRecords, S7ph) {
    using P = S7phRecord;
    // Some pole arrays have three extents of 20 and others one flat extent: YCALPHA takes 20 * 20
    // * 20 * 16 = 128000 bytes, the flat YCRES 256000. Line data is sized for 20 lines here and
    // for 50 in s7_, so the two records' extents must not be copied from one to the other.
    Layout(s7ph_, "s7ph_")
        .has("YCALPHA", &P::YCALPHA, 20 * 20 * 20 * kZ)
        .has("YCRES", &P::YCRES, 16000 * kZ)
        .has("HALPHA", &P::HALPHA, 20 * 20 * 20 * kZ)
        .has("HRES", &P::HRES, 320000 * kZ)
        .has("HSTK", &P::HSTK, 16000 * kZ)
        .has("HSTM", &P::HSTM, 16000 * kZ)
        .has("YCSTK", &P::YCSTK, 20 * 20 * 20 * kZ)
        .has("YCSTM", &P::YCSTM, 20 * 20 * 20 * kZ)
        .has("PHYCD", &P::PHYCD, 20 * 20 * 20 * kD)
        .has("PHPROP", &P::PHPROP, 4000 * kD)
        .has("PHEPS", &P::PHEPS, 20 * 20 * kD)
        .has("PHIK", &P::PHIK, 20 * 20 * kD)
        .has("PHIM", &P::PHIM, 20 * 20 * kD)
        .has("PHHK", &P::PHHK, 20 * 20 * kD)
        .has("PHHM", &P::PHHM, 20 * 20 * kD)
        .has("PHPREVK", &P::PHPREVK, 20 * 20 * 20 * kD)
        .has("PHPREVM", &P::PHPREVM, 20 * 20 * 20 * kD)
        .has("TWBUFPH", &P::TWBUFPH, 40000 * 2 * kD)
        .has("PHNPYC", &P::PHNPYC, 20 * 20 * kI)
        .has("PHNPH", &P::PHNPH, 20 * 20 * kI)
        .has("PHNG", &P::PHNG, 20 * kI)
        .has("PHDELAY", &P::PHDELAY, 20 * 20 * kI)
        .has("PHDMAX", &P::PHDMAX, 20 * kI)
        .has("PHPOS", &P::PHPOS, 20 * 20 * kI)
        .has("PHPTR", &P::PHPTR, 20 * kI)
        .has("PHLINE", &P::PHLINE, 20 * 3 * kI)
        .has("PHNODE", &P::PHNODE, 250 * 2 * kI)
        .has("ILMODEPH", &P::ILMODEPH, kI)
        .has("IMPH", &P::IMPH, kI)
        .has("IPHRES", &P::IPHRES, kI)
        .has("IPHRESW", &P::IPHRESW, kI)
        .has("IPHYC", &P::IPHYC, kI)
        .has("IPHPROP", &P::IPHPROP, kI)
        .has("INFLENGTHPH", &P::INFLENGTHPH, 20 * kI)
        .has("LNAMEPH", &P::LNAMEPH, 20 * 200)
        .ends();
}

TEST(ModelRecords, HarmSpec) {
    // NHSPEC, a single integer, stands between the reals and the long integer arrays, so HSKIND
    // starts at 480004. The members end at 800004 and the record is padded to 800008.
    Layout(harm_spec__, "harm_spec__")
        .has("HSVAL", &HarmSpecRecord::HSVAL, 10000 * 6 * kD)
        .has("NHSPEC", &HarmSpecRecord::NHSPEC, kI)
        .has("HSKIND", &HarmSpecRecord::HSKIND, 10000 * kI)
        .has("HSNODE", &HarmSpecRecord::HSNODE, 10000 * 6 * kI)
        .has("HSSS", &HarmSpecRecord::HSSS, 10000 * kI)
        .ends();
}

TEST(ModelRecords, VarCompensatorWork) {
    // Ten real arrays take 848 bytes, NCOG 24 and NCAP 4, which makes 876; the record is padded to
    // 880.
    Layout(swc_, "swc_")
        .has("VS", &SwcRecord::VS, 6 * kD)
        .has("VC", &SwcRecord::VC, 4 * kD)
        .has("VRES", &SwcRecord::VRES, 6 * 10 * kD)
        .has("VDIFF", &SwcRecord::VDIFF, 6 * kD)
        .has("IC", &SwcRecord::IC, 6 * kD)
        .has("ICO", &SwcRecord::ICO, 6 * kD)
        .has("QC", &SwcRecord::QC, 6 * kD)
        .has("QA", &SwcRecord::QA, 3 * kD)
        .has("QB", &SwcRecord::QB, 3 * kD)
        .has("CEQ", &SwcRecord::CEQ, 6 * kD)
        .has("NCOG", &SwcRecord::NCOG, 6 * kI)
        .has("NCAP", &SwcRecord::NCAP, kI)
        .ends();
    // A record of reals alone, 1224 bytes without padding. has() sees only the product of the
    // extents, so the order of the factors, as in 3 * 2 for LINV and 2 * 3 for KJ1, tells the
    // reader the shape and is not itself compared.
    Layout(tcr_, "tcr_")
        .has("LTINV", &TcrRecord::LTINV, 8 * 8 * kD)
        .has("LTKSC", &TcrRecord::LTKSC, 8 * 4 * kD)
        .has("KCL", &TcrRecord::KCL, 6 * kD)
        .has("KCC", &TcrRecord::KCC, 6 * kD)
        .has("LINV", &TcrRecord::LINV, 3 * 2 * kD)
        .has("KLL", &TcrRecord::KLL, 6 * kD)
        .has("KLC", &TcrRecord::KLC, 6 * kD)
        .has("KJ1", &TcrRecord::KJ1, 2 * 3 * kD)
        .has("KV1", &TcrRecord::KV1, 2 * 2 * kD)
        .has("VP", &TcrRecord::VP, 3 * kD)
        .has("KIS2", &TcrRecord::KIS2, 2 * 2 * kD)
        .has("KIL2", &TcrRecord::KIL2, 2 * 3 * kD)
        .has("KV2", &TcrRecord::KV2, 2 * 2 * kD)
        .ends();
}

}  // namespace
