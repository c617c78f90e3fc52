// The switch service (see switch_service.h).
//
// Reads:  NSS, NBR (int2_), NBUS, VNODE (s0_), IEF, IET, CBR, SWITCH
//         (branches_), GIDEAL (ideal_).
// Writes: MXINV (s8_); for a switching branch GEQ, GEQON, GEQOFF, EBR, EBRD,
//         EBRON, EBROFF, SWLVL, SOURCE, OPENBR, IDEALBR (branches_), IORV and
//         SWFRAC (int1_), IDEALSS (s0_).

#include "network/switch_service.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string_view>

#include "casefiles/routines.h"
#include "casefiles/services.h"
#include "kernel/fio.h"
#include "kernel/records.h"
#include "network/records.h"

namespace korva {
namespace {

constexpr double kNoSource = 1e-20;  // |EBR| at or below this is no source
constexpr double kNoEvent = 1.5;     // SWFRAC of a branch without a pending event

double vnode(Int n, Int ss) { return n == 0 ? 0.0 : s0_.VNODE(n, ss); }

void say(fio::OutList items) { fio::write_list(io_.IUOUT, items); }

// The shorter of the ON and OFF resistances that still counts as a
// resistance; below it a closed switch is ideal.
double ideal_limit(Int ss) { return 1.0 / ideal_.GIDEAL(ss); }

// Puts checked branch b of subsystem ss into one of its two states.
void set_state(Int ss, Int b, bool closed, Int iorv, double level) {
    auto& br = branches_;
    br.OPENBR(b, ss) = to_logical(!closed);
    br.GEQ(b, ss) = closed ? br.GEQON(b, ss) : br.GEQOFF(b, ss);
    const double e = closed ? br.EBRON(b, ss) : br.EBROFF(b, ss);
    br.EBR(b, ss) = e;
    // The source steps with the switching instead of ramping across it.
    br.EBRD(b, ss) = e;
    br.SOURCE(b, ss) = to_logical(std::fabs(e) > kNoSource);
    int1_.IORV(b, ss) = iorv;
    br.SWLVL(b, ss) = level;
    if (!closed) {
        br.IDEALBR(b, ss) = kFalse;
    } else if (br.GEQON(b, ss) == 0.0) {
        // Taken into the ideal-branch elimination at the next
        // triangularisation, which runs only for subsystems marked as
        // holding ideal branches.  An ON state made ideal after set-up (a
        // breaker given new resistances on a snapshot start) is marked here.
        br.IDEALBR(b, ss) = kTrue;
        s0_.IDEALSS(ss) = kTrue;
    }
    Int n1 = br.IEF(b, ss);
    Int n2 = br.IET(b, ss);
    setmxinv_(&ss, &n1, &n2);
}

constexpr std::array<std::string_view, 6> kDeviceNames = {
    "Diode:      ", "Thyristor   ", "GTO:        ", "IGBT:       ", "MOSFET:     ", "Transistor: "};
constexpr std::string_view kOtherDeviceName = "PESwitch:   ";

std::string_view device_name(Int kind) {
    return kind >= 0 && kind < static_cast<Int>(kDeviceNames.size()) ? kDeviceNames[static_cast<std::size_t>(kind)]
                                                                       : kOtherDeviceName;
}

}  // namespace

void check_switch_branch(std::string_view routine, Int ss, Int brn) {
    Int b = branch_magnitude(brn);
    const Len len = static_cast<Len>(routine.size());
    korva_testbrn__(routine.data(), &b, &ss, len);
    korva_testswa__(routine.data(), &b, &ss, len);
}

}  // namespace korva

using namespace korva;

