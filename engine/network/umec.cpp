// The UMEC core model (see umec.h).
//
// Magnetic circuit: branch b carries flux phi(b) through permeance P(b);
// winding i drives its limb (branch i) with the MMF 1000 N(i) i(i) (A, the
// winding current in kA) and has a leakage branch NW + i; the magnetic
// nodes 1..NW join the branches by the incidence A of the core type.  With
// the MMF sources F on the limbs, phi = (P - P A' (A P A')^-1 A P) F, so the
// limb fluxes are (P - M)_11 N i 1000 and the windings see
//   i = K phi_limb / 1000,  K = [(P - M)_11 N]^-1,
// which the trapezoidal rule (phi advanced by DELT/2 (v + v_old) 1000 / N)
// turns into i = YADM v + INJ with YADM = K N^-1 DELT/2.
//
// A saturated core is taken in incremental form: every branch on the
// segment of its BH curve that its operating point lies on, as the slope
// of the segment and an MMF offset (SegmentModel), so that the
// winding currents are affine in the limb fluxes.  The network's matrix
// carries the segments' admittance and the rest is injected; the matrix is
// taken anew when a branch moves to another segment (carry_core).
//
// With the saturation current injected, the operating points are those of
// the magnetic circuit solved at the limb fluxes (solve_at_limb_fluxes):
// the limbs' MMF drops follow from their own fluxes, the other branches'
// from the MMFs of the magnetic nodes, which a walk over the segments finds
// (the circuit has one solution, its branches' curves rising).  So every
// branch sits on the segment of its operating point, in every core type,
// whatever the winding currents of the last solution.  After each solution
// of the step the cores look at the operating point the solution reaches
// (follow_segments); one that lies on other segments takes their model for
// the interval, and the interval is solved again, so that a change of
// segment acts in the step in which it happens.
//
// At an instant inside or at the start of a step (a switching, after
// which the network is solved again at that instant) the winding voltages
// jump; the fluxes must not.  A core with the saturation current injected
// notes the voltages with which the state reached the instant
// (note_instant); its pass after the solutions there advances the fluxes
// to the instant with those, starts the next interval from the voltages
// after the jump and takes the winding currents' history from the
// fluxes.  The winding currents through the matrix (TWCUR) start the next
// interval from those of the fluxes as well; what the solution at the
// instant holds beyond them, the jump of the voltage through the
// admittance, is kept as injection at the interval's start (UMINJD).  A
// state interpolated inside the next interval then has the whole current
// of the solutions, as the network's other branches have theirs, and a
// pass from it, which finds the core held by that injection, takes its
// history from the fluxes and drops it.  Advanced with the voltages after
// the jump, the fluxes would be off by DELT/2 times the jump (over the
// turns), which in saturation shows as a wrong inrush for the rest of the
// run; with the jump in the currents through the matrix, a core on its
// linear segment, whose pass takes the history from those currents,
// would keep a share of DELT/2 times the jump (through the admittance) as
// an offset.  A core without the injection runs
// as its linear model, whose currents carry their history across the
// instant as the linear transformer's do; its fluxes keep to them.
//
// Reads: the umec_ data and state, s5_ (windings, TRCV, TRCI), the linear
//   winding conductance TRRM (s5tap_), VNODE and TWCUR (s0_), the solution
//   VSOL (spcial_), DELT, TIME, DATAINIT (s1_), the engine build.
// Writes: umec_ (state, UMINJ, UMSAT, UMSATON), ICHAT (temp1_), STOR
//   through the storage claims of umecsat5_ (5 slots) and fplot19_ (19);
//   while the core is saturated, TRCV (s5_) and through the transformer's
//   restamp GM, GSHUNT and MXINV; when a solution takes other segments,
//   TRHIST (s5_) and CHIST (s0_) of the winding nodes; in the pass after
//   a switching instant, TWCUR (s0_) and UMINJD.
//
// Slots of umecsat5_ (s = NEXC on entry): s+1 the MODE of the last call,
// s+2 ramp start time, s+3 ramp end time, s+4 ramp rate (1/s), s+5 ramp
// length (s).
//
// In engine build "Build# 20051101" one saturation factor UMSAT(1) and one
// flag UMSATON(1) serve every transformer.
#include "network/umec.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

#include "casefiles/routines.h"
#include "kernel/build.h"
#include "kernel/fio.h"
#include "kernel/records.h"
#include "kernel/storage_claim.h"
#include "network/records.h"
#include "network/transformers.h"
#include "network/umec_check.h"

namespace korva::umec {
namespace {

constexpr double kTiny = 1e-20;
constexpr int kPlotSlots = 19;
constexpr int kSatSlots = 5;

void say(fio::OutList items) { fio::write_list(io_.IUOUT, items); }

// A (row, column) element of a column-major matrix of leading dimension 23.
inline double& el(double* a, int i, int j) { return a[(i - 1) + kLd * (j - 1)]; }
inline double el(const double* a, int i, int j) { return a[(i - 1) + kLd * (j - 1)]; }

// Index of the saturation factor and flag that transformer t uses.
Int sat_index(Int t) { return is_build_2005() ? 1 : t; }

// What a magnetic branch of a core type is.
enum class Kind { limb, leakage, yoke, outer, air };

Kind kind_of(Int type, Int nw, Int b) {
    if (b <= nw) return Kind::limb;
    if (b <= 2 * nw) return Kind::leakage;
    switch (type) {
        case 1: return b <= 14 ? Kind::yoke : Kind::air;
        case 2:
            if (b <= 14) return Kind::yoke;
            if (b == 15 || b == 17) return Kind::outer;
            return Kind::air;
        default: return Kind::yoke;  // types 0, 3, 4, 5
    }
}

// Linear permeances of the branches of transformer t.
void linear_permeances(Int t, double* perm) {
    const auto& u = umec_;
    const Int nw = s5_.NWIND(t);
    const Int type = u.UMCORE(t);
    for (Int b = 1; b <= u.UMNB(t); ++b) {
        switch (kind_of(type, nw, b)) {
            case Kind::limb: perm[b - 1] = u.UMMU(t) * u.UMLA(t) / u.UMLL(t); break;
            case Kind::leakage: perm[b - 1] = u.UMPLK(b - nw, t); break;
            case Kind::yoke: perm[b - 1] = u.UMMU(t) * u.UMYA(t) / u.UMYL(t); break;
            case Kind::outer: perm[b - 1] = u.UMMU(t) * u.UMOA(t) / u.UMOL(t); break;
            case Kind::air: perm[b - 1] = u.UMPAIR(t); break;
        }
    }
}

// The incidence of core type `core` (incidence()), formed once; all 0 for
// a type outside 0..5.
const double* incidence_of(Int core) {
    static const std::array<std::array<double, kLd * kLd>, 7> tables = [] {
        std::array<std::array<double, kLd * kLd>, 7> all{};
        for (Int t = 0; t <= 5; ++t) incidence(t, all[static_cast<std::size_t>(t)].data());
        return all;
    }();
    return tables[static_cast<std::size_t>(core >= 0 && core <= 5 ? core : 6)].data();
}

// The magnetic circuit of a core with the permeances perm of its nb
// branches, reduced to its windings: a the incidence of the core type,
// w := (A P A')^-1 (nw x nw) and q := K = [(P - M)_11 N]^-1 with
// M = P A' w A P.  False when a matrix on the way is singular.
bool core_circuit(const double* perm, const double* turns, Int nw, Int nb, const double* a, double* w, double* q) {
    // W = A P A' (nw x nw).
    for (int r = 1; r <= nw; ++r) {
        for (int s = 1; s <= nw; ++s) {
            double sum = 0.0;
            for (int b = 1; b <= nb; ++b) sum += el(a, r, b) * perm[b - 1] * el(a, s, b);
            el(w, r, s) = sum;
        }
    }
    Int flag = 0;
    shipco_(w, &nw, &flag);
    if (flag != 0) return false;
    // Q = (P - M)_11 N with M = P A' W^-1 A P.
    for (int i = 1; i <= nw; ++i) {
        for (int j = 1; j <= nw; ++j) {
            double m = 0.0;
            for (int r = 1; r <= nw; ++r) {
                if (el(a, r, i) == 0.0) continue;
                for (int s = 1; s <= nw; ++s) m += el(a, r, i) * el(w, r, s) * el(a, s, j);
            }
            m *= perm[i - 1] * perm[j - 1];
            el(q, i, j) = ((i == j ? perm[i - 1] : 0.0) - m) * turns[j - 1];
        }
    }
    shipco_(q, &nw, &flag);  // K
    return flag == 0;
}

// The reduction of admform_; false when a matrix on the way is singular.
bool reduce(const double* perm, const double* turns, const double* volt, const double* flux, Int nw, Int nb,
            double* yadm, double* inj, Int core) {
    const double* a = incidence_of(core);
    double w[kLd * kLd] = {};
    double q[kLd * kLd] = {};
    if (!core_circuit(perm, turns, nw, nb, a, w, q)) return false;
    const double delt = s1_.DELT;
    for (int i = 1; i <= nw; ++i) {
        double sum = 0.0;
        for (int j = 1; j <= nw; ++j) {
            el(yadm, i, j) = el(q, i, j) / turns[j - 1] * 0.5 * delt;
            const double phi = 500.0 * delt * volt[j - 1] / turns[j - 1] + flux[j - 1];
            sum += el(q, i, j) * phi;
        }
        inj[i - 1] = sum * 0.001;
    }
    return true;
}

// The core with each branch on the segment of its BH curve that its
// operating point lies on: branch b carries phi = pinc(b) (d - moff(b)) for
// the MMF drop d across it, pinc the segment's slope as a permeance and
// moff the MMF at which the segment, extended, carries no flux (0 on the
// first segment and in the linear branches).  With the windings' MMFs
// 1000 N i on the limbs the limb fluxes are
//   phi_L = (P - M)_11 N i 1000 - ((P - M) moff)_L,
// so that the winding currents are
//   i = K (phi_L + o) / 1000,  K = [(P - M)_11 N]^-1,  o = ((P - M) moff)_L,
// an affine function of the limb fluxes as long as no branch leaves its
// segment; over a step, the fluxes advanced trapezoidally from the winding
// voltages, i' = i + Y (v' + v) with Y = K N^-1 DELT/2.  The model keeps
// what it was formed from, so that a core that stays on its segments from
// pass to pass takes it as it is.
struct SegmentModel {
    bool valid = false;
    Int nw = 0;
    Int nb = 0;
    Int core = -1;
    double delt = 0.0;
    double pinc[kLd] = {};
    double moff[kLd] = {};
    double turns[kMaxWindings] = {};
    double y[kMaxWindings * kMaxWindings] = {};  // Y, windings 1..nw, leading dimension 10
    double k[kMaxWindings * kMaxWindings] = {};  // K, likewise
    double o[kMaxWindings] = {};

