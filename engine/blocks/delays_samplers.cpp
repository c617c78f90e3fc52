// Delays and samplers (see delays_samplers.h).
//
// Reads: TIME, DELT, DATAINIT (s1_).  Writes: the claimed STOR slots and
// NEXC (s2_).

#include "blocks/delays_samplers.h"

#include <cmath>
#include <string_view>

#include "casefiles/services.h"
#include "kernel/records.h"
#include "kernel/storage_claim.h"

namespace korva {
namespace {

bool first_step() { return is_true(s1_.DATAINIT); }

// Longest buffer a delay sets up.  Far beyond the storage, so a longer
// request is still reported as too large by the storage check, while the
// pointer stays well inside the integer range.
constexpr double kMaxBuffer = 100'000'000.0;

// nint(T/DELT) lowered to NMAX, at least 1, worked out in double so that
// no value of T, DELT or NMAX overflows the integer.
Int delay_stages(double t, Int nmax) {
    const double ratio = t / s1_.DELT;
    const double nearest = ratio >= 0.0 ? std::floor(ratio + 0.5) : std::ceil(ratio - 0.5);
    double n = std::fmin(nearest, static_cast<double>(nmax));  // fmin ignores a NaN ratio
    n = std::fmax(n, 1.0);
    n = std::fmin(n, kMaxBuffer);
    return static_cast<Int>(n);
}

// Stages of delax_, at least 1.
Int register_stages(Int n) { return n < 1 ? 1 : static_cast<Int>(std::fmin(n, kMaxBuffer)); }

// Sampling interval T/N, at least one step.
double sampling_interval(double t, Int n) { return std::fmax(t / n, s1_.DELT); }

// A ring buffer of `size` slots starting at slot `first` of the instance's
// view, whose oldest-slot position is kept as an absolute STOR index in
// slot 2; `routine` names the block for a position that is not in it.
class Ring {
public:
    Ring(std::string_view routine, const StorView<double>& s, int first, int size)
        : routine_(routine), s_(s), first_(first), size_(size) {}

    // The buffer's first slot as an absolute index.
    double start_index() const { return s_.first_index() + first_ - 1.0; }

    // Local slot of the stored position, which must lie in the buffer.
    int position() const {
        const Int start = s_.first_index() + first_ - 1;
        return stored_index(routine_, s_(2), start, start + size_ - 1) - s_.first_index() + 1;
    }
    int after(int k) const { return k + 1 > first_ + size_ - 1 ? first_ : k + 1; }
    void set_position(int k) const { s_(2) = s_.first_index() + k - 1.0; }
    void fill(double x) const {
        for (int k = first_; k < first_ + size_; ++k) s_(k) = x;
    }

private:
    std::string_view routine_;
    StorView<double> s_;
    int first_;
    int size_;
};

}  // namespace
}  // namespace korva

using namespace korva;

extern "C" {

double sampl2_(const double* period, const double* x) {
    const StorView<double> s = claim_stor(2);
    if (first_step()) {
        s(1) = s1_.DELT / 2.0;
        s(2) = *x;
    } else {
        s(1) = s(1) + s1_.DELT;
    }
    if (s(1) > *period) {
        s(1) = s1_.DELT / 2.0;
        s(2) = *x;
    }
    return s(2);
}

double delay_(const double* t, const Int* nmax, const double* x) {
    const Int n = delay_stages(*t, *nmax);
    const StorView<double> s = claim_stor(n + 2);
    if (s.size() < n + 2) return *x;  // beyond the storage: the run ends after this step
    const Ring ring("DELAY", s, 3, n);
    const double interval = sampling_interval(*t, n);
    if (first_step()) {
        s(1) = interval;
        s(2) = ring.start_index();
        ring.fill(*x);
    }
    const int k = ring.position();
    const double y = s(k);
    if (s1_.TIME >= s(1)) {
        s(1) = s(1) + interval;
        s(k) = *x;
        ring.set_position(ring.after(k));
    } else {
        ring.set_position(k);
    }
    return y;
}

double delayi_(const double* t, const Int* nmax, const double* x) {
    const Int n = delay_stages(*t, *nmax);
    const StorView<double> s = claim_stor(n + 3);
    if (s.size() < n + 3) return *x;  // beyond the storage: the run ends after this step
    const Ring ring("DELAYI", s, 3, n + 1);
    // One sample per step at most: an interval shorter than a step would
    // let the buffer fall behind without bound.
    const double tdn = sampling_interval(*t, n);
    if (first_step()) {
        s(1) = tdn;
        s(2) = ring.start_index();
        ring.fill(*x);
    }
    const int i = ring.position();
    const int j = ring.after(i);
    double tl = s(1);
    const double y = (s(i) * tl + (tdn - tl) * s(j)) / tdn;
    int oldest = i;
    if (tl <= 0.0) {
        tl = tl + tdn;
        s(i) = *x;
        oldest = j;
    }
    ring.set_position(oldest);
    s(1) = tl - s1_.DELT;
    return y;
}

double delax_(const double* t, const Int* n, const double* x) {
    const Int stages = register_stages(*n);
    const StorView<double> s = claim_stor(stages + 2);
    if (s.size() < stages + 2) return *x;  // beyond the storage: the run ends after this step
    const int last = stages + 2;
    const double interval = sampling_interval(*t, stages);
    if (first_step()) {
        s(1) = interval;
        for (int k = 2; k <= last; ++k) s(k) = *x;
    }
    const double y = s(last);
    if (s1_.TIME >= s(1)) {
        s(1) = s1_.TIME + interval;
        for (int k = last; k > 2; --k) s(k) = s(k - 1);
        s(2) = *x;
    }
    return y;
}

double samp5_(const double* x, const double* freq, const Int* ipulse, const double* tpulse, const Int* iext) {
    const StorView<double> s = claim_stor(5);
    const double delt = s1_.DELT;
    const double time = s1_.TIME;
    if (first_step()) {
        s(2) = *x;
        s(3) = *x;
    }
    if (*iext == 0) {
        bool set_up = false;
        if (std::fabs(s(5) - *freq) > 1e-6 || first_step()) {
            s(4) = *freq >= 1e-10 ? std::fmax(1.0 / *freq, delt) : 1e10;
            s(5) = *freq;
            set_up = true;
        }
        const double tn = s(1) + s(4);
        if (time >= tn) {
            if (time - tn >= delt) {
                // The clock has fallen a step or more behind (the period
                // shrank): sample now and count the period from here.
                s(3) = *x;
                s(1) = time;
            } else {
                s(3) = set_up ? *x : *x + (s(2) - *x) * (time - tn) / delt;
                s(1) = tn;
            }
        }
    } else if (*ipulse > 0 && *tpulse >= 0.0 && *tpulse < delt) {
        s(3) = *x + (s(2) - *x) * *tpulse / delt;
    }
    s(2) = *x;
    return s(3);
}
}
