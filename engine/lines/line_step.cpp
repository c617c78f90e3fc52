// The per-step line models: every Bergeron and frequency-dependent modal
// line, then every phase-domain line, advanced by one step before the
// subsystems are solved.
//
// Reads: VNODE (s0_), the constants of s7_ and s7ph_, DATAINIT (s1_), NSS
// (int2_), NBUS (s0_).
// Writes: the per-step members of s7_ (PROPPOLE columns 1-2, SURGPOLE
// columns 3-4, MODEDAT columns 1-6 and 10-13, TWBUF, MODEINT column 4),
// CSRC at the line terminals and, on the first step of a run from the data
// files, CSRCD.
//
// Each mode owns a ring of N slots in TWBUF (its travel time in whole
// steps), the modes' rings following each other in mode order.  Slot Q
// (the one before the pointer P) is written every call; slot P holds what
// was written N - 1 calls earlier, and the fraction e of the travel time
// beyond N steps blends it with the value written N calls earlier.
// No allocation and no division: every coefficient was set up with the
// line.

#include <complex>

#include "lines/line_models.h"
#include "lines/records.h"
#include "lines/routines.h"
#include "kernel/records.h"
#include "network/records.h"

namespace korva::lines {
namespace {

// The nodes of a line's conductors and its transformation block.
struct ModalLine {
    Int line;
    Int mk, mm, nc;
    Int first;  // first mode slot minus one
    Int t;      // TI block offset
    double T(Int k, Int j) const { return s7_.TI(t + (j - 1) * nc + k); }
    Int sending(Int j) const { return s7_.MODENODE(first + j, 2); }
    Int receiving(Int j) const { return s7_.MODENODE(first + j, 1); }
};

// Offsets into the running arrays, advanced exactly as at set-up.
struct Offsets {
    Int mode = 0;  // mode slots
    Int term = 0;  // TI
    Int zc = 0;    // SURGPOLE
    Int prop = 0;  // PROPPOLE
    Int buffer = 0;
};

template <typename F>
void for_each_modal_line(F&& f) {
    Offsets o;
    for (Int l = 1; l <= s7_.IM; ++l) {
        const Int nc = s7_.LINEDAT(l, 3);
        const ModalLine ml{l, s7_.LINEDAT(l, 1), s7_.LINEDAT(l, 2), nc, o.mode, o.term};
        f(ml, o);
        o.mode += nc;
        o.term += nc * nc;
    }
}

void clear_modal_terminals() {
    for_each_modal_line([](const ModalLine& ml, Offsets&) {
        for (Int j = 1; j <= ml.nc; ++j) {
            s0_.CSRC(ml.sending(j), ml.mk) = 0.0;
            s0_.CSRC(ml.receiving(j), ml.mm) = 0.0;
        }
    });
}

// One mode of a frequency-dependent modal line: the history currents of
// both ends into MODEDAT columns 3 and 4.
void advance_fd_mode(Int q, bool infinite, double vk, double vm, Int b, Int p, Int qs, Offsets& o) {
    S7Record& s = s7_;
    auto tw = [&s, b](Int slot, int col) -> double& { return s.TWBUF(b + slot, col); };
    const double g = s.MODEDAT(q, 8);
    const double e = s.MODEDAT(q, 9);
    const double ktemp = tw(qs, 3);
    const double mtemp = tw(qs, 4);
    tw(qs, 3) = vk;
    tw(qs, 4) = vm;
    double bk = 0.0;
    double bm = 0.0;
    const Int nprop = s.MODEINT(q, 2);
    if (!infinite) {
        const double fk = 2.0 * (tw(p, 3) + e * (ktemp - tw(p, 3))) - (tw(p, 1) + e * (s.MODEDAT(q, 10) - tw(p, 1)));
        const double fm = 2.0 * (tw(p, 4) + e * (mtemp - tw(p, 4))) - (tw(p, 2) + e * (s.MODEDAT(q, 12) - tw(p, 2)));
        const double a0 = s.MODEDAT(q, 7);
        bk = a0 * fm;
        bm = a0 * fk;
        for (Int k = 1; k <= nprop; ++k) {
            const Int a = o.prop + k;
            const std::complex<double> decay = cx(s.PROPPOLE(a, 3));
            const std::complex<double> w_new = cx(s.PROPPOLE(a, 4));
            const std::complex<double> w_old = cx(s.PROPPOLE(a, 5));
            const std::complex<double> xk = decay * cx(s.PROPPOLE(a, 1)) + w_new * fm + w_old * s.MODEDAT(q, 13);
            const std::complex<double> xm = decay * cx(s.PROPPOLE(a, 2)) + w_new * fk + w_old * s.MODEDAT(q, 11);
            s.PROPPOLE(a, 1) = cx(xk);
            s.PROPPOLE(a, 2) = cx(xm);
            bk += xk.real();
            bm += xm.real();
        }
        s.MODEDAT(q, 10) = tw(p, 1);
        s.MODEDAT(q, 12) = tw(p, 2);
        tw(p, 1) = bk;
        tw(p, 2) = bm;
        s.MODEDAT(q, 11) = fk;
        s.MODEDAT(q, 13) = fm;
    }
    o.prop += nprop;

    const double ck = s.MODEDAT(q, 3) - g * vk;
    const double cm = s.MODEDAT(q, 4) - g * vm;
    double ek = bk;
    double em = bm;
    const Int nzc = s.MODEINT(q, 1);
    for (Int k = 1; k <= nzc; ++k) {
        const Int z = o.zc + k;
        const std::complex<double> w = cx(s.SURGPOLE(z, 1));
        const std::complex<double> f = cx(s.SURGPOLE(z, 2));
        const std::complex<double> xk = ((cx(s.SURGPOLE(z, 3)) - ck) * w) * f;
        const std::complex<double> xm = ((cx(s.SURGPOLE(z, 4)) - cm) * w) * f;
        s.SURGPOLE(z, 3) = cx(xk);
        s.SURGPOLE(z, 4) = cx(xm);
        ek += (xk * w).real();
        em += (xm * w).real();
    }
    o.zc += nzc;
    s.MODEDAT(q, 3) = g * ek;
    s.MODEDAT(q, 4) = g * em;
}

// One mode of a Bergeron line.
void advance_bergeron_mode(Int q, Int line, bool first_mode, bool infinite, double vk, double vm, Int b, Int p,
                           Int qs) {
    S7Record& s = s7_;
    if (infinite) {
        s.MODEDAT(q, 3) = 0.0;
        s.MODEDAT(q, 4) = 0.0;
        return;
    }
    auto tw = [&s, b](Int slot, int col) -> double& { return s.TWBUF(b + slot, col); };
    const double g = s.MODEDAT(q, 8);
    const double e = s.MODEDAT(q, 9);
    const double h = 2.0 * s.MODEDAT(q, 10) - 1.0;
    const double mtemp = tw(qs, 2);
    const double ktemp = tw(qs, 1);
    tw(qs, 2) = (1.0 + h) * g * vm - h * s.MODEDAT(q, 4);
    tw(qs, 1) = (1.0 + h) * g * vk - h * s.MODEDAT(q, 3);
    const double am = tw(p, 2) + e * (mtemp - tw(p, 2));
    const double ak = tw(p, 1) + e * (ktemp - tw(p, 1));

    const double w = s.LFILT(line);
    s.MODEDAT(q, 6) += w * (am - s.MODEDAT(q, 6));
    s.MODEDAT(q, 5) += w * (ak - s.MODEDAT(q, 5));
    const double aom = s.MODEDAT(q, 6);
    const double aok = s.MODEDAT(q, 5);
    const double hm = am - aom;
    const double hk = ak - aok;
    const double ik = hk * s.MODEDAT(q, 13) + hm * s.MODEDAT(q, 12) + aok * s.MODEDAT(q, 11) + aom * s.MODEDAT(q, 10);
    const double im = hm * s.MODEDAT(q, 13) + hk * s.MODEDAT(q, 12) + aom * s.MODEDAT(q, 11) + aok * s.MODEDAT(q, 10);

    const double shape = s.FSHAPE(first_mode ? 1 : 2, line);
    s.MODEDAT(q, 4) += shape * (im - s.MODEDAT(q, 4));
    s.MODEDAT(q, 3) += shape * (ik - s.MODEDAT(q, 3));
}

void advance_modal_lines() {
    for_each_modal_line([](const ModalLine& ml, Offsets& o) {
        S7Record& s = s7_;
        const bool infinite = is_true(s.INFLENGTH(ml.line));
        const bool fd = s.LTYPE(ml.line) == 1;
        for (Int i = 1; i <= ml.nc; ++i) {
            const Int q = ml.first + i;
            double vk = 0.0;
            double vm = 0.0;
            for (Int j = 1; j <= ml.nc; ++j) {
                vk += ml.T(i, j) * s0_.VNODE(ml.sending(j), ml.mk);
                vm += ml.T(i, j) * s0_.VNODE(ml.receiving(j), ml.mm);
            }
            const Int n = s.MODEINT(q, 3);
            Int& p = s.MODEINT(q, 4);
            const Int qs = p - 1 < 1 ? n : p - 1;
            if (fd) {
                advance_fd_mode(q, infinite, vk, vm, o.buffer, p, qs, o);
            } else {
                advance_bergeron_mode(q, ml.line, i == 1, infinite, vk, vm, o.buffer, p, qs);
            }
            p = p + 1 > n ? 1 : p + 1;
            o.buffer += n;
        }
        for (Int j = 1; j <= ml.nc; ++j) {
            double ik = 0.0;
            double im = 0.0;
            for (Int i = 1; i <= ml.nc; ++i) {
                ik += ml.T(i, j) * s.MODEDAT(ml.first + i, 3);
                im += ml.T(i, j) * s.MODEDAT(ml.first + i, 4);
            }
            s0_.CSRC(ml.sending(j), ml.mk) += ik;
            s0_.CSRC(ml.receiving(j), ml.mm) += im;
        }
        if (fd) {
            for (Int i = 1; i <= ml.nc; ++i) {
                const Int q = ml.first + i;
                s.MODEDAT(q, 5) = s.MODEDAT(q, 3);
                s.MODEDAT(q, 6) = s.MODEDAT(q, 4);
                s.MODEDAT(q, 1) = s0_.VNODE(ml.sending(i), ml.mk);
                s.MODEDAT(q, 2) = s0_.VNODE(ml.receiving(i), ml.mm);
            }
        }
    });
}

}  // namespace
}  // namespace korva::lines

using namespace korva;

extern "C" int dsldyn_() {
    lines::clear_modal_terminals();
    lines::clear_phase_terminals();
    lines::advance_modal_lines();
    lines::advance_phase_lines();
    // On the first step of a run from the data files the lines' injections
    // have no previous step: they count as their own.  A run resumed from a
    // snapshot has the previous step's injections in CSRCD, as the run that
    // wrote the snapshot left them; the step's start solution needs those.
    if (is_true(s1_.DATAINIT)) {
        for (Int m = 1; m <= int2_.NSS; ++m) {
            for (Int n = 1; n <= s0_.NBUS(m); ++n) int4_.CSRCD(n, m) = s0_.CSRC(n, m);
        }
    }
    return 0;
}

extern "C" Int gettrnp_(const Int* n, const Int* offs, const Int* j, const Int* i) {
    const Int size = *n;
    Int p = (*i - 1) * size + *j;
    if (*i < 1 || *i > size || *j < 1 || *j > size) p = size * size + 1;
    Int sum = *offs;
    for (Int k = 1; k <= p - 1; ++k) {
        const Int at = *offs + k;
        if (at >= 1 && at <= korva::kTransforms) sum += s7_.NTPOLE(at);
    }
    return sum;
}
