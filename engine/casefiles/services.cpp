// Argument checks for case code and models, the notice for discontinued
// components, the logical/integer/real conversions and the rounding to
// eight significant digits.
//
// Reads: NSS, NBR (int2_), NBUS (s0_), SWITCH, IEF, IET (branches_).
// Writes: nothing shared.  Check failures print on the console and end the
// run under the caller's name with mode 0; on a run resumed from a
// snapshot, after naming the snapshot (and, for a node or subsystem number,
// the record of it that case code took the number from).

#include "casefiles/services.h"

#include <charconv>
#include <cmath>
#include <system_error>
#include <string>

#include "casefiles/records.h"
#include "casefiles/routines.h"
#include "kernel/fio.h"
#include "kernel/records.h"
#include "kernel/resumed_run.h"
#include "kernel/storage_claim.h"
#include "network/records.h"

namespace korva {
namespace {

void say(fio::OutList items) { fio::write_list(io_.IUOUT, items); }
void say_fmt(const char* fmt, fio::OutList items) { fio::write_fmt(io_.IUOUT, fmt, items); }

[[noreturn]] void fail(const char* name, Len name_len) { quit(text_arg(name, name_len), 0); }

// The shortest text that reads back as `v` ("1e+30", "100").
std::string shortest(double v) {
    char text[32];
    const auto [end, ec] = std::to_chars(text, text + sizeof text, v);
    return ec == std::errc{} ? std::string(text, end) : std::to_string(v);
}

}  // namespace

Int refuse_stored_index(std::string_view routine, const void* slot, double value, Int lo, Int hi) {
    if (claims_beyond_storage()) return lo;
    const std::string who(rtrim(routine));
    say({who + ": a count or index kept in its storage is not a whole number in " + std::to_string(lo) + " .. " +
         std::to_string(hi)});
    say_fmt("(1x,a,a,g23.16)", {who, ": its value is", value});
    const StorageSlot where = storage_slot_at(slot);
    if (where.known()) {
        // On the first step of a resumed run the storage is the snapshot's.
        if (run_resumed_from_snapshot() && first_step_of_run()) {
            say_resumed_from_snapshot(std::string(where.array) + " record", where.name() + " = " + shortest(value));
        } else {
            say({who + ": it is kept in " + where.name()});
        }
    }
    quit(routine, 0);
}

void refuse_ground_terminal(std::string_view routine, std::string_view line) {
    say({line});
    say_node_from_snapshot(0);
    quit(routine, 0);
}

}  // namespace korva

using namespace korva;

extern "C" {

int korva_testssn__(const char* name, const Int* ss, Len name_len) {
    if (valid_subsystem(*ss)) return 0;
    if (*ss < 0) {
        say_fmt("('Negative Subsystem Number:',i3)", {*ss});
    } else if (*ss == 0) {
        say({"Zero Subsystem Number"});
    } else {
        say_fmt("('Current SS# (',i3,' ) is greater than max SS# ',i3)", {*ss, int2_.NSS});
    }
    say_subsystem_from_snapshot(*ss);
    fail(name, name_len);
}

int korva_testnn__(const char* name, const Int* node, const Int* ss, Len name_len) {
    korva_testssn__(name, ss, name_len);
    if (*node >= 1 && *node <= s0_.NBUS(*ss)) return 0;
    if (*node < 0) {
        say_fmt("('Negative Node Number:',i5)", {*node});
    } else if (*node == 0) {
        say({"Zero Node Number"});
    } else {
        say_fmt("('Current Node# (',i5,' ) > max Node#',i5,' in SS',i3)", {*node, s0_.NBUS(*ss), *ss});
    }
    say_node_from_snapshot(*node);
    fail(name, name_len);
}

int korva_testbrn__(const char* name, const Int* brn, const Int* ss, Len name_len) {
    korva_testssn__(name, ss, name_len);
    if (*brn >= 1 && *brn <= int2_.NBR(*ss)) return 0;
    if (*brn == 0) {
        say({"Zero Branch Number"});
    } else if (*brn > int2_.NBR(*ss)) {
        say_fmt("('Current Branch# (',i5,' ) > max Br#',i5,' in SS',i3)", {*brn, int2_.NBR(*ss), *ss});
    } else {
        say_fmt("('Negative Branch #',i5,' in SS',i3)", {*brn, *ss});
    }
    say_resumed_from_snapshot();
    fail(name, name_len);
}

int korva_testswa__(const char* name, const Int* brn, const Int* ss, Len name_len) {
    korva_testssn__(name, ss, name_len);
    // A number outside the branch arrays names no branch, and so none with
    // the switch attribute; it has no nodes to show.
    const bool exists = *brn >= 1 && *brn <= kMaxBranches;
    if (!exists || !is_true(branches_.SWITCH(*brn, *ss))) {
        say_fmt("('Branch#',i5,' does not have a switch attribute.')", {*brn});
        if (exists) {
            say_fmt("('FROM and TO Nodes: ',i5,x,i5)", {branches_.IEF(*brn, *ss), branches_.IET(*brn, *ss)});
        }
        say_resumed_from_snapshot();
        fail(name, name_len);
    }
    return 0;
}

void korva_migrate__(const char* name, Len name_len) {
    const std::string who(rtrim(text_arg(name, name_len)));
    say({who + " has been discontinued and cannot be supported"});
    say({"Please see the Migration section of the KORVA on-line help."});
    fail(name, name_len);
}

double e_btor__(const Logical* l) { return is_true(*l) ? 1.0 : 0.0; }

Logical e_rtob__(const double* x) {
    // Far from zero (or not a number) the nearest integer is non-zero; it is
    // not formed there, where it would not fit an integer.
    if (!(std::fabs(*x) < 1.0e9)) return kTrue;
    return to_logical(nint(*x) != 0);
}

Int e_btoi__(const Logical* l) { return is_true(*l) ? 1 : 0; }

Logical e_itob__(const Int* i) { return to_logical(*i != 0); }

double dclean_(const double* x) {
    double a = std::fabs(*x);
    if (!std::isfinite(a)) return *x;
    if (a > 1.0e-30) {
        // Scale by 10^-n; both steps divide or multiply by a power of ten
        // that is exact in a double (up to 10^22), so the result is the
        // double nearest to the rounded decimal value.
        const Int n = nint(std::log10(a)) - 7;
        if (n >= 0) {
            const double p = std::pow(10.0, n);
            a = nint(a / p) * p;
        } else {
            const double p = std::pow(10.0, -n);
            a = nint(a * p) / p;
        }
    }
    return *x >= 0.0 ? a : -a;
}
}

