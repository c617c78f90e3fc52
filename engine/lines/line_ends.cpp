// The lines that end at a node, for the messages of the network solution
// about that node.
//
// Reads: IM, LINEDAT, MODENODE, MODEDAT, LNAME (s7_); IMPH, PHLINE, PHNODE,
// PHYCD, LNAMEPH (s7ph_).  Writes nothing but console lines.
//
// A line end adds to the conductance matrix of its subsystem the
// characteristic conductances of the line's modes (Bergeron and modal lines)
// or the constant part of its admittance (phase-domain lines).  Where that
// is the only conductance at a node, line data with a huge surge impedance
// or a transformation that leaves a conductor out make the node's diagonal
// vanish; the message names the line and the figures it added.

#include <string>

#include "kernel/fio.h"
#include "kernel/records.h"
#include "lines/records.h"
#include "lines/routines.h"

namespace korva::lines {
namespace {

void say(fio::OutList items) { fio::write_list(io_.IUOUT, items); }

// End of a line at a node: 'k' the sending end, 'm' the receiving end.
struct End {
    char side;
    Int conductor;
};

// The end of a line of nc conductors (nodes at node_of(i, column) for
// column 2 sending, 1 receiving; subsystems mk, mm) at node n of subsystem
// ss; conductor 0 when none.
template <typename NodeOf>
End end_at(Int n, Int ss, Int mk, Int mm, Int nc, NodeOf node_of) {
    for (Int i = 1; i <= nc; ++i) {
        if (mk == ss && node_of(i, 2) == n) return {'k', i};
        if (mm == ss && node_of(i, 1) == n) return {'m', i};
    }
    return {' ', 0};
}

void say_end(std::string_view kind, Int line, const End& e, std::string_view name) {
    const std::string_view shown = rtrim(name);
    say({"The node is the " + std::string(e.side == 'k' ? "sending" : "receiving") + " end of conductor " +
         std::to_string(e.conductor) + " of " + std::string(kind) + " line " + std::to_string(line) +
         (shown.empty() ? std::string() : ": " + std::string(shown))});
}

// Bergeron and modal lines: their modes' characteristic conductances.
bool modal_lines_at(Int n, Int ss) {
    const S7Record& s = s7_;
    bool any = false;
    Int first = 0;  // mode slots of the lines before
    for (Int l = 1; l <= s.IM; ++l) {
        const Int nc = s.LINEDAT(l, 3);
        const End e = end_at(n, ss, s.LINEDAT(l, 1), s.LINEDAT(l, 2), nc,
                             [&](Int i, Int column) { return s.MODENODE(first + i, column); });
        if (e.conductor != 0) {
            say_end(s.LTYPE(l) == 1 ? "modal" : "Bergeron", l, e, s.LNAME(l).view());
            fio::Transfer t = fio::Transfer::write_list(io_.IUOUT);
            t.put(fio::Out("Characteristic conductances of its modes (S):")).put_array(&s.MODEDAT(first + 1, 8), nc);
            any = true;
        }
        first += nc;
    }
    return any;
}

// Phase-domain lines: the conductor's own constant admittance.
bool phase_lines_at(Int n, Int ss) {
    const S7phRecord& p = s7ph_;
    bool any = false;
    Int first = 0;
    for (Int l = 1; l <= p.IMPH; ++l) {
        const Int nc = p.PHLINE(l, 3);
        const End e = end_at(n, ss, p.PHLINE(l, 1), p.PHLINE(l, 2), nc,
                             [&](Int i, Int column) { return p.PHNODE(first + i, column); });
        if (e.conductor != 0) {
            say_end("phase-domain", l, e, p.LNAMEPH(l).view());
            say({"Its conductor's constant admittance (S):", p.PHYCD(e.conductor, e.conductor, l)});
            any = true;
        }
        first += nc;
    }
    return any;
}

}  // namespace

bool describe_line_ends_at(Int node, Int ss) {
    const bool modal = modal_lines_at(node, ss);
    const bool phase = phase_lines_at(node, ss);
    if (!modal && !phase) return false;
    say({"A line end whose figures are tiny leaves the node without conductance:"});
    say({"check the surge impedances and the transformation in the line's"});
    say({"constants file, and what else the drawing connects to the node."});
    return true;
}

}  // namespace korva::lines