    static std::size_t at(Int i, Int j) { return static_cast<std::size_t>((i - 1) + kMaxWindings * (j - 1)); }
    double admittance(Int i, Int j) const { return y[at(i, j)]; }

    bool formed_from(const double* p, const double* m, const double* n, Int w, Int b, Int c) const {
        if (!valid || w != nw || b != nb || c != core || delt != s1_.DELT) return false;
        for (Int x = 0; x < b; ++x) {
            if (pinc[x] != p[x] || moff[x] != m[x]) return false;
        }
        for (Int x = 0; x < w; ++x) {
            if (turns[x] != n[x]) return false;
        }
        return true;
    }

    // Forms the model; false when a matrix on the way is singular.
    bool form(const double* p, const double* m, const double* n, Int w, Int b, Int c) {
        valid = false;
        nw = w;
        nb = b;
        core = c;
        delt = s1_.DELT;
        std::copy(p, p + b, pinc);
        std::copy(m, m + b, moff);
        std::copy(n, n + w, turns);
        const double* a = incidence_of(c);
        double wm[kLd * kLd];
        double q[kLd * kLd];
        if (!core_circuit(pinc, turns, nw, nb, a, wm, q)) return false;
        // z = W^-1 A P moff, then o_i = ((P - M) moff)_i = P_i (moff_i - (A' z)_i).
        double apm[kLd] = {};
        for (int r = 1; r <= nw; ++r) {
            for (int x = 1; x <= nb; ++x) apm[r - 1] += el(a, r, x) * pinc[x - 1] * moff[x - 1];
        }
        double z[kLd] = {};
        for (int r = 1; r <= nw; ++r) {
            for (int s = 1; s <= nw; ++s) z[r - 1] += el(wm, r, s) * apm[s - 1];
        }
        for (int i = 1; i <= nw; ++i) {
            double atz = 0.0;
            for (int r = 1; r <= nw; ++r) atz += el(a, r, i) * z[r - 1];
            o[i - 1] = pinc[i - 1] * (moff[i - 1] - atz);
        }
        for (int i = 1; i <= nw; ++i) {
            for (int j = 1; j <= nw; ++j) {
                k[at(i, j)] = el(q, i, j);
                y[at(i, j)] = el(q, i, j) / turns[j - 1] * 0.5 * delt;
            }
        }
        valid = true;
        return true;
    }

    // The winding currents (kA) at the limb fluxes phi.
    void currents(const double* phi, double* current) const {
        for (int i = 1; i <= nw; ++i) {
            double sum = 0.0;
            for (int j = 1; j <= nw; ++j) sum += k[at(i, j)] * (phi[j - 1] + o[j - 1]);
            current[i - 1] = sum * 0.001;
        }
    }
};

// The segment model of each transformer, last formed.
std::array<SegmentModel, kMaxTransformers + 1> g_segment_models{};

// The segment model of transformer t with the slopes pinc and offsets moff
// of its nb branches: the one it had when formed from the very same, else
// formed anew; null when the circuit is singular.
const SegmentModel* segment_model(Int t, const double* pinc, const double* moff, Int nw, Int nb, Int core) {
    SegmentModel& m = g_segment_models[static_cast<std::size_t>(t)];
    const double* turns = umec_.UMTURN.at(1, t);
    if (m.formed_from(pinc, moff, turns, nw, nb, core)) return &m;
    return m.form(pinc, moff, turns, nw, nb, core) ? &m : nullptr;
}

// Slope of segment (k-1, k), points 1-based.
double slope(const double* x, const double* y, int k) { return (y[k - 1] - y[k - 2]) / (x[k - 1] - x[k - 2]); }

// A point of a BH curve read one way: the other coordinate y, the slope
// mu = dB/dH of the segment used (the initial B/H below the first point),
// whether the point lies beyond the first point (saturated), and the
// segment: 0 below the first point, j from point j to point j + 1.
struct Lookup {
    double y;
    double mu;
    Int sat;
    int seg;
};

// Piecewise-linear lookup of |x| on the curve with coordinates `ends` (the
// one x is measured in, whose first value <= 0 after the first point ends
// the curve) and `other`: x = B gives H (from a flux), x = H gives B (from
// an MMF).  Below the first point the initial slope; beyond the last point
// the last segment extended.
Lookup lookup(const double* ends, const double* other, double x, bool x_is_b) {
    // mu is B/H: with x = B it is dx/dy, with x = H it is dy/dx.
    auto mu_of = [&](int k) {
        return x_is_b ? slope(other, ends, k) : slope(ends, other, k);
    };
    auto value = [&](double mu, int k0) {
        // From point k0 along slope mu.
        return x_is_b ? (x - ends[k0 - 1]) / mu + other[k0 - 1] : (x - ends[k0 - 1]) * mu + other[k0 - 1];
    };
    const double mu1 = x_is_b ? ends[0] / other[0] : other[0] / ends[0];
    if (x < ends[0]) return {x_is_b ? x / mu1 : x * mu1, mu1, 0, 0};
    for (int k = 2; k <= kBhPoints; ++k) {
        if (ends[k - 1] <= 0.0) {
            if (k < 3) return {x_is_b ? x / mu1 : x * mu1, mu1, 0, 0};
            const double mu = mu_of(k - 1);
            return {value(mu, k - 2), mu, 1, k - 2};
        }
        if (x < ends[k - 1]) {
            const double mu = mu_of(k);
            return {value(mu, k - 1), mu, 1, k - 1};
        }
    }
    const double mu = mu_of(kBhPoints);
    return {value(mu, kBhPoints - 1), mu, 1, kBhPoints - 1};
}

// The operating point of a branch of transformer t (its area and length):
// the MMF drop across it from its flux, or its flux from the MMF drop
// (`other`), whether it lies beyond the first point of the BH curve, its
// permeance flux / MMF, the slope of the segment it lies on, as a
// permeance, and that segment (negative for a negative flux).  Without the
// BH curve the linear permeance.
struct Point {
    double other;
    Int sat;
    double perm;
    double slope;
    int seg;
};

Point point_from_flux(Int t, double flux, double area, double length) {
    if (umec_.UMBHON(t) != 1) {
        const double perm = umec_.UMMU(t) * area / length;
        return {flux / perm, 0, perm, perm, 0};
    }
    const double bd = flux / area;
    const Lookup r = lookup(umec_.UMBHB.at(1, t), umec_.UMBHH.at(1, t), std::fabs(bd), true);
    const double mmf = bd <= 0.0 ? -r.y * length : r.y * length;
    const double incremental = r.mu * area / length;
    return {mmf, r.sat, mmf == 0.0 ? incremental : flux / mmf, incremental, bd <= 0.0 ? -r.seg : r.seg};
}

Point point_from_mmf(Int t, double mmf, double area, double length) {
    if (umec_.UMBHON(t) != 1) {
        const double perm = umec_.UMMU(t) * area / length;
        return {mmf * perm, 0, perm, perm, 0};
    }
    const double hd = mmf / length;
    const Lookup r = lookup(umec_.UMBHH.at(1, t), umec_.UMBHB.at(1, t), std::fabs(hd), false);
    const double flux = hd <= 0.0 ? -r.y * area : r.y * area;
    const double incremental = r.mu * area / length;
    return {flux, r.sat, mmf == 0.0 ? incremental : flux / mmf, incremental, hd <= 0.0 ? -r.seg : r.seg};
}

// The magnetic circuit of a saturated core at given limb fluxes.
//
// With the limb fluxes fixed (the integrals of the winding voltages), each
// limb's MMF drop follows from its own flux, and what is left are the
// MMFs u of the magnetic nodes: every other branch b carries the flux
// g_b(d_b) of its drop d_b = -(A' u)_b, and the fluxes meet at each node,
//   A_L phi_L + A_N g(-A_N' u) = 0.
// The branches' curves rise monotonically, so the left side is the
// gradient of a convex function of u and the circuit has one solution.
// The search walks from u = 0 (every branch on the segment about the
// origin) towards the solution of the circuit on the present segments,
// stopping where a branch reaches the end of its segment and moving that
// branch on to the next one.  Along the walk the nodes' imbalance falls
// in proportion, from its value at 0 to none: the walk is the one path
// that does so, and as the circuit is affine and one-to-one on each set
// of segments it passes through each set at most once, and in practice
// through a few.  Starting from 0 every pass, the result depends on the
// limb fluxes alone, not on the passes before.

// The segments of a BH curve (points 1..n up to its end, the first B of
// 0), in field strength: segment 0 about the origin at the initial slope,
// segment j (1..n-1) from point j to point j+1, the last one extended, and
// segment -j its mirror image.
struct Curve {
    int n = 0;
    const double* h = nullptr;
    const double* b = nullptr;

