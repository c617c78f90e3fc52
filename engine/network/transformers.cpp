// Transformers of the network: TRANSFORMERS: sections and the history pass.
//
// A transformer is a set of up to ten coupled windings, each between two
// nodes of one subsystem.  Its trapezoidal companion model is
//   i(n) = G v(n) + h(n),  h(n) = G v(n-1) + (I - 2 G R) i(n-1),
// with G = (R + 2L/DELT)^-1 for the R-L form and G = Y DELT/2 for the
// admittance form (Y the inverse inductance matrix) and the UMEC core (Y its
// linear core admittance).  The reader stamps G into the subsystem matrix;
// the history pass forms h every step and draws it out of the from node of
// each winding.  A saturated UMEC core replaces its G in the matrix by that
// of the segments its BH curves are on while the run goes on (restamp,
// called from the core pass), and adds an offset to h (umec::history_offset).
//
// Reads: the current unit, CURKEY and LASTLINE (fnames_), DELT (s1_), the
//   node map (through the numbering routines), VNODE and TWCUR (s0_).
// Writes: s5_ and s5tap_ (every member of each transformer read), NTRF and
//   NTRFSS, the UMEC data of umec_ for a UMEC core, GM (s0_) and NZMAP
//   (fill_) of the transformer's subsystem; CHIST/CHISTD (s0_) and TRHIST/
//   TRHISTD every step; GM, GSHUNT (ideal_) and MXINV (s8_) when a UMEC
//   core changes its admittance.
//
// Refuses (numbered messages that end the run, with the last line read,
// after a line that names the transformer and its data file):
//   4 end of file inside a record; 24 a value that cannot be read (one that
//   is not a number of its kind is named on the line before), a copy
//   record with nothing to copy, a singular R + 2L/DELT, a 2L/DELT or
//   companion matrix that is not finite, UMEC data that do not fit its core
//   type; 25 more than ten windings; 26 no windings;
//   27 more than 70 transformers; 28 a node above the subsystem's node
//   count; 29 two equal nodes.  Ends in different subsystems, or both at
//   ground, abort under DSMINT.
#include "network/transformers.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <string_view>

#include "casefiles/case_reader.h"
#include "casefiles/records.h"
#include "casefiles/routines.h"
#include "kernel/fio.h"
#include "kernel/records.h"
#include "kernel/routines.h"
#include "network/records.h"
#include "network/switch_service.h"
#include "network/umec.h"
#include "network/umec_check.h"

