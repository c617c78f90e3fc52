// The frequency-dependent modal line input ("FRE-DEP"): per mode a fitted
// characteristic impedance Zc(s) and propagation function A(s), and the
// transformation terms as the constant terms of their fits.
//
// Reads: the record's lines (header, option lines, per mode its record and
// its NC + 2 fits), DELT (s1_).
// Writes: per mode slot MODEINT columns 1-3 and MODEDAT columns 7-13, the
// pole slots of SURGPOLE (columns 1-2) and PROPPOLE (columns 3-5), the
// line's TI block and NTPOLE; FRACDAT as the work area of frac_.
//
// New layout (line-constants file): a fit is NPOLE, A0, A0X and, per group
// of up to six poles, a line of real parts and a line of imaginary parts of
// the poles, then the same for the residues.  Old layout (page file): NZERO,
// NPOLE, H (the value at zero frequency) and the zeros, then the poles, six
// to a line, as positive numbers z and p of the factors (s + z) and
// 1/(s + p); frac_ turns them into partial fractions.  Value lines are read
// positionally: every value written is read, also beyond the 20 poles or
// zeros that a fit keeps, so that the reading stays in step with the file.
//
// Every pole kept must decay (a pole at 0 or in the right half-plane would
// give an infinite or growing convolution) and a fitted impedance must have
// a positive constant part: other data are invalid (message 37).

#include <algorithm>
#include <array>
#include <cstdint>
#include <cmath>
#include <complex>
#include <string>

#include "casefiles/records.h"
#include "kernel/fio.h"
#include "kernel/records.h"
#include "lines/line_input.h"
#include "lines/line_models.h"
#include "lines/records.h"
#include "lines/routines.h"

