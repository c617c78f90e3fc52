// The dense matrix routines against small matrices computed by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "models/dense_matrix.h"

using korva::Int;

namespace {

// Matrices below are written row by row and stored column-major.
std::vector<double> column_major(int rows, int cols, const std::vector<double>& by_rows) {
    // The size is multiplied as int before the cast, so rows and cols must be small and not
    // negative.
    std::vector<double> m(static_cast<std::size_t>(rows * cols));
    for (int i = 0; i < rows; ++i) {
        for (int j = 0; j < cols; ++j) {
            // Element (i, j) counts from zero and sits at i + rows * j. The 2x3 matrix {1, 2, 3,
            // 4, 5, 6} is stored as 1, 4, 2, 5, 3, 6.
            m[static_cast<std::size_t>(i + rows * j)] = by_rows[static_cast<std::size_t>(i * cols + j)];
        }
    }
    return m;
}

// Both arguments must be in the same storage order. A size mismatch leaves only this helper,
// before the loop can read past the shorter vector; the calling test goes on.
void expect_matrix(const std::vector<double>& got, const std::vector<double>& want, double tol = 1e-12) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t k = 0; k < got.size(); ++k) EXPECT_NEAR(got[k], want[k], tol) << "element " << k;
}

struct InverseCase {
    const char* what;
    int n;
    std::vector<double> a;        // by rows
    std::vector<double> inverse;  // by rows
    double abs_d;                 // |product of the pivots| = |det A|
};

// The table is built on the first call and shared by both inversion tests, so each test works on
// its own column-major copy. In the first case det A = 4 * 6 - 7 * 2 = 10.
const std::vector<InverseCase>& inverse_cases() {
    static const std::vector<InverseCase> cases = {
        {"2x2, pivot off the diagonal", 2, {4, 7, 2, 6}, {0.6, -0.7, -0.2, 0.4}, 10.0},
        {"3x3", 3, {2, 1, 1, 1, 3, 2, 1, 0, 0}, {0, 0, 1, -2, 1, 3, 3, -1, -5}, 1.0},
        {"identity", 3, {1, 0, 0, 0, 1, 0, 0, 0, 1}, {1, 0, 0, 0, 1, 0, 0, 0, 1}, 1.0},
        {"exchange matrix is its own inverse", 2, {0, 1, 1, 0}, {0, 1, 1, 0}, 1.0},
        {"two largest elements of equal size", 2, {1, 3, 3, 1}, {-0.125, 0.375, 0.375, -0.125}, 8.0},
    };
    return cases;
}

}  // namespace

TEST(DenseMatrix, ScaledProduct) {
    const std::vector<double> a = column_major(2, 3, {1, 2, 3, 4, 5, 6});
    const std::vector<double> b = column_major(3, 2, {7, 8, 9, 10, 11, 12});
    const Int n = 2, m = 3, k = 2;
    for (double s : {1.0, 2.0, 0.5, -1.0}) {
        SCOPED_TRACE(s);
        // The 99s would show up in the result if the product were added to c instead of replacing
        // it.
        std::vector<double> c(4, 99.0);
        mymatmul_(a.data(), b.data(), &n, &m, &k, c.data(), &s);
        // The first element is row 1 of a times column 1 of b: 1 * 7 + 2 * 9 + 3 * 11 = 58, then
        // scaled by s.
        expect_matrix(c, column_major(2, 2, {58 * s, 64 * s, 139 * s, 154 * s}));
    }
}

TEST(DenseMatrix, EmptyProducts) {
    const std::vector<double> a(4, 1.0), b(4, 1.0);
    const double s = 1.0;
    const Int two = 2, zero = 0;
    std::vector<double> c(4, 99.0);
    mymatmul_(a.data(), b.data(), &two, &zero, &two, c.data(), &s);  // no inner terms: zeros
    expect_matrix(c, {0, 0, 0, 0});
    c.assign(4, 99.0);
    // With no rows or no columns in the result there is nothing to write, so the 99s must survive
    // both calls.
    mymatmul_(a.data(), b.data(), &zero, &two, &two, c.data(), &s);
    mymatmul_(a.data(), b.data(), &two, &two, &zero, c.data(), &s);
    expect_matrix(c, {99, 99, 99, 99});
}

