// The permanent-magnet machine in a network: open-circuit voltage and
// frequency from the magnet flux and the speed, the steady short-circuit
// current and torque against the steady state of its dq equations worked
// out here, the snubbers, a frozen rotor, an unconnected phase, and the
// data it refuses.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "breaker_network.h"
#include "kernel/driver.h"
#include "kernel/records.h"
#include "machine_fixture.h"
#include "models/pm_machine.h"
#include "models/records.h"
#include "network/records.h"
#include "network/sparse.h"
#include "support/abort_capture.h"

using namespace korva;
using korva::test::BreakerNetwork;

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kDelt = 50e-6;
constexpr Int kSs = 1;

// A 400 V, 100 A, 50 Hz machine.
struct PmData {
    double vrat = 0.4, irat = 0.1, wrat = 2 * kPi * 50;
    std::array<double, 7> x = {1.0, 1.2, 0.9, 1.1, 1.05, 1.25, 0.1};  // xd xq xmd xmq xkd xkq xls
    std::array<double, 3> r = {0.01, 0.02, 0.02};                      // rs rkd rkq
    double fldf = 1.0, rc = 2.0, kr = 100.0, ktc = 5.0;

    double vb() const { return vrat / std::sqrt(3.0); }
    double zb() const { return vb() / irat; }
    std::string records() const {
        std::ostringstream s;
        s.precision(17);
        s << vrat << ' ' << irat << ' ' << wrat << "\n";
        for (double v : x) s << v << ' ';
        s << "\n" << r[0] << ' ' << r[1] << ' ' << r[2] << "\n" << fldf << "\n" << rc << "\n" << kr << ' ' << ktc << "\n";
        return s.str();
    }
};

// Phase nodes 1, 2, 3; branches 1-3 the load (`load` ohm to ground),
// branches 4-6 the snubbers (set up by the machine).
std::string page(const PmData& d, double load) {
    std::ostringstream s;
    s.precision(17);
    s << "BRANCHES:\n";
    for (int k = 1; k <= 3; ++k) s << ' ' << k << " 0 R " << load << " /\n";
    for (int k = 1; k <= 3; ++k) s << ' ' << k << " 0 R 1.0 /\n";
    s << "DATADSD:\n" << d.records() << "DATADSO:\n";
    return s.str();
}

struct PmCall {
    std::array<Int, 3> nodes = {1, 2, 3};
    Int bra = 4, brb = 5, brc = 6;
    double w = 1.0, te = 0.0;
    void call() { pmmachine_(&kSs, nodes.data(), &bra, &brb, &brc, &w, &te); }
};

double slot(int k) { return storage_.STORF(1 + k); }  // s + k, s = 1

}  // namespace

