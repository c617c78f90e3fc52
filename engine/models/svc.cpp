// The static var compensator's network step (see svc.h).
//
// Reads:  DELT, DATAINIT (s1_), NEXC and STOR (s2_), VNODE (s0_), the
//         current unit IUNIT and CURKEY (fnames_) for the data records.
// Writes: the device record in STOR, CNORT, GNORT, NORTF (s0_), swc_, tcr_,
//         harm_spec__; console lines for warnings and before a refusal.

#include "models/svc.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "blocks/basic_blocks.h"
#include "casefiles/records.h"
#include "casefiles/routines.h"
#include "casefiles/services.h"
#include "kernel/fio.h"
#include "kernel/records.h"
#include "kernel/storage_claim.h"
#include "models/dense_matrix.h"
#include "models/harm_registry.h"
#include "models/records.h"
#include "models/svc_record.h"
#include "network/records.h"

namespace korva::svc {
namespace {

constexpr std::string_view kRoutine = "SVC400";
constexpr char kRecordMarker[] = "SVC-RECORD:";
constexpr Int kRegistryKind = 6;
constexpr double kPredictionHz = 60.0;  // edph2_ advances the terminal voltages at 60 Hz
constexpr double kMicro = 1e-6;
constexpr double kShuntFloor = 1e-10;    // S: no shunt resistance entered below
constexpr double kRoughPi = 3.14;        // as the interface conductance is rated
constexpr double kSqrt3 = 1.732;         // as the base current is rated
constexpr int kWindings = 9;
constexpr int kReduced = 8;

// The data of records 10 and 11 as the record keeps them (capacitances in F).
struct Data {
    double l = 0.0, rs = 0.0, css = 0.0, ron = 0.0, roff = 0.0, cap = 0.0, cap0 = 0.0, r = 0.0;
};

// The electrical states of one pass (0-based; VC lives in swc_.VC).
struct States {
    std::array<double, 3> ip{};
    std::array<double, 6> is{}, vcs{}, il{};
};

// The arguments of one call.
struct Call {
    Int ss, na, nb, nc;
    double aord;
    Int* icsw;
    Int ien;
    Int* iswo;
    Int* nco;
    Int iext;
    double kpll, kipll;
    Int nsub, niter;
    double sbase, vbase, fbase, xair, fknee, gsh, tflux, scale;
};

// The device record: slots 3..377 of the call.
class Record {
public:
    explicit Record(StorView<double> v) : v_(v) {}
    double& operator()(int slot) const { return v_(slot - kEdphSlots); }
    // The record from the end of edph2_'s slots, as the firing routines see it.
    const StorView<double>& positions() const { return v_; }

private:
    StorView<double> v_;
};

void say(fio::OutList items) { fio::write_list(fio::kConsoleOut, items); }

[[noreturn]] void refuse(const std::string& line) {
    say({"SVC400: " + line});
    quit(kRoutine, 0);
}

void require_positive(double x, const char* name) {
    if (!(x > 0.0)) refuse(std::string(name) + " must be positive");
}

void check_call(const Call& c) {
    check_subsystem(kRoutine, c.ss);
    for (Int n : {c.na, c.nb, c.nc}) {
        if (n == 0) {
            refuse_ground_terminal(kRoutine, "SVC400: a terminal node is ground; give three nodes of the subsystem");
        }
        check_node(kRoutine, n, c.ss);
    }
    if (c.nsub < 1) refuse("NSUB, the sub-steps per network step, must be at least 1");
    if (c.niter < 1) refuse("NITER, the division of a sub-step with a valve turning off, must be at least 1");
    require_positive(c.vbase, "VBASE");
    require_positive(c.sbase, "SBASE");
    require_positive(c.fbase, "FBASE");
    require_positive(c.xair, "XAIR");
    require_positive(c.tflux, "TFLUX");
}

// Positions the current unit at the next data line and reads `n` values
// list-directed; a keyword where a record was expected, or a line that cannot
// be read, ends the run.
template <typename Read>
void read_record(int number, Read read) {
    for (;;) {
        fnames_.CURKEY = kRecordMarker;
        rdcmnt_();
        if (fnames_.CURKEY.equals("INCLUDE:")) continue;
        break;
    }
    if (!fnames_.CURKEY.equals(kRecordMarker)) {
        const std::string found = fnames_.CURKEY.str();
        say({"SVC400: static var compensator data record " + std::to_string(number) + " is missing" +
             (found.empty() ? std::string() : " (found " + found + ")")});
        quit(kRoutine, 1);
    }
    if (read() != fio::IoStatus::ok) {
        say_read_failure(fio::IoStatus::error,
                         {"SVC400: static var compensator data record " + std::to_string(number) + " cannot be read"});
        quit(kRoutine, 1);
    }
}

void print_box(std::initializer_list<const char*> lines) {
    for (const char* l : lines) say({l});
}

void warn_too_many_stages() {
    print_box({"***************************************************",
               "* WARNING   WARNING   WARNING   WARNING   WARNING *",
               "* ------------------------------------------------*",
               "* The maximum number of capacitor stages entered  *",
               "* in the eleventh line of SVC data in DATAFILE    *",
               "* cannot be greater then 10. Thus, NCAP=10 is set.*",
               "***************************************************"});
}

void warn_too_many_initial_stages() {
    print_box({"***************************************************",
               "* WARNING   WARNING   WARNING   WARNING   WARNING *",
               "* ------------------------------------------------*",
               "* The initial number of capacitor stages entered  *",
               "* in the eleventh line of SVC data in DATAFILE    *",
               "* can not be greater then the number of capacitor *",
               "* stages NCAP, thus NC0=NCAP is set.              *",
               "***************************************************"});
}

// ---------------------------------------------------------------------------
// The working records from and to the device record.

void load_data(const Record& rec, Data& d) {
    d.l = rec(kData);
    d.rs = rec(kData + 1);
    d.css = rec(kData + 2);
    d.ron = rec(kData + 3);
    d.roff = rec(kData + 4);
    d.cap = rec(kData + 5);
    d.cap0 = rec(kData + 6);
    d.r = rec(kData + 7);
}

void store_data(const Record& rec, const Data& d) {
    const double v[8] = {d.l, d.rs, d.css, d.ron, d.roff, d.cap, d.cap0, d.r};
    for (int k = 0; k < 8; ++k) rec(kData + k) = v[k];
}

// A matrix of `cols` columns kept row by row from `first`.
template <typename M>
void load_rows(const Record& rec, int first, int rows, int cols, M& m) {
    for (int i = 1; i <= rows; ++i)
        for (int j = 1; j <= cols; ++j) m(i, j) = rec(first + cols * (i - 1) + j - 1);
}

template <typename M>
void store_rows(const Record& rec, int first, int rows, int cols, const M& m) {
    for (int i = 1; i <= rows; ++i)
        for (int j = 1; j <= cols; ++j) rec(first + cols * (i - 1) + j - 1) = m(i, j);
}

double& vres_slot(const Record& rec, int g, int j) { return rec(kVres + 10 * (g - 1) + j); }

void load_working(const Record& rec, std::array<double, 8>& ls6, double& ginter) {
    SwcRecord& w = swc_;
    TcrRecord& t = tcr_;
    ginter = rec(kGinter);
    w.NCAP = stored_index(kRoutine, rec(kNcap), 0, kSvcStages);
    for (int i = 1; i <= 6; ++i) {
        t.KCL(i) = rec(kKcl + i - 1);
        t.KCC(i) = rec(kKcc + i - 1);
        t.KLL(i) = rec(kKll + i - 1);
        t.KLC(i) = rec(kKlc + i - 1);
        w.NCOG(i) = stored_index(kRoutine, rec(kNcog + i - 1), 0, w.NCAP);
        w.CEQ(i) = rec(kCeq + i - 1);
        w.ICO(i) = rec(kIc + i - 1);
        w.IC(i) = w.ICO(i);
        w.VDIFF(i) = rec(kVdiff + i - 1);
        w.VS(i) = rec(kVs + i - 1);
    }
    load_rows(rec, kLtinv, 8, 8, t.LTINV);
    load_rows(rec, kLtksc, 8, 4, t.LTKSC);
    for (int j = 0; j < 8; ++j) ls6[j] = rec(kLs6 + j);
    for (int g = 1; g <= kSvcGroups; ++g)
        for (int j = 1; j <= kSvcStages; ++j) w.VRES(g, j) = vres_slot(rec, g, j);
    load_rows(rec, kLinv, 3, 2, t.LINV);
    load_rows(rec, kKj1, 2, 3, t.KJ1);
    load_rows(rec, kKv1, 2, 2, t.KV1);
    load_rows(rec, kKis2, 2, 2, t.KIS2);
    load_rows(rec, kKil2, 2, 3, t.KIL2);
    load_rows(rec, kKv2, 2, 2, t.KV2);
}

void load_states(const Record& rec, States& x) {
    for (int i = 0; i < 3; ++i) {
        x.ip[i] = rec(kIp + i);
        x.is[i] = rec(kIs1 + i);
        x.is[i + 3] = rec(kIs2 + i);
        x.vcs[i] = rec(kVcs1 + i);
        x.vcs[i + 3] = rec(kVcs2 + i);
        x.il[i] = rec(kIl1 + i);
        x.il[i + 3] = rec(kIl2 + i);
    }
    swc_.VC(1) = rec(kVc12);
    swc_.VC(2) = rec(kVc12 + 1);
    swc_.VC(3) = rec(kVc34);
    swc_.VC(4) = rec(kVc34 + 1);
}

void store_group_voltages(const Record& rec) {
    rec(kVc12) = swc_.VC(1);
    rec(kVc12 + 1) = swc_.VC(2);
    rec(kVc34) = swc_.VC(3);
    rec(kVc34 + 1) = swc_.VC(4);
}

void store_states(const Record& rec, const States& x) {
    for (int i = 0; i < 3; ++i) {
        rec(kIp + i) = x.ip[i];
        rec(kIs1 + i) = x.is[i];
        rec(kIs2 + i) = x.is[i + 3];
        rec(kVcs1 + i) = x.vcs[i];
        rec(kVcs2 + i) = x.vcs[i + 3];
        rec(kIl1 + i) = x.il[i];
        rec(kIl2 + i) = x.il[i + 3];
    }
    store_group_voltages(rec);
    for (int i = 1; i <= 6; ++i) rec(kVs + i - 1) = swc_.VS(i);
    rec(kVs3) = swc_.VS(3);
}

// ---------------------------------------------------------------------------
// Coefficients.

// Reactor branch i with its valve pair at resistance rt.
void reactor_coefficients(const Record& rec, const Data& d, const std::array<double, 6>& rt) {
    TcrRecord& t = tcr_;
    for (int i = 1; i <= 6; ++i) {
        const double k = 1.0 / (d.rs / rt[i - 1] + 1.0);
        t.KCL(i) = k / d.css;
        t.KCC(i) = -t.KCL(i) / rt[i - 1];
        t.KLL(i) = -(d.rs / d.l) * k;
        t.KLC(i) = -k / d.l;
        rec(kKcl + i - 1) = t.KCL(i);
        rec(kKcc + i - 1) = t.KCC(i);
        rec(kKll + i - 1) = t.KLL(i);
        rec(kKlc + i - 1) = t.KLC(i);
    }
}

// The coefficients of one delta group of capacitor branches whose
// equivalent values (CEQ) are ca, cb and cc, with the resistance r across
// them: the first two branch currents from the three group currents (kj)
// and from the first two branch voltages (kv).  Returns the inverse of the
// group's determinant.
double delta_group_coefficients(double ca, double cb, double cc, double r, FArray<double, 2, 3>& kj,
                                FArray<double, 2, 2>& kv) {
    const double det = 1.0 / (cc * ca + cb * cc + ca * cb);
    const double k = det / r;
    kj(1, 1) = -(cb + cc) * det;
    kj(1, 2) = cc * det;
    kj(1, 3) = cb * det;
    kj(2, 1) = cc * det;
    kj(2, 2) = -(ca + cc) * det;
    kj(2, 3) = ca * det;
    kv(1, 1) = -(2.0 * cb + cc) * k;
    kv(1, 2) = (cc - cb) * k;
    kv(2, 1) = (cc - ca) * k;
    kv(2, 2) = -(2.0 * ca + cc) * k;
    return det;
}

void capacitor_coefficients(const Record& rec, const Data& d) {
    TcrRecord& t = tcr_;
    const SwcRecord& w = swc_;
    delta_group_coefficients(w.CEQ(1), w.CEQ(2), w.CEQ(3), d.r, t.KJ1, t.KV1);
    {
        const double c4 = w.CEQ(4), c5 = w.CEQ(5), c6 = w.CEQ(6);
        const double detins = delta_group_coefficients(c4, c5, c6, d.r, t.KIL2, t.KV2);
        t.KIS2(1, 1) = c5 * detins;
        t.KIS2(1, 2) = -c6 * detins;
        t.KIS2(2, 1) = c4 * detins;
        t.KIS2(2, 2) = (c6 + c4) * detins;
    }
    store_rows(rec, kKj1, 2, 3, t.KJ1);
    store_rows(rec, kKv1, 2, 2, t.KV1);
    store_rows(rec, kKis2, 2, 2, t.KIS2);
    store_rows(rec, kKil2, 2, 3, t.KIL2);
    store_rows(rec, kKv2, 2, 2, t.KV2);
    for (int g = 1; g <= 6; ++g) rec(kCeq + g - 1) = w.CEQ(g);
}

// ---------------------------------------------------------------------------
// Start-up: the first step of a start from data.

using Raw = FArray<double, kWindings, kWindings>;

void read_windings(Raw& lraw) {
    lraw.fill(0.0);
    for (int i = 1; i <= kWindings; ++i) {
        double row[kWindings] = {};
        read_record(i, [&] { return fio::Transfer::read_list(fnames_.IUNIT).get_array(row, i).finish(); });
        for (int j = 1; j <= i; ++j) {
            lraw(i, j) = row[j - 1];
            lraw(j, i) = row[j - 1];
        }
    }
}

void enter_registry(const Call& c, const Raw& lraw) {
    const Int k = add_harm_entry(kRegistryKind, c.ss, {c.na, c.nb, c.nc}, {});
    if (k == 0) return;
    // The leakage inductance seen from the primary; no value for windings
    // without self-inductance or a device scaled to nothing.
    const double self = lraw(1, 1) * lraw(4, 4);
    if (self > 0.0 && c.scale != 0.0) {
        harm_spec__.HSVAL(k, 1) = 2.0 * lraw(1, 1) * (1.0 - lraw(4, 1) / std::sqrt(self)) / c.scale;
    }
    if (c.gsh >= kShuntFloor && c.scale != 0.0) harm_spec__.HSVAL(k, 2) = 1.0 / (c.gsh * c.scale);
}

// The inductance matrix reduced by is(6) = -is(4) - is(5), and the voltage
// row of the ninth winding.
void reduce(const Raw& lraw, FArray<double, kReduced, kReduced>& lti, std::array<double, 8>& ls6) {
    for (int i = 1; i <= kReduced; ++i) {
        for (int j = 1; j <= kReduced; ++j) {
            double v = lraw(i, j);
            if (j >= 7) v -= lraw(i, 9);
            if (i >= 7) v -= lraw(9, j);
            if (i >= 7 && j >= 7) v += lraw(9, 9);
            lti(i, j) = v;
        }
    }
    for (int j = 1; j <= 6; ++j) ls6[j - 1] = lraw(9, j);
    ls6[6] = lraw(9, 7) - lraw(9, 9);
    ls6[7] = lraw(9, 8) - lraw(9, 9);
}

// LTINV := the inverse of lti, refused when lti is singular.
void invert(const FArray<double, kReduced, kReduced>& lti) {
    FArray<double, kReduced, kReduced> work;
    for (int i = 1; i <= kReduced; ++i)
        for (int j = 1; j <= kReduced; ++j) work.v[(i - 1) * kReduced + (j - 1)] = lti(i, j);
    Int l[kReduced], m[kReduced];
    const Int n = kReduced;
    double det = 0.0;
    minv_(work.data(), &n, &n, &det, l, m);
    if (det == 0.0 || !std::isfinite(det)) {
        refuse("the winding inductance matrix, reduced by the ninth winding, is singular");
    }
    for (int i = 1; i <= kReduced; ++i)
        for (int j = 1; j <= kReduced; ++j) tcr_.LTINV(i, j) = work.v[(i - 1) * kReduced + (j - 1)];
}

void check_data(const Data& d, Int ncap, Int nc0) {
    require_positive(d.l, "L, the reactor inductance,");
    require_positive(d.css, "css, the snubber capacitance,");
    require_positive(d.r, "R, the discharge resistance,");
    require_positive(d.ron, "ron, the on resistance of a valve,");
    require_positive(d.roff, "roff, the off resistance of a valve,");
    if (ncap >= 1) require_positive(d.cap, "cap, the stage capacitance,");
    if (nc0 == 0 && !(d.cap0 > 0.0)) {
        refuse("cap0 must be positive when the groups start with no stage in service");
    }
}

void start_up(const Call& c, const Record& rec, Data& d, std::array<double, 8>& ls6, double& ginter) {
    Raw lraw;
    read_windings(lraw);
    enter_registry(c, lraw);
    FArray<double, kReduced, kReduced> lti;
    reduce(lraw, lti, ls6);

    read_record(10, [&] {
        return fio::read_list(fnames_.IUNIT, {d.l, d.rs, d.css, d.ron, d.roff});
    });
    d.css *= kMicro;
    Int ncap = 0, nc0 = 0;
    read_record(11, [&] { return fio::read_list(fnames_.IUNIT, {d.cap, d.r, ncap, nc0, d.cap0}); });
    if (ncap > kMaxStages) {
        ncap = kMaxStages;
        warn_too_many_stages();
    } else if (ncap < 0) {
        ncap = 0;
        say({"SVC400: a negative number of capacitor stages was entered; NCAP=0 is set."});
    }
    if (nc0 > ncap) {
        nc0 = ncap;
        warn_too_many_initial_stages();
    } else if (nc0 < 0) {
        nc0 = 0;
        say({"SVC400: a negative initial number of capacitor stages was entered; NC0=0 is set."});
    }
    if (d.cap0 > 0.0 && d.cap0 <= 0.05 * d.cap) d.cap0 = 0.05 * d.cap;
    d.cap *= kMicro;
    d.cap0 *= kMicro;
    check_data(d, ncap, nc0);

    SwcRecord& w = swc_;
    w.NCAP = ncap;
    for (int g = 1; g <= kSvcGroups; ++g) {
        for (int j = 1; j <= ncap; ++j) w.VRES(g, j) = 0.0;
        w.CEQ(g) = nc0 == 0 ? d.cap0 : nc0 * d.cap;
        w.NCOG(g) = nc0;
    }
    *c.nco = nc0;
    for (int k = 0; k < 6; ++k) {
        rec(kValves1 + k) = d.roff;
        rec(kValves2 + k) = d.roff;
    }

    store_data(rec, d);
    rec(kRcap) = d.r * d.cap;
    rec(kNcap) = ncap;
    for (Int n : {c.na, c.nb, c.nc}) s0_.NORTF(n, c.ss) = kTrue;
    rec(kCurbas) = c.sbase / c.vbase * kSqrt3;

    FArray<double, kReduced, 4> ksc;
    ksc.fill(0.0);
    ksc(4, 1) = 1.0;
    ksc(5, 2) = 1.0;
    ksc(6, 1) = -1.0;
    ksc(6, 2) = -1.0;
    ksc(7, 3) = -1.0;
    ksc(7, 4) = -1.0;
    ksc(8, 4) = -1.0;
    TcrRecord& t = tcr_;
    const double gl = 1.0 / d.l;
    const double linv[3][2] = {{gl, 0.0}, {0.0, gl}, {-gl, -gl}};
    for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= 2; ++j) t.LINV(i, j) = linv[i - 1][j - 1];
    store_rows(rec, kLinv, 3, 2, t.LINV);
    invert(lti);
    const Int n8 = kReduced, n4 = 4;
    const double one = 1.0;
    mymatmul_(t.LTINV.data(), ksc.data(), &n8, &n8, &n4, t.LTKSC.data(), &one);

