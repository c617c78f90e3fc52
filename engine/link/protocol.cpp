// Run-time messages with the front end: pacing by granted steps, the monitor
// list, peeks, set variable, push buttons, print interval, manual snapshots,
// the step and percent reports, and values handed over by case code.
//
// Reads:   NSTEP, NSTEPS, RELABEL (ctrl_); TIME, DELT, RUNINIT, DATAINIT (s1_);
//          SNAP_IIISNP (snpdat_); LINKED (nivlov3_); the variables that
//          packed addresses name (nivlov3_, s2_, s4_, s0_, branches_).
// Writes:  PRINT (s1_), SOCKVAL (sock2_), MANSNAP (snpdat_), push_button__,
//          and the variables the front end sets or presses.
//
// Every message goes out on link 0 through the typed-field codec.  The
// transport raises korva::LinkLost when the front end goes away or breaks
// the frame format; nothing here catches it.

#include "link/protocol.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "casefiles/records.h"
#include "casefiles/routines.h"
#include "kernel/fio.h"
#include "kernel/records.h"
#include "link/codec.h"
#include "link/exchange.h"
#include "network/records.h"

namespace korva::link {
namespace {

constexpr Int kLink = 0;

// Addresses the monitor list can hold.
constexpr int kMonitorCapacity = 2048;
// Presses of push buttons recorded per step.
constexpr int kMaxPresses = 100;

// Types of variable a packed address names.
enum VariableType : Int {
    kTime = 0,
    kStol = 1,
    kStoi = 2,
    kStof = 3,
    kStoc = 4,
    kStor = 5,
    kPgb = 6,
    kVar = 7,
    kCon = 8,
    kNodeVoltage = 9,
    kBranchCurrent = 10,
    kNegBranchCurrent = 11,
};

// A packed address taken apart.
struct Variable {
    Int type = 0;
    Int index = 0;      // element (types 1-8), node or branch (types 9-11)
    Int subsystem = 0;  // types 9-11
};

// Codes of the messages from the front end during a run.
enum FromFrontEnd : Int {
    kStop = 0,
    kGrant = 1,
    kMonitorAdd = 2,
    kMonitorRemove = 3,
    kSetVariable = 4,
    kPrintInterval = 5,
    kPeek = 6,
    kPushButton = 7,
    kSnapshot = 15,
};

// Codes of the messages to the front end.
enum ToFrontEnd : Int {
    kMonitorValues = 1,
    kPercent = 3,
    kStepReport = 4,
    kPeekReply = 6,
    kAdded = 7,
    kRemoved = 8,
    kSetDone = 9,
    kRealValue = 11,
    kIntegerValue = 12,
    kFormattedValue = 13,
};

// Monitor list operations of monitor_.
enum MonitorOperation : Int { kSendAll = 0, kAdd = 2, kRemove = 3 };

// The packed-address table: the last element of the array each type names
// (the extents of the records themselves), and whether the front end may
// set it.  Type 0 (the time) has no elements to check.
struct TypeEntry {
    Int last;
    bool settable;
};

constexpr std::array<TypeEntry, 12> kTypes = {{
    {0, false},                                                  // time
    {static_cast<Int>(decltype(nivlov3_.STOL)::size()), true},   // STOL
    {static_cast<Int>(decltype(nivlov3_.STOI)::size()), true},   // STOI
    {static_cast<Int>(decltype(nivlov3_.STOF)::size()), true},   // STOF
    {static_cast<Int>(decltype(nivlov3_.STOC)::size()), true},   // STOC
    {static_cast<Int>(decltype(s2_.STOR)::size()), true},        // STOR
    {static_cast<Int>(decltype(s4_.PGB)::size()), false},        // PGB
    {static_cast<Int>(decltype(s4_.VAR)::size()), true},         // VAR
    {static_cast<Int>(decltype(s4_.CON)::size()), false},        // CON
    {decltype(s0_.VNODE)::extent(1), false},                     // node voltage
    {decltype(branches_.CBR)::extent(1), false},                 // branch current
    {decltype(branches_.CBR)::extent(1), false},                 // negated branch current
}};

constexpr Int kSubsystems = decltype(s0_.VNODE)::extent(2);

// Most values one address can name: the largest array.  Also the most times
// a peek of the time (which has no array) may repeat it.
constexpr Int kMostElements = kTypes[kStor].last;

static_assert(decltype(s0_.VNODE)::extent(2) == decltype(branches_.CBR)::extent(2));

bool known_type(Int type) { return type >= 0 && type < static_cast<Int>(kTypes.size()); }

// The monitor list: the addresses as the front end sent them, in the order
// they were added, and beside each one the variable it names, taken apart
// once when it was added.  Both arrays always move together.
class MonitorList {
public:
    int size() const { return count_; }
    bool empty() const { return count_ == 0; }
    bool full() const { return count_ == kMonitorCapacity; }
    const Variable& variable(int i) const { return variables_[static_cast<std::size_t>(i)]; }