namespace korva::lines {
namespace {

using Cx = std::complex<double>;

// One fit as the set-up uses it: its poles p (decaying as exp(-p t)), the
// residues r and the constant term.
struct Fit {
    FText<72> header_line;  // the line of NPOLE (NZERO), A0 (H)
    Int npole = 0;
    double a0 = 0.0;
    std::array<Cx, kMaxLinePoles> p{};
    std::array<Cx, kMaxLinePoles> r{};
};

enum class FitKind { impedance, propagation, transformation };

// `count` values, six to a physical line; the first `keep` go to `out`.
template <typename Out>
void read_values_by_six(Int count, Int keep, Out&& out) {
    std::array<double, kValuesPerFitLine> line{};
    for (Int first = 0; first < count; first += kValuesPerFitLine) {
        const Int n = std::min<Int>(kValuesPerFitLine, count - first);
        read_value_line(std::span<double>(line.data(), static_cast<std::size_t>(n)));
        for (Int k = 0; k < n; ++k) {
            if (first + k < keep) out(first + k, line[static_cast<std::size_t>(k)]);
        }
    }
}

// The pole count of a fit header, limited to what a fit holds (message 276
// for more).
Int kept_poles(Int written) {
    if (written < 1) return 0;
    if (written > kMaxLinePoles) {
        message_last(kMsgTooManyPoles, kMaxLinePoles);
        return kMaxLinePoles;
    }
    return written;
}

// The name of a fit as refusals give it.
const char* fit_name(FitKind kind) {
    switch (kind) {
        case FitKind::impedance:
            return "impedance";
        case FitKind::propagation:
            return "propagation";
        case FitKind::transformation:
            break;
    }
    return "transformation";
}

// Reads one group of up to six real parts, then the six imaginary parts,
// of the values first + 0.. of a fit; the first `keep` of the fit go to
// `re` and `im`.  `check` sees each real part kept right after its line
// was read (so that a refusal shows that line).
template <typename Check>
void read_group(Int first, Int n, Int keep, std::array<double, kMaxLinePoles>& re,
                std::array<double, kMaxLinePoles>& im, Check&& check) {
    read_values_by_six(n, n, [&](Int k, double v) {
        if (first + k < keep) {
            re[static_cast<std::size_t>(first + k)] = v;
            check(first + k, v);
        }
    });
    read_values_by_six(n, n, [&](Int k, double v) {
        if (first + k < keep) im[static_cast<std::size_t>(first + k)] = v;
    });
}

Fit read_new_fit(Record& r) {
    fetch_in_record();
    Int written = 0;
    double a0x = 0.0;
    Fit f;
    f.header_line = fnames_.LASTLINE;
    read_values({fio::In(written), fio::In(f.a0), fio::In(a0x)});
    if (!std::isfinite(f.a0)) refuse("its constant term A0 is not finite.");
    const Int total = std::max<Int>(written, 0);
    f.npole = kept_poles(written);
    std::array<double, kMaxLinePoles> re{}, im{};
    // Per group of six: the real parts, then the imaginary parts; the
    // poles, then the residues.
    for (Int first = 0; first < total; first += kValuesPerFitLine) {
        read_group(first, std::min<Int>(kValuesPerFitLine, total - first), f.npole, re, im, [](Int k, double v) {
            // A pole must lie in the left half-plane.
            if (!(v < 0.0)) {
                refuse("pole " + std::to_string(k + 1) + " has the real part " + shown(v) +
                       "; a pole must have a negative real part (a term that decays).");
            }
        });
    }
    for (Int k = 0; k < f.npole; ++k) {
        f.p[static_cast<std::size_t>(k)] = -Cx(re[static_cast<std::size_t>(k)], im[static_cast<std::size_t>(k)]);
    }
    for (Int first = 0; first < total; first += kValuesPerFitLine) {
        read_group(first, std::min<Int>(kValuesPerFitLine, total - first), f.npole, re, im, [](Int, double) {});
    }
    for (Int k = 0; k < f.npole; ++k) {
        f.r[static_cast<std::size_t>(k)] = Cx(re[static_cast<std::size_t>(k)], im[static_cast<std::size_t>(k)]);
    }
    return f;
}

Fit read_old_fit(Record& r, FitKind kind) {
    fetch_in_record();
    const FText<72> header_line = fnames_.LASTLINE;
    Int nzero = 0, written = 0;
    double h = 0.0;
    read_values({fio::In(nzero), fio::In(written), fio::In(h)});
    if (!std::isfinite(h)) refuse("its value at zero frequency H is not finite.");
    const Int zeros_written = std::max<Int>(nzero, 0);
    Int zeros = std::min<Int>(zeros_written, kMaxLinePoles);
    Int poles = kept_poles(written);
    auto& fd = s7_.FRACDAT;
    read_values_by_six(zeros_written, zeros, [&fd](Int k, double v) { fd(k + 1, 3) = v; });
    read_values_by_six(std::max<Int>(written, 0), poles, [&fd](Int k, double v) { fd(k + 1, 2) = v; });

    zeros = std::min(zeros, poles);
    // Poles (or zeros) beyond the cut-off end the fit.
    bool stopped = false;
    for (Int k = 1; k <= poles && !stopped; ++k) {
        if (fd(k, 2) >= kPoleCutoff) {
            poles = k - 1;
            stopped = true;
        } else if (k <= zeros && fd(k, 3) >= kPoleCutoff) {
            poles = k;
            stopped = true;
        }
    }
    if (stopped) {
        if (kind == FitKind::propagation) {
            if (zeros >= poles) zeros = poles - 1;
        } else {
            zeros = std::min(zeros, poles);
        }
    }
    zeros = std::max<Int>(zeros, 0);
    poles = std::max<Int>(poles, 0);
    Fit f;
    f.header_line = header_line;
    const Int with_gain = 1;
    frac_(&zeros, &poles, &h, &f.a0, &with_gain);
    f.npole = poles;
    for (Int k = 1; k <= poles; ++k) {
        f.p[static_cast<std::size_t>(k - 1)] = Cx(fd(k, 2), 0.0);
        f.r[static_cast<std::size_t>(k - 1)] = Cx(fd(k, 1), 0.0);
    }
    return f;
}

// Fit `kind` of mode `mode` (`term` of its transformation terms).
Fit read_fit(Record& r, FitKind kind, Int mode, Int term = 0) {
    std::string item = std::string("the ") + fit_name(kind) + " fit";
    if (kind == FitKind::transformation) item += " of term " + std::to_string(term);
    item += " of mode " + std::to_string(mode);
    reading(std::move(item));
    return r.new_layout ? read_new_fit(r) : read_old_fit(r, kind);
}

// The characteristic impedance of mode q: its pole weights and the modal
// conductance.
void set_impedance(Int q, const Fit& f) {
    S7Record& s = s7_;
    require_room(s.IPOLEZ, f.npole, kSurgePoles, "impedance poles (SURGEPOLES)");
    s.MODEINT(q, 1) = f.npole;
    double sum = f.a0;
    for (Int k = 0; k < f.npole; ++k) {
        const Int z = ++s.IPOLEZ;
        const Cx p = f.p[static_cast<std::size_t>(k)];
        const Cx x = std::exp(-s1_.DELT * p);
        const Cx b = (1.0 - x) * f.r[static_cast<std::size_t>(k)] / p;
        // A residue of 0 contributes nothing (its state stays 0).
        const Cx w = b == Cx(0.0, 0.0) ? Cx(0.0, 0.0) : x / b;
        require_finite({b.real(), b.imag(), w.real(), w.imag()});
        s.SURGPOLE(z, 1) = cx(b);
        s.SURGPOLE(z, 2) = cx(w);
        sum += b.real();
    }
    if (!(sum > 0.0) || !std::isfinite(sum)) {
        refuse("its value for the time step, A0 plus the pole weights, " + shown(sum) +
               " ohm, is not positive and finite.");
    }
    s.MODEDAT(q, 8) = 1.0 / sum;
}

// The propagation function of mode q: the recursive-convolution weights of
// an input that is linear between samples.
void set_propagation(Int q, const Fit& f) {
    S7Record& s = s7_;
    require_room(s.IPOLEA, f.npole, kAttPoles, "propagation poles (ATTPOLES)");
    s.MODEINT(q, 2) = f.npole;
    s.MODEDAT(q, 7) = f.a0;
    for (Int k = 0; k < f.npole; ++k) {
        const Int a = ++s.IPOLEA;
        const Cx p = f.p[static_cast<std::size_t>(k)];
        const Cx r = f.r[static_cast<std::size_t>(k)];
        const Cx c = s1_.DELT * p;
        const Cx x = std::exp(-c);
        const Cx w4 = r * (1.0 - (1.0 - x) / c) / p;
        const Cx w5 = r * ((1.0 - x) / c - x) / p;
        require_finite({x.real(), x.imag(), w4.real(), w4.imag(), w5.real(), w5.imag()});
        s.PROPPOLE(a, 3) = cx(x);
        s.PROPPOLE(a, 4) = cx(w4);
        s.PROPPOLE(a, 5) = cx(w5);
    }
}

// The item of the record of mode i.
std::string mode_line(const Record& r, Int i) {
    return "the record of mode " + std::to_string(i) + (r.new_layout ? " (two integers, TN)" : " (KNODE, MNODE, TN)");
}

}  // namespace

void read_modal_line(Record& r) {
    S7Record& s = s7_;
    const Int line = s.IM;
    fio::backspace(fnames_.IUNIT);
    FText<8> word;
    reading(r.new_layout ? "the model line (FRE-DEP, NC and three integers)"
                         : "the model line (FRE-DEP, NC, LN, MK, MM)");
    if (r.new_layout) {
        Int nctest = 0, unused[3] = {0, 0, 0};
        read_values({fio::In(word), fio::In(nctest), fio::In(unused[0]), fio::In(unused[1]), fio::In(unused[2])});
        if (nctest != r.nc) conductor_count_mismatch(r);
    } else {
        Int ln = 0;
        read_values({fio::In(word), fio::In(r.nc), fio::In(ln), fio::In(r.mk), fio::In(r.mm)});
        check_conductor_count(r, fnames_.LASTLINE.view());
        map_subsystems(r, fnames_.LASTLINE.view(), fnames_.LASTLINE.view());
        s.LINEDAT(line, 1) = r.mk;
        s.LINEDAT(line, 2) = r.mm;
        s.LINEDAT(line, 3) = r.nc;
    }
    reading(mode_line(r, 1));
    r.options = read_option_lines();
    s.INFLENGTH(line) = to_logical(r.options.infinite);

    const Int nc = r.nc;
    require_room(s.ILMODE, nc, kNumModes, "line modes (NUMMODES)");
    require_room(s.ITERMT, static_cast<std::int64_t>(nc) * nc, kTransforms, "transformation terms (TRANSFORMS)");
    for (Int i = 1; i <= nc; ++i) {
        const Int q = ++s.ILMODE;
        const Int t = s.ITERMT;
        for (int c = 10; c <= 13; ++c) s.MODEDAT(q, c) = 0.0;
        for (Int k = 1; k <= nc; ++k) s.TI(t + k) = 0.0;
        reading(mode_line(r, i));
        fetch_in_record();
        Int kn = 0, mn = 0;
        double tn = 0.0;
        read_values({fio::In(kn), fio::In(mn), fio::In(tn)});
        if (!r.new_layout) {
            s.MODENODE(q, 2) = line_end_node(r, kn, r.mk, true, fnames_.LASTLINE.view());
            s.MODENODE(q, 1) = line_end_node(r, mn, r.mm, true, fnames_.LASTLINE.view());
        }
        const Delay d = mode_delay(r, tn, i);
        s.MODEINT(q, 3) = d.whole;
        s.MODEDAT(q, 9) = d.fraction;

        set_impedance(q, read_fit(r, FitKind::impedance, i));
        set_propagation(q, read_fit(r, FitKind::propagation, i));
        for (Int k = 1; k <= nc; ++k) {
            const Fit f = read_fit(r, FitKind::transformation, i, k);
            r.keep_term_line(i, k, f.header_line.view(),
                             "the transformation fit of term " + std::to_string(k) + " of mode " + std::to_string(i));
            s.NTPOLE(t + k) = f.npole;
            s.TI(t + k) = f.a0;
        }
        s.ITERMT += nc;
    }
}

}  // namespace korva::lines