    const double lx = 0.1 * (c.vbase * c.vbase * 0.5 / kRoughPi) / (c.fbase * c.sbase);
    ginter = 0.5 * s1_.DELT / lx;
    rec(kGinter) = ginter;
    store_rows(rec, kLtinv, 8, 8, t.LTINV);
    store_rows(rec, kLtksc, 8, 4, t.LTKSC);
    for (int j = 0; j < 8; ++j) rec(kLs6 + j) = ls6[j];
}

// ---------------------------------------------------------------------------
// The sub-step loop.

// Thyristor-pair currents: reactor current less the snubber's.
std::array<double, 6> pair_currents(const States& x, const Data& d) {
    std::array<double, 6> it{};
    for (int i = 1; i <= 6; ++i) {
        it[i - 1] = x.il[i - 1] - (tcr_.KCC(i) * x.vcs[i - 1] + tcr_.KCL(i) * x.il[i - 1]) * d.css;
    }
    return it;
}

// Group currents from the present state.
void group_currents(const States& x) {
    SwcRecord& w = swc_;
    const TcrRecord& t = tcr_;
    double dv[2];
    for (int r = 1; r <= 2; ++r) {
        dv[r - 1] = 0.0;
        for (int j = 1; j <= 3; ++j) dv[r - 1] += t.KJ1(r, j) * (x.is[j - 1] + x.il[j - 1]);
        for (int j = 1; j <= 2; ++j) dv[r - 1] += t.KV1(r, j) * w.VC(j);
    }
    w.IC(1) = dv[0] * w.CEQ(1);
    w.IC(2) = dv[1] * w.CEQ(2);
    w.IC(3) = -(dv[0] + dv[1]) * w.CEQ(3);
    for (int r = 1; r <= 2; ++r) {
        dv[r - 1] = 0.0;
        for (int j = 1; j <= 2; ++j) dv[r - 1] += t.KIS2(r, j) * x.is[j + 2] + t.KV2(r, j) * w.VC(j + 2);
        for (int j = 1; j <= 3; ++j) dv[r - 1] += t.KIL2(r, j) * x.il[j + 2];
    }
    w.IC(4) = dv[0] * w.CEQ(4);
    w.IC(5) = dv[1] * w.CEQ(5);
    w.IC(6) = -(dv[0] + dv[1]) * w.CEQ(6);
}

// The four valves of each phase (forward and reverse of both banks) with
// the present pulses.  `apply` false probes copies of the resistances.
// Returns whether a valve turned on or off (`turned_off`: off).
struct ValveChange {
    bool any = false;
    bool off = false;
};

ValveChange valves(const Record& rec, const Data& d, const std::array<double, 6>& it, bool apply,
                   std::array<double, 6>* rt) {
    ValveChange ch;
    const int pulses[2] = {kPulses1, kPulses2};
    const int slots[2] = {kValves1, kValves2};
    for (int b = 0; b < 2; ++b) {
        for (int p = 0; p < 3; ++p) {
            const int i = 3 * b + p;
            const double fwd_i = it[i], rev_i = -it[i];
            double& rf = rec(slots[b] + p);
            double& rr = rec(slots[b] + 3 + p);
            double f = rf, r = rr;
            Int flag_f = 0, flag_r = 0;
            thyrx_(&fwd_i, &rec(pulses[b] + p), apply ? &rf : &f, &d.ron, &d.roff, &flag_f);
            thyrx_(&rev_i, &rec(pulses[b] + 3 + p), apply ? &rr : &r, &d.ron, &d.roff, &flag_r);
            if (flag_f != 0 || flag_r != 0) ch.any = true;
            if (flag_f == -1 || flag_r == -1) ch.off = true;
            if (rt != nullptr) (*rt)[i] = std::min(rf, rr);
        }
    }
    return ch;
}

// The stage command: taken when idle and within the limits, else dropped.
// Without a capacitance for a group of no stage (cap0 not positive), a
// command that would leave the groups without capacitance is dropped too.
void stage_command(const Call& c, const Data& d) {
    Int& icsw = *c.icsw;
    if (*c.iswo != 0) icsw = 0;
    if (icsw > 0) icsw = 1;
    if (icsw < 0) icsw = -1;
    if ((icsw == 1 && *c.nco == swc_.NCAP) || (icsw == -1 && *c.nco == 0)) icsw = 0;
    if (icsw != 0 && !(group_capacitance(*c.nco + icsw, d.cap, d.cap0) > 0.0)) icsw = 0;
    if (icsw != 0) {
        *c.nco += icsw;
        *c.iswo = icsw;
    }
}

// Stage bookkeeping after the switching look of a pass.
void store_stages(const Call& c, const Record& rec, const Data& d, bool decay) {
    SwcRecord& w = swc_;
    for (int g = 1; g <= kSvcGroups; ++g) {
        rec(kVdiff + g - 1) = w.VDIFF(g);
        rec(kIc + g - 1) = w.IC(g);
        rec(kNcog + g - 1) = w.NCOG(g);
        if (decay && w.NCOG(g) < w.NCAP) {
            const double keep = 1.0 - s1_.DELT / (d.r * d.cap);
            for (int j = std::max(w.NCOG(g), 0) + 1; j <= w.NCAP; ++j) w.VRES(g, j) *= keep;
        }
        const double vg = group_voltage(g);
        for (int j = 1; j <= std::min(w.NCOG(g), w.NCAP); ++j) w.VRES(g, j) = vg;
        for (int j = 1; j <= w.NCAP; ++j) vres_slot(rec, g, j) = w.VRES(g, j);
    }
    rec(kNco) = *c.nco;
    rec(kIswo) = *c.iswo;
}

// x := x + deltat * f(x_e), three times from x_e = x; is(6) follows is(4),
// is(5).  Leaves the last derivatives of the windings in dip, dis.
void integrate(States& x, double deltat, std::array<double, 3>& dip, std::array<double, 5>& dis) {
    States e = x;
    std::array<double, 4> vc{}, ve{};
    for (int j = 0; j < 4; ++j) vc[j] = ve[j] = swc_.VC(j + 1);
    std::array<double, 6> dvcs{}, dil{};
    std::array<double, 4> dvc{};
    for (int k = 0; k < 3; ++k) {
        dervs_(e.ip.data(), e.is.data(), e.vcs.data(), e.il.data(), ve.data(), dip.data(), dis.data(), dvcs.data(),
               dil.data(), dvc.data());
        for (int j = 0; j < 3; ++j) e.ip[j] = x.ip[j] + deltat * dip[j];
        for (int j = 0; j < 5; ++j) e.is[j] = x.is[j] + deltat * dis[j];
        for (int j = 0; j < 6; ++j) {
            e.vcs[j] = x.vcs[j] + deltat * dvcs[j];
            e.il[j] = x.il[j] + deltat * dil[j];
        }
        for (int j = 0; j < 4; ++j) ve[j] = vc[j] + deltat * dvc[j];
    }
    x = e;
    x.is[5] = -x.is[3] - x.is[4];
    for (int j = 0; j < 4; ++j) swc_.VC(j + 1) = ve[j];
}

void bus_voltages(const std::array<double, 8>& ls6, const std::array<double, 3>& dip,
                  const std::array<double, 5>& dis) {
    SwcRecord& w = swc_;
    w.VS(1) = w.VC(1);
    w.VS(2) = w.VC(2);
    w.VS(3) = -w.VC(1) - w.VC(2);
    double v6 = 0.0;
    for (int j = 0; j < 3; ++j) v6 += dip[j] * ls6[j] + dis[j] * ls6[j + 3];
    v6 += dis[3] * ls6[6] + dis[4] * ls6[7];
    w.VS(6) = v6;
    w.VS(4) = v6 - w.VC(3) - w.VC(4);
    w.VS(5) = v6 - w.VC(4);
}

// One network step of the internal solution: NSUB sub-steps, each taken in
// one pass or, when a valve turns off in it and NITER > 1, discarded and
// taken again in passes of 1/NITER up to the one in which the turn-off
// shows, then the rest of the sub-step in one pass.
void sub_steps(const Call& c, const Record& rec, const Data& d, const std::array<double, 8>& ls6, bool first,
               States& x) {
    const double full = 1.0 / c.nsub;
    const double small = 1.0 / (static_cast<double>(c.nsub) * c.niter);
    bool iswc = false;
    std::array<double, 6> rt{};
    rt.fill(d.roff);
    for (int istp = 1; istp <= c.nsub; ++istp) {
        // Every sub-step begins with a full-size pass.
        int iexit = 1;
        double delfac = full;
        int ncount = 1;
        while (ncount <= c.niter) {
            load_states(rec, x);
            group_currents(x);
            const std::array<double, 6> it = pair_currents(x, d);
            const bool first_pass = istp == 1 && ncount == 1 && iexit == 1;
            if (c.iext == 0) {
                if (first_pass) {
                    fire(rec.positions(), c.aord, c.kpll, c.kipll, c.ien, tcr_.VP(1), tcr_.VP(2), tcr_.VP(3));
                }
            } else if (c.ien < 1) {
                for (int k = 0; k < 6; ++k) rec(kPulses1 + k) = rec(kPulses2 + k) = 0.0;
            }
            rec(kValveFlag) = 0.0;
            if (valves(rec, d, it, true, &rt).any) rec(kValveFlag) = 1.0;
            if (first || rec(kValveFlag) > 0.5) reactor_coefficients(rec, d, rt);

            stage_command(c, d);
            int done = 0;
            for (Int g = 1; g <= kSvcGroups; ++g) {
                Int idone = 0;
                capsw_(&g, c.nco, &d.cap, &d.cap0, c.iswo, &idone);
                done += idone;
            }
            // The charges as a switching left them stay with the new
            // capacitances, even when this pass is taken again.
            if (done != 0) store_group_voltages(rec);
            if (*c.icsw != 0 || *c.iswo != 0) {
                bool all = true;
                for (int g = 1; g <= kSvcGroups; ++g) all = all && swc_.NCOG(g) == *c.nco;
                if (all) *c.iswo = 0;
                iswc = done != 0;
            }
            store_stages(c, rec, d, first_pass);
            if (first || iswc) capacitor_coefficients(rec, d);

            std::array<double, 3> dip{};
            std::array<double, 5> dis{};
            integrate(x, s1_.DELT * delfac, dip, dis);
            const bool ioff = valves(rec, d, pair_currents(x, d), false, nullptr).off;

            if (iexit == -1) {
                iexit = 1;
            } else if (ioff) {
                if (iexit == 0) {
                    // The turn-off shows in this small pass: the rest of the
                    // sub-step follows in one pass.
                    iexit = -1;
                    delfac = (c.niter - ncount) * small;
                    if (ncount == c.niter) iexit = 1;
                } else if (c.niter > 1) {
                    // The full-size pass is discarded and the sub-step taken
                    // again in small passes.  Only the full-size pass starts
                    // over, so every sub-step ends.
                    iexit = 0;
                    delfac = small;
                    continue;
                }
            }
            bus_voltages(ls6, dip, dis);
            store_states(rec, x);
            if (iexit == 1) break;
            ++ncount;
        }
    }
}

}  // namespace
}  // namespace korva::svc

