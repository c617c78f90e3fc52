// Dense matrix routines (see dense_matrix.h).
//
// Reads and writes only the arrays passed in; no shared record.

#include "models/dense_matrix.h"

#include <cmath>
#include <cstddef>

namespace korva {
namespace {

// 1-based, column-major view of a matrix of `rows` rows over a caller's array.
template <typename T>
class Matrix {
public:
    Matrix(T* p, int rows) : p_(p), rows_(rows) {}
    T& operator()(int i, int j) const {
        return p_[static_cast<std::size_t>(i - 1) + static_cast<std::size_t>(rows_) * static_cast<std::size_t>(j - 1)];
    }

private:
    T* p_;
    int rows_;
};

}  // namespace
}  // namespace korva

using korva::Int;
using korva::Matrix;

extern "C" {

int mymatmul_(const double* a, const double* b, const Int* n, const Int* m, const Int* k, double* c, const double* s) {
    const Matrix<const double> A(a, *n);
    const Matrix<const double> B(b, *m);
    const Matrix<double> C(c, *n);
    const bool scaled = *s != 1.0;
    for (int i = 1; i <= *n; ++i) {
        for (int col = 1; col <= *k; ++col) {
            double& sum = C(i, col);
            sum = 0.0;
            for (int j = 1; j <= *m; ++j) {
                const double term = A(i, j) * B(j, col);
                sum += scaled ? term * *s : term;
            }
        }
    }
    return 0;
}

int matinv_(const double* a, double* ainv, const Int* n, const Int* nn, double* work, Int* l, Int* m) {
    const int size = *n;
    if (size <= 0) return 0;
    const Matrix<const double> A(a, size);
    const Matrix<double> Ainv(ainv, size);
    // WORK is filled row by row, so it holds the transpose of A; copying it
    // back row by row transposes again, and AINV is the inverse of A.
    const auto w = [&](int i, int j) -> double& {
        return work[static_cast<std::size_t>(i - 1) * static_cast<std::size_t>(size) + static_cast<std::size_t>(j - 1)];
    };
    for (int i = 1; i <= size; ++i) {
        for (int j = 1; j <= size; ++j) w(i, j) = A(i, j);
    }
    double d = 0.0;
    minv_(work, nn, n, &d, l, m);
    for (int i = 1; i <= size; ++i) {
        for (int j = 1; j <= size; ++j) Ainv(i, j) = w(i, j);
    }
    return 0;
}

int minv_(double* a, const Int* nn, const Int* n, double* d, Int* l, Int* m) {
    const int size = *n;
    const Matrix<double> A(a, size);
    *d = 1.0;
    for (int k = 1; k <= size; ++k) {
        Int& lk = l[k - 1];
        Int& mk = m[k - 1];
        lk = k;
        mk = k;
        // Largest remaining element, searched column by column; ties keep
        // the first one found.
        double biga = A(k, k);
        for (int j = k; j <= size; ++j) {
            for (int i = k; i <= size; ++i) {
                if (std::fabs(A(i, j)) > std::fabs(biga)) {
                    biga = A(i, j);
                    lk = i;
                    mk = j;
                }
            }
        }
        // Bring the pivot to (k, k); the element moved away is negated.
        if (lk > k) {
            for (int j = 1; j <= size; ++j) {
                const double hold = -A(k, j);
                A(k, j) = A(lk, j);
                A(lk, j) = hold;
            }
        }
        if (mk > k) {
            for (int i = 1; i <= size; ++i) {
                const double hold = -A(i, k);
                A(i, k) = A(i, mk);
                A(i, mk) = hold;
            }
        }
        if (biga == 0.0) {
            *d = 0.0;
            return 0;
        }
        for (int i = 1; i <= size; ++i) {
            if (i != k) A(i, k) /= -biga;
        }
        for (int i = 1; i <= size; ++i) {
            if (i == k) continue;
            const double aik = A(i, k);
            for (int j = 1; j <= size; ++j) {
                if (j != k) A(i, j) = aik * A(k, j) + A(i, j);
            }
        }
        for (int j = 1; j <= size; ++j) {
            if (j != k) A(k, j) /= biga;
        }
        *d *= biga;
        A(k, k) = 1.0 / biga;
    }
    // Undo the interchanges in reverse order: a row interchange of the
    // matrix is a column interchange of its inverse, and the other way round.
    for (int k = size - 1; k >= 1; --k) {
        const Int lk = l[k - 1];
        if (lk > k) {
            for (int j = 1; j <= size; ++j) {
                const double hold = A(j, k);
                A(j, k) = -A(j, lk);
                A(j, lk) = hold;
            }
        }
        const Int mk = m[k - 1];
        if (mk > k) {
            for (int j = 1; j <= size; ++j) {
                const double hold = A(k, j);
                A(k, j) = -A(mk, j);
                A(mk, j) = hold;
            }
        }
    }
    return 0;
}
}
