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

#include <string>
#include <string_view>

#include "kernel/records.h"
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

namespace claim_detail {

// A claim of k > 0 slots from slot `first` that lies inside the array: the
// view of those slots, with the pointer advanced by k.  False (nothing
// changed) for any other claim, which the general path serves.
template <typename T, int N>
inline bool claim_in_place(FArray<T, N>& a, Int& ptr, Int first, int k, StorView<T>& view) {
    if (k <= 0 || first < 1 || first + k - 1 > N) return false;
    view = StorView<T>(a.data() + (first - 1), k, first);
    ptr += k;
    return true;
}

// The general path of every claim (also claims of no slots and claims
// beyond the array's end); out of line.
StorView<double> general_stor(int k);
StorView<double> general_storf(int k);
StorView<Int> general_stori(int k);
StorView<Logical> general_storl(int k);
StorView<Complex> general_storc(int k);
StorView<double> general_stof(int k);
StorView<Int> general_stoi(int k);
StorView<Logical> general_stol(int k);
StorView<Complex> general_stoc(int k);

}  // namespace claim_detail

// The claims are inline: models make them on every step, and a claim that
// fits its array is a test and an addition.
namespace claim_detail {

// A claim of k slots of `a` from slot `first`, advancing `ptr`: in place when
// it fits, else by the general path `general`.
template <typename T, int N>
inline StorView<T> claim(FArray<T, N>& a, Int& ptr, Int first, int k, StorView<T> (*general)(int)) {
    StorView<T> v;
    if (claim_in_place(a, ptr, first, k, v)) return v;
    return general(k);
}

}  // namespace claim_detail

// Whether the claims made so far reach beyond one of the model storage
// arrays (STOR, STORL, STORI, STORF, STORC): the later of them are then
// served from the spare areas, and the run ends after the step.
inline bool claims_beyond_storage() {
    return s2_.NEXC > kStorSize || storage_.NSTORL > kModelStorSize || storage_.NSTORI > kModelStorSize ||
           storage_.NSTORF > kModelStorSize || storage_.NSTORC > kModelStorSize;
}

// The storage slot at `p`: its array and its index there, e.g. {"STOR",
// 91}; an empty name when `p` lies in none of the storage arrays (STOR,
// STORF, STORI, STORL, STORC, STOF, STOI, STOL, STOC).
struct StorageSlot {
    std::string_view array;
    long index = 0;
    bool known() const { return !array.empty(); }
    std::string name() const { return std::string(array) + "(" + std::to_string(index) + ")"; }
};
StorageSlot storage_slot_at(const void* p);

// STOR of s2_, pointer NEXC.
inline StorView<double> claim_stor(int k) {
    return claim_detail::claim(s2_.STOR, s2_.NEXC, s2_.NEXC + 1, k, claim_detail::general_stor);
}
// STORF of storage_, pointer NSTORF.
inline StorView<double> claim_storf(int k) {
    return claim_detail::claim(storage_.STORF, storage_.NSTORF, storage_.NSTORF, k, claim_detail::general_storf);
}
// STORI, pointer NSTORI.
inline StorView<Int> claim_stori(int k) {
    return claim_detail::claim(storage_.STORI, storage_.NSTORI, storage_.NSTORI, k, claim_detail::general_stori);
}
// STORL, pointer NSTORL.
inline StorView<Logical> claim_storl(int k) {
    return claim_detail::claim(storage_.STORL, storage_.NSTORL, storage_.NSTORL, k, claim_detail::general_storl);
}
// STORC, pointer NSTORC.
inline StorView<Complex> claim_storc(int k) {
    return claim_detail::claim(storage_.STORC, storage_.NSTORC, storage_.NSTORC, k, claim_detail::general_storc);
}

// Case storage of nivlov3_ (pointers NSTOF, NSTOI, NSTOL, NSTOC: last slot
// used).
inline StorView<double> claim_stof(int k) {
    return claim_detail::claim(nivlov3_.STOF, nivlov3_.NSTOF, nivlov3_.NSTOF + 1, k, claim_detail::general_stof);
}
inline StorView<Int> claim_stoi(int k) {
    return claim_detail::claim(nivlov3_.STOI, nivlov3_.NSTOI, nivlov3_.NSTOI + 1, k, claim_detail::general_stoi);
}
inline StorView<Logical> claim_stol(int k) {
    return claim_detail::claim(nivlov3_.STOL, nivlov3_.NSTOL, nivlov3_.NSTOL + 1, k, claim_detail::general_stol);
}
inline StorView<Complex> claim_stoc(int k) {
    return claim_detail::claim(nivlov3_.STOC, nivlov3_.NSTOC, nivlov3_.NSTOC + 1, k, claim_detail::general_stoc);
}

}  // namespace korva