    void add(Int address, const Variable& v) {
        addresses_[static_cast<std::size_t>(count_)] = address;
        variables_[static_cast<std::size_t>(count_)] = v;
        ++count_;
    }

    // Removes the first entry equal to the address; the entries after it
    // move up one place.  False when the address is not in the list.
    bool remove(Int address) {
        for (int i = 0; i < count_; ++i) {
            if (addresses_[static_cast<std::size_t>(i)] != address) continue;
            for (int j = i + 1; j < count_; ++j) {
                addresses_[static_cast<std::size_t>(j - 1)] = addresses_[static_cast<std::size_t>(j)];
                variables_[static_cast<std::size_t>(j - 1)] = variables_[static_cast<std::size_t>(j)];
            }
            --count_;
            return true;
        }
        return false;
    }

private:
    std::array<Int, kMonitorCapacity> addresses_{};
    std::array<Variable, kMonitorCapacity> variables_{};
    int count_ = 0;
};

MonitorList g_monitors;

// Print step at or after which the next percent report is due.
Int g_next_percent = 0;

void warning(fio::OutList items) { fio::write_list(io_.IUOUT, items); }

// The exchange before the first step of a run from the data files: the case
// is read but no step has run, and its models take their initial state in
// that first step.  A snapshot holds the state at the end of a step, from
// which a resumed run goes on with the next step, so no snapshot can hold
// this state: a run resumed from it would leave out the first step.
bool no_step_has_run() { return is_true(s1_.DATAINIT); }

void refuse_snapshot_before_first_step() {
    warning({"WARNING: Manual snapshot not written: no time step has run yet."});
    warning({"A snapshot holds the state at the end of a time step;"});
    warning({"ask for it again once the run has taken its first step."});
}

// Takes a real sent for a variable; an infinity or a NaN is not stored.
void set_real(double& target) {
    double v = 0.0;
    exget_(&kLink, "R.", &v);
    if (std::isfinite(v)) {
        target = v;
    } else {
        warning({"WARNING: SET_VAR: Value is not a number; not set"});
    }
}

void send_code_and_address(Int code, Int address) { exput_(&kLink, "II!.", &code, &address); }

// A print interval whose count of steps is a number the run loop can hold.
bool usable_print_interval(double interval) {
    const double steps = interval / s1_.DELT;
    return std::isfinite(steps) && std::fabs(steps) < 2.0e9;
}

// The granted-step count after a grant of n (which may be negative); held
// inside the integer range however much the front end grants.
Int add_grant(Int granted, Int n) {
    const std::int64_t sum = std::int64_t{granted} + n;
    return static_cast<Int>(std::clamp<std::int64_t>(sum, INT32_MIN, INT32_MAX));
}

double run_time() {
    const Int step = is_true(ctrl_.RELABEL) ? ctrl_.NSTEP - snpdat_.SNAP_IIISNP : ctrl_.NSTEP;
    return step * s1_.DELT;
}

// Appends the value of element `e` of the variable (its index for element 1)
// in the value field of its type: an integer for STOL and STOI, the real and
// the imaginary part for STOC, a double for the others.
void append_value(const Variable& v, Int e) {
    switch (v.type) {
        case kTime: {
            const double t = run_time();
            exput_(&kLink, "R.", &t);
            break;
        }
        case kStol: {
            const Int b = is_true(nivlov3_.STOL(e)) ? 1 : 0;
            exput_(&kLink, "I.", &b);
            break;
        }
        case kStoi: exput_(&kLink, "I.", nivlov3_.STOI.at(e)); break;
        case kStof: exput_(&kLink, "R.", nivlov3_.STOF.at(e)); break;
        case kStoc: exput_(&kLink, "RR.", &nivlov3_.STOC(e).re, &nivlov3_.STOC(e).im); break;
        case kStor: exput_(&kLink, "R.", s2_.STOR.at(e)); break;
        case kPgb: exput_(&kLink, "R.", s4_.PGB.at(e)); break;
        case kVar: exput_(&kLink, "R.", s4_.VAR.at(e)); break;
        case kCon: exput_(&kLink, "R.", s4_.CON.at(e)); break;
        case kNodeVoltage: exput_(&kLink, "R.", s0_.VNODE.at(e, v.subsystem)); break;
        case kBranchCurrent: exput_(&kLink, "R.", branches_.CBR.at(e, v.subsystem)); break;
        case kNegBranchCurrent: {
            const double c = -branches_.CBR(e, v.subsystem);
            exput_(&kLink, "R.", &c);
            break;
        }
        default: break;
    }
}

// Bytes of the value field of one element.
int field_size(const Variable& v) {
    switch (v.type) {
        case kStol:
        case kStoi: return 4;
        case kStoc: return 16;
        default: return 8;
    }
}

// Makes room for `bytes` more in the outgoing message at once, so that a
// long message grows its buffer once instead of field by field.
void reserve(int bytes) {
    if (exNIVLO != nullptr) exNIVLO->out.CheckSize(bytes);
}

// Appends `count` elements from the variable on; the caller has checked the
// range.  Node and branch elements advance within the same subsystem.
void append_values(const Variable& v, Int count) {
    reserve(count * field_size(v));
    for (Int k = 0; k < count; ++k) append_value(v, v.index + k);
}

Variable unpack(Int address) {
    const Int type_pos = 24, type_len = 7;
    const Int index_pos = 0, index_len = 24;
    const Int number_len = 16, subsystem_pos = 16, subsystem_len = 8;
    Variable v;
    v.type = extract_(&address, &type_pos, &type_len);
    if (v.type >= kNodeVoltage) {
        v.index = extract_(&address, &index_pos, &number_len);
        v.subsystem = extract_(&address, &subsystem_pos, &subsystem_len);
    } else {
        v.index = extract_(&address, &index_pos, &index_len);
    }
    return v;
}

// Whether `count` consecutive elements from the variable on all lie inside
// the array it names (types 0 to 11 only; count at least 1).
bool in_range(const Variable& v, Int count) {
    if (!known_type(v.type) || count < 1 || count > kMostElements) return false;
    if (v.type == kTime) return true;
    if (v.type >= kNodeVoltage && (v.subsystem < 1 || v.subsystem > kSubsystems)) return false;
    const Int last = kTypes[static_cast<std::size_t>(v.type)].last;
    // Written so that no sum can overflow: index + count - 1 <= last.
    return v.index >= 1 && v.index <= last && count - 1 <= last - v.index;
}

}  // namespace
}  // namespace korva::link

