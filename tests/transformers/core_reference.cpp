#include "core_reference.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <stdexcept>

#include "knee_core.h"
#include "transformer_oracle.h"

namespace korva::test {
namespace {

constexpr double kTurns = 100.0;
constexpr double kAir = 1e-6, kLeak = 2e-6;

std::size_t at(int k) { return static_cast<std::size_t>(k); }

// A branch of the magnetic circuit: iron on the knee curve (area and
// length) or a linear permeance.
struct Branch {
    bool iron = false;
    double area = 0.0, length = 0.0;
    double permeance = 0.0;
};

// The magnetic circuit of a core type: its windings on limbs 1..nw (each
// winding's MMF drives its limb), the leakage branches nw+1..2nw, and the
// yokes, outer limbs and air paths; the magnetic nodes 1..nw join them.
// The iron is that of knee_core.h with its areas times `area`.
class Circuit {
public:
    Circuit(int type, double area) : limb_area(kKneeLimbArea * area) {
        static constexpr int kWindings[] = {6, 6, 6, 2, 3, 4};
        static constexpr int kBranches[] = {15, 17, 19, 5, 7, 9};
        nw = kWindings[type];
        nb = kBranches[type];
        a = Matrix(nw, nb);
        auto put = [this](int node, int branch, double sign) { a(node, branch) = sign; };
        switch (type) {
            case 0:
                for (int l = 1; l <= 3; ++l) {
                    put(2 * l - 1, 2 * l - 1, 1), put(2 * l - 1, 2 * l + 5, -1), put(2 * l - 1, 12 + l, -1);
                    put(2 * l, 2 * l - 1, -1), put(2 * l, 2 * l, 1), put(2 * l, 2 * l + 5, 1), put(2 * l, 2 * l + 6, -1);
                }
                break;
            case 1:
            case 2:
                put(1, 1, 1), put(1, 7, -1), put(1, 13, -1), put(1, 15, -1), put(2, 1, -1), put(2, 2, 1);
                put(2, 7, 1), put(2, 8, -1), put(3, 3, 1), put(3, 9, -1), put(3, 13, 1), put(3, 14, 1);
                put(3, 16, -1), put(4, 3, -1), put(4, 4, 1), put(4, 9, 1), put(4, 10, -1), put(5, 5, 1);
                put(5, 11, -1), put(5, 14, -1), put(5, 17, -1), put(6, 5, -1), put(6, 6, 1), put(6, 11, 1);
                put(6, 12, -1);
                if (type == 2) put(1, 18, -1), put(5, 19, -1);
                break;
            case 3:
                put(1, 1, 1), put(1, 3, -1), put(1, 5, -1), put(2, 1, -1), put(2, 2, 1), put(2, 3, 1), put(2, 4, -1);
                break;
            case 4:
                put(1, 1, 1), put(1, 4, -1), put(1, 7, -1), put(2, 1, -1), put(2, 2, 1), put(2, 4, 1);
                put(2, 5, -1), put(3, 2, -1), put(3, 3, 1), put(3, 5, 1), put(3, 6, -1);
                break;
            default:
                put(1, 1, 1), put(1, 5, -1), put(1, 9, -1), put(2, 1, -1), put(2, 2, 1), put(2, 5, 1);
                put(2, 6, -1), put(3, 2, -1), put(3, 3, 1), put(3, 6, 1), put(3, 7, -1), put(4, 3, -1);
                put(4, 4, 1), put(4, 7, 1), put(4, 8, -1);
                break;
        }
        branch.resize(at(nb + 1));
        for (int b = nw + 1; b <= nb; ++b) {
            Branch& x = branch[at(b)];
            if (b <= 2 * nw) {
                x.permeance = kLeak;
            } else if (type == 1 && b >= 15) {
                x.permeance = kAir;
            } else if (type == 2 && (b == 16 || b == 18 || b == 19)) {
                x.permeance = kAir;
            } else if (type == 2 && (b == 15 || b == 17)) {
                x = {true, kKneeOuterArea * area, kKneeOuterLength, 0.0};
            } else {
                x = {true, kKneeYokeArea * area, kKneeYokeLength, 0.0};
            }
        }
    }