// Steady state on a resistive wye load (or a short) at speed W: with the
// damper currents at rest and r = rs + R (R the load per phase in per unit
// of Z_b), the dq equations give
//   0 = -r i_d + W xq i_q,   0 = -r i_q - W (xd i_d + fldf),
// so i_d = -W^2 xq fldf / (W^2 xd xq + r^2) and i_q = r i_d / (W xq); the
// phase current peak is |i| irat, the terminal voltage peak R |i| V_b, the
// frequency W times rated and the torque (psi_d i_q - psi_q i_d)/2 with
// psi_d = xd i_d + fldf, psi_q = xq i_q.  The snubbers are plain resistors
// here (ktc 0), in parallel with the load.
TEST(PmMachine, SteadyStateOnAResistiveLoadFromItsDqEquations) {
    struct Case {
        double w, load_ohm;
    };
    for (const Case& k : {Case{1.0, 23.0}, Case{0.5, 23.0}, Case{0.8, 0.01}}) {
        SCOPED_TRACE("W " + std::to_string(k.w) + ", load " + std::to_string(k.load_ohm) + " ohm");
        PmData d;
        d.ktc = 0.0;
        BreakerNetwork net(page(d, k.load_ohm));
        PmCall c;
        c.w = k.w;
        const int steps = 30000;  // 1.5 s: the dampers come to rest
        const int window = 4000;  // the last 0.2 s
        double imax = 0.0, vmax = 0.0, prev = 0.0;
        int crossings = 0;
        for (int n = 0; n < steps; ++n) {
            net.step([&] { test::as_page_module("p.dta", [&] { c.call(); }); });
            const double i = branches_.CBR(1, kSs);
            if (n >= steps - window) {
                imax = std::max(imax, std::fabs(i));
                vmax = std::max(vmax, std::fabs(s0_.VNODE(1, kSs)));
                if (prev < 0.0 && i >= 0.0) ++crossings;
            }
            prev = i;
        }
        const double snubber = d.kr * d.zb();
        const double rload = 1.0 / (1.0 / k.load_ohm + 1.0 / snubber) / d.zb();
        const double w = k.w, xd = d.x[0], xq = d.x[1], fl = d.fldf;
        const double r = d.r[0] + rload;
        const double id = -w * w * xq * fl / (w * w * xd * xq + r * r);
        const double iq = r * id / (w * xq);
        const double imag = std::hypot(id, iq);
        // The load current is the machine current less the snubber's share.
        EXPECT_NEAR(imax / (imag * d.irat * rload * d.zb() / k.load_ohm), 1.0, 0.02);
        EXPECT_NEAR(vmax / (rload * imag * d.vb()), 1.0, 0.02);
        EXPECT_NEAR(crossings, 50.0 * w * 0.2, 1.0);
        const double te = ((xd * id + fl) * iq - xq * iq * id) * 0.5;
        EXPECT_NEAR(c.te / te, 1.0, 0.03);
        EXPECT_NEAR(slot(24) / imag, 0.0, 5e-3);  // i_kd at rest
    }
}

TEST(PmMachine, SetUpOfSnubbersNortonNodesAndRegistry) {
    PmData d;
    d.ktc = 0.0;  // no capacitor: plain resistors of kr Z_b
    BreakerNetwork net(page(d, 1.0e6));
    PmCall c;
    c.nodes = {1, 2, 0};
    c.w = 0.0;
    net.step([&] { test::as_page_module("p.dta", [&] { c.call(); }); });
    EXPECT_EQ(storage_.NSTORF, 1 + 30);
    for (Int b = 4; b <= 6; ++b) {
        EXPECT_FALSE(is_true(branches_.CAPACITR(b, kSs))) << b;
        EXPECT_NEAR(branches_.GEQ(b, kSs), 1.0 / (d.kr * d.zb()), 1e-12) << b;
    }
    EXPECT_TRUE(is_true(s0_.NORTF(1, kSs)));
    EXPECT_FALSE(is_true(s0_.NORTF(3, kSs)));
    ASSERT_EQ(harm_spec__.NHSPEC, 2);
    EXPECT_NEAR(harm_spec__.HSVAL(2, 1), d.x[0] * d.zb() / d.wrat, 1e-15);
    EXPECT_DOUBLE_EQ(slot(26), 1.0 / d.rc);
    EXPECT_DOUBLE_EQ(slot(15), 1.0 / (1.0 * 1.05 - 0.9 * 0.9));
    // W = 0: the angle stays where it is.
    for (int n = 0; n < 5; ++n) net.step([&] { test::as_page_module("p.dta", [&] { c.call(); }); });
    EXPECT_EQ(slot(17), 0.0);
    // With a capacitor: R C = ktc DELT.
    d.ktc = 5.0;
    BreakerNetwork net2(page(d, 1.0e6));
    PmCall c2;
    net2.step([&] { test::as_page_module("p.dta", [&] { c2.call(); }); });
    EXPECT_TRUE(is_true(branches_.CAPACITR(4, kSs)));
    const double rsn = d.kr * d.zb();
    EXPECT_NEAR(harm_branch__.BRANCH_C(4, kSs) * rsn, 5.0 * kDelt, 1e-15);
}