    explicit Curve(Int t) : h(umec_.UMBHH.at(1, t)), b(umec_.UMBHB.at(1, t)) {
        while (n < kBhPoints && b[n] > 0.0) ++n;
    }
    double hk(int k) const { return h[k - 1]; }
    double bk(int k) const { return b[k - 1]; }
    int last() const { return std::max(n - 1, 0); }
    // Slope dB/dH of segment q.
    double mu(int q) const {
        const int j = std::abs(q);
        return j == 0 ? bk(1) / hk(1) : (bk(j + 1) - bk(j)) / (hk(j + 1) - hk(j));
    }
    // B at H = 0 of segment q, extended (odd in q).
    double b0(int q) const {
        const int j = std::abs(q);
        if (j == 0) return 0.0;
        const double v = bk(j) - mu(q) * hk(j);
        return q > 0 ? v : -v;
    }
    // The field strengths (x = h) or flux densities (x = b) between which
    // segment q holds.
    double lower(int q, const double* x) const {
        if (q > 0) return x[q - 1];
        if (q == 0) return n > 1 ? -x[0] : -HUGE_VAL;
        return -q == last() ? -HUGE_VAL : -x[-q];
    }
    double upper(int q, const double* x) const { return -lower(-q, x); }
};

// Moves of the walk after which it takes the segments it has reached.
constexpr int kMostMoves = 200;

// A branch of the core beyond the limbs: on its BH curve (area and
// length), or linear (its permeance); flux = s d + c on segment q, which
// holds for drops between lo and hi.
struct NodeBranch {
    bool curve = false;
    double area = 0.0;
    double length = 0.0;
    int q = 0;
    double s = 0.0;
    double c = 0.0;
    double lo = -HUGE_VAL;
    double hi = HUGE_VAL;

    void put_on(const Curve& k, int segment) {
        q = segment;
        s = k.mu(q) * area / length;
        c = k.b0(q) * area;
        lo = k.lower(q, k.h) * length;
        hi = k.upper(q, k.h) * length;
    }
};

// Cholesky's factor of the leading n x n block of the symmetric positive
// definite h (leading dimension 23), in place in its lower triangle; false
// when a pivot is not positive.
bool factor_spd(double* h, int n) {
    for (int j = 1; j <= n; ++j) {
        double d = el(h, j, j);
        for (int k = 1; k < j; ++k) d -= el(h, j, k) * el(h, j, k);
        if (!(d > 0.0)) return false;
        d = std::sqrt(d);
        el(h, j, j) = d;
        for (int i = j + 1; i <= n; ++i) {
            double v = el(h, i, j);
            for (int k = 1; k < j; ++k) v -= el(h, i, k) * el(h, j, k);
            el(h, i, j) = v / d;
        }
    }
    return true;
}

// x := h^-1 r with the factor of factor_spd.
void solve_factored(const double* h, int n, const double* r, double* x) {
    for (int i = 1; i <= n; ++i) {
        double v = r[i - 1];
        for (int k = 1; k < i; ++k) v -= el(h, i, k) * x[k - 1];
        x[i - 1] = v / el(h, i, i);
    }
    for (int i = n; i >= 1; --i) {
        double v = x[i - 1];
        for (int k = i + 1; k <= n; ++k) v -= el(h, k, i) * x[k - 1];
        x[i - 1] = v / el(h, i, i);
    }
}

// The operating state of a core's branches: flux, MMF drop, permeance
// flux / drop, the slope of the segment as a permeance, whether the point
// lies beyond the first point of the curve, and the segment (0 about the
// origin and on a linear branch, negative for a negative flux).
struct Operating {
    double phi[kLd] = {};
    double mmf[kLd] = {};
    double perm[kLd] = {};
    double slope[kLd] = {};
    Int sat[kLd] = {};
    int seg[kLd] = {};

    void take(Int b, const Point& p) {
        sat[b - 1] = p.sat;
        perm[b - 1] = p.perm;
        slope[b - 1] = p.slope;
        seg[b - 1] = p.seg;
    }
    bool any_saturated(Int nb) const {
        for (Int b = 1; b <= nb; ++b) {
            if (sat[b - 1] == 1) return true;
        }
        return false;
    }
};

// The limb fluxes of transformer t at the end of an interval over which
// its winding voltages go from UMVW to v (1..nw), advanced trapezoidally
// from UMFLX, and the limbs' operating points.
void limbs_at(Int t, Int nw, const double* v, Operating& op) {
    const auto& u = umec_;
    for (Int i = 1; i <= nw; ++i) {
        op.phi[i - 1] = (v[i - 1] + u.UMVW(i, t)) * s1_.DELT / (2.0 * u.UMTURN(i, t)) * 1000.0 + u.UMFLX(i, t);
        const Point p = point_from_flux(t, op.phi[i - 1], u.UMLA(t), u.UMLL(t));
        op.mmf[i - 1] = p.other;
        op.take(i, p);
    }
}

// The incidence of a core type by branch: the magnetic nodes each branch
// joins (one or two) and their signs.
struct BranchEnds {
    int count[kLd] = {};
    int node[kLd][2] = {};
    double sign[kLd][2] = {};

