// Timed orders and pre-insertion sequencing step by step: the outputs of
// korva_tbreak__, korva_tfault__ and the four pre-insertion sequencers for
// given order and signal schedules, their storage claims, and the ends of
// the run on equal times.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "kernel/records.h"
#include "kernel/storage_claim.h"
#include "models/breakers.h"
#include "support/abort_capture.h"

using namespace korva;

namespace {

// Step n of a run from data (or, with `resumed`, the first step of a run
// resumed from a snapshot at that step), with the storage pointers as the
// time step leaves them before the case's routines and one slot of each
// storage array claimed by an earlier component.
void start_step(int n, double delt, bool resumed = false) {
    s1_.DELT = delt;
    s1_.TIME = n * delt;
    s1_.DATAINIT = to_logical(n == 0 && !resumed);
    s1_.RUNINIT = to_logical(n == 0 || resumed);
    s2_.NEXC = 0;
    storage_.NSTORI = storage_.NSTORF = 1;
    claim_stor(1);
    claim_stori(1);
    claim_storf(1);
}

void clear_storage() {
    s2_.STOR.fill(0.0);
    storage_.STORI.fill(0);
    storage_.STORF.fill(0.0);
    io_.IUOUT = 6;
}

}  // namespace

// ---------------------------------------------------------------------------
// korva_tbreak__ and korva_tfault__ with a step of 1/64 s, so that the
// instants below are exact: 0.125 s is step 8, 0.375 s step 24.

namespace {

struct TimedCase {
    const char* what;
    double t1, t2;
    Int irep;
    std::function<Int(int n)> tbreak;  // expected output of korva_tbreak__ at step n
};

constexpr double kStep = 1.0 / 64.0;

}  // namespace

TEST(TimedOrder, OutputsFollowTheirTimesInBothModes) {
    const std::vector<TimedCase> cases = {
        {"one shot, on at T1, off at T2", 0.125, 0.375, 0, [](int n) { return n >= 8 && n < 24 ? 1 : 0; }},
        {"one shot, T1 > T2: on before T2 and from T1 on", 0.375, 0.125, 0,
         [](int n) { return n < 8 || n >= 24 ? 1 : 0; }},
        {"IREP other than 1 is one shot", 0.125, 0.375, 2, [](int n) { return n >= 8 && n < 24 ? 1 : 0; }},
        {"repeating with period T2: on from T1 to T2 of every period", 0.125, 0.375, 1,
         [](int n) { return n % 24 >= 8 ? 1 : 0; }},
        {"repeating, T1 > T2: period T1, on for the first T2 of it", 0.375, 0.125, 1,
         [](int n) { return n % 24 < 8 ? 1 : 0; }},
    };
    for (const TimedCase& c : cases) {
        for (bool fault : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (fault ? " (korva_tfault__)" : " (korva_tbreak__)"));
            clear_storage();
            std::string got, want;
            for (int n = 0; n <= 100; ++n) {
                start_step(n, kStep);
                Int out = -1;
                if (fault) {
                    korva_tfault__(&c.t1, &c.t2, &c.irep, &out);
                } else {
                    korva_tbreak__(&c.t1, &c.t2, &c.irep, &out);
                }
                EXPECT_EQ(s2_.NEXC, 2) << "step " << n;
                got += static_cast<char>('0' + out);
                want += static_cast<char>('0' + (fault ? 1 - c.tbreak(n) : c.tbreak(n)));
            }
            EXPECT_EQ(got, want);
        }
    }
}

TEST(TimedOrder, RepeatingExampleOfOneTenthAndThreeTenths) {
    // T1 = 0.1, T2 = 0.3 with a step of 1/1000 s: on from 0.1 to 0.3, off at
    // 0.3, on again from 0.4; the next period starts where the previous
    // period's off instant was found.
    clear_storage();
    const double t1 = 0.1, t2 = 0.3;
    const Int irep = 1;
    std::vector<double> rises, falls;
    Int last = 0;
    for (int n = 0; n <= 1000; ++n) {
        start_step(n, 1e-3);
        Int out = -1;
        korva_tbreak__(&t1, &t2, &irep, &out);
        if (out != last) (out == 1 ? rises : falls).push_back(s1_.TIME);
        last = out;
    }
    ASSERT_GE(rises.size(), 3u);
    ASSERT_GE(falls.size(), 3u);
    EXPECT_NEAR(rises[0], 0.1, 1.5e-3);
    EXPECT_NEAR(falls[0], 0.3, 1.5e-3);
    EXPECT_NEAR(rises[1], 0.4, 1.5e-3);
    EXPECT_NEAR(falls[1], 0.6, 2.5e-3);
    EXPECT_NEAR(rises[2], 0.7, 2.5e-3);
}