using namespace korva;
using namespace korva::link;

extern "C" {

int getmsgv3_(Int* granted, Logical* stop) {
    snpdat_.MANSNAP = kFalse;
    if (exNIVLO == nullptr) {
        // Without a link nobody can grant steps or send the stop: end here
        // rather than wait for ever.
        *stop = kTrue;
        return 0;
    }
    for (;;) {
        const Logical block = to_logical(*granted <= 0);
        if (exrecv_(&kLink, &block) == 0) return 0;
        Int code = 0;
        exget_(&kLink, "I.", &code);
        switch (code) {
            case kStop: *stop = kTrue; return 0;
            case kGrant: {
                Int n = 0;
                exget_(&kLink, "I.", &n);
                *granted = add_grant(*granted, n);
                break;
            }
            case kMonitorAdd:
            case kMonitorRemove: {
                Int address = 0;
                exget_(&kLink, "I.", &address);
                monitor_(&code, &address);
                break;
            }
            case kSetVariable: {
                Int address = 0;
                exget_(&kLink, "I.", &address);
                set_var__(&address);
                break;
            }
            case kPrintInterval: {
                double interval = 0.0;
                exget_(&kLink, "R.", &interval);
                if (!usable_print_interval(interval)) {
                    warning({"WARNING: Print interval not usable:", interval});
                    break;
                }
                sock2_.SOCKVAL = interval;
                s1_.PRINT = interval;
                break;
            }
            case kPeek: pspeek_(); break;
            case kPushButton: {
                Int address = 0;
                exget_(&kLink, "I.", &address);
                set_button__(&address);
                break;
            }
            case kSnapshot:
                if (no_step_has_run()) {
                    refuse_snapshot_before_first_step();
                    break;
                }
                snpdat_.MANSNAP = kTrue;
                korva_writesnap__();
                snpdat_.MANSNAP = kFalse;
                break;
            default: warning({"Unimplemented message #", code}); break;
        }
    }
}

int psstep_() {
    const Int report = kStepReport;
    exput_(&kLink, "IIR!.", &report, &ctrl_.NSTEP, &s1_.TIME);

    const Int stride = nint(0.01 * ctrl_.NSTEPS);
    const bool first = is_true(s1_.RUNINIT);
    if (first) g_next_percent = stride + snpdat_.SNAP_IIISNP;
    if (ctrl_.NSTEP >= g_next_percent || first) {
        // A run of no steps beyond the first is complete at once.
        const Int percent =
            ctrl_.NSTEPS > 0 ? nint(100.0 * (ctrl_.NSTEP - snpdat_.SNAP_IIISNP) / ctrl_.NSTEPS) : 100;
        const Int code = kPercent;
        exput_(&kLink, "II!.", &code, &percent);
        g_next_percent += stride;
    }
    return 0;
}

int outpsv3_() {
    const Int op = kSendAll;
    const Int none = 0;
    return monitor_(&op, &none);
}

int monitor_(const Int* operation, const Int* address) {
    switch (*operation) {
        case kSendAll: {
            const Int code = kMonitorValues;
            exput_(&kLink, "I.", &code);
            int bytes = 0;
            for (int i = 0; i < g_monitors.size(); ++i) bytes += field_size(g_monitors.variable(i));
            reserve(bytes);
            for (int i = 0; i < g_monitors.size(); ++i) append_values(g_monitors.variable(i), 1);
            exsend_(&kLink);
            break;
        }
        case kAdd: {
            const Variable v = unpack(*address);
            if (!in_range(v, 1)) {
                warning({"WARNING: MONITOR: Invalid variable address:", *address});
            } else if (g_monitors.full()) {
                warning({"WARNING: MONITOR: Too many monitored variables; not added:", *address});
            } else {
                g_monitors.add(*address, v);
                send_code_and_address(kAdded, *address);
            }
            break;
        }
        case kRemove:
            if (g_monitors.empty()) break;
            g_monitors.remove(*address);
            send_code_and_address(kRemoved, *address);
            break;
        default: break;
    }
    return 0;
}

int outcode_(const Int* address, const Int* count) {
    const Variable v = unpack(*address);
    if (in_range(v, *count)) append_values(v, *count);
    return 0;
}

int pspeek_() {
    Int address = 0;
    Int count = 0;
    exget_(&kLink, "II.", &address, &count);
    if (!in_range(unpack(address), count)) {
        warning({"WARNING: PEEK: Invalid variable address or count:", address, count});
        return 0;
    }
    const Int code = kPeekReply;
    exput_(&kLink, "III.", &code, &address, &count);
    outcode_(&address, &count);
    exsend_(&kLink);
    return 0;
}

int set_var__(const Int* address) {
    const Variable v = unpack(*address);
    if (!known_type(v.type) || !kTypes[static_cast<std::size_t>(v.type)].settable) {
        warning({"WARNING: SET_VAR: Unknown or Non-settable Type:", v.type});
        return 0;
    }
    if (!in_range(v, 1)) {
        warning({"WARNING: SET_VAR: Index out of range:", v.index});
        return 0;
    }
    const Int e = v.index;
    switch (v.type) {
        case kStol: {
            Int b = 0;
            exget_(&kLink, "I.", &b);
            nivlov3_.STOL(e) = to_logical(b != 0);
            break;
        }
        case kStoi: exget_(&kLink, "I.", nivlov3_.STOI.at(e)); break;
        case kStof: set_real(nivlov3_.STOF(e)); break;
        case kStoc: {
            double re = 0.0, im = 0.0;
            exget_(&kLink, "RR.", &re, &im);
            if (std::isfinite(re) && std::isfinite(im)) {
                nivlov3_.STOC(e) = Complex{re, im};
            } else {
                warning({"WARNING: SET_VAR: Value is not a number; not set"});
            }
            break;
        }
        case kStor: set_real(s2_.STOR(e)); break;
        case kVar: set_real(s4_.VAR(e)); break;
        default: break;
    }
    send_code_and_address(kSetDone, *address);
    return 0;
}

int set_button__(const Int* address) {
    const Variable v = unpack(*address);
    if (v.type != kStof) {
        warning({"WARNING: SET_BUTTON: Non-settable Type:", v.type});
        return 0;
    }
    if (!in_range(v, 1)) {
        warning({"WARNING: SET_BUTTON: Index out of range:", v.index});
        return 0;
    }
    double value = 0.0;
    exget_(&kLink, "R.", &value);
    if (!std::isfinite(value)) {
        warning({"WARNING: SET_BUTTON: Value is not a number; not pressed"});
        return 0;
    }
    PushButtonRecord& b = push_button__;
    if (b.NBTN >= kMaxPresses) return 0;
    b.NBTN += 1;
    b.BTNVAR(b.NBTN) = v.index;
    b.BTNSAVE(b.NBTN) = nivlov3_.STOF(v.index);
    nivlov3_.STOF(v.index) = value;
    return 0;
}

int reset_button__() {
    // Latest press first, so that an element pressed twice in one exchange
    // gets back the value it had before the first press.
    PushButtonRecord& b = push_button__;
    for (Int j = b.NBTN; j >= 1; --j) nivlov3_.STOF(b.BTNVAR(j)) = b.BTNSAVE(j);
    b.NBTN = 0;
    return 0;
}

}  // extern "C"

namespace {

// Sends code, id, value and name; `value_item` is the codec item of the value.
template <typename T>
void send_named_value(Int code, const Int* id, const T* value, char value_item, const char* name, Len name_len) {
    if (!is_true(nivlov3_.LINKED)) return;
    // The name travels up to its length or an earlier NUL; without a length
    // it is a NUL-terminated string.
    char format[32];
    std::snprintf(format, sizeof format, "II%cS%d!.", value_item, name_len > 0 ? static_cast<int>(name_len) : 0);
    exput_(&kLink, format, &code, id, value, name != nullptr ? name : "");
}

}  // namespace

extern "C" {

int nivlo_agr__(const Int* id, const double* value, const char* name, Len name_len) {
    send_named_value(kRealValue, id, value, 'R', name, name_len);
    return 0;
}

int nivlo_agi__(const Int* id, const Int* ivalue, const char* name, Len name_len) {
    send_named_value(kIntegerValue, id, ivalue, 'I', name, name_len);
    return 0;
}

int nivlo_agrg__(const Int* id, const double* value, const char* name, Len name_len) {
    send_named_value(kFormattedValue, id, value, 'G', name, name_len);
    return 0;
}

}  // extern "C"
