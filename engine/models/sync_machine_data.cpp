// Data and set-up of the synchronous machine (see sync_machine_data.h).
//
// Reads:  DELT (s1_), NEXC (s2_), the current unit IUNIT and CURKEY
//         (fnames_) for the data records.
// Writes: the machine record in STOR; console lines before a refusal.

#include "models/sync_machine_data.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <initializer_list>
#include <string>

#include "casefiles/records.h"
#include "casefiles/routines.h"
#include "casefiles/services.h"
#include "kernel/fio.h"
#include "kernel/records.h"
#include "models/machine_support.h"

namespace korva::machine {
namespace {

constexpr double kSqrt2 = 1.414213562373095;
constexpr double kSqrt3 = 1.732050807568877;
// Starting value of data items that have no default of their own, and the filler for slots that do
// not apply to the chosen data form. It is finite, so filler slots such as 51-57 pass the
// finiteness check at the end of the set-up.
constexpr double kNotGiven = 1.0e6;
constexpr std::string_view kRoutine = "NEWSNC";

using Cx = std::complex<double>;

void say(fio::OutList items) { fio::write_list(io_.IUOUT, items); }

constexpr int kRecords = 9;

// The first line of each data record of the machine being set up, and the
// file they were read from, for the refusal of a constant derived from them.
std::array<FText<kLineLen>, kRecords + 1> g_record_lines;
std::string g_record_file;

// Reads one data record and keeps its first line under the record's number, so a constant refused
// long after the reading can still be traced to its input. Index 0 of the line table stays unused
// because records count from 1.
void read_record(int number, fio::InList items) {
    read_data_record(kRoutine, number, items);
    g_record_lines[static_cast<std::size_t>(number)] = fnames_.LASTLINE;  // the line the record begins on
    g_record_file = fio::name_of(fnames_.IUNIT);
}

double& rs(int k) { return slot(k); }

// Subtransient reactance of the d axis from the circuit data.
double subtransient_reactance() {
    // Damper and field leakages in parallel, in series with their shared part, then in parallel
    // with xmd0, plus xa. With xfd = xkd = 0.1, xkfd = 0, xmd0 = 1.5 and xa = 0.15: 0.05 beside
    // 1.5 gives 0.0484, so the result is 0.198. The floors keep the divisions by xfd and xkd
    // defined, since macpre_ calls this before check_set_up has looked at the data.
    const double xfd = std::max(rs(33), 1e-6);
    const double xkd = std::max(rs(35), 1e-6);
    const double xkfd = std::max(rs(36), 0.0);
    return 1.0 / (1.0 / (1.0 / (1.0 / xkd + 1.0 / xfd) + xkfd) + 1.0 / rs(31)) + rs(27);
}

// The symmetric inverse of [[x1, xm, xm], [xm, x3, x4], [xm, x4, x5]] in the
// order 11, 12, 13, 22, 23, 33.
std::array<double, 6> axis_inverse(double xm, double x1, double x3, double x4, double x5) {
    // Cofactors of the matrix, with the determinant expanded along the first row. A singular
    // matrix gives infinities or NaN here, which the finiteness check finds later in slots
    // 181-256.
    const double a11 = x5 * x3 - x4 * x4;
    const double a12 = xm * x4 - xm * x5;
    const double a13 = xm * x4 - xm * x3;
    const double a22 = x1 * x5 - xm * xm;
    const double a23 = xm * xm - x1 * x4;
    const double a33 = x1 * x3 - xm * xm;
    const double d = (a12 + a13) * xm + x1 * a11;
    return {a11 / d, a12 / d, a13 / d, a22 / d, a23 / d, a33 / d};
}

// Coefficients of a trapezoidal first-order lag of time constant t, written to two consecutive
// slots: the gain on the sum of new and old input, then the factor on the old output. Twice the
// first plus the second is 1, so a constant input passes unchanged. For a step of 50 us and t =
// 0.02 s, r = 0.00125 and the pair is 0.001248 and 0.997503.
void first_order_filter(double delt, double t, int c1_slot) {
    const double r = delt / (2.0 * t);
    rs(c1_slot) = r / (1.0 + r);
    rs(c1_slot + 1) = (1.0 - r) / (1.0 + r);
}

// The saturation table from the raw values of record 7 (slots 71-90).
void saturation_table() {
    // The raw curve is stored as pairs: the current of point i in slot 69 + 2i and its second
    // value in slot 70 + 2i, so point 2 sits in slots 73 and 74.
    const auto cur = [](int i) { return rs(70 + 2 * i - 1); };
    const auto raw = [](int i) { return rs(70 + 2 * i); };
    int ns = 0;
    while (ns < kMaxSatPoints) {
        const int i = ns + 1;
        if (cur(i) < -0.001) break;
        // Past point 1 a current that does not rise ends the curve (the
        // unused pairs of a short curve are zero).
        if (i >= 2 && !(cur(i) > cur(i - 1))) break;
        ++ns;
    }
    if (ns < 2) {
        say({"NEWSNC: the open-circuit curve needs at least two points with rising current; it has", ns});
        refuse("NEWSNC: synchronous machine saturation data rejected");
    }
    // A second value of 1 at point 1 marks a curve given as saturation factors instead of
    // voltages. Each factor then scales the straight line of slope raw(2)/cur(2). The pairs (0,
    // 1), (1, 1), (1.5, 0.8) give slope 1 and a voltage of 0.8 * 1.5 = 1.2 at point 3.
    const bool factors = std::fabs(raw(1) - 1.0) < 0.001;
    if (factors && !(cur(2) > 0.0)) {
        refuse("NEWSNC: the open-circuit curve needs a positive current at point 2");
    }
    std::array<double, kMaxSatPoints + 1> v{};
    for (int i = 1; i <= ns; ++i) v[i] = factors ? raw(i) * (rs(74) / rs(73)) * cur(i) : raw(i);
    if (!(v[2] * cur(2) > 0.0)) {
        refuse("NEWSNC: the open-circuit curve needs a positive voltage and current at point 2");
    }
    // Tested here as well as in check_set_up, because the current scale below divides by xmd0 long
    // before the final checks run.
    const double xmd0 = rs(31);
    if (!(xmd0 > 0.0)) refuse("NEWSNC: the d-axis magnetising reactance must be positive");
    // Scales the currents so that the line from the origin to point 2 has slope xmd0, which ties
    // the curve to the unsaturated reactance. With xmd0 = 1.6 and point 2 at current 0.5 and
    // voltage 0.5, ki = 0.8839; point 2 is stored as 0.4419 and 0.7071, whose ratio is 1.6. The
    // factor sqrt2 turns rms values into peak values.
    const double ki = kSqrt2 * v[2] / (xmd0 * cur(2));
    for (int i = 1; i <= ns; ++i) {
        rs(100 + i) = cur(i) * ki;
        rs(120 + i) = kSqrt2 * v[i];
    }
    for (int i = 1; i < ns; ++i) rs(140 + i) = (rs(121 + i) - rs(120 + i)) / (rs(101 + i) - rs(100 + i));
    // The last point has no segment after it, so it takes the slope before it. The curve thus runs
    // on in a straight line beyond its end, and segment number n_s is valid in the tables indexed
    // by segment.
    rs(140 + ns) = rs(139 + ns);
    rs(kSlotSatPoints) = ns;
}

}  // namespace

// Slots count from 1 relative to NEXC, and the result is a reference into STOR. The set-up passes
// such addresses on to its conversion routines, so NEXC must not move until the set-up is
// finished.
double& slot(int k) { return s2_.STOR(s2_.NEXC + k); }

void refuse(std::string_view line) {
    say({line});
    quit(kRoutine, 0);
}

namespace {

// The points of the saturation table as stored by the set-up.
int saturation_points() { return stored_index(kRoutine, rs(kSlotSatPoints), 2, kMaxSatPoints); }

// The saturation segment (1..n_s) of `x` on the curve's points held at
// slots `column` + 1 .. + n_s: the first point from 2 on that |x| stays
// below, less one; the last segment beyond the last point.
int segment_of(double x, int column) {
    // With points at 0, 0.44 and 1.2, x = 0.3 gives segment 1, x = -0.8 gives 2 and x = 1.5 gives
    // 3. The search starts at point 2, so a value below point 1 also falls in segment 1. The
    // stored point count must already be in place.
    const int ns = saturation_points();
    const double a = std::fabs(x);
    for (int i = 2; i <= ns; ++i) {
        if (a < rs(column + i)) return i - 1;
    }
    return ns;
}

}  // namespace

int find_zone(double im) { return segment_of(im, 100); }

// The same search on the flux column of the table. icconv_ uses it to go from a flux back to a
// magnetising current.
int find_flux_zone(double psi) { return segment_of(psi, 120); }

double d_flux(double id, double im, int zone) {
    // The segment's line is evaluated on |im| and the sign is put back afterwards, so one table
    // serves both directions. The zone is taken as given: one that does not belong to im extends
    // the wrong segment's line. With a first segment from the origin of slope 1.6, im = -0.2, id =
    // 0.5 and xa = 0.15 give 0.075 - 0.32 = -0.245.
    const double psim = (std::fabs(im) - rs(100 + zone)) * rs(140 + zone) + rs(120 + zone);
    return im > 0.0 ? id * rs(27) + psim : id * rs(27) - psim;
}

namespace {

// The data records' contents, as the set-up took them.
std::string record_contents(int record) {
    // The names of records 5, 6 and 8 depend on the choices made in record 1, so slots 11 and 13
    // must be filled before this is called.
    const bool standard = rs(11) >= 0.5;
    switch (record) {
        case 1: return "ndttyp nqaxe2 ninitl";
        case 2: return "cbase vbase omegb rntrl xntrl";
        case 3: return "h tloss";
        case 4: return "ra xa ri";
        case 5: return standard ? "xd xd'' T''do xd' T'do gfldpu bfldpu" : "xmd0 rfd xfd rkd xkd xkfd";
        case 6: return standard ? "xq xq'' T''qo xq' T'qo" : "xmq rfq xfq rkq xkq xkfq";
        case 7: return "the open-circuit curve";
        case 8: return rs(13) >= 0.5 ? "vicmag vicang p0 q0" : "tetaic cdic cqic cfic spdi";
        default: return "trampv sysflt ptcon";
    }
}

// Constants of the record that the set-up forms, slots first .. last, and
// the data records (bit r for record r) they are formed from.  Listed from
// the values as read to the constants formed from others, so that the first
// one found not finite is the one nearest to the data at fault.
struct DerivedConstants {
    int first;
    int last;
    std::string_view name;
    unsigned records;
};

// Record r becomes bit r, so rec({2, 4}) is 4 + 16 = 20. Bit 0 stays clear, matching the record
// numbers that start at 1.
constexpr unsigned rec(std::initializer_list<int> numbers) {
    unsigned bits = 0;
    for (int r : numbers) bits |= 1u << r;
    return bits;
}

// The order decides which fault is reported. A rfd that is not finite also spoils slots 264 and
// 282, but the row for slots 31-37 stands before theirs and so names the circuit data. A new
// derived constant belongs after the rows it is computed from.
constexpr DerivedConstants kConstants[] = {
    {11, 13, "ndttyp, nqaxe2, ninitl", rec({1})},
    {16, 20, "cbase, vbase, omegb, rntrl, xntrl", rec({2})},
    {21, 22, "h, tloss", rec({3})},
    {26, 28, "ra, xa, ri", rec({4})},
    {51, 57, "the d-axis standard data", rec({5})},
    {61, 66, "the q-axis standard data", rec({6})},
    {71, 90, "the open-circuit curve", rec({7})},
    {166, 169, "vicmag, vicang, p0, q0", rec({8})},
    {170, 172, "sysflt, ptcon, trampv", rec({9})},
    {319, 319, "Z_base = vbase/cbase", rec({2})},
    {320, 320, "1/Z_base", rec({2})},
    {329, 329, "1/vbase", rec({2})},
    {288, 288, "P_base = 3 vbase cbase", rec({2})},
    {260, 262, "1/P_base, 1/(0.01 Z_base) or 1/(ri Z_base)", rec({2, 4})},
    {286, 286, "1/omegb", rec({2})},
    {266, 277, "the phase-to-axis rows", rec({2})},
    {31, 37, "the d-axis circuit xmd0 rfd xfd rkd xkd xkfd", rec({2, 4, 5})},
    {41, 46, "the q-axis circuit xmq rfq xfq rkq xkq xkfq", rec({2, 4, 6})},
    {259, 259, "xa + xmd0", rec({2, 4, 5})},
    {264, 265, "the field terms sqrt2 omegb rfd/xmd0 and xmd0/sqrt2", rec({2, 4, 5})},
    {281, 285, "the resistances times omegb", rec({2, 4, 5, 6})},
    {287, 287, "omegb/(2h)", rec({2, 3})},
    {263, 263, "the interface conductance omegb cbase/(2 vbase X_t)", rec({2, 4, 5})},
    {179, 179, "the interface conductance of one step", rec({2, 4, 5})},
    {312, 315, "the zero-sequence coefficients", rec({2, 4})},
    {91, 160, "the saturation table", rec({2, 4, 5, 7})},
    {181, 240, "the inverse d-axis matrices", rec({2, 4, 5, 7})},
    {251, 256, "the inverse q-axis matrix", rec({2, 4, 6})},
    {161, 165, "the initial rotor angle, currents and speed", rec({2, 4, 5, 6, 7, 8})},
    {173, 173, "the ramp rate of the start-up source", rec({2, 9})},
    {257, 258, "1/ptcon and 1/sysflt", rec({9})},
    {368, 370, "the interface filter terms", rec({2})},
};

// The constants at slots first .. last: the first that is not finite, 0
// when all are.
int first_not_finite(int first, int last) {
    for (int k = first; k <= last; ++k) {
        if (!std::isfinite(rs(k))) return k;
    }
    return 0;
}

// The data records (bit r for record r) a constant is formed from: each
// with its contents and the line it begins on, then their data file.
void say_records(unsigned records) {
    for (int r = 1; r <= kRecords; ++r) {
        if ((records & (1u << r)) == 0) continue;
        say({"NEWSNC: it is formed from data record " + std::to_string(r) + " (" + record_contents(r) +
             "), on the line:"});
        say({g_record_lines[static_cast<std::size_t>(r)].view()});
    }
    say({"in data file: " + g_record_file});
}

[[noreturn]] void refuse_constant(int slot, std::string_view name, unsigned records) {
    say({"NEWSNC: a constant of the synchronous machine is not finite: " + std::string(name)});
    say({"NEWSNC: record slot " + std::to_string(slot) + " holds", rs(slot)});
    say_records(records);
    refuse("NEWSNC: check the machine's data (missing or inconsistent values)");
}

// The data records a rotor-circuit value is formed from: its axis's own
// record (5 for the d axis, 6 for the q axis); from standard data also the
// leakage reactance xa (record 4) and, for a resistance, omegb (record 2).
unsigned circuit_records(int own, bool resistance) {
    if (!(rs(11) >= 0.5)) return rec({own});
    return resistance ? rec({2, 4, own}) : rec({4, own});
}

// A reactance or resistance of the set-up that must be positive, named with
// the data records it is formed from.
void require_positive(int k, const char* name, unsigned records) {
    // Written as a negated comparison so that NaN is refused too; a plain test for values at or
    // below zero would let it through.
    if (!(rs(k) > 0.0)) {
        say({"NEWSNC: synchronous machine data give a non-positive", name, rs(k)});
        say_records(records);
        refuse("NEWSNC: check the machine's reactances and time constants");
    }
}

// Every constant of the record must be finite after the set-up; a refused
// one is named with the data records it is formed from.
void refuse_constants_not_finite() {
    for (const DerivedConstants& c : kConstants) {
        if (const int k = first_not_finite(c.first, c.last)) refuse_constant(k, c.name, c.records);
    }
    // A last sweep over the whole record for slots that have no row in the table. It can only
    // point at the nine records together, so it has to follow the table's more precise search.
    if (const int k = first_not_finite(1, kRecordSlots)) {
        refuse_constant(k, "in the machine's state", rec({1, 2, 3, 4, 5, 6, 7, 8, 9}));
    }
}

// The open-circuit time constants of standard data: a rotor circuit faster
// than the time step cannot be integrated with it (its state grows without
// bound).
void check_time_constants() {
    // Circuit data contain no open-circuit time constants; slots 51-66 then hold filler values.
    if (!(rs(11) >= 0.5)) return;
    struct TimeConstant {
        int slot;
        const char* name;
        int record;
        bool used;
    };
    const bool two_q = rs(12) >= 0.5;
    const TimeConstant constants[] = {{55, "T'do (record 5)", 5, true},
                                      {53, "T''do (record 5)", 5, true},
                                      {65, "T'qo (record 6)", 6, two_q},
                                      {63, "T''qo (record 6)", 6, true}};
    for (const TimeConstant& t : constants) {
        // T'qo is skipped for a machine with one q-axis rotor circuit, because qdatcv_ forms that
        // circuit from T''qo alone. A NaN time constant fails the >= test and is refused like one
        // that is too short.
        if (!t.used || rs(t.slot) >= s1_.DELT) continue;
        say({"NEWSNC: the open-circuit time constant ", t.name, rs(t.slot)});
        say({"NEWSNC: is shorter than the time step", s1_.DELT});
        say_records(rec({t.record}));
        refuse("NEWSNC: check the machine's reactances and time constants");
    }
}

// Runs after everything has been derived, so bad data may already have produced infinities or NaN
// in the record. The tests on individual reactances come first because they name the physical
// quantity; the general finiteness search comes last and catches what they leave.
void check_set_up() {
    check_time_constants();
    if (!(rs(27) >= 0.0)) {
        say({"NEWSNC: synchronous machine data give a negative xa (leakage reactance)", rs(27)});
        say_records(rec({4}));
        refuse("NEWSNC: check the machine's reactances and time constants");
    }
    require_positive(31, "xmd0 (d-axis magnetising reactance)", circuit_records(5, false));
    require_positive(32, "rfd (field resistance)", circuit_records(5, true));
    require_positive(33, "xfd (field leakage reactance)", circuit_records(5, false));
    require_positive(35, "xkd (d-axis damper reactance)", circuit_records(5, false));
    // The q axis alike: its first rotor circuit, and the second one when
    // the machine has two.
    require_positive(41, "xmq (q-axis magnetising reactance)", circuit_records(6, false));
    require_positive(42, "rfq (q-axis rotor resistance)", circuit_records(6, true));
    require_positive(43, "xfq (q-axis rotor leakage reactance)", circuit_records(6, false));
    if (rs(12) >= 0.5) require_positive(45, "xkq (q-axis damper reactance)", circuit_records(6, false));
    const double xt = subtransient_reactance();
    if (!(xt > 0.0)) {
        say({"NEWSNC: synchronous machine data give a non-positive subtransient reactance", xt});
        say_records(circuit_records(5, false) | rec({4}));
        refuse("NEWSNC: check the machine's reactances and time constants");
    }
    refuse_constants_not_finite();
}

}  // namespace

// The order is fixed by what each step reads. macdat_ fills the circuit values and the saturation
// table, smtdis_ and smtqi_ invert matrices built from them, and macpre_ forms the base
// quantities. form_step_dependent then needs the impedance base and slot 263 from macpre_.
void set_up(Int mstart) {
    macdat_();
    smtdis_();
    smtqi_();
    macpre_(&mstart);
    const double omegb = rs(18);
    // No step length has been used yet. A value far above an ordinary time step makes
    // form_step_dependent see a change and form its coefficients.
    rs(kSlotStepFormed) = 1.0e6;
    // macpre_ has just cleared slot 322, so this leaves it at minus the angle turned in one step:
    // -0.01885 rad for 50 us and 377 rad/s. Placed before macpre_, the shift would be wiped out.
    rs(322) -= s1_.DELT * omegb;
    // The fractions 1/21 and 19/21 are what first_order_filter gives for r = 1/20, a lag of ten
    // time steps. They do not depend on DELT, so these three slots are not formed again when the
    // step changes.
    rs(368) = rs(320) / 21.0;
    rs(369) = 2.0 * rs(368) / 21.0;
    rs(370) = 19.0 / 21.0;
    form_step_dependent();
    check_set_up();
}

bool form_step_dependent() {
    const double delt = s1_.DELT;
    const double formed = rs(kSlotStepFormed);
    // The relative margin of 1e-5 keeps rounding in DELT from causing a new set of coefficients.
    // The result tells the caller whether the coefficients, and with them the interface
    // conductance, have changed.
    if (!(delt > 1.00001 * formed || delt < 0.99999 * formed)) return false;
    sttrf2_(&delt);
    // Slot 263 is omegb/(2 Z_base X_t), so the product is DELT/(2L), the trapezoidal conductance
    // of the subtransient inductance. With omegb = 377, Z_base = 10 and X_t = 0.2, slot 263 is
    // 94.25 and a 50 us step gives 0.00471.
    rs(179) = rs(263) * delt;
    setzro_(&delt);
    first_order_filter(delt, 0.02, 335);
    first_order_filter(delt, 0.04, 345);
    first_order_filter(delt, 0.06, 349);
    rs(kSlotStepFormed) = delt;
    return true;
}

}  // namespace korva::machine

