// The power-electronic switch device, one call at a time, on a branch whose
// node voltages and current the test sets: its record, the pulse rules,
// timed pulses, turn-off, re-firing within the extinction time, breakover
// and breakdown, and the "Safety off" notice.  The switchings found inside
// a step by the network solution are covered with the real solution in
// rectifier_test.cpp.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "casefiles/records.h"
#include "kernel/records.h"
#include "network/pe_switch.h"
#include "network/records.h"
#include "network/switch_service.h"
#include "support/abort_capture.h"
#include "support/network_records.h"

using namespace korva;
using namespace korva::test;

namespace {

constexpr double kDelt = 50e-6;
constexpr Int kSs = 1;

// Arguments of one device call.
struct Args {
    Int brn = 1;
    double ron = 0.01, roff = 1e6;
    Int gate = 1;
    double tfire = 0.0;
    Int type = 1;
    bool flag = false;
    double fbv = 1e5, rwv = 1e5, vfd = 0.0, text = 0.0;
};

// A device on branch 1 (node 1 to node 2) of subsystem 1; its record is
// the first of the step: STORI(1..8), STORL(1..2), STORF(1..7), STOR(1..25).
class Device : public ::testing::Test {
protected:
    void SetUp() override {
        reset_network_records();
        s1_.DELT = kDelt;
        int2_.NSS = 1;
        s0_.NBUS(kSs) = 2;
        for (Int f : {1, 2}) {
            const Int b = ++int2_.NBR(kSs);
            branches_.IEF(b, kSs) = f;
            branches_.IET(b, kSs) = f == 1 ? 2 : 0;
            branches_.SWITCH(b, kSs) = kTrue;
            branches_.SWBR(++branches_.NSWBR(kSs), kSs) = b;
        }
    }

    static void at_step(Int n) {
        ctrl_.NSTEP = n;
        s1_.TIME = n * kDelt;
        s1_.DATAINIT = s1_.RUNINIT = to_logical(n == 0);
    }
    static void interpolate(bool on) { options_.INTERPOLATE(kSs) = to_logical(on); }
    // Branch 1 as the last solution left it.
    static void branch_state(double v, double i) {
        s0_.VNODE(1, kSs) = v;
        s0_.VNODE(2, kSs) = 0.0;
        branches_.CBR(1, kSs) = i;
    }
    // One call at the start of the step's storage.
    static void call(Args& a) {
        storage_.NSTORI = storage_.NSTORL = storage_.NSTORF = 1;
        s2_.NEXC = 0;
        const Logical flag = to_logical(a.flag);
        korva_peswitch2__(&kSs, &a.brn, &a.ron, &a.roff, &a.gate, &a.tfire, &a.type, &flag, &a.fbv, &a.rwv,
                          &a.vfd, &a.text);
    }
    // Set-up on step 0 with no voltage and no pulse.
    static void set_up(Args a) {
        at_step(0);
        branch_state(0.0, 0.0);
        a.gate = 0;
        call(a);
    }

    static double& st(int k) { return s2_.STOR(k); }  // STOR(s+k), s = 0
    static bool open() { return is_true(branches_.OPENBR(1, kSs)); }
    static Int iorv() { return int1_.IORV(1, kSs); }
    static double level() { return branches_.SWLVL(1, kSs); }
    static double hold(const Args& a) { return a.vfd / a.roff; }
};

}  // namespace

