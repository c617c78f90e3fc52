// Value types and array views of the shared interface.
//
// Owns: the scalar types of the routine interface (32-bit integers and
// logicals, text lengths, double complex values), the 1-based column-major
// array type `FArray` that every shared record uses for its array members,
// and the blank-padded text field `FText`.
//
// Layout contract: an `FArray<T, E1, E2, ...>` is exactly `T[E1*E2*...]`
// with element (i1, i2, ...) at offset (i1-1) + E1*((i2-1) + E2*(...)),
// so a record built from these members has the member order, types and
// sizes that case code and models address.  An `FText<N>` is `char[N]`.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

namespace korva {

using Int = std::int32_t;      // integer of the routine interface
using Logical = std::int32_t;  // logical: 0 false, 1 true
using Len = std::int32_t;      // length of a text argument

struct Complex {
    double re;
    double im;
};

constexpr Logical kTrue = 1;
constexpr Logical kFalse = 0;

inline Logical to_logical(bool b) { return b ? kTrue : kFalse; }
inline bool is_true(Logical l) { return l != 0; }

#ifdef KORVA_CHECKED_ARRAYS
constexpr bool kCheckedArrays = true;
#else
constexpr bool kCheckedArrays = false;
#endif

// Reports an array index outside its extents and stops the process.  Only
// reached with checked arrays; an index error is a programming fault.
[[noreturn]] void array_index_fault(int dim, long index, int extent);

// 1-based, column-major array of fixed extents.
template <typename T, int... E>
struct FArray {
    static constexpr int kRank = sizeof...(E);
    static constexpr std::array<int, kRank> kExtents{E...};
    static constexpr std::size_t kCount = (static_cast<std::size_t>(E) * ...);

    T v[kCount];

    template <typename... I>
    static constexpr std::size_t offset(I... idx) {
        static_assert(sizeof...(I) == kRank, "wrong number of indices");
        const long ix[] = {static_cast<long>(idx)...};
        std::size_t off = 0;
        std::size_t stride = 1;
        for (int d = 0; d < kRank; ++d) {
            if constexpr (kCheckedArrays) {
                if (ix[d] < 1 || ix[d] > kExtents[d]) array_index_fault(d + 1, ix[d], kExtents[d]);
            }
            off += static_cast<std::size_t>(ix[d] - 1) * stride;
            stride *= static_cast<std::size_t>(kExtents[d]);
        }
        return off;
    }

    template <typename... I>
    T& operator()(I... idx) { return v[offset(idx...)]; }
    template <typename... I>
    const T& operator()(I... idx) const { return v[offset(idx...)]; }

    // Address of an element: the start of a sub-array passed on by reference.
    template <typename... I>
    T* at(I... idx) { return &v[offset(idx...)]; }
    template <typename... I>
    const T* at(I... idx) const { return &v[offset(idx...)]; }

    T* data() { return v; }
    const T* data() const { return v; }
    static constexpr std::size_t size() { return kCount; }
    static constexpr int extent(int dim) { return kExtents[dim - 1]; }

    void fill(const T& x) { std::fill(v, v + kCount, x); }
};

// Blank-padded text field of N characters.
template <int N>
struct FText {
    char c[N];

    static constexpr int size() { return N; }
    void assign(std::string_view s) {
        // An empty view may carry a null pointer, which memcpy must not get.
        const std::size_t n = std::min<std::size_t>(s.size(), N);
        if (n > 0) std::memcpy(c, s.data(), n);
        std::memset(c + n, ' ', N - n);
    }
    FText& operator=(std::string_view s) {
        assign(s);
        return *this;
    }
    void blank() { std::memset(c, ' ', N); }
    // The whole field, trailing blanks included.
    std::string_view view() const { return {c, static_cast<std::size_t>(N)}; }
    // The field without trailing blanks (and without trailing NULs).
    std::string_view trimmed() const {
        std::size_t n = N;
        while (n > 0 && (c[n - 1] == ' ' || c[n - 1] == '\0')) --n;
        return {c, n};
    }
    std::string str() const { return std::string(trimmed()); }
    // Equal when both read the same ignoring trailing blanks.
    bool equals(std::string_view s) const { return trimmed() == trim_right(s); }
    char* data() { return c; }
    const char* data() const { return c; }

    static std::string_view trim_right(std::string_view s) {
        while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.remove_suffix(1);
        return s;
    }
};

// A text argument of the routine interface: pointer and declared length.
inline std::string_view text_arg(const char* p, Len n) {
    return n > 0 && p != nullptr ? std::string_view(p, static_cast<std::size_t>(n)) : std::string_view();
}

// Copies `s` into a blank-padded field of `n` characters.
inline void put_text(char* dst, Len n, std::string_view s) {
    if (n <= 0) return;
    const std::size_t k = std::min<std::size_t>(s.size(), static_cast<std::size_t>(n));
    if (k > 0) std::memcpy(dst, s.data(), k);
    std::memset(dst + k, ' ', static_cast<std::size_t>(n) - k);
}

// `s` without trailing blanks.
inline std::string_view rtrim(std::string_view s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.remove_suffix(1);
    return s;
}

// The magnitude of a signed number whose sign carries a meaning (a reversed
// branch, the form of a record).  The most negative integer has no
// magnitude and stays negative, so that a range check refuses it.
constexpr Int magnitude(Int v) { return v >= 0 || v == std::numeric_limits<Int>::min() ? v : -v; }

// Nearest integer, half away from zero.
// Values beyond the integer range give the nearest end of the range, and
// NaN gives 0: the conversion itself is never undefined.
inline Int nint(double x) {
    constexpr double kHighest = static_cast<double>(std::numeric_limits<Int>::max());
    constexpr double kLowest = static_cast<double>(std::numeric_limits<Int>::min());
    if (!(x == x)) return 0;
    const double r = x >= 0.0 ? x + 0.5 : x - 0.5;
    if (r >= kHighest) return std::numeric_limits<Int>::max();
    if (r <= kLowest) return std::numeric_limits<Int>::min();
    return static_cast<Int>(r);
}

}  // namespace korva
