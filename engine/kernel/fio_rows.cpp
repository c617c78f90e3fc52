// The value field of the output files, written without the formatted I/O
// run time.
//
// Owns: format_g23_14, the field "g23.14" as the run time's G editing writes
// it, byte for byte (the tests compare the two over the whole range of
// doubles).  The rules it reproduces:
//   - the F or E choice is made on the unrounded magnitude x: F when
//     0.1 <= x < 1e14 or x == 0, E otherwise;
//   - F: x has i integer digits (0 below 1; the first i with x < 10^i),
//     written with 14 - i decimals (0 with 13) in a field of 19 followed by
//     4 blanks; a carry may give one digit more ("10.0000000000000");
//     no leading zero before the point; no sign on a negative zero;
//   - E: 14 digits after the point, no leading zero, exponent one above the
//     scientific exponent, written E+dd with two digits and without the E
//     (+ddd) with three; right-justified in 23;
//   - NaN as "nan"/"-nan" in the F field, infinities as "INF"/"-INF" in the
//     full field.
//
// Both forms show x rounded to 14 significant digits (to nearest on the
// exact binary value, ties to even, as the C library's printf rounds).  The
// rounding is done in extended precision, whose error is far below the
// distance to a rounding boundary except near an exact half; there, and
// near a decade boundary, std::to_chars gives the exact digits.

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

#include "kernel/fio.h"

