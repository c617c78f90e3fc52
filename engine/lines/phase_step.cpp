// The per-step model of the frequency-dependent phase-domain lines.
//
// Reads: VNODE (s0_), the constants of s7ph_.
// Writes: the states of s7ph_ (ring buffers and pointers, convolution
// states, history currents, propagated terms), CSRC at the line terminals.
//
// Each line owns NC consecutive rings of PHDMAX + 1 entries in TWBUFPH, one
// per conductor.  The current entering each end (the constant conductance
// matrix times the end voltages, less the history current) plus the
// propagated term of the previous step is written into the conductor's
// ring; each delay group reads it back at the far end after its travel
// time, blended by its fraction, and passes it through its poles.  The
// running indices into PHPROP, HRES, HSTK/HSTM and YCRES advance in the
// orders in which the line input filled those arrays.

#include <array>
#include <complex>

#include "lines/line_models.h"
#include "lines/records.h"
#include "network/records.h"

namespace korva::lines {
namespace {

struct Running {
    Int buffer = 0;  // ring base of the line
    Int slot = 0;    // conductor slots
    Int prop = 0;    // PHPROP
    Int hres = 0;    // HRES
    Int state = 0;   // HSTK, HSTM
    Int ycres = 0;   // YCRES
};

template <typename F>
void for_each_phase_line(F&& f) {
    Running r;
    for (Int l = 1; l <= s7ph_.IMPH; ++l) {
        f(l, r);
        const Int nc = s7ph_.PHLINE(l, 3);
        r.buffer += (s7ph_.PHDMAX(l) + 1) * nc;
        r.slot += nc;
    }
}

void advance_line(Int l, Running& run) {
    S7phRecord& p = s7ph_;
    const Int mk = p.PHLINE(l, 1);
    const Int mm = p.PHLINE(l, 2);
    const Int nc = p.PHLINE(l, 3);
    const Int ring = p.PHDMAX(l) + 1;
    const Int ng = p.PHNG(l);
    auto nk = [&p, &run](Int j) { return p.PHNODE(run.slot + j, 2); };
    auto nm = [&p, &run](Int j) { return p.PHNODE(run.slot + j, 1); };
    auto base = [&run, ring](Int c) { return run.buffer + (c - 1) * ring; };

    // 1. Ring positions.
    std::array<Int, kMaxPhGroups + 1> previous{};
    Int& ptr = p.PHPTR(l);
    ptr = ptr + 1 > ring ? 1 : ptr + 1;
    for (Int g = 1; g <= ng; ++g) {
        previous[g] = p.PHPOS(g, l);
        Int pos = ptr - p.PHDELAY(l, g) + 1;
        if (pos < 1) pos += ring;
        p.PHPOS(g, l) = pos;
    }

    // 2. and 3. End currents into the rings.
    for (Int r = 1; r <= nc; ++r) {
        double ik = -p.PHIK(r, l);
        double im = -p.PHIM(r, l);
        for (Int c = 1; c <= nc; ++c) {
            ik += p.PHYCD(r, c, l) * s0_.VNODE(nk(c), mk);
            im += p.PHYCD(r, c, l) * s0_.VNODE(nm(c), mm);
        }
        p.PHIK(r, l) = 0.0;
        p.PHIM(r, l) = 0.0;
        p.TWBUFPH(base(r) + ptr, 1) = ik + p.PHHK(r, l);
        p.TWBUFPH(base(r) + ptr, 2) = im + p.PHHM(r, l);
        p.PHHK(r, l) = 0.0;
        p.PHHM(r, l) = 0.0;
    }

    // 4. Propagation through the delay groups.
    for (Int g = 1; g <= ng; ++g) {
        const double e = p.PHEPS(l, g);
        const Int npole = p.PHNPH(g, l);
        for (Int c = 1; c <= nc; ++c) {
            const Int o = base(c) + previous[g];
            const Int n = base(c) + p.PHPOS(g, l);
            const double ik = p.TWBUFPH(n, 2) + e * (p.TWBUFPH(o, 2) - p.TWBUFPH(n, 2));
            const double im = p.TWBUFPH(n, 1) + e * (p.TWBUFPH(o, 1) - p.TWBUFPH(n, 1));
            for (Int m = 1; m <= npole; ++m) {
                const Int h = run.state + m;
                const std::complex<double> alpha = cx(p.HALPHA(m, g, l));
                p.HSTK(h) = cx(alpha * cx(p.HSTK(h)) + p.PHPREVK(c, g, l));
                p.HSTM(h) = cx(alpha * cx(p.HSTM(h)) + p.PHPREVM(c, g, l));
            }
            p.PHPREVK(c, g, l) = ik;
            p.PHPREVM(c, g, l) = im;
            for (Int r = 1; r <= nc; ++r) {
                const double k0 = p.PHPROP(++run.prop);
                p.PHHK(r, l) += k0 * ik;
                p.PHHM(r, l) += k0 * im;
                for (Int m = 1; m <= npole; ++m) {
                    const std::complex<double> res = cx(p.HRES(++run.hres));
                    p.PHHK(r, l) += (res * cx(p.HSTK(run.state + m))).real();
                    p.PHHM(r, l) += (res * cx(p.HSTM(run.state + m))).real();
                }
            }
            run.state += npole;
        }
    }

    // 5. Nothing returns on an infinite line.
    if (is_true(p.INFLENGTHPH(l))) {
        for (Int r = 1; r <= nc; ++r) p.PHHK(r, l) = p.PHHM(r, l) = 0.0;
    }

    // 6. and 7. Admittance convolution and history currents.
    for (Int c = 1; c <= nc; ++c) {
        for (Int m = 1; m <= p.PHNPYC(c, l); ++m) {
            const std::complex<double> alpha = cx(p.YCALPHA(m, c, l));
            p.YCSTK(m, c, l) = cx(alpha * cx(p.YCSTK(m, c, l)) + s0_.VNODE(nk(c), mk));
            p.YCSTM(m, c, l) = cx(alpha * cx(p.YCSTM(m, c, l)) + s0_.VNODE(nm(c), mm));
        }
    }
    for (Int c = 1; c <= nc; ++c) {
        for (Int r = 1; r <= nc; ++r) {
            for (Int m = 1; m <= p.PHNPYC(c, l); ++m) {
                const std::complex<double> y = cx(p.YCRES(++run.ycres));
                p.PHIK(r, l) -= (y * cx(p.YCSTK(m, c, l))).real();
                p.PHIM(r, l) -= (y * cx(p.YCSTM(m, c, l))).real();
            }
        }
    }
    for (Int r = 1; r <= nc; ++r) {
        p.PHIK(r, l) += 2.0 * p.PHHK(r, l);
        p.PHIM(r, l) += 2.0 * p.PHHM(r, l);
    }

    // 8. Injection.
    for (Int j = 1; j <= nc; ++j) {
        s0_.CSRC(nk(j), mk) += p.PHIK(j, l);
        s0_.CSRC(nm(j), mm) += p.PHIM(j, l);
    }
}

}  // namespace

void clear_phase_terminals() {
    for_each_phase_line([](Int l, Running& r) {
        const S7phRecord& p = s7ph_;
        for (Int j = 1; j <= p.PHLINE(l, 3); ++j) {
            s0_.CSRC(p.PHNODE(r.slot + j, 2), p.PHLINE(l, 1)) = 0.0;
            s0_.CSRC(p.PHNODE(r.slot + j, 1), p.PHLINE(l, 2)) = 0.0;
        }
    });
}

void advance_phase_lines() { for_each_phase_line(advance_line); }

}  // namespace korva::lines
