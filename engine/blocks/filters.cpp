// Linear filters and transfer functions (see filters.h).
//
// Reads:  DELT, DATAINIT, RUNINIT (s1_).
// Writes: the claimed STOR and STORF slots, NEXC (s2_), NSTORF (storage_);
//         the console output unit, before a refusal.

#include "blocks/filters.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <vector>

#include "casefiles/routines.h"
#include "kernel/fio.h"
#include "kernel/records.h"
#include "kernel/routines.h"
#include "kernel/storage_claim.h"
#include "models/dense_matrix.h"

namespace korva::filters {
namespace {

using Cx = std::complex<double>;
using Poly = std::array<double, kCoefficients>;

constexpr double kTwoPi = 6.283185307179586;
constexpr double kPi = 3.141592653589793;
constexpr double kWatchTolerance = 1e-6;
constexpr double kNoLeadingCoefficient = 1e-20;
// Largest Chebyshev ripple (dB) whose -3 dB frequency exists: 10*log10(2).
constexpr double kMaxRipple = 3.010299956639812;
constexpr Int kLeadingDimension = kMaxOrder;

constexpr char kTfError[] = "TFDN10 ERROR";
constexpr char kFilterError[] = "FILN15/CHLPFN ERROR";
constexpr char kFilterWarning[] = "FILN15/CHLPFN WARNING";
constexpr char kTfnError[] = "TFNN35 ERROR";

// Ends the run through numbered message 401 with `line`.
[[noreturn]] void end_run(const char* line) {
    const Int n = 401;
    const Int zero = 0;
    const double rzero = 0.0;
    outmsg_(&n, &zero, &zero, &zero, &rzero, &rzero, line, static_cast<Len>(std::char_traits<char>::length(line)));
    quit("OUTMSG", 0);  // not reached: message 401 ends the run
}

// Prints a refusal with `fmt` and ends the run.
[[noreturn]] void refuse(const char* fmt, fio::OutList items, const char* line) {
    fio::write_fmt(io_.IUOUT, fmt, items);
    end_run(line);
}

void check_order(Int order, const char* line) {
    if (order > kMaxOrder) {
        refuse("(/' TRANSFER FUNCTION:'/' ARRAY OVERFLOW: ORDER OF DENOMINATOR'/'CANNOT BE GREATER THAN ',i3,'.'/"
               "' TRY FACTORING THE TRANSFER FUNCTION AND'/' USE TWO OR MORE CASCADED BLOCKS.')",
               {kMaxOrder}, kTfError);
    }
    if (order < 0) refuse("(/' TRANSFER FUNCTION:'/' THE ORDER MUST NOT BE NEGATIVE; ORDER GIVEN: ',i11)", {order}, line);
}

void check_averaging(Int iavg) {
    if (iavg == 0 || iavg == 1) return;
    refuse("(/' TRANSFER FUNCTION:'/' IAVG MUST BE 0 OR 1; IAVG GIVEN: ',i11)", {iavg}, kTfError);
}

[[noreturn]] void refuse_ill_conditioned() {
    for (const char* l : {"Ill conditioned coeffficient matrix in", "non-linear transfer function block.",
                          "Denominator should be of higher order than", "than the order of Numerator. Do you have zero",
                          "coefficients in the Denominator?"}) {
        fio::write_list(io_.IUOUT, {l});
    }
    fio::flush_console();
    end_run("IGNORE THIS LINE!");
}

// ---------------------------------------------------------------------
// State-space realisation and discretisation.

// The slots of one tfdn10_ instance.
class Discrete {
public:
    Discrete(const StorView<double>& f, int n) : f_(f), n_(n) {}
    double& phi(int i, int j) const { return f_(n_ * (i - 1) + j); }
    double& gamma(int i) const { return f_(n_ * n_ + i); }
    double& x(int i) const { return f_(n_ * n_ + n_ + i); }
    double& d() const { return f_(n_ * n_ + 2 * n_ + 1); }
    double& previous() const { return f_(n_ * n_ + 2 * n_ + 2); }

private:
    const StorView<double>& f_;
    int n_;
};

// True when the leading coefficient of DEN (ascending, order n) vanishes
// beside the others.  The test is made on the polynomial in a frequency
// normalised to its own scale rho, at which the leading and the lowest
// non-zero coefficient weigh the same (for a filter: its cut-off), so that
// a tenth-order filter at power frequency, whose leading coefficient is
// about 1/wc^10, is not mistaken for an improper transfer function.
bool leading_vanishes(const double* den, int n) {
    const double lead = std::fabs(den[n]);
    if (lead == 0.0) return true;
    int low = 0;
    while (low < n && den[low] == 0.0) ++low;
    const double rho = low < n ? std::pow(std::fabs(den[low]) / lead, 1.0 / (n - low)) : 1.0;
    double biggest = 0.0;
    double scale = 1.0;
    for (int k = 0; k <= n; ++k) {
        biggest = std::max(biggest, std::fabs(den[k]) * scale);
        scale *= rho;
    }
    return lead * std::pow(rho, n) < kNoLeadingCoefficient * biggest;
}

// Designs NUM/DEN (ascending, order n) into the slots: companion matrix A
// with the normalised denominator in its last row, B the first n
// coefficients of NUM/DEN = D + m1/s + m2/s^2 + ..., output y = x1 + D u;
// then Phi = (I - h/2 A)^-1 (I + h/2 A), Gamma = (I - h/2 A)^-1 B h.
void design(int n, const double* num, const double* den, const Discrete& out) {
    const double lead = den[n];
    if (leading_vanishes(den, n)) refuse_ill_conditioned();
    Poly alpha{};  // monic denominator, alpha[j] the coefficient of s^j
    Poly beta{};
    for (int j = 0; j <= n; ++j) {
        alpha[static_cast<std::size_t>(j)] = den[j] / lead;
        beta[static_cast<std::size_t>(j)] = num[j] / lead;
    }
    alpha[static_cast<std::size_t>(n)] = 1.0;
    // Long division from the highest power down: c[1] = D, c[i+1] = m_i.
    std::array<double, kCoefficients + 1> c{};
    for (int k = 1; k <= n + 1; ++k) {
        double v = beta[static_cast<std::size_t>(n + 1 - k)];
        for (int j = 2; j <= k; ++j) v -= alpha[static_cast<std::size_t>(n + 1 - j)] * c[static_cast<std::size_t>(k - j + 1)];
        c[static_cast<std::size_t>(k)] = v;
    }
    out.d() = c[1];
    if (n == 0) return;

    const double h = s1_.DELT;
    constexpr int ld = kLeadingDimension;
    std::array<double, ld * ld> lhs{};  // I - h/2 A, column-major
    std::array<double, ld * ld> inv{};
    const auto at = [](std::array<double, ld * ld>& m, int i, int j) -> double& {
        return m[static_cast<std::size_t>((i - 1) + ld * (j - 1))];
    };
    const auto a = [&](int i, int j) {
        if (i < n) return j == i + 1 ? 1.0 : 0.0;
        return -alpha[static_cast<std::size_t>(j - 1)];
    };
    for (int i = 1; i <= n; ++i) {
        for (int j = 1; j <= n; ++j) at(lhs, i, j) = (i == j ? 1.0 : 0.0) - 0.5 * h * a(i, j);
    }
    const Int size = n;
    const Int lda = ld;
    swminn_(lhs.data(), &size, &lda, inv.data());
    for (int i = 1; i <= n; ++i) {
        for (int j = 1; j <= n; ++j) {
            double sum = 0.0;
            for (int k = 1; k <= n; ++k) sum += at(inv, i, k) * ((k == j ? 1.0 : 0.0) + 0.5 * h * a(k, j));
            out.phi(i, j) = sum;
        }
        double g = 0.0;
        for (int k = 1; k <= n; ++k) g += at(inv, i, k) * c[static_cast<std::size_t>(k + 1)];
        out.gamma(i) = g * h;
    }
}

// ---------------------------------------------------------------------
// Filter design.

struct Prototype {
    int n;       // order of the low-pass prototype
    double g;    // pass-band gain
    double w;    // frequency correction of the cut-off
    std::array<Cx, kMaxOrder> poles{};
};

// Poles of the Butterworth or Chebyshev low-pass prototype whose -3 dB
// frequency is 1/w (low-pass) or w (other types) times its nominal one.
Prototype prototype(int n, Int kind, Int type, double ripple) {
    Prototype p{n, 1.0, 1.0, {}};
    // An even Chebyshev (order 0 included) starts its pass band at the
    // bottom of the ripple.
    if (kind == 2 && n % 2 == 0) p.g = std::pow(10.0, -0.05 * ripple);
    if (n == 0) return p;
    double sigma = 1.0;
    double chi = 1.0;
    if (kind == 2) {
        const double eps = std::sqrt(std::pow(10.0, 0.1 * ripple) - 1.0);
        const double rho = 1.0 / eps;
        const double gamma = std::pow(rho + std::sqrt(rho * rho + 1.0), 1.0 / n);
        sigma = (gamma - 1.0 / gamma) / 2.0;
        chi = (gamma + 1.0 / gamma) / 2.0;
        // At the largest ripple rho is 1 up to rounding.
        const double c = std::cosh(std::log(rho + std::sqrt(std::max(0.0, rho * rho - 1.0))) / n);
        p.w = type == 1 ? 1.0 / c : c;
    }
    for (int k = 1; k <= n; ++k) {
        const double theta = ((k - 0.5) / n + 0.5) * kPi;
        p.poles[static_cast<std::size_t>(k - 1)] = Cx(sigma * std::cos(theta), chi * std::sin(theta));
    }
    return p;
}

// (-1)^n times the real part of the product of the poles, times the gain:
// the numerator factor that gives the band filters the gain g of the
// low-pass at the centre (band-pass) or in the pass bands (band-stop).
double band_gain(const Prototype& p) {
    Cx prod(1.0, 0.0);
    for (int k = 0; k < p.n; ++k) prod *= p.poles[static_cast<std::size_t>(k)];
    return (p.n % 2 == 0 ? 1.0 : -1.0) * prod.real() * p.g;
}

void to_complex(const std::array<Cx, kMaxOrder>& src, int n, std::array<Complex, kMaxOrder>& dst) {
    for (int k = 0; k < n; ++k) dst[static_cast<std::size_t>(k)] = {src[static_cast<std::size_t>(k)].real(), src[static_cast<std::size_t>(k)].imag()};
}

void check_filter(Int order, double ripple, double wc, double bw, Int kind, Int type) {
    check_order(order, kFilterError);
    if (kind != 1 && kind != 2) {
        refuse("(/' FILTER: KIND MUST BE 1 (BUTTERWORTH) OR 2 (CHEBYSHEV); KIND GIVEN: ',i11)", {kind}, kFilterError);
    }
    const bool band = type == 3 || type == 4;
    if (band && order % 2 != 0) {
        refuse("(/' WARNING: BANDPASS OR BANDSTOP FILTER ORDER'/' MUST BE AN EVEN NUMBER; CHANGE ORDER FROM ',i2)",
               {order}, kFilterWarning);
    }
    if (kind == 2 && !(ripple > 0.0 && ripple <= kMaxRipple)) {
        refuse("(/' CHEBYSHEV FILTER: THE RIPPLE MUST BE ABOVE 0 DB AND BELOW 3.0103 DB;'/' RIPPLE GIVEN: ',"
               "f12.6)",
               {ripple}, kFilterError);
    }
    if (type >= 1 && type <= 4 && !(wc > 0.0)) {
        refuse("(/' FILTER: THE CUT-OFF OR CENTRE FREQUENCY MUST BE ABOVE ZERO; GIVEN: ',f12.3,' RAD/S')", {wc},
               kFilterError);
    }
    if (band && !(bw > 0.0)) {
        refuse("(/' FILTER: THE BAND FACTOR BW MUST BE ABOVE ZERO; GIVEN: ',f12.6)", {bw}, kFilterError);
    }
}

// A polynomial kept in the 11 slots after slot `after`.
void store(const StorView<double>& s, int after, const Poly& p) {
    for (int k = 1; k <= kCoefficients; ++k) s(after + k) = p[static_cast<std::size_t>(k - 1)];
}

Poly stored(const StorView<double>& s, int after) {
    Poly p{};
    for (int k = 1; k <= kCoefficients; ++k) p[static_cast<std::size_t>(k - 1)] = s(after + k);
    return p;
}

// True when `v` differs from the watched slot value by more than the
// tolerance; the slot then takes it.
bool moved(double v, double& slot) {
    if (std::fabs(v - slot) <= kWatchTolerance) return false;
    slot = v;
    return true;
}

}  // namespace
}  // namespace korva::filters