    // (A' u) of branch b.
    double across(const double* u, int b) const {
        double s = 0.0;
        for (int n = 1; n <= nw; ++n) s += a(n, b) * u[n - 1];
        return s;
    }
    // Flux of branch b (beyond the limbs) at the MMF drop d, and its slope.
    double flux(int b, double d, double* slope) const {
        const Branch& x = branch[at(b)];
        if (!x.iron) {
            *slope = x.permeance;
            return x.permeance * d;
        }
        double mu = 0.0;
        const double phi = x.area * knee_b(d / x.length, &mu);
        *slope = mu * x.area / x.length;
        return phi;
    }
    // MMF drop of a limb at the flux phi, and its slope d(drop)/d(phi).
    double limb_drop(double phi, double* slope) const {
        const double h = knee_h(phi / limb_area);
        double mu = 0.0;
        knee_b(h, &mu);
        *slope = kKneeLimbLength / (limb_area * mu);
        return kKneeLimbLength * h;
    }
    // Current (kA) of winding w at the limb fluxes phi and node MMFs u.
    double current(const double* phi, const double* u, int w) const {
        double s = 0.0;
        return (limb_drop(phi[w - 1], &s) + across(u, w)) / (1000.0 * kTurns);
    }

    double limb_area;
    int nw = 0;
    int nb = 0;
    Matrix a;
    std::vector<Branch> branch;
};

// Up to six windings: twelve unknowns, the limbs' fluxes and the nodes' MMFs.
constexpr int kMostWindings = 6;
constexpr int kMostUnknowns = 2 * kMostWindings;
using Values = std::array<double, kMostWindings>;
using Unknowns = std::array<double, kMostUnknowns>;
using Jacobian = std::array<Unknowns, kMostUnknowns>;

// Solves j x = r (n unknowns) in place by Gaussian elimination with row
// exchanges; x in r.
void solve_linear(Jacobian& j, Unknowns& r, int n) {
    for (int k = 0; k < n; ++k) {
        int p = k;
        for (int i = k + 1; i < n; ++i) {
            if (std::fabs(j[at(i)][at(k)]) > std::fabs(j[at(p)][at(k)])) p = i;
        }
        std::swap(j[at(k)], j[at(p)]);
        std::swap(r[at(k)], r[at(p)]);
        for (int i = k + 1; i < n; ++i) {
            const double f = j[at(i)][at(k)] / j[at(k)][at(k)];
            if (f == 0.0) continue;
            for (int c = k; c < n; ++c) j[at(i)][at(c)] -= f * j[at(k)][at(c)];
            r[at(i)] -= f * r[at(k)];
        }
    }
    for (int k = n - 1; k >= 0; --k) {
        double v = r[at(k)];
        for (int c = k + 1; c < n; ++c) v -= j[at(k)][at(c)] * r[at(c)];
        r[at(k)] = v / j[at(k)][at(k)];
    }
}

// The core with its winding circuits, stepped in time.
class Reference {
public:
    explicit Reference(const ReferenceCase& c) : c_(c), k_(c.type, c.area) {
        if (static_cast<int>(c.windings.size()) != k_.nw) throw std::invalid_argument("winding count");
    }

    // Advances from t to t + h; the step after a switching is a
    // backward-Euler one.
    void step(double t, double h) {
        const bool euler = fresh_;
        const Values phi0 = phi_;
        const Values v0 = v_;
        solve(t + h, h, euler, phi0, v0);
        for (int w = 1; w <= k_.nw; ++w) {
            const double dphi = phi_[at(w - 1)] - phi0[at(w - 1)];
            v_[at(w - 1)] = euler ? rate(h, true) * dphi : rate(h, false) * dphi - v0[at(w - 1)];
        }
        fresh_ = false;
    }

    // The breaker current of winding w (source to winding) at time t.
    double breaker_current(int w, double t) const {
        const ReferenceWinding& x = c_.windings[at(w - 1)];
        return conductance(w) * (source(x, t) - v_[at(w - 1)]);
    }

    void set_breaker(int w, bool closed) {
        if (closed_[at(w - 1)] == closed) return;
        closed_[at(w - 1)] = closed;
        fresh_ = true;
    }
    bool closed(int w) const { return closed_[at(w - 1)]; }
    double current(int w) const { return k_.current(phi_.data(), u_.data(), w); }
    int windings() const { return k_.nw; }

