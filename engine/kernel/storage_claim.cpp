// Storage claims (see storage_claim.h).

#include "kernel/storage_claim.h"

#include <algorithm>
#include <cstdint>
#include <type_traits>

#include "kernel/records.h"

namespace korva {
namespace {

// Spare slots for claims beyond an array's end, one area per storage array
// (STORI and STORL hold the same element type but must not share one).  The
// values kept there are meaningless and the run ends after its first step.
constexpr int kSpareSlots = 50000;

enum class Area { stor, storf, stori, storl, storc, stof, stoi, stol, stoc };

template <Area A, typename T>
T* spare() {
    static T area[kSpareSlots];
    return area;
}

// Claims k slots starting at slot `first` (1-based) of an array of `size`
// elements at `base`.  Claims that do not fit are served from the spare area.
template <Area A, typename T>
StorView<T> claim(T* base, int size, int first, int k) {
    if (k <= 0) return StorView<T>(base, 0, first);
    if (first >= 1 && first + k - 1 <= size) return StorView<T>(base + (first - 1), k, first);
    return StorView<T>(spare<A, T>(), std::min(k, kSpareSlots), first);
}

// Arrays whose pointer is the last slot used: slots ptr+1 .. ptr+k.
template <Area A, typename T, int N>
StorView<T> claim_after(FArray<T, N>& a, Int& ptr, int k) {
    StorView<T> v = claim<A>(a.data(), N, ptr + 1, k);
    ptr += k;
    return v;
}

// Arrays whose pointer is the next free slot: slots ptr .. ptr+k-1.
template <Area A, typename T, int N>
StorView<T> claim_from(FArray<T, N>& a, Int& ptr, int k) {
    StorView<T> v = claim<A>(a.data(), N, ptr, k);
    ptr += k;
    return v;
}

}  // namespace

namespace claim_detail {

StorView<double> general_stor(int k) { return claim_after<Area::stor>(s2_.STOR, s2_.NEXC, k); }
StorView<double> general_storf(int k) { return claim_from<Area::storf>(storage_.STORF, storage_.NSTORF, k); }
StorView<Int> general_stori(int k) { return claim_from<Area::stori>(storage_.STORI, storage_.NSTORI, k); }
StorView<Logical> general_storl(int k) { return claim_from<Area::storl>(storage_.STORL, storage_.NSTORL, k); }
StorView<Complex> general_storc(int k) { return claim_from<Area::storc>(storage_.STORC, storage_.NSTORC, k); }

StorView<double> general_stof(int k) { return claim_after<Area::stof>(nivlov3_.STOF, nivlov3_.NSTOF, k); }
StorView<Int> general_stoi(int k) { return claim_after<Area::stoi>(nivlov3_.STOI, nivlov3_.NSTOI, k); }
StorView<Logical> general_stol(int k) { return claim_after<Area::stol>(nivlov3_.STOL, nivlov3_.NSTOL, k); }
StorView<Complex> general_stoc(int k) { return claim_after<Area::stoc>(nivlov3_.STOC, nivlov3_.NSTOC, k); }

}  // namespace claim_detail
namespace {

// The slot of `a` that holds the byte at `at`, as {name, index}; empty when
// `at` lies outside `a`.
template <typename Array>
StorageSlot slot_in(std::string_view name, const Array& a, std::uintptr_t at) {
    using T = std::remove_cvref_t<decltype(*a.data())>;
    const auto first = reinterpret_cast<std::uintptr_t>(a.data());
    const std::uintptr_t bytes = a.size() * sizeof(T);
    if (at < first || at >= first + bytes) return {};
    return {name, static_cast<long>((at - first) / sizeof(T)) + 1};
}

}  // namespace

StorageSlot storage_slot_at(const void* p) {
    const auto at = reinterpret_cast<std::uintptr_t>(p);
    for (const StorageSlot& s :
         {slot_in("STOR", s2_.STOR, at), slot_in("STORF", storage_.STORF, at), slot_in("STORI", storage_.STORI, at),
          slot_in("STORL", storage_.STORL, at), slot_in("STORC", storage_.STORC, at), slot_in("STOF", nivlov3_.STOF, at),
          slot_in("STOI", nivlov3_.STOI, at), slot_in("STOL", nivlov3_.STOL, at), slot_in("STOC", nivlov3_.STOC, at)}) {
        if (s.known()) return s;
    }
    return {};
}

}  // namespace korva
