// Block harness: steps control blocks and models the way the run loop does,
// without a case, a network or a front end.
//
// What it does on every step n (0, 1, 2, ...):
//   - TIME := n * DELT (computed, never accumulated), NSTEP := n;
//     DATAINIT is true only on step 0 of a run from data, RUNINIT on the
//     first step of a run (from data or resumed), MAINPASS true, FINSTEP
//     false;
//   - the storage pointers are reset as before the network-side routines
//     (NEXC 0, NSTORx 1, case pointers 0), then moved on by the `offset`:
//     the slots that earlier instances of the step would have claimed, so a
//     block that addresses storage absolutely instead of from its pointers
//     shows up;
//   - the step callable runs (one or several block calls, with inputs that
//     may depend on n) and its outputs are recorded;
//   - the advance of every storage pointer is compared with the declared
//     claim; each difference is kept as a fault text ("step 3: STOR
//     advanced 3, claims 2").
//
// Snapshot equivalence: `save()` copies the claimed slots of every storage
// array out (as they stand after the last step); `resume(saved)` spoils the
// whole storage (NaN in STOR/STORF/STORC, a marker in the integer arrays),
// puts the saved slots back, and makes the next step the first of a resumed
// run (DATAINIT false), continuing the step numbers of the saved run (any
// harness with the same claim and offset can resume it).
// `snapshot_equivalence()` runs the whole proof: 2N steps straight, against
// N steps, save, a run of N + 3 steps of the same block with other inputs in
// between (to expose state kept outside the storage), resume, N more steps.
//
// Usage (GoogleTest):
//
//   #include "support/block_harness.h"
//   using korva::test::BlockHarness;
//   using korva::test::Claim;
//
//   BlockHarness h(50e-6, Claim{.stor = 2});
//   const double g = 2.0, t = 1e-3;
//   for (int n = 0; n < 100; ++n) {
//       const double y = h.step([&](int step) {
//           const double x = step == 0 ? 1.0 : 3.0;
//           return realp2_(&g, &t, &x);
//       });
//       ...compare y with a closed form...
//   }
//   EXPECT_TRUE(h.faults().empty()) << h.report();
//
//   // or: all outputs of a run at once
//   const std::vector<double> y = h.run(100, fn);
//
//   // snapshot equivalence of a block (fn gets the step number):
//   const auto r = korva::test::snapshot_equivalence(50e-6, Claim{.stor = 2}, 40, fn);
//   EXPECT_TRUE(r.equal) << r.detail;
//
// Step callables return either a double (one output) or a
// std::vector<double> (several outputs, compared element by element).
// A callable that needs the offset-adjusted base of its block reads the
// pointers itself before the call (s2_.NEXC etc.).
//
// The harness is not thread-safe (the records are globals) and uses no test
// framework, so benchmarks can link it too.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "kernel/shared_types.h"

namespace korva::test {

// Slots claimed per call in each storage array (model storage of s2_ and
// storage_, case storage of nivlov3_).
struct Claim {
    int stor = 0;
    int storf = 0;
    int stori = 0;
    int storl = 0;
    int storc = 0;
    int stof = 0;
    int stoi = 0;
    int stol = 0;
    int stoc = 0;
    bool operator==(const Claim&) const = default;
};

// Text "STOR 2, STORF 5" of the non-zero parts of a claim ("nothing" when
// empty).
std::string describe(const Claim& c);

// The claimed slots of one instance, copied out of the storage.
struct SavedState {
    Claim base;  // pointer values before the block (after the offset)
    Claim claim;
    int next_step = 0;  // the step a resumed run continues with
    std::vector<double> stor, storf, stof;
    std::vector<Int> stori, storl, stoi, stol;
    std::vector<Complex> storc, stoc;
};

using StepFn = std::function<double(int step)>;
using MultiStepFn = std::function<std::vector<double>(int step)>;

class BlockHarness {
public:
    // `claim` is the claim the block(s) of one step declare; `offset` the
    // slots claimed before them in the step.
    BlockHarness(double delt, Claim claim, Claim offset = default_offset());

    // Slots that a few earlier instances would hold: non-zero everywhere.
    static Claim default_offset();

    // Starts a run from data: clears all storage (as the case reader does)
    // and makes the next step step 0 with DATAINIT.  The constructor does it.
    void start_from_data();

    // One step; returns the callable's outputs.
    double step(const StepFn& fn);
    std::vector<double> step(const MultiStepFn& fn);

    // `steps` steps; the outputs of each step.
    std::vector<double> run(int steps, const StepFn& fn);
    std::vector<std::vector<double>> run(int steps, const MultiStepFn& fn);

    // Number of the next step.
    int next_step() const { return next_; }
    double delt() const { return delt_; }
    // Pointer advance measured on the last step.
    const Claim& last_advance() const { return advance_; }
    // Pointer values the block found on entry (offset included).
    const Claim& base() const { return base_; }

    // Claim differences seen so far, and all of them in one text.
    const std::vector<std::string>& faults() const { return faults_; }
    std::string report() const;

    // Snapshot of the block's claimed slots after the last step.
    SavedState save() const;
    // Spoils the storage, puts `saved` back and continues as a resumed run.
    void resume(const SavedState& saved);

private:
    void begin_step();
    void end_step();

    double delt_;
    Claim claim_;
    Claim offset_;
    Claim base_{};
    Claim advance_{};
    int next_ = 0;
    bool from_data_ = true;
    bool first_of_run_ = true;
    std::vector<std::string> faults_;
};

// Result of a snapshot-equivalence run.
struct Equivalence {
    bool equal = true;
    std::string detail;  // the first difference, and claim faults
};

// Runs `fn` for 2N steps straight, and again N steps, save, N + 3 steps of
// `other` in a fresh run (default: `fn` with the step number shifted by
// 7), resume, N more steps; the outputs of steps N..2N-1 must agree
// bit for bit and all claims hold.
Equivalence snapshot_equivalence(double delt, Claim claim, int n, const StepFn& fn, const StepFn& other = {});
Equivalence snapshot_equivalence(double delt, Claim claim, int n, const MultiStepFn& fn,
                                 const MultiStepFn& other = {});

}  // namespace korva::test
