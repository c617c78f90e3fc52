// One time step and the storage discipline around it.
//
// Order of a step: resets before the network side, the case's network-side
// routine, the diagonal completion on the first step of a data start, the
// network solution and the check that it is finite, output files when due,
// resets before the output side, the case's output-side routine, the
// dimension check on the first step of a run and the pointer check every
// step.
//
// Writes: the storage pointers of s2_, storage_, nivlov3_, radiolinks_, the
// Norton accumulators of s0_, UPDSTEP of s4_, MAINPASS and LASTRUN, the usage
// figures of ndim_; GM and GSHUNT on the diagonal completion.

#include <array>
#include <string>

#include "casefiles/records.h"
#include "casefiles/routines.h"
#include "kernel/driver.h"
#include "kernel/fio.h"
#include "kernel/records.h"
#include "kernel/routines.h"
#include "models/records.h"
#include "network/finite_check.h"
#include "network/records.h"
#include "network/routines.h"

namespace korva {
namespace {

constexpr int kPointerCount = 13;

// The pointers compared after every step, in report order.
std::array<Int, kPointerCount> current_pointers() {
    return {s2_.NEXC,       storage_.NSTORC, storage_.NSTORF, storage_.NSTORI, storage_.NSTORL,
            nivlov3_.NSTOL, nivlov3_.NSTOI,  nivlov3_.NSTOF,  nivlov3_.NSTOC,  nivlov3_.NVAR,
            nivlov3_.NNODE, nivlov3_.NSUBS,  nivlov3_.NTXFR};
}

constexpr const char* kPointerLabels[kPointerCount] = {
    "  NEXC    = ", "  NSTORC  = ", "  NSTORF  = ", "  NSTORI  = ", "  NSTORL  = ",
    "  NSTOL   = ", "  NSTOI   = ", "  NSTOF   = ", "  NSTOC   = ", "  NVAR    = ",
    "  NNODE   = ", "  NSUBS   = ", "  NTXFR   = "};

struct PointerReference {
    bool taken = false;
    std::array<Int, kPointerCount> values{};
};
PointerReference g_reference;

void list_line(fio::OutList items) { fio::write_list(io_.IUOUT, items); }

void report_corrupt_pointers(const std::array<Int, kPointerCount>& now) {
    list_line({std::string(51, '*')});
    list_line({"ERROR: Storage Pointers have become Corrupt!"});
    list_line({"This usually occurs when user-written subroutines"});
    list_line({"incorrectly increment NEXCx or NSTORx pointers"});
    list_line({"when using IF/ELSE/ENDIF logic."});
    list_line({"It also occurs when using invalid snapshot files!"});
    list_line({});
    list_line({"User Pointer values:"});
    fio::write_fmt(io_.IUOUT, "(' Values At:    TIME=0     ',g18.6,' Sec.')", {s1_.TIME});
    for (int k = 0; k < kPointerCount; ++k) {
        if (k == 5) list_line({"NIVLO Pointer values:"});
        fio::write_fmt(io_.IUOUT, "(a,t14,i8,t28,i8)", {kPointerLabels[k], g_reference.values[k], now[k]});
    }
    list_line({"Check user-written models to ensure these pointers"});
    list_line({"are incremented by the same amount each time step."});
    list_line({});
}

}  // namespace

// Forgets the reference of the pointer check (tests of several runs in one
// process start afresh).
void reset_pointer_reference() { g_reference = PointerReference{}; }

}  // namespace korva

using namespace korva;

