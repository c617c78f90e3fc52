// The bilinear (trapezoidal, unwarped) transform of a rational transfer
// function, run as a difference equation: the independent oracle of the
// discretised blocks.
#pragma once

#include <array>
#include <cstddef>
#include <vector>

namespace korva::test {

using Poly = std::array<double, 11>;

// The bilinear transform of NUM(s)/DEN(s) (ascending, order n) with step h
// as a difference equation sum dz_i y[k-i] = sum nz_i u[k-i], zero history,
// in extended precision (a direct-form recursion is sensitive to rounding).
class Bilinear {
public:
    using Real = long double;
    Bilinear(const Poly& num, const Poly& den, int n, double h) : n_(n) {
        const std::size_t m = static_cast<std::size_t>(n + 1);
        u_.assign(m, 0.0L);
        y_.assign(m, 0.0L);
        nz_.assign(m, 0.0L);
        dz_.assign(m, 0.0L);
        const Real k = 2.0L / h;
        for (int j = 0; j <= n; ++j) {
            // z^-n (z-1)^j (z+1)^(n-j) = (1 - z^-1)^j (1 + z^-1)^(n-j).
            std::vector<Real> c{1.0L};
            for (int i = 0; i < n; ++i) {
                const Real r = i < j ? -1.0L : 1.0L;
                std::vector<Real> next(c.size() + 1, 0.0L);
                for (std::size_t q = 0; q < c.size(); ++q) {
                    next[q] += c[q];
                    next[q + 1] += r * c[q];
                }
                c = next;
            }
            Real kj = 1.0L;
            for (int i = 0; i < j; ++i) kj *= k;
            for (std::size_t i = 0; i < m; ++i) {
                nz_[i] += num[static_cast<std::size_t>(j)] * kj * c[i];
                dz_[i] += den[static_cast<std::size_t>(j)] * kj * c[i];
            }
        }
    }
    double step(double u) {
        for (int i = n_; i > 0; --i) {
            u_[static_cast<std::size_t>(i)] = u_[static_cast<std::size_t>(i - 1)];
            y_[static_cast<std::size_t>(i)] = y_[static_cast<std::size_t>(i - 1)];
        }
        u_[0] = u;
        Real v = 0.0L;
        for (int i = 0; i <= n_; ++i) v += nz_[static_cast<std::size_t>(i)] * u_[static_cast<std::size_t>(i)];
        for (int i = 1; i <= n_; ++i) v -= dz_[static_cast<std::size_t>(i)] * y_[static_cast<std::size_t>(i)];
        y_[0] = v / dz_[0];
        return static_cast<double>(y_[0]);
    }

private:
    int n_;
    std::vector<Real> u_, y_, nz_, dz_;
};

}  // namespace korva::test