    // (A' u) of branch b.
    double across(int b, const double* u) const {
        double s = 0.0;
        for (int k = 0; k < count[b - 1]; ++k) s += sign[b - 1][k] * u[node[b - 1][k] - 1];
        return s;
    }
};

// The incidence of core type `type` by branch, formed once; none for a
// type outside 0..5 (a damaged snapshot's), whose circuit then cannot be
// solved.
const BranchEnds& branch_ends(Int type) {
    static const std::array<BranchEnds, 7> ends = [] {
        std::array<BranchEnds, 7> all{};
        for (Int t = 0; t < 6; ++t) {
            const double* a = incidence_of(t);
            BranchEnds& e = all[static_cast<std::size_t>(t)];
            for (int b = 1; b <= kLd; ++b) {
                for (int r = 1; r <= kLd; ++r) {
                    const double x = el(a, r, b);
                    if (x == 0.0 || e.count[b - 1] == 2) continue;
                    e.node[b - 1][e.count[b - 1]] = r;
                    e.sign[b - 1][e.count[b - 1]] = x;
                    ++e.count[b - 1];
                }
            }
        }
        return all;
    }();
    return ends[static_cast<std::size_t>(type >= 0 && type <= 5 ? type : 6)];
}

// The branches nw+1..nb of transformer t (core type `type`) as the walk
// sees them, those on the curve on the segments `guess` (by branch, or
// the segment about the origin): true when a guess put one off it.
bool node_branches(Int t, Int nw, Int nb, Int type, const Curve& curve, const int* guess, NodeBranch* br) {
    const auto& u = umec_;
    bool guessed = false;
    for (Int b = nw + 1; b <= nb; ++b) {
        NodeBranch& x = br[b - 1];
        switch (kind_of(type, nw, b)) {
            case Kind::leakage: x.s = u.UMPLK(b - nw, t); break;
            case Kind::air: x.s = u.UMPAIR(t); break;
            case Kind::yoke:
                x.curve = true;
                x.area = u.UMYA(t);
                x.length = u.UMYL(t);
                break;
            case Kind::outer:
                x.curve = true;
                x.area = u.UMOA(t);
                x.length = u.UMOL(t);
                break;
            case Kind::limb: break;
        }
        if (!x.curve) continue;
        const int q = guess != nullptr ? std::clamp(guess[b - 1], -curve.last(), curve.last()) : 0;
        x.put_on(curve, q);
        guessed = guessed || q != 0;
    }
    return guessed;
}

// The nodes' equations of the circuit on the segments of br at the limb
// fluxes phi (1..nw): h u = rhs, h = A_N S A_N' and rhs = A_L phi + A_N c.
void node_equations(const BranchEnds& a, const NodeBranch* br, Int nw, Int nb, const double* phi, double* h,
                    double* rhs) {
    for (Int r = 1; r <= nw; ++r) {
        rhs[r - 1] = 0.0;
        for (Int k = 1; k <= nw; ++k) el(h, r, k) = 0.0;
    }
    for (Int b = 1; b <= nb; ++b) {
        const int n = a.count[b - 1];
        const int* node = a.node[b - 1];
        const double* sign = a.sign[b - 1];
        for (int j = 0; j < n; ++j) {
            if (b <= nw) {
                rhs[node[j] - 1] += sign[j] * phi[b - 1];
                continue;
            }
            const NodeBranch& x = br[b - 1];
            rhs[node[j] - 1] += sign[j] * x.c;
            for (int k = 0; k < n; ++k) el(h, node[j], node[k]) += sign[j] * x.s * sign[k];
        }
    }
}

// The fraction of the way from d0 to d1 at which a value leaves [lo, hi]
// (a value just outside at d0 counts as leaving at once); HUGE_VAL when it
// does not.
double leaving_at(double d0, double d1, double lo, double hi) {
    const double dd = d1 - d0;
    double at = HUGE_VAL;
    if (dd > 0.0 && hi < HUGE_VAL) at = (hi - d0) / dd;
    if (dd < 0.0 && lo > -HUGE_VAL) at = (lo - d0) / dd;
    return std::max(at, 0.0);
}

// The circuit's solution on the segments of br, when every branch on its
// curve lies on its segment there: the node MMFs into u.
bool holds_on(const BranchEnds& a, const NodeBranch* br, Int nw, Int nb, const double* phi, double* u) {
    double h[kLd * kLd];
    double rhs[kLd];
    node_equations(a, br, nw, nb, phi, h, rhs);
    if (!factor_spd(h, nw)) return false;
    solve_factored(h, nw, rhs, u);
    for (Int b = nw + 1; b <= nb; ++b) {
        const NodeBranch& x = br[b - 1];
        const double d = -a.across(b, u);
        if (x.curve && !(d >= x.lo && d <= x.hi)) return false;
    }
    return true;
}

// The walk from u = 0, every branch on its curve on the segment about the
// origin; the node MMFs into target.  False when the circuit cannot be
// solved.
bool walk(const Curve& curve, const BranchEnds& a, NodeBranch* br, Int nw, Int nb, const double* phi,
          double* target) {
    for (Int b = nw + 1; b <= nb; ++b) {
        if (br[b - 1].curve) br[b - 1].put_on(curve, 0);
    }
    double node[kLd] = {};  // u
    for (int move = 0; move <= kMostMoves; ++move) {
        double h[kLd * kLd];
        double rhs[kLd];
        node_equations(a, br, nw, nb, phi, h, rhs);
        if (!factor_spd(h, nw)) return false;
        solve_factored(h, nw, rhs, target);
        // Along node + alpha (target - node), the first branch to reach the
        // end of its segment.
        double alpha = 1.0;
        Int first = 0;
        int step = 0;
        for (Int b = nw + 1; b <= nb; ++b) {
            const NodeBranch& x = br[b - 1];
            if (!x.curve) continue;
            const double d0 = -a.across(b, node);
            const double d1 = -a.across(b, target);
            const double at = leaving_at(d0, d1, x.lo, x.hi);
            if (at < alpha) {
                alpha = at;
                first = b;
                step = d1 > d0 ? 1 : -1;
            }
        }
        if (first == 0) return true;
        for (Int r = 1; r <= nw; ++r) node[r - 1] += alpha * (target[r - 1] - node[r - 1]);
        br[first - 1].put_on(curve, br[first - 1].q + step);
    }
    // Not reached with curves that rise; the circuit on the last segments
    // taken still holds every node's balance.
    return true;
}

// The operating points of the branches nw+1..nb of transformer t (core
// type `type`) at the limb fluxes op.phi(1..nw).  The segments `guess`
// (by branch) are tried first: when the circuit's solution on them lies on
// them, it is the solution, the very one the walk ends with.  False when
// the circuit cannot be solved (a node joined to nothing but limbs).
bool solve_at_limb_fluxes(Int t, Int nw, Int nb, Int type, const int* guess, Operating& op) {
    const Curve curve(t);
    const BranchEnds& a = branch_ends(type);
    NodeBranch br[kLd];
    const bool guessed = node_branches(t, nw, nb, type, curve, guess, br);
    double u[kLd] = {};
    if (!(guessed && holds_on(a, br, nw, nb, op.phi, u)) && !walk(curve, a, br, nw, nb, op.phi, u)) return false;
    for (Int b = nw + 1; b <= nb; ++b) {
        const NodeBranch& x = br[b - 1];
        const double d = -a.across(b, u);
        op.mmf[b - 1] = d;
        op.phi[b - 1] = x.s * d + x.c;
        op.slope[b - 1] = x.s;
        op.perm[b - 1] = d != 0.0 ? op.phi[b - 1] / d : x.s;
        op.sat[b - 1] = x.curve && x.q != 0 ? 1 : 0;
        op.seg[b - 1] = x.curve ? x.q : 0;
    }
    return true;
}

// MMF offsets of the segments of the branches of transformer t (core type
// `type`) that `op` puts them on: the drop at which each segment, extended,
// carries no flux (0 about the origin and on the leakage and air paths),
// from the segment's own line B = B0 + mu H, so that a branch on the same
// segment has the very same offset whatever its operating point.
void segment_offsets(Int t, Int type, Int nw, Int nb, const Operating& op, double* moff) {
    const auto& u = umec_;
    const Curve curve(t);
    for (Int b = 1; b <= nb; ++b) {
        const int q = op.seg[b - 1];
        double length = 0.0;
        switch (kind_of(type, nw, b)) {
            case Kind::limb: length = u.UMLL(t); break;
            case Kind::yoke: length = u.UMYL(t); break;
            case Kind::outer: length = u.UMOL(t); break;
            case Kind::leakage:
            case Kind::air: break;
        }
        moff[b - 1] = q != 0 && length > 0.0 ? -curve.b0(q) / curve.mu(q) * length : 0.0;
    }
}

[[noreturn]] void bad_transformer(const char* routine, Int t) {
    say({"Transformer number out of range: ", t});
    quit(routine, 0);
}

std::array<bool, kMaxTransformers + 1> g_warned_singular{};

// Cores warned of an interval whose segments did not settle, and the count
// of such intervals in the run.
std::array<bool, kMaxTransformers + 1> g_warned_unsettled{};
long g_unsettled_intervals = 0;

// History offsets of the last core pass, by transformer and winding.
std::array<std::array<double, kMaxWindings + 1>, kMaxTransformers + 1> g_history_offset{};

// The segments whose model the network's matrix carries for a saturating
// core over the present interval (or none, the linear core's): those of
// its operating point at the start of the interval, as its last core pass
// took them, or those the step's solution has taken since.  Only for the
// present interval: every core pass takes them anew.
struct Carried {
    bool saturated = false;
    int seg[kLd] = {};