TEST(PmMachine, DataThatCannotMakeAMachineAreRefused) {
    struct Bad {
        const char* what;
        std::function<void(PmData&, PmCall&)> change;
        const char* routine;
        const char* says;
    };
    const std::vector<Bad> cases = {
        {"D determinant exactly 1e-10", [](PmData& d, PmCall&) { d.x = {1e-10, 1.2, 0.0, 1.1, 1.0, 1.25, 0.1}; },
         "PM_MACHINE", "Unrealistic D axis data"},
        {"Q determinant exactly 1e-10", [](PmData& d, PmCall&) { d.x = {1.0, 1e-10, 0.9, 0.0, 1.05, 1.0, 0.1}; },
         "PM_MACHINE", "Unrealistic Q axis data"},
        {"zero rated voltage", [](PmData& d, PmCall&) { d.vrat = 0.0; }, "PM_MACHINE", "rated"},
        {"negative rated current", [](PmData& d, PmCall&) { d.irat = -0.1; }, "PM_MACHINE", "rated"},
        {"zero xls", [](PmData& d, PmCall&) { d.x[6] = 0.0; }, "PM_MACHINE", "xls"},
        {"zero rc", [](PmData& d, PmCall&) { d.rc = 0.0; }, "PM_MACHINE", "rc"},
        {"zero kr", [](PmData& d, PmCall&) { d.kr = 0.0; }, "PM_MACHINE", "kr"},
        {"node out of range", [](PmData&, PmCall& c) { c.nodes[1] = 99; }, "PM_MACHINE", ""},
        {"snubber branch out of range", [](PmData&, PmCall& c) { c.brc = 99; }, "RCBRANCH", ""},
    };
    for (const Bad& b : cases) {
        SCOPED_TRACE(b.what);
        PmData d;
        PmCall c;
        b.change(d, c);
        BreakerNetwork net(page(d, 1.0e6));
        const test::Ended e =
            test::run_capturing([&] { net.step([&] { test::as_page_module("p.dta", [&] { c.call(); }); }); });
        EXPECT_TRUE(e.aborted);
        EXPECT_EQ(e.routine, b.routine) << e.out;
        EXPECT_NE(e.out.find(b.says), std::string::npos) << e.out;
    }
}

// A run resumed from a snapshot starts with factors that the run kernel
// forms before any model has run, from the Norton conductances of the saved
// step: the resumed waveforms of both machines are those of the run that
// never stopped, bit for bit.
TEST(PmMachine, BothMachinesResumeWithTheFactorsOfTheSavedStep) {
    struct Run {
        std::function<std::string()> page;
        std::function<void()> call;
    };
    const PmData pm;
    PmCall pc;
    const test::MachineData sm;
    test::MachineCall sc;
    const std::vector<Run> runs = {
        {[&] { return page(pm, 23.0); }, [&] { pc.call(); }},
        {[&] {
             return "BRANCHES:\n 1 0 R 50.0 /\n 2 0 R 50.0 /\n 3 0 R 50.0 /\nDATADSD:\n" + sm.records() + "DATADSO:\n";
         },
         [&] { sc.call(); }},
    };
    for (const Run& r : runs) {
        // The uninterrupted run.
        std::vector<double> want;
        {
            BreakerNetwork net(r.page());
            for (int n = 0; n < 500; ++n) {
                net.step([&] { test::as_page_module("p.dta", r.call); });
                if (n >= 400) want.push_back(s0_.VNODE(1, kSs));
            }
        }
        // The same run, its factors rebuilt after step 399 as the run kernel
        // rebuilds them for a resumed run (the Norton conductances of the
        // step are cleared first, as a new process finds them; the start
        // node of the next factorisation is the saved step's, as the
        // snapshot holds it).
        BreakerNetwork net(r.page());
        std::vector<double> got;
        for (int n = 0; n < 500; ++n) {
            if (n == 400) {
                for (Int node = 1; node <= 3; ++node) s0_.GNORT(node, kSs) = 0.0;
                korva::rebuild_factors_after_snapshot();
                net.resume_as_from_snapshot();
            }
            net.step([&] { test::as_page_module("p.dta", r.call); });
            if (n >= 400) got.push_back(s0_.VNODE(1, kSs));
        }
        ASSERT_EQ(got.size(), want.size());
        for (std::size_t k = 0; k < got.size(); ++k) EXPECT_EQ(got[k], want[k]) << k;
    }
}
