// Independent arithmetic for the transformer tests: small dense matrices
// with their inverse (Gauss-Jordan with partial pivoting, row exchanges
// included), and the nodal matrix A' G A of a set of windings.
#pragma once

#include <cmath>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace korva::test {

// Does small dense linear algebra with elements addressed from 1, as (row, column), over flat
// storage that starts at 0. Operators return new values and leave their operands unchanged, and
// shapes must already agree because no operator compares them. The nodal stamp builds on the
// transpose and the products, while the inverse needs only the identity and element access.
struct Matrix {
    int rows = 0;
    int cols = 0;
    std::vector<double> a;  // row-major

    Matrix() = default;
    Matrix(int r, int c) : rows(r), cols(c), a(static_cast<std::size_t>(r * c), 0.0) {}
    // An n x n matrix from its rows.
    static Matrix of(int n, std::initializer_list<double> v) {
        Matrix m(n, n);
        // Replaces the zeros and takes the list's length as the size, so v must hold exactly n * n
        // values.
        m.a.assign(v.begin(), v.end());
        return m;
    }
    static Matrix identity(int n) {
        Matrix m(n, n);
        for (int i = 1; i <= n; ++i) m(i, i) = 1.0;
        return m;
    }
    // With cols = 3, element (2, 1) is a[3].
    double& operator()(int i, int j) { return a[static_cast<std::size_t>((i - 1) * cols + (j - 1))]; }
    double operator()(int i, int j) const { return a[static_cast<std::size_t>((i - 1) * cols + (j - 1))]; }

    Matrix operator+(const Matrix& o) const {
        Matrix m = *this;
        for (std::size_t k = 0; k < a.size(); ++k) m.a[k] += o.a[k];
        return m;
    }
    Matrix operator-(const Matrix& o) const {
        Matrix m = *this;
        for (std::size_t k = 0; k < a.size(); ++k) m.a[k] -= o.a[k];
        return m;
    }
    Matrix operator*(double s) const {
        Matrix m = *this;
        for (double& x : m.a) x *= s;
        return m;
    }
    Matrix operator*(const Matrix& o) const {
        Matrix m(rows, o.cols);
        for (int i = 1; i <= rows; ++i) {
            for (int j = 1; j <= o.cols; ++j) {
                double s = 0.0;
                for (int k = 1; k <= cols; ++k) s += (*this)(i, k) * o(k, j);
                m(i, j) = s;
            }
        }
        return m;
    }
    std::vector<double> operator*(const std::vector<double>& x) const {
        std::vector<double> y(static_cast<std::size_t>(rows), 0.0);
        for (int i = 1; i <= rows; ++i) {
            for (int k = 1; k <= cols; ++k) y[static_cast<std::size_t>(i - 1)] += (*this)(i, k) * x[static_cast<std::size_t>(k - 1)];
        }
        return y;
    }
};

inline Matrix transpose(const Matrix& m) {
    Matrix t(m.cols, m.rows);
    for (int i = 1; i <= m.rows; ++i) {
        for (int j = 1; j <= m.cols; ++j) t(j, i) = m(i, j);
    }
    return t;
}

// Takes m by value and reduces it to the identity while the same row operations turn inv into the
// result. m must be square and nonsingular, since the pivot is divided by untested.
inline Matrix inverse(Matrix m) {
    const int n = m.rows;
    Matrix inv = Matrix::identity(n);
    for (int k = 1; k <= n; ++k) {
        // Without the search, [[0, 1], [1, 0]] would divide by zero at k = 1.
        int p = k;
        for (int i = k + 1; i <= n; ++i) {
            if (std::fabs(m(i, k)) > std::fabs(m(p, k))) p = i;
        }
        for (int j = 1; j <= n; ++j) {
            std::swap(m(k, j), m(p, j));
            std::swap(inv(k, j), inv(p, j));
        }
        // Copied first, because m(k, k) itself becomes 1 at j = k and the later columns still need
        // the old pivot.
        const double d = m(k, k);
        for (int j = 1; j <= n; ++j) {
            m(k, j) /= d;
            inv(k, j) /= d;
        }
        for (int i = 1; i <= n; ++i) {
            if (i == k) continue;
            // Copied for the same reason: m(i, k) becomes 0 at j = k.
            const double f = m(i, k);
            for (int j = 1; j <= n; ++j) {
                m(i, j) -= f * m(k, j);
                inv(i, j) -= f * inv(k, j);
            }
        }
    }
    return inv;
}

// Node 0 stands for ground.
struct Winding {
    int from = 0;
    int to = 0;
    bool operator==(const Winding&) const = default;
};

// A' G A over `nodes` nodes: A(i, from) = +1, A(i, to) = -1, ground left out.
inline Matrix nodal_stamp(const std::vector<Winding>& w, const Matrix& g, int nodes) {
    Matrix a(static_cast<int>(w.size()), nodes);
    for (std::size_t i = 0; i < w.size(); ++i) {
        // Adding rather than assigning lets a winding with both ends on one node cancel to a zero
        // row.
        if (w[i].from) a(static_cast<int>(i) + 1, w[i].from) += 1.0;
        if (w[i].to) a(static_cast<int>(i) + 1, w[i].to) -= 1.0;
    }
    // g needs one row and column per winding; a single winding from 1 to 2 gives [[g, -g], [-g,
    // g]].
    return transpose(a) * g * a;
}

// Strips spaces only, so a trailing tab or newline stops it.
inline std::string rtrim_line(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

}  // namespace korva::test
