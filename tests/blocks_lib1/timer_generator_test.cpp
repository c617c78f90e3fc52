// The delay-on timer and the signal generator.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "blocks/timer_generator.h"
#include "kernel/records.h"
#include "support/abort_capture.h"
#include "support/block_harness.h"

using namespace korva;
using korva::test::BlockHarness;
using korva::test::Claim;

namespace {

constexpr double kDelt = 1.0 / 16384.0;  // binary exact: TDLY and TON of whole steps are exact
// Neither level is 0, so an output left at 0 matches neither and shown() prints it as '?' instead
// of passing it off as off.
constexpr double kOff = -1.0, kOn = 5.0;

// Runs the timer over a pattern of A (B = 0), returning its outputs.
std::vector<double> timer_run(double tdly_steps, double ton_steps, const std::vector<double>& a) {
    // The durations come in whole steps and B stays 0. Inputs of -1 and +1 therefore sit well
    // clear of the equality A = B.
    const double tdly = tdly_steps * kDelt, ton = ton_steps * kDelt, b = 0.0;
    BlockHarness h(kDelt, Claim{.stor = 3});
    std::vector<double> y;
    // The same harness serves the whole pattern, so the timer's stored state carries from one
    // character to the next. A new harness per step would restart the delay each time.
    for (double v : a) y.push_back(h.step([&](int) { return timer3_(&tdly, &ton, &v, &b, &kOff, &kOn); }));
    EXPECT_TRUE(h.faults().empty()) << h.report();
    return y;
}

// "1" where A <= B (the condition holds), "0" where A > B.
std::vector<double> pattern(const std::string& p) {
    std::vector<double> a;
    for (char c : p) a.push_back(c == '1' ? -1.0 : 1.0);
    return a;
}

// "1" where the output is on.
std::string shown(const std::vector<double>& y) {
    std::string s;
    // The comparison is exact because the timer is expected to return kOff or kOn themselves. Any
    // other value becomes '?', which no expected string contains.
    for (double v : y) s += v == kOn ? '1' : (v == kOff ? '0' : '?');
    return s;
}

}  // namespace

