// The records of a snapshot file, described once for the writer and the
// reader.
//
// Each record group is a function template over an `Io`, instantiated with
// the writer (snapshot_write.cpp) and with the reader (snapshot_read.cpp).
// The group walks the shared records in file order and hands every label
// line and every value statement to the Io, which writes it or reads it
// back, so that a change of the format is made in one place for both sides.
// Arrays that are dumped alike are listed in tables (storage arrays, node
// data, branch arrays).
//
// Counts: every count that the group uses to address an array comes from a
// value already written or read (a dimension figure, a count record, a
// value of an earlier array) and goes through `io.count`, which both sides
// check against the array before it is used: the writer refuses to write a
// snapshot that it could not read back, the reader refuses a damaged file.
// Values that later steps use as indices (node, branch, subsystem numbers,
// list positions) go through `io.require`, which only the reader checks.
//
// The Io interface:
//   kReading                       true for the reader
//   section(name)                  names the records that follow (messages)
//   blank_line()                   an empty line (the reader passes over it)
//   label(text) / label(text, n)   a label line, list-directed
//   header(format, n)              a formatted label line with a number
//   reals(runs, what)              one statement "(8(g23.16,1x))"
//   complexes(run, what)           one statement, one value to a line
//   ints(layout, runs, what)       one statement "(30(i6,1x))", "(20(i6,1x))",
//                                  "(14i5)" or list-directed
//   logicals(runs, what)           one list-directed statement
//   count_line(v, text, what)      a value and a text, list-directed
//   flag_line(v, text)             the same for a logical
//   int_line(v, what)              one integer, list-directed
//   counted_ints(layout, n, cap, first, what)
//                                  n and then n values in one statement
//   pattern_row(m, row, nb)        one row of the sparsity pattern "(255i1)"
//   channel_names(n)               the channel-description label and lines
//   count(v, lo, hi, what)         both sides: v must lie in lo..hi
//   require(ok, what, detail)      reader: a value must make sense
//   point_at_value(k)              reader: the line that holds value k (from
//                                  0) of the last integer statement becomes
//                                  the last line read, which a refusal of
//                                  that value shows
//   damaged(what, detail)          reader: refuses the file (in steps only
//                                  the reader takes)
//   optional_record(text)          the label line of a record that older
//                                  snapshots end without: the writer
//                                  writes it and answers true, the reader
//                                  answers false when the closing record
//                                  stands in its place and ends the file
//   closing_record()               the closing record after the last
//                                  record: the reader requires it and
//                                  nothing after it
//
// The reader reads every integer list-directed, as every other value: a
// whole number and nothing else (a value such as "0x10" or one beyond the
// integers is damage), with repeat counts ("4*1"); a null value leaves its
// place as it was, except where a count or a single value must be given.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "casefiles/case_reader.h"
#include "casefiles/records.h"
#include "kernel/records.h"
#include "lines/records.h"
#include "network/records.h"
#include "network/umec_check.h"

namespace korva::snapshot {

// Value formats of the file.  Reals and complex parts carry 17 significant
// digits, which read back as the very double that was written: the resumed
// run must go on from the same state, and the last digit of a value that
// rounding took away shows in the waveforms.  (Snapshots with 16 digits,
// written before, are read by the same list-directed reads.)
constexpr const char* kRealsFormat = "(8(g24.17,1x))";
constexpr const char* kComplexFormat = "(' (',g24.17,',',g24.17,')')";
constexpr const char* kPatternFormat = "(255i1)";
constexpr const char* kSubsystemHeader = "(/'!*** SUBSYSTEM: ',i3)";

// The closing record: the separator line ('!' and 55 '=') and the end
// label.
constexpr std::string_view kSeparatorLine = "!=======================================================";
constexpr std::string_view kEndLabel = "! End of Snap-shot";

// Integer layouts.
enum class Ints {
    ints30,  // "(30(i6,1x))": network and transformer integers
    ints20,  // "(20(i6,1x))": line integers
    ints14,  // "(14i5)": map integers
    list,    // list-directed: storage integers
};

constexpr const char* format_of(Ints layout) {
    switch (layout) {
        case Ints::ints30: return "(30(i6,1x))";
        case Ints::ints20: return "(20(i6,1x))";
        case Ints::ints14: return "(14i5)";
        case Ints::list: break;
    }
    return nullptr;
}

// `count` values starting at `first`, `stride` elements apart.
template <typename T>
struct Run {
    T* first = nullptr;
    int count = 0;
    int stride = 1;