TEST_F(Device, SetUpMakesTheRecordTheSwitchingPassReads) {
    Args a;
    a.brn = -1;  // a negative number names the same branch
    a.ron = 0.02;
    a.roff = 5e5;
    a.vfd = 0.7;
    a.fbv = -3.0;
    a.rwv = 4.0;
    a.text = 150.0;
    a.flag = true;
    set_up(a);

    EXPECT_EQ(branches_.THISBR(1, kSs), 1);
    const auto& si = storage_.STORI;
    EXPECT_EQ(si(1), 11);  // 10 + thyristor
    EXPECT_EQ(si(2), 1);   // STORL index
    EXPECT_EQ(si(3), 1);   // STORF index
    EXPECT_EQ(si(5), kSs);
    EXPECT_EQ(si(6), 1);   // the magnitude of the branch number
    EXPECT_EQ(si(7), 0);   // no pulse
    EXPECT_EQ(si(8), 0);   // STOR base
    const auto& sf = storage_.STORF;
    EXPECT_EQ(sf(1), 0.0);
    EXPECT_DOUBLE_EQ(sf(2), 0.7 / 5e5);
    EXPECT_EQ(sf(3), 0.7);
    EXPECT_EQ(sf(4), 3.0);
    EXPECT_EQ(sf(5), 150.0);
    EXPECT_EQ(sf(7), -4.0);
    EXPECT_FALSE(is_true(storage_.STORL(1)));
    EXPECT_TRUE(is_true(storage_.STORL(2)));
    EXPECT_EQ(st(4), -2 * kDelt);
    EXPECT_EQ(st(15), -2 * kDelt);
    EXPECT_DOUBLE_EQ(st(6), 0.7 / 5e5);
    EXPECT_EQ(st(7), 0.7);
    EXPECT_EQ(st(14), 0.0);
    EXPECT_EQ(harm_branch__.BRANCH_R(1, kSs), 5e5);
    // Same claims on every call.
    EXPECT_EQ(storage_.NSTORI, 9);
    EXPECT_EQ(storage_.NSTORL, 3);
    EXPECT_EQ(storage_.NSTORF, 8);
    EXPECT_EQ(s2_.NEXC, 25);
    EXPECT_EQ(storage_.ISTORX, 1);

    // The branch starts open; its ON state carries the source that makes
    // the ON and OFF characteristics meet at VFD.
    EXPECT_TRUE(open());
    const auto& br = branches_;
    const double on_at_vfd = (0.7 + br.EBRON(1, kSs)) * br.GEQON(1, kSs);
    const double off_at_vfd = (0.7 + br.EBROFF(1, kSs)) * br.GEQOFF(1, kSs);
    EXPECT_NEAR(on_at_vfd, 0.7 / 5e5, 1e-15);
    EXPECT_NEAR(off_at_vfd, 0.7 / 5e5, 1e-15);

    // A second device, through the valve-group entry with one breakdown
    // voltage, takes the next record.
    Int ss = kSs, brn = 2, gate = 1, type = 0;
    double ron = 0.01, roff = 1e6, tfire = 0.0, vbrk = -5.0, vfd = 0.0, text = 0.0;
    korva_peswitch__(&ss, &brn, &ron, &roff, &gate, &tfire, &type, &vbrk, &vfd, &text);
    EXPECT_EQ(branches_.THISBR(2, kSs), 9);
    EXPECT_EQ(si(9), 10);
    EXPECT_EQ(si(10), 3);
    EXPECT_EQ(si(11), 8);
    EXPECT_EQ(si(16), 25);
    EXPECT_EQ(sf(8 + 3), 5.0);
    EXPECT_EQ(sf(8 + 6), -5.0);
    EXPECT_FALSE(is_true(storage_.STORL(4)));  // breakover is a failure
    EXPECT_EQ(s2_.NEXC, 50);
}

TEST_F(Device, GateAndTypeGiveThePulse) {
    struct Case {
        Int type, gate;
        Int pulse;
        Int type_after;
    };
    const std::vector<Case> cases = {
        {0, 0, 1, 0},  {0, 1, 1, 0},  {0, 2, -1, 2},  {-1, 2, -1, 2}, {1, 0, 0, 1},  {1, 1, 1, 1},
        {1, 2, -1, 1}, {2, 0, -1, 2}, {2, 1, 1, 2},   {3, 7, -1, 3},  {5, 2, -1, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " gate " << c.gate);
        SetUp();
        Args a;
        a.type = c.type;
        set_up(a);
        at_step(1);
        branch_state(0.0, 0.0);
        a.gate = c.gate;
        call(a);
        EXPECT_EQ(storage_.STORI(7), c.pulse);
        EXPECT_EQ(a.type, c.type_after);
    }

    // A diode's pulse has no instant.
    SetUp();
    Args d;
    d.type = 0;
    set_up(d);
    at_step(1);
    d.tfire = 20e-6;
    call(d);
    EXPECT_EQ(storage_.STORF(6), 0.0);
    EXPECT_EQ(st(4), -2 * kDelt);
}

