// Sampled RMS meters (see meters_sampled.h).
//
// Reads: VNODE (s0_), TIME, DELT, DATAINIT, RUNINIT (s1_).
// Writes: the claimed STORF and STORI slots and their pointers (storage_).

#include "models/meters_sampled.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "casefiles/services.h"
#include "kernel/fio.h"
#include "kernel/records.h"
#include "kernel/storage_claim.h"
#include "models/meter_support.h"

namespace korva {
namespace {

using meters::refuse;

constexpr double kThird = 0.333333333333333;

bool first_step() { return is_true(s1_.DATAINIT); }

// smpl_num__ slots.
constexpr int kInterval = 1, kNextSample = 2;  // STORF
constexpr int kCounter = 1, kPerCycle = 2;     // STORI

// Fixes the sampling interval and the samples per cycle.
void start_clock(const StorView<double>& f, const StorView<Int>& i, Int ns, double freq) {
    const double delt = s1_.DELT;
    if (!(ns > 0) || !(freq > 0.0)) {
        fio::write_list(io_.IUOUT, {"SMPL_NUM: samples per cycle NS =", ns, ", frequency F =", freq});
        refuse("SMPL_NUM", {"The samples per cycle and the frequency must both be positive."});
    }
    if (ns * delt * freq >= 1.0) {
        // Faster than one sample per step: every step is a sample.
        const double steps_per_cycle = 1.0 / (freq * delt);
        if (!(steps_per_cycle >= 0.5)) {
            fio::write_list(io_.IUOUT, {"SMPL_NUM: frequency F =", freq, ", time step =", delt});
            refuse("SMPL_NUM", {"A cycle of F is shorter than half a time step: no sample per cycle."});
        }
        f(kInterval) = delt;
        i(kPerCycle) = nint(steps_per_cycle);
    } else {
        f(kInterval) = 1.0 / (ns * freq);
        i(kPerCycle) = ns;
    }
}

struct Sample {
    double intfac = 0.0;
    Int nsam = 0;
    Int samnum = 0;
};

// A sampling instant less than this many steps after TIME counts as
// reached: the running sampling time collects rounding from every addition
// of the interval, and without the margin a clock that samples every step
// would now and then skip one.
constexpr double kReachedWithin = 1e-3;

Sample sample_clock(Int ns, double freq) {
    const StorView<double> f = claim_storf(2);
    const StorView<Int> i = claim_stori(2);
    if (first_step()) start_clock(f, i, ns, freq);
    Sample s;
    s.nsam = stored_index("SMPL_NUM", i(kPerCycle), 1, std::numeric_limits<Int>::max() - 1);
    if (s1_.TIME < f(kNextSample) - kReachedWithin * s1_.DELT) return s;
    s.intfac = std::max(0.0, (s1_.TIME - f(kNextSample)) / s1_.DELT);
    f(kNextSample) += f(kInterval);
    s.samnum = stored_index("SMPL_NUM", i(kCounter), 0, s.nsam) + 1;
    if (s.samnum > s.nsam) s.samnum -= s.nsam;
    i(kCounter) = s.samnum;
    return s;
}

double sample_and_hold(const Sample& at, double x) {
    const StorView<double> f = claim_storf(2);
    double y;
    if (at.samnum == 0) {
        y = f(2);
    } else {
        y = (f(1) - x) * at.intfac + x;
        f(2) = y;
    }
    f(1) = x;
    return y;
}

// The largest ring a buffer may have: the whole STORF array.
constexpr Int kMostSamples = kModelStorSize - 1;

double cycle_mean(Int samnum, Int n, double x, double xinit) {
    if (n < 1 || n > kMostSamples) {
        fio::write_list(io_.IUOUT, {"SAMP_BUFF: samples per cycle N =", n});
        refuse("SAMP_BUFF", {"The samples per cycle must lie between 1 and the size of the STORF array."});
    }
    const StorView<double> f = claim_storf(n + 1);
    if (samnum < 0 || samnum > n) {
        fio::write_list(io_.IUOUT, {"SAMP_BUFF: sample number", samnum, "outside 0 ..", n});
        refuse("SAMP_BUFF", {"The sample number must come from the sampling clock of the same cycle."});
    }
    if (first_step()) {
        for (int k = 1; k <= f.size(); ++k) f(k) = xinit;
    }
    if (samnum != 0) {
        const double sum = n * f(1) - f(1 + samnum) + x;
        f(1 + samnum) = x;
        f(1) = sum / n;
    }
    return f(1);
}

// The root of a mean square that rounding in the running sum may have left
// a little below zero.
double root(double mean_square) { return std::sqrt(std::max(mean_square, 0.0)); }

}  // namespace
}  // namespace korva

using namespace korva;

extern "C" {

int smpl_num__(const Int* ns, const double* f, double* intfac, Int* nsam, Int* samnum) {
    const Sample s = sample_clock(*ns, *f);
    *intfac = s.intfac;
    *nsam = s.nsam;
    *samnum = s.samnum;
    return 0;
}

int smpler_(const Int* samnum, const double* intfac, const double* x, double* y) {
    *y = sample_and_hold(Sample{*intfac, 0, *samnum}, *x);
    return 0;
}

int samp_buff__(const Int* samnum, const Int* n, const double* x, const double* xinit, double* avg) {
    *avg = cycle_mean(*samnum, *n, *x, *xinit);
    return 0;
}

int dgtl_rms__(const Int* ns, const double* f, const double* x, const double* gain, const double* xinit,
               double* out) {
    const Sample s = sample_clock(*ns, *f);
    const double xs = sample_and_hold(s, *x);
    *out = root(cycle_mean(s.samnum, s.nsam, xs * xs, *xinit * *xinit)) * *gain;
    return 0;
}

int dgtl_rms3__(const Int* ns, const Int* ss, const Int* na, const Int* nb, const Int* nc, const double* f,
                const double* gain, const double* xinit, double* out) {
    meters::check_nodes("DGTL_RMS3", *ss, {*na, *nb, *nc}, true);
    const double va = meters::voltage_or_ground(*na, *ss);
    const double vb = meters::voltage_or_ground(*nb, *ss);
    const double vc = meters::voltage_or_ground(*nc, *ss);
    const double mean_square = ((va - vb) * (va - vb) + (vb - vc) * (vb - vc) + (vc - va) * (vc - va)) * kThird;
    const Sample s = sample_clock(*ns, *f);
    const double ms = sample_and_hold(s, mean_square);
    *out = root(cycle_mean(s.samnum, s.nsam, ms, *xinit * *xinit)) * *gain;
    return 0;
}
}
