// A snapshot written, read back into cleared records and written again:
// the two files are the same byte for byte, and the records read back hold
// what was written.  Also the failures of the writer: a file that cannot be
// completed or put in place leaves the earlier snapshot of the name alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/resource.h>

#include "casefiles/records.h"
#include "casefiles/routines.h"
#include "kernel/fio.h"
#include "kernel/records.h"
#include "lines/records.h"
#include "network/records.h"
#include "snapshot_state.h"
#include "support/scratch_dir.h"

using namespace korva;
using namespace korva::test;
namespace fs = std::filesystem;

namespace {

template <typename T>
std::unique_ptr<T> copy_of(const T& record) {
    auto p = std::make_unique<T>();
    std::memcpy(static_cast<void*>(p.get()), &record, sizeof record);
    return p;
}

// The records as written, for comparison after reading.
struct Saved {
    std::unique_ptr<Nivlov3Record> nivlov3 = copy_of(nivlov3_);
    std::unique_ptr<S2Record> s2 = copy_of(s2_);
    std::unique_ptr<StorageRecord> storage = copy_of(storage_);
    std::unique_ptr<OutpppRecord> outppp = copy_of(outppp_);
    std::unique_ptr<RadiolinksRecord> radiolinks = copy_of(radiolinks_);
    std::unique_ptr<S0Record> s0 = copy_of(s0_);
    std::unique_ptr<BranchesRecord> branches = copy_of(branches_);
    std::unique_ptr<Int1Record> int1 = copy_of(int1_);
    std::unique_ptr<Int2Record> int2 = copy_of(int2_);
    std::unique_ptr<Int4Record> int4 = copy_of(int4_);
    std::unique_ptr<SparseRecord> sparse = copy_of(sparse_);
    std::unique_ptr<FillRecord> fill = copy_of(fill_);
    std::unique_ptr<S5Record> s5 = copy_of(s5_);
    std::unique_ptr<S5tapRecord> s5tap = copy_of(s5tap_);
    std::unique_ptr<UmecRecord> umec = copy_of(umec_);
    std::unique_ptr<S7Record> s7 = copy_of(s7_);
    std::unique_ptr<S7phRecord> s7ph = copy_of(s7ph_);
    std::unique_ptr<ClviRecord> clvi = copy_of(clvi_);
};

bool same(const Complex& a, const Complex& b) { return a.re == b.re && a.im == b.im; }

// Elements first..first+n-1 of two copies of an array.
template <typename A>
::testing::AssertionResult same_run(const A& written, const A& read, std::size_t first, std::size_t n,
                                    const char* name) {
    for (std::size_t k = first; k < first + n; ++k) {
        const auto& a = written.v[k];
        const auto& b = read.v[k];
        bool eq;
        if constexpr (std::is_same_v<std::decay_t<decltype(a)>, Complex>) {
            eq = same(a, b);
        } else {
            eq = a == b;
        }
        if (!eq) return ::testing::AssertionFailure() << name << " differs at element " << k;
    }
    return ::testing::AssertionSuccess();
}

class RoundTrip : public ::testing::Test {
protected:
    void SetUp() override {
        reset_files();
        fill_varied_state();
    }
    void TearDown() override { reset_files(); }

