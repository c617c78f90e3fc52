// Sources with a record in the model storage (see sources.h).
//
// Reads:  TIME, DELT, DATAINIT, RUNINIT (s1_), TSUB (int1_), NSS, NBR (int2_).
// Writes: STORI, STORF, STORL and their pointers, ISTORX (storage_);
//         EBR and, when a record is made, THISBR (branches_).
// Branch checks end the run under "1PVSRC" or "3PVSRC" (first step of every
// run, a run resumed from a snapshot included); a record that names no
// valid branch, or lies outside the storage arrays, ends it under
// "VSRC_DYN" or "THIS_ISTORX".

#include "models/sources.h"

#include <cmath>
#include <string_view>

#include "casefiles/routines.h"
#include "casefiles/services.h"
#include "kernel/fio.h"
#include "kernel/records.h"
#include "kernel/resumed_run.h"
#include "kernel/storage_claim.h"
#include "network/records.h"

namespace korva {
namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kThirdTurn = 2.094395102393195;  // 2*pi/3

// The slots of one source record, 1-based as in the record layout.
struct SourceRecord {
    Int* ints;
    double* reals;
    Logical* ac_flag;

    Int& i(int k) const { return ints[k - 1]; }
    double& f(int k) const { return reals[k - 1]; }
};

bool fits(long first, int count, int size) { return first >= 1 && first + count - 1 <= size; }

[[noreturn]] void no_record_at(std::string_view routine, Int index) {
    fio::write_list(io_.IUOUT, {"No source record at STORI index:", index});
    quit(routine, 0);
}

// The record whose STORI header starts at `index`, when it and the slots it
// points to lie inside the storage arrays.
bool record_at(Int index, SourceRecord& rec) {
    if (!fits(index, kSourceRecordInts, kModelStorSize)) return false;
    const Int l = storage_.STORI(index + 1);
    const Int f = storage_.STORI(index + 2);
    if (!fits(l, kSourceRecordLogicals, kModelStorSize) || !fits(f, kSourceRecordReals, kModelStorSize)) return false;
    rec = {storage_.STORI.at(index), storage_.STORF.at(f), storage_.STORL.at(l)};
    return true;
}

// EBR of the record's branch at the present instant.  The ramp follows the
// run clock TIME of the step; the angle of an AC record is carried from its
// last evaluation to TSUB + DELT, so that an evaluation at an instant inside
// the step and the next one at the end of the step both find FREQ * t plus
// the starting angle.
void evaluate(const SourceRecord& rec) {
    const Int ss = rec.i(5);
    const Int brn = rec.i(6);
    check_branch("VSRC_DYN", brn, ss);

    const double mag = rec.f(3);
    double v = mag;
    if (s1_.TIME < rec.f(1)) v = mag * s1_.TIME * rec.f(2);

    double& ebr = branches_.EBR(brn, ss);
    if (!is_true(*rec.ac_flag)) {
        ebr = v;
        return;
    }
    double theta = 0.0;
    if (!is_true(s1_.DATAINIT)) {
        const double t = int1_.TSUB + s1_.DELT;
        theta = rec.f(7) + (t - rec.f(6)) * rec.f(4);
        rec.f(6) = t;
    }
    // One turn at most per evaluation: the sine is right either way.
    if (theta > kTwoPi) {
        theta -= kTwoPi;
    } else if (theta < 0.0) {
        theta += kTwoPi;
    }
    rec.f(7) = theta;
    ebr = v * std::sin(theta + rec.f(5));
}

// What VSRC_DYN does for the record at `index` (ISTORX): the record is read
// from its header and evaluated; a header that points outside the storage
// arrays ends the run under `routine`.  Inline, so that the per-step call of
// a source evaluates its record without another call.
inline void evaluate_record_at(std::string_view routine, Int index) {
    SourceRecord rec{};
    if (!record_at(index, rec)) no_record_at(routine, index);
    evaluate(rec);
}

}  // namespace