TEST(TimedOrder, EqualTimesEndTheRun) {
    const double t = 0.2;
    const Int irep = 0;
    for (int n : {0, 3}) {
        SCOPED_TRACE(n);
        clear_storage();
        start_step(n, kStep);
        Int out = -1;
        const test::Ended e = test::run_capturing([&] { korva_tbreak__(&t, &t, &irep, &out); });
        EXPECT_TRUE(e.aborted);
        EXPECT_EQ(e.routine, "TBREAK");
        EXPECT_TRUE(test::has_block(e.lines, {" ERROR: Breaker on/off times are the same"})) << e.out;
    }

    // korva_tfault__: 0 on the first step of a start from data, without a
    // slot; the end of the run on the next step, and on the first step of a
    // resumed run.
    clear_storage();
    start_step(0, kStep);
    Int out = -1;
    test::Ended e = test::run_capturing([&] { korva_tfault__(&t, &t, &irep, &out); });
    EXPECT_FALSE(e.aborted);
    EXPECT_EQ(out, 0);
    EXPECT_EQ(s2_.NEXC, 1);
    for (bool resumed : {false, true}) {
        SCOPED_TRACE(resumed ? "resumed run" : "second step");
        start_step(resumed ? 7 : 1, kStep, resumed);
        e = test::run_capturing([&] { korva_tfault__(&t, &t, &irep, &out); });
        EXPECT_TRUE(e.aborted);
        EXPECT_EQ(e.routine, "TFAULT");
        EXPECT_TRUE(test::has_block(e.lines, {" ERROR: Fault duration is zero"})) << e.out;
    }
}

// ---------------------------------------------------------------------------
// Pre-insertion sequencing with a step of 0.25 s; the close delays are
// T1 = 0.5 s (two steps) and T2 = 1.0 s (four steps), the time-out 0.5 s.

namespace {

enum class Sequencer { single, single_timed_option, three_phase, three_phase_timed_option };

struct SequenceCase {
    const char* what;
    Sequencer kind;
    Int imode;
    std::string iopen;  // order at each step: digits, '2' is an open order of 2
    std::string sig;    // '+' or '-': sign of the signal at each step (all phases)
    std::string out1;   // expected close order of the first contact
    std::string out2;   // expected close order of the second contact
};

constexpr double kSeqStep = 0.25;
constexpr double kT1 = 0.5;
constexpr double kT2 = 1.0;
constexpr double kTopen = 0.5;

// Runs one sequencer over the schedule and returns its outputs per step
// (three-phase: phase A's contacts; all phases get the same schedule).
void run_sequence(const SequenceCase& c, std::string& out1, std::string& out2) {
    clear_storage();
    for (std::size_t n = 0; n < c.iopen.size(); ++n) {
        start_step(static_cast<int>(n), kSeqStep);
        const Int iopen = c.iopen[n] - '0';
        const double sig = c.sig[n] == '+' ? 3.0 : -3.0;
        const Int nstori = storage_.NSTORI, nstorf = storage_.NSTORF;
        Int o[6] = {-1, -1, -1, -1, -1, -1};
        int claim = 2;
        switch (c.kind) {
            case Sequencer::single:
                preinsert1_(&iopen, &kT1, &kT2, &sig, &o[0], &o[3]);
                break;
            case Sequencer::single_timed_option:
                preinsert11_(&iopen, &c.imode, &kT1, &kT2, &kTopen, &sig, &o[0], &o[3]);
                break;
            case Sequencer::three_phase:
                preinsert3_(&iopen, &kT1, &kT1, &kT1, &kT2, &kT2, &kT2, &sig, &sig, &sig, &o[0], &o[1], &o[2], &o[3],
                            &o[4], &o[5]);
                claim = 4;
                break;
            case Sequencer::three_phase_timed_option:
                preinsert33_(&iopen, &c.imode, &kT1, &kT1, &kT1, &kT2, &kT2, &kT2, &kTopen, &sig, &sig, &sig, &o[0],
                             &o[1], &o[2], &o[3], &o[4], &o[5]);
                claim = 4;
                break;
        }
        EXPECT_EQ(storage_.NSTORI, nstori + claim) << "step " << n;
        EXPECT_EQ(storage_.NSTORF, nstorf + claim) << "step " << n;
        // The previous order is kept as 0 or 1.
        EXPECT_EQ(storage_.STORI(nstori), iopen != 0 ? 1 : 0) << "step " << n;
        if (claim == 4) {
            EXPECT_EQ(o[1], o[0]);
            EXPECT_EQ(o[2], o[0]);
            EXPECT_EQ(o[4], o[3]);
            EXPECT_EQ(o[5], o[3]);
        }
        out1 += static_cast<char>('0' + o[0]);
        out2 += static_cast<char>('0' + o[3]);
    }
}

}  // namespace