namespace korva::transformer {

bool invert_on_diagonal(double* a, int n, int ld) {
    auto at = [a, ld](int i, int j) -> double& { return a[(i - 1) + ld * (j - 1)]; };
    for (int k = 1; k <= n; ++k) {
        const double p = at(k, k);
        if (std::fabs(p) < 1e-20) return false;
        at(k, k) = 1.0;
        for (int j = 1; j <= n; ++j) at(k, j) /= p;
        for (int i = 1; i <= n; ++i) {
            if (i == k) continue;
            const double f = at(i, k);
            if (f == 0.0) continue;
            at(i, k) = 0.0;
            for (int j = 1; j <= n; ++j) at(i, j) -= f * at(k, j);
        }
    }
    return true;
}

namespace {

// Adds `g` to row `row` at column `col` of GM in the readers' form: nothing
// at the row's own column, the row's diagonal for a ground column.
void add_coupling(Int row, Int col, double g, Int ss) {
    if (col == row) return;
    if (col == 0) {
        s0_.GM(row, row, ss) += g;
        return;
    }
    s0_.GM(row, col, ss) += g;
    fill_.NZMAP(row, col, ss) = 1;
    fill_.NZMAP(col, row, ss) = 1;
}

}  // namespace

namespace {

// The stamp of the winding admittance y(i, k) of transformer t in the
// readers' form.
template <typename Y>
void stamp_admittance(Int t, Int ss, const Y& y) {
    const Int nw = s5_.NWIND(t);
    for (Int i = 1; i <= nw; ++i) {
        const Int f = s5_.TRNFR(i, t);
        const Int to = s5_.TRNTO(i, t);
        const double own = y(i, i);
        if (f == 0 || to == 0) {
            const Int n = f + to;
            s0_.GM(n, n, ss) += own;
        } else {
            s0_.GM(f, to, ss) += own;
            s0_.GM(to, f, ss) += own;
            fill_.NZMAP(f, to, ss) = 1;
            fill_.NZMAP(to, f, ss) = 1;
        }
        for (Int k = 1; k <= nw; ++k) {
            if (k == i) continue;
            const double g = y(i, k);
            const Int kf = s5_.TRNFR(k, t);
            const Int kt = s5_.TRNTO(k, t);
            if (f != 0) {
                add_coupling(f, kf, -g, ss);
                add_coupling(f, kt, g, ss);
            }
            if (to != 0) {
                add_coupling(to, kf, g, ss);
                add_coupling(to, kt, -g, ss);
            }
        }
    }
}

// Sum of the entries of column n of GM off its diagonal.
double off_diagonal_sum(Int n, Int ss) {
    double sum = 0.0;
    for (Int r = 1; r <= s0_.NBUS(ss); ++r) {
        if (r != n) sum += s0_.GM(r, n, ss);
    }
    return sum;
}

}  // namespace

void stamp(Int t, Int ss) {
    stamp_admittance(t, ss, [t](Int i, Int k) { return s5_.TRCV(i, k, t); });
}

void restamp(Int t, Int ss, const double* change) {
    // The winding nodes, each once.
    Int nodes[2 * kMaxWindings];
    int count = 0;
    for (Int i = 1; i <= s5_.NWIND(t); ++i) {
        for (const Int n : {s5_.TRNFR(i, t), s5_.TRNTO(i, t)}) {
            if (n != 0 && std::find(nodes, nodes + count, n) == nodes + count) nodes[count++] = n;
        }
    }
    double diagonal[2 * kMaxWindings];
    double off[2 * kMaxWindings];
    for (int j = 0; j < count; ++j) {
        diagonal[j] = s0_.GM(nodes[j], nodes[j], ss);
        off[j] = off_diagonal_sum(nodes[j], ss);
    }
    stamp_admittance(t, ss, [change](Int i, Int k) { return change[(i - 1) + kMaxWindings * (k - 1)]; });
    // The stamp put on a diagonal only what joins the node to ground: that
    // is the change of its shunt; the diagonal, the sum of its column,
    // changes by the change of the column as well.
    for (int j = 0; j < count; ++j) {
        const Int n = nodes[j];
        double& d = s0_.GM(n, n, ss);
        ideal_.GSHUNT(n, ss) += d - diagonal[j];
        d += off_diagonal_sum(n, ss) - off[j];
        setmxinv_(&ss, &n, &n);
    }
}

}  // namespace korva::transformer

