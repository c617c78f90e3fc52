// The checks of a transformer's data (see umec_check.h).
#include "network/umec_check.h"

#include <charconv>
#include <cmath>
#include <string_view>
#include <tuple>
#include <utility>

#include "kernel/records.h"
#include "network/records.h"
#include "network/umec.h"

namespace korva::umec {
namespace {

// A value as short as reads back the same.
std::string text_of(double v) {
    // The shortest form of a double that reads back the same takes at most 24 characters, so 32
    // always suffice and r.ec needs no test. to_chars writes no terminating null, hence the string
    // is built from the range up to r.ptr.
    char buf[32];
    const std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

std::string text_of(Int v) { return std::to_string(v); }

// "NAME = value" or "NAME(k) = value".
template <typename T>
std::string named(std::string_view name, T v, int k = 0) {
    std::string s(name);
    // Subscripts count from 1, so k = 0 marks a scalar: named("UMTURN", 1.5, 2) gives "UMTURN(2) =
    // 1.5", without k "UMTURN = 1.5".
    if (k > 0) s += "(" + std::to_string(k) + ")";
    return s + " = " + text_of(v);
}

CoreFault fault(std::string_view member, std::string text, std::string values = {}) {
    return {std::string(member), std::move(text), std::move(values)};
}

// "NAME(i,k) = value" of a 10 x 10 winding matrix.
std::string named_element(std::string_view name, Int i, Int k, double v) {
    return std::string(name) + "(" + std::to_string(i) + "," + std::to_string(k) + ") = " + text_of(v);
}

// The data of core t that its linear admittance is formed from.
std::string core_values(Int t) {
    const auto& u = umec_;
    std::string s;
    for (const auto& [name, v] : {std::pair{"UMLA", u.UMLA(t)}, std::pair{"UMLL", u.UMLL(t)},
                                  std::pair{"UMYA", u.UMYA(t)}, std::pair{"UMYL", u.UMYL(t)},
                                  std::pair{"UMOA", u.UMOA(t)}, std::pair{"UMOL", u.UMOL(t)},
                                  std::pair{"UMMU", u.UMMU(t)}, std::pair{"UMPAIR", u.UMPAIR(t)}}) {
        // Each scalar leaves a trailing separator, on which the per-winding lists below follow
        // directly.
        s += named(name, v) + ", ";
    }
    // Lists only the first NWIND entries of a (winding, transformer) array, separated by blanks.
    const auto per_winding = [t](std::string_view name, const auto& array) {
        std::string w = std::string(name) + " =";
        for (Int i = 1; i <= s5_.NWIND(t); ++i) w += " " + text_of(array(i, t));
        return w;
    };
    return s + per_winding("UMTURN", u.UMTURN) + ", " + per_winding("UMPLK", u.UMPLK);
}

// The values the core type scales its branches with.
struct Positive {
    std::string_view member;
    std::string_view meaning;
    double value;
};

std::optional<CoreFault> not_positive(const Positive& p, int k = 0) {
    // Written as a test for what passes, because a NaN fails every comparison and so falls through
    // to the fault.
    if (p.value > 0.0) return std::nullopt;
    return fault(p.member, named(p.member, p.value, k) + " (" + std::string(p.meaning) + ") is not positive");
}

// H and B rise from the origin up to the end of the curve.
std::optional<CoreFault> curve_fault(Int t) {
    // Walks the curve point by point, comparing H and B with the point before. The first fault
    // found is returned, H before B at the same point.
    const auto& u = umec_;
    double h_before = 0.0;
    double b_before = 0.0;
    // The first point is examined even when its B is 0, so that a curve in use with no points is
    // refused instead of passing as one that ends at once. From the second point on, a B that is
    // not positive ends the curve: with B of 1.2, 1.5, 0 two points are compared.
    for (int k = 1; k <= kBhPoints && (k == 1 || u.UMBHB(k, t) > 0.0); ++k) {
        const double h = u.UMBHH(k, t);
        const double b = u.UMBHB(k, t);
        for (const auto& [member, v, before] : {std::tuple{"UMBHH", h, h_before}, std::tuple{"UMBHB", b, b_before}}) {
            if (v > before) continue;
            // The first point has no predecessor, so its message names the origin as 0 and not a
            // point of index 0.
            const std::string below = k == 1 ? "0" : named(member, before, k - 1);
            return fault(member, named(member, v, k) + " does not rise above " + below + " (BH curve)");
        }
        h_before = h;
        b_before = b;
    }
    return std::nullopt;
}

}  // namespace

// The order matters: the type is settled first, since it gives the expected counts, then NWIND,
// which bounds the winding loop, and the circuit is formed last, from values already found
// positive.
std::optional<CoreFault> core_fault(Int t) {
    const auto& u = umec_;
    const Int type = u.UMCORE(t);
    Int windings = 0;
    Int branches = 0;
    if (!core_shape(type, windings, branches)) return fault("UMCORE", named("UMCORE", type) + " is outside 0..5");
    const Int nw = s5_.NWIND(t);
    if (nw != windings) {
        return fault("UMCORE", named("UMCORE", type) + " has " + text_of(windings) + " windings, the transformer " +
                                   named("NWIND", nw));
    }
    if (u.UMNB(t) != branches) {
        return fault("UMNB", named("UMNB", u.UMNB(t)) + " is not the branch count of core type " + text_of(type) +
                                 " (" + text_of(branches) + ")");
    }

    const Positive geometry[] = {{"UMMU", "linear permeability", u.UMMU(t)},
                                 {"UMLA", "limb area", u.UMLA(t)},
                                 {"UMLL", "limb length", u.UMLL(t)},
                                 {"UMYA", "yoke area", u.UMYA(t)},
                                 {"UMYL", "yoke length", u.UMYL(t)}};
    for (const Positive& p : geometry) {
        if (auto f = not_positive(p)) return f;
    }
    // Outer-limb values are tested for type 2 only; on another type a 0 there is no fault.
    if (type == 2) {
        for (const Positive& p : {Positive{"UMOA", "outer-limb area", u.UMOA(t)},
                                  Positive{"UMOL", "outer-limb length", u.UMOL(t)}}) {
            if (auto f = not_positive(p)) return f;
        }
    }
    if (type == 1 || type == 2) {
        if (auto f = not_positive({"UMPAIR", "air-path permeance", u.UMPAIR(t)})) return f;
    }
    for (Int i = 1; i <= nw; ++i) {
        if (auto f = not_positive({"UMTURN", "turns", u.UMTURN(i, t)}, i)) return f;
        if (auto f = not_positive({"UMPLK", "leakage permeance", u.UMPLK(i, t)}, i)) return f;
    }
    // The lookups divide by the slope of each segment up to the end of the
    // curve.
    if (u.UMBHON(t) == 1) {
        if (auto f = curve_fault(t)) return f;
    }
    // The core pass compares each branch's state with the new one.
    for (Int b = 1; b <= kUmecBranches; ++b) {
        if (u.UMSATD(b, t) < 0 || u.UMSATD(b, t) > 1) {
            return fault("UMSATD", named("UMSATD", u.UMSATD(b, t), b) + " is outside 0..1");
        }
    }
    // Scratch space: only the success of forming the admittance counts here.
    double y[kMaxWindings * kMaxWindings] = {};
    if (!initial_admittance(t, y)) return fault("UMEC core", "The core's magnetic circuit is singular");
    return std::nullopt;
}

std::optional<CoreFault> companion_fault(Int t) {
    const Int nw = s5_.NWIND(t);
    for (Int k = 1; k <= nw; ++k) {
        for (Int i = 1; i <= nw; ++i) {
            // Every element of both matrices is tested, the mutual terms as well as the diagonal.
            // This part applies to a transformer with or without a UMEC core.
            for (const auto& [name, v] : {std::pair{"TRCV", s5_.TRCV(i, k, t)}, std::pair{"TRCI", s5_.TRCI(i, k, t)}}) {
                if (std::isfinite(v)) continue;
                return fault(name, named_element(name, i, k, v) +
                                       ": its companion conductances or history factors are not finite");
            }
        }
    }
    // Only a UMEC core has core data from which a linear admittance can be formed again.
    if (umec_.UMFLAG(t) != 1) return std::nullopt;
    double y[kMaxWindings * kMaxWindings] = {};
    if (!initial_admittance(t, y)) return std::nullopt;  // singular: the core check's to refuse
    for (Int k = 1; k <= nw; ++k) {
        for (Int i = 1; i <= nw; ++i) {
            // The matrix is column-major with leading dimension kMaxWindings, indexed from 0:
            // G(2,1) comes from y[1], G(1,2) from y[kMaxWindings]. An element of 400 1/H at a step
            // of 50 µs gives 400 * 50e-6 / 2 = 0.01.
            const double g = y[(i - 1) + kMaxWindings * (k - 1)] * s1_.DELT / 2.0;
            if (std::isfinite(g)) continue;
            // Unlike the faults above, this one carries the core's data as its values line,
            // because the conductance is derived and no single record member holds the cause.
            return fault("UMEC core",
                         "The core's data are too large or too small for the time step: the companion conductances "
                         "of its linear admittance are not finite, " + named_element("G", i, k, g),
                         core_values(t));
        }
    }
    return std::nullopt;
}

}  // namespace korva::umec