// Strings are read by step index. With TDLY 3 and TON 0, a condition from step 2 to 7 gives output
// from step 5 (2 + 3) to 7. With TDLY 2 and TON 4, a single 1 at step 1 gives output at steps 3 to
// 6. With TDLY 2 and TON 3, the second 1 at step 4 falls inside the on-interval 2 to 4, so no
// output follows at step 6.
TEST(DelayOnTimer, DelayMinimumOnTimeAndRearming) {
    struct Case {
        const char* what;
        double tdly, ton;
        const char* a;
        const char* want;
    };
    const std::vector<Case> cases = {
        {"no delay, condition from the start: on from the first call", 0, 0, "1111", "1111"},
        {"on TDLY after the condition, while it holds", 3, 0, "0011111100", "0000011100"},
        {"a blip of the condition gives TON of output", 2, 4, "0100000000000", "0001111000000"},
        {"armed: the on-interval comes though the condition went away", 3, 2, "1000000000", "0001100000"},
        {"held on past TON while the condition holds", 1, 2, "0111111000", "0011111000"},
        {"held on while the condition holds, then off", 1, 2, "1101100000", "0111100000"},
        {"the condition during the on-interval starts no new delay", 2, 3, "1000100000", "0011100000"},
        {"re-armed after returning to off", 1, 2, "1100110000", "0110011000"},
        {"a new delay after the output went off", 2, 1, "1000000100000", "0010000001000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(shown(timer_run(c.tdly, c.ton, pattern(c.a))), c.want);
    }
}

// ---------------------------------------------------------------------------
// Signal generator.

namespace {

// The defaults give a valid sine of three full periods without a ramp: 3 * 256 = 768 steps from
// time 0. A test changes just the fields it is about.
struct Gen {
    Int type = 1;
    double amp = 2.0, f = 64.0;  // 256 steps per period
    Int nstart = 1, nramp = 0, nfull = 3;
    double tstart = 0.0;
};

// Runs the generator on fresh storage with its console output captured. The 11-slot claim is
// checked for valid and invalid arguments alike, since both kinds of test come through here.
std::vector<double> gen_run(const Gen& g, int steps, std::string* printed = nullptr) {
    BlockHarness h(kDelt, Claim{.stor = 11});
    std::vector<double> y;
    korva::test::use_console();
    const auto e = korva::test::run_capturing([&] {
        y = h.run(steps, [&](int) {
            return sgen11_(&g.type, &g.amp, &g.f, &g.nstart, &g.nramp, &g.nfull, &g.tstart);
        });
    });
    EXPECT_FALSE(e.aborted);
    EXPECT_TRUE(h.faults().empty()) << h.report();
    // The text is replaced, not appended, so a caller can reuse one string for several runs
    // without finding messages of an earlier one.
    if (printed) *printed = e.out;
    return y;
}

// The envelope and window of a generator at step n (TSTART a whole step).
double envelope(const Gen& g, int n) {
    // Window and ramp are counted in periods of the lowest harmonic, not of F. NSTART of 0 or less
    // counts as 1, which makes the two frequencies equal.
    const double t = n * kDelt, fs = (g.nstart <= 0 ? 1 : g.nstart) * g.f;
    // Both ends belong to the window: with the defaults, step 768 is exactly 3/64 s and still
    // active, and step 769 is the first one after it.
    if (t < g.tstart || t > g.tstart + (g.nramp + g.nfull) / fs) return 0.0;
    // The ramp is linear and capped at 1. For NRAMP 2 at 64 Hz, 128 steps after TSTART is half a
    // period, so the factor is 0.5 / 2 = 0.25. Testing NRAMP first avoids a division by zero.
    return g.nramp <= 0 ? 1.0 : std::min((t - g.tstart) * fs / g.nramp, 1.0);
}

}  // namespace

// The first active step sees angle 0: a sine of 2 pi F (TIME - TSTART).
TEST(SignalGenerator, SineUnderItsRampAndWindow) {
    // Two ramp periods and one full period make a window of 768 steps, from step 100 to step 868.
    // One period in, at step 356, the envelope is 0.5.
    Gen g;
    g.nramp = 2;
    g.nfull = 1;
    g.tstart = 100 * kDelt;
    const auto y = gen_run(g, 1200);
    for (int n = 0; n < 1200; ++n) {
        const double phase = 2 * std::numbers::pi * g.f * (n * kDelt - g.tstart);
        ASSERT_NEAR(y[n], envelope(g, n) * g.amp * std::sin(phase), 1e-9) << n;
    }
    // Step 99 is the last one before TSTART, so this catches a generator that starts a step early.
    EXPECT_EQ(y[99], 0.0);
    EXPECT_EQ(y[1199], 0.0);  // after 3 periods
}

TEST(SignalGenerator, SquareWaveHasThreeLevels) {
    Gen g;
    g.type = 2;
    const auto y = gen_run(g, 800);
    int zeros = 0;
    for (int n = 0; n < 768; ++n) {
        const double s = std::sin(2 * std::numbers::pi * g.f * n * kDelt);
        // Rounding could decide the level for a sine this near the threshold. At step 32 the sine
        // is about 0.7071068, which clears 0.7071 by some 7e-6, so that step is still checked, as
        // +1.
        if (std::fabs(std::fabs(s) - 0.7071) < 1e-6) continue;  // too close to call
        const double q = s > 0.7071 ? 1.0 : (s < -0.7071 ? -1.0 : 0.0);
        ASSERT_EQ(y[n], g.amp * q) << n;
        zeros += q == 0.0;
    }
    // Per period 65 steps lie at +1 and 65 at -1, leaving 126 of 256 at zero, or 378 in the three
    // periods. The bound shows that the middle level was really compared.
    EXPECT_GT(zeros, 300);  // half of each period lies within +-0.7071
}

// Sum of sin(k phi) for k = NSTART..K, divided by 0.7285 times its count.
TEST(SignalGenerator, HarmonicSums) {
    // NSTART 0 must behave as 1. NSTART 3 leaves the harmonics 3 to 7, a count of 5 and a divisor
    // of 0.7285 * 5 = 3.6425.
    for (const Int nstart : {0, 1, 3}) {
        SCOPED_TRACE(nstart);
        Gen g;
        g.type = 7;
        g.f = 16.0;
        g.nstart = nstart;
        g.nfull = 1;
        const auto y = gen_run(g, 1024);
        const int lowest = std::max<Int>(nstart, 1);
        const int count = 7 - lowest + 1;
        const double fs = lowest * g.f;
        for (int n = 0; n < 1024; ++n) {
            // At NSTART 3 the window is one period of 48 Hz, about 341.3 steps, so zeros are
            // expected from step 342. For 0 and 1 it lasts 1024 steps and the loop ends inside it.
            if (n * kDelt > 1.0 / fs) {
                ASSERT_EQ(y[n], 0.0) << n;
                continue;
            }
            const double phi = 2 * std::numbers::pi * g.f * n * kDelt;
            double sum = 0.0;
            for (int k = lowest; k <= 7; ++k) sum += std::sin(k * phi);
            ASSERT_NEAR(y[n], g.amp * sum / (0.7285 * count), 2e-3 * g.amp) << n;
        }
    }
}

// The set-up lines with the generator's figures (the number formats are
// those of the message table).
TEST(SignalGenerator, SetUpMessages) {
    // True when one single line holds all the parts, in whatever order. Parts spread over two
    // lines do not count, so a figure must stand beside its own label.
    const auto has = [](const std::vector<std::string>& lines, const std::vector<const char*>& parts) {
        for (const std::string& l : lines) {
            bool all = true;
            for (const char* p : parts) all = all && l.find(p) != std::string::npos;
            if (all) return true;
        }
        return false;
    };
    std::string out;
    Gen sine;
    gen_run(sine, 2, &out);
    auto lines = korva::test::lines_of(out);
    EXPECT_TRUE(has(lines, {"**** SIN WAVE SIGNAL OF FREQ =", "64.00", "& AMPLITUDE", "2.000"})) << out;
    EXPECT_TRUE(has(lines, {" 3 PERIODS OF", ".1562E-01SECS START AT TIME =", ".000"})) << out;
    Gen square;
    square.type = 2;
    gen_run(square, 2, &out);
    EXPECT_TRUE(has(korva::test::lines_of(out), {"**** SQUARE WAVE SIGNAL OF FREQ =", "64.00"})) << out;
    // Harmonics 2..5 of 64 Hz: each of amplitude 2/(0.7285*4); periods of
    // 128 Hz, full amplitude after NRAMP = 1 of them.
    Gen harmonics;
    harmonics.type = 5;
    harmonics.nstart = 2;
    harmonics.nramp = 1;
    gen_run(harmonics, 2, &out);
    lines = korva::test::lines_of(out);
    EXPECT_TRUE(has(lines, {"****  5 HARMONIC FUNCTION GENERATOR BASED ON F =", "64.00"})) << out;
    EXPECT_TRUE(has(lines, {"AND STARTING AT F =", "128.0", "HERTZ."})) << out;
    EXPECT_TRUE(has(lines, {"**** EACH HARMONIC HAS AN AMPLITUDE OF", ".6863"})) << out;
    // Both figures are 1/128 s = 0.0078125: the first is the length of a period, the second the
    // time when the one-period ramp from TSTART 0 ends.
    EXPECT_TRUE(has(lines, {" 3 PERIODS OF", ".7812E-02SECS START AT TIME =", ".7812E-02"})) << out;
}

// Wrong arguments: the message, then 0 for the whole run, 11 slots claimed
// all the same.
TEST(SignalGenerator, WrongArgumentsMakeItInoperative) {
    const std::vector<std::string> mistake = {" **** YOU HAVE A MISTAKE IN THE SGEN11 ARGUMENTS! ****",
                                              "      SGEN11 IS THEREFORE INOPERATIVE FOR THIS CASE"};
    struct Case {
        const char* what;
        Gen g;
        bool harmonics_header;  // message 244 comes first
    };
    std::vector<Case> cases(5);
    cases[0] = {"F = 0", Gen{}, false};
    cases[0].g.f = 0.0;
    cases[1] = {"TSTART < 0", Gen{}, false};
    cases[1].g.tstart = -1.0;
    cases[2] = {"TYPE < 1", Gen{}, false};
    cases[2].g.type = 0;
    // Harmonics 6 to 4 are an empty range. Here the harmonic header is expected before the mistake
    // is reported, unlike in the other cases.
    cases[3] = {"NSTART above TYPE", Gen{}, true};
    cases[3].g.type = 4;
    cases[3].g.nstart = 6;
    cases[4] = {"F not a number", Gen{}, false};
    // A NaN makes ordered comparisons false, so a plain test for F <= 0 would let it through. It
    // needs a case of its own.
    cases[4].g.f = std::nan("");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string out;
        const auto y = gen_run(c.g, 300, &out);
        for (double v : y) ASSERT_EQ(v, 0.0);
        const auto lines = korva::test::lines_of(out);
        EXPECT_TRUE(korva::test::has_block(lines, mistake)) << out;
        EXPECT_EQ(out.find("HARMONIC FUNCTION") != std::string::npos, c.harmonics_header) << out;
        // The line on periods and start time belongs to a working generator, so it must be absent
        // once the arguments are refused.
        EXPECT_EQ(out.find("PERIODS OF"), std::string::npos) << out;
    }
}
