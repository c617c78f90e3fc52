// A run resumed from a snapshot refuses the numbers case code hands a model
// that the first step of a start from data refuses: on its first step each
// model checks its subsystem, nodes and branches as its set-up does, before
// it reads anything through them, and the refusal names the snapshot and
// the record of it that the number came from.
//
// Subsystem 1 has four nodes and three branches: 1-2 (R), 3-0 (a switch),
// 4-0 (R).  Each row is a call with one number outside the network, made on
// the first step of a start from data and on the first step of a run
// resumed from the snapshot model.snp.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "apparatus_network.h"
#include "casefiles/records.h"
#include "kernel/records.h"
#include "machine_fixture.h"
#include "models/branch_sources.h"
#include "models/breakers.h"
#include "models/highpass_filter.h"
#include "models/pm_machine.h"
#include "models/source_impedance.h"
#include "models/sources.h"
#include "models/valve_group.h"
#include "network/tsat21.h"
#include "support/abort_capture.h"

using namespace korva;
using namespace korva::test;

namespace {

constexpr Int kSs = kAppSs;
const std::string kResumed = " The run resumed from snapshot file model.snp";

std::string node_from_map(Int n) { return " Its MAP record (the node map) gives the node number " + std::to_string(n); }

// The network of every row; returns the branch numbers.
std::array<Int, 3> network() {
    new_app_network(4, 50e-6);
    return {app_branch(1, 2, 10.0), app_switch_branch(3, 0, 1e-6), app_branch(4, 0, 100.0)};
}

void machine_on(Int na, Int nb, Int nc) {
    MachineCall m;
    m.na = na, m.nb = nb, m.nc = nc;
    m.call();
}

void pm_machine_on(std::array<Int, 3> nodes) {
    const Int none = 0;
    const double w = 1.0;
    double te = 0.0;
    pmmachine_(&kSs, nodes.data(), &none, &none, &none, &w, &te);
}

void filter_on(Int np, Int nn) {
    const double f0 = 50.0, fn = 250.0, qf = 10.0, qmvar = 1.0, vkv = 1.0;
    double i = 0.0;
    hp15_(&kSs, &np, &nn, &f0, &fn, &qf, &qmvar, &vkv, &i);
}

void source_on(Int na, Int nb, Int nc) {
    const Int nz = 0, none = 0, imode = 0, izero = 0;
    const double z1 = 1.0, phi1 = 80.0, rn = 10.0, z0 = 1.0, phi0 = 80.0, fbase = 50.0, freq = 50.0, emag = 1.0,
                 tmag = 0.0, k = 1.0, ph = 0.0, vbase = 1.0, sbase = 1.0, vref = 1.0, vmbase = 1.0, t = 0.01;
    double p, q, e, phout, ia, ib, ic;
    esys65_(&kSs, &na, &nb, &nc, &nz, &kSs, &none, &none, &none, &z1, &phi1, &rn, &z0, &phi0, &fbase, &freq, &imode,
            &emag, &tmag, &k, &k, &k, &ph, &vbase, &sbase, &vref, &vmbase, &t, &t, &vref, &t, &t, &izero, &p, &q, &e,
            &phout, &ia, &ib, &ic);
}

void valve_group_on(Int na, Int nb, Int nc) {
    const Int b = 2, iblk = 1, kp = 0, mode = 0;
    const double aord = 0.5, gp = 10.0, gi = 100.0, f0 = 50.0, ron = 0.01, roff = 1e6, vfd = 0.0, vbrk = 1e6,
                 text = 0.0;
    double alpha, gamma;
    g6p200_(&kSs, &na, &nb, &nc, &b, &b, &b, &b, &b, &b, &aord, &gp, &gi, &f0, &iblk, &kp, &mode, &alpha, &gamma, &ron,
            &roff, &vfd, &vbrk, &text);
}

void breaker_on(Int brn) {
    const double ron = 0.01, roff = 1e6;
    const Int immed = 0, icmd = 1;
    korva_breaker__(&kSs, &brn, &ron, &roff, &immed, &icmd);
}

void three_phase_source_on(Int bra, Int brb, Int brc) {
    const double mag = 1.0, w = 314.0, phase = 0.0, tramp = 0.0;
    ebr3p2_(&kSs, &bra, &brb, &brc, &mag, &w, &phase, &tramp);
}

void source_record_on(Int brn) {
    const double tramp = 0.0, mag = 1.0, freq = 50.0, phase = 0.0;
    const Logical ac = kTrue;
    korva_1pvsrc__(&kSs, &brn, &tramp, &ac, &mag, &freq, &phase);
}

void saturable_transformer_on(Int a1, Int b1, Int c1) {
    const Int zero = 0, enable = 1;
    const double s = 100.0, v = 100.0, xair = 0.2, vknee = 1.25, f = 50.0, tc = 1.0, imag = 0.01, nll = 0.0;
    tsat21_(&a1, &zero, &b1, &zero, &c1, &zero, &kSs, &s, &v, &xair, &vknee, &f, &tc, &imag, &nll, &enable);
}

struct Row {
    const char* what;
    std::string routine;
    std::function<void(const std::array<Int, 3>& br)> call;
    std::vector<std::string> refusal;  // the model's own lines, consecutive
    std::string record_line;           // what the resumed run adds after the snapshot line
};

const std::string kNode5 = "Current Node# (    5 ) > max Node#    4 in SS  1";
const std::string kBranch4 = "Current Branch# (    4 ) > max Br#    3 in SS  1";

const std::vector<Row> kRows = {
    {"synchronous machine, a terminal beyond the subsystem", "NEWSNC", [](auto&) { machine_on(1, 2, 5); },
     {kNode5}, node_from_map(5)},
    {"permanent-magnet machine, a node beyond the subsystem", "PM_MACHINE",
     [](auto&) { pm_machine_on({1, 5, 3}); }, {kNode5}, node_from_map(5)},
    {"high-pass filter, a node beyond the subsystem", "HP15", [](auto&) { filter_on(5, 0); }, {kNode5},
     node_from_map(5)},
    {"source with impedance, a terminal beyond the subsystem", "ESYS65", [](auto&) { source_on(1, 2, 5); },
     {kNode5}, node_from_map(5)},
    {"valve group, a node beyond the subsystem", "G6P200", [](auto&) { valve_group_on(1, 2, 5); }, {kNode5},
     node_from_map(5)},
    {"saturable transformer, no winding in the subsystem", "OUTMSG",
     [](auto&) { saturable_transformer_on(5, 6, 0); },
     {" TSAT21: none of the three windings is in use in subsystem 1, which has 4 nodes:",
      " winding nodes A 5 0, B 6 0, C 0 0; a winding needs two nodes of 0 to 4, not both 0."},
     " Its MAP record (the node map) gives these winding nodes"},
    {"breaker on a branch without the switch attribute", "BREAKER", [](auto& br) { breaker_on(br[0]); },
     {"Branch#    1 does not have a switch attribute.", "FROM and TO Nodes:     1     2"}, ""},
    {"three-phase branch source, a branch beyond the subsystem", "EBR3P2",
     [](auto& br) { three_phase_source_on(br[0], br[1], 4); }, {kBranch4}, ""},
    {"source with a record, a branch beyond the subsystem", "1PVSRC", [](auto&) { source_record_on(4); },
     {kBranch4}, ""},
};

class ResumedRunChecks : public ::testing::Test {
protected:
    void SetUp() override { use_console(); }
    // The other tests step starts from data.
    void TearDown() override { assorc_.STARTSRC = "DATA"; }
};

}  // namespace

TEST_F(ResumedRunChecks, TheFirstStepRefusesWhatAStartFromDataRefusesAndNamesTheSnapshot) {
    for (const Row& r : kRows) {
        for (const bool resumed : {false, true}) {
            SCOPED_TRACE(std::string(r.what) + (resumed ? ", resumed" : ", from data"));
            const std::array<Int, 3> br = network();
            assorc_.STARTSRC = resumed ? "SNAP" : "DATA";
            fnames_.MAPSNAP = resumed ? "model.snp" : "case.map";
            const Ended e = run_capturing([&] { app_step(resumed ? 5 : 0, [&] { r.call(br); }, resumed); });
            ASSERT_TRUE(e.aborted) << e.out;
            EXPECT_EQ(e.routine, r.routine);
            std::vector<std::string> want = r.refusal;
            if (resumed) {
                want.push_back(kResumed);
                if (!r.record_line.empty()) want.push_back(r.record_line);
            }
            EXPECT_TRUE(has_block(e.lines, want)) << e.out;
            if (!resumed) {
                EXPECT_EQ(e.out.find("resumed from snapshot"), std::string::npos) << e.out;
            }
        }
    }
}