using namespace korva;
using namespace korva::filters;

extern "C" {

int filn15_(const Int* order, const double* fc, const double* bw, const double* ripple, const Int* kind, const Int* type,
            const Int* iavg, const double* x, double* y) {
    check_order(*order, kFilterError);
    const StorView<double> s = claim_stor(3 + 2 * kCoefficients);
    constexpr int kDen = 3;
    constexpr int kNum = 3 + kCoefficients;
    bool redesign = is_true(s1_.DATAINIT) || is_true(s1_.RUNINIT);
    // Every watched value is compared (and its slot updated), not only up
    // to the first that moved.
    redesign = moved(*fc, s(1)) || redesign;
    redesign = moved(*ripple, s(2)) || redesign;
    redesign = moved(*bw, s(3)) || redesign;
    Poly den{};
    Poly num{};
    if (redesign) {
        s(1) = *fc;
        s(2) = *ripple;
        s(3) = *bw;
        const double wc = kTwoPi * *fc;
        chlpfn_(order, ripple, &wc, bw, kind, type, den.data(), num.data());
        store(s, kDen, den);
        store(s, kNum, num);
    } else {
        den = stored(s, kDen);
        num = stored(s, kNum);
    }
    const std::array<double, kMaxOrder> zero{};
    const Int flag = redesign ? 1 : 0;
    return tfdn10_(order, num.data(), den.data(), zero.data(), iavg, &flag, x, y);
}

int tfnn35_(const Int* order, const double* num, const double* den, const double* xinit, const Int* iavg,
            const double* wc, const double* x, double* y) {
    check_order(*order, kTfnError);
    if (*wc == 0.0) refuse("(/' TRANSFER FUNCTION: THE BASE FREQUENCY WC MUST NOT BE ZERO.')", {}, kTfnError);
    const int n = *order;
    const StorView<double> s = claim_stor(23 + 2 * kCoefficients);
    constexpr int kGivenDen = kCoefficients;
    constexpr int kWc = 2 * kCoefficients + 1;
    constexpr int kScaledNum = kWc;
    constexpr int kScaledDen = kWc + kCoefficients;
    bool redesign = is_true(s1_.DATAINIT) || is_true(s1_.RUNINIT);
    for (int k = 1; k <= n + 1; ++k) {
        redesign = moved(num[k - 1], s(k)) || redesign;
        redesign = moved(den[k - 1], s(kGivenDen + k)) || redesign;
    }
    redesign = moved(*wc, s(kWc)) || redesign;
    Poly sn{};
    Poly sd{};
    if (redesign) {
        for (int k = 1; k <= n + 1; ++k) {
            s(k) = num[k - 1];
            s(kGivenDen + k) = den[k - 1];
            sn[static_cast<std::size_t>(k - 1)] = num[k - 1];
            sd[static_cast<std::size_t>(k - 1)] = den[k - 1];
        }
        s(kWc) = *wc;
        const Int lowpass = 1;
        cscaln_(order, wc, &lowpass, sn.data(), sd.data());
        store(s, kScaledNum, sn);
        store(s, kScaledDen, sd);
    } else {
        sn = stored(s, kScaledNum);
        sd = stored(s, kScaledDen);
    }
    const Int flag = redesign ? 1 : 0;
    return tfdn10_(order, sn.data(), sd.data(), xinit, iavg, &flag, x, y);
}

int tfdn10_(const Int* n, const double* num, const double* den, const double* xinit, const Int* iavg,
            const Int* redesign, const double* x, double* y) {
    const int order = *n;
    check_order(order, kTfError);
    check_averaging(*iavg);
    const StorView<double> f = claim_storf(order * order + 2 * order + 2);
    const Discrete m(f, order);
    if (*redesign != 0) {
        if (is_true(s1_.DATAINIT)) {
            for (int i = 1; i <= order; ++i) m.x(i) = xinit[i - 1];
            m.previous() = 0.0;
        }
        design(order, num, den, m);
    }
    double u = *x;
    if (*iavg == 1) {
        u = 0.5 * (*x + m.previous());
        m.previous() = *x;
    }
    std::array<double, kMaxOrder> next{};
    for (int i = 1; i <= order; ++i) {
        double sum = m.gamma(i) * u;
        for (int j = 1; j <= order; ++j) sum += m.phi(i, j) * m.x(j);
        next[static_cast<std::size_t>(i - 1)] = sum;
    }
    for (int i = 1; i <= order; ++i) m.x(i) = next[static_cast<std::size_t>(i - 1)];
    *y = m.d() * *x + (order > 0 ? next[0] : 0.0);
    return 0;
}

int chlpfn_(const Int* order, const double* ripple, const double* wc, const double* bw, const Int* kind,
            const Int* type, double* den, double* num) {
    check_filter(*order, *ripple, *wc, *bw, *kind, *type);
    const bool band = *type > 2;
    const int n = band ? *order / 2 : *order;
    const Prototype p = prototype(n, *kind, *type, *ripple);
    for (int k = 0; k < kCoefficients; ++k) den[k] = num[k] = 0.0;
    const Int nn = n;
    std::array<Complex, kMaxOrder> a{}, b{}, c{};
    if (*type <= 2) {
        to_complex(p.poles, n, a);
        polycn_(a.data(), &nn, den);
        num[0] = den[0] * p.g;
        const double w = *wc * p.w;
        cscaln_(&nn, &w, type, num, den);
    } else if (*type == 3) {
        const double r = *bw / *wc;
        for (int k = 0; k < n; ++k) {
            const Cx pk = p.poles[static_cast<std::size_t>(k)];
            a[static_cast<std::size_t>(k)] = {r * p.w, 0.0};
            b[static_cast<std::size_t>(k)] = {-pk.real(), -pk.imag()};
            c[static_cast<std::size_t>(k)] = {p.w * *bw * *wc, 0.0};
        }
        polyqn_(a.data(), b.data(), c.data(), &nn, den);
        num[n] = band_gain(p);
    } else if (*type == 4) {
        const double r = *wc / *bw;
        const double wc2 = *wc * *wc;
        for (int k = 0; k < n; ++k) {
            const Cx pk = p.poles[static_cast<std::size_t>(k)];
            a[static_cast<std::size_t>(k)] = {-pk.real(), -pk.imag()};
            b[static_cast<std::size_t>(k)] = {r * p.w, 0.0};
            c[static_cast<std::size_t>(k)] = {-pk.real() * wc2, -pk.imag() * wc2};
        }
        polyqn_(a.data(), b.data(), c.data(), &nn, den);
        for (int k = 0; k < n; ++k) {
            a[static_cast<std::size_t>(k)] = {1.0, 0.0};
            b[static_cast<std::size_t>(k)] = {0.0, 0.0};
            c[static_cast<std::size_t>(k)] = {wc2, 0.0};
        }
        polyqn_(a.data(), b.data(), c.data(), &nn, num);
        const double gain = band_gain(p);
        for (int k = 0; k <= *order; ++k) num[k] *= gain;
    }
    return 0;
}

int polycn_(const Complex* roots, const Int* n, double* coef) {
    std::array<Cx, kCoefficients> c{};
    c[0] = 1.0;
    for (int k = 0; k < *n; ++k) {
        const Cx r(roots[k].re, roots[k].im);
        // Multiply by (s - r), keeping the lowest 11 coefficients.
        for (int j = kCoefficients - 1; j >= 1; --j) c[static_cast<std::size_t>(j)] = c[static_cast<std::size_t>(j - 1)] - r * c[static_cast<std::size_t>(j)];
        c[0] = -r * c[0];
    }
    for (int j = 0; j < kCoefficients; ++j) coef[j] = c[static_cast<std::size_t>(j)].real();
    return 0;
}

int polyqn_(const Complex* a, const Complex* b, const Complex* c, const Int* n, double* coef) {
    std::array<Cx, kCoefficients> p{};
    p[0] = 1.0;
    for (int k = 0; k < *n; ++k) {
        const Cx q0(c[k].re, c[k].im);
        const Cx q1(b[k].re, b[k].im);
        const Cx q2(a[k].re, a[k].im);
        // Multiply by (q0 + q1 s + q2 s^2), keeping the lowest 11.
        for (int j = kCoefficients - 1; j >= 0; --j) {
            Cx v = q0 * p[static_cast<std::size_t>(j)];
            if (j >= 1) v += q1 * p[static_cast<std::size_t>(j - 1)];
            if (j >= 2) v += q2 * p[static_cast<std::size_t>(j - 2)];
            p[static_cast<std::size_t>(j)] = v;
        }
    }
    for (int j = 0; j < kCoefficients; ++j) coef[j] = p[static_cast<std::size_t>(j)].real();
    return 0;
}

int cscaln_(const Int* n, const double* w, const Int* type, double* num, double* den) {
    const int order = *n;
    if (order < 0 || order > kMaxOrder) return 0;
    if (*type == 1) {
        double f = 1.0;
        for (int k = 2; k <= order + 1; ++k) {
            f /= *w;
            num[k - 1] *= f;
            den[k - 1] *= f;
        }
    } else if (*type == 2) {
        double f = 1.0;
        for (int k = 2; k <= order + 1; ++k) {
            f *= *w;
            num[k - 1] *= f;
            den[k - 1] *= f;
        }
        for (int i = 0, j = order; i < j; ++i, --j) {
            std::swap(num[i], num[j]);
            std::swap(den[i], den[j]);
        }
    }
    return 0;
}

int swminn_(const double* a, const Int* n, const Int* lda, double* ainv) {
    const int size = *n;
    const int ld = *lda;
    if (size <= 0) return 0;
    std::array<double, kMaxOrder * kMaxOrder> small{};
    std::array<Int, kMaxOrder> ls{}, ms{};
    std::vector<double> big;
    std::vector<Int> lb, mb;
    double* work = small.data();
    Int* l = ls.data();
    Int* m = ms.data();
    if (size > kMaxOrder) {
        big.resize(static_cast<std::size_t>(size) * static_cast<std::size_t>(size));
        lb.resize(static_cast<std::size_t>(size));
        mb.resize(static_cast<std::size_t>(size));
        work = big.data();
        l = lb.data();
        m = mb.data();
    }
    const auto idx = [](int i, int j, int rows) { return static_cast<std::size_t>(i - 1) + static_cast<std::size_t>(rows) * static_cast<std::size_t>(j - 1); };
    for (int j = 1; j <= size; ++j) {
        for (int i = 1; i <= size; ++i) work[idx(i, j, size)] = a[idx(i, j, ld)];
    }
    double d = 0.0;
    minv_(work, n, n, &d, l, m);
    for (int j = 1; j <= size; ++j) {
        for (int i = 1; i <= size; ++i) ainv[idx(i, j, ld)] = work[idx(i, j, size)];
    }
    return 0;
}

int adddpc_(const Complex* a, const Complex* b, Complex* c) {
    *c = {a->re + b->re, a->im + b->im};
    return 0;
}

int subdpc_(const Complex* a, const Complex* b, Complex* c) {
    *c = {a->re - b->re, a->im - b->im};
    return 0;
}

int muldpc_(const Complex* a, const Complex* b, Complex* c) {
    *c = {a->re * b->re - a->im * b->im, a->re * b->im + a->im * b->re};
    return 0;
}
}