    struct State {
        Values phi, u, v;
        std::array<bool, kMostWindings> closed;
        bool fresh;
    };
    State save() const { return {phi_, u_, v_, closed_, fresh_}; }
    void load(const State& s) {
        phi_ = s.phi, u_ = s.u, v_ = s.v, closed_ = s.closed;
        fresh_ = s.fresh;
    }

private:
    double source(const ReferenceWinding& x, double t) const { return c_.mag * std::sin(c_.omega * t + x.phase); }
    // d v / d phi of the step's integration rule.
    static double rate(double h, bool euler) { return (euler ? 1.0 : 2.0) * kTurns / (1000.0 * h); }
    double conductance(int w) const {
        if (!c_.windings[at(w - 1)].driven) return 0.0;
        return 1.0 / (closed_[at(w - 1)] ? c_.ron : c_.roff);
    }

    // The residual of the circuit at the end of the step (and in jac, when
    // given, its derivatives): rows 0..nw-1 the fluxes that meet at each
    // magnetic node (Wb), rows nw..2nw-1 each winding's current, from its
    // limb's drop and the nodes' MMFs, less what its circuit carries at the
    // voltage the step's rule gives it (kA).
    struct Step {
        double t, c;
        bool euler;
        const Values& phi0;
        const Values& v0;
    };
    void residual(const Step& s, const Values& phi, const Values& u, Unknowns& r, Jacobian* jac) const {
        const int nw = k_.nw;
        r.fill(0.0);
        if (jac != nullptr) {
            for (Unknowns& row : *jac) row.fill(0.0);
        }
        for (int b = 1; b <= k_.nb; ++b) {
            double slope = 0.0;
            const double f = b <= nw ? phi[at(b - 1)] : k_.flux(b, -k_.across(u.data(), b), &slope);
            for (int n = 1; n <= nw; ++n) {
                const double anb = k_.a(n, b);
                if (anb == 0.0) continue;
                r[at(n - 1)] += anb * f;
                if (jac == nullptr) continue;
                if (b <= nw) {
                    (*jac)[at(n - 1)][at(b - 1)] += anb;
                } else {
                    for (int m = 1; m <= nw; ++m) (*jac)[at(n - 1)][at(nw + m - 1)] -= anb * slope * k_.a(m, b);
                }
            }
        }
        for (int w = 1; w <= nw; ++w) {
            const ReferenceWinding& x = c_.windings[at(w - 1)];
            const double dphi = phi[at(w - 1)] - s.phi0[at(w - 1)];
            const double v = s.euler ? s.c * dphi : s.c * dphi - s.v0[at(w - 1)];
            const double g = conductance(w);
            double slope = 0.0;
            const double drop = k_.limb_drop(phi[at(w - 1)], &slope);
            const double i = (drop + k_.across(u.data(), w)) / (1000.0 * kTurns);
            r[at(nw + w - 1)] = i + x.load * v - g * (source(x, s.t) - v);
            if (jac == nullptr) continue;
            (*jac)[at(nw + w - 1)][at(w - 1)] = slope / (1000.0 * kTurns) + (x.load + g) * s.c;
            for (int m = 1; m <= nw; ++m) (*jac)[at(nw + w - 1)][at(nw + m - 1)] = k_.a(m, w) / (1000.0 * kTurns);
        }
    }