namespace korva {
namespace {

constexpr int kRecordLen = 2048;  // longest data line taken whole
constexpr int kCopyRecord = 888;
constexpr int kValuesPerLine = 2 * kMaxWindings;

void say(fio::OutList items) { fio::write_list(io_.IUOUT, items); }

bool key_is(std::string_view key) { return fnames_.CURKEY.equals(key); }

// The copy record (888) being read: the transformer it copies, 0 while an
// ordinary record is read.
Int g_copy_of = 0;

// The transformer being read and its data file, which the numbered messages
// do not name.
void say_record() {
    std::string what = "DSMINT: transformer " + std::to_string(s5_.NTRF);
    if (g_copy_of > 0) what += " (888: a copy of transformer " + std::to_string(g_copy_of) + ")";
    say({what + " in data file " + fio::name_of(fnames_.IUNIT) + ":"});
}

// Numbered message n (one of the input errors, which end the run) with the
// last line read.
[[noreturn]] void numbered_message(Int n, Int i1, Int i2) {
    char line[72];
    const Int unit = fnames_.IUNIT;
    getdum_(line, 72, &unit);
    const Int i3 = 0;
    const double r = 0.0;
    outmsg_(&n, &i1, &i2, &i3, &r, &r, line, 72);
    quit("DSMINT", 1);  // the messages above end the run themselves
}

// The same after the line that names the transformer and its file and,
// when given, the line that says `why`.
[[noreturn]] void input_error(Int n, Int i1, Int i2 = 0, std::string_view why = {}) {
    say_record();
    if (!why.empty()) say({why});
    numbered_message(n, i1, i2);
}

// What a transformer record describes.
enum class Form { rl, admittance, umec };

// The data line of a record: the next meaningful line, which must still
// belong to the section.
class RecordLine {
public:
    // Reads the next data line; a section keyword before it ends the run.
    static RecordLine next() {
        rdcmnt_();
        if (!key_is("TRANSFORMERS:")) {
            say({" Abrupt end of data in trafo section "});
            quit("DSMINT", 1);
        }
        return current();
    }
    // The data line that rdcmnt_ left in place.
    static RecordLine current() {
        RecordLine r;
        r.status_ = fio::read_line(fnames_.IUNIT, r.text_, kRecordLen);
        return r;
    }

    // The values of the line, read as one list-directed record: `items`,
    // then `n` doubles at `values`.  With `optional` the items from index
    // `optional` on may be missing from the record (they keep their values).
    // Message 24 (with ss) for a value that cannot be read (named when it
    // is not a number of its kind) or is missing, 4 for the end of the file.
    void read(fio::InList items, double* values, int n, Int ss, std::size_t optional = kAllRequired) const {
        if (status_ == fio::IoStatus::end) input_error(4, 0);
        if (status_ != fio::IoStatus::ok) input_error(24, ss);
        fio::Transfer tr = fio::Transfer::read_list_from(std::string_view(text_, kRecordLen));
        std::size_t got = 0;
        for (const fio::In& x : items) {
            if (tr.get(x).status() != fio::IoStatus::ok) break;
            ++got;
        }
        if (got == items.size() && n > 0) tr.get_array(values, n);
        const fio::IoStatus st = tr.finish();
        if (st == fio::IoStatus::ok) return;
        if (st == fio::IoStatus::end && got >= optional && n == 0) return;
        input_error(24, ss, 0, fio::refused_value_text("The value"));
    }