TEST(DenseMatrix, InPlaceInversion) {
    for (const InverseCase& c : inverse_cases()) {
        SCOPED_TRACE(c.what);
        std::vector<double> a = column_major(c.n, c.n, c.a);
        std::vector<Int> l(static_cast<std::size_t>(c.n)), m(static_cast<std::size_t>(c.n));
        double d = 0.0;
        // The matrix is packed with n rows per column, so a routine that took this 10 as its
        // column stride would pick up wrong elements.
        const Int nn = 10;
        minv_(a.data(), &nn, &c.n, &d, l.data(), m.data());
        expect_matrix(a, column_major(c.n, c.n, c.inverse));
        // Only the size of d is compared; its sign is left open.
        EXPECT_NEAR(std::fabs(d), c.abs_d, 1e-12);
    }
}

TEST(DenseMatrix, PivotTiesGoToTheFirstElementColumnByColumn) {
    // 3 at (2,1) and at (1,2): the column-by-column search meets (2,1) first.
    std::vector<double> a = column_major(2, 2, {1, 3, 3, 1});
    std::vector<Int> l(2), m(2);
    double d = 0.0;
    const Int n = 2;
    minv_(a.data(), &n, &n, &d, l.data(), m.data());
    EXPECT_EQ(l[0], 2);
    EXPECT_EQ(m[0], 1);
    // After the first pivot only element (2,2) remains to be searched, so both indices must be 2.
    // Indices count from 1.
    EXPECT_EQ(l[1], 2);
    EXPECT_EQ(m[1], 2);
}

TEST(DenseMatrix, SingularMatrixGivesZeroDeterminant) {
    struct Singular {
        const char* what;
        int n;
        std::vector<double> a;
    };
    for (const Singular& c : std::vector<Singular>{{"zero matrix", 3, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
                                                   {"dependent rows", 2, {1, 2, 2, 4}}}) {
        SCOPED_TRACE(c.what);
        std::vector<double> a = column_major(c.n, c.n, c.a);
        std::vector<Int> l(static_cast<std::size_t>(c.n)), m(static_cast<std::size_t>(c.n));
        // Starting from 1 proves that the zero is written by the call. The comparison can be
        // exact: for the dependent rows, with 4 as the pivot, the remainder is 1 - 2 * 2 / 4 = 0
        // without rounding.
        double d = 1.0;
        minv_(a.data(), &c.n, &c.n, &d, l.data(), m.data());
        EXPECT_EQ(d, 0.0);
    }
}

TEST(DenseMatrix, EmptyInversionDoesNothing) {
    // Single variables stand in for the arrays, as order zero has no elements. d starts at 0 so
    // that the 1 of an empty product has to be written.
    double a = 5.0, work = 7.0, ainv = 9.0, d = 0.0;
    Int l = 0, m = 0;
    const Int zero = 0;
    minv_(&a, &zero, &zero, &d, &l, &m);
    EXPECT_EQ(d, 1.0);
    EXPECT_EQ(a, 5.0);
    matinv_(&a, &ainv, &zero, &zero, &work, &l, &m);
    EXPECT_EQ(ainv, 9.0);
    EXPECT_EQ(a, 5.0);
}

TEST(DenseMatrix, InversionIntoASeparateResultLeavesTheMatrix) {
    for (const InverseCase& c : inverse_cases()) {
        SCOPED_TRACE(c.what);
        const std::vector<double> a0 = column_major(c.n, c.n, c.a);
        std::vector<double> a = a0;
        std::vector<double> ainv(a.size(), -1.0), work(a.size());
        std::vector<Int> l(static_cast<std::size_t>(c.n)), m(static_cast<std::size_t>(c.n));
        const Int nn = 10;
        // Here the order comes before nn, the reverse of minv_.
        matinv_(a.data(), ainv.data(), &c.n, &nn, work.data(), l.data(), m.data());
        expect_matrix(ainv, column_major(c.n, c.n, c.inverse));
        // Compared exactly, because a matrix inverted and then restored by a second inversion
        // could differ by rounding.
        EXPECT_EQ(a, a0);
    }
}
