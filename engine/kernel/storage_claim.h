// Storage claims of control blocks and models.
//
// A component instance finds its state by call order: every call claims the
// next k slots of a storage array and advances that array's pointer by k,
// whatever branch the component takes afterwards.
//
//   auto s = korva::claim_stor(12);   // STOR(NEXC+1 .. NEXC+12), NEXC += 12
//   s(1) = ...;                        // slot NEXC+1 as it stood before the claim
//   auto f = korva::claim_storf(3);    // STORF(NSTORF .. NSTORF+2), NSTORF += 3
//
// Pointer conventions: NEXC counts the slots used (0 at the start of a step);
// NSTORC, NSTORF, NSTORI, NSTORL (and the case pointers) are the next free
// slot (1 at the start of a step) or the last used (0), as each array's
// convention says.
//
// Claims that reach beyond an array's size are served from a spare area
// instead, so that a case that claims too much during its first step
// completes that step without overwriting other data and the dimension check
// after it reports the overflow.  A view is valid for the current step.
#pragma once

#include "kernel/shared_types.h"

namespace korva {

// A claimed run of k slots, indexed 1..k.  Indices outside 1..k are a
// programming fault (stopped when array checks are on).
template <typename T>
class StorView {
public:
    StorView() = default;
    StorView(T* base, int n, int first) : base_(base), n_(n), first_(first) {}

    T& operator()(int k) const {
        if constexpr (kCheckedArrays) {
            if (k < 1 || k > n_) array_index_fault(1, k, n_);
        }
        return base_[k - 1];
    }
    T* data() const { return base_; }
    int size() const { return n_; }
    // Index of slot 1 in the whole storage array (for records that other
    // parts address by storage index, such as THISBR).
    int first_index() const { return first_; }

private:
    T* base_ = nullptr;
    int n_ = 0;
    int first_ = 0;
};

StorView<double> claim_stor(int k);     // STOR of s2_, pointer NEXC
StorView<double> claim_storf(int k);    // STORF of storage_, pointer NSTORF
StorView<Int> claim_stori(int k);       // STORI, pointer NSTORI
StorView<Logical> claim_storl(int k);   // STORL, pointer NSTORL
StorView<Complex> claim_storc(int k);   // STORC, pointer NSTORC

// Case storage of nivlov3_ (pointers NSTOF, NSTOI, NSTOL, NSTOC: last slot
// used).
StorView<double> claim_stof(int k);
StorView<Int> claim_stoi(int k);
StorView<Logical> claim_stol(int k);
StorView<Complex> claim_stoc(int k);

}  // namespace korva