    // Newton on the fluxes of every limb and the MMFs of the magnetic
    // nodes at the end of the step, each step cut back until the residual
    // falls (every row in Wb: a circuit row divided by its slope in the
    // limb's flux).
    void solve(double t, double h, bool euler, const Values& phi0, const Values& v0) {
        const int nw = k_.nw;
        const Step s{t, rate(h, euler), euler, phi0, v0};
        Unknowns weight;
        weight.fill(1.0);
        auto size = [&](const Unknowns& r) {
            double m = 0.0;
            for (int k = 0; k < 2 * nw; ++k) m = std::max(m, std::fabs(r[at(k)]) * weight[at(k)]);
            return m;
        };
        Values phi = phi_, u = u_;
        Unknowns r{};
        Jacobian jac{};
        for (int it = 0; it < 100; ++it) {
            residual(s, phi, u, r, &jac);
            for (int w = 1; w <= nw; ++w) weight[at(nw + w - 1)] = 1.0 / jac[at(nw + w - 1)][at(w - 1)];
            const double now = size(r);
            if (now < 1e-15) break;
            Unknowns dx = r;
            solve_linear(jac, dx, 2 * nw);
            double lambda = 1.0;
            bool moved = false;
            for (int cut = 0; cut < 60 && !moved; ++cut, lambda *= 0.5) {
                Values p = phi, q = u;
                for (int k = 0; k < nw; ++k) {
                    p[at(k)] -= lambda * dx[at(k)];
                    q[at(k)] -= lambda * dx[at(nw + k)];
                }
                Unknowns rn{};
                residual(s, p, q, rn, nullptr);
                if (size(rn) < now) {
                    phi = p, u = q;
                    moved = true;
                }
            }
            if (!moved) break;  // as close as the arithmetic allows
        }
        phi_ = phi;
        u_ = u;
    }

    const ReferenceCase& c_;
    Circuit k_;
    Values phi_{}, u_{}, v_{};
    std::array<bool, kMostWindings> closed_{};
    bool fresh_ = true;  // the start: nothing before it to integrate from
};

// The order in force at time t (true: closed), false before the first.
bool ordered_closed(const ReferenceCase& c, double t) {
    bool closed = false;
    for (const BreakerOrder& o : c.orders) {
        if (o.time <= t) closed = o.closed;
    }
    return closed;
}

}  // namespace

std::vector<std::vector<double>> reference_currents(const ReferenceCase& c, double h, double every) {
    Reference ref(c);
    const int nw = ref.windings();
    std::vector<int> driven;
    for (int w = 1; w <= nw; ++w) {
        if (c.windings[at(w - 1)].driven) driven.push_back(w);
    }
    std::vector<std::vector<double>> out(driven.size());
    const long per_sample = std::lround(every / h);
    const long steps = std::lround(c.finish / h);
    auto sample = [&] {
        for (std::size_t j = 0; j < driven.size(); ++j) out[j].push_back(ref.current(driven[j]));
    };
    sample();
    for (long n = 0; n < steps; ++n) {
        const double t = static_cast<double>(n) * h;
        // Close orders act at once, at the step they fall on.
        const bool order = ordered_closed(c, t + 0.5 * h) && ordered_closed(c, t);
        for (const int w : driven) {
            if (order && !ref.closed(w)) ref.set_breaker(w, true);
        }
        Reference::State before = ref.save();
        std::array<double, kMostWindings> ib{};
        for (std::size_t j = 0; j < driven.size(); ++j) ib[j] = ref.breaker_current(driven[j], t);
        ref.step(t, h);
        // An open order opens each closed breaker at its next current zero:
        // the earliest zero inside the step is found, the step taken to it,
        // that breaker opened and the rest of the step taken anew (which may
        // hold the zero of another).
        if (!order) {
            double tz = t;
            for (int guard = 0; guard < 8; ++guard) {
                int first = -1;
                double theta = 2.0;
                for (std::size_t j = 0; j < driven.size(); ++j) {
                    const int w = driven[j];
                    if (!ref.closed(w)) continue;
                    const double i1 = ref.breaker_current(w, t + h);
                    if ((ib[j] > 0.0 && i1 <= 0.0) || (ib[j] < 0.0 && i1 >= 0.0)) {
                        const double th = ib[j] / (ib[j] - i1);
                        if (th < theta) theta = th, first = w;
                    }
                }
                if (first < 0) break;
                ref.load(before);
                const double span = t + h - tz;
                const double hz = theta * span;
                if (hz > 0.0) ref.step(tz, hz);
                ref.set_breaker(first, false);
                tz += hz;
                for (std::size_t j = 0; j < driven.size(); ++j) ib[j] = ref.breaker_current(driven[j], tz);
                // The next zero is looked for over the rest of the step.
                before = ref.save();
                ref.step(tz, t + h - tz);
            }
        }
        if ((n + 1) % per_sample == 0) sample();
    }
    return out;
}

}  // namespace korva::test