TEST(PreinsertionSequence, ContactsFollowTheOrderTheDelaysAndTheSignal) {
    const std::vector<SequenceCase> rows = {
        {"closed from the first step: both contacts closed at once", Sequencer::single, 0, "000000", "++++++",
         "111111", "111111"},
        {"open from the first step: both open, reversals do not matter", Sequencer::single, 0, "111111",
         "+-+-+-", "000000", "000000"},
        {"close order on step 2: first contact after T1, second after T2", Sequencer::single, 0, "11000000",
         "++++++++", "00001111", "00000011"},
        {"an open order of 2 followed by a close order is delayed alike", Sequencer::single, 0, "22000000",
         "++++++++", "00001111", "00000011"},
        {"open order on step 3: first contact at once, second at the first reversal after it", Sequencer::single,
         0, "00011111", "++---++-", "11100000", "11111000"},
        {"a reversal on the step of the open order does not count", Sequencer::single, 0, "0001111", "++-----",
         "1110000", "1111111"},
        {"re-closing restarts the delays", Sequencer::single, 0, "0011000000", "++++-+++++", "1100001111",
         "1111000011"},
        {"timed option not chosen: opens on the reversal", Sequencer::single_timed_option, 0, "00011111",
         "++---++-", "11100000", "11111000"},
        {"timed option: second contact opens TOPEN after the open order", Sequencer::single_timed_option, 1,
         "0011111", "+-+-+-+", "1100000", "1111000"},
        {"timed option: the close sequence as without it", Sequencer::single_timed_option, 1, "11000000",
         "++++++++", "00001111", "00000011"},
        {"three phases: the same steps per phase", Sequencer::three_phase, 0, "110000001111", "+++++++++-++",
         "000011110000", "000000111000"},
        {"three phases, timed: the time-out opens all second contacts", Sequencer::three_phase_timed_option, 1,
         "0011111", "+++++++", "1100000", "1111000"},
        {"three phases, timed option not chosen", Sequencer::three_phase_timed_option, 0, "0011111", "++++-++",
         "1100000", "1111000"},
    };
    for (const SequenceCase& c : rows) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(c.iopen.size(), c.sig.size());
        std::string out1, out2;
        run_sequence(c, out1, out2);
        EXPECT_EQ(out1, c.out1);
        EXPECT_EQ(out2, c.out2);
    }
}

TEST(PreinsertionSequence, EachPhaseOpensOnItsOwnReversal) {
    clear_storage();
    // Close order on step 2 with close delays of 0.25 s to 1.5 s for the
    // six contacts, then an open order on step 9; phase A reverses on
    // step 10, phase B on step 12, phase C never.
    const double t[6] = {0.25, 0.5, 0.75, 1.0, 1.25, 1.5};
    const std::string iopen = "1100000001111";
    const std::string sa = "++++++++++-++";
    const std::string sb = "++++++++++++-";
    const std::vector<std::string> want = {"0001111110000", "0000111110000", "0000011110000",
                                           "0000001111000", "0000000111110", "0000000011111"};
    std::vector<std::string> got(6);
    for (std::size_t n = 0; n < iopen.size(); ++n) {
        start_step(static_cast<int>(n), kSeqStep);
        const Int order = iopen[n] - '0';
        const double a = sa[n] == '+' ? 1.0 : -1.0;
        const double b = sb[n] == '+' ? 1.0 : -1.0;
        const double c = 1.0;
        Int o[6];
        preinsert3_(&order, &t[0], &t[1], &t[2], &t[3], &t[4], &t[5], &a, &b, &c, &o[0], &o[1], &o[2], &o[3], &o[4],
                    &o[5]);
        for (int k = 0; k < 6; ++k) got[k] += static_cast<char>('0' + o[k]);
    }
    for (int k = 0; k < 6; ++k) EXPECT_EQ(got[k], want[k]) << "OUT" << k + 1;
}
