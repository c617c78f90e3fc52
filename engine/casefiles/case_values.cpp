// Sections that bring values and index lists into the shared records:
// RADIOLINKS: (the radio-link index list), VOLTAGES: (initial node voltages
// of a page) and STOL:/STOI:/STOF:/STOC: (initial case storage).
//
// Reads: the current unit, CURKEY, LASTLINE, OPENNAME (fnames_).  Refusals
// name the file on the current unit and its last line read.
// Writes: TXRX (radiolinks_), VNODE (s0_), STOL, STOI, STOF, STOC
// (nivlov3_).  Every index is checked before anything is stored.

#include <string_view>

#include "casefiles/case_reader.h"
#include "casefiles/records.h"
#include "casefiles/routines.h"
#include "kernel/fio.h"
#include "kernel/records.h"
#include "network/records.h"

namespace korva {
namespace {

constexpr int kRadioValues = 50;    // TX
constexpr int kRadioIndices = 500;  // TXRX

void say(fio::OutList items) { fio::write_list(io_.IUOUT, items); }

bool key_is(std::string_view key) { return fnames_.CURKEY.equals(key); }

[[noreturn]] void data_read_failed(fio::IoStatus st, std::string_view routine) {
    say_read_failure(st, {"Error while reading data"});
    quit_in_current_file(routine);
}

// One RADIOLINKS: record "n, i1 .. in", appended after the `count` indices
// read so far.  Returns the new count.
Int read_radio_record(Int count) {
    auto& rl = radiolinks_;
    Int n = 0;
    bool bad_count = false;
    fio::IoStatus st;
    {
        fio::Transfer t = fio::Transfer::read_list(fnames_.IUNIT);
        t.get(n);
        bad_count = n < 0 || n > kRadioIndices - count;
        if (t.status() == fio::IoStatus::ok && !bad_count && n > 0) t.get_array(rl.TXRX.at(count + 1), n);
        st = t.finish();
    }
    if (st != fio::IoStatus::ok) {
        // The end of the data is also a failure to read the record.
        if (st == fio::IoStatus::end) say({"Unexpected End_Of_File"});
        say_read_failure(fio::IoStatus::error, {"Error reading radio link information in map file"});
        quit("SET_RADIO", 2);
    }
    if (bad_count) {
        say({"Invalid # of wireless radio links: ", n});
        quit("SET_RADIO", 2);
    }
    bool bad = false;
    for (Int k = count + 1; k <= count + n; ++k) {
        const Int index = rl.TXRX(k);
        if (index < 1 || index > kRadioValues) {
            say({"Invalid wireless radio link index: ", index});
            bad = true;
        }
    }
    if (bad) {
        say({"Errors occurred in RADIOLINKS section of mapfile"});
        quit("SET_RADIO", 2);
    }
    return count + n;
}

enum class CaseArray { stol, stoi, stof, stoc, none };

CaseArray case_array_of_key() {
    if (key_is("STOL:")) return CaseArray::stol;
    if (key_is("STOI:")) return CaseArray::stoi;
    if (key_is("STOF:")) return CaseArray::stof;
    if (key_is("STOC:")) return CaseArray::stoc;
    return CaseArray::none;
}

const char* out_of_bounds_text(CaseArray a) {
    switch (a) {
        case CaseArray::stol: return "STOL Dimension out of bounds in MAP file";
        case CaseArray::stoi: return "STOI Dimension out of bounds in MAP file";
        case CaseArray::stof: return "STOF Dimension out of bounds in MAP file";
        case CaseArray::stoc: return "STOC Dimension out of bounds in MAP file";
        case CaseArray::none: break;
    }
    return "";
}

// One record "index, value" of the case storage array `a`.
void read_storage_record(CaseArray a) {
    auto& nv = nivlov3_;
    Int index = 0;
    Logical l = kFalse;
    Int i = 0;
    double f = 0.0;
    Complex c{0.0, 0.0};
    fio::IoStatus st;
    {
        fio::Transfer t = fio::Transfer::read_list(fnames_.IUNIT);
        t.get(index);
        switch (a) {
            case CaseArray::stol: t.get(fio::In::logical(l)); break;
            case CaseArray::stoi: t.get(i); break;
            case CaseArray::stof: t.get(f); break;
            case CaseArray::stoc: t.get(c); break;
            case CaseArray::none: break;
        }
        st = t.finish();
    }
    if (st != fio::IoStatus::ok) data_read_failed(st, "RDSTOX");
    if (index < 1 || index > kCaseStorSize) {
        // The index is shown with the line and the file it stands in.
        say({out_of_bounds_text(a)});
        say({"Index", index, " is outside 1 ..", kCaseStorSize});
        quit_in_current_file("RDSTOX");
    }
    switch (a) {
        case CaseArray::stol: nv.STOL(index) = l; break;
        case CaseArray::stoi: nv.STOI(index) = i; break;
        case CaseArray::stof: nv.STOF(index) = f; break;
        case CaseArray::stoc: nv.STOC(index) = c; break;
        case CaseArray::none: break;
    }
}

}  // namespace
}  // namespace korva

using namespace korva;

extern "C" {

int korva_setradio__() {
    rdcmnt_();
    if (!key_is("RADIOLINKS:")) {
        say({"Unexpected end of radio link mapping"});
        quit("SET_RADIO", 2);
    }
    Int count = 0;
    do {
        count = read_radio_record(count);
        rdcmnt_();
    } while (key_is("RADIOLINKS:"));
    return 0;
}

int korva_rdvolts__(const Int* inode) {
    for (;;) {
        rdcmnt_();
        if (!key_is("VOLTAGES:")) return 0;
        Int k = 0;
        double v = 0.0;
        const fio::IoStatus st = fio::read_list(fnames_.IUNIT, {k, v});
        if (st != fio::IoStatus::ok) data_read_failed(st, "RDVOLTS");
        if (k <= 0) {
            say({"WARNING: RDVOLTS: Invalid node # on data line:"});
            say({fnames_.LASTLINE.view().substr(0, 50)});
            say({"in data file ", fnames_.OPENNAME.view().substr(0, 12), "...Data ignored"});
            continue;
        }
        Int local = 0;
        korva_node__(inode, &k, &local);
        const Int ss = korva_ssnum__(inode, &k);
        if (local > 0) s0_.VNODE(local, ss) = v;
    }
}

int korva_rdstox__() {
    for (;;) {
        rdcmnt_();
        const CaseArray a = case_array_of_key();
        if (a == CaseArray::none) return 0;
        read_storage_record(a);
    }
}
}
