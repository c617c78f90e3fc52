// The on-line harmonic analyser against closed forms: sums of cosines
// sampled on the analyser's grid, a naive discrete Fourier transform, the
// Butterworth polynomial evaluated on the imaginary axis and the bilinear
// difference equation of the anti-aliasing filter.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "blocks/online_fft.h"
#include "kernel/fio.h"
#include "kernel/records.h"
#include "bilinear.h"
#include "spectral_steps.h"
#include "support/abort_capture.h"
#include "support/block_harness.h"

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
                // One full period of samples.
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
                    // Every third step: each sample instant falls on a step
                    // and is taken on it, whichever side of the step time
                    // the summed instant lies by a rounding.
                    EXPECT_EQ(since_sample, n == 3 ? 4 : 3) << "step " << n;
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

// A sample counter spoiled in the storage (a damaged snapshot, a value set
// from the front end) that is not a buffer position 1..M ends the run at the
// next sample, without writing outside the instance's slots.
TEST_F(OnlineFft, SpoiledCounterEndsTheRun) {
    const Int nh = 7;
    const int claim = 4 * nh + 55;
    for (const double spoiled : {1e9, -3.0, 0.0, 17.0, 2.5, 1e30, std::nan("")}) {
        SCOPED_TRACE(spoiled);
        clear_model_storage();
        Steps run(1.0 / (16 * 50.0));
        run.step([&] { analyse(1, 0, nh, 0, 50.0, 1.0); });
        s2_.STOR(claim + 1) = 42.0;  // the next block's first slot
        s2_.STOR(51) = spoiled;
        const Ended e = run_capturing([&] { run.step([&] { analyse(1, 0, nh, 0, 50.0, 1.0); }); });
        ASSERT_TRUE(e.aborted);
        EXPECT_EQ(e.routine, "ON_LINE_FFT");
        EXPECT_TRUE(has_block(e.lines, abort_block(0, "ON_LINE_FFT"))) << e.out;
        EXPECT_EQ(s2_.STOR(claim + 1), 42.0);
    }
    // Every position of the buffer is taken.
    for (int k = 1; k <= 16; ++k) {
        SCOPED_TRACE(k);
        clear_model_storage();
        Steps run(1.0 / (16 * 50.0));
        run.step([&] { analyse(1, 0, nh, 0, 50.0, 1.0); });
        s2_.STOR(51) = k;
        const Ended e = run_capturing([&] { run.step([&] { analyse(1, 0, nh, 0, 50.0, 1.0); }); });
        EXPECT_FALSE(e.aborted) << e.out;
        EXPECT_EQ(s2_.STOR(51), k % 16 + 1);
    }
}