extern "C" {

int korva_timestep__() {
    korva_resetdsd__();
    const Int update_interval = 111;
    s4_.UPDSTEP = g_updat__(&update_interval);
    s1_.MAINPASS = kTrue;
    dsdyn_();
    ctrl_.LASTRUN = to_logical(ctrl_.IRUN == ctrl_.NRUNS);
    if (int2_.NSS > 0) {
        if (is_true(s1_.DATAINIT)) korva_buildgm__();
        intsolvi_();
        network::require_finite_solution();
    }
    s1_.MAINPASS = kTrue;
    if (is_true(outppp_.OUTFILES) && (is_true(ctrl_.LASTRUN) || outppp_.NMPGB > 0) && fnames_.IOUTU == 0) {
        const Int create = 1;
        korva_outputfile__(&create);
    }
    korva_resetdso__();
    dsout_();
    if (is_true(s1_.RUNINIT)) korva_chkstor__();
    korva_chknexc__();
    return 0;
}

int korva_resetdsd__() {
    nivlov3_.NSTOL = nivlov3_.NSTOI = nivlov3_.NSTOF = nivlov3_.NSTOC = 0;
    nivlov3_.NVAR = nivlov3_.NPGBC = nivlov3_.NNODE = nivlov3_.NSUBS = 0;
    nivlov3_.NTXFR = nivlov3_.NXFMR = 0;
    radiolinks_.NRLINK = 0;
    s2_.NEXC = 0;
    if (is_true(s1_.RUNINIT)) harm_spec__.NHSPEC = 0;
    storage_.NSTORL = storage_.NSTORI = storage_.NSTORF = storage_.NSTORC = 1;
    storage_.ISTORX = 1;
    for (Int m = 1; m <= int2_.NSS; ++m) {
        nivlov3_.NBRCH(m) = 0;
        for (Int i = 1; i <= int2_.NNORTON(m); ++i) {
            const Int n = int2_.NORTONLIST(i, m);
            s0_.CNORT(n, m) = 0.0;
            s0_.GNORT(n, m) = 0.0;
        }
    }
    return 0;
}

int korva_resetdso__() {
    nivlov3_.NPGBC = nivlov3_.NTXFR = nivlov3_.NNODE = nivlov3_.NSUBS = nivlov3_.NXFMR = 0;
    radiolinks_.NRLINK = 0;
    for (Int m = 1; m <= int2_.NSS; ++m) nivlov3_.NBRCH(m) = 0;
    return 0;
}

int korva_buildgm__() {
    for (Int m = 1; m <= int2_.NSS; ++m) {
        const Int nb = s0_.NBUS(m);
        for (Int i = 1; i <= nb; ++i) {
            ideal_.GSHUNT(i, m) = s0_.GM(i, i, m);
            double sum = 0.0;
            for (Int j = 1; j <= nb; ++j) sum += s0_.GM(j, i, m);
            s0_.GM(i, i, m) = sum;
        }
    }
    return 0;
}

int korva_chkstor__() {
    Int nd1 = 0;
    for (Int m = 1; m <= int2_.NSS; ++m) nd1 = std::max(nd1, s0_.NBUS(m));
    Int nd3 = 0;
    for (Int t = 1; t <= s5_.NTRF; ++t) nd3 = std::max(nd3, s5_.NWIND(t));
    ndim_.ND(1) = nd1;
    ndim_.ND(2) = int2_.NSS;
    ndim_.ND(3) = nd3;
    ndim_.ND(4) = s5_.NTRF;
    ndim_.ND(10) = s2_.NEXC;
    ndim_.ND(27) = storage_.NSTORL;
    ndim_.ND(28) = storage_.NSTORI;
    ndim_.ND(29) = storage_.NSTORF;
    ndim_.ND(30) = storage_.NSTORC;

    struct Check {
        bool exceeded;
        const char* text;
        Int value;
    };
    const Check checks[] = {
        {s2_.NEXC > kStorSize, "KORVA: STOR array dimension exceeded", s2_.NEXC},
        {storage_.NSTORL > kModelStorSize, "KORVA: STORL array dimension exceeded", storage_.NSTORL},
        {storage_.NSTORI > kModelStorSize, "KORVA: STORI array dimension exceeded", storage_.NSTORI},
        {storage_.NSTORF > kModelStorSize, "KORVA: STORF array dimension exceeded", storage_.NSTORF},
        {storage_.NSTORC > kModelStorSize, "KORVA: STORC array dimension exceeded", storage_.NSTORC},
    };
    bool failed = false;
    for (const Check& c : checks) {
        if (!c.exceeded) continue;
        failed = true;
        list_line({c.text});
        list_line({"Required Dimension:", c.value});
    }
    if (failed) {
        list_line({"The storage that this case's components claim exceeds what"});
        list_line({"this engine holds.  Reduce the number of components that"});
        list_line({"keep state in this storage, or split the case, or use an"});
        list_line({"engine built with larger storage arrays."});
        korva::quit("CHKSTOR", 0);
    }
    return 0;
}

int korva_chknexc__() {
    const auto now = current_pointers();
    if (!g_reference.taken) {
        g_reference.taken = true;
        g_reference.values = now;
        return 0;
    }
    if (now != g_reference.values) {
        report_corrupt_pointers(now);
        korva::quit("CHKNEXC", 0);
    }
    return 0;
}

Logical g_updat__(const Int* n) {
    const Int istep = ctrl_.NSTEP - snpdat_.SNAP_IIISNP;
    const Int up = (*n > 0 && ctrl_.NSTEPS > *n) ? ctrl_.NSTEPS / *n : 1;
    return to_logical(istep % up == 0 || is_true(s1_.FINSTEP));
}
}