    ScratchDir dir_;
};

TEST_F(RoundTrip, WriteReadWriteGivesTheSameFileAndTheSameRecords) {
    const Ended first = write_snapshot("first");
    ASSERT_FALSE(first.aborted) << first.out;
    EXPECT_NE(first.out.find("Snapshot: Time:"), std::string::npos);
    EXPECT_NE(first.out.find("File: first.snp"), std::string::npos);
    const Saved written;

    clear_snapshot_records();
    const Ended read = read_snapshot("first");
    ASSERT_FALSE(read.aborted) << read.out;
    // The map file the snapshot names is missing: its own values are kept.
    EXPECT_NE(read.out.find("Specified Mapfile not found: nowhere/case.map"), std::string::npos);
    EXPECT_NE(read.out.find("Continuing with original parameters."), std::string::npos);

    // The run loop resumes at the saved step and writes the next snapshot.
    ctrl_.NSTEP = snpdat_.SNAP_IIISNP;
    const Ended second = write_snapshot("second");
    ASSERT_FALSE(second.aborted) << second.out;
    const std::string a = read_file("first.snp");
    const std::string b = read_file("second.snp");
    EXPECT_GT(a.size(), 5000u);
    EXPECT_EQ(a, b);

    // Counts and settings that the reader takes from the file.
    EXPECT_EQ(snpdat_.SNAP_IIISNP, 250);
    EXPECT_EQ(s1_.TIME, 0.0125);
    EXPECT_EQ(s1_.DELT, 5.0e-5);
    EXPECT_EQ(int2_.NSS, 2);
    EXPECT_EQ(s5_.NTRF, 1);
    EXPECT_EQ(s7_.IM, 1);
    EXPECT_EQ(s7ph_.IMPH, 1);
    EXPECT_EQ(fnames_.MAPNAME.str(), "nowhere/case.map");
    EXPECT_EQ(nivlov3_.NSTOL, 4);
    EXPECT_EQ(s2_.NEXC, 7);
    EXPECT_EQ(nivlov3_.NNODE, 9);
    EXPECT_EQ(nivlov3_.NSUBS, 3);
    EXPECT_EQ(nivlov3_.NTXFR, 1);

    // Storage and map.
    const Saved& w = written;
    EXPECT_TRUE(same_run(w.nivlov3->STOL, nivlov3_.STOL, 0, 4, "STOL"));
    EXPECT_TRUE(same_run(w.nivlov3->STOI, nivlov3_.STOI, 0, 5, "STOI"));
    EXPECT_TRUE(same_run(w.nivlov3->STOF, nivlov3_.STOF, 0, 6, "STOF"));
    EXPECT_TRUE(same_run(w.nivlov3->STOC, nivlov3_.STOC, 0, 3, "STOC"));
    EXPECT_TRUE(same_run(w.s2->STOR, s2_.STOR, 0, 7, "STOR"));
    EXPECT_TRUE(same_run(w.storage->STORL, storage_.STORL, 0, 2, "STORL"));
    EXPECT_TRUE(same_run(w.storage->STORI, storage_.STORI, 0, 3, "STORI"));
    EXPECT_TRUE(same_run(w.storage->STORF, storage_.STORF, 0, 4, "STORF"));
    EXPECT_TRUE(same_run(w.storage->STORC, storage_.STORC, 0, 2, "STORC"));
    EXPECT_TRUE(same_run(w.nivlov3->NODEMAP, nivlov3_.NODEMAP, 0, 9, "NODEMAP"));
    EXPECT_TRUE(same_run(w.nivlov3->SUBSLIST, nivlov3_.SUBSLIST, 0, 3, "SUBSLIST"));
    EXPECT_TRUE(same_run(w.radiolinks->TX, radiolinks_.TX, 0, 2, "TX"));
    EXPECT_TRUE(same_run(w.radiolinks->TXRX, radiolinks_.TXRX, 0, 3, "TXRX"));
    EXPECT_EQ(outppp_.NMPGB, 2);
    EXPECT_TRUE(same_run(w.outppp->MPGBS, outppp_.MPGBS, 0, 2, "MPGBS"));
    // A blank first description and one that begins with '!' stay
    // descriptions.
    EXPECT_EQ(outppp_.PGBNAME(1).view(), std::string(200, ' '));
    EXPECT_EQ(outppp_.PGBNAME(2).str(), "! looks like a label");
    EXPECT_EQ(outppp_.PGBNAME(3).str(), "Ia | kA | Main:BRK1");

    // Network: both subsystems, over the whole of their arrays.
    EXPECT_TRUE(same_run(w.s0->VNODE, s0_.VNODE, 0, 2 * kMaxNodes, "VNODE"));
    EXPECT_TRUE(same_run(w.s0->GM, s0_.GM, 0, 2 * kMaxNodes * kMaxNodes, "GM"));
    for (int m = 1; m <= 2; ++m) {
        for (int i = 1; i <= s0_.NBUS(m); ++i) {
            for (int j = 1; j <= s0_.NBUS(m); ++j) EXPECT_EQ(w.fill->NZMAP(i, j, m), fill_.NZMAP(i, j, m));
        }
    }
    EXPECT_TRUE(same_run(w.s0->CHISTD, s0_.CHISTD, 0, 2 * kMaxNodes, "CHISTD"));
    EXPECT_TRUE(same_run(w.int4->CSRCD, int4_.CSRCD, 0, 2 * kMaxNodes, "CSRCD"));
    EXPECT_TRUE(same_run(w.int4->CNORTS, int4_.CNORTS, 0, kMaxNodes, "CNORTS"));
    EXPECT_TRUE(same_run(w.int2->NORTONLIST, int2_.NORTONLIST, 0, 2, "NORTONLIST"));
    EXPECT_TRUE(same_run(w.sparse->LCOL, sparse_.LCOL, 0, 4, "LCOL"));
    EXPECT_TRUE(same_run(w.sparse->UROWE, sparse_.UROWE, 0, 4, "UROWE"));
    EXPECT_TRUE(same_run(w.branches->V20L, branches_.V20L, 0, 2 * kMaxBranches, "V20L"));
    EXPECT_TRUE(same_run(w.branches->IET, branches_.IET, 0, 2 * kMaxBranches, "IET"));
    EXPECT_TRUE(same_run(w.branches->FLIPIDLBR, branches_.FLIPIDLBR, 0, 2 * kMaxBranches, "FLIPIDLBR"));
    EXPECT_TRUE(same_run(w.branches->SWITCH, branches_.SWITCH, 0, 2 * kMaxBranches, "SWITCH"));
    EXPECT_TRUE(same_run(w.branches->SWLVL, branches_.SWLVL, 0, kMaxBranches, "SWLVL"));
    EXPECT_TRUE(same_run(w.int1->SWFRAC, int1_.SWFRAC, 0, kMaxBranches, "SWFRAC"));
    EXPECT_EQ(branches_.SWBR(2, 1), 5);
    EXPECT_EQ(s0_.IDEALSS(1), kTrue);
    EXPECT_EQ(s0_.IDEALSS(2), kFalse);
    EXPECT_EQ(s8_.MXINV(1), 3);

    // Transformer and lines.
    EXPECT_TRUE(same_run(w.s5->TRCV, s5_.TRCV, 0, kMaxWindings * kMaxWindings, "TRCV"));
    EXPECT_TRUE(same_run(w.s5tap->TRLM, s5tap_.TRLM, 0, kMaxWindings * kMaxWindings, "TRLM"));
    EXPECT_TRUE(same_run(w.umec->UMFLXD, umec_.UMFLXD, 0, kUmecBranches, "UMFLXD"));
    EXPECT_TRUE(same_run(w.umec->UMSATD, umec_.UMSATD, 0, kUmecBranches, "UMSATD"));
    EXPECT_EQ(umec_.UMNB(1), 7);
    EXPECT_TRUE(same_run(w.s7->MODEDAT, s7_.MODEDAT, 0, w.s7->MODEDAT.size(), "MODEDAT"));
    EXPECT_TRUE(same_run(w.s7->SURGPOLE, s7_.SURGPOLE, 0, w.s7->SURGPOLE.size(), "SURGPOLE"));
    EXPECT_TRUE(same_run(w.s7->FSHAPE, s7_.FSHAPE, 0, 2, "FSHAPE"));
    EXPECT_TRUE(same_run(w.s7ph->PHYCD, s7ph_.PHYCD, 0, kMaxPhConductors * 2, "PHYCD"));
    EXPECT_TRUE(same_run(w.s7ph->YCSTM, s7ph_.YCSTM, 0, kMaxPhPoles * 2, "YCSTM"));
    EXPECT_TRUE(same_run(w.s7ph->HRES, s7ph_.HRES, 0, 8, "HRES"));
    EXPECT_TRUE(same_run(w.s7ph->TWBUFPH, s7ph_.TWBUFPH, kPhTravWaves, 8, "TWBUFPH"));
    EXPECT_EQ(s7ph_.PHDELAY(1, 1), 2);
    EXPECT_EQ(s7ph_.INFLENGTHPH(1), kTrue);

    // What the saved step left to the next.
    EXPECT_EQ(temp1_.ICHAT(1), kTrue);
    EXPECT_EQ(temp1_.ICHAT(2), kFalse);
    EXPECT_EQ(s8_.MXINV(2), 1);
    for (int m = 1; m <= 2; ++m) {
        EXPECT_TRUE(same_run(w.clvi->NCHV, clvi_.NCHV, static_cast<std::size_t>((m - 1) * kMaxNodes),
                             static_cast<std::size_t>(s0_.NBUS(m)), "NCHV"));
        EXPECT_TRUE(same_run(w.clvi->NCHC, clvi_.NCHC, static_cast<std::size_t>((m - 1) * kMaxBranches),
                             static_cast<std::size_t>(int2_.NBR(m)), "NCHC"));
    }
}

// Reals are written with every digit a double needs: values that 16
// significant digits would round read back as the very values written.
TEST_F(RoundTrip, RealsReadBackToTheLastBit) {
    // (Subsystem 1 has four nodes.)
    const double values[] = {0.1 + 0.2, 46.296296296296296e-6, -2.0 / 7.0 * 1e-300, 1.7976931348623157e308};
    for (std::size_t k = 0; k < std::size(values); ++k) s0_.VNODE(static_cast<Int>(k) + 1, 1) = values[k];
    s1_.DELT = 46.296296296296296e-6;
    s1_.TIME = 250 * s1_.DELT;
    ASSERT_FALSE(write_snapshot("exact").aborted);
    clear_snapshot_records();
    const Ended read = read_snapshot("exact");
    ASSERT_FALSE(read.aborted) << read.out;
    for (std::size_t k = 0; k < std::size(values); ++k) EXPECT_EQ(s0_.VNODE(static_cast<Int>(k) + 1, 1), values[k]);
    EXPECT_EQ(s1_.DELT, 46.296296296296296e-6);
}

// Complex values written with a repeat count, or as null values after one,
// read as the same values written out one to a line: the snapshot written
// again after each is the same file.
TEST_F(RoundTrip, ComplexValuesWithRepeatCountsReadAsWrittenOut) {
    nivlov3_.STOC(1) = nivlov3_.STOC(2) = Complex{1.5, -2.0};
    storage_.STORC(1) = Complex{0.0, 0.0};
    ASSERT_FALSE(write_snapshot("plain").aborted);
    const std::vector<std::string> lines = split_lines(read_file("plain.snp"));
    const auto head = [&lines](const std::string& label) {
        const auto at = std::find_if(lines.begin(), lines.end(), [&label](const std::string& l) {
            return l.rfind(" " + label, 0) == 0;
        });
        EXPECT_NE(at, lines.end()) << label;
        return static_cast<std::size_t>(at - lines.begin());
    };
    const std::size_t stoc = head("!STOC:");
    const std::size_t storc = head("!STORC:");
    ASSERT_LT(stoc, storc);
    // The first two STOC values on one line or on two, the first STORC
    // value as a count and a value, or null.
    const auto variant = [&](std::vector<std::string> stoc_lines, const std::string& storc_line) {
        std::vector<std::string> v(lines.begin(), lines.begin() + static_cast<long>(stoc) + 1);
        v.insert(v.end(), stoc_lines.begin(), stoc_lines.end());
        v.insert(v.end(), lines.begin() + static_cast<long>(stoc) + 3, lines.begin() + static_cast<long>(storc) + 1);
        v.push_back(storc_line);
        v.insert(v.end(), lines.begin() + static_cast<long>(storc) + 2, lines.end());
        return join_lines(v);
    };
    const std::string forms[][2] = {
        {variant({" (1.5,-2)", " ( 1.5 , -2.0 )"}, " ( .0 , .0 )"), "spaced"},
        {variant({" 2*(1.5,-2)"}, " 1*(0.,0.)"), "counted"},
        {variant({" 1*(1.5,-2) 1*( 1.5, -2 )"}, " 1*"), "null"},
    };
    for (const auto& [text, name] : forms) {
        SCOPED_TRACE(name);
        write_file(name + ".snp", text);
        clear_snapshot_records();
        const Ended read = read_snapshot(name);
        ASSERT_FALSE(read.aborted) << read.out;
        EXPECT_TRUE(same(nivlov3_.STOC(2), Complex{1.5, -2.0}));
        ctrl_.NSTEP = snpdat_.SNAP_IIISNP;
        ASSERT_FALSE(write_snapshot("again").aborted);
        EXPECT_EQ(read_file("again.snp"), read_file("plain.snp"));
    }
}

// Integers written with repeat counts, logical values and the values of
// every statement apart by blanks of any kind (tab, form feed, vertical
// tab, carriage return) read as the same values: the snapshot written
// again after each is the same file.
TEST_F(RoundTrip, IntegersWithRepeatCountsAndBlanksOfEveryKindReadAsWrittenOut) {
    for (int k = 1; k <= 3; ++k) nivlov3_.STOI(k) = 7;
    nivlov3_.STOI(4) = -2;
    nivlov3_.STOI(5) = 0;
    storage_.STORL(1) = storage_.STORL(2) = kTrue;
    ASSERT_FALSE(write_snapshot("plain").aborted);
    const std::vector<std::string> lines = split_lines(read_file("plain.snp"));
    // The file with the line after the first line that begins with `label`
    // (or, with `offset` 0, that line itself) replaced by `text`.
    const auto with = [&lines](const std::string& label, int offset, const std::string& text) {
        std::vector<std::string> v = lines;
        const auto at = std::find_if(v.begin(), v.end(), [&label](const std::string& l) {
            return l.find(label) != std::string::npos;
        });
        EXPECT_NE(at, v.end()) << label;
        *(at + offset) = text;
        return join_lines(v);
    };
    const std::string forms[][2] = {
        {with("!STOI:", 1, " 3*7 -2 0"), "STOI counted"},
        {with("!STOI:", 1, " 1*7 2*7\t-2,\f0"), "STOI counted and apart"},
        {with("!STOI:", 1, " 7\v7\r7 1*-2 +0 / anything"), "STOI ended by a slash"},
        {with("!STORL:", 1, " T\tT"), "STORL apart by a tab"},
        {with("!STORL:", 1, "\f2*T"), "STORL counted"},
        {with("/ Busses", 0, "\t4\f/ Busses"), "a count apart by blanks"},
    };
    for (const auto& [text, name] : forms) {
        SCOPED_TRACE(name);
        write_file("edited.snp", text);
        clear_snapshot_records();
        const Ended read = read_snapshot("edited");
        ASSERT_FALSE(read.aborted) << read.out;
        EXPECT_EQ(nivlov3_.STOI(2), 7);
        ctrl_.NSTEP = snpdat_.SNAP_IIISNP;
        ASSERT_FALSE(write_snapshot("again").aborted);
        EXPECT_EQ(read_file("again.snp"), read_file("plain.snp"));
    }
}

// A snapshot written before the step-continuation record existed ends with
// the closing record right after the line records: it reads, with nothing
// pending (no half step, chatter counts 0).
TEST_F(RoundTrip, ASnapshotWithoutTheContinuationRecordHasNothingPending) {
    ASSERT_FALSE(write_snapshot("full").aborted);
    const std::vector<std::string> lines = split_lines(read_file("full.snp"));
    const auto label = std::find(lines.begin(), lines.end(), " !*** STEP CONTINUATION");
    ASSERT_NE(label, lines.end());
    // The record runs up to the separator of the closing record.
    const auto closing = std::find_if(label, lines.end(), [](const std::string& l) { return l.rfind("!=", 0) == 0; });
    ASSERT_NE(closing, lines.end());
    std::vector<std::string> older(lines.begin(), label);
    older.insert(older.end(), closing, lines.end());
    write_file("older.snp", join_lines(older));

    clear_snapshot_records();
    temp1_.ICHAT(1) = kTrue;  // as a run before may have left them
    clvi_.NCHV(1, 1) = 4;
    clvi_.NCHC(2, 1) = -3;
    const Ended read = read_snapshot("older");
    ASSERT_FALSE(read.aborted) << read.out;
    EXPECT_EQ(temp1_.ICHAT(1), kFalse);
    EXPECT_EQ(clvi_.NCHV(1, 1), 0);
    EXPECT_EQ(clvi_.NCHC(2, 1), 0);
    EXPECT_EQ(s8_.MXINV(1), 3);  // in the subsystem's count lines, as it always was
}

// A start node below 1 is a state the engine may save: a switch with both
// ends at ground sets 0, a user model may set less, and the next
// factorisation starts from node 1 then.
TEST_F(RoundTrip, AStartNodeBelowOneIsRead) {
    for (const Int start : {0, -3}) {
        fill_varied_state();
        s8_.MXINV(1) = start;
        ASSERT_FALSE(write_snapshot("low").aborted);
        clear_snapshot_records();
        const Ended read = read_snapshot("low");
        ASSERT_FALSE(read.aborted) << start << "\n" << read.out;
        EXPECT_EQ(s8_.MXINV(1), start);
    }
}

TEST_F(RoundTrip, ACaseWithoutSubsystemsEndsAfterTheMapUpdateRecord) {
    int2_.NSS = 0;
    ndim_.ND(2) = 0;
    // Its pages list no subsystem either.
    nivlov3_.SUBSLIST.fill(0);
    ndim_.ND(1) = 0;
    outppp_.NPGB = 0;
    ndim_.ND(13) = 0;
    outppp_.NMPGB = 0;
    ASSERT_FALSE(write_snapshot("bare").aborted);
    const std::vector<std::string> lines = split_lines(read_file("bare.snp"));
    ASSERT_GE(lines.size(), 6u);
    const std::size_t n = lines.size();
    EXPECT_EQ(lines[n - 4], " MAP_UPDATE:");
    EXPECT_EQ(lines[n - 2], "!" + std::string(55, '='));
    EXPECT_EQ(lines[n - 1], " ! End of Snap-shot");
    // No selected channel: the count alone; no channel: the label alone.
    EXPECT_NE(read_file("bare.snp").find(" ! MPGBS:  0\n    0\n ! PGBNAME:  0\n\n MAP_UPDATE:\n"),
              std::string::npos);

    clear_snapshot_records();
    const Ended read = read_snapshot("bare");
    ASSERT_FALSE(read.aborted) << read.out;
    EXPECT_EQ(int2_.NSS, 0);
    EXPECT_EQ(s7ph_.IMPH, 0);
}

// The step a snapshot records, read back: a timed snapshot is written right
// after its step; one that the front end asks for is written at the message
// exchange, where NSTEP already names the step to come while TIME is still
// that of the step just done.  Either way a resumed run must go on with the
// step after the saved state, at the saved time plus one step.
TEST_F(RoundTrip, TheRecordedStepIsTheStepOfTheSavedState) {
    struct Case {
        const char* when;
        bool manual;
        Int nstep;       // NSTEP at the write
        Int saved_step;  // the step of the state; TIME is its time
        Int recorded;
    };
    const Case cases[] = {
        {"timed, after step 250", false, 250, 250, 250},
        {"front end, at the exchange after step 250", true, 251, 250, 250},
        {"front end, in the end-of-run wait after step 2000", true, 2001, 2000, 2000},
        // Before the first step of a data start nothing has run: the writer
        // keeps NSTEP (the exchange refuses such a request, and no file is
        // written there).  The state after step 0 is that of step 0 like
        // any other.
        {"front end, before step 0", true, 0, 0, 0},
        {"front end, at the exchange after step 0", true, 1, 0, 0},
    };
    fnames_.MANSNAPNAME.assign("runtime");
    for (const Case& c : cases) {
        fill_varied_state();
        ctrl_.NSTEP = c.nstep;
        s1_.TIME = c.saved_step * s1_.DELT;
        fnames_.SNAPNAME.assign("timed");
        snpdat_.INCSNAP = kFalse;
        snpdat_.MANSNAP = to_logical(c.manual);
        fnames_.IUNIT = kBaseUnit;
        const Ended w = run_capturing([] { korva_writesnap__(); });
        snpdat_.MANSNAP = kFalse;
        ASSERT_FALSE(w.aborted) << c.when << "\n" << w.out;

        clear_snapshot_records();
        const Ended r = read_snapshot(c.manual ? "runtime" : "timed");
        ASSERT_FALSE(r.aborted) << c.when << "\n" << r.out;
        EXPECT_EQ(snpdat_.SNAP_IIISNP, c.recorded) << c.when;
        EXPECT_EQ(s1_.TIME, c.saved_step * 5.0e-5) << c.when;
        if (c.recorded == c.saved_step) {
            // The time and the step of the file agree.
            EXPECT_DOUBLE_EQ(snpdat_.SNAP_IIISNP * s1_.DELT, s1_.TIME) << c.when;
        }
    }
}

// ---------------------------------------------------------------- writer failures

TEST_F(RoundTrip, AFileThatCannotBeCompletedLeavesTheEarlierSnapshot) {
    ASSERT_FALSE(write_snapshot("keep").aborted);
    const std::string before = read_file("keep.snp");
    s1_.TIME = 0.5;  // a later snapshot of the same name

    // Files may not grow beyond 4 kB for this write.
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 4096;
    setrlimit(RLIMIT_FSIZE, &small);
    const Ended o = write_snapshot("keep");
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, old_handler);