namespace korva::fio {
namespace {

constexpr int kWidth = 23;
constexpr int kFWidth = 19;  // the F form's field; 4 blanks follow it
constexpr int kDigits = 14;
constexpr std::uint64_t kLow = 10'000'000'000'000;    // 10^13
constexpr std::uint64_t kHigh = 100'000'000'000'000;  // 10^14

// x rounded to 14 significant digits: digits in [10^13, 10^14) and the
// decimal exponent of the first digit (x ~ digits * 10^(exp10 - 13)).
struct Rounded {
    std::uint64_t digits;
    int exp10;
};

// Powers of ten in extended precision for the scaling below.
constexpr int kMinPow = -300;
constexpr int kMaxPow = 340;
const std::array<long double, kMaxPow - kMinPow + 1>& powers_of_ten() {
    static const auto table = [] {
        std::array<long double, kMaxPow - kMinPow + 1> t{};
        for (int k = kMinPow; k <= kMaxPow; ++k) t[static_cast<std::size_t>(k - kMinPow)] = std::pow(10.0L, k);
        return t;
    }();
    return table;
}

// The exact digits, from the C++ library (correct but slower).
Rounded round_exact(double ax) {
    std::array<char, 40> sci;  // d.ddddddddddddde[+-]x[xx]
    const char* end =
        std::to_chars(sci.data(), sci.data() + sci.size(), ax, std::chars_format::scientific, kDigits - 1).ptr;
    std::uint64_t d = static_cast<std::uint64_t>(sci[0] - '0');
    for (int k = 2; k <= kDigits; ++k) d = d * 10 + static_cast<std::uint64_t>(sci[k] - '0');
    const char* e = sci.data() + kDigits + 1;  // the 'e'
    int exponent = 0;
    std::from_chars(e + 2, end, exponent);
    if (e[1] == '-') exponent = -exponent;
    return {d, exponent};
}

Rounded round14(double ax) {
    // The binary exponent (subnormals count as the smallest), then
    // floor(log10(ax)) or one less.
    const auto biased = static_cast<int>((std::bit_cast<std::uint64_t>(ax) >> 52) & 0x7ff);
    const int e2 = (biased == 0 ? 1 : biased) - 1023 - (biased == 0 ? 52 : 0);
    int exp10 = static_cast<int>(std::floor(e2 * 0.30102999566398119521)) - (biased == 0 ? 1 : 0);
    const auto& p = powers_of_ten();
    auto scaled = [&](int e) {
        return static_cast<long double>(ax) * p[static_cast<std::size_t>(kDigits - 1 - e - kMinPow)];
    };
    long double s = scaled(exp10);
    if (s >= static_cast<long double>(kHigh)) s = scaled(++exp10);
    if (s < static_cast<long double>(kLow) + 1.0L || s > static_cast<long double>(kHigh) - 1.0L) {
        return round_exact(ax);
    }
    const long double whole = std::floor(s);
    const long double frac = s - whole;
    if (std::fabs(frac - 0.5L) < 1.0e-4L) return round_exact(ax);
    std::uint64_t d = static_cast<std::uint64_t>(whole) + (frac > 0.5L ? 1 : 0);
    if (d == kHigh) {
        d = kLow;
        ++exp10;
    }
    return {d, exp10};
}

// "00" "01" ... "99".
constexpr std::array<char, 200> kPairs = [] {
    std::array<char, 200> t{};
    for (int k = 0; k < 100; ++k) {
        t[static_cast<std::size_t>(2 * k)] = static_cast<char>('0' + k / 10);
        t[static_cast<std::size_t>(2 * k + 1)] = static_cast<char>('0' + k % 10);
    }
    return t;
}();

// Writes the 14 digits of `d` at p.
char* put_digits(char* p, std::uint64_t d) {
    for (int k = kDigits - 2; k >= 0; k -= 2) {
        std::memcpy(p + k, &kPairs[static_cast<std::size_t>(2 * (d % 100))], 2);
        d /= 100;
    }
    return p + kDigits;
}

// Writes `text` right-justified so that it ends at column `end` (exclusive)
// of a blank field.
void right(std::span<char, kWidth> field, int end, const char* text, std::size_t n) {
    std::memcpy(field.data() + end - static_cast<int>(n), text, n);
}
void right(std::span<char, kWidth> field, int end, std::string_view text) {
    right(field, end, text.data(), text.size());
}

// F editing with `decimals` decimals of x, whose rounded value is r.
void f_form(std::span<char, kWidth> field, bool negative, Rounded r, int decimals) {
    std::array<char, kDigits + 1> digits;
    put_digits(digits.data(), r.digits);
    digits[kDigits] = '0';  // a carry shows one digit more
    const int integer_digits = r.exp10 + 1;  // 0 for a value below 1
    std::array<char, 24> out;
    char* q = out.data();
    if (negative) *q++ = '-';
    int k = 0;
    for (; k < integer_digits; ++k) *q++ = digits[static_cast<std::size_t>(k)];
    *q++ = '.';
    for (int j = 0; j < decimals; ++j, ++k) *q++ = digits[static_cast<std::size_t>(k)];
    right(field, kFWidth, out.data(), static_cast<std::size_t>(q - out.data()));
}

void e_form(std::span<char, kWidth> field, bool negative, Rounded r) {
    std::array<char, 24> out;
    char* q = out.data();
    if (negative) *q++ = '-';
    *q++ = '.';
    q = put_digits(q, r.digits);
    const int exponent = r.exp10 + 1;
    const int mag = exponent < 0 ? -exponent : exponent;
    if (mag < 100) *q++ = 'E';
    *q++ = exponent < 0 ? '-' : '+';
    if (mag >= 100) *q++ = static_cast<char>('0' + mag / 100);
    *q++ = static_cast<char>('0' + mag / 10 % 10);
    *q++ = static_cast<char>('0' + mag % 10);
    right(field, kWidth, out.data(), static_cast<std::size_t>(q - out.data()));
}

}  // namespace

void format_g23_14(double x, std::span<char, 23> field) {
    std::memset(field.data(), ' ', field.size());
    if (std::isnan(x)) {
        right(field, kFWidth, std::signbit(x) ? "-nan" : "nan");
        return;
    }
    if (std::isinf(x)) {
        right(field, kWidth, x < 0.0 ? "-INF" : "INF");
        return;
    }
    const double ax = std::fabs(x);
    if (ax == 0.0) {
        right(field, kFWidth, ".0000000000000");
        return;
    }
    const bool negative = x < 0.0;
    if (ax >= 0.1) {
        double up = 1.0;  // 10^i, exact up to 1e14
        for (int i = 0; i <= kDigits; ++i, up *= 10.0) {
            if (ax < up) {
                f_form(field, negative, round14(ax), kDigits - i);
                return;
            }
        }
    }
    e_form(field, negative, round14(ax));
}

}  // namespace korva::fio
