// Chatter detection: sign-alternating changes of node voltages and branch
// currents from one step end to the next are counted; the sixth sets the
// subsystem's chatter flag and gives a notice once per node or branch when
// the screen plot is on or the front end is linked.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "casefiles/records.h"
#include "circuits.h"
#include "kernel/records.h"
#include "network/records.h"
#include "network/routines.h"
#include "network/switching.h"
#include "support/abort_capture.h"

using namespace korva;
using namespace korva::test;

namespace {

const std::string kVoltageNotice = "Voltage chatter:        SS#  1 Node#    2";
const std::string kCurrentNotice = "Current chatter:        SS#  1   Br#    3";

// Node 2 of subsystem 1 (branch 3 for currents) goes from `from` to `to`;
// every other node and branch stays at 0.
std::vector<std::string> detect(Int mode, double from, double to) {
    if (mode == 1) {
        s0_.VNODE(2, 1) = from;
        spcial_.VSOL(2) = to;
    } else {
        branches_.CBR(3, 1) = from;
        spcial_.CBRSOL(3) = to;
    }
    const Int ss = 1;
    const Ended e = run_capturing([&] { chatdt_(&ss, &mode); });
    EXPECT_FALSE(e.aborted);
    std::vector<std::string> lines;
    for (const std::string& l : e.lines) {
        if (!l.empty()) lines.push_back(l);
    }
    return lines;
}

Int count(Int mode) { return mode == 1 ? clvi_.NCHV(2, 1) : clvi_.NCHC(3, 1); }

void fresh(bool plot, bool linked) {
    new_subsystem(3);
    int2_.NBR(1) = 4;
    for (Int i = 1; i <= 3; ++i) clvi_.REPV(i, 1) = kTrue;
    for (Int i = 1; i <= 4; ++i) clvi_.REPC(i, 1) = kTrue;
    outppp_.PLOTON = to_logical(plot);
    nivlov3_.LINKED = to_logical(linked);
}

}  // namespace

// 100, 101, 100, 101 ... with CHATTER_LEVEL 0.001: counts 1, -2, 3, -4, 5,
// and the sixth change sets the flag (count back to 0).  The notice comes
// once per run and node or branch, and only with the screen plot or the
// front end.
TEST(Chatter, TheSixthAlternationSetsTheFlag) {
    struct Case {
        const char* name;
        Int mode;
        bool plot, linked;
        std::string notice;  // empty: none expected
    };
    const std::vector<Case> cases = {
        {"voltage, plot on", 1, true, false, kVoltageNotice},
        {"voltage, linked", 1, false, true, kVoltageNotice},
        {"voltage, console only", 1, false, false, ""},
        {"current, plot on", 2, true, false, kCurrentNotice},
        {"current (any mode but 1 and 3), linked", 7, false, true, kCurrentNotice},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fresh(c.plot, c.linked);
        const std::vector<int> counts = {1, -2, 3, -4, 5, 0};
        double v = 100.0;
        for (std::size_t k = 0; k < counts.size(); ++k) {
            const std::vector<std::string> lines = detect(c.mode, v, v == 100.0 ? 101.0 : 100.0);
            v = v == 100.0 ? 101.0 : 100.0;
            EXPECT_EQ(count(c.mode), counts[k]) << "change " << k + 1;
            const bool last = k + 1 == counts.size();
            EXPECT_EQ(is_true(temp1_.ICHAT(1)), last) << "change " << k + 1;
            if (last && !c.notice.empty()) {
                EXPECT_EQ(lines, std::vector<std::string>{c.notice});
            } else {
                EXPECT_TRUE(lines.empty()) << lines.front();
            }
        }
        // While the flag is set nothing is counted.
        detect(c.mode, 100.0, 101.0);
        EXPECT_EQ(count(c.mode), 0);
        // Chattering again later: flagged again, not reported again.
        temp1_.ICHAT(1) = kFalse;
        std::vector<std::string> all;
        for (int k = 0; k < 6; ++k) {
            for (const std::string& l : detect(c.mode, v, v == 100.0 ? 101.0 : 100.0)) all.push_back(l);
            v = v == 100.0 ? 101.0 : 100.0;
        }
        EXPECT_TRUE(is_true(temp1_.ICHAT(1)));
        EXPECT_TRUE(all.empty());
    }
}

// Alternations within CHATTER_LEVEL, or changes in one direction, never
// build up a count; mode 3 looks at nothing.
TEST(Chatter, SmallOrSteadyChangesAreNotChatter) {
    fresh(true, false);
    double v = 100.0;
    for (int k = 0; k < 20; ++k) {
        const double to = v == 100.0 ? 100.0015 : 100.0;  // half the change is 0.00075 < 0.001
        EXPECT_TRUE(detect(1, v, to).empty());
        EXPECT_EQ(std::abs(count(1)), 1);
        v = to;
    }
    for (int k = 0; k < 20; ++k) detect(1, k, k + 1.0);
    EXPECT_EQ(count(1), 1);
    EXPECT_FALSE(is_true(temp1_.ICHAT(1)));
    const Int before = count(1);
    detect(3, 100.0, 0.0);
    EXPECT_EQ(count(1), before);
}

// Through the network step with chatter detection on: a node driven to
// 100, 101, 100, 101 ... kV from step to step is reported at the sixth
// alternation, at step 6.
TEST(Chatter, DetectedThroughTheStep) {
    for (const bool plot : {true, false}) {
        SCOPED_TRACE(plot ? "plot on" : "plot off");
        new_subsystem(1);
        options_.DETECT_CHATTER(1) = kTrue;
        outppp_.PLOTON = to_logical(plot);
        clvi_.REPV(1, 1) = kTrue;
        clvi_.REPC(1, 1) = kTrue;
        add_rl(1, 0, 1.0, 0.0);
        for (Int n = 0; n <= 8; ++n) {
            at_step(n);
            s0_.CNORT(1, 1) = n % 2 == 0 ? 100.0 : 101.0;
            if (n == 0) s0_.CNORT(1, 1) = 100.0;
            const Ended e = run_capturing([] { intsolvi_(); });
            const int notices = count_containing(e.lines, "Voltage chatter:        SS#  1 Node#    1");
            // Steps 0 and 1 rise (0 -> 100 -> 101 counts 1, 1); then
            // -2, 3, -4, 5 and the sixth alternation at step 6.
            EXPECT_EQ(notices, plot && n == 6 ? 1 : 0) << "step " << n;
            EXPECT_EQ(count_containing(e.lines, "Current chatter"), 0) << "step " << n;
        }
    }
}
