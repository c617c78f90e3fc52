// Blocks that keep a count or a state as a whole number in their storage:
// a value there that is not one of theirs (written by a damaged snapshot or
// set from the front end) ends the run under the block's name, one slot
// changed per case; the values the blocks write themselves run on.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "blocks/event_timed.h"
#include "blocks/logic_timers.h"
#include "blocks/pole_blocks.h"
#include "kernel/records.h"
#include "support/abort_capture.h"
#include "support/block_harness.h"

using namespace korva;
using korva::test::BlockHarness;
using korva::test::Claim;

namespace {

constexpr double kDelt = 50e-6;
constexpr Int kMaxInt = std::numeric_limits<Int>::max();

double mono(int n) {
    const Int trig = n == 1 ? 1 : 0;
    const double width = 10 * kDelt;
    return static_cast<double>(mono2_(&trig, &width));
}

double latch(int n) {
    const Int j = 1, k = 0, s = n == 1 ? 1 : 0, r = 0, clk = n % 2;
    Int q = 0, qb = 0;
    latck2_(&j, &k, &s, &r, &clk, &q, &qb);
    return static_cast<double>(q);
}

double pulses(int) {
    const Int mode = 0, iinterp = 0;
    const double tstart = 0.0, amp = 1.0, period = kDelt;  // a pulse, and a count, every step
    double out[2] = {};
    korva_xigen__(&mode, &iinterp, &tstart, &amp, &period, out);
    return out[0];
}

double pole(int n) {
    const Logical reset = kFalse, enable = n % 3 == 0 ? kFalse : kTrue, limit = kFalse;
    const double g = 1.0, t = 1e-3, x = 1.0, yinit = 0.0, lo = -1.0, hi = 1.0;
    return realpole_(&reset, &enable, &limit, &g, &t, &x, &yinit, &lo, &hi);
}

enum class Area { stor, stori };

struct Case {
    const char* routine;
    Claim claim;
    std::function<double(int)> call;
    Area area;
    int slot;      // of the block's claim in that area
    double value;  // the value written there
    bool refused;
};

}  // namespace

TEST(StoredState, ValuesOutsideTheBlocksRangeEndTheRun) {
    korva::test::use_console();
    const double nan = std::nan("");
    const Case cases[] = {
        {"MONO2", Claim{.stor = 2}, mono, Area::stor, 1, 2.0, true},
        {"MONO2", Claim{.stor = 2}, mono, Area::stor, 1, -1.0, true},
        {"MONO2", Claim{.stor = 2}, mono, Area::stor, 1, 0.5, true},
        {"MONO2", Claim{.stor = 2}, mono, Area::stor, 1, 1e30, true},
        {"MONO2", Claim{.stor = 2}, mono, Area::stor, 1, nan, true},
        {"MONO2", Claim{.stor = 2}, mono, Area::stor, 1, 1.0, false},
        {"LATCK2", Claim{.stor = 2}, latch, Area::stor, 1, 7.0, true},
        {"LATCK2", Claim{.stor = 2}, latch, Area::stor, 1, -1e300, true},
        {"LATCK2", Claim{.stor = 2}, latch, Area::stor, 1, 0.0, false},
        {"KORVA_XIGEN", Claim{.storf = 2, .stori = 1}, pulses, Area::stori, 1, -1.0, true},
        {"KORVA_XIGEN", Claim{.storf = 2, .stori = 1}, pulses, Area::stori, 1, kMaxInt, true},
        {"KORVA_XIGEN", Claim{.storf = 2, .stori = 1}, pulses, Area::stori, 1, kMaxInt - 1.0, false},
        {"REALPOLE", Claim{.storf = 5, .stori = 2}, pole, Area::stori, 1, -1.0, true},
        {"REALPOLE", Claim{.storf = 5, .stori = 2}, pole, Area::stori, 1, kMaxInt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.routine) + " slot " + std::to_string(c.slot) + " = " + std::to_string(c.value));
        BlockHarness h(kDelt, c.claim);
        h.run(4, c.call);
        if (c.area == Area::stor) {
            s2_.STOR(h.base().stor + c.slot) = c.value;
        } else {
            storage_.STORI(h.base().stori + c.slot - 1) = static_cast<Int>(c.value);
        }
        const korva::test::Ended e = korva::test::run_capturing([&] { h.run(1, c.call); });
        EXPECT_EQ(e.aborted, c.refused) << e.out;
        if (c.refused) {
            EXPECT_EQ(e.routine, c.routine);
            EXPECT_NE(e.out.find(std::string(c.routine) + ": a count or index kept in its storage"), std::string::npos)
                << e.out;
        }
    }
}
