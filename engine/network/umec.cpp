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
// of the segment and an MMF offset (reduce_on_segments), so that the
// winding currents are affine in the limb fluxes.  The network's matrix
// carries the segments' admittance and the rest is injected; the matrix is
// taken anew when a branch moves to another segment (carry_core).
//
// Reads: the umec_ data and state, s5_ (windings, TRCV, TRCI), the linear
//   winding conductance TRRM (s5tap_), VNODE and TWCUR
//   (s0_), DELT, TIME, DATAINIT (s1_), the engine build.
// Writes: umec_ (state, UMINJ, UMSAT, UMSATON), ICHAT (temp1_), STOR
//   through the storage claims of umecsat5_ (5 slots) and fplot19_ (19);
//   while the core is saturated, TRCV (s5_) and through the transformer's
//   restamp GM, GSHUNT and MXINV.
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

// The magnetic circuit of a core with the permeances perm of its nb
// branches, reduced to its windings: a the incidence, w := (A P A')^-1
// (nw x nw) and q := K = [(P - M)_11 N]^-1 with M = P A' w A P.  False
// when a matrix on the way is singular.
bool core_circuit(const double* perm, const double* turns, Int nw, Int nb, Int core, double* a, double* w, double* q) {
    incidence(core, a);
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
    double a[kLd * kLd] = {};
    double w[kLd * kLd] = {};
    double q[kLd * kLd] = {};
    if (!core_circuit(perm, turns, nw, nb, core, a, w, q)) return false;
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
//   i = K (phi_L + ((P - M) moff)_L) / 1000,  K = [(P - M)_11 N]^-1,
// an affine function of the limb fluxes as long as no branch leaves its
// segment; over a step, the fluxes advanced trapezoidally from the winding
// voltages, i' = i + Y (v' + v) with Y = K N^-1 DELT/2.  Out: yadm := Y and
// current := i at the limb fluxes `flux`.  False when a matrix on the way
// is singular.
bool reduce_on_segments(const double* pinc, const double* moff, const double* turns, const double* flux, Int nw,
                        Int nb, Int core, double* yadm, double* current) {
    double a[kLd * kLd] = {};
    double w[kLd * kLd] = {};
    double q[kLd * kLd] = {};
    if (!core_circuit(pinc, turns, nw, nb, core, a, w, q)) return false;
    // z = W^-1 A P moff, then ((P - M) moff)_i = P_i (moff_i - (A' z)_i).
    double apm[kLd] = {};
    for (int r = 1; r <= nw; ++r) {
        for (int b = 1; b <= nb; ++b) apm[r - 1] += el(a, r, b) * pinc[b - 1] * moff[b - 1];
    }
    double z[kLd] = {};
    for (int r = 1; r <= nw; ++r) {
        for (int s = 1; s <= nw; ++s) z[r - 1] += el(w, r, s) * apm[s - 1];
    }
    double shifted[kLd] = {};  // phi_L + ((P - M) moff)_L
    for (int i = 1; i <= nw; ++i) {
        double atz = 0.0;
        for (int r = 1; r <= nw; ++r) atz += el(a, r, i) * z[r - 1];
        shifted[i - 1] = flux[i - 1] + pinc[i - 1] * (moff[i - 1] - atz);
    }
    const double delt = s1_.DELT;
    for (int i = 1; i <= nw; ++i) {
        double sum = 0.0;
        for (int j = 1; j <= nw; ++j) {
            el(yadm, i, j) = el(q, i, j) / turns[j - 1] * 0.5 * delt;
            sum += el(q, i, j) * shifted[j - 1];
        }
        current[i - 1] = sum * 0.001;
    }
    return true;
}

// Slope of segment (k-1, k), points 1-based.
double slope(const double* x, const double* y, int k) { return (y[k - 1] - y[k - 2]) / (x[k - 1] - x[k - 2]); }

// A point of a BH curve read one way: the other coordinate y, the slope
// mu = dB/dH of the segment used (the initial B/H below the first point),
// and whether the point lies beyond the first point (saturated).
struct Lookup {
    double y;
    double mu;
    Int sat;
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
    if (x < ends[0]) return {x_is_b ? x / mu1 : x * mu1, mu1, 0};
    for (int k = 2; k <= kBhPoints; ++k) {
        if (ends[k - 1] <= 0.0) {
            if (k < 3) return {x_is_b ? x / mu1 : x * mu1, mu1, 0};
            const double mu = mu_of(k - 1);
            return {value(mu, k - 2), mu, 1};
        }
        if (x < ends[k - 1]) {
            const double mu = mu_of(k);
            return {value(mu, k - 1), mu, 1};
        }
    }
    const double mu = mu_of(kBhPoints);
    return {value(mu, kBhPoints - 1), mu, 1};
}

// The operating point of a branch of transformer t (its area and length):
// the MMF drop across it from its flux, or its flux from the MMF drop
// (`other`), whether it lies beyond the first point of the BH curve, its
// permeance flux / MMF, and the slope of the segment it lies on, as a
// permeance.  Without the BH curve the linear permeance.
struct Point {
    double other;
    Int sat;
    double perm;
    double slope;
};

Point point_from_flux(Int t, double flux, double area, double length) {
    if (umec_.UMBHON(t) != 1) {
        const double perm = umec_.UMMU(t) * area / length;
        return {flux / perm, 0, perm, perm};
    }
    const double bd = flux / area;
    const Lookup r = lookup(umec_.UMBHB.at(1, t), umec_.UMBHH.at(1, t), std::fabs(bd), true);
    const double mmf = bd <= 0.0 ? -r.y * length : r.y * length;
    const double incremental = r.mu * area / length;
    return {mmf, r.sat, mmf == 0.0 ? incremental : flux / mmf, incremental};
}

Point point_from_mmf(Int t, double mmf, double area, double length) {
    if (umec_.UMBHON(t) != 1) {
        const double perm = umec_.UMMU(t) * area / length;
        return {mmf * perm, 0, perm, perm};
    }
    const double hd = mmf / length;
    const Lookup r = lookup(umec_.UMBHH.at(1, t), umec_.UMBHB.at(1, t), std::fabs(hd), false);
    const double flux = hd <= 0.0 ? -r.y * area : r.y * area;
    const double incremental = r.mu * area / length;
    return {flux, r.sat, mmf == 0.0 ? incremental : flux / mmf, incremental};
}

[[noreturn]] void bad_transformer(const char* routine, Int t) {
    say({"Transformer number out of range: ", t});
    quit(routine, 0);
}

std::array<bool, kMaxTransformers + 1> g_warned_singular{};

// History offsets of the last core pass, by transformer and winding.
std::array<std::array<double, kMaxWindings + 1>, kMaxTransformers + 1> g_history_offset{};

// Share of the largest linear winding conductance by which the admittance
// the matrix carries must change to be taken anew.
constexpr double kChangeShare = 1e-10;

// The linear winding conductance of set-up, which TRRM keeps for a UMEC
// core; TRCV holds what the network's matrix carries for its windings.
inline double linear_g(Int t, Int i, Int k) { return s5tap_.TRRM(i, k, t); }

// What UMEC transformer t of subsystem ss carries into the next interval,
// from the core pass's fluxes: `ilin` the linear core's winding currents at
// them and, when `saturated`, `isat` the saturated core's and its segment
// admittance `yseg` (reduce_on_segments); s the ramp factor.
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
// ilin - TWCUR brings it there.  Nothing is explicit but the segments,
// which follow the fluxes one interval late, so a winding left open on a
// saturated core stays bounded.  While the core runs as its linear model,
// and did so over the last interval, the offset is 0 and the pass is the
// linear core's own.
void carry_core(Int ss, Int t, bool saturated, const double* yseg, const double* isat, const double* ilin,
                double s) {
    const Int nw = s5_.NWIND(t);
    // Whether the matrix or the injection of the last interval were off the
    // linear core's.
    bool held = false;
    for (Int i = 1; i <= nw; ++i) {
        held = held || umec_.UMINJD(i, t) != 0.0;
        for (Int k = 1; k <= nw; ++k) held = held || s5_.TRCV(i, k, t) != linear_g(t, i, k);
    }
    double target[kMaxWindings * kMaxWindings] = {};
    double change[kMaxWindings * kMaxWindings] = {};
    double largest = 0.0;  // the largest entry of the change
    double scale = 0.0;    // the largest entry of GL
    bool differs = false;
    for (Int i = 1; i <= nw; ++i) {
        for (Int k = 1; k <= nw; ++k) {
            const std::size_t at = static_cast<std::size_t>((i - 1) + kMaxWindings * (k - 1));
            const double gl = linear_g(t, i, k);
            target[at] = saturated ? gl + s * (el(yseg, i, k) - gl) : gl;
            change[at] = target[at] - s5_.TRCV(i, k, t);
            largest = std::max(largest, std::fabs(change[at]));
            scale = std::max(scale, std::fabs(gl));
            differs = differs || change[at] != 0.0;
        }
    }
    // A change in the last digits (the admittance read back from a snapshot)
    // is not one; back on the linear core the matrix takes GL exactly.
    const bool changed = largest > kChangeShare * scale;
    if (changed || (!saturated && differs)) {
        for (Int i = 1; i <= nw; ++i) {
            for (Int k = 1; k <= nw; ++k) s5_.TRCV(i, k, t) = target[(i - 1) + kMaxWindings * (k - 1)];
        }
        transformer::restamp(t, ss, change);
    }
    // Outside a ramp of the factor the admittance changes only when a branch
    // moves to another segment: the current then takes the segment's value
    // at once, which sets the trapezoidal rule ringing in what the windings
    // feed, open ones most.  The half step damps it, as after a switching.
    // (During a ramp it changes every step by a little; a half step on each
    // would cost accuracy.)
    if (changed && (s == 1.0 || s == 0.0)) temp1_.ICHAT(ss) = kTrue;
    auto& offset = g_history_offset[static_cast<std::size_t>(t)];
    for (Int i = 1; i <= nw; ++i) {
        umec_.UMINJ(i, t) = saturated ? s * (isat[i - 1] - ilin[i - 1]) : 0.0;
        double h = 0.0;
        if (saturated || held) {
            h = ilin[i - 1];
            for (Int k = 1; k <= nw; ++k) h -= s5_.TRCI(i, k, t) * s0_.TWCUR(k, t);
        }
        offset[static_cast<std::size_t>(i)] = h;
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
    if (u.UMBHON(t) == 1) check_bh_curve(t);

    // The data must fit the core type and every value that divides or
    // scales the circuit must be positive (a NaN is refused too).
    Int windings = 0;
    Int branches = 0;
    if (!core_shape(c.type, windings, branches)) return false;
    const Int nw = s5_.NWIND(t);
    if (nw != windings || c.branches != branches) return false;
    auto positive = [](double x) { return x > 0.0; };
    if (!positive(u.UMMU(t)) || !positive(u.UMLA(t)) || !positive(u.UMLL(t)) || !positive(u.UMYA(t)) ||
        !positive(u.UMYL(t))) {
        return false;
    }
    if (c.type == 2 && (!positive(u.UMOA(t)) || !positive(u.UMOL(t)))) return false;
    if ((c.type == 1 || c.type == 2) && !positive(u.UMPAIR(t))) return false;
    for (Int i = 1; i <= nw; ++i) {
        if (!positive(u.UMTURN(i, t)) || !positive(u.UMPLK(i, t))) return false;
    }
    // The lookups divide by the slope of each segment up to the end of the
    // curve (the first B of 0): H and B must both rise along it.
    if (u.UMBHON(t) == 1) {
        for (int k = 2; k <= kBhPoints && u.UMBHB(k, t) > 0.0; ++k) {
            if (!(u.UMBHH(k, t) > u.UMBHH(k - 1, t)) || !(u.UMBHB(k, t) > u.UMBHB(k - 1, t))) return false;
        }
    }
    return true;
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
}

double history_offset(Int t, Int i) {
    return g_history_offset[static_cast<std::size_t>(t)][static_cast<std::size_t>(i)];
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
    const double delt = s1_.DELT;

    // The state of the last pass.  UMVWD keeps the voltages the fluxes were
    // last advanced with, so that a state interpolated inside the next
    // interval (UMVWD + (UMVW - UMVWD) xt, with the fluxes from UMFLXD) holds
    // the voltages of the fluxes' instant for the next advance.
    for (Int b = 1; b <= kUmecBranches; ++b) u.UMFLXD(b, t) = u.UMFLX(b, t);
    for (Int i = 1; i <= kMaxWindings; ++i) {
        u.UMINJD(i, t) = u.UMINJ(i, t);
        u.UMVWD(i, t) = u.UMVW(i, t);
    }

    double v[umec::kLd] = {};
    double c[umec::kLd] = {};
    double n[umec::kLd] = {};
    double phi[umec::kLd] = {};
    double perm[umec::kLd] = {};
    double mmf[umec::kLd] = {};
    double slope[umec::kLd] = {};  // the slope of each branch's segment, as a permeance
    Int sat[umec::kLd] = {};
    for (Int i = 1; i <= nw; ++i) {
        const Int f = s5_.TRNFR(i, t);
        const Int to = s5_.TRNTO(i, t);
        v[i - 1] = (f != 0 ? s0_.VNODE(f, ss) : 0.0) - (to != 0 ? s0_.VNODE(to, ss) : 0.0);
        c[i - 1] = s0_.TWCUR(i, t) + u.UMINJ(i, t);
        n[i - 1] = u.UMTURN(i, t);
        perm[nw + i - 1] = u.UMPLK(i, t);
    }
    // The operating point of branch b from its flux phi(b), or from its MMF
    // drop mmf(b).
    auto take = [&](Int b, const umec::Point& p) {
        sat[b - 1] = p.sat;
        perm[b - 1] = p.perm;
        slope[b - 1] = p.slope;
    };
    auto from_flux = [&](Int b, double area, double length) {
        const umec::Point p = umec::point_from_flux(t, phi[b - 1], area, length);
        mmf[b - 1] = p.other;
        take(b, p);
    };
    auto from_mmf = [&](Int b, double area, double length) {
        const umec::Point p = umec::point_from_mmf(t, mmf[b - 1], area, length);
        phi[b - 1] = p.other;
        take(b, p);
    };
    // Limbs, then leakage branches.
    for (Int i = 1; i <= nw; ++i) {
        phi[i - 1] = (v[i - 1] + u.UMVW(i, t)) * delt / (2.0 * n[i - 1]) * 1000.0 + u.UMFLX(i, t);
        from_flux(i, u.UMLA(t), u.UMLL(t));
    }
    for (Int i = 1; i <= nw; ++i) {
        phi[nw + i - 1] = (n[i - 1] * c[i - 1] * 1000.0 - mmf[i - 1]) * perm[nw + i - 1];
        slope[nw + i - 1] = perm[nw + i - 1];
    }
    auto yoke_from_flux = [&](Int b) { from_flux(b, u.UMYA(t), u.UMYL(t)); };
    // MMF of the two windings (w, w + 1) of a leg less their limbs' drops.
    auto leg_mmf = [&](Int w) {
        return 1000.0 * (n[w - 1] * c[w - 1] + n[w] * c[w]) - (mmf[w - 1] + mmf[w]);
    };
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
                perm[b - 1] = slope[b - 1] = u.UMPAIR(t);
                phi[b - 1] = leg_mmf(2 * l - 1) * perm[b - 1];
            }
            phi[12] = phi[0] - phi[6] - phi[14];
            phi[13] = phi[4] - phi[10] - phi[16];
            yoke_from_flux(13);
            yoke_from_flux(14);
            break;
        case 2: {
            // The outer limbs carry the leg MMF of the end legs; the yokes
            // the differences to the middle leg.
            double f15 = leg_mmf(1);
            double f17 = leg_mmf(5);
            const double f16 = leg_mmf(3);
            double f13 = f15 - f16;
            double f14 = f17 - f16;
            mmf[14] = f15;
            mmf[16] = f17;
            mmf[12] = f13;
            mmf[13] = f14;
            from_mmf(15, u.UMOA(t), u.UMOL(t));
            from_mmf(17, u.UMOA(t), u.UMOL(t));
            from_mmf(13, u.UMYA(t), u.UMYL(t));
            from_mmf(14, u.UMYA(t), u.UMYL(t));
            perm[15] = perm[17] = perm[18] = u.UMPAIR(t);
            slope[15] = slope[17] = slope[18] = u.UMPAIR(t);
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
    // The linear core's winding currents at the limb fluxes of this pass.
    double ilin[umec::kLd] = {};
    for (Int i = 1; i <= nw; ++i) {
        for (Int k = 1; k <= nw; ++k) ilin[i - 1] += umec::linear_g(t, i, k) * (2.0 / (delt * 1000.0) * n[k - 1] * phi[k - 1]);
    }

    bool any_sat = false;
    bool crossed = false;
    for (Int b = 1; b <= nb; ++b) {
        if (sat[b - 1] == 1) any_sat = true;
        if (std::abs(sat[b - 1] - u.UMSATD(b, t)) == 1) crossed = true;
    }
    if (crossed) temp1_.ICHAT(ss) = kTrue;

    // The saturated core on the segments of this pass.
    const Int si = umec::sat_index(t);
    double yseg[umec::kLd * umec::kLd] = {};
    double isat[umec::kLd] = {};
    bool saturated = false;
    if (any_sat && u.UMSATON(si) == 1) {
        double moff[umec::kLd] = {};
        for (Int b = 1; b <= nb; ++b) {
            const umec::Kind kind = umec::kind_of(type, nw, b);
            if (kind != umec::Kind::leakage && kind != umec::Kind::air) moff[b - 1] = mmf[b - 1] - phi[b - 1] / slope[b - 1];
        }
        saturated = umec::reduce_on_segments(slope, moff, n, phi, nw, nb, type, yseg, isat);
        if (!saturated) {
            // A saturated circuit that cannot be reduced: no correction this
            // step rather than a wrong one.
            auto& warned = umec::g_warned_singular[static_cast<std::size_t>(t)];
            if (!warned) {
                warned = true;
                umec::say({"WARNING: Transformer core circuit is singular. Trafo#", t});
                umec::say({"No saturation current is injected while it stays so."});
            }
        }
    }
    umec::carry_core(ss, t, saturated, yseg, isat, ilin, u.UMSAT(si));

    for (Int i = 1; i <= nw; ++i) u.UMVW(i, t) = v[i - 1];
    for (Int b = 1; b <= 2 * nw; ++b) u.UMFLX(b, t) = phi[b - 1];
    switch (type) {
        case 0:
        case 1:
        case 2:
            for (Int b = 13; b <= nb; ++b) u.UMFLX(b, t) = phi[b - 1];
            break;
        case 3: u.UMFLX(5, t) = phi[4]; break;
        default: break;
    }
    for (Int b = 1; b <= nb; ++b) u.UMSATD(b, t) = sat[b - 1];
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
