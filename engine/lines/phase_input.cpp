// The frequency-dependent phase-domain line input ("FRE-PHASE"): the
// characteristic admittance Yc(s), fitted column by column, and the
// propagation matrix H(s), split into delay groups with one travel time and
// one set of poles each.
//
// Reads: the line-constants file after the model line, DELT (s1_), IRUN
// (ctrl_).
// Writes: the line's entries of s7ph_ (constants, ring layout, pointers),
// GMODE of s7_ for the stamp, GM (s0_) and NZMAP (fill_).
//
// The body is read positionally, one item per physical line, of which only
// the first value counts: option lines, two text lines, NCOND, a text line;
// per column its pole count and per pole the real and imaginary part of the
// pole and of the residue of every row; the constant terms D(r, c); two text
// lines, NG, a text line; the group delays (s); a text line; per group its
// pole count and poles; a text line; the residues per group, column, row and
// pole.  Poles are s-plane poles: Yc(r, c)(s) = D(r, c) + sum R/(s - p).
//
// Poles of 1e15 rad/s or more are folded into the constant terms.  The kept
// poles of a column or group are taken in their order in the file, wherever
// the folded ones stand.  Every count is checked before it indexes an
// array, every running array for room before it is written.

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>

#include "casefiles/records.h"
#include "casefiles/routines.h"
#include "kernel/fio.h"
#include "kernel/records.h"
#include "lines/line_input.h"
#include "lines/line_models.h"
#include "lines/records.h"