TEST_F(Device, AFiringPulseWithItsInstantIsHandedToTheEventSearch) {
    // A step whose end minus DELT lies below (NSTEP - 1) * DELT in floating
    // point, where the network solution starts the step.
    Int n = 2;
    while ((n * kDelt - kDelt) >= (n - 1) * kDelt) ++n;
    const double step_start = (n - 1) * kDelt;
    const double time = n * kDelt;

    struct Case {
        const char* what;
        bool interpolate;
        double tfire;
        bool armed;      // timed check armed, else closed at once
        double instant;  // armed level
    };
    const std::vector<Case> cases = {
        {"20 us before the end", true, 20e-6, true, time - 20e-6},
        {"at the very start of the step", true, kDelt, true, step_start},
        {"a hair after the start", true, kDelt * (1 - 1e-12), true, time - kDelt * (1 - 1e-12)},
        {"interpolation off", false, 20e-6, false, 0.0},
        {"no instant", true, 0.0, false, 0.0},
        {"instant outside the step", true, 1.5 * kDelt, false, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        interpolate(c.interpolate);
        Args a;
        a.vfd = 0.1;
        set_up(a);
        at_step(n);
        branch_state(1.0, 1e-6);
        a.gate = 1;
        a.tfire = c.tfire;
        call(a);
        if (c.armed) {
            EXPECT_TRUE(open());
            EXPECT_EQ(iorv(), 8);
            EXPECT_EQ(level(), std::max(c.instant, step_start));
            EXPECT_GE(level(), step_start);  // never before the step's start
            EXPECT_LE(level(), time);
            EXPECT_EQ(st(4), level());
            EXPECT_EQ(st(14), 0.0);
        } else {
            EXPECT_FALSE(open());
            EXPECT_EQ(iorv(), -13);
            EXPECT_DOUBLE_EQ(level(), hold(a));
            EXPECT_EQ(st(10), time);
            EXPECT_EQ(st(14), 1.0);
        }
    }

    // A pulse on a device with too little forward voltage arms the
    // voltage check instead (with interpolation on).
    SetUp();
    interpolate(true);
    Args a;
    a.vfd = 0.1;
    set_up(a);
    at_step(n);
    branch_state(0.05, 0.0);
    a.tfire = 20e-6;
    call(a);
    EXPECT_TRUE(open());
    EXPECT_EQ(iorv(), 3);
    EXPECT_EQ(level(), 0.1);
}

TEST_F(Device, ATurnOffDeviceOpensAtTheBoundaryOrAtItsPulse) {
    struct Case {
        const char* what;
        bool interpolate;
        Int gate;
        double tfire;
        double current;
        bool opened;
        double off_at;  // s+11 when opened
        bool notice;
    };
    const double t = 10 * kDelt;
    const std::vector<Case> cases = {
        {"gate to 0, interpolation off", false, 0, 0.0, 1.0, true, t, false},
        {"gate to 0, interpolation on", true, 0, 0.0, 1.0, true, t, false},
        {"turn-off pulse with its instant", true, 2, 10e-6, 1.0, false, 0.0, false},
        {"turn-off pulse with its instant, interpolation off", false, 2, 10e-6, 1.0, true, t, false},
        {"current already below holding", true, 0, 0.0, -0.5, true, t - kDelt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        interpolate(c.interpolate);
        Args a;
        a.type = 2;  // GTO
        a.vfd = 0.5;
        set_up(a);
        Int ss = kSs, b = 1, chk = 6;
        double lvl = 0.0;
        korva_turnon__(&ss, &b, &chk, &lvl);
        at_step(10);
        branch_state(0.6, c.current);
        a.gate = c.gate;
        a.tfire = c.tfire;
        const Ended e = run_capturing([&] { call(a); });
        EXPECT_EQ(open(), c.opened);
        if (c.opened) {
            EXPECT_EQ(st(11), c.off_at);
            EXPECT_EQ(iorv(), 6);
        } else {
            EXPECT_EQ(iorv(), 8);
            EXPECT_DOUBLE_EQ(level(), t - 10e-6);
            EXPECT_EQ(st(15), level());
        }
        EXPECT_EQ(e.lines, c.notice ? std::vector<std::string>{"GTO:        Safety off: SS#  1   Br#    1"}
                                    : std::vector<std::string>{});
    }
}

TEST_F(Device, ForwardVoltageWithinTheExtinctionTimeFiresAgain) {
    struct Case {
        const char* what;
        bool conducted;
        int steps_after_off;  // of 50 us each
        bool fires;
    };
    const std::vector<Case> cases = {
        {"100 us after turn-off, TEXT 200 us", true, 2, true},
        {"300 us after turn-off", true, 6, false},
        {"never conducted", false, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        Args a;
        a.text = 200.0;
        set_up(a);
        Int n = 1;
        if (c.conducted) {
            at_step(n++);
            branch_state(1.0, 0.0);
            a.gate = 1;
            call(a);  // closes at once (interpolation off)
            ASSERT_FALSE(open());
        }
        at_step(n);
        const double off_at = n * kDelt;
        branch_state(-1.0, -0.001);
        a.gate = 0;
        call(a);  // current below holding: opens
        ASSERT_TRUE(open());
        if (c.conducted) {
            EXPECT_EQ(st(11), off_at);
        }
        for (int k = 1; k < c.steps_after_off; ++k) {
            at_step(++n);
            branch_state(-1.0, 0.0);
            call(a);
            ASSERT_TRUE(open());
        }
        at_step(++n);
        branch_state(1.0, 0.0);
        call(a);
        EXPECT_EQ(open(), !c.fires);
        if (c.fires) {
            EXPECT_EQ(iorv(), -13);
            EXPECT_EQ(st(10), n * kDelt - kDelt);
        }
    }
}

TEST_F(Device, BreakoverAndBreakdown) {
    struct Case {
        const char* what;
        Int gate;
        double v;
        bool flag;
        std::vector<std::string> lines;
        bool failed;
    };
    const std::string fwd = " Forward break down of power electronic switch";
    const std::string rev = " Reverse break down of power electronic switch";
    const std::string where = " Subsystem: 1 Branch# 1";
    const std::string fail = " Treated as a permanent failure of the device";
    const std::vector<Case> cases = {
        {"forward breakover is a failure", 0, 6.0, false, {fwd, where, fail}, true},
        {"forward breakover as an ordinary turn-on", 0, 6.0, true, {fwd, where}, false},
        {"reverse breakdown", 0, -6.0, false, {rev, where}, true},
        {"reverse breakdown with a firing pulse", 1, -6.0, true, {rev, where}, true},
        {"within both limits", 0, 4.9, false, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        Args a;
        a.fbv = 5.0;
        a.rwv = 5.0;
        a.flag = c.flag;
        set_up(a);
        at_step(1);
        branch_state(c.v, 0.0);
        a.gate = c.gate;
        const Ended e = run_capturing([&] { call(a); });
        EXPECT_EQ(e.lines, c.lines);
        EXPECT_EQ(st(24), c.failed ? 1.0 : 0.0);
        EXPECT_EQ(open(), c.lines.empty());
        if (c.lines.empty()) continue;
        EXPECT_EQ(iorv(), 6);

        // The following steps: a failed device stays on and ignores even a
        // turn-off pulse; a device that broke over as an ordinary turn-on
        // is watched again like any conducting device.
        interpolate(true);
        for (Int n = 2; n < 5; ++n) {
            at_step(n);
            branch_state(0.01, 1.0);
            a.gate = c.failed ? 2 : 0;
            const Ended later = run_capturing([&] { call(a); });
            EXPECT_TRUE(later.lines.empty());
            EXPECT_FALSE(open());
            EXPECT_EQ(st(14), 1.0);
            EXPECT_EQ(iorv(), c.failed ? 6 : -13);
            // The same claims whatever the device does.
            EXPECT_EQ(s2_.NEXC, 25);
            EXPECT_EQ(storage_.NSTORI, 9);
            EXPECT_EQ(storage_.NSTORF, 8);
            EXPECT_EQ(storage_.NSTORL, 3);
        }
    }
}

TEST_F(Device, SafetyOffIsReportedAtMostTwicePerDevice) {
    interpolate(true);
    Args a;
    a.vfd = 0.0;
    set_up(a);
    std::vector<std::string> lines;
    int openings = 0;
    for (Int n = 1; n <= 8; ++n) {
        at_step(n);
        // Closed: a current below holding at the boundary.  Open: forward
        // voltage with the gate on closes it at once.
        if (open()) {
            branch_state(1.0, 0.0);
        } else {
            branch_state(-0.2, -0.01);
            ++openings;
        }
        const Ended e = run_capturing([&] { call(a); });
        lines.insert(lines.end(), e.lines.begin(), e.lines.end());
        if (open()) {
            EXPECT_EQ(st(11), n * kDelt - kDelt);
            EXPECT_EQ(iorv(), 3);  // the gate is on: wait for forward voltage
        }
    }
    EXPECT_EQ(openings, 4);
    EXPECT_EQ(lines, (std::vector<std::string>{"Thyristor   Safety off: SS#  1   Br#    1",
                                               "Thyristor   Safety off: SS#  1   Br#    1 (Multiple)"}));
}

TEST_F(Device, AnEventAtTheEndOfTheLastStepIsRecordedByTheDevice) {
    for (const bool closed : {true, false}) {
        for (const Int type : {0, 1}) {
            SCOPED_TRACE(testing::Message() << (closed ? "closed" : "open") << " type " << type);
            SetUp();
            Args a;
            a.type = type;
            set_up(a);
            if (closed) {
                Int ss = kSs, b = 1, chk = 6;
                double lvl = 0.0;
                korva_turnon__(&ss, &b, &chk, &lvl);
            }
            at_step(4);
            branch_state(closed ? 0.01 : -1.0, closed ? 1.0 : 0.0);
            int1_.SWFRAC(1, kSs) = 1.0;
            a.gate = type == 0 ? 1 : 0;
            call(a);
            EXPECT_EQ(int1_.SWFRAC(1, kSs), 1.5);
            const double at = 4 * kDelt - kDelt;
            if (closed) {
                EXPECT_EQ(st(10), at);
                // A diode counts its forward voltage from its turn-on; a
                // thyristor from the forward voltage seen since its last
                // call (at the start of that call's interval here).
                EXPECT_EQ(st(21), type == 0 ? at : 4 * kDelt - 2.0 * kDelt);
            } else {
                EXPECT_EQ(st(11), at);
            }
        }
    }
}

TEST_F(Device, AnIdealOnStateConducts) {
    Args a;
    a.ron = 0.0;
    set_up(a);
    EXPECT_EQ(st(14), 0.0);
    at_step(1);
    branch_state(1.0, 0.0);
    call(a);
    EXPECT_FALSE(open());
    EXPECT_TRUE(is_true(branches_.IDEALBR(1, kSs)));
    EXPECT_EQ(st(14), 1.0);
}

TEST_F(Device, ARecordThatIsNoDeviceEndsTheRun) {
    struct Case {
        const char* what;
        Int istorx;
        std::string routine;
    };
    for (const Case& c : std::vector<Case>{{"outside the integer storage", 9999, "PESWITCH_DYN"},
                                           {"naming no branch", 1, "PESWITCH"}}) {
        SCOPED_TRACE(c.what);
        storage_.ISTORX = c.istorx;
        storage_.STORI(1) = 11;
        storage_.STORI(2) = 1;
        storage_.STORI(3) = 1;
        storage_.STORI(5) = kSs;
        storage_.STORI(6) = 7;  // above NBR
        const double t = 0.0;
        const Logical timed = kFalse;
        const Ended e = run_capturing([&] { korva_peswitch_dyn__(&t, &timed); });
        EXPECT_TRUE(e.aborted);
        EXPECT_EQ(e.routine, c.routine);
    }
}
