// The on-line harmonic analyser against closed forms: sums of cosines
// sampled on the analyser's grid, a naive discrete Fourier transform, the
// Butterworth polynomial evaluated on the imaginary axis and the bilinear
// difference equation of the anti-aliasing filter.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "blocks/online_fft.h"
#include "kernel/fio.h"
#include "kernel/records.h"
#include "spectral_steps.h"
#include "support/abort_capture.h"

namespace korva::test {
namespace {

constexpr double kPi = 3.141592653589793;

// A signal dc + sum a_h cos(2 pi h f0 t + phi_h).
struct Cosines {
    double f0;
    double dc;
    std::vector<std::array<double, 3>> terms;  // harmonic, amplitude, phase (rad)

    double at(double t) const {
        double y = dc;
        for (const auto& c : terms) y += c[1] * std::cos(2.0 * kPi * c[0] * f0 * t + c[2]);
        return y;
    }
    // Amplitude and phase of harmonic h (0 when absent).
    std::array<double, 2> harmonic(int h) const {
        for (const auto& c : terms) {
            if (static_cast<int>(c[0]) == h) return {c[1], c[2]};
        }
        return {0.0, 0.0};
    }
};

struct Analysis {
    Int nsamp = -1;
    std::vector<double> mag, ph;
    double dc = 0.0;
};

// One call of the analyser in the current step.
Analysis analyse(Int magtype, Int iphunit, Int nh, Int ifilt, double f0, double x) {
    Analysis r;
    r.mag.assign(static_cast<std::size_t>(nh), -1.0);
    r.ph.assign(static_cast<std::size_t>(nh), -1.0);
    const double unused = 0.0;
    ftn180_(&magtype, &iphunit, &nh, &ifilt, &unused, &f0, &x, &r.nsamp, r.mag.data(), r.ph.data(), &r.dc);
    return r;
}

// A phase in radians of a cosine as the analyser gives it in `unit`.
double expected_phase(double rad, Int unit) {
    double p = std::remainder(rad, 2.0 * kPi);  // (-pi, pi]
    if (p <= -kPi) p += 2.0 * kPi;
    switch (unit) {
        case 1:
            return p * 180.0 / kPi;
        case 2:
            return p + kPi / 2 > kPi ? p + kPi / 2 - 2 * kPi : p + kPi / 2;
        case 3:
            return p * 180.0 / kPi + 90.0 > 180.0 ? p * 180.0 / kPi - 270.0 : p * 180.0 / kPi + 90.0;
        default:
            return p;
    }
}

class OnlineFft : public ::testing::Test {
protected:
    void SetUp() override {
        use_console();
        fio::init();
        clear_model_storage();
    }
};

struct GridCase {
    Int nh;
    double f0;
    int steps_per_sample;
};

// Sums of cosines sampled exactly on the grid give the exact spectrum after
// one period, for every magnitude type and phase unit.
TEST_F(OnlineFft, CosinesOnTheSamplingGridGiveTheirExactSpectrum) {
    const std::vector<GridCase> cases = {{7, 50.0, 4}, {7, 60.0, 3}, {7, 300.0, 2},
                                         {15, 50.0, 2}, {15, 60.0, 1}, {15, 300.0, 1}};
    for (const GridCase& c : cases) {
        for (Int magtype : {0, 1}) {
            for (Int unit : {0, 1, 2, 3}) {
                SCOPED_TRACE("NH " + std::to_string(c.nh) + " F0 " + std::to_string(c.f0) + " MAGTYPE " +
                             std::to_string(magtype) + " IPHUNIT " + std::to_string(unit));
                clear_model_storage();
                const int m = 2 * c.nh + 2;
                const double delt = 1.0 / (m * c.f0 * c.steps_per_sample);
                const Cosines sig{c.f0, 0.25, {{1, 2.0, 0.3}, {3, 0.5, -2.0}, {5, 0.2, 2.9}, {static_cast<double>(c.nh), 0.1, 1.0}}};
                Steps run(delt);
                Analysis r;
                // One full period of samples.  A sample instant that the
                // summed grid times put just after a step is taken, by
                // interpolation, at the next one.
                int samples = 0;
                for (int n = 0; samples < m && n < 2 * m * c.steps_per_sample; ++n) {
                    run.step([&] { r = analyse(magtype, unit, c.nh, 0, c.f0, sig.at(run.time())); });
                    if (r.nsamp != 0) ++samples;
                }
                ASSERT_EQ(r.nsamp, 1) << "the M-th sample wraps the counter to 1";
                const double scale = magtype == 0 ? 0.707106781186548 : 1.0;
                for (int h = 1; h <= c.nh; ++h) {
                    const auto [a, phi] = sig.harmonic(h);
                    EXPECT_NEAR(r.mag[h - 1], a * scale, 1e-9) << "harmonic " << h;
                    if (a > 0.0) {
                        EXPECT_NEAR(r.ph[h - 1], expected_phase(phi, unit), 1e-8) << "harmonic " << h;
                    }
                }
                EXPECT_NEAR(r.dc, 0.25, 1e-12);
            }
        }
    }
}

TEST_F(OnlineFft, ListedValuesOfOneCosineAndOfAConstant) {
    const Int nh = 7;
    const double f0 = 50.0;
    const double delt = 1.0 / (16 * f0 * 5);
    struct Case {
        Int magtype, unit;
        double phase_rad, dc, want_mag, want_ph;
    };
    const std::vector<Case> cases = {
        {1, 0, 0.7, 0.0, 2.0, 0.7},
        {0, 0, 0.7, 0.0, 1.414213562373096, 0.7},
        {1, 3, 2.0 * kPi / 3.0, 0.0, 2.0, -150.0},
    };
    for (const Case& c : cases) {
        clear_model_storage();
        Steps run(delt);
        Analysis r;
        for (int n = 0; n <= 80; ++n) {
            run.step([&] { r = analyse(c.magtype, c.unit, nh, 0, f0, 2.0 * std::cos(2 * kPi * f0 * run.time() + c.phase_rad)); });
        }
        EXPECT_NEAR(r.mag[0], c.want_mag, 1e-12);
        EXPECT_NEAR(r.ph[0], c.want_ph, 1e-10);
        EXPECT_NEAR(r.dc, 0.0, 1e-12);
        for (int h = 2; h <= nh; ++h) EXPECT_NEAR(r.mag[h - 1], 0.0, 1e-12);
    }
    // A constant 0.5: its mean, and no harmonics, after one full period.
    clear_model_storage();
    Steps run(delt);
    Analysis r;
    for (int n = 0; n <= 80; ++n) run.step([&] { r = analyse(1, 0, nh, 0, f0, 0.5); });
    EXPECT_NEAR(r.dc, 0.5, 1e-15);
    for (int h = 1; h <= nh; ++h) EXPECT_NEAR(r.mag[h - 1], 0.0, 1e-15);
}

// Samples fall due every 1/(M F0); between them the outputs repeat the last
// results and NSAMP is 0; the claim is the same on every path.
TEST_F(OnlineFft, BetweenSamplesTheLastResultsRepeatAndTheClaimStaysTheSame) {
    for (Int ifilt : {0, 1}) {
        for (Int nh : {7, 15}) {
            SCOPED_TRACE("IFILT " + std::to_string(ifilt) + " NH " + std::to_string(nh));
            clear_model_storage();
            const int m = 2 * nh + 2;
            const double f0 = 60.0;
            const double delt = 1.0 / (m * f0 * 3);
            Steps run(delt);
            Analysis last;
            int expect_counter = 1;
            int since_sample = 0;
            for (int n = 0; n < 3 * m * 2; ++n) {
                Analysis r;
                run.step([&] {
                    s2_.NEXC = 7;  // slots of an earlier block
                    storage_.NSTORF = 4;
                    r = analyse(0, 1, nh, ifilt, f0, std::sin(2 * kPi * f0 * run.time()) + 0.3);
                    EXPECT_EQ(s2_.NEXC, 7 + 4 * nh + 55);
                    EXPECT_EQ(storage_.NSTORF, 5);
                });
                ++since_sample;
                if (r.nsamp != 0) {
                    // Every third step, or the one after it when the summed
                    // sample instant lies just beyond the step.
                    EXPECT_GE(since_sample, n < 4 ? 3 : 2) << "step " << n;
                    EXPECT_LE(since_sample, 4) << "step " << n;
                    expect_counter = expect_counter % m + 1;
                    EXPECT_EQ(r.nsamp, expect_counter) << "step " << n;
                    since_sample = 0;
                } else if (n > 0) {
                    EXPECT_EQ(r.mag, last.mag);
                    EXPECT_EQ(r.ph, last.ph);
                    EXPECT_EQ(r.dc, last.dc);
                }
                last = r;
            }
            EXPECT_GT(expect_counter, 8) << "samples were taken";
            // The filter cut-off slot is written only by the filtering calls.
            EXPECT_EQ(storage_.STORF(4), ifilt == 1 ? fft::filter_cutoff(nh, f0) : 0.0);
        }
    }
}

// Through the anti-aliasing filter, the corrected fundamental is within 1e-3
// of the true one once the filter has settled.
TEST_F(OnlineFft, FilteredFundamentalIsCorrectedToItsTrueValue) {
    const std::vector<GridCase> cases = {{7, 50.0, 8}, {7, 60.0, 8}, {7, 300.0, 4}, {15, 50.0, 8}, {15, 60.0, 4}, {15, 300.0, 2}};
    for (const GridCase& c : cases) {
        SCOPED_TRACE("NH " + std::to_string(c.nh) + " F0 " + std::to_string(c.f0));
        clear_model_storage();
        const int m = 2 * c.nh + 2;
        const double delt = 1.0 / (m * c.f0 * c.steps_per_sample);
        const Cosines sig{c.f0, 0.0, {{1, 1.5, -0.4}, {5, 0.3, 1.2}}};
        Steps run(delt);
        Analysis r;
        for (int n = 0; n <= 6 * m * c.steps_per_sample; ++n) {
            run.step([&] { r = analyse(1, 0, c.nh, 1, c.f0, sig.at(run.time())); });
        }
        EXPECT_NEAR(r.mag[0], 1.5, 1.5e-3);
        EXPECT_NEAR(r.ph[0], -0.4, 1e-3);
        // Higher harmonics keep the small error of the discretised filter
        // (its frequency warping); without the correction harmonic 5 would
        // lag by about 2 rad.
        EXPECT_NEAR(r.mag[4], 0.3, 0.3e-2);
        EXPECT_NEAR(r.ph[4], 1.2, 0.1);
    }
}

// A cut-off that drifts by less than 0.5 Hz per call still forces a redesign
// once the drift since the last design passes 0.5 Hz.
TEST_F(OnlineFft, SlowDriftOfTheFundamentalAddsUpToARedesign) {
    const Int nh = 7;
    const double delt = 1e-5;
    const double base = 60.0;
    // 0.84375 * 8 = 6.75 Hz of cut-off per Hz of fundamental: 0.02 Hz per
    // call moves the cut-off by 0.135 Hz.
    Steps run(delt);
    std::vector<double> designed;
    std::vector<double> phi11;
    for (int n = 0; n < 12; ++n) {
        const double f0 = base + 0.02 * n;
        run.step([&] {
            analyse(1, 0, nh, 1, f0, 1.0);
            designed.push_back(storage_.STORF(1));
            phi11.push_back(s2_.STOR(1));
        });
    }
    // Designs at calls 0 (first step) and 4 (0.54 Hz), 8 (0.54 Hz).
    for (int n = 0; n < 12; ++n) {
        const int last_design = n - n % 4;
        EXPECT_DOUBLE_EQ(designed[static_cast<std::size_t>(n)], fft::filter_cutoff(nh, base + 0.02 * last_design)) << n;
        if (n % 4 != 0) {
            EXPECT_EQ(phi11[static_cast<std::size_t>(n)], phi11[static_cast<std::size_t>(n - 1)]) << n;
        }
    }
    EXPECT_NE(phi11[4], phi11[3]);
}

TEST_F(OnlineFft, SampleIntervalShorterThanTheStepEndsTheRunAtTheFirstSample) {
    const Int nh = 7;
    Steps run(0.002);  // samples every 1.25 ms
    const Ended first = run_capturing([&] { run.step([&] { analyse(0, 0, nh, 0, 50.0, 1.0); }); });
    EXPECT_FALSE(first.aborted) << "no sample is due at time 0";
    const Ended e = run_capturing([&] { run.step([&] { analyse(0, 0, nh, 0, 50.0, 1.0); }); });
    ASSERT_TRUE(e.aborted);
    EXPECT_EQ(e.routine, "ON_LINE_FFT");
    std::vector<std::string> want = {"ERROR: ON LINE FFT", "Sampling rate is too high for calculation time step.",
                                     "Reduce time step in Project Settings or Reduce",
                                     "Number of Harmonics in On-Line Frequency Scanner."};
    for (const std::string& l : abort_block(0, "ON_LINE_FFT")) want.push_back(l);
    EXPECT_TRUE(has_block(e.lines, want)) << e.out;
}

// A harmonic count outside the allowed set, or a fundamental that is not
// positive, ends the run with a message before any slot is claimed.
TEST_F(OnlineFft, BadHarmonicCountOrFundamentalIsRefusedBeforeAnyClaim) {
    struct Case {
        Int nh;
        double f0;
        std::string line;
    };
    const std::vector<Case> cases = {
        {8, 50.0, "Number of Harmonics in On-Line Frequency Scanner is 8;"},
        {0, 50.0, "Number of Harmonics in On-Line Frequency Scanner is 0;"},
        {-5, 50.0, "Number of Harmonics in On-Line Frequency Scanner is -5;"},
        {511, 50.0, "Number of Harmonics in On-Line Frequency Scanner is 511;"},
        {2000000000, 50.0, "Number of Harmonics in On-Line Frequency Scanner is 2000000000;"},
        {7, 0.0, "Fundamental frequency of On-Line Frequency Scanner must be above zero."},
        {7, -60.0, "Fundamental frequency of On-Line Frequency Scanner must be above zero."},
        {7, std::nan(""), "Fundamental frequency of On-Line Frequency Scanner must be above zero."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        for (const bool first_step : {true, false}) {
            Steps run(1e-5);
            if (!first_step) run.step([] {});
            const Ended e = run_capturing([&] {
                run.step([&] {
                    s2_.NEXC = 11;
                    storage_.NSTORF = 3;
                    std::vector<double> mag(8), ph(8);
                    double dc = 0.0;
                    Int nsamp = 0;
                    const Int magtype = 0, unit = 0, ifilt = 1;
                    const double x = 1.0;
                    ftn180_(&magtype, &unit, &c.nh, &ifilt, nullptr, &c.f0, &x, &nsamp, mag.data(), ph.data(), &dc);
                });
            });
            ASSERT_TRUE(e.aborted);
            EXPECT_EQ(e.routine, "ON_LINE_FFT");
            EXPECT_EQ(e.lines.at(0), "ERROR: ON LINE FFT");
            EXPECT_EQ(e.lines.at(1), c.line);
            EXPECT_TRUE(has_block(e.lines, abort_block(0, "ON_LINE_FFT")));
            EXPECT_EQ(s2_.NEXC, 11);
            EXPECT_EQ(storage_.NSTORF, 3);
        }
    }
}

TEST(TotalHarmonicDistortion, RatioOfTheHarmonicsToTheFundamental) {
    const Int n = 3;
    const double mag[3] = {10.0, 3.0, 4.0};
    std::array<double, 3> hd{};
    const Int ratio = 0, percent = 1;
    EXPECT_DOUBLE_EQ(thdn_(&n, &ratio, mag, hd.data()), 0.5);
    EXPECT_EQ(hd, (std::array<double, 3>{1.0, 0.3, 0.4}));
    EXPECT_DOUBLE_EQ(thdn_(&n, &percent, mag, hd.data()), 50.0);
    EXPECT_EQ(hd, (std::array<double, 3>{100.0, 30.0, 40.0}));

    // Without a fundamental: 0, and the ratios are left as they were.
    const double none[3] = {1e-21, 3.0, 4.0};
    hd = {7.0, 8.0, 9.0};
    EXPECT_EQ(thdn_(&n, &percent, none, hd.data()), 0.0);
    EXPECT_EQ(hd, (std::array<double, 3>{7.0, 8.0, 9.0}));

    // A negative fundamental still divides.
    const double neg[2] = {-2.0, 1.0};
    const Int two = 2;
    EXPECT_DOUBLE_EQ(thdn_(&two, &ratio, neg, hd.data()), 0.5);
}

}  // namespace
}  // namespace korva::test