    static constexpr std::size_t kAllRequired = static_cast<std::size_t>(-1);

private:
    char text_[kRecordLen];
    fio::IoStatus status_ = fio::IoStatus::error;
};

// The subsystem-local nodes of one winding and their subsystem.
struct WindingEnds {
    Int from = 0;
    Int to = 0;
    Int ss = 0;
};

WindingEnds map_winding(Int inode, Int n1, Int n2) {
    WindingEnds w;
    korva_node__(&inode, &n1, &w.from);
    korva_node__(&inode, &n2, &w.to);
    const Int s1 = n1 != 0 ? korva_ssnum__(&inode, &n1) : 0;
    const Int s2 = n2 != 0 ? korva_ssnum__(&inode, &n2) : 0;
    if (s1 != 0 && s2 != 0 && s1 != s2) {
        say({"Xfmr Nodes are in different SS:", s1, ":", s2});
        quit("DSMINT", 1);
    }
    if (s1 == 0 && s2 == 0) {
        say({"SS for the Xfmr Nodes are not defined."});
        quit("DSMINT", 1);
    }
    w.ss = s1 != 0 ? s1 : s2;
    return w;
}

// Checks and stores the nodes of winding i of transformer t in subsystem m.
void store_winding(Int t, Int i, const WindingEnds& w, Int m) {
    if (w.ss != m) {
        // A winding of another subsystem than the transformer's first one
        // would be stamped into the wrong matrix.
        say({"Xfmr Nodes are in different SS:", m, ":", w.ss});
        quit("DSMINT", 1);
    }
    if (w.from > s0_.NBUS(m) || w.to > s0_.NBUS(m)) input_error(28, m);
    if (w.from < 0 || w.to < 0 || w.from == w.to) input_error(29, m);
    s5_.TRNFR(i, t) = w.from;
    s5_.TRNTO(i, t) = w.to;
}

// Enters transformer t in subsystem m on its first winding.
void enter_transformer(Int t, Int nw, Int m, bool negative, bool umec) {
    if (nw > kMaxWindings) input_error(25, kMaxWindings, m);
    s5_.NTRFSS(m) += 1;
    s5_.NWIND(t) = nw;
    umec_.UMFLAG(t) = umec ? 1 : 0;
    s5tap_.TRSS(t) = negative ? -m : m;
}

void clear_matrices(Int t) {
    for (Int k = 1; k <= kMaxWindings; ++k) {
        for (Int i = 1; i <= kMaxWindings; ++i) {
            s5_.TRCI(i, k, t) = 0.0;
            s5_.TRCV(i, k, t) = 0.0;
            s5tap_.TRRM(i, k, t) = 0.0;
            s5tap_.TRLM(i, k, t) = 0.0;
        }
        s5_.TRHIST(k, t) = s5_.TRHISTD(k, t) = 0.0;
        s0_.TWCUR(k, t) = s0_.TWTOT(k, t) = 0.0;
        umec_.UMINJ(k, t) = umec_.UMINJD(k, t) = 0.0;
    }
}

// G and TRCI of the R-L form from TRRM (2L/DELT) and TRLM (R).
void form_rl(Int t, Int m) {
    const Int nw = s5_.NWIND(t);
    auto& g = temp1_.TRWORK;  // first 100 values: a 10 x 10 matrix
    for (Int k = 1; k <= nw; ++k) {
        for (Int i = 1; i <= nw; ++i) g((i - 1) + kMaxWindings * (k - 1) + 1) = s5tap_.TRLM(i, k, t) + s5tap_.TRRM(i, k, t);
    }
    if (!transformer::invert_on_diagonal(g.at(1), nw, kMaxWindings)) input_error(24, m);
    for (Int k = 1; k <= nw; ++k) {
        for (Int i = 1; i <= nw; ++i) s5_.TRCV(i, k, t) = g((i - 1) + kMaxWindings * (k - 1) + 1);
    }
    for (Int k = 1; k <= nw; ++k) {
        for (Int i = 1; i <= nw; ++i) {
            double gr = 0.0;
            for (Int j = 1; j <= nw; ++j) gr += s5_.TRCV(i, j, t) * s5tap_.TRLM(j, k, t);
            s5_.TRCI(i, k, t) = (i == k ? 1.0 : 0.0) - 2.0 * gr;
        }
    }
}

// Message 24 for transformer t of subsystem m, whose data give no finite
// companion model, after a line that says so.
[[noreturn]] void refuse_companion(Int t, Int m) {
    say({"Transformer ", t, " in SS ", m, " of data file " + fio::name_of(fnames_.IUNIT)});
    say({"has values too large or too small for the time step:"});
    say({"its companion conductances or history factors are not finite."});
    numbered_message(24, m, 0);
}

// G := Y DELT/2 for the admittance and UMEC forms, Y in TRRM on entry.
void form_admittance(Int t) {
    const Int nw = s5_.NWIND(t);
    for (Int k = 1; k <= nw; ++k) {
        for (Int i = 1; i <= nw; ++i) {
            const double g = s5tap_.TRRM(i, k, t) * s1_.DELT / 2.0;
            s5tap_.TRRM(i, k, t) = g;
            s5tap_.TRLM(i, k, t) = 0.0;
            s5_.TRCV(i, k, t) = g;
            s5_.TRCI(i, k, t) = i == k ? 1.0 : 0.0;
        }
    }
}

// The line of winding i of transformer t (of nw windings): its nodes are
// mapped and stored; on the first winding the transformer is entered in
// the subsystem of its nodes, which m takes.  Returns the line for its
// values.
RecordLine winding_line(Int inode, Int t, Int i, Int nw, bool negative, bool umec, Int& m) {
    RecordLine line = RecordLine::next();
    Int n1 = 0;
    Int n2 = 0;
    line.read({n1, n2}, nullptr, 0, m);
    const WindingEnds w = map_winding(inode, n1, n2);
    if (i == 1) {
        m = w.ss;
        enter_transformer(t, nw, m, negative, umec);
    }
    store_winding(t, i, w, m);
    return line;
}

// Record 888: transformer t takes the windings, form and matrices of t - 1
// (and, for a UMEC core, its core data); only its nodes are read.  Its
// subsystem is that of its own nodes; until they are read, a message names
// the subsystem of the transformer it copies.
void read_copy(Int inode, Int t) {
    if (t < 2) input_error(24, 0, 0, "A copy record (888) copies the transformer before it; there is none.");
    const Int p = t - 1;
    g_copy_of = p;
    const Int nw = s5_.NWIND(p);
    const bool negative = s5tap_.TRSS(p) < 0;
    const bool umec = umec_.UMFLAG(p) == 1;
    Int m = std::abs(s5tap_.TRSS(p));
    for (Int i = 1; i <= nw; ++i) winding_line(inode, t, i, nw, negative, umec, m);
    for (Int k = 1; k <= kMaxWindings; ++k) {
        for (Int i = 1; i <= kMaxWindings; ++i) {
            s5tap_.TRRM(i, k, t) = s5tap_.TRRM(i, k, p);
            s5tap_.TRLM(i, k, t) = s5tap_.TRLM(i, k, p);
            s5_.TRCV(i, k, t) = s5_.TRCV(i, k, p);
            s5_.TRCI(i, k, t) = s5_.TRCI(i, k, p);
        }
    }
    if (umec) umec::copy_core(p, t);
    transformer::stamp(t, m);
}

// One transformer record after its header.
void read_windings(Int inode, Int t, Int nw, Form form, bool negative) {
    Int m = 0;
    for (Int i = 1; i <= nw; ++i) {
        const RecordLine line = winding_line(inode, t, i, nw, negative, form == Form::umec, m);
        Int n1 = 0;
        Int n2 = 0;
        double v[kValuesPerLine] = {};
        switch (form) {
            case Form::rl:
                line.read({n1, n2}, v, 2 * i, m);
                for (Int k = 1; k <= i; ++k) {
                    const double r = v[2 * (k - 1)];
                    const double rl = 2.0 * v[2 * (k - 1) + 1] / s1_.DELT;
                    if (!std::isfinite(rl)) refuse_companion(t, m);
                    s5tap_.TRLM(i, k, t) = s5tap_.TRLM(k, i, t) = r;
                    s5tap_.TRRM(i, k, t) = s5tap_.TRRM(k, i, t) = rl;
                }
                break;
            case Form::admittance:
                line.read({n1, n2}, v, i, m);
                for (Int k = 1; k <= i; ++k) s5tap_.TRRM(i, k, t) = s5tap_.TRRM(k, i, t) = v[k - 1];
                break;
            case Form::umec:
                line.read({n1, n2}, v, 2, m);
                umec_.UMTURN(i, t) = v[0];
                umec_.UMPLK(i, t) = v[1];
                break;
        }
    }

    switch (form) {
        case Form::rl: form_rl(t, m); break;
        case Form::admittance: form_admittance(t); break;
        case Form::umec: {
            umec::CoreLines core;
            RecordLine::next().read({}, core.geometry, umec::kGeometryValues, m);
            RecordLine::next().read({core.mu, core.bh_on}, nullptr, 0, m);
            RecordLine::next().read({}, core.bh, 2 * kBhPoints, m);
            RecordLine::next().read({core.spare, core.branches, core.type}, nullptr, 0, m);
            if (!umec::enter_core(t, core)) input_error(24, m);
            double y[kMaxWindings * kMaxWindings] = {};
            if (!umec::initial_admittance(t, y)) input_error(24, m);
            for (Int k = 1; k <= nw; ++k) {
                for (Int i = 1; i <= nw; ++i) s5tap_.TRRM(i, k, t) = y[(i - 1) + kMaxWindings * (k - 1)];
            }
            form_admittance(t);
            break;
        }
    }
    // The check a snapshot's transformer gets too.
    if (umec::companion_fault(t)) refuse_companion(t, m);
    transformer::stamp(t, m);
}

// One transformer record, its header being the data line in place.
void read_transformer(Int inode) {
    Int imu = 0;
    Int indm = 0;
    s5_.NTRF += 1;  // counted first, so that a header that cannot be read names its own transformer
    RecordLine::current().read({imu, indm}, nullptr, 0, 0, 1);
    if (s5_.NTRF > kMaxTransformers) input_error(27, kMaxTransformers);
    const Int t = s5_.NTRF;
    clear_matrices(t);
    umec_.UMFLAG(t) = 0;
    if (imu == kCopyRecord) {
        read_copy(inode, t);
        g_copy_of = 0;
        return;
    }
    // No subsystem is known before the first winding.
    if (imu == 0) input_error(26, 0);
    const bool umec = indm == 1;
    const Form form = umec ? Form::umec : (imu < 0 ? Form::admittance : Form::rl);
    read_windings(inode, t, std::abs(imu), form, imu < 0 || umec);
}

}  // namespace
}  // namespace korva

