/*
 * Drives block callables step by step over the global storage records and checks how far they move
 * the storage pointers. Each step sets the time and run flags, places the pointers, calls the
 * block and compares the advance with the claim. A saved run can be put back into spoiled storage,
 * and the equivalence check compares such a resumed run with an uninterrupted one. All harness
 * objects share the same records, so their runs must follow one another and not interleave.
 */
#include "block_harness.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>

#include "kernel/records.h"

namespace korva::test {

namespace {

// NaN carries through arithmetic, so a block that reads a slot which was not restored tends to
// show it in its output.
constexpr double kSpoiled = std::numeric_limits<double>::quiet_NaN();
constexpr Int kSpoiledInt = -123456789;

// Pointer values now, in the block's terms: NEXC and the case pointers count
// slots used, the NSTORx pointers are the next free slot.
Claim pointers() {
    Claim p;
    // The two pointer conventions can be mixed in one Claim because a difference cancels the
    // starting value; they matter only when a pointer is turned into an array index.
    p.stor = s2_.NEXC;
    p.storf = storage_.NSTORF;
    p.stori = storage_.NSTORI;
    p.storl = storage_.NSTORL;
    p.storc = storage_.NSTORC;
    p.stof = nivlov3_.NSTOF;
    p.stoi = nivlov3_.NSTOI;
    p.stol = nivlov3_.NSTOL;
    p.stoc = nivlov3_.NSTOC;
    return p;
}

Claim difference(const Claim& a, const Claim& b) {
    return Claim{a.stor - b.stor,   a.storf - b.storf, a.stori - b.stori, a.storl - b.storl, a.storc - b.storc,
                 a.stof - b.stof,   a.stoi - b.stoi,   a.stol - b.stol,   a.stoc - b.stoc};
}

// First element (0-based) of the claimed run of an array, from the pointer
// value before the claim: "next free" pointers start at it, "last used"
// pointers after it.
int first_next_free(int ptr) { return ptr - 1; }
// With the default offset NEXC is 7, so slots 1 to 7 are taken and the claimed run starts at index
// 7. NSTORF is 1 + 5 = 6, the next free slot, which is index 5.
int first_last_used(int ptr) { return ptr; }

// Copies `k` elements from `first` (0-based), clipped to the array.
template <typename T, typename A>
std::vector<T> copy_out(const A& a, int first, int k) {
    std::vector<T> out;
    for (int i = 0; i < k; ++i) {
        const int j = first + i;
        // The sign is tested before the cast, since a negative index would turn into a huge
        // unsigned one. Slots outside the array are dropped, so the result can be shorter than
        // `k`.
        if (j >= 0 && static_cast<std::size_t>(j) < A::size()) out.push_back(a.data()[j]);
    }
    return out;
}

template <typename T, typename A>
void copy_in(A& a, int first, const std::vector<T>& v) {
    for (std::size_t i = 0; i < v.size(); ++i) {
        const long j = first + static_cast<long>(i);
        if (j >= 0 && static_cast<std::size_t>(j) < A::size()) a.data()[j] = v[i];
    }
}

// The pointer reset before the network-side routines, without the network
// accumulators (blocks do not touch them; calling the kernel's reset would
// also draw the run loop and a case into every program that links this).
void reset_pointers() {
    nivlov3_.NSTOL = nivlov3_.NSTOI = nivlov3_.NSTOF = nivlov3_.NSTOC = 0;
    nivlov3_.NVAR = nivlov3_.NPGBC = nivlov3_.NNODE = nivlov3_.NSUBS = 0;
    nivlov3_.NTXFR = nivlov3_.NXFMR = 0;
    s2_.NEXC = 0;
    storage_.NSTORL = storage_.NSTORI = storage_.NSTORF = storage_.NSTORC = 1;
    storage_.ISTORX = 1;
}

// Comparing bytes lets identical NaNs count as equal and tells 0.0 from -0.0, neither of which ==
// would do.
bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

std::string describe(const Claim& c) {
    std::ostringstream o;
    const std::pair<const char*, int> parts[] = {{"STOR", c.stor},   {"STORF", c.storf}, {"STORI", c.stori},
                                                 {"STORL", c.storl}, {"STORC", c.storc}, {"STOF", c.stof},
                                                 {"STOI", c.stoi},   {"STOL", c.stol},   {"STOC", c.stoc}};
    bool any = false;
    for (const auto& [name, k] : parts) {
        // Negative parts are printed too, so a pointer that moved backwards shows in the fault
        // text.
        if (k == 0) continue;
        o << (any ? ", " : "") << name << ' ' << k;
        any = true;
    }
    return any ? o.str() : "nothing";
}

BlockHarness::BlockHarness(double delt, Claim claim, Claim offset)
    : delt_(delt), claim_(claim), offset_(offset) {
    // This clears the global storage, so constructing a harness wipes whatever another one left
    // there. Save a run before constructing the next.
    start_from_data();
}

// The values follow the member order of Claim, from stor to stoc.
Claim BlockHarness::default_offset() { return Claim{7, 5, 3, 2, 4, 6, 3, 2, 1}; }

void BlockHarness::start_from_data() {
    s2_.STOR.fill(0.0);
    storage_.STORF.fill(0.0);
    storage_.STORI.fill(0);
    storage_.STORL.fill(kFalse);
    storage_.STORC.fill(Complex{0.0, 0.0});
    nivlov3_.STOF.fill(0.0);
    nivlov3_.STOI.fill(0);
    nivlov3_.STOL.fill(kFalse);
    nivlov3_.STOC.fill(Complex{0.0, 0.0});
    // Faults are not cleared here; they add up over all runs of the same harness.
    next_ = 0;
    from_data_ = true;
    first_of_run_ = true;
}

void BlockHarness::begin_step() {
    s1_.DELT = delt_;
    // Multiplying keeps rounding errors from building up and gives a resumed run exactly the same
    // TIME at a given step as a straight one.
    s1_.TIME = next_ * delt_;
    ctrl_.NSTEP = next_;
    // Both conditions are needed: a run resumed at step 0 must not count as starting from data.
    // Resuming at step 40 gives DATAINIT false and RUNINIT true.
    s1_.DATAINIT = to_logical(from_data_ && next_ == 0);
    s1_.RUNINIT = to_logical(first_of_run_);
    s1_.FINSTEP = kFalse;
    s1_.MAINPASS = kTrue;
    // Resetting before the offset is added gives the block the same base on every step, so it
    // finds the slots it wrote on the step before.
    reset_pointers();
    s2_.NEXC += offset_.stor;
    storage_.NSTORF += offset_.storf;
    storage_.NSTORI += offset_.stori;
    storage_.NSTORL += offset_.storl;
    storage_.NSTORC += offset_.storc;
    nivlov3_.NSTOF += offset_.stof;
    nivlov3_.NSTOI += offset_.stoi;
    nivlov3_.NSTOL += offset_.stol;
    nivlov3_.NSTOC += offset_.stoc;
    // Taken after the offset, so that the advance counts the callable's own slots alone.
    base_ = pointers();
}

void BlockHarness::end_step() {
    advance_ = difference(pointers(), base_);
    // The match must be exact, so claiming too few slots is a fault as well. With NEXC at 7 on
    // entry and 9 on return, the advance is 2. The check precedes the increment so that the text
    // names the step just run.
    if (!(advance_ == claim_)) {
        std::ostringstream o;
        o << "step " << next_ << ": advanced " << describe(advance_) << ", claims " << describe(claim_);
        faults_.push_back(o.str());
    }
    ++next_;
    first_of_run_ = false;
}

double BlockHarness::step(const StepFn& fn) {
    begin_step();
    // If the callable throws, end_step() is skipped: the claim goes unchecked and the step number
    // stays the same.
    const double y = fn(next_);
    end_step();
    return y;
}

std::vector<double> BlockHarness::step(const MultiStepFn& fn) {
    begin_step();
    std::vector<double> y = fn(next_);
    end_step();
    return y;
}

// Steps continue from the current number: two calls with 40 steps cover 0 to 39 and then 40 to 79.
std::vector<double> BlockHarness::run(int steps, const StepFn& fn) {
    std::vector<double> out;
    for (int i = 0; i < steps; ++i) out.push_back(step(fn));
    return out;
}

std::vector<std::vector<double>> BlockHarness::run(int steps, const MultiStepFn& fn) {
    std::vector<std::vector<double>> out;
    for (int i = 0; i < steps; ++i) out.push_back(step(fn));
    return out;
}

std::string BlockHarness::report() const {
    std::string r;
    for (const std::string& f : faults_) r += f + "\n";
    return r;
}

SavedState BlockHarness::save() const {
    SavedState s;
    // The base comes from the last step, so at least one step must have run. The slots are read
    // from the live records, so no other harness may have been constructed or stepped since.
    s.base = base_;
    s.claim = claim_;
    s.next_step = next_;
    // The lengths follow the declared claim, not the measured advance, so state kept beyond the
    // claim is not carried over.
    s.stor = copy_out<double>(s2_.STOR, first_last_used(base_.stor), claim_.stor);
    s.storf = copy_out<double>(storage_.STORF, first_next_free(base_.storf), claim_.storf);
    s.stori = copy_out<Int>(storage_.STORI, first_next_free(base_.stori), claim_.stori);
    s.storl = copy_out<Logical>(storage_.STORL, first_next_free(base_.storl), claim_.storl);
    s.storc = copy_out<Complex>(storage_.STORC, first_next_free(base_.storc), claim_.storc);
    s.stof = copy_out<double>(nivlov3_.STOF, first_last_used(base_.stof), claim_.stof);
    s.stoi = copy_out<Int>(nivlov3_.STOI, first_last_used(base_.stoi), claim_.stoi);
    s.stol = copy_out<Logical>(nivlov3_.STOL, first_last_used(base_.stol), claim_.stol);
    s.stoc = copy_out<Complex>(nivlov3_.STOC, first_last_used(base_.stoc), claim_.stoc);
    return s;
}

void BlockHarness::resume(const SavedState& saved) {
    // Spoiling has to come before the copies below, or it would wipe out the restored slots.
    s2_.STOR.fill(kSpoiled);
    storage_.STORF.fill(kSpoiled);
    storage_.STORI.fill(kSpoiledInt);
    storage_.STORL.fill(kSpoiledInt);
    storage_.STORC.fill(Complex{kSpoiled, kSpoiled});
    nivlov3_.STOF.fill(kSpoiled);
    nivlov3_.STOI.fill(kSpoiledInt);
    nivlov3_.STOL.fill(kSpoiledInt);
    nivlov3_.STOC.fill(Complex{kSpoiled, kSpoiled});
    // Slots go back to where the saved run had them, while the next step sets the pointers from
    // this harness's own offset. The two meet only if the offsets are equal.
    const Claim& b = saved.base;
    copy_in(s2_.STOR, first_last_used(b.stor), saved.stor);
    copy_in(storage_.STORF, first_next_free(b.storf), saved.storf);
    copy_in(storage_.STORI, first_next_free(b.stori), saved.stori);
    copy_in(storage_.STORL, first_next_free(b.storl), saved.storl);
    copy_in(storage_.STORC, first_next_free(b.storc), saved.storc);
    copy_in(nivlov3_.STOF, first_last_used(b.stof), saved.stof);
    copy_in(nivlov3_.STOI, first_last_used(b.stoi), saved.stoi);
    copy_in(nivlov3_.STOL, first_last_used(b.stol), saved.stol);
    copy_in(nivlov3_.STOC, first_last_used(b.stoc), saved.stoc);
    next_ = saved.next_step;
    from_data_ = false;
    first_of_run_ = true;
}

Equivalence snapshot_equivalence(double delt, Claim claim, int n, const MultiStepFn& fn,
                                 const MultiStepFn& other) {
    Equivalence r;
    BlockHarness straight(delt, claim);
    // The reference run finishes before the next harness is constructed, because that construction
    // clears the storage.
    const std::vector<std::vector<double>> want = straight.run(2 * n, fn);

    BlockHarness first(delt, claim);
    first.run(n, fn);
    const SavedState saved = first.save();

    // Another run of the same block in between: state kept anywhere but in
    // the claimed slots would carry over from it.
    BlockHarness between(delt, claim);
    // By default the run in between sees the inputs of step 7 at its step 0. Its n + 3 steps also
    // make it end at a different step number from the saved run.
    between.run(n + 3, other ? other : MultiStepFn([&fn](int step) { return fn(step + 7); }));

    BlockHarness second(delt, claim);
    second.resume(saved);
    // The resumed harness starts at step n, so its outputs line up with want[n] onwards. The loop
    // stops at the first difference, which keeps the detail to one entry.
    for (int i = n; i < 2 * n && r.equal; ++i) {
        const std::vector<double> got = second.step(fn);
        const std::vector<double>& w = want[static_cast<std::size_t>(i)];
        // A different number of outputs counts as a difference, and it also keeps the loop below
        // from reading past the shorter vector.
        bool same = got.size() == w.size();
        for (std::size_t k = 0; same && k < got.size(); ++k) same = same_bits(got[k], w[k]);
        if (!same) {
            std::ostringstream o;
            // Seventeen significant digits are enough to tell any two unequal doubles apart in the
            // text.
            o.precision(17);
            o << "step " << i << ": resumed output";
            for (double v : got) o << ' ' << v;
            o << " differs from the straight run's";
            for (double v : w) o << ' ' << v;
            o << "\n";
            r.detail += o.str();
            r.equal = false;
        }
    }
    // Claim faults in any of the four runs fail the check even when all outputs agree.
    for (const BlockHarness* h : {&straight, &first, &between, &second}) {
        if (!h->faults().empty()) {
            r.equal = false;
            r.detail += h->report();
        }
    }
    return r;
}

Equivalence snapshot_equivalence(double delt, Claim claim, int n, const StepFn& fn, const StepFn& other) {
    const MultiStepFn multi = [&fn](int step) { return std::vector<double>{fn(step)}; };
    MultiStepFn multi_other;
    // An empty `other` must stay empty so that the shifted default is chosen. A lambda wrapped
    // around it would count as set and throw when called.
    if (other) multi_other = [&other](int step) { return std::vector<double>{other(step)}; };
    return snapshot_equivalence(delt, claim, n, multi, multi_other);
}

}  // namespace korva::test