    bool same(bool sat, const Operating& op, Int nb) const {
        if (sat != saturated) return false;
        if (!sat) return true;
        for (Int b = 1; b <= nb; ++b) {
            if (seg[b - 1] != op.seg[b - 1]) return false;
        }
        return true;
    }
    void set(bool sat, const Operating& op, Int nb) {
        saturated = sat;
        for (Int b = 1; b <= nb; ++b) seg[b - 1] = sat ? op.seg[b - 1] : 0;
    }
};
std::array<Carried, kMaxTransformers + 1> g_carried{};

// The segments a core took in the present step with the chatter flag.
struct Flagged {
    bool valid = false;
    Carried segments;
};
std::array<Flagged, kMaxTransformers + 1> g_flagged{};

// The winding voltages of a saturating core at an instant of the step
// (a switching, or the start of a step whose network changed), as the
// state reached the instant, before the solutions there: the voltages the
// next core pass advances its fluxes to.
struct Instant {
    bool noted = false;
    double v[kMaxWindings] = {};
};
std::array<Instant, kMaxTransformers + 1> g_instant{};

// The UMEC transformers of the subsystem whose step is in progress.
struct StepCores {
    Int ss = 0;
    int count = 0;
    std::array<Int, kMaxTransformers> t{};
};
StepCores g_step_cores;

// Share of the largest linear winding conductance by which the admittance
// the matrix carries must change to be taken anew.
constexpr double kChangeShare = 1e-10;

// The linear winding conductance of set-up, which TRRM keeps for a UMEC
// core; TRCV holds what the network's matrix carries for its windings.
inline double linear_g(Int t, Int i, Int k) { return s5tap_.TRRM(i, k, t); }

// The saturation factor and its flag that transformer t follows.
double ramp_factor(Int t) { return umec_.UMSAT(sat_index(t)); }
bool saturation_injected(Int t) { return umec_.UMBHON(t) == 1 && umec_.UMSATON(sat_index(t)) == 1; }

// The linear core's winding currents at the limb fluxes phi (1..nw).
void linear_currents(Int t, Int nw, const double* phi, double* ilin) {
    const double delt = s1_.DELT;
    for (Int i = 1; i <= nw; ++i) {
        ilin[i - 1] = 0.0;
        for (Int k = 1; k <= nw; ++k) {
            ilin[i - 1] += linear_g(t, i, k) * (2.0 / (delt * 1000.0) * umec_.UMTURN(k, t) * phi[k - 1]);
        }
    }
}

// Puts GL + s (Y - GL), Y the admittance of the segment model `seg`, or GL
// without one (the linear core), into TRCV and, by a
// re-stamp, into the matrix of subsystem ss when it differs from what they
// carry by more than the last digits (an admittance read back from a
// snapshot), or at all on the way back to GL.  `change` (10 x 10, windings
// 1..NWIND) gets the change made, 0 where none; true when one was made.
bool carry_admittance(Int ss, Int t, const SegmentModel* seg, double s, double* change) {
    const Int nw = s5_.NWIND(t);
    auto target = [&](Int i, Int k) {
        const double gl = linear_g(t, i, k);
        return seg != nullptr ? gl + s * (seg->admittance(i, k) - gl) : gl;
    };
    auto at = [](Int i, Int k) { return static_cast<std::size_t>((i - 1) + kMaxWindings * (k - 1)); };
    double largest = 0.0;  // the largest entry of the change
    double scale = 0.0;    // the largest entry of GL
    bool differs = false;
    for (Int i = 1; i <= nw; ++i) {
        for (Int k = 1; k <= nw; ++k) {
            const double c = target(i, k) - s5_.TRCV(i, k, t);
            change[at(i, k)] = c;
            largest = std::max(largest, std::fabs(c));
            scale = std::max(scale, std::fabs(linear_g(t, i, k)));
            differs = differs || c != 0.0;
        }
    }
    const bool changed = largest > kChangeShare * scale;
    if (!changed && (seg != nullptr || !differs)) {
        for (Int i = 1; i <= nw; ++i) {
            for (Int k = 1; k <= nw; ++k) change[at(i, k)] = 0.0;
        }
        return false;
    }
    for (Int i = 1; i <= nw; ++i) {
        for (Int k = 1; k <= nw; ++k) s5_.TRCV(i, k, t) = target(i, k);
    }
    transformer::restamp(t, ss, change);
    return changed;
}

// A saturated circuit that cannot be reduced: no correction rather than a
// wrong one, said once while it stays so.
void warn_singular(Int t) {
    auto& warned = g_warned_singular[static_cast<std::size_t>(t)];
    if (warned) return;
    warned = true;
    say({"WARNING: Transformer core circuit is singular. Trafo#", t});
    say({"No saturation current is injected while it stays so."});
}

// The branches beyond the limbs of transformer t from the limbs' operating
// points in op and the winding currents c (1..nw, kA) of the last
// solution, by the core type's own relations: the linear model's, whose
// winding currents are those of its magnetic circuit.
void beyond_limbs_from_currents(Int t, Int nw, Int type, const double* n, const double* c, Operating& op) {
    const auto& u = umec_;
    double* phi = op.phi;
    double* mmf = op.mmf;
    for (Int i = 1; i <= nw; ++i) {
        op.perm[nw + i - 1] = u.UMPLK(i, t);
        phi[nw + i - 1] = (n[i - 1] * c[i - 1] * 1000.0 - mmf[i - 1]) * op.perm[nw + i - 1];
        op.slope[nw + i - 1] = op.perm[nw + i - 1];
    }
    auto from_flux = [&](Int b, double area, double length) {
        const Point p = point_from_flux(t, phi[b - 1], area, length);
        mmf[b - 1] = p.other;
        op.take(b, p);
    };
    auto from_mmf = [&](Int b, double area, double length) {
        const Point p = point_from_mmf(t, mmf[b - 1], area, length);
        phi[b - 1] = p.other;
        op.take(b, p);
    };
    auto yoke_from_flux = [&](Int b) { from_flux(b, u.UMYA(t), u.UMYL(t)); };
    auto linear = [&](Int b, double p) { op.perm[b - 1] = op.slope[b - 1] = p; };
    // MMF of the two windings (w, w + 1) of a leg less their limbs' drops.
    auto leg_mmf = [&](Int w) { return 1000.0 * (n[w - 1] * c[w - 1] + n[w] * c[w]) - (mmf[w - 1] + mmf[w]); };
    switch (type) {
        case 0:
            for (Int l = 1; l <= 3; ++l) {
                phi[12 + l - 1] = phi[2 * l - 2] - phi[2 * l + 4];
                yoke_from_flux(12 + l);
            }
            break;
        case 1:
            for (Int l = 1; l <= 3; ++l) {
                const Int b = 14 + l;
                linear(b, u.UMPAIR(t));
                phi[b - 1] = leg_mmf(2 * l - 1) * op.perm[b - 1];
            }
            phi[12] = phi[0] - phi[6] - phi[14];
            phi[13] = phi[4] - phi[10] - phi[16];
            yoke_from_flux(13);
            yoke_from_flux(14);
            break;
        case 2: {
            // The outer limbs carry the leg MMF of the end legs; the yokes
            // the differences to the middle leg.
            const double f15 = leg_mmf(1);
            const double f17 = leg_mmf(5);
            const double f16 = leg_mmf(3);
            mmf[14] = f15;
            mmf[16] = f17;
            mmf[12] = f15 - f16;
            mmf[13] = f17 - f16;
            from_mmf(15, u.UMOA(t), u.UMOL(t));
            from_mmf(17, u.UMOA(t), u.UMOL(t));
            from_mmf(13, u.UMYA(t), u.UMYL(t));
            from_mmf(14, u.UMYA(t), u.UMYL(t));
            for (const Int b : {16, 18, 19}) linear(b, u.UMPAIR(t));
            phi[15] = phi[2] - phi[8] + phi[12] + phi[13];
            phi[17] = phi[0] - phi[6] - phi[12] - phi[14];
            phi[18] = phi[4] - phi[10] - phi[13] - phi[16];
            break;
        }
        default: {  // 3, 4, 5: one yoke after the leakage branches
            const Int b = 2 * nw + 1;
            phi[b - 1] = phi[0] - phi[nw];
            yoke_from_flux(b);
            break;
        }
    }
}

// What UMEC transformer t of subsystem ss carries into the next interval,
// from the core pass's fluxes: `ilin` the linear core's winding currents at
// them and, with the segment model `seg` of a saturated core (else null),
// `isat` the saturated core's; s the ramp factor.
//
// The core's winding currents are (1 - s) times the linear core's plus s
// times the saturated core's, both affine in the limb fluxes over an
// interval in which no branch leaves its segment:
//   i' = G (v' + v) + (1 - s) ilin + s isat,  G = GL + s (Yseg - GL).
// The matrix carries G (TRCV; GL, the linear conductance, stays in TRRM):
// taken anew, with a re-factorisation from the lowest winding node, when a
// branch moves to another segment or the ramp factor changes, and GL again
// once nothing is saturated.  UMINJ := s (isat - ilin), the saturated
// core's current beyond the linear one at the fluxes of the pass, is
// injected; TWCUR, the current through the matrix part, then takes the
// history G v + ilin: the history pass forms G v + TWCUR, and the offset
// ilin - TWCUR brings it there.  Nothing is explicit but the segments.
// While the core runs as its linear model, and did so over the last
// interval, the offset is 0 and the pass is the linear core's own; but a
// pass at an instant (`at_instant`) takes the history from the fluxes in
// any case: the winding currents of the solution at the instant hold the
// jump of the voltage there, which the fluxes do not.  That pass also
// splits the solution's whole current at the instant (TWCUR + UMINJD):
// TWCUR := ilin + UMINJ - UMINJD, the matrix part that the core has at
// its fluxes, continuous through the instant as they are, and UMINJD
// takes the rest, the jump.  A state interpolated inside the next
// interval (the half step after the switching, the step's end, another
// switching) takes TWCUR between the instant and the interval's end, and
// UMINJ between UMINJD and UMINJ: its TWCUR is that of its fluxes, and
// its whole current that of the solutions, in step with the network's
// voltages and other branches.  The pass from it finds UMINJD (the
// interpolated UMINJ) off zero, takes the history from the fluxes as for
// a held core and injects the core's own UMINJ again, so the jump's share
// leaves the currents there.  With the jump in TWCUR, a pass on the
// linear segment, which takes its history from TWCUR, carried the jump
// times the share of the interval not covered (half of it after the half
// step) as a lasting offset of the winding currents.
//
// The segments are those of the fluxes of the pass; the step's solution
// then takes those of the fluxes it reaches (follow_segments).  Without
// the saturation current injected, a change of the admittance outside a
// ramp of the factor (the way back to the linear core) raises the chatter
// flag, so that a half step damps the ringing it starts.
void carry_core(Int ss, Int t, const SegmentModel* seg, const double* isat, const double* ilin, double s,
                bool at_instant) {
    const Int nw = s5_.NWIND(t);
    // Whether the matrix or the injection of the last interval were off the
    // linear core's.
    bool held = false;
    for (Int i = 1; i <= nw; ++i) {
        held = held || umec_.UMINJD(i, t) != 0.0;
        for (Int k = 1; k <= nw; ++k) held = held || s5_.TRCV(i, k, t) != linear_g(t, i, k);
    }
    double change[kMaxWindings * kMaxWindings];
    const bool changed = carry_admittance(ss, t, seg, s, change);
    const bool saturated = seg != nullptr;
    if (changed && !saturation_injected(t) && (s == 1.0 || s == 0.0)) temp1_.ICHAT(ss) = kTrue;
    auto& offset = g_history_offset[static_cast<std::size_t>(t)];
    for (Int i = 1; i <= nw; ++i) {
        umec_.UMINJ(i, t) = saturated ? s * (isat[i - 1] - ilin[i - 1]) : 0.0;
        double h = 0.0;
        if (saturated || held || at_instant) {
            h = ilin[i - 1];
            for (Int k = 1; k <= nw; ++k) h -= s5_.TRCI(i, k, t) * s0_.TWCUR(k, t);
        }
        offset[static_cast<std::size_t>(i)] = h;
    }
    if (at_instant) {
        for (Int i = 1; i <= nw; ++i) {
            const double of_fluxes = ilin[i - 1] + umec_.UMINJ(i, t) - umec_.UMINJD(i, t);
            umec_.UMINJD(i, t) += s0_.TWCUR(i, t) - of_fluxes;
            s0_.TWCUR(i, t) = of_fluxes;
        }
    }
}

// Transformer t of subsystem ss takes, for the interval from its last core
// pass, the model of the segments of `op`, the operating point at the end
// of the interval as solved: the admittance of those segments in the
// matrix and, from the state of the pass (limb fluxes UMFLX, voltages
// UMVW), the history and the injection that make its winding currents
// those of the segments over the interval,
//   i' = G (v' + v) + (1 - s) ilin + s iseg,
// iseg the segments' currents at the fluxes of the pass, extended.  The
// history (TRHIST and the nodes' CHIST) moves by the change of G v.
void take_segments(Int ss, Int t, bool saturated, const Operating& op) {
    const Int nw = s5_.NWIND(t);
    const Int nb = umec_.UMNB(t);
    const Int type = umec_.UMCORE(t);
    const double s = ramp_factor(t);
    const double* phi = umec_.UMFLX.at(1, t);
    double ilin[kLd] = {};
    linear_currents(t, nw, phi, ilin);
    const SegmentModel* seg = nullptr;
    double iseg[kLd] = {};
    if (saturated) {
        double moff[kLd] = {};
        segment_offsets(t, type, nw, nb, op, moff);
        seg = segment_model(t, op.slope, moff, nw, nb, type);
        if (seg != nullptr) seg->currents(phi, iseg);
    }
    double change[kMaxWindings * kMaxWindings];
    carry_admittance(ss, t, seg, s, change);
    for (Int i = 1; i <= nw; ++i) {
        double dh = 0.0;
        for (Int k = 1; k <= nw; ++k) dh += change[(i - 1) + kMaxWindings * (k - 1)] * umec_.UMVW(k, t);
        const double inj = seg != nullptr ? s * (iseg[i - 1] - ilin[i - 1]) : 0.0;
        const double out = dh + inj - umec_.UMINJ(i, t);
        s5_.TRHIST(i, t) += dh;
        umec_.UMINJ(i, t) = inj;
        const Int f = s5_.TRNFR(i, t);
        const Int to = s5_.TRNTO(i, t);
        if (f != 0) s0_.CHIST(f, ss) += out;
        if (to != 0) s0_.CHIST(to, ss) -= out;
    }
}

}  // namespace

bool core_shape(Int type, Int& windings, Int& branches) {
    static constexpr Int kWindings[] = {6, 6, 6, 2, 3, 4};
    static constexpr Int kBranches[] = {15, 17, 19, 5, 7, 9};
    if (type < 0 || type > 5) return false;
    windings = kWindings[type];
    branches = kBranches[type];
    return true;
}

void incidence(Int type, double* a) {
    for (int k = 0; k < kLd * kLd; ++k) a[k] = 0.0;
    struct E {
        int node, branch, sign;
    };
    auto put = [a](std::initializer_list<E> es) {
        for (const E& e : es) el(a, e.node, e.branch) = e.sign;
    };
    switch (type) {
        case 0:
            for (int l = 1; l <= 3; ++l) {
                put({{2 * l - 1, 2 * l - 1, 1}, {2 * l - 1, 2 * l + 5, -1}, {2 * l - 1, 12 + l, -1}, {2 * l, 2 * l - 1, -1},
                     {2 * l, 2 * l, 1}, {2 * l, 2 * l + 5, 1}, {2 * l, 2 * l + 6, -1}});
            }
            break;
        case 1:
        case 2:
            put({{1, 1, 1},  {1, 7, -1},  {1, 13, -1}, {1, 15, -1}, {2, 1, -1}, {2, 2, 1},   {2, 7, 1},
                 {2, 8, -1}, {3, 3, 1},   {3, 9, -1},  {3, 13, 1},  {3, 14, 1}, {3, 16, -1}, {4, 3, -1},
                 {4, 4, 1},  {4, 9, 1},   {4, 10, -1}, {5, 5, 1},   {5, 11, -1}, {5, 14, -1}, {5, 17, -1},
                 {6, 5, -1}, {6, 6, 1},   {6, 11, 1},  {6, 12, -1}});
            if (type == 2) put({{1, 18, -1}, {5, 19, -1}});
            break;
        case 3: put({{1, 1, 1}, {1, 3, -1}, {1, 5, -1}, {2, 1, -1}, {2, 2, 1}, {2, 3, 1}, {2, 4, -1}}); break;
        case 4:
            put({{1, 1, 1}, {1, 4, -1}, {1, 7, -1}, {2, 1, -1}, {2, 2, 1}, {2, 4, 1}, {2, 5, -1}, {3, 2, -1},
                 {3, 3, 1}, {3, 5, 1}, {3, 6, -1}});
            break;
        case 5:
            put({{1, 1, 1}, {1, 5, -1}, {1, 9, -1}, {2, 1, -1}, {2, 2, 1}, {2, 5, 1}, {2, 6, -1}, {3, 2, -1},
                 {3, 3, 1}, {3, 6, 1}, {3, 7, -1}, {4, 3, -1}, {4, 4, 1}, {4, 7, 1}, {4, 8, -1}});
            break;
        default: break;
    }
}

void check_bh_curve(Int t) {
    auto& u = umec_;
    double* h = u.UMBHH.at(1, t);
    double* b = u.UMBHB.at(1, t);
    int p = 0;
    for (int k = 1; k <= kBhPoints && p == 0; ++k) {
        if (h[k - 1] > 0.0) p = k;
    }
    if (p == 0) {
        // Nothing to take a slope from: the data's permeability stays.
        say({"WARNING: Transformer BH curve has no data"});
        say({"Saturation has been disabled. Trafo#", t});
        u.UMBHON(t) = 0;
        return;
    }
    if (p > 1) {
        for (int k = p; k <= kBhPoints; ++k) {
            h[k - p] = h[k - 1];
            b[k - p] = b[k - 1];
        }
        for (int k = kBhPoints - p + 2; k <= kBhPoints; ++k) h[k - 1] = b[k - 1] = 0.0;
    }
    u.UMMU(t) = b[0] / h[0];

    const bool run_on = is_build_2005();
    bool warn = false;
    double s1 = b[0] / h[0];
    int n = kBhPoints + 1 - p;
    int k = 2;
    while (k <= n) {
        if (!run_on && b[k - 1] <= 1e-20) break;
        const double dh = h[k - 1] - h[k - 2];
        const double s2 = dh > 1e-20 ? (b[k - 1] - b[k - 2]) / dh : s1;
        if (s2 > 0.999999 * s1) {
            if (s2 > 1.000001 * s1) warn = true;
            for (int j = k; j < kBhPoints; ++j) {
                h[j - 1] = h[j];
                b[j - 1] = b[j];
            }
            h[kBhPoints - 1] = b[kBhPoints - 1] = 0.0;
            --n;
            continue;  // the point now at k is taken again
        }
        s1 = s2;
        ++k;
    }
    u.UMMU(t) = b[0] / h[0];
    if (warn) {
        say({"WARNING:Transformer BH curve has unrealistic"});
        say({"data points. Trafo#", t});
        say({"Some points were ignored."});
    }
}

bool enter_core(Int t, const CoreLines& c) {
    auto& u = umec_;
    u.UMLA(t) = c.geometry[0];
    u.UMLL(t) = c.geometry[1];
    u.UMYA(t) = c.geometry[2];
    u.UMYL(t) = c.geometry[3];
    u.UMOA(t) = c.geometry[4];
    u.UMOL(t) = c.geometry[5];
    u.UMPAIR(t) = c.geometry[6];
    u.UMMU(t) = c.mu;
    u.UMBHON(t) = c.bh_on;
    for (int k = 1; k <= kBhPoints; ++k) {
        u.UMBHH(k, t) = c.bh[2 * (k - 1)];
        u.UMBHB(k, t) = c.bh[2 * (k - 1) + 1];
    }
    u.UMSPARE(t) = c.spare;
    u.UMNB(t) = c.branches;
    u.UMCORE(t) = c.type;
    for (Int b = 1; b <= kUmecBranches; ++b) {
        u.UMFLX(b, t) = u.UMFLXD(b, t) = 0.0;
        u.UMSATD(b, t) = 0;
    }
    for (Int i = 1; i <= kMaxWindings; ++i) u.UMVW(i, t) = u.UMVWD(i, t) = 0.0;
    g_warned_singular[static_cast<std::size_t>(t)] = false;
    g_warned_unsettled[static_cast<std::size_t>(t)] = false;
    if (u.UMBHON(t) == 1) check_bh_curve(t);
    // The same check as a snapshot's core gets.
    return !core_fault(t).has_value();
}

bool initial_admittance(Int t, double* y) {
    const auto& u = umec_;
    const Int nw = s5_.NWIND(t);
    const Int nb = u.UMNB(t);
    double perm[kLd] = {};
    double zero[kLd] = {};
    double yadm[kLd * kLd] = {};
    double inj[kLd] = {};
    linear_permeances(t, perm);
    const bool ok = reduce(perm, u.UMTURN.at(1, t), zero, zero, nw, nb, yadm, inj, u.UMCORE(t));
    for (Int k = 1; k <= kMaxWindings; ++k) {
        for (Int i = 1; i <= kMaxWindings; ++i) {
            const double v = ok && i <= nw && k <= nw ? 2.0 * el(yadm, i, k) / s1_.DELT : 0.0;
            y[(i - 1) + kMaxWindings * (k - 1)] = v;
        }
    }
    return ok;
}

void copy_core(Int p, Int t) {
    auto& u = umec_;
    u.UMLA(t) = u.UMLA(p);
    u.UMLL(t) = u.UMLL(p);
    u.UMYA(t) = u.UMYA(p);
    u.UMYL(t) = u.UMYL(p);
    u.UMOA(t) = u.UMOA(p);
    u.UMOL(t) = u.UMOL(p);
    u.UMPAIR(t) = u.UMPAIR(p);
    u.UMMU(t) = u.UMMU(p);
    u.UMBHON(t) = u.UMBHON(p);
    u.UMSPARE(t) = u.UMSPARE(p);
    u.UMNB(t) = u.UMNB(p);
    u.UMCORE(t) = u.UMCORE(p);
    for (Int i = 1; i <= kMaxWindings; ++i) {
        u.UMTURN(i, t) = u.UMTURN(i, p);
        u.UMPLK(i, t) = u.UMPLK(i, p);
        u.UMVW(i, t) = u.UMVWD(i, t) = 0.0;
    }
    for (int k = 1; k <= kBhPoints; ++k) {
        u.UMBHH(k, t) = u.UMBHH(k, p);
        u.UMBHB(k, t) = u.UMBHB(k, p);
    }
    for (Int b = 1; b <= kUmecBranches; ++b) {
        u.UMFLX(b, t) = u.UMFLXD(b, t) = 0.0;
        u.UMSATD(b, t) = 0;
    }
    g_warned_singular[static_cast<std::size_t>(t)] = false;
    g_warned_unsettled[static_cast<std::size_t>(t)] = false;
}

double history_offset(Int t, Int i) {
    return g_history_offset[static_cast<std::size_t>(t)][static_cast<std::size_t>(i)];
}

bool begin_step(Int ss) {
    StepCores& cores = g_step_cores;
    cores.ss = ss;
    cores.count = 0;
    for (Int t = 1; t <= s5_.NTRF; ++t) {
        if (std::abs(s5tap_.TRSS(t)) != ss || umec_.UMFLAG(t) != 1) continue;
        g_flagged[static_cast<std::size_t>(t)].valid = false;
        g_instant[static_cast<std::size_t>(t)].noted = false;
        cores.t[static_cast<std::size_t>(cores.count++)] = t;
    }
    return cores.count > 0;
}

void note_instant(Int ss) {
    const StepCores& cores = g_step_cores;
    if (cores.ss != ss) return;
    for (int c = 0; c < cores.count; ++c) {
        const Int t = cores.t[static_cast<std::size_t>(c)];
        Instant& at = g_instant[static_cast<std::size_t>(t)];
        if (at.noted || !saturation_injected(t)) continue;
        at.noted = true;
        for (Int i = 1; i <= s5_.NWIND(t); ++i) {
            const Int f = s5_.TRNFR(i, t);
            const Int to = s5_.TRNTO(i, t);
            at.v[i - 1] = (f != 0 ? s0_.VNODE(f, ss) : 0.0) - (to != 0 ? s0_.VNODE(to, ss) : 0.0);
        }
    }
}

namespace {

// Whether the operating point of saturating core t at the end of the
// interval as solved (VSOL) lies on other segments than the matrix carries
// for it: then true, with that point in op and in `saturated` whether any
// branch lies beyond the first point of its curve.
bool off_carried_segments(Int t, Operating& op, bool& saturated) {
    const Int nw = s5_.NWIND(t);
    const Int nb = umec_.UMNB(t);
    double v[kLd] = {};
    for (Int i = 1; i <= nw; ++i) {
        const Int f = s5_.TRNFR(i, t);
        const Int to = s5_.TRNTO(i, t);
        v[i - 1] = (f != 0 ? spcial_.VSOL(f) : 0.0) - (to != 0 ? spcial_.VSOL(to) : 0.0);
    }
    const Carried& carried = g_carried[static_cast<std::size_t>(t)];
    limbs_at(t, nw, v, op);
    if (!solve_at_limb_fluxes(t, nw, nb, umec_.UMCORE(t), carried.seg, op)) return false;
    saturated = op.any_saturated(nb);
    return !carried.same(saturated, op, nb);
}

}  // namespace

bool follow_segments(Int ss) {
    const StepCores& cores = g_step_cores;
    if (cores.ss != ss) return false;
    bool moved = false;
    for (int c = 0; c < cores.count; ++c) {
        const Int t = cores.t[static_cast<std::size_t>(c)];
        if (!saturation_injected(t)) continue;
        const Int nb = umec_.UMNB(t);
        Operating op;
        bool saturated = false;
        if (!off_carried_segments(t, op, saturated)) continue;
        Carried& carried = g_carried[static_cast<std::size_t>(t)];
        take_segments(ss, t, saturated, op);
        carried.set(saturated, op, nb);
        // Outside a ramp of the saturation factor the half step damps what
        // the change of segment sets ringing: once for the change, though
        // the solution after the half step, from before the change, takes
        // the same segments again.
        Flagged& flagged = g_flagged[static_cast<std::size_t>(t)];
        if (ramp_factor(t) == 1.0 && !(flagged.valid && flagged.segments.same(saturated, op, nb))) {
            temp1_.ICHAT(ss) = kTrue;
            flagged.valid = true;
            flagged.segments.set(saturated, op, nb);
        }
        moved = true;
    }
    return moved;
}

void check_settled(Int ss, int solutions) {
    const StepCores& cores = g_step_cores;
    if (cores.ss != ss) return;
    bool unsettled = false;
    for (int c = 0; c < cores.count; ++c) {
        const Int t = cores.t[static_cast<std::size_t>(c)];
        if (!saturation_injected(t)) continue;
        Operating op;
        bool saturated = false;
        if (!off_carried_segments(t, op, saturated)) continue;
        unsettled = true;
        auto& warned = g_warned_unsettled[static_cast<std::size_t>(t)];
        if (warned) continue;
        warned = true;
        say({"WARNING: Transformer core segments unsettled after", solutions, " further"});
        say({"solutions of an interval. Trafo#", t});
        say({"Such intervals keep the segments of their last solution."});
    }
    if (unsettled) ++g_unsettled_intervals;
}

void report_unsettled() {
    if (g_unsettled_intervals > 0) {
        say({"Intervals with unsettled transformer core segments:", static_cast<Int>(g_unsettled_intervals)});
    }
    g_unsettled_intervals = 0;
}

}  // namespace korva::umec