using namespace korva;

extern "C" {

int dsmint_(const Int* inode) {
    g_copy_of = 0;  // a run ended inside a copy record leaves it set
    for (;;) {
        rdcmnt_();
        if (!key_is("TRANSFORMERS:")) return 0;
        read_transformer(*inode);
    }
}

int dsmdyn_(const Int* ss_arg) {
    const Int ss = *ss_arg;
    for (Int i = 1; i <= s0_.NBUS(ss); ++i) {
        s0_.CHISTD(i, ss) = s0_.CHIST(i, ss);
        s0_.CHIST(i, ss) = 0.0;
    }
    Int count = 0;
    for (Int t = 1; t <= s5_.NTRF; ++t) {
        if (std::abs(s5tap_.TRSS(t)) != ss) continue;
        if (++count > s5_.NTRFSS(ss)) {
            say({"ERROR during solution of transformers!"});
            say({"Transformer Subsystem Numbers are mis-aligned!"});
            quit("DSMDYN", 0);
        }
        const Int nw = s5_.NWIND(t);
        double v[kMaxWindings + 1];
        double c[kMaxWindings + 1];
        for (Int i = 1; i <= nw; ++i) {
            const Int f = s5_.TRNFR(i, t);
            const Int to = s5_.TRNTO(i, t);
            v[i] = (f != 0 ? s0_.VNODE(f, ss) : 0.0) - (to != 0 ? s0_.VNODE(to, ss) : 0.0);
            c[i] = s0_.TWCUR(i, t);
        }
        if (umec_.UMFLAG(t) == 1) {
            Int tt = t;
            injcal_(&ss, &tt);
        }
        const bool umec = umec_.UMFLAG(t) == 1;
        for (Int i = 1; i <= nw; ++i) {
            double h = 0.0;
            for (Int k = 1; k <= nw; ++k) h += s5_.TRCV(i, k, t) * v[k] + s5_.TRCI(i, k, t) * c[k];
            if (umec) h += umec::history_offset(t, i);
            s5_.TRHISTD(i, t) = s5_.TRHIST(i, t);
            s5_.TRHIST(i, t) = h;
            const double out = h + umec_.UMINJ(i, t);
            const Int f = s5_.TRNFR(i, t);
            const Int to = s5_.TRNTO(i, t);
            if (f != 0) s0_.CHIST(f, ss) += out;
            if (to != 0) s0_.CHIST(to, ss) -= out;
        }
    }
    return 0;
}
}