extern "C" int frac_(const korva::Int* nz_arg, const korva::Int* np_arg, double* h, double* k0,
                     const korva::Int* idex) {
    using namespace korva;
    const Int np = *np_arg;
    const Int nz = *nz_arg;
    if (np < 0 || np > kMaxLinePoles || nz < 0 || nz > kMaxLinePoles) {
        lines::refuse("it has more than " + std::to_string(kMaxLinePoles) + " zeros or poles.");
    }
    auto& fd = s7_.FRACDAT;
    // Poles must decay and be distinct; zeros must not lie at 0 when the
    // gain is taken from the value at s = 0.
    for (Int i = 1; i <= np; ++i) {
        if (!(fd(i, 2) > 0.0)) {
            lines::refuse("pole " + std::to_string(i) + " is " + lines::shown(fd(i, 2)) +
                          "; poles are written as positive numbers p of the factors 1/(s + p).");
        }
        for (Int l = 1; l < i; ++l) {
            if (fd(l, 2) == fd(i, 2)) {
                lines::refuse("poles " + std::to_string(l) + " and " + std::to_string(i) + " are both " +
                              lines::shown(fd(i, 2)) + "; the poles of a fit must differ.");
            }
        }
    }
    if (*idex == 1) {
        for (Int i = 1; i <= std::min(nz, np); ++i) {
            if (fd(i, 3) == 0.0) {
                lines::refuse("zero " + std::to_string(i) + " is 0: the fit has no value at s = 0 to scale by H.");
            }
        }
        for (Int i = 1; i <= np; ++i) *h = i <= nz ? *h * fd(i, 2) / fd(i, 3) : *h * fd(i, 2);
    }
    const Int common = std::min(nz, np);
    for (Int i = 1; i <= np; ++i) {
        const double pi = fd(i, 2);
        double num = *h;
        for (Int l = 1; l <= common; ++l) num *= fd(l, 3) - pi;
        double den = 1.0;
        for (Int l = 1; l <= np; ++l) {
            if (l != i) den *= fd(l, 2) - pi;
        }
        fd(i, 1) = num / den;
    }
    if (nz < np) {
        *k0 = 0.0;
    } else {
        double value_at_zero = *h;
        for (Int l = 1; l <= common; ++l) value_at_zero *= fd(l, 3) / fd(l, 2);
        double sum = 0.0;
        for (Int i = 1; i <= np; ++i) sum += fd(i, 1) / fd(i, 2);
        *k0 = value_at_zero - sum;
    }
    if (!std::isfinite(*k0)) lines::refuse("its constant term is not finite.");
    return 0;
}