    T& operator[](int k) const { return first[static_cast<std::ptrdiff_t>(k) * stride]; }
};

template <typename T>
Run<T> run(T* first, int count, int stride = 1) {
    return {first, count, stride};
}

template <typename T>
Run<T> one(T& v) {
    return {&v, 1, 1};
}

template <typename T>
using Runs = std::span<const Run<T>>;

template <typename T>
Runs<T> runs(std::initializer_list<Run<T>> list) {
    return {list.begin(), list.size()};
}

template <typename T>
int total_count(Runs<T> rs) {
    int n = 0;
    for (const Run<T>& r : rs) n += r.count;
    return n;
}

// Every value of a run lies in lo..hi.
template <typename T>
bool all_within(const Run<T>& r, Int lo, Int hi) {
    for (int k = 0; k < r.count; ++k) {
        if (r[k] < lo || r[k] > hi) return false;
    }
    return true;
}

// Every value of the run `r`, which an integer statement has just read
// (from its value `first` on, counted from 0), must be one that `valid`
// takes.  The first that it does not take is refused as "DETAIL: NAME(k) =
// v" (k from 1) with the line that holds it.
template <class Io, typename Valid>
void require_each(Io& io, const Run<Int>& r, std::string_view name, std::string_view detail, Valid valid,
                  int first = 0) {
    for (int k = 0; k < r.count; ++k) {
        if (valid(r[k])) continue;
        io.point_at_value(first + k);
        io.require(false, name,
                   std::string(detail) + ": " + std::string(name) + "(" + std::to_string(k + 1) +
                       ") = " + std::to_string(r[k]));
        return;
    }
}

// The same for values that must lie in lo..hi.
template <class Io>
void require_within(Io& io, const Run<Int>& r, Int lo, Int hi, std::string_view name, std::string_view detail,
                    int first = 0) {
    require_each(io, r, name, detail, [lo, hi](Int v) { return v >= lo && v <= hi; }, first);
}

// Every value of a run that an integer statement has just read is a count
// in lo..hi (io.count), a refused one shown with the line that holds it.
template <class Io>
void count_each(Io& io, const Run<Int>& r, Int lo, Int hi, std::string_view what) {
    for (int k = 0; k < r.count; ++k) {
        if (r[k] >= lo && r[k] <= hi) continue;
        io.point_at_value(k);
        io.count(r[k], lo, hi, what);
    }
}

// ------------------------------------------------------------------ tables

constexpr Int kRadioLinks = static_cast<Int>(decltype(RadiolinksRecord::TX)::size());
constexpr Int kRadioLinkUses = static_cast<Int>(decltype(RadiolinksRecord::TXRX)::size());

// Storage arrays, in file order: label, count source, capacity, the
// pointer that is set to the count, and the array.
struct StorageArray {
    enum class Value { logicals, ints, reals, complexes };
    std::string_view label;
    Value value;
    int nd_entry;  // ND entry that gives the count
    int capacity;
    Int* (*pointer)();
    void* (*first)();
};

inline const StorageArray kStorageArrays[] = {
    {"!STOL:", StorageArray::Value::logicals, 23, kCaseStorSize, [] { return &nivlov3_.NSTOL; },
     []() -> void* { return nivlov3_.STOL.data(); }},
    {"!STOI:", StorageArray::Value::ints, 24, kCaseStorSize, [] { return &nivlov3_.NSTOI; },
     []() -> void* { return nivlov3_.STOI.data(); }},
    {"!STOF:", StorageArray::Value::reals, 25, kCaseStorSize, [] { return &nivlov3_.NSTOF; },
     []() -> void* { return nivlov3_.STOF.data(); }},
    {"!STOC:", StorageArray::Value::complexes, 26, kCaseStorSize, [] { return &nivlov3_.NSTOC; },
     []() -> void* { return nivlov3_.STOC.data(); }},
    {"!STOR:", StorageArray::Value::reals, 10, kStorSize, [] { return &s2_.NEXC; },
     []() -> void* { return s2_.STOR.data(); }},
    {"!STORL:", StorageArray::Value::logicals, 27, kModelStorSize, [] { return &storage_.NSTORL; },
     []() -> void* { return storage_.STORL.data(); }},
    {"!STORI:", StorageArray::Value::ints, 28, kModelStorSize, [] { return &storage_.NSTORI; },
     []() -> void* { return storage_.STORI.data(); }},
    {"!STORF:", StorageArray::Value::reals, 29, kModelStorSize, [] { return &storage_.NSTORF; },
     []() -> void* { return storage_.STORF.data(); }},
    {"!STORC:", StorageArray::Value::complexes, 30, kModelStorSize, [] { return &storage_.NSTORC; },
     []() -> void* { return storage_.STORC.data(); }},
};

using NodeReals = FArray<double, kMaxNodes, kMaxSubsystems>;
using BranchReals = FArray<double, kMaxBranches, kMaxSubsystems>;
using BranchInts = FArray<Int, kMaxBranches, kMaxSubsystems>;  // also the logical flags

// Node data of a subsystem, in file order.
struct NodeArray {
    std::string_view name;
    NodeReals& (*array)();
};

inline const NodeArray kNodeArrays[] = {
    {"VNODE", []() -> NodeReals& { return s0_.VNODE; }},   {"GSHUNT", []() -> NodeReals& { return ideal_.GSHUNT; }},
    {"CHIST", []() -> NodeReals& { return s0_.CHIST; }},   {"CHISTD", []() -> NodeReals& { return s0_.CHISTD; }},
    {"CSRC", []() -> NodeReals& { return s0_.CSRC; }},     {"CSRCD", []() -> NodeReals& { return int4_.CSRCD; }},
};

// Branch arrays of a subsystem, in file order: the reals, the integers and
// the logical flags.
struct BranchRealArray {
    std::string_view label;
    BranchReals& (*array)();
};

inline const BranchRealArray kBranchReals[] = {
    {"!CBR", [] () -> BranchReals& { return branches_.CBR; }},
    {"!CCBR", [] () -> BranchReals& { return branches_.CCBR; }},
    {"!CCBRD", [] () -> BranchReals& { return branches_.CCBRD; }},
    {"!EBR", [] () -> BranchReals& { return branches_.EBR; }},
    {"!EBRD", [] () -> BranchReals& { return branches_.EBRD; }},
    {"!GEQ", [] () -> BranchReals& { return branches_.GEQ; }},
    {"!GEQD", [] () -> BranchReals& { return branches_.GEQD; }},
    {"!RLG", [] () -> BranchReals& { return branches_.RLG; }},
    {"!RCG", [] () -> BranchReals& { return branches_.RCG; }},
    {"!RCL", [] () -> BranchReals& { return branches_.RCL; }},
    {"!RSC", [] () -> BranchReals& { return branches_.RSC; }},
    {"!RSL", [] () -> BranchReals& { return branches_.RSL; }},
    {"!CCL", [] () -> BranchReals& { return branches_.CCL; }},
    {"!CCLD", [] () -> BranchReals& { return branches_.CCLD; }},
    {"!CCC", [] () -> BranchReals& { return branches_.CCC; }},
    {"!CCCD", [] () -> BranchReals& { return branches_.CCCD; }},
    {"!G2L", [] () -> BranchReals& { return branches_.G2L; }},
    {"!G2C", [] () -> BranchReals& { return branches_.G2C; }},
    {"!V12L", [] () -> BranchReals& { return branches_.V12L; }},
    {"!V20L", [] () -> BranchReals& { return branches_.V20L; }},
    {"!BRANCH_R", [] () -> BranchReals& { return harm_branch__.BRANCH_R; }},
    {"!BRANCH_L", [] () -> BranchReals& { return harm_branch__.BRANCH_L; }},
    {"!BRANCH_C", [] () -> BranchReals& { return harm_branch__.BRANCH_C; }},
};

// What a branch integer refers to, for the reader's check.
enum class BranchRef { node, store, none };

struct BranchIntArray {
    std::string_view label;
    BranchRef ref;
    BranchInts& (*array)();
};

inline const BranchIntArray kBranchInts[] = {
    {"!IEF", BranchRef::node, [] () -> BranchInts& { return branches_.IEF; }},
    {"!IET", BranchRef::node, [] () -> BranchInts& { return branches_.IET; }},
    {"!THISBR", BranchRef::store, [] () -> BranchInts& { return branches_.THISBR; }},
    {"!IORV", BranchRef::none, [] () -> BranchInts& { return int1_.IORV; }},
};

struct BranchFlagArray {
    std::string_view label;
    BranchInts& (*array)();
};

inline const BranchFlagArray kBranchFlags[] = {
    {"!RESISTOR", [] () -> BranchInts& { return branches_.RESISTOR; }},
    {"!INDUCTOR", [] () -> BranchInts& { return branches_.INDUCTOR; }},
    {"!CAPACITR", [] () -> BranchInts& { return branches_.CAPACITR; }},
    {"!SOURCE", [] () -> BranchInts& { return branches_.SOURCE; }},
    {"!SWITCH", [] () -> BranchInts& { return branches_.SWITCH; }},
    {"!IDEALBR", [] () -> BranchInts& { return branches_.IDEALBR; }},
    {"!OPENBR", [] () -> BranchInts& { return branches_.OPENBR; }},
    {"!DEFRDBR", [] () -> BranchInts& { return branches_.DEFRDBR; }},
    {"!FLIPIDLBR", [] () -> BranchInts& { return branches_.FLIPIDLBR; }},
};

// ------------------------------------------------------------------ storage

template <class Io>
void storage_records(Io& io) {
    io.section("storage records");
    // The counts are the figures of the dimension block; after the first
    // step those are the pointers as the step left them.
    for (const StorageArray& a : kStorageArrays) *a.pointer() = ndim_.ND(a.nd_entry);
    if constexpr (Io::kReading) {
        nivlov3_.NNODE = ndim_.ND(21);
        nivlov3_.NSUBS = ndim_.ND(7);
        nivlov3_.NTXFR = ndim_.ND(22);
    }
    io.blank_line();
    for (const StorageArray& a : kStorageArrays) {
        const Int n = *a.pointer();
        io.count(n, 0, a.capacity, a.label);
        if (n <= 0) continue;
        io.label(a.label, n);
        using V = StorageArray::Value;
        switch (a.value) {
            case V::logicals: io.logicals(runs({run(static_cast<Logical*>(a.first()), n)}), a.label); break;
            case V::ints: io.ints(Ints::list, runs({run(static_cast<Int*>(a.first()), n)}), a.label); break;
            case V::reals: io.reals(runs({run(static_cast<double*>(a.first()), n)}), a.label); break;
            case V::complexes: io.complexes(run(static_cast<Complex*>(a.first()), n), a.label); break;
        }
    }
    io.blank_line();
}

// ------------------------------------------------------------------ map

template <class Io>
void map_records(Io& io) {
    io.section("map records");
    Nivlov3Record& nv = nivlov3_;
    io.label("! MAP ");
    nv.NNODE = ndim_.ND(21);
    nv.NSUBS = ndim_.ND(7);
    const Int ntx = ndim_.ND(37);
    const Int ntxrx = ndim_.ND(38);
    io.count(nv.NNODE, 0, kNodeMapSize, "NNODES");
    io.count(nv.NSUBS, 0, kSubsListSize, "SUBSYSPAGE");
    io.count(ntx, 0, kRadioLinks, "TX");
    io.count(ntxrx, 0, kRadioLinkUses, "TXRX");

    // Each entry as a MAP: entry of the map file is held to it (the page
    // blocks' subsystem and ground entries lie within it as well).
    const Run<Int> nodemap = run(nv.NODEMAP.data(), nv.NNODE);
    io.ints(Ints::ints14, runs({nodemap}), "NODEMAP");
    require_each(io, nodemap, "NODEMAP", "a node number outside 0..200", korva::nodemap::is_local_node);
    const Run<Int> subslist = run(nv.SUBSLIST.data(), nv.NSUBS);
    io.ints(Ints::ints14, runs({subslist}), "SUBSLIST");
    // 0 stands for a page without a subsystem; any other entry must be a
    // subsystem of the case, as the page modules index their subsystem's
    // arrays with it.
    const Int nss = int2_.NSS;
    require_within(io, subslist, 0, nss, "SUBSLIST", "a subsystem number outside 0.." + std::to_string(nss));
    io.reals(runs({run(radiolinks_.TX.data(), ntx)}), "TX");
    const Run<Int> txrx = run(radiolinks_.TXRX.data(), ntxrx);
    io.ints(Ints::ints14, runs({txrx}), "TXRX");
    require_within(io, txrx, 1, kRadioLinks, "TXRX", "a radio-link index outside 1..50");

    OutpppRecord& out = outppp_;
    io.count(out.NPGB, 0, kMaxChannels, "PGBS");
    io.label("! MPGBS: ", out.NMPGB);
    io.counted_ints(Ints::ints14, out.NMPGB, kMaxChannels, out.MPGBS.data(), "MPGBS");
    // The count is the statement's first value.
    require_within(io, run(out.MPGBS.data(), out.NMPGB), 1, out.NPGB, "MPGBS", "a selected channel outside 1..PGBS",
                   1);
    io.channel_names(out.NPGB);
    io.blank_line();
}

// ------------------------------------------------------------------ subsystems

template <class Io>
void subsystem_records(Io& io, int m) {
    io.section("subsystem " + std::to_string(m));
    io.header(kSubsystemHeader, m);

    Int& nb = s0_.NBUS(m);
    io.count_line(nb, " / Busses", "NBUS");
    io.count(nb, 0, kMaxNodes, "NBUS");
    Int& nnorton = int2_.NNORTON(m);
    io.count_line(nnorton, " / Norton buses", "NNORTON");
    io.count(nnorton, 0, kMaxNodes, "NNORTON");
    Int& nr = int2_.NBR(m);
    io.count_line(nr, " / Branches", "NBR");
    io.count(nr, 0, kMaxBranches, "NBR");
    Int& nsw = branches_.NSWBR(m);
    io.count_line(nsw, " / Switches", "NSWBR");
    io.count(nsw, 0, kMaxBranches, "NSWBR");
    io.count_line(s5_.NTRFSS(m), " / Transformers", "NTRFSS");
    io.count(s5_.NTRFSS(m), 0, s5_.NTRF, "NTRFSS");
    io.flag_line(s0_.IDEALSS(m), " / Ideal Subsystem?");
    io.count_line(s8_.MXINV(m), " / Start Node for Triang.", "MXINV");
    // The node from which the next step factorises again (NBUS + 1: none).
    // A value below 1 is left by a switch with both ends at ground (or by a
    // user model); the next factorisation starts from node 1 then.
    io.require(s8_.MXINV(m) <= nb + 1, "MXINV", "a start node above NBUS + 1");

    if (nnorton > 0) {
        io.label("!*** Norton buses");
        for (int i = 1; i <= nnorton; ++i) {
            Int& j = int2_.NORTONLIST(i, m);
            io.int_line(j, "NORTONLIST");
            io.count(j, 1, nb, "Norton bus");
            io.reals(runs({one(int4_.CNORTS(j, m)), one(int4_.GNORTS(j, m))}), "CNORTS, GNORTS");
        }
    }

    io.label("!*** General node data");
    for (const NodeArray& a : kNodeArrays) io.reals(runs({run(a.array().at(1, m), nb)}), a.name);

    io.label("!*** Sparsity information");
    SparseRecord& sp = sparse_;
    // Per row, the first and last position of its entries in a column list.
    struct RowLists {
        std::string_view rows_name;
        std::string_view columns_name;
        FArray<Int, kMaxNodes, kMaxSubsystems>& first;
        FArray<Int, kMaxNodes, kMaxSubsystems>& last;
        FArray<Int, kSparseListSize, kMaxSubsystems>& columns;
    };
    for (const RowLists& lists : {RowLists{"LROWB, LROWE", "LCOL", sp.LROWB, sp.LROWE, sp.LCOL},
                                  RowLists{"UROWB, UROWE", "UCOL", sp.UROWB, sp.UROWE, sp.UCOL}}) {
        const Run<Int> first = run(lists.first.at(1, m), nb);
        const Run<Int> last = run(lists.last.at(1, m), nb);
        io.ints(Ints::ints30, runs({first, last}), lists.rows_name);
        const Int length = nb > 0 ? last[nb - 1] : 0;
        io.count(length, 0, kSparseListSize, lists.rows_name);
        bool rows_ok = true;
        for (int i = 0; i < nb; ++i) {
            // last[i] is bounded before it takes part in any arithmetic.
            rows_ok = rows_ok && first[i] >= 1 && last[i] <= length && first[i] <= last[i] + 1;
        }
        io.require(rows_ok, lists.rows_name, "a row outside the column list");
        const Run<Int> columns = run(lists.columns.at(1, m), length);
        io.ints(Ints::ints30, runs({columns}), lists.columns_name);
        require_within(io, columns, 1, nb, lists.columns_name, "a column outside 1..NBUS");
    }

    io.label("!*** Sparsity matrix");
    for (int i = 1; i <= nb; ++i) io.pattern_row(m, i, nb);

    io.label("!*** Node conductances [GM]");
    for (int i = 1; i <= nb; ++i) {
        for (int j = 1; j <= nb; ++j) {
            if (fill_.NZMAP(i, j, m) != 0) io.reals(runs({one(s0_.GM(i, j, m))}), "GM");
        }
    }

    if (nr > 0) {
        io.label("!*** Branch data");
        for (const BranchRealArray& a : kBranchReals) {
            io.label(a.label);
            io.reals(runs({run(a.array().at(1, m), nr)}), a.label);
        }
        for (const BranchIntArray& a : kBranchInts) {
            io.label(a.label);
            const Run<Int> values = run(a.array().at(1, m), nr);
            io.ints(Ints::ints30, runs({values}), a.label);
            if (a.ref == BranchRef::node) require_within(io, values, 0, nb, a.label, "a node outside 0..NBUS");
            if (a.ref == BranchRef::store) {
                require_within(io, values, 0, kModelStorSize, a.label, "a storage index outside 0..10000");
            }
        }
        for (const BranchFlagArray& a : kBranchFlags) {
            io.label(a.label);
            io.logicals(runs({run(a.array().at(1, m), nr)}), a.label);
        }
    }

    if (nsw > 0) {
        io.label("!*** SWITCHING BRANCH DATA");
        for (int k = 1; k <= nsw; ++k) {
            Int& i = branches_.SWBR(k, m);
            io.int_line(i, "SWBR");
            io.count(i, 1, nr, "switch branch");
            io.reals(runs({one(int1_.SWFRAC(i, m)), one(branches_.EBRON(i, m)), one(branches_.EBROFF(i, m)),
                           one(branches_.GEQON(i, m)), one(branches_.GEQOFF(i, m)), one(branches_.SWLVL(i, m))}),
                     "switch data");
            if constexpr (Io::kReading) branches_.SWITCH(i, m) = kTrue;
        }
    }
}

// ------------------------------------------------------------------ transformers

template <class Io>
void transformer_records(Io& io) {
    const Int ntrf = s5_.NTRF;
    io.section("transformer records");
    io.count(ntrf, 0, kMaxTransformers, "TRAFOS");
    if (ntrf <= 0) return;
    io.label("!*** TRANSFORMER DATA");
    UmecRecord& u = umec_;
    for (int t = 1; t <= ntrf; ++t) {
        io.section("transformer " + std::to_string(t));
        io.ints(Ints::ints30, runs({one(s5_.NWIND(t)), one(s5tap_.TRSS(t))}), "NWIND, TRSS");
        const Int nw = s5_.NWIND(t);
        io.count(nw, 0, kMaxWindings, "NWIND");
        // Negative for the admittance and UMEC forms.
        const Int ss = magnitude(s5tap_.TRSS(t));
        io.count(ss, 1, int2_.NSS, "TRSS");
        using WindingNodes = FArray<Int, kMaxWindings, kMaxTransformers>;
        const std::pair<std::string_view, WindingNodes*> nodes[] = {{"TRNFR", &s5_.TRNFR}, {"TRNTO", &s5_.TRNTO}};
        for (const auto& [name, array] : nodes) {
            const Run<Int> r = run(array->at(1, t), nw);
            io.ints(Ints::ints30, runs({r}), name);
            require_within(io, r, 0, s0_.NBUS(ss), name, "a winding node outside 0..NBUS");
        }
        using Windings = FArray<double, kMaxWindings, kMaxTransformers>;
        const std::pair<std::string_view, Windings*> per_winding[] = {
            {"TWCUR", &s0_.TWCUR}, {"TRHIST", &s5_.TRHIST}, {"TRHISTD", &s5_.TRHISTD}, {"UMINJ", &u.UMINJ},
            {"UMINJD", &u.UMINJD}, {"UMVW", &u.UMVW},       {"UMVWD", &u.UMVWD}};
        for (const auto& [name, array] : per_winding) io.reals(runs({run(array->at(1, t), nw)}), name);
        io.reals(runs({one(u.UMLA(t)), one(u.UMLL(t)), one(u.UMYA(t)), one(u.UMYL(t)), one(u.UMOA(t)), one(u.UMOL(t)),
                       one(u.UMMU(t)), one(u.UMPAIR(t))}),
                 "UMEC core");
        io.reals(runs({run(u.UMTURN.at(1, t), nw)}), "UMTURN");
        io.reals(runs({run(u.UMPLK.at(1, t), nw)}), "UMPLK");
        // The fluxes of all 23 branches in three writes, the BH curves in
        // two, whatever the core type.
        using Fluxes = FArray<double, kUmecBranches, kMaxTransformers>;
        const std::pair<std::string_view, Fluxes*> fluxes[] = {{"UMFLX", &u.UMFLX}, {"UMFLXD", &u.UMFLXD}};
        for (const auto& [name, array] : fluxes) {
            io.reals(runs({run(array->at(1, t), 8)}), name);
            io.reals(runs({run(array->at(9, t), 8)}), name);
            io.reals(runs({run(array->at(17, t), 7)}), name);
        }
        using Curve = FArray<double, kBhPoints, kMaxTransformers>;
        const std::pair<std::string_view, Curve*> curves[] = {{"UMBHH", &u.UMBHH}, {"UMBHB", &u.UMBHB}};
        for (const auto& [name, array] : curves) {
            io.reals(runs({run(array->at(1, t), 5)}), name);
            io.reals(runs({run(array->at(6, t), 5)}), name);
        }
        io.ints(Ints::ints30,
                runs({one(u.UMBHON(t)), one(u.UMSPARE(t)), one(u.UMNB(t)), one(u.UMCORE(t)), one(u.UMFLAG(t))}),
                "UMEC flags");
        io.require(u.UMNB(t) >= 0 && u.UMNB(t) <= kUmecBranches, "UMNB", "a branch count outside 0..23");
        io.ints(Ints::ints30, runs({run(u.UMSATD.at(1, t), kUmecBranches)}), "UMSATD");
        if constexpr (Io::kReading) {
            // A core's data and state are checked as the transformer reader
            // checks the core lines.
            if (u.UMFLAG(t) == 1) {
                if (const std::optional<umec::CoreFault> f = umec::core_fault(t)) {
                    io.damaged(f->member, f->text, f->values);
                }
            }
        }
        for (int c = 1; c <= nw; ++c) {
            io.reals(runs({run(s5_.TRCI.at(1, c, t), nw)}), "TRCI");
            io.reals(runs({run(s5_.TRCV.at(1, c, t), nw)}), "TRCV");
            io.reals(runs({run(s5tap_.TRRM.at(1, c, t), nw)}), "TRRM");
            io.reals(runs({run(s5tap_.TRLM.at(1, c, t), nw)}), "TRLM");
        }
        if constexpr (Io::kReading) {
            // A companion model that is not finite, as the transformer
            // reader refuses it (for a core, from its core data as well).
            if (const std::optional<umec::CoreFault> f = umec::companion_fault(t)) {
                io.damaged(f->member, f->text, f->values);
            }
        }
    }
    if constexpr (Io::kReading) {
        // The network step walks each subsystem's transformers by its count.
        io.section("transformer records");
        bool counts_ok = true;
        for (int m = 1; m <= int2_.NSS; ++m) {
            Int n = 0;
            for (int t = 1; t <= ntrf; ++t) n += magnitude(s5tap_.TRSS(t)) == m ? 1 : 0;
            counts_ok = counts_ok && n == s5_.NTRFSS(m);
        }
        io.require(counts_ok, "NTRFSS", "a subsystem's transformer count that its transformers do not add up to");
    }
}

// ------------------------------------------------------------------ modal lines

template <class Io>
void line_records(Io& io) {
    S7Record& s = s7_;
    const Int im = s.IM;
    io.section("transmission line records");
    io.count(im, 0, kMaxLines, "TLINES");
    // The reader counts the line records by the TLINES figure of the
    // dimension block: the writer refuses a file that they would not match.
    io.count(im, ndim_.ND(6), ndim_.ND(6), "TLINES");
    if (im <= 0) return;
    io.label("!*** TRANSMISSION LINE DATA");
    io.label("!*** Dimensions:");
    io.ints(Ints::ints20,
            runs({one(s.ITWBUF), one(s.ITERMT), one(s.IPOLET), one(s.IPOLEZ), one(s.IPOLEA), one(s.ILMODE)}),
            "line dimensions");
    io.count(s.ITWBUF, 0, kTravWaves, "ITWBUF");
    io.count(s.ITERMT, 0, kTransforms, "ITERMT");
    io.count(s.IPOLET, 0, kTransPoles, "IPOLET");
    io.count(s.IPOLEZ, 0, kSurgePoles, "IPOLEZ");
    io.count(s.IPOLEA, 0, kAttPoles, "IPOLEA");
    io.count(s.ILMODE, 0, kNumModes, "ILMODE");

    io.label("!*** Basic info:");
    for (int k = 1; k <= 3; ++k) io.ints(Ints::ints20, runs({run(s.LINEDAT.at(1, k), im)}), "LINEDAT");
    io.ints(Ints::ints20, runs({run(s.LTYPE.data(), im)}), "LTYPE");
    io.logicals(runs({run(s.INFLENGTH.data(), im)}), "INFLENGTH");
    // Each line owns as many consecutive mode slots as it has conductors.
    std::int64_t slots = 0;
    for (int l = 1; l <= im; ++l) {
        io.require(s.LINEDAT(l, 1) >= 1 && s.LINEDAT(l, 1) <= int2_.NSS && s.LINEDAT(l, 2) >= 1 &&
                       s.LINEDAT(l, 2) <= int2_.NSS,
                   "LINEDAT", "a subsystem outside 1..SUBSYS");
        io.require(s.LINEDAT(l, 3) >= 0 && s.LINEDAT(l, 3) <= kMaxLineConductors, "LINEDAT",
                   "a conductor count outside 0..20");
        slots += s.LINEDAT(l, 3);
    }
    io.require(slots <= s.ILMODE, "LINEDAT", "more conductors than mode slots");

    const Int nm = s.ILMODE;
    if (nm > 0) {
        io.label("!*** Modes:");
        const std::pair<std::string_view, Int*> columns[] = {
            {"MODEINT", s.MODEINT.at(1, 1)},   {"MODEINT", s.MODEINT.at(1, 2)},   {"NTPOLE", s.NTPOLE.data()},
            {"MODENODE", s.MODENODE.at(1, 1)}, {"MODENODE", s.MODENODE.at(1, 2)}, {"MODEINT", s.MODEINT.at(1, 3)},
            {"MODEINT", s.MODEINT.at(1, 4)}};
        for (const auto& [name, first] : columns) io.ints(Ints::ints20, runs({run(first, nm)}), name);
        for (int k = 1; k <= 13; ++k) io.reals(runs({run(s.MODEDAT.at(1, k), nm)}), "MODEDAT");
        if constexpr (Io::kReading) {
            // Nodes of each line's modes in the subsystems of its two ends;
            // per-mode pole counts and rings in their running arrays.
            bool nodes_ok = true;
            int q = 0;
            for (int l = 1; l <= im && q < nm; ++l) {
                for (int i = 1; i <= s.LINEDAT(l, 3) && q < nm; ++i) {
                    ++q;
                    const Int receiving = s.MODENODE(q, 1);
                    const Int sending = s.MODENODE(q, 2);
                    nodes_ok = nodes_ok && receiving >= 1 && receiving <= s0_.NBUS(s.LINEDAT(l, 2)) &&
                               sending >= 1 && sending <= s0_.NBUS(s.LINEDAT(l, 1));
                }
            }
            io.require(nodes_ok, "MODENODE", "a line node outside 1..NBUS");
            std::int64_t zc = 0, prop = 0, ring = 0;
            bool modes_ok = true;
            for (int m = 1; m <= nm; ++m) {
                const Int n = s.MODEINT(m, 3);
                modes_ok = modes_ok && s.MODEINT(m, 1) >= 0 && s.MODEINT(m, 2) >= 0 && n >= 1 &&
                           s.MODEINT(m, 4) >= 1 && s.MODEINT(m, 4) <= n;
                zc += s.MODEINT(m, 1);
                prop += s.MODEINT(m, 2);
                ring += n;
            }
            io.require(modes_ok && zc <= s.IPOLEZ && prop <= s.IPOLEA && ring <= s.ITWBUF, "MODEINT",
                       "pole counts or rings beyond the line arrays");
        }
    }
    if (s.ITWBUF > 0) {
        io.label("!*** Travelling wave buffers:");
        for (int k = 1; k <= 4; ++k) io.reals(runs({run(s.TWBUF.at(1, k), s.ITWBUF)}), "TWBUF");
    }
    if (s.ITERMT > 0) {
        io.label("!*** Constant transformation terms (TI):");
        io.reals(runs({run(s.TI.data(), s.ITERMT)}), "TI");
    }
    if (s.IPOLET > 0) {
        io.label("!*** Recur. conv. data for transforms:");
        for (int k = 1; k <= 7; ++k) io.reals(runs({run(s.TRPOLE.at(1, k), s.IPOLET)}), "TRPOLE");
    }
    if (s.IPOLEA > 0) {
        io.label("!*** Recur. conv. data for prop. func.:");
        for (int k = 1; k <= 5; ++k) io.complexes(run(s.PROPPOLE.at(1, k), s.IPOLEA), "PROPPOLE");
    }
    if (s.IPOLEZ > 0) {
        io.label("!*** Fre-dep data for surge impedance:");
        for (int k = 1; k <= 4; ++k) io.complexes(run(s.SURGPOLE.at(1, k), s.IPOLEZ), "SURGPOLE");
    }
    io.label("!*** Additional bergeron data:");
    io.reals(runs({run(s.LFILT.data(), im)}), "LFILT");
    io.reals(runs({run(s.FSHAPE.at(1, 1), im, 2)}), "FSHAPE");
    io.reals(runs({run(s.FSHAPE.at(2, 1), im, 2)}), "FSHAPE");
}

// ------------------------------------------------------------------ phase-domain lines

template <class Io>
void phase_line_records(Io& io) {
    S7phRecord& p = s7ph_;
    io.section("phase-domain line records");
    io.ints(Ints::ints20, runs({one(p.IMPH)}), "IMPH");
    const Int nl = p.IMPH;
    io.count(nl, 0, kMaxPhLines, "IMPH");
    std::int64_t tell1 = 0, tell2 = 0, tell3 = 0, tell4 = 0, offs1 = 0;
    if (nl > 0) {
        io.label("!*** PHASE DOMAIN TRANSMISSION LINE DATA");
        io.label("!*** Basic Information:");
        io.ints(Ints::ints20, runs({one(p.ILMODEPH)}), "ILMODEPH");
        io.count(p.ILMODEPH, 0, kPhConductorSlots, "ILMODEPH");
        const std::pair<std::string_view, Int*> per_line[] = {
            {"PHLINE", p.PHLINE.at(1, 1)}, {"PHLINE", p.PHLINE.at(1, 2)}, {"PHLINE", p.PHLINE.at(1, 3)},
            {"PHPTR", p.PHPTR.data()},     {"PHNG", p.PHNG.data()},       {"PHDMAX", p.PHDMAX.data()}};
        for (const auto& [name, first] : per_line) io.ints(Ints::ints20, runs({run(first, nl)}), name);
        io.logicals(runs({run(p.INFLENGTHPH.data(), nl)}), "INFLENGTHPH");
        if (p.ILMODEPH > 0) {
            io.ints(Ints::ints20, runs({run(p.PHNODE.at(1, 1), p.ILMODEPH)}), "PHNODE");
            io.ints(Ints::ints20, runs({run(p.PHNODE.at(1, 2), p.ILMODEPH)}), "PHNODE");
        }
        if constexpr (Io::kReading) {
            std::int64_t slots = 0;
            bool lines_ok = true;
            for (int l = 1; l <= nl; ++l) {
                lines_ok = lines_ok && p.PHLINE(l, 1) >= 1 && p.PHLINE(l, 1) <= int2_.NSS && p.PHLINE(l, 2) >= 1 &&
                           p.PHLINE(l, 2) <= int2_.NSS && p.PHLINE(l, 3) >= 0 &&
                           p.PHLINE(l, 3) <= kMaxPhConductors && p.PHDMAX(l) >= 0 && p.PHDMAX(l) < kPhTravWaves &&
                           p.PHPTR(l) >= 0 && p.PHPTR(l) <= p.PHDMAX(l) + 1;
                if (!lines_ok) break;
                for (int i = 1; i <= p.PHLINE(l, 3) && slots + i <= p.ILMODEPH; ++i) {
                    const Int receiving = p.PHNODE(static_cast<int>(slots) + i, 1);
                    const Int sending = p.PHNODE(static_cast<int>(slots) + i, 2);
                    lines_ok = lines_ok && receiving >= 1 && receiving <= s0_.NBUS(p.PHLINE(l, 2)) &&
                               sending >= 1 && sending <= s0_.NBUS(p.PHLINE(l, 1));
                }
                slots += p.PHLINE(l, 3);
            }
            io.require(lines_ok && slots <= p.ILMODEPH, "PHLINE, PHNODE",
                       "a subsystem, node, conductor count or ring position out of range");
        }
        for (int l = 1; l <= nl; ++l) {
            io.section("phase-domain line " + std::to_string(l));
            const Int n = p.PHLINE(l, 3);
            const Int g = p.PHNG(l);
            io.count(n, 0, kMaxPhConductors, "conductors");
            io.count(g, 0, kMaxPhGroups, "PHNG");
            io.label("!*** Data for Line: ", l);
            if (g > 0) {
                io.label("!*** NG Parameters");
                const Run<Int> pos = run(p.PHPOS.at(1, l), g);
                const Run<Int> delay = run(p.PHDELAY.at(l, 1), g, kMaxPhLines);
                const Run<Int> poles = run(p.PHNPH.at(1, l), g);
                io.ints(Ints::ints20, runs({pos}), "PHPOS");
                io.ints(Ints::ints20, runs({delay}), "PHDELAY");
                io.ints(Ints::ints20, runs({poles}), "PHNPH");
                io.reals(runs({run(p.PHEPS.at(l, 1), g, kMaxPhLines)}), "PHEPS");
                const Int ring = p.PHDMAX(l) + 1;
                io.require(all_within(pos, 1, std::max(ring, 2)) && all_within(delay, 0, p.PHDMAX(l)), "PHPOS, PHDELAY",
                           "a ring position outside the line's ring");
                count_each(io, poles, 0, kMaxPhPoles, "PHNPH");
            }
            if (n > 0) {
                io.label("!*** MODEPH Parameters");
                const Run<Int> column_poles = run(p.PHNPYC.at(1, l), n);
                io.ints(Ints::ints20, runs({column_poles}), "PHNPYC");
                count_each(io, column_poles, 0, kMaxPhPoles, "PHNPYC");
                using PerConductor = FArray<double, kMaxPhConductors, kMaxPhLines>;
                const std::pair<std::string_view, PerConductor*> histories[] = {
                    {"PHIK", &p.PHIK}, {"PHIM", &p.PHIM}, {"PHHK", &p.PHHK}, {"PHHM", &p.PHHM}};
                for (const auto& [name, array] : histories) io.reals(runs({run(array->at(1, l), n)}), name);
                std::array<Run<double>, kMaxPhConductors> columns{};
                for (int c = 1; c <= n; ++c) columns[c - 1] = run(p.PHYCD.at(1, c, l), n);
                io.reals(Runs<double>(columns.data(), static_cast<std::size_t>(n)), "PHYCD");
            }
            for (int q = 1; q <= g; ++q) {
                const Int np = p.PHNPH(q, l);
                if (np > 0) io.complexes(run(p.HALPHA.at(1, q, l), np), "HALPHA");
                if (n > 0) {
                    io.reals(runs({run(p.PHPREVK.at(1, q, l), n)}), "PHPREVK");
                    io.reals(runs({run(p.PHPREVM.at(1, q, l), n)}), "PHPREVM");
                }
                tell1 += static_cast<std::int64_t>(np) * n * n;
                tell3 += static_cast<std::int64_t>(np) * n;
                tell4 += static_cast<std::int64_t>(n) * n;
            }
            for (int c = 1; c <= n; ++c) {
                const Int np = p.PHNPYC(c, l);
                if (np > 0) {
                    io.complexes(run(p.YCALPHA.at(1, c, l), np), "YCALPHA");
                    io.complexes(run(p.YCSTK.at(1, c, l), np), "YCSTK");
                    io.complexes(run(p.YCSTM.at(1, c, l), np), "YCSTM");
                }
                tell2 += static_cast<std::int64_t>(n) * np;
            }
            offs1 += static_cast<std::int64_t>(p.PHDMAX(l)) * n + n;
        }
        io.section("phase-domain line records");
    }
    // The totals are written after the lines (and always when the block is
    // there); the reader finds the same figures from the values it has read.
    if (nl <= 0) return;
    io.label("!*** Sparse Stored Parameters");
    std::array<Int, 5> totals{};
    const std::array<std::int64_t, 5> sums{tell1, tell2, tell3, tell4, offs1};
    const std::array<Int, 5> capacity{kPhHresTerms, kPhYcresTerms, kPhStateTerms, kPhPropTerms, kPhTravWaves};
    for (std::size_t k = 0; k < sums.size(); ++k) {
        totals[k] = static_cast<Int>(std::min<std::int64_t>(sums[k], INT32_MAX));
    }
    io.ints(Ints::ints20, runs({run(totals.data(), 5)}), "totals");
    for (std::size_t k = 0; k < sums.size(); ++k) {
        io.require(totals[k] == sums[k], "totals", "a total that the lines do not add up to");
        io.count(totals[k], 0, capacity[k], "totals");
    }
    if (totals[0] > 0) io.complexes(run(p.HRES.data(), totals[0]), "HRES");
    if (totals[1] > 0) io.complexes(run(p.YCRES.data(), totals[1]), "YCRES");
    if (totals[2] > 0) {
        io.complexes(run(p.HSTK.data(), totals[2]), "HSTK");
        io.complexes(run(p.HSTM.data(), totals[2]), "HSTM");
    }
    if (totals[3] > 0) io.reals(runs({run(p.PHPROP.data(), totals[3])}), "PHPROP");
    if (totals[4] > 0) {
        io.reals(runs({run(p.TWBUFPH.at(1, 1), totals[4])}), "TWBUFPH");
        io.reals(runs({run(p.TWBUFPH.at(1, 2), totals[4])}), "TWBUFPH");
    }
}

// ------------------------------------------------------------------ step continuation

constexpr std::string_view kContinuationLabel = "!*** STEP CONTINUATION";

// A signed alternation count of the chatter detection never exceeds this
// magnitude: one count further sets the chatter flag and restarts it at 0.
constexpr Int kMaxAlternationCount = 5;

// What a step leaves to the next one beyond the network state proper, per
// subsystem: the chatter flag, which makes the next step take its half
// step (a switching late in the step raises it through the factorisation
// that follows), and the signed alternation counts of the chatter
// detection of the node voltages and the branch currents.  The subsystem's
// start node for the next factorisation is in its count lines already.
// The record comes after the line records, just before the closing record;
// a snapshot whose closing record stands in its place was written before it
// existed and reads as nothing pending: flag clear, counts 0.  Either way the
// closing record ends the file: a file cut short, a closing record before
// the record or a record given twice is damage.
template <class Io>
void continuation_records(Io& io) {
    const Int nss = int2_.NSS;
    io.section("step continuation");
    if (!io.optional_record(kContinuationLabel)) {
        for (int m = 1; m <= nss; ++m) {
            temp1_.ICHAT(m) = kFalse;
            std::fill_n(clvi_.NCHV.at(1, m), kMaxNodes, 0);
            std::fill_n(clvi_.NCHC.at(1, m), kMaxBranches, 0);
        }
        return;
    }
    for (int m = 1; m <= nss; ++m) {
        io.section("step continuation, subsystem " + std::to_string(m));
        io.flag_line(temp1_.ICHAT(m), " / Half step pending?");
        const Run<Int> voltages = run(clvi_.NCHV.at(1, m), s0_.NBUS(m));
        const Run<Int> currents = run(clvi_.NCHC.at(1, m), int2_.NBR(m));
        io.ints(Ints::ints30, runs({voltages}), "NCHV");
        require_within(io, voltages, -kMaxAlternationCount, kMaxAlternationCount, "NCHV",
                       "a chatter count outside -5..5");
        io.ints(Ints::ints30, runs({currents}), "NCHC");
        require_within(io, currents, -kMaxAlternationCount, kMaxAlternationCount, "NCHC",
                       "a chatter count outside -5..5");
    }
    io.section("closing record");
    io.closing_record();
}

// Everything after the map-update record: the subsystems, and with them the
// transformers, lines and what the step leaves to the next, and the closing
// record.
template <class Io>
void network_records(Io& io) {
    const Int nss = int2_.NSS;
    io.section("network records");
    io.count(nss, 0, kMaxSubsystems, "SUBSYS");
    if (nss <= 0) {
        io.section("closing record");
        io.closing_record();
        return;
    }
    for (int m = 1; m <= nss; ++m) subsystem_records(io, m);
    transformer_records(io);
    line_records(io);
    phase_line_records(io);
    continuation_records(io);
}

}  // namespace korva::snapshot