using namespace korva;
using namespace korva::machine;

extern "C" {

int macdat_() {
    // Left at 10000, these select standard data, one q-axis rotor circuit, and initial conditions
    // given directly as angle, currents and speed.
    Int ndttyp = 10000, nqaxe2 = 10000, ninitl = 10000;
    read_record(1, {ndttyp, nqaxe2, ninitl});
    rs(11) = ndttyp;
    rs(12) = nqaxe2 == 2 ? 1.0 : 0.0;
    rs(13) = ninitl == 1 ? 1.0 : 0.0;

    std::array<double, 5> r2 = {kNotGiven, kNotGiven, kNotGiven, 10000.0, 0.0};
    read_record(2, {r2[0], r2[1], r2[2], r2[3], r2[4]});
    for (int k = 0; k < 5; ++k) rs(16 + k) = r2[k];
    std::array<double, 2> r3 = {kNotGiven, kNotGiven};
    read_record(3, {r3[0], r3[1]});
    rs(21) = r3[0];
    rs(22) = r3[1];
    std::array<double, 3> r4 = {kNotGiven, kNotGiven, 300.0};
    read_record(4, {r4[0], r4[1], r4[2]});
    // The lower limit also keeps ri away from zero, which macpre_ divides by when it forms slot
    // 262.
    r4[2] = std::max(r4[2], 66.7);
    for (int k = 0; k < 3; ++k) rs(26 + k) = r4[k];

    std::array<double, 7> r5;
    r5.fill(kNotGiven);
    read_record(5, {r5[0], r5[1], r5[2], r5[3], r5[4], r5[5], r5[6]});
    std::array<double, 6> r6;
    r6.fill(kNotGiven);
    read_record(6, {r6[0], r6[1], r6[2], r6[3], r6[4], r6[5]});
    const double xa = rs(27), omegb = rs(18);
    // Standard data are kept as read in slots 51-66 and converted into the circuit slots, which
    // the converters fill through their addresses. Circuit data go straight into slots 31-46, and
    // the standard slots get the filler value.
    if (rs(11) >= 0.5) {
        for (int k = 0; k < 7; ++k) rs(51 + k) = r5[k];
        for (int k = 0; k < 6; ++k) rs(61 + k) = r6[k];
        double td1 = 0.0, td11 = 0.0, tq1 = 0.0, tq11 = 0.0;
        Int code = 0, fit = 0, qcode = 0;
        ddatcv_(&xa, &omegb, &r5[0], &r5[1], &r5[2], &r5[3], &r5[4], &r5[5], &r5[6], &rs(31), &rs(32), &rs(33),
                &rs(34), &rs(35), &rs(36), &td1, &td11, &code, &fit);
        qdatcv_(&xa, &omegb, &rs(12), &r6[0], &r6[1], &r6[2], &r6[3], &r6[4], &rs(41), &rs(42), &rs(43), &rs(44),
                &rs(45), &tq1, &tq11, &qcode);
        rs(46) = 0.0;
    } else {
        for (int k = 0; k < 7; ++k) rs(31 + k) = r5[k];
        for (int k = 0; k < 6; ++k) rs(41 + k) = r6[k];
        for (int k = 51; k <= 57; ++k) rs(k) = kNotGiven;
        for (int k = 61; k <= 66; ++k) rs(k) = kNotGiven;
    }

    std::array<double, 20> r7{};
    fio::InList curve = {r7[0],  r7[1],  r7[2],  r7[3],  r7[4],  r7[5],  r7[6],  r7[7],  r7[8],  r7[9],
                         r7[10], r7[11], r7[12], r7[13], r7[14], r7[15], r7[16], r7[17], r7[18], r7[19]};
    read_record(7, curve);
    for (int k = 0; k < 20; ++k) rs(71 + k) = r7[k];
    // Has to follow the circuit values, since it scales by xmd0, and to precede icconv_, which
    // looks up the magnetising current on the finished table.
    saturation_table();

    if (ninitl == 1) {
        std::array<double, 4> r8 = {kNotGiven, kNotGiven, 0.0, 0.0};
        read_record(8, {r8[0], r8[1], r8[2], r8[3]});
        for (int k = 0; k < 4; ++k) rs(166 + k) = r8[k];
        icconv_(&r8[0], &r8[1], &r8[2], &r8[3], &rs(161), &rs(162), &rs(163), &rs(164));
        rs(165) = omegb;
    } else {
        std::array<double, 5> r8 = {kNotGiven, kNotGiven, kNotGiven, kNotGiven, 1.0};
        read_record(8, {r8[0], r8[1], r8[2], r8[3], r8[4]});
        for (int k = 0; k < 4; ++k) rs(161 + k) = r8[k];
        // The speed in record 8 is in per unit of omegb, with 1 as its default. The other form of
        // record 8 starts the machine at omegb.
        rs(165) = r8[4] * omegb;
        for (int k = 166; k <= 169; ++k) rs(k) = kNotGiven;
    }

    std::array<double, 3> r9 = {0.0, 10.0, 0.1};
    read_record(9, {r9[0], r9[1], r9[2]});
    // The slots do not follow the order of the record: trampv, read first, goes to slot 172, while
    // sysflt and ptcon go to 170 and 171.
    rs(172) = std::max(r9[0], 0.0);
    rs(170) = r9[1];
    rs(171) = std::max(r9[2], 0.05);
    return 0;
}

int ddatcv_(const double* xa, const double* omegb, const double* xd, const double* xd11, const double* tdo11,
            const double* xd1, const double* tdo1, const double* gfldpu, const double* bfldpu, double* xmd0,
            double* rfd, double* xfd, double* rkd, double* xkd, double* xkfd, double* td1, double* td11, Int* code,
            Int* fit) {
    *xmd0 = *xd - *xa;
    *xkfd = 0.0;
    *fit = 0;
    // The exact conversion is tried first. When it fails it leaves zeros and a nonzero code, and
    // the approximate formulas of mcaprx_ supply the circuit instead. The fit of a shared
    // reactance is tried only on an exact result.
    mconvs_(xa, omegb, xd, xd1, xd11, tdo1, tdo11, rfd, xfd, rkd, xkd, td1, td11, code);
    if (*code == 0) {
        // Both field values start at 1e6 before the record is read, so this limit also tells
        // whether they were given. Without them the circuit keeps xkfd = 0.
        if (std::fabs(*gfldpu) < 99.0 && std::fabs(*bfldpu) < 99.0) {
            double rf1 = 0.0, xf1 = 0.0, rk1 = 0.0, xk1 = 0.0, xkf = 0.0;
            Int ok = 0;
            fixrot_(gfldpu, bfldpu, xa, xd, rfd, xfd, rkd, xkd, &rf1, &xf1, &rk1, &xk1, &xkf, &ok);
            if (ok == 1) {
                *rfd = rf1;
                *xfd = xf1;
                *rkd = rk1;
                *xkd = xk1;
                *xkfd = xkf;
                *fit = 1;
            }
        }
    } else {
        mcaprx_(xa, omegb, xd, xd1, xd11, tdo1, tdo11, rfd, xfd, rkd, xkd, td1, td11);
        *xkfd = 0.0;
    }
    return 0;
}

int mconvs_(const double* xl_, const double* omegb, const double* x_, const double* x1_, const double* x11_,
            const double* to1_, const double* to11_, double* r1, double* rx1, double* r2, double* rx2, double* t1,
            double* t11, Int* code) {
    const double xl = *xl_, x = *x_, xp = *x1_, xpp = *x11_, to1 = *to1_, to11 = *to11_, wb = *omegb;
    const auto fail = [&](Int c) {
        *r1 = *rx1 = *r2 = *rx2 = *t1 = *t11 = 0.0;
        *code = c;
        return 0;
    };
    // The short-circuit time constants T' and T'' come from a quadratic t^2 + b t + c = 0: T' is
    // its larger root, and T'' follows from x'' = x T' T''/(T'o T''o). With x = 1.8, x' = 0.3, x''
    // = 0.23, T'o = 8 s and T''o = 0.03 s, T' = 1.327 s and T'' = 0.0231 s.
    const double b = -(to1 + to11) * xp / x;
    const double c = ((xpp * xp) / x + xp - xpp) / x * to1 * to11;
    const double d = b * b - 4.0 * c;
    if (!(d > 0.0)) return fail(1);
    const double tp = (std::sqrt(d) - b) / 2.0;
    const double tpp = xpp * to1 * to11 / (x * tp);
    if (!(tp > tpp)) return fail(2);
    // Taking the leakage xl out of the operational reactance leaves xm in parallel with the two
    // rotor branches. The time constants tau1 and tau2 are then the branches' own ratios of
    // leakage inductance to resistance. The example above with xl = 0.15 gives 0.727 s and 0.0160
    // s.
    const double ae = ((tp + tpp) * x - (to1 + to11) * xl) / (x - xl);
    const double be = (xpp - xl) * to1 * to11 / (x - xl);
    if (!(ae > 0.0)) return fail(3);
    const double de = ae * ae - 4.0 * be;
    if (!(de > 0.0)) return fail(4);
    const double tau1 = (std::sqrt(de) + ae) / 2.0;
    const double tau2 = be / tau1;
    if (!(tau2 < tau1)) return fail(5);
    const double xm = x - xl;
    const double r3 = (tau1 - to11) * (tau1 - to1);
    // Holds when tau1 lies between the two open-circuit time constants. It makes the denominator
    // below greater than 1, so xe1 comes out smaller than xm and the first branch gets a positive
    // reactance.
    if (!(r3 < 0.0)) return fail(6);
    // xe1 is xm in parallel with the first branch, and xe2 has the second branch added; xe2 equals
    // x'' - xl. Removing the parallel parts gives the branch reactances. In the example xe1 =
    // 0.1527 and xe2 = 0.08 lead to 0.168 for both branches.
    const double xe1 = xm / (1.0 - r3 / ((tau1 - tau2) * tau1));
    const double xe2 = xm * tau1 * tau2 / (to1 * to11);
    if (!(xe2 < xe1)) return fail(7);
    *rx1 = xm * xe1 / (xm - xe1);
    *rx2 = xe1 * xe2 / (xe1 - xe2);
    *r1 = *rx1 / (wb * tau1);
    *r2 = *rx2 / (wb * tau2);
    *t1 = tp;
    *t11 = tpp;
    *code = 0;
    return 0;
}

int fixrot_(const double* gref, const double* bref, const double* xl, const double* x, const double* rf,
            const double* xf, const double* rk, const double* xk, double* rf1, double* xf1, double* rk1,
            double* xk1, double* xkf, Int* fit) {
    *rf1 = *rf;
    *xf1 = *xf;
    *rk1 = *rk;
    *xk1 = *xk;
    *xkf = 0.0;
    *fit = 0;
    const double Rf = *rf, Xf = *xf, Rk = *rk, Xk = *xk;
    if (!(Rf > 0.0 && Rk > 0.0)) return 0;  // no circuit to fit
    const Cx j(0.0, 1.0);
    const Cx ref(*gref, *bref);
    const Cx yf = 1.0 / Cx(Rf, Xf);
    const Cx yk = 1.0 / Cx(Rk, Xk);
    const double xm = *x - *xl;
    // Solves the circuit at rated frequency with unit terminal voltage: c is the terminal current,
    // vm the voltage across the magnetising branch and cr the total rotor current. The target ref
    // is compared with the field's share of that current.
    const Cx z = 1.0 / (yf + yk - j / xm) + j * *xl;
    const Cx c = 1.0 / z;
    const Cx vm = 1.0 - j * *xl * c;
    const Cx cr = c - vm / (j * xm);
    // The circuit without a shared reactance sets the distance to beat. If no trial comes closer,
    // the outputs remain copies of the inputs and fit stays 0.
    double best = std::abs(ref - vm * yf);
    const double xmax = std::imag(1.0 / (yf + yk));
    constexpr int kTrials = 2000;
    for (int i = 1; i <= kTrials; ++i) {
        const double xt = i * xmax / kTrials;
        // For a shared reactance xt, tf and tk are the reactance-to-resistance ratios of new field
        // and damper branches that leave the total rotor impedance unchanged at every frequency.
        // Only the split of current between the branches moves, so the machine seen from its
        // terminals is preserved.
        const double g = (Xf - xt) / Rf + (Xk - xt) / Rk;
        const double dd = (Xf - xt) / Rf - (Xk - xt) / Rk;
        const double h = std::sqrt(dd * dd + 4.0 * xt * xt / (Rf * Rk));
        const double tf = (g + h) / 2.0;
        const double tk = (g - h) / 2.0;
        // A negative tk would mean a negative damper reactance. The limits on sf and sk below
        // likewise keep out trials whose resistances would be negative or grow without bound.
        if (!(tk >= 0.0)) continue;
        const double sf = (Rf + Rk) * tf - (Xf + Xk);
        const double sk = Xf + Xk - (Rf + Rk) * tk;
        if (!(sf >= 1e-7 && sk >= 1e-7)) continue;
        const double rfn = Rf * Rk * h / sf;
        const double xfn = rfn * tf;
        const double rkn = Rf * Rk * h / sk;
        const double xkn = rkn * tk;
        const Cx field = (vm - j * xt * cr) / Cx(rfn, xfn);
        const double dist = std::abs(ref - field);
        if (dist < best) {
            best = dist;
            *rf1 = rfn;
            *xf1 = xfn;
            *rk1 = rkn;
            *xk1 = xkn;
            *xkf = xt;
            *fit = 1;
        }
    }
    return 0;
}

int mcaprx_(const double* xl, const double* omegb, const double* x, const double* x1, const double* x11,
            const double* to1, const double* to11, double* r1, double* rx1, double* r2, double* rx2, double* t1,
            double* t11) {
    const double xm = *x - *xl;
    // Treats the two rotor circuits one after the other: x' - xl is xm beside the field, and x'' -
    // xl adds the damper. With x = 1.8, xl = 0.15, x' = 0.3 and x'' = 0.23, a = 0.165 and b =
    // 0.171. The first resistance follows from T'o with the damper open, the second from T''o with
    // the field branch closed.
    const double a = 1.0 / (1.0 / (*x1 - *xl) - 1.0 / xm);
    const double b = 1.0 / (1.0 / (*x11 - *xl) - 1.0 / (*x1 - *xl));
    *rx1 = a;
    *rx2 = b;
    *r1 = (a + xm) / (*omegb * *to1);
    *r2 = (xm * a + b * a + b * xm) / ((xm + a) * *omegb * *to11);
    *t1 = *x1 * *to1 / *x;
    *t11 = *x11 * *to11 / *x1;
    return 0;
}

int qdatcv_(const double* xa, const double* omegb, const double* two, const double* xq, const double* xq11,
            const double* tqo11, const double* xq1, const double* tqo1, double* xmq, double* rfq, double* xfq,
            double* rkq, double* xkq, double* tq1, double* tq11, Int* code) {
    *xmq = *xq - *xa;
    // With two circuits the q axis is converted like the d axis, approximate formulas included.
    // With one circuit the subtransient values alone define it, and the second circuit's values
    // become 1e6, which smtqi_ does not read in that case.
    if (*two > 0.5) {
        mconvs_(xa, omegb, xq, xq1, xq11, tqo1, tqo11, rfq, xfq, rkq, xkq, tq1, tq11, code);
        if (*code != 0) mcaprx_(xa, omegb, xq, xq1, xq11, tqo1, tqo11, rfq, xfq, rkq, xkq, tq1, tq11);
    } else {
        *xfq = 1.0 / (1.0 / (*xq11 - *xa) - 1.0 / *xmq);
        *rfq = (*xfq + *xmq) / (*omegb * *tqo11);
        *rkq = *xkq = *tq1 = *tq11 = 1.0e6;
        *code = 8;
    }
    return 0;
}

int icconv_(const double* v_, const double* angle, const double* p, const double* q, double* theta, double* id,
            double* iq, double* ifd) {
    // The floor keeps the division by the voltage defined for a machine that starts from a dead
    // terminal.
    const double vrms = *v_ <= 0.01 ? 0.01 : *v_;
    const double v = kSqrt2 * vrms;
    // Peak current flowing into the machine, with the terminal voltage on the real axis; hence the
    // minus sign on the delivered P.
    const Cx i = kSqrt2 * Cx(-*p, *q) / vrms;
    const double phi = std::abs(i) < 1e-6 ? 0.0 : std::arg(i);
    // The voltage behind ra and the full q-axis reactance gives the rotor's direction. With V = 1,
    // P = 1, Q = 0, ra = 0 and xmq + xa = 1.7, e = 1.414 + 2.404j, so delta = 1.039 rad, id =
    // -1.219 and iq = 0.717.
    const Cx e = v - i * Cx(rs(26), rs(41) + rs(27));
    const double delta = std::abs(e) < 1e-6 ? 0.0 : std::arg(e);
    *id = std::abs(i) * std::sin(delta - phi);
    *iq = -std::abs(i) * std::cos(delta - phi);
    // Magnetising flux of the d axis, from which the saturation curve is read backwards.
    // Continuing with xmq = 1.55, psi = 2.789 - 1.889 = 0.900; on a segment from the origin with
    // slope 1.6, m = 0.562 and the field current is 0.562 + 1.219 = 1.781. A flat segment cannot
    // be inverted and gives the current at its first point.
    const double psi = std::abs(e) + rs(41) * *id;
    const int z = find_flux_zone(psi);
    const double slope = rs(140 + z);
    double m = slope != 0.0 ? (std::fabs(psi) - rs(120 + z)) / slope + rs(100 + z) : rs(100 + z);
    if (psi < 0.0) m = -m;
    *ifd = m - *id;
    *theta = delta + *angle + 3.141592653589793;
    return 0;
}

int smtdis_() {
    const int ns = saturation_points();
    const double xa = rs(27), xfd = rs(33), xkd = rs(35), xkfd = rs(36);
    // One inverse per saturation segment, with the segment's slope as the magnetising reactance,
    // so a change of zone only selects another block. Each takes six slots: segment 1 uses 181-186
    // and segment 2 uses 187-192.
    for (int s = 1; s <= ns; ++s) {
        const double xm = rs(140 + s);
        const auto a = axis_inverse(xm, xm + xa, xm + xkfd + xfd, xm + xkfd, xm + xkfd + xkd);
        for (int k = 0; k < 6; ++k) rs(180 + 6 * (s - 1) + 1 + k) = a[k];
    }
    return 0;
}

int smtqi_() {
    const double xm = rs(41), xa = rs(27), xfq = rs(43), xkq = rs(45), xkfq = rs(46);
    if (rs(12) >= 0.5) {
        const auto a = axis_inverse(xm, xm + xa, xm + xkfq + xfq, xm + xkfq, xm + xkfq + xkq);
        for (int k = 0; k < 6; ++k) rs(251 + k) = a[k];
    } else {
        // With one rotor circuit the matrix is 2 by 2. The entries of the second circuit are set
        // to zero, so it neither drives the other currents nor receives any.
        const double a11 = xm + xa, a12 = xm, a22 = xm + xfq;
        const double d = a11 * a22 - a12 * a12;
        rs(251) = a22 / d;
        rs(252) = -a12 / d;
        rs(253) = 0.0;
        rs(254) = a11 / d;
        rs(255) = 0.0;
        rs(256) = 0.0;
    }
    return 0;
}

int macpre_(const Int* mstart) {
    const double cbase = rs(16), vbase = rs(17), wb = rs(18);
    const double xmd0 = rs(31), rfd = rs(32), xa = rs(27), ra = rs(26), ri = rs(28);
    const double zbase = vbase / cbase;
    const double pbase = 3.0 * vbase * cbase;
    rs(264) = kSqrt2 * wb * rfd / xmd0;
    rs(265) = xmd0 / kSqrt2;
    rs(319) = zbase;
    rs(320) = 1.0 / zbase;
    rs(329) = 1.0 / vbase;
    rs(261) = 1.0 / (0.01 * zbase);
    rs(262) = 1.0 / (ri * zbase);
    rs(263) = wb * 0.5 * cbase / (vbase * subtransient_reactance());
    // Phase-to-axis rows at the start of a step. Each row sums to zero, so a voltage common to the
    // three phases drops out; the zero sequence has its own coefficients from setzro_.
    const double t = 2.0 * wb / (3.0 * vbase);
    rs(266) = t;
    rs(267) = -t / 2.0;
    rs(268) = -t / 2.0;
    rs(269) = 0.0;
    rs(270) = kSqrt3 / 2.0 * t;
    rs(271) = -kSqrt3 / 2.0 * t;
    rs(281) = ra * wb;
    rs(282) = rfd * wb;
    rs(283) = rs(34) * wb;
    rs(284) = rs(42) * wb;
    rs(285) = rs(44) * wb;
    rs(286) = 1.0 / wb;
    // An inertia that is not positive leaves the swing equation without a
    // gain; the model refuses the swing equation with it.
    rs(287) = rs(21) > 0.0 ? wb / (2.0 * rs(21)) : 0.0;
    rs(288) = pbase;
    rs(260) = 1.0 / pbase;
    rs(259) = xa + xmd0;
    rs(258) = 1.0 / std::max(rs(170), 1e-6);
    // The ramp time may be zero; the floor then gives a very steep but finite rate instead of a
    // division by zero.
    rs(173) = vbase / std::max(rs(172), 1e-6);
    rs(257) = 1.0 / std::max(rs(171), 0.05);
    rs(kSlotFromFirstStep) = *mstart == 1 ? 1.0 : 0.0;
    for (int k : {292, 294, 175, 176, 177, 322, 330, 331, 332}) rs(k) = 0.0;
    rs(318) = 1.0e9;
    rs(321) = 1.0e9;
    return 0;
}

int sttrf2_(const double* delt) {
    const double wb = rs(18), vbase = rs(17);
    // These rows are those of slots 266-271 turned by a = DELT omegb: t cos(a), t cos(a + 120
    // deg), t cos(a - 120 deg), then the matching sines, with t = 2 omegb/(3 vbase). The cosine
    // comes from 1/sqrt(1 + tan^2), which holds while a is below pi/2; a = 0 would return the rows
    // of macpre_.
    const double a = *delt * wb;
    const double tau = std::tan(a);
    const double x1 = (2.0 / 3.0) * wb / (std::sqrt(1.0 + tau * tau) * vbase);
    const double x2 = tau * 0.577350269189626;
    const double x3 = x1 / 2.0;
    const double x4 = 3.0 * x2;
    const double x5 = x3 * kSqrt3;
    rs(272) = x1;
    rs(273) = -x3 * (1.0 + x4);
    rs(274) = -x3 * (1.0 - x4);
    rs(275) = kSqrt3 * x1 * x2;
    rs(276) = (1.0 - x2) * x5;
    rs(277) = -(1.0 + x2) * x5;
    return 0;
}

int setzro_(const double* delt_) {
    const double delt = *delt_;
    const double zbase = rs(319), wb = rs(18);
    const double rn = std::max(rs(19), 0.0) * zbase;
    double ln = std::max(rs(20), 0.0) * zbase / wb;
    const double ra = rs(26) * zbase;
    const double la = rs(27) * zbase / wb;
    const double r = 3.0 * rn + ra;
    double l = 3.0 * ln + la;
    // A path whose time constant is shorter than the step gets more neutral inductance until l = r
    // DELT. Then d is at most 1/2 and slot 313 at least 1/3, so the zero-sequence current decays
    // without changing sign from step to step.
    if (l < r * delt) {
        ln = (r * delt - la) / 3.0;
        l = r * delt;
    }
    // A zero-sequence path without resistance and inductance would make the
    // coefficients 0/0: it keeps a small inductance (1e-6 per unit).
    const double lfloor = 1e-6 * zbase / wb;
    if (!(l >= lfloor)) {
        ln = (lfloor - la) / 3.0;
        l = lfloor;
    }
    const double d = r * delt / (2.0 * l);
    rs(312) = delt / (3.0 * l * (1.0 + d));
    rs(313) = (1.0 - d) / (1.0 + d);
    rs(314) = ln / l;
    // From l di0/dt = v0 - r i0, the neutral voltage 3 rn i0 + 3 ln di0/dt becomes (3 ln/l) v0
    // plus this factor times i0. Slot 314 is the factor on 3 v0, so both must use the ln and l
    // left by the adjustments above.
    rs(315) = 3.0 * rn - (3.0 * ln / l) * r;
    return 0;
}
}