bool source_record_is_current() {
    if (is_true(s1_.DATAINIT)) return false;
    SourceRecord rec{};
    if (!record_at(storage_.ISTORX, rec) || !is_true(*rec.ac_flag)) return false;
    const Int ss = rec.i(5);
    const Int brn = rec.i(6);
    if (ss < 1 || ss > kMaxSubsystems || brn < 1 || brn > kMaxBranches || int1_.IORV(brn, ss) != 0) return false;
    // An evaluation at the same instant adds no angle and, with the angle
    // already within one turn, leaves it as it is.
    const double theta = rec.f(7);
    return rec.f(6) == int1_.TSUB + s1_.DELT && std::isfinite(rec.f(4)) && theta >= 0.0 && theta <= kTwoPi;
}

}  // namespace korva

using namespace korva;

extern "C" {

int korva_1pvsrc__(const Int* ss, const Int* brn, const double* tramp, const Logical* iac, const double* mag,
                   const double* freq, const double* phase) {
    const bool first_step = is_true(s1_.DATAINIT);
    if (first_step_of_run()) check_branch("1PVSRC", *brn, *ss);

    const Int nstorc = storage_.NSTORC;
    const StorView<Int> ri = claim_stori(kSourceRecordInts);
    const StorView<double> rf = claim_storf(kSourceRecordReals);
    const StorView<Logical> rl = claim_storl(kSourceRecordLogicals);
    const Int index = ri.first_index();

    if (first_step) {
        ri(1) = is_true(*iac) ? kSourceRecordType : 0;
        ri(2) = rl.first_index();
        ri(3) = rf.first_index();
        ri(4) = nstorc;
        ri(5) = *ss;
        ri(6) = *brn;
        branches_.THISBR(*brn, *ss) = index;
        rf(1) = *tramp;
        rf(2) = *tramp > s1_.DELT ? 1.0 / *tramp : 0.0;
        rf(6) = 0.0;
        rl(1) = *iac;
    }
    rf(3) = *mag;
    rf(4) = *freq;
    rf(5) = *phase;

    storage_.ISTORX = index;
    if (fits(ri.first_index(), ri.size(), kModelStorSize) && fits(rf.first_index(), rf.size(), kModelStorSize) &&
        fits(rl.first_index(), rl.size(), kModelStorSize)) {
        if (ri(2) == rl.first_index() && ri(3) == rf.first_index()) {
            // The header names the slots just claimed (as it does unless a
            // snapshot said otherwise): the record is those slots.
            evaluate({ri.data(), rf.data(), rl.data()});
        } else {
            evaluate_record_at("VSRC_DYN", index);
        }
    } else {
        // Claims beyond the arrays (a first step that the dimension check
        // will end): the record lives in the spare slots it was given.
        evaluate({ri.data(), rf.data(), rl.data()});
    }
    return 0;
}

int korva_3phvsrc__(const Int* ss, const Int* bra, const Int* brb, const Int* brc, const double* tramp,
                    const Logical* iac, const double* mag, const double* freq, const double* phase) {
    if (first_step_of_run()) {
        check_branch("3PVSRC", *bra, *ss);
        check_branch("3PVSRC", *brb, *ss);
        check_branch("3PVSRC", *brc, *ss);
    }
    const double pa = *phase;
    const double pb = *phase - kThirdTurn;
    const double pc = *phase + kThirdTurn;
    korva_1pvsrc__(ss, bra, tramp, iac, mag, freq, &pa);
    korva_1pvsrc__(ss, brb, tramp, iac, mag, freq, &pb);
    korva_1pvsrc__(ss, brc, tramp, iac, mag, freq, &pc);
    return 0;
}

int korva_vsrc_dyn__() {
    evaluate_record_at("VSRC_DYN", storage_.ISTORX);
    return 0;
}

int this_istorx__(Int* istorc, Int* istorl, Int* istori, Int* istorf) {
    const Int x = storage_.ISTORX;
    if (!fits(x, 4, kModelStorSize)) no_record_at("THIS_ISTORX", x);
    storage_.NSTORI = x + 4;
    *istori = storage_.NSTORI;
    *istorl = storage_.STORI(x + 1);
    *istorf = storage_.STORI(x + 2);
    *istorc = storage_.STORI(x + 3);
    return 0;
}

int next_istorx__(const Int* nc, const Int* nf, const Int* ni, const Int* nl) {
    storage_.NSTORC += *nc;
    storage_.NSTORF += *nf;
    storage_.NSTORI += *ni;
    storage_.NSTORL += *nl;
    storage_.ISTORX = storage_.NSTORI;
    return 0;
}
}