namespace korva::lines {
namespace {

using Cx = std::complex<double>;

void say(fio::OutList items) { fio::write_list(io_.IUOUT, items); }

// Work areas of one line.
struct PhaseWork {
    std::array<std::array<Cx, kMaxPhPoles>, kMaxPhConductors> ycsera{};  // [c][m] negated poles
    std::array<std::array<std::array<Cx, kMaxPhPoles>, kMaxPhConductors>, kMaxPhConductors> yckladd{};  // [r][c][m]
    std::array<std::array<double, kMaxPhConductors>, kMaxPhConductors> ycserd{};  // [r][c]
    std::array<std::array<Cx, kMaxPhPoles>, kMaxPhGroups> hsera{};               // [g][m] negated poles
    std::array<Int, kMaxPhGroups> npoles{};                                       // written per group
    std::array<double, kMaxPhGroups> tau{};
};

PhaseWork g_work;  // large: kept off the stack

std::size_t ix(Int k) { return static_cast<std::size_t>(k - 1); }

// A count of the body: 0..limit, else the record is invalid.
Int read_count(Int limit) {
    Int n = 0;
    read_first_value(n);
    if (n < 0 || n > limit) {
        refuse("the count " + std::to_string(n) + " lies outside 0 to " + std::to_string(limit) + ".");
    }
    return n;
}

Cx read_complex() {
    double re = 0.0, im = 0.0;
    read_first_value(re);
    read_first_value(im);
    return {re, im};
}

// Pole m of the file (its real part, then its imaginary part), stored
// negated; it must decay.  A refusal shows the line of its real part.
Cx read_pole(Int m) {
    double re = 0.0, im = 0.0;
    read_first_value(re);
    if (!(re < 0.0)) {
        refuse("pole " + std::to_string(m) + " has the real part " + shown(re) +
               "; a pole must have a negative real part (a term that decays).");
    }
    read_first_value(im);
    return -Cx(re, im);
}

void skip_text() { read_physical_line(); }

bool kept(const Cx& negated_pole) { return std::abs(negated_pole) < kPoleCutoff; }

// The recursion weights of a pole a (negated): decay x and the weights of
// an input linear between samples.
struct Weights {
    Cx x, lambda, mu;
};
Weights weights(const Cx& a) {
    const Cx x = std::exp(-s1_.DELT * a);
    const Cx q = (1.0 - x) / (s1_.DELT * a);
    return {x, (1.0 - q) / a, (q - x) / a};
}

// Ring entries and propagation states of the phase-domain lines before l.
struct Used {
    std::int64_t ring = 0;
    std::int64_t states = 0;
};
Used used_before(Int l) {
    Used u;
    for (Int k = 1; k < l; ++k) {
        const Int nc = s7ph_.PHLINE(k, 3);
        u.ring += static_cast<std::int64_t>(s7ph_.PHDMAX(k) + 1) * nc;
        for (Int g = 1; g <= s7ph_.PHNG(k); ++g) u.states += static_cast<std::int64_t>(s7ph_.PHNPH(g, k)) * nc;
    }
    return u;
}

void read_admittance(Int l, Int nc) {
    S7phRecord& p = s7ph_;
    PhaseWork& w = g_work;
    std::array<Int, kMaxPhConductors> written{};
    for (Int c = 1; c <= nc; ++c) {
        reading("the admittance fit of column " + std::to_string(c) + " (its pole count, poles and residues)");
        written[ix(c)] = read_count(kMaxPhPoles);
        for (Int m = 1; m <= written[ix(c)]; ++m) {
            w.ycsera[ix(c)][ix(m)] = read_pole(m);
            for (Int r = 1; r <= nc; ++r) w.yckladd[ix(r)][ix(c)][ix(m)] = read_complex();
        }
    }
    reading("the constant admittance terms D");
    for (Int c = 1; c <= nc; ++c) {
        for (Int r = 1; r <= nc; ++r) read_first_value(w.ycserd[ix(r)][ix(c)]);
    }
    // Fold the poles beyond the cut-off into the constants; keep the others
    // in their order.
    for (Int c = 1; c <= nc; ++c) {
        Int count = 0;
        for (Int m = 1; m <= written[ix(c)]; ++m) {
            const Cx a = w.ycsera[ix(c)][ix(m)];
            if (kept(a)) {
                ++count;
                w.ycsera[ix(c)][ix(count)] = a;
                for (Int r = 1; r <= nc; ++r) w.yckladd[ix(r)][ix(c)][ix(count)] = w.yckladd[ix(r)][ix(c)][ix(m)];
            } else {
                for (Int r = 1; r <= nc; ++r) w.ycserd[ix(r)][ix(c)] += (w.yckladd[ix(r)][ix(c)][ix(m)] / a).real();
            }
        }
        p.PHNPYC(c, l) = count;
    }
    std::int64_t residues = 0;
    for (Int c = 1; c <= nc; ++c) residues += static_cast<std::int64_t>(p.PHNPYC(c, l)) * nc;
    require_room(p.IPHYC, residues, kPhYcresTerms, "admittance residues (YCSERC-PH)");

    std::array<std::array<Weights, kMaxPhPoles>, kMaxPhConductors> wt{};
    for (Int c = 1; c <= nc; ++c) {
        for (Int m = 1; m <= p.PHNPYC(c, l); ++m) {
            wt[ix(c)][ix(m)] = weights(w.ycsera[ix(c)][ix(m)]);
            p.YCALPHA(m, c, l) = cx(require_finite(wt[ix(c)][ix(m)].x));
        }
    }
    for (Int c = 1; c <= nc; ++c) {
        for (Int r = 1; r <= nc; ++r) {
            double g = w.ycserd[ix(r)][ix(c)];
            for (Int m = 1; m <= p.PHNPYC(c, l); ++m) {
                g += (w.yckladd[ix(r)][ix(c)][ix(m)] * wt[ix(c)][ix(m)].lambda).real();
            }
            p.PHYCD(r, c, l) = g;
            s7_.GMODE(r, c) = g;
        }
    }
    for (Int c = 1; c <= nc; ++c) {
        for (Int r = 1; r <= nc; ++r) {
            for (Int m = 1; m <= p.PHNPYC(c, l); ++m) {
                const Weights& k = wt[ix(c)][ix(m)];
                p.YCRES(++p.IPHYC) = cx(require_finite(w.yckladd[ix(r)][ix(c)][ix(m)] * (k.x * k.lambda + k.mu)));
            }
        }
    }
}

// Group delays in whole steps and fractions; the rings of the line.
void set_delays(const Record& rec, Int l, Int ng, Int nc) {
    S7phRecord& p = s7ph_;
    const Options& o = rec.options;
    double largest = 1.0;
    reading("the group delays");
    for (Int g = 1; g <= ng; ++g) {
        double d = o.infinite ? 1.0 : g_work.tau[ix(g)] / s1_.DELT;
        if (!std::isfinite(d)) {
            refuse("the delay of group " + std::to_string(g) + ", " + shown(g_work.tau[ix(g)]) +
                   " s, is not a finite number of time steps.");
        }
        d = std::max(d, 0.0);
        const double whole = o.interpolate ? std::trunc(d) : std::floor(d + 0.5);
        largest = std::max(largest, whole);
        // Checked as doubles: a huge delay has no integer value.
        const double ring = (largest + 1.0) * nc + static_cast<double>(used_before(l).ring);
        if (ring > kPhTravWaves) {
            const std::int64_t before = used_before(l).ring;
            travel_time_beyond_buffers("of group " + std::to_string(g) + ", " + shown(g_work.tau[ix(g)]) + " s,",
                                       largest, l, static_cast<Int>(before), kPhTravWaves);
        }
        if (whole < 1.0) {
            p.PHDELAY(l, g) = 1;
            p.PHEPS(l, g) = 0.0;
            // Once per study: FIRSTRUN is still set while the second run
            // reads its case, the run number is not.
            if (ctrl_.IRUN == 1) {
                say({"The travel time for the tline/cable " + rec.display + " is < 1 time step."});
                say({"Reduce the time step or Use pi section models."});
                say({"For better accuracy, make time step less than"});
                say({"1/10th of the shortest travel time."});
            }
        } else {
            p.PHDELAY(l, g) = static_cast<Int>(whole);
            p.PHEPS(l, g) = o.interpolate ? d - whole : 0.0;
        }
    }
    Int dmax = 1;
    for (Int g = 1; g <= ng; ++g) dmax = std::max(dmax, p.PHDELAY(l, g));
    p.PHPTR(l) = 0;
    p.PHDMAX(l) = dmax;
    for (Int g = 1; g <= ng; ++g) p.PHPOS(g, l) = 2;
}

void read_propagation(const Record& rec, Int l, Int nc) {
    S7phRecord& p = s7ph_;
    PhaseWork& w = g_work;
    reading("the delay group count NG and its text lines");
    skip_text();
    skip_text();
    const Int ng = read_count(kMaxDelayGroups);
    p.PHNG(l) = ng;
    skip_text();
    reading("the group delays");
    for (Int g = 1; g <= ng; ++g) read_first_value(w.tau[ix(g)]);
    skip_text();
    for (Int g = 1; g <= ng; ++g) {
        reading("the poles of delay group " + std::to_string(g));
        w.npoles[ix(g)] = read_count(kMaxPhPoles);
        for (Int m = 1; m <= w.npoles[ix(g)]; ++m) w.hsera[ix(g)][ix(m)] = read_pole(m);
    }
    // Room for the residues and constants as written (the most they need).
    std::int64_t written = 0, kept_states = 0;
    for (Int g = 1; g <= ng; ++g) {
        written += static_cast<std::int64_t>(w.npoles[ix(g)]) * nc * nc;
        Int k = 0;
        for (Int m = 1; m <= w.npoles[ix(g)]; ++m) k += kept(w.hsera[ix(g)][ix(m)]) ? 1 : 0;
        p.PHNPH(g, l) = k;
        kept_states += static_cast<std::int64_t>(k) * nc;
    }
    require_room(p.IPHRES, written, kPhHresTerms, "propagation residues (HSERC-PH)");
    require_room(p.IPHPROP, static_cast<std::int64_t>(ng) * nc * nc, kPhPropTerms, "propagation terms (PROP-PH)");
    require_room(used_before(l).states, kept_states, kPhStateTerms, "propagation states (XHK-PH)");

    p.IPHRESW = p.IPHRES;
    reading("the propagation residues");
    skip_text();
    Int k = p.IPHPROP;
    for (Int g = 1; g <= ng; ++g) {
        for (Int c = 1; c <= nc; ++c) {
            for (Int r = 1; r <= nc; ++r) {
                p.PHPROP(++k) = 0.0;
                for (Int m = 1; m <= w.npoles[ix(g)]; ++m) {
                    const Cx res = read_complex();
                    const Cx a = w.hsera[ix(g)][ix(m)];
                    if (kept(a)) {
                        p.HRES(++p.IPHRES) = cx(res);
                    } else {
                        p.PHPROP(k) += (res / a).real();
                    }
                }
            }
        }
    }
    set_delays(rec, l, ng, nc);

    // The decay factors of the kept poles (in their order) and the residues
    // weighted for the recursion.
    for (Int g = 1; g <= ng; ++g) {
        Int m = 0;
        for (Int j = 1; j <= w.npoles[ix(g)]; ++j) {
            if (kept(w.hsera[ix(g)][ix(j)])) w.hsera[ix(g)][ix(++m)] = w.hsera[ix(g)][ix(j)];
        }
    }
    for (Int g = 1; g <= ng; ++g) {
        for (Int c = 1; c <= nc; ++c) {
            for (Int r = 1; r <= nc; ++r) {
                ++p.IPHPROP;
                for (Int m = 1; m <= p.PHNPH(g, l); ++m) {
                    const Weights wt = weights(w.hsera[ix(g)][ix(m)]);
                    p.HALPHA(m, g, l) = cx(require_finite(wt.x));
                    Complex& h = p.HRES(++p.IPHRESW);
                    p.PHPROP(p.IPHPROP) += (cx(h) * wt.lambda).real();
                    require_finite({p.PHPROP(p.IPHPROP)});
                    h = cx(require_finite(cx(h) * (wt.x * wt.lambda + wt.mu)));
                }
            }
        }
    }
}

// The constant conductance matrix of the line (in GMODE) must be finite.
void require_finite_conductance(Int nc) {
    for (Int c = 1; c <= nc; ++c) {
        for (Int r = 1; r <= nc; ++r) {
            if (!std::isfinite(s7_.GMODE(r, c))) {
                reading("the admittance fit of column " + std::to_string(c));
                refuse("its constant conductance in row " + std::to_string(r) +
                       " (D plus the weighted residues) is not finite.");
            }
        }
    }
}

}  // namespace

void read_phase_line(Record& r) {
    S7phRecord& p = s7ph_;
    if (p.IMPH >= kMaxPhLines) message(kMsgTooManyLines, kMaxPhLines);
    const Int l = ++p.IMPH;
    const Int nc = r.nc;
    const Int s = p.ILMODEPH;
    require_room(s, nc, kPhConductorSlots, "phase-domain conductor slots (NUMMODES-PH)");
    p.PHLINE(l, 1) = r.mk;
    p.PHLINE(l, 2) = r.mm;
    p.PHLINE(l, 3) = nc;
    p.INFLENGTHPH(l) = kFalse;
    p.LNAMEPH(l) = r.input_text.view();
    for (Int i = 1; i <= nc; ++i) {
        p.PHNODE(s + i, 2) = r.knodet[ix(i)];
        p.PHNODE(s + i, 1) = r.mnodet[ix(i)];
    }
    // Until its ring is laid out the line counts as one without groups.
    p.PHNG(l) = 0;
    p.PHDMAX(l) = 0;

    reading("the option and text lines and the conductor count NCOND");
    r.options = read_positional_options();  // and the first text line
    p.INFLENGTHPH(l) = to_logical(r.options.infinite);
    skip_text();
    Int ncond = 0;
    read_first_value(ncond);
    if (ncond != nc) conductor_count_mismatch(r);
    skip_text();
    read_admittance(l, nc);
    read_propagation(r, l, nc);
    require_finite_conductance(nc);

    korva_closefile__();
    std::array<Int, kMaxPhConductors> sending{};
    std::array<Int, kMaxPhConductors> receiving{};
    for (Int i = 1; i <= nc; ++i) {
        sending[ix(i)] = p.PHNODE(s + i, 2);
        receiving[ix(i)] = p.PHNODE(s + i, 1);
    }
    const auto n = static_cast<std::size_t>(nc);
    stamp_conductance(r.mk, r.mm, std::span<const Int>(sending.data(), n), std::span<const Int>(receiving.data(), n));
    p.ILMODEPH += nc;
}

}  // namespace korva::lines