using namespace korva;
using korva::umec::el;

extern "C" {

int admf_(const Int* t, double* y) { return umec::initial_admittance(*t, y) ? 0 : 1; }

int admform_(const double* perm, const double* turns, const double* volt, const double* flux, const Int* nw,
             const Int* nb, double* yadm, double* inj, const Int* core) {
    if (umec::reduce(perm, turns, volt, flux, *nw, *nb, yadm, inj, *core)) return 0;
    for (int k = 0; k < umec::kLd * umec::kLd; ++k) yadm[k] = 0.0;
    for (int k = 0; k < umec::kLd; ++k) inj[k] = 0.0;
    return 1;
}

int permpt_(const Int* t, const double* flux, double* mmf, Int* sat, const double* area, const double* length,
            double* perm) {
    const umec::Point p = umec::point_from_flux(*t, *flux, *area, *length);
    *mmf = p.other;
    *sat = p.sat;
    *perm = p.perm;
    return 0;
}

int permtp_(const Int* t, const double* mmf, double* flux, Int* sat, const double* area, const double* length,
            double* perm) {
    const umec::Point p = umec::point_from_mmf(*t, *mmf, *area, *length);
    *flux = p.other;
    *sat = p.sat;
    *perm = p.perm;
    return 0;
}

int matmat_(const Int* l, const Int* m, const double*, const Int* k, const double* a, const double* b, double* c) {
    for (int i = 1; i <= *l; ++i) {
        for (int j = 1; j <= *k; ++j) {
            double sum = 0.0;
            for (int p = 1; p <= *m; ++p) sum += el(a, i, p) * el(b, p, j);
            el(c, i, j) = sum;
        }
    }
    return 0;
}

int shipco_(double* a, const Int* n_arg, Int* flag) {
    const int n = *n_arg;
    *flag = 0;
    for (int k = 1; k <= n; ++k) {
        const double p = el(a, k, k);
        if (std::fabs(p) < umec::kTiny) {
            *flag = 1;
            continue;
        }
        el(a, k, k) = 1.0;
        for (int j = 1; j <= n; ++j) el(a, k, j) /= p;
        for (int i = 1; i <= n; ++i) {
            if (i == k) continue;
            const double f = el(a, i, k);
            if (f == 0.0) continue;
            el(a, i, k) = 0.0;
            for (int j = 1; j <= n; ++j) el(a, i, j) -= f * el(a, k, j);
        }
    }
    return 0;
}

int injcal_(const Int* ss_arg, const Int* t_arg) {
    const Int ss = *ss_arg;
    const Int t = *t_arg;
    auto& u = umec_;
    if (u.UMFLAG(t) != 1) return 0;
    const Int nw = s5_.NWIND(t);
    const Int nb = u.UMNB(t);
    const Int type = u.UMCORE(t);

    double v[umec::kLd] = {};
    double c[umec::kLd] = {};
    double n[umec::kLd] = {};
    for (Int i = 1; i <= nw; ++i) {
        const Int f = s5_.TRNFR(i, t);
        const Int to = s5_.TRNTO(i, t);
        v[i - 1] = (f != 0 ? s0_.VNODE(f, ss) : 0.0) - (to != 0 ? s0_.VNODE(to, ss) : 0.0);
        c[i - 1] = s0_.TWCUR(i, t) + u.UMINJ(i, t);
        n[i - 1] = u.UMTURN(i, t);
    }
    // The limbs at the end of the interval from the last pass.  After
    // solutions at an instant (a switching) the interval ends at the
    // instant as the state reached it, before the voltages jumped there:
    // the fluxes are continuous through the instant, and the next interval
    // integrates the voltages that follow it (v).
    umec::Instant& instant = umec::g_instant[static_cast<std::size_t>(t)];
    const bool at_instant = instant.noted;
    instant.noted = false;
    const double* reached = at_instant ? instant.v : v;
    umec::Operating op;
    umec::limbs_at(t, nw, reached, op);

    // The state of the last pass.  UMFLXD and UMVWD are a state from which
    // an advance over a step with the voltages of this pass (UMVW) reaches
    // the fluxes of this pass, so that a state interpolated inside the next
    // interval (UMVWD + (UMVW - UMVWD) xt, with the fluxes from UMFLXD),
    // advanced by a step with the voltages of the instant it reaches, gives
    // the fluxes interpolated to that instant.  Without a jump UMVWD keeps
    // the voltages the fluxes were last advanced from; after one it is that
    // less the jump.
    for (Int b = 1; b <= kUmecBranches; ++b) u.UMFLXD(b, t) = u.UMFLX(b, t);
    for (Int i = 1; i <= kMaxWindings; ++i) {
        u.UMINJD(i, t) = u.UMINJ(i, t);
        u.UMVWD(i, t) = u.UMVW(i, t);
    }
    if (at_instant) {
        for (Int i = 1; i <= nw; ++i) u.UMVWD(i, t) -= v[i - 1] - reached[i - 1];
    }

    // The other branches: with the saturation current injected, from the
    // magnetic circuit solved at the limb fluxes, so that every branch is
    // on the segment of its operating point; otherwise (the linear model,
    // whose currents are those of the circuit) from the winding currents.
    const bool injected = umec::saturation_injected(t);
    bool solved = false;
    if (injected) solved = umec::solve_at_limb_fluxes(t, nw, nb, type, umec::g_carried[static_cast<std::size_t>(t)].seg, op);
    if (!solved) umec::beyond_limbs_from_currents(t, nw, type, n, c, op);

    double ilin[umec::kLd] = {};
    umec::linear_currents(t, nw, op.phi, ilin);
    // A branch that crosses the first point of its curve calls for a half
    // step.  With the saturation current injected, the step's solution
    // does that where it takes the new segments (follow_segments).
    bool crossed = false;
    for (Int b = 1; b <= nb; ++b) crossed = crossed || std::abs(op.sat[b - 1] - u.UMSATD(b, t)) == 1;
    if (crossed && !injected) temp1_.ICHAT(ss) = kTrue;

    // The saturated core on the segments of this pass.
    const umec::SegmentModel* seg = nullptr;
    double isat[umec::kLd] = {};
    const bool any_sat = op.any_saturated(nb);
    if (any_sat && injected) {
        double moff[umec::kLd] = {};
        umec::segment_offsets(t, type, nw, nb, op, moff);
        seg = umec::segment_model(t, op.slope, moff, nw, nb, type);
        if (seg != nullptr) {
            seg->currents(op.phi, isat);
        } else {
            umec::warn_singular(t);
        }
    }
    umec::carry_core(ss, t, seg, isat, ilin, umec::ramp_factor(t), at_instant);
    umec::g_carried[static_cast<std::size_t>(t)].set(any_sat && injected, op, nb);

    for (Int i = 1; i <= nw; ++i) u.UMVW(i, t) = v[i - 1];
    for (Int b = 1; b <= 2 * nw; ++b) u.UMFLX(b, t) = op.phi[b - 1];
    switch (type) {
        case 0:
        case 1:
        case 2:
            for (Int b = 13; b <= nb; ++b) u.UMFLX(b, t) = op.phi[b - 1];
            break;
        case 3: u.UMFLX(5, t) = op.phi[4]; break;
        default: break;
    }
    for (Int b = 1; b <= nb; ++b) u.UMSATD(b, t) = op.sat[b - 1];
    return 0;
}

int umecsat5_(const Int* mode, const Int* t_arg, const double* freq) {
    auto s = claim_stor(umec::kSatSlots);
    const Int t = *t_arg;
    if (t < 1 || t > s5_.NTRF) umec::bad_transformer("UMECSAT5", t);
    const bool first = is_true(s1_.DATAINIT);
    const double time = s1_.TIME;
    if (first) s(1) = s(5) = 0.0;
    if (static_cast<double>(*mode) != s(1)) {
        s(2) = time;
        s(3) = time + s(5);
    }
    if (first) {
        if (*freq < 0.01) {
            umec::say({"Warning: Trafo ", t, " frequency is 0 or negative"});
            s(4) = 100.0;
            s(5) = 0.01;
        } else {
            s(4) = 2.0 * *freq;
            s(5) = 0.5 / *freq;
        }
    }
    s(1) = *mode;
    const Int si = umec::sat_index(t);
    double& f = umec_.UMSAT(si);
    if (*mode == 1) {
        f = time < s(3) ? (time - s(2)) * s(4) : 1.0;
    } else {
        f = time < s(3) ? 1.0 - (time - s(2)) * s(4) : 0.0;
    }
    umec_.UMSATON(si) = f >= 1e-10 ? 1 : 0;
    return 0;
}

int fplot19_(const Int* t_arg) {
    auto s = claim_stor(umec::kPlotSlots);
    const Int t = *t_arg;
    if (t < 1 || t > s5_.NTRF) umec::bad_transformer("FPLOT19", t);
    const Int nb = std::min<Int>(umec_.UMNB(t), umec::kPlotSlots);
    for (Int b = 1; b <= nb; ++b) s(b) = umec_.UMFLX(b, t);
    return 0;
}
}