// The next-sample time reaches a resumed run through a snapshot, which
// keeps 16 significant digits.  A run whose next-sample time is rounded so
// after every step (as if resumed there) takes its samples on the same steps
// as the straight run and gives the same results, also where half the sample
// instants fall on a step time.
TEST_F(OnlineFft, SixteenDigitsOfTheNextSampleTimeTakeTheSamplesOnTheSameSteps) {
    const Int nh = 7;
    const int m = 2 * nh + 2;
    const int next_time_slot = 50;
    const auto sixteen_digits = [](double v) {
        char text[40];
        std::snprintf(text, sizeof text, "%.15e", v);
        return std::strtod(text, nullptr);
    };
    for (const double f0 : {50.0, 60.0, 300.0}) {
        for (const double steps_per_sample : {2.5, 12.5, 3.0}) {
            SCOPED_TRACE("F0 " + std::to_string(f0) + " steps per sample " + std::to_string(steps_per_sample));
            const double delt = 1.0 / (m * f0 * steps_per_sample);
            const Cosines sig{f0, 0.1, {{1, 1.0, 0.4}, {5, 0.3, -1.0}}};
            const auto run = [&](bool rounded) {
                clear_model_storage();
                Steps steps(delt);
                std::vector<Analysis> out;
                for (int n = 0; n < 40 * m * static_cast<int>(steps_per_sample); ++n) {
                    steps.step([&] { out.push_back(analyse(1, 0, nh, 0, f0, sig.at(steps.time()))); });
                    if (rounded) s2_.STOR(next_time_slot) = sixteen_digits(s2_.STOR(next_time_slot));
                }
                return out;
            };
            const std::vector<Analysis> straight = run(false);
            const std::vector<Analysis> resumed = run(true);
            int samples = 0;
            for (std::size_t n = 0; n < straight.size(); ++n) {
                ASSERT_EQ(resumed[n].nsamp, straight[n].nsamp) << "step " << n;
                if (straight[n].nsamp != 0) ++samples;
                EXPECT_NEAR(resumed[n].mag[0], straight[n].mag[0], 1e-9) << "step " << n;
                EXPECT_NEAR(resumed[n].mag[4], straight[n].mag[4], 1e-9) << "step " << n;
            }
            // The samples keep to their grid: one per 1/(M F0) over the run.
            EXPECT_EQ(samples, static_cast<int>((straight.size() - 1) / steps_per_sample));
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

namespace korva::test {
namespace {

// The transform against a naive discrete Fourier transform, every size.
TEST_F(OnlineFft, TransformEqualsTheNaiveTransformForEverySize) {
    std::mt19937 gen(12345);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    for (Int nh : {7, 15, 31, 63, 127, 255}) {
        SCOPED_TRACE(nh);
        const int m = 2 * nh + 2;
        std::vector<double> x(static_cast<std::size_t>(m));
        for (double& v : x) v = dist(gen);
        std::vector<double> mag(static_cast<std::size_t>(nh)), ph(static_cast<std::size_t>(nh));
        double dc = 0.0;
        ftcaln_(x.data(), &nh, mag.data(), ph.data(), &dc);
        const auto dft = [&](int h) {
            std::complex<double> y = 0.0;
            for (int k = 0; k < m; ++k) y += x[static_cast<std::size_t>(k)] * std::polar(1.0, -2.0 * kPi * h * k / m);
            return y;
        };
        for (int h = 1; h <= nh; ++h) {
            const std::complex<double> y = dft(h);
            EXPECT_NEAR(mag[static_cast<std::size_t>(h - 1)], 2.0 * std::abs(y) / m, 1e-12) << h;
            EXPECT_NEAR(ph[static_cast<std::size_t>(h - 1)], std::arg(y), 1e-11) << h;
        }
        // The mean of the samples in slots 1, 3, 5, ... with the sign of Y(0).
        double even = 0.0;
        for (int k = 0; k < m; k += 2) even += x[static_cast<std::size_t>(k)];
        EXPECT_NEAR(dc, std::copysign(std::fabs(even / (m / 2)), dft(0).real()), 1e-12);
    }
}

// The correction tables are the reciprocal magnitude and the unwrapped lag
// of the sixth-order Butterworth polynomial evaluated on the imaginary axis.
TEST(CorrectionTables, AreTheButterworthResponseAtIndexOver216) {
    const std::array<double, 7> a{1.0, 3.863703305156273, 7.464101615137755, 9.141620172685641, 7.464101615137755,
                                  3.863703305156273, 1.0};
    double unwrapped = 0.0;
    double last = 0.0;
    for (int j = 1; j <= 255; ++j) {
        const std::complex<double> s(0.0, j / 216.0);
        std::complex<double> p = 0.0;
        for (int k = 6; k >= 0; --k) p = p * s + a[static_cast<std::size_t>(k)];
        EXPECT_NEAR(fft::correction_magnitude(j), std::abs(p), 1e-12 * std::abs(p)) << j;
        double d = std::arg(p) - last;  // the lag grows by less than pi per index
        if (d < -kPi) d += 2 * kPi;
        unwrapped += d;
        last = std::arg(p);
        EXPECT_NEAR(fft::correction_phase(j), unwrapped, 1e-12) << j;
        EXPECT_NEAR(fft::correction_magnitude(j), std::sqrt(1.0 + std::pow(j / 216.0, 12)), 1e-13) << j;
    }
    EXPECT_NEAR(fft::correction_phase(216), 1.5 * kPi, 1e-12);
    EXPECT_NEAR(fft::correction_phase(255), 5.687, 1e-3);

    // zftn_ reads index h * 256/(NH + 1) and keeps the phase in (-pi, pi].
    const Int nh = 7;
    std::vector<double> mag(7, 1.0), ph(7, 0.5);
    zftn_(&nh, mag.data(), ph.data());
    for (int h = 1; h <= 7; ++h) {
        EXPECT_EQ(mag[static_cast<std::size_t>(h - 1)], fft::correction_magnitude(32 * h));
        double p = 0.5 + fft::correction_phase(32 * h);
        if (p > kPi) p -= 2 * kPi;
        EXPECT_EQ(ph[static_cast<std::size_t>(h - 1)], p);
    }
}

// The anti-aliasing filter is the bilinear transform of 1/P(s/wc) with unit
// gain at zero frequency.
TEST_F(OnlineFft, AntiAliasingFilterIsTheBilinearButterworth) {
    const double h = 2e-5;
    const double fc = fft::filter_cutoff(7, 60.0);
    const double wc = 2 * kPi * fc;
    const std::array<double, 7> a{1.0, 3.863703305156273, 7.464101615137755, 9.141620172685641, 7.464101615137755,
                                  3.863703305156273, 1.0};
    Poly num{1.0};
    Poly den{};
    for (int k = 0; k <= 6; ++k) den[static_cast<std::size_t>(k)] = a[static_cast<std::size_t>(k)] / std::pow(wc, k);
    Bilinear oracle(num, den, 6, h);
    BlockHarness run(h, Claim{.stor = 49});
    double y = 0.0;
    for (int k = 0; k < 6000; ++k) {
        const double x = k < 1500 ? std::sin(2 * kPi * 300 * k * h) + 0.25 : 0.8;
        y = run.step([&](int step) {
            const Int recal = 0;
            (void)step;
            return pfft49_(&x, &fc, &a[0], &a[1], &a[2], &a[3], &a[4], &a[5], &a[6], &recal);
        });
        // Agreement to the rounding of a sixth-order recursion whose poles
        // lie close to z = 1 (wc*h = 0.05).
        ASSERT_NEAR(y, oracle.step(x), 1e-10) << k;
    }
    EXPECT_NEAR(y, 0.8, 1e-12) << "unit gain at zero frequency";
    EXPECT_TRUE(run.faults().empty()) << run.report();
}

TEST(SequenceComponents, PurePositiveNegativeAndZeroSequenceSets) {
    const double third = 0.333333333333333;
    const double d120 = 2 * kPi / 3;
    struct Case {
        std::string what;
        std::array<double, 3> phase;  // phases of a, b, c (magnitude 2)
        int which;                    // 0 positive, 1 negative, 2 zero
    };
    const std::vector<Case> cases = {{"positive", {0.4, 0.4 - d120, 0.4 + d120}, 0},
                                     {"negative", {0.4, 0.4 + d120, 0.4 - d120}, 1},
                                     {"zero", {0.4, 0.4, 0.4}, 2}};
    for (const Case& c : cases) {
        for (Int unit : {0, 1, 2, 3}) {
            SCOPED_TRACE(c.what + " IPHUNIT " + std::to_string(unit));
            const Int nh = 2;
            // Harmonic 2 carries nothing at all: magnitudes and phases 0.
            std::array<double, 2> ma{2, 0}, mb{2, 0}, mc{2, 0};
            std::array<double, 2> pa{c.phase[0], 0}, pb{c.phase[1], 0}, pc{c.phase[2], 0};
            ftseqn_(&nh, &unit, ma.data(), mb.data(), mc.data(), pa.data(), pb.data(), pc.data());
            const std::array<double*, 3> mags{&ma[0], &mb[0], &mc[0]};
            const std::array<double*, 3> phs{&pa[0], &pb[0], &pc[0]};
            for (int s = 0; s < 3; ++s) {
                if (s == c.which) {
                    EXPECT_NEAR(*mags[static_cast<std::size_t>(s)], 3 * 2 * third, 1e-15);
                    EXPECT_NEAR(*phs[static_cast<std::size_t>(s)], expected_phase(0.4, unit), 1e-12);
                } else {
                    EXPECT_NEAR(*mags[static_cast<std::size_t>(s)], 0.0, 1e-14);
                }
            }
            EXPECT_EQ(ma[1], 0.0);
            EXPECT_EQ(pa[1], expected_phase(0.0, unit));
        }
    }
}

// The tracked frequency moves by the fraction of a cycle that the phase
// drifted between calls, once TIME has reached two periods.
TEST(FrequencyTracking, MovesByTheDriftOfThePhase) {
    for (Int unit : {0, 1}) {
        SCOPED_TRACE(unit);
        const double turn = unit == 0 ? 2 * kPi : 360.0;
        const double delt = 0.01;
        BlockHarness run(delt, Claim{.stor = 2});
        const double finit = 50.0;
        double f = finit;
        double prev = 0.0;
        for (int k = 0; k < 12; ++k) {
            // A phase that steps forward by 0.3 of a half turn each call,
            // wrapping at the half turn.
            double ph = std::remainder(0.15 * turn * k, turn);
            const Int enab = k == 7 ? 0 : 1;
            const double out = run.step([&](int) {
                double fo = 0.0;
                ftrac2_(&enab, &unit, &ph, &finit, &fo);
                return fo;
            });
            if (enab == 1) {
                if (k * delt >= 2.0 / f) {
                    double d = ph - prev;
                    if (d > turn / 2) d -= turn;
                    if (d < -turn / 2) d += turn;
                    f += f * d / turn;
                }
                prev = ph;
            }
            EXPECT_NEAR(out, f, 1e-12) << k;
        }
        EXPECT_GT(f, finit);
        EXPECT_TRUE(run.faults().empty()) << run.report();
    }
}

// The analyser's claim holds with and without the filter (the 49 filter
// slots are claimed either way), and a resumed run continues the same
// results: sampling grid, buffer, filter state and last results all live in
// the storage.
TEST_F(OnlineFft, ClaimAndSnapshotEquivalence) {
    for (Int ifilt : {0, 1, 2}) {
        for (Int nh : {7, 15}) {
            SCOPED_TRACE("IFILT " + std::to_string(ifilt) + " NH " + std::to_string(nh));
            const double f0 = 60.0;
            const double delt = 1.0 / ((2 * nh + 2) * f0 * 2.5);
            const auto fn = [=](int step) {
                const double t = step * delt;
                const double x = std::cos(2 * kPi * f0 * t) + 0.2 * std::cos(2 * kPi * 3 * f0 * t + 1) + 0.1;
                const Analysis r = analyse(0, 1, nh, ifilt, f0, x);
                std::vector<double> out{static_cast<double>(r.nsamp), r.dc};
                out.insert(out.end(), r.mag.begin(), r.mag.end());
                out.insert(out.end(), r.ph.begin(), r.ph.end());
                return out;
            };
            const Equivalence e = snapshot_equivalence(delt, Claim{.stor = 4 * nh + 55, .storf = 1}, 90, MultiStepFn(fn));
            EXPECT_TRUE(e.equal) << e.detail;
        }
    }
    // The filter alone, the tracker alone.
    const double fc = 400.0;
    const auto filter = [&](int step) {
        const double x = std::sin(0.05 * step);
        const Int recal = step == 30 ? 1 : 0;
        const double one = 1.0, a1 = 3.863703305156273, a2 = 7.464101615137755, a3 = 9.141620172685641;
        return pfft49_(&x, &fc, &one, &a1, &a2, &a3, &a2, &a1, &one, &recal);
    };
    const Equivalence pf = snapshot_equivalence(5e-5, Claim{.stor = 49}, 40, StepFn(filter));
    EXPECT_TRUE(pf.equal) << pf.detail;
    const auto tracker = [](int step) {
        const Int enab = 1, unit = 1;
        const double ph = std::remainder(7.0 * step, 360.0), finit = 50.0;
        double f = 0.0;
        ftrac2_(&enab, &unit, &ph, &finit, &f);
        return f;
    };
    const Equivalence tr = snapshot_equivalence(0.01, Claim{.stor = 2}, 40, StepFn(tracker));
    EXPECT_TRUE(tr.equal) << tr.detail;
}

}  // namespace
}  // namespace korva::test
