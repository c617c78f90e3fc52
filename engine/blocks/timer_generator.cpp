// Delay-on timer and signal generator (see timer_generator.h).
//
// Reads: TIME, DELT, DATAINIT (s1_).  Writes: the claimed STOR slots and
// NEXC (s2_); sgen11_ prints its set-up through the numbered messages.

#include "blocks/timer_generator.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "kernel/records.h"
#include "kernel/routines.h"
#include "kernel/storage_claim.h"

namespace korva {
namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

// Square-wave levels: +1 above this sine, -1 below its negative.
constexpr double kSquareLevel = 0.7071;
// Harmonic sums are divided by this times the number of harmonics.
constexpr double kHarmonicScale = 0.7285;
// Offset of the half-angle in the denominator of the harmonic sum, so that
// it is zero only exactly where the numerator is.
constexpr double kHalfAngleOffset = 1e-6;
constexpr double kNoDenominator = 1e-20;

// Numbered messages of the generator.
constexpr Int kMsgSine = 242, kMsgSquare = 243, kMsgHarmonics = 244, kMsgLowest = 245, kMsgEach = 246,
              kMsgPeriods = 247, kMsgMistake = 248;

void message(Int n, Int i1 = 0, double r1 = 0.0, double r2 = 0.0) {
    const Int none = 0;
    char line[72];
    std::fill(line, line + sizeof line, ' ');
    outmsg_(&n, &i1, &none, &none, &r1, &r2, line, static_cast<Len>(sizeof line));
}

// Advances an accumulated angle by its step, taking 2 pi off once when it
// passes 2 pi.
double advance(const StorView<double>& s, int angle, int step) {
    double a = s(angle) + s(step);
    if (a > kTwoPi) a -= kTwoPi;
    s(angle) = a;
    return a;
}

struct Generator {
    Int type, nstart, nramp, nfull;
    double amp, f, tstart;

    Int lowest() const { return nstart <= 0 ? 1 : nstart; }
    double fs() const { return lowest() * f; }
    Int harmonics() const { return nstart <= 1 ? type : 1 + type - nstart; }
};

// First step: checks, end time, messages and angle steps.  False when the
// arguments are wrong (the block is then inoperative for the run).
bool set_up(const StorView<double>& s, const Generator& g) {
    const auto mistake = [&s] {
        message(kMsgMistake);
        s(7) = 0.0;
        return false;
    };
    if (!(g.f > 0.0) || !(g.tstart >= 0.0) || g.type < 1) return mistake();
    const double fs = g.fs();
    s(7) = g.tstart + (static_cast<double>(g.nramp) + g.nfull) / fs;
    if (g.type == 1) {
        message(kMsgSine, 0, g.f, g.amp);
    } else if (g.type == 2) {
        message(kMsgSquare, 0, g.f, g.amp);
    } else {
        message(kMsgHarmonics, g.type, g.f);
        if (g.nstart > g.type) return mistake();
        message(kMsgLowest, 0, fs);
        message(kMsgEach, 0, g.amp / (kHarmonicScale * g.harmonics()));
    }
    message(kMsgPeriods, g.nfull, 1.0 / fs, g.tstart + g.nramp / fs);

    const double delt = s1_.DELT;
    if (g.type <= 2) {
        s(1) = kTwoPi * g.f * delt;
        s(2) = -s(1);
    } else {
        const double c = std::numbers::pi * g.f * delt;
        s(1) = (g.type + 1.0) * c;
        s(2) = g.type * c;
        s(3) = c;
        for (int k = 4; k <= 6; ++k) s(k) = -s(k - 3);
        if (g.nstart > 1) {
            s(8) = (g.nstart - 1) * c;
            s(9) = g.nstart * c;
            s(10) = -s(8);
            s(11) = -s(9);
        }
    }
    return true;
}

double generate(const StorView<double>& s, const Generator& g) {
    const double time = s1_.TIME;
    if (time < g.tstart || time > s(7)) return 0.0;
    const double m = g.nramp <= 0 ? 1.0 : std::fmin((time - g.tstart) * g.fs() / g.nramp, 1.0);
    if (g.type <= 2) {
        const double a = advance(s, 2, 1);
        if (g.type == 1) return m * g.amp * std::sin(a);
        const double v = std::sin(a);
        const double q = v > kSquareLevel ? 1.0 : (v < -kSquareLevel ? -1.0 : 0.0);
        return m * g.amp * q;
    }
    const double w1 = advance(s, 4, 1);
    const double w2 = advance(s, 5, 2);
    const double w3 = advance(s, 6, 3);
    double w4 = 0.0, w5 = 0.0;
    if (g.nstart > 1) {
        w4 = advance(s, 10, 8);
        w5 = advance(s, 11, 9);
    }
    const double d = std::sin(w3 + kHalfAngleOffset);
    if (std::fabs(d) < kNoDenominator) return 0.0;
    if (g.nstart <= 1) return m * g.amp * std::sin(w1) * std::sin(w2) / (kHarmonicScale * d * g.type);
    return m * g.amp * (std::sin(w1) * std::sin(w2) - std::sin(w4) * std::sin(w5)) /
           (kHarmonicScale * d * (1 + g.type - g.nstart));
}

}  // namespace
}  // namespace korva

using namespace korva;

extern "C" {

double timer3_(const double* tdly, const double* ton, const double* a, const double* b, const double* yoff,
               const double* yon) {
    const StorView<double> s = claim_stor(3);
    const double time = s1_.TIME;
    // The second pass follows an arming, which leaves the timer armed, so
    // it ends in one of the first two tests or in the armed test.
    for (int pass = 0; pass < 2; ++pass) {
        if (time < s(1)) return *yoff;
        if (time < s(2)) {
            s(2) = s(1) + *ton;
            return *yon;
        }
        if (*a > *b) {
            s(3) = 0.0;
            return *yoff;
        }
        if (s(3) > 0.5) {
            s(2) = s(1) + *ton;
            return *yon;
        }
        s(1) = time + *tdly;
        s(2) = s(1) + *ton;
        s(3) = 1.0;
    }
    return *yon;  // not reached: the armed test holds on the second pass
}

double sgen11_(const Int* type, const double* amp, const double* f, const Int* nstart, const Int* nramp,
               const Int* nfull, const double* tstart) {
    const StorView<double> s = claim_stor(11);
    const Generator g{*type, *nstart, *nramp, *nfull, *amp, *f, *tstart};
    if (is_true(s1_.DATAINIT) && !set_up(s, g)) return 0.0;
    return generate(s, g);
}
}