extern "C" {

int setmxinv_(const Int* ss, const Int* n1, const Int* n2) {
    check_subsystem("SETMXINV", *ss);
    check_node("SETMXINV", *n1, *ss);
    check_node("SETMXINV", *n2, *ss);
    // Both ends at ground give 0, which the triangularisation repairs.
    const Int n = *n2 == 0 ? *n1 : *n1 == 0 ? *n2 : std::min(*n1, *n2);
    Int& mxinv = s8_.MXINV(*ss);
    if (n < mxinv) mxinv = n;
    return 0;
}

double vbranch_(const Int* ss, const Int* brn) {
    check_branch("VBRANCH", *brn, *ss);
    return vnode(branches_.IEF(*brn, *ss), *ss) - vnode(branches_.IET(*brn, *ss), *ss);
}

double cbranch_(const Int* ss, const Int* brn) {
    check_branch("CBRANCH", *brn, *ss);
    return branches_.CBR(*brn, *ss);
}

int korva_initswbr__(const Int* ss_arg, const Int* brn, const double* ron, const double* roff, const double* eon,
                     const double* eoff, const char* procname, Len procname_len) {
    const Int ss = *ss_arg;
    const Int b = branch_magnitude(*brn);
    const std::string_view caller = text_arg(procname, procname_len);
    check_switch_branch(caller, ss, b);
    if (*roff <= *ron) {
        say({"OFF resistance of switch must be larger than ON res."});
        quit(caller, 0);
    }
    const double limit = ideal_limit(ss);
    if (*roff < limit) {
        say({"OFF resistance of switch must be > ", limit});
        quit(caller, 0);
    }

    auto& br = branches_;
    br.GEQOFF(b, ss) = 1.0 / *roff;
    br.EBRON(b, ss) = -*eon;
    br.EBROFF(b, ss) = -*eoff;
    br.SWLVL(b, ss) = 0.0;
    int1_.SWFRAC(b, ss) = kNoEvent;
    br.IDEALBR(b, ss) = kFalse;
    set_state(ss, b, false, kCheckByModel, 0.0);
    if (std::fabs(*ron) < limit) {
        br.GEQON(b, ss) = 0.0;
        s0_.IDEALSS(ss) = kTrue;
    } else {
        br.GEQON(b, ss) = 1.0 / *ron;
    }
    return 0;
}

int korva_turnon__(const Int* ss, const Int* brn, const Int* iorv, const double* level) {
    const Int b = branch_magnitude(*brn);
    check_branch("TURNON", b, *ss);
    set_state(*ss, b, true, *iorv, *level);
    return 0;
}

int korva_turnoff__(const Int* ss, const Int* brn, const Int* iorv, const double* level) {
    const Int b = branch_magnitude(*brn);
    check_branch("TURNOFF", b, *ss);
    set_state(*ss, b, false, *iorv, *level);
    return 0;
}

int korva_switchname__(const Int* kind, char* name, Len name_len) {
    const std::string_view text = device_name(*kind);
    const std::size_t n = name_len > 0 ? static_cast<std::size_t>(name_len) : 0;
    const std::size_t k = std::min(n, text.size());
    std::memcpy(name, text.data(), k);
    std::memset(name + k, ' ', n - k);
    return 0;
}

int korva_safety_msg__(double* count, const Int* kind, const Int* brn, const Int* ss) {
    if (*count >= 2.0) return 0;
    *count += 1.0;
    const std::string_view name = device_name(*kind);
    if (*count >= 2.0) {
        fio::write_fmt(io_.IUOUT, "(a12,'Safety off: SS# ',i2,'   Br# ',i4,' (Multiple)')", {name, *ss, *brn});
    } else {
        fio::write_fmt(io_.IUOUT, "(a12,'Safety off: SS# ',i2,'   Br# ',i4)", {name, *ss, *brn});
    }
    return 0;
}

int thyr25_(const Int*, const Int*, const Int*, const double*, const double*, const Int*, const double*,
            const double*, const double*, const double*, const double*, const double*) {
    constexpr std::string_view name = "THYR25";
    korva_migrate__(name.data(), static_cast<Len>(name.size()));
}
}
