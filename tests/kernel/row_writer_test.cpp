// The output-file field writer against the formatted I/O run time itself:
// the same text, byte for byte, over the whole range of doubles and at every
// boundary of the F/E choice, the rounding and the exponent forms.

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "kernel/fio.h"

using namespace korva;

namespace {

std::string by_run_time(double x) {
    std::array<char, 23> f;
    EXPECT_TRUE(fio::format_record_into("(g23.14)", {x}, f));
    return std::string(f.data(), f.size());
}

std::string by_writer(double x) {
    std::array<char, 23> f;
    fio::format_g23_14(x, f);
    return std::string(f.data(), f.size());
}

// Compares both on every value; reports the first few differences.
void expect_same(const std::vector<double>& values) {
    int shown = 0;
    for (double x : values) {
        for (double v : {x, -x}) {
            const std::string want = by_run_time(v);
            const std::string got = by_writer(v);
            if (want != got && shown++ < 10) {
                ADD_FAILURE() << std::hexfloat << v << std::defaultfloat << " (" << v << "): run time [" << want
                              << "], writer [" << got << "]";
            }
        }
    }
}

// x and its neighbours, `n` steps either way.
void around(std::vector<double>& v, double x, int n) {
    double up = x, down = x;
    v.push_back(x);
    for (int k = 0; k < n; ++k) {
        up = std::nextafter(up, std::numeric_limits<double>::infinity());
        down = std::nextafter(down, 0.0);
        v.push_back(up);
        v.push_back(down);
    }
}

}  // namespace

TEST(RowWriter, KnownFields) {
    struct Case {
        double x;
        const char* text;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {0.0, "     .0000000000000    "},
        {-0.0, "     .0000000000000    "},
        {1.0, "    1.0000000000000    "},
        {-0.5, "   -.50000000000000    "},
        {9.99999999999995, "   10.0000000000000    "},
        {99999999999999.5, "   100000000000000.    "},
        {1e14, "    .10000000000000E+15"},
        {0.099999999999999992, "    .10000000000000E+00"},
        {1e-5, "    .10000000000000E-04"},
        {1e100, "    .10000000000000+101"},
        {-1e-300, "   -.10000000000000-299"},
        {123456789012345.0, "    .12345678901234E+15"},  // a tie: to even
        {inf, "                    INF"},
        {-inf, "                   -INF"},
        {std::nan(""), "                nan    "},
        {-std::nan(""), "               -nan    "},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(by_writer(c.x), c.text) << c.x;
        EXPECT_EQ(by_run_time(c.x), c.text) << c.x;
    }
}

TEST(RowWriter, SameAsTheRunTimeOnRandomBitPatterns) {
    std::mt19937_64 rng(20261217);
    std::vector<double> v;
    for (int k = 0; k < 200000; ++k) {
        const double x = std::bit_cast<double>(rng());
        if (!std::isnan(x)) v.push_back(std::fabs(x));
    }
    expect_same(v);
}

TEST(RowWriter, SameAsTheRunTimeAtEveryBoundary) {
    std::vector<double> v;
    // Every power of ten (the F/E choice at 0.1 and 1e14, the integer-digit
    // count, the two- and three-digit exponents, 1e-99) and its neighbours.
    for (int e = -324; e <= 308; ++e) around(v, std::pow(10.0, e), 8);
    // Rounding carries at 14 digits in every decade: 9.99999999999995e<e>.
    for (int e = -320; e <= 300; ++e) around(v, 9.99999999999995 * std::pow(10.0, e), 8);
    // Exact ties at the 15th digit (integers with 15 digits ending in 5).
    for (std::int64_t k = 100000000000005; k < 100000000000005 + 2000; k += 10) v.push_back(static_cast<double>(k));
    // Subnormals, the largest double, round values of every kind.
    around(v, std::numeric_limits<double>::denorm_min(), 8);
    around(v, std::numeric_limits<double>::min(), 8);
    around(v, std::numeric_limits<double>::max(), 8);
    std::mt19937_64 rng(7);
    std::uniform_int_distribution<std::int64_t> mantissa(10000000000000, 99999999999999);
    for (int k = 0; k < 20000; ++k) {
        const int e = static_cast<int>(rng() % 60) - 30;
        v.push_back(static_cast<double>(mantissa(rng)) * std::pow(10.0, e - 13));
        v.push_back((static_cast<double>(mantissa(rng)) + 0.5) * std::pow(10.0, e - 13));
    }
    expect_same(v);
}