    EXPECT_TRUE(o.aborted);
    EXPECT_TRUE(o.routine == "WRITESNP" || o.routine == "WRITESTORS" || o.routine == "WRITEMAP" ||
                o.routine == "WRITEDIM" || o.routine == "WRITEPARM")
        << o.routine;
    EXPECT_NE(o.out.find("Error occurred while writing"), std::string::npos) << o.out;
    EXPECT_EQ(read_file("keep.snp"), before);
    EXPECT_EQ(dir_.files(), std::vector<std::string>{"keep.snp"});
}

TEST_F(RoundTrip, ASnapshotThatCannotTakeItsNameIsRemoved) {
    fs::create_directory("taken.snp");  // the name is held by a folder
    const Ended o = write_snapshot("taken");
    EXPECT_TRUE(o.aborted);
    EXPECT_EQ(o.routine, "WRITESNP");
    EXPECT_NE(o.out.find("Could not replace taken.snp"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("Error occurred while writing snap file"), std::string::npos);
    EXPECT_TRUE(fs::is_directory("taken.snp"));
    EXPECT_EQ(dir_.files(), std::vector<std::string>{});
}

TEST_F(RoundTrip, RecordsThatCouldNotBeReadBackAreNotWritten) {
    ASSERT_FALSE(write_snapshot("guarded").aborted);
    const std::string before = read_file("guarded.snp");
    s0_.NBUS(2) = kMaxNodes + 1;
    const Ended o = write_snapshot("guarded");
    EXPECT_TRUE(o.aborted);
    EXPECT_EQ(o.routine, "WRITESNP");
    EXPECT_NE(o.out.find("Snapshot not written: subsystem 2: NBUS = 201 is outside 0..200"), std::string::npos)
        << o.out;
    EXPECT_EQ(read_file("guarded.snp"), before);
    EXPECT_EQ(dir_.files(), std::vector<std::string>{"guarded.snp"});
}

}  // namespace