using namespace korva;

extern "C" int svc400_(const Int* ss, const Int* na, const Int* nb, const Int* nc, const double* aord, Int* icsw,
                       const Int* ien, Int* iswo, Int* nco, const Int* iext, const double* kpll,
                       const double* kipll, const Int* nsub, const Int* niter, const double* sbase,
                       const double* vbase, const double* fbase, const double* xair, const double* fknee,
                       const double* gsh, const double* tflux, const double* scale) {
    using namespace korva::svc;
    const Call c{*ss,   *na,   *nb,   *nc,    *aord,  icsw,   *ien,   iswo,  nco,   *iext,  *kpll,
                 *kipll, *nsub, *niter, *sbase, *vbase, *fbase, *xair, *fknee, *gsh, *tflux, *scale};
    check_call(c);
    const bool first = is_true(s1_.DATAINIT);

    TcrRecord& t = tcr_;
    edph2_(&s0_.VNODE(c.na, c.ss), &s0_.VNODE(c.nb, c.ss), &s0_.VNODE(c.nc, c.ss), &t.VP(1), &t.VP(2), &t.VP(3),
           &kPredictionHz);
    const Record rec(claim_stor(kRecordSlots));

    Data d;
    std::array<double, 8> ls6{};
    double ginter = 0.0;
    load_working(rec, ls6, ginter);
    load_data(rec, d);
    *iswo = stored_index(kRoutine, rec(kIswo), -1, 1);
    *nco = stored_index(kRoutine, rec(kNco), 0, swc_.NCAP);
    if (first) start_up(c, rec, d, ls6, ginter);

    States x;
    load_states(rec, x);
    sub_steps(c, rec, d, ls6, first, x);
    load_states(rec, x);

    const double curbas = rec(kCurbas);
    std::array<double, 3> csat{};
    for (int p = 1; p <= 3; ++p) {
        double flux = 0.0;
        csat[p - 1] = stsvc2_(&t.VP(p), xair, fknee, vbase, &curbas, fbase, tflux, &flux);
    }

    const StorView<double> damp = claim_stor(6);
    if (first) {
        const double zbase = c.vbase * c.vbase / c.sbase;
        damp(1) = 20.0 / (7.0 * 21.0 * zbase);
        damp(2) = 2.0 * damp(1) / 21.0;
        damp(3) = 19.0 / 21.0;
    }
    const double g = damp(1), a = damp(2), b = damp(3);
    const Int nodes[3] = {c.na, c.nb, c.nc};
    for (int p = 1; p <= 3; ++p) {
        double& h = damp(3 + p);
        h = b * h - a * t.VP(p);
        const double comp = t.VP(p) * ginter;
        const Int n = nodes[p - 1];
        s0_.GNORT(n, c.ss) += (c.gsh + ginter) * c.scale + g;
        if (c.ien < 1) {
            s0_.CNORT(n, c.ss) += c.scale * comp;
        } else {
            s0_.CNORT(n, c.ss) += (-x.ip[p - 1] + csat[p - 1] + comp) * c.scale - h;
        }
    }
    return 0;
}
