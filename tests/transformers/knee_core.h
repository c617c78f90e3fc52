// The saturating cores of the UMEC tests: every core type with its windings
// of 100 turns from node k to ground, on the knee curve (200 A/m, 1.2 T),
// (1000, 1.6), (10000, 2.0), extended beyond its last point; and that
// curve, written out here for the tests' own magnetic circuits.
#pragma once

#include <cmath>
#include <cstdio>
#include <string>

namespace korva::test {

inline constexpr double kKneeH[3] = {200.0, 1000.0, 10000.0};
inline constexpr double kKneeB[3] = {1.2, 1.6, 2.0};

// The segment (0 below the knee) of a flux density or field strength on
// the knee curve.
inline int knee_segment(double x, const double* ends) {
    if (x < ends[0]) return 0;
    return x < ends[1] ? 1 : 2;
}

// H (A/m) of a flux density b (T) on the knee curve, odd in b.
inline double knee_h(double b) {
    const double m = std::fabs(b);
    const int k = knee_segment(m, kKneeB);
    const double h = k == 0 ? m * kKneeH[0] / kKneeB[0]
                            : kKneeH[k - 1] + (m - kKneeB[k - 1]) * (kKneeH[k] - kKneeH[k - 1]) / (kKneeB[k] - kKneeB[k - 1]);
    return std::copysign(h, b);
}

// B (T) of a field strength h (A/m) on the knee curve, odd in h; `slope`
// gets dB/dH there.
inline double knee_b(double h, double* slope = nullptr) {
    const double m = std::fabs(h);
    const int k = knee_segment(m, kKneeH);
    const double mu = k == 0 ? kKneeB[0] / kKneeH[0] : (kKneeB[k] - kKneeB[k - 1]) / (kKneeH[k] - kKneeH[k - 1]);
    if (slope != nullptr) *slope = mu;
    const double b = k == 0 ? m * mu : kKneeB[k - 1] + (m - kKneeH[k - 1]) * mu;
    return std::copysign(b, h);
}

// The iron of the cores below: limbs of 0.5 m2 x 3 m, yokes of 0.4 m2 x
// 2 m, outer limbs of 0.3 m2 x 4 m, each area times a scale.
inline constexpr double kKneeLimbArea = 0.5, kKneeLimbLength = 3.0;
inline constexpr double kKneeYokeArea = 0.4, kKneeYokeLength = 2.0;
inline constexpr double kKneeOuterArea = 0.3, kKneeOuterLength = 4.0;

// A TRANSFORMERS: record of a core of `type` with its nw windings from node
// k to ground (k = 1 .. nw), 100 turns and 2e-6 Wb/A of leakage each, the
// iron above with its areas times `area`, air paths of 1e-6 Wb/A, and the
// knee curve.
inline std::string knee_core(int type, int nw, int nb, double area = 1.0) {
    std::string r = " " + std::to_string(nw) + " 1\n";
    for (int k = 1; k <= nw; ++k) r += " " + std::to_string(k) + " 0 100.0 2e-6 /\n";
    char iron[96];
    std::snprintf(iron, sizeof iron, " %.15g 3.0 %.15g 2.0 %.15g 4.0 1e-6 /\n", kKneeLimbArea * area,
                  kKneeYokeArea * area, kKneeOuterArea * area);
    return r + iron + " 0.006 1 /\n 200 1.2 1000 1.6 10000 2.0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 /\n" +
           " 0 " + std::to_string(nb) + " " + std::to_string(type) + " /\n";
}

}  // namespace korva::test
