// The node map and the page subsystem list of a case, and the numbering
// routines that the data-section readers use.
//
// Reads: the map file on the current unit (MAP: entries, SUBS:), MAPSNAP,
// CURKEY (fnames_), NSS (int2_).
// Writes: NODEMAP, NODESS, SUBSLIST, NNODE, NSUBS, MAPFMT (nivlov3_); NBUS
// (s0_); NSS only for a case read without a map file name.
//
// Besides NODEMAP the reader remembers the node count of each page block it
// appends (by the block's offset), so that a page node number beyond its
// page is refused instead of being taken from the next page's block.  Every
// fill is checked against the room left in its array before anything is
// stored.

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

#include "casefiles/case_reader.h"
#include "casefiles/records.h"
#include "casefiles/routines.h"
#include "kernel/fio.h"
#include "kernel/records.h"
#include "network/records.h"

namespace korva::nodemap {
namespace {

constexpr Int kUnknown = -1;

// Node count of the page whose ground entry stands at each NODEMAP position;
// kUnknown where no page block of the case being read begins.
std::array<Int, kNodeMapSize + 1> make_unknown() {
    std::array<Int, kNodeMapSize + 1> a{};
    a.fill(kUnknown);
    return a;
}
std::array<Int, kNodeMapSize + 1> g_page_nodes = make_unknown();

void say(fio::OutList items) { fio::write_list(io_.IUOUT, items); }

bool key_is(std::string_view key) { return fnames_.CURKEY.equals(key); }

// Highest node number of the page block at `inode`: its node count when the
// block was read by this process, else what NODEMAP has room for; -1 when no
// page block can stand at `inode`.
Int page_limit(Int inode) {
    if (inode < 2 || inode > kNodeMapSize) return -1;
    const Int np = g_page_nodes[static_cast<std::size_t>(inode)];
    return np != kUnknown ? np : kNodeMapSize - inode;
}

// Ends the run (under `routine`) unless node number `node` (>= 0) is at
// most `limit`, the highest node number of its page.
void check_node_limit(Int node, Int limit, std::string_view routine) {
    if (node > limit) {
        say({"Node # ", node, " is > number of nodes on its page: ", limit});
        say({"Check for missmatches in mapfile and datafiles"});
        quit(routine, 1);
    }
}

// Ends the run (under `routine`) unless page node `node` (>= 0) belongs to
// the page at `inode`.
void check_page_node(Int inode, Int node, std::string_view routine) {
    const Int limit = page_limit(inode);
    if (limit < 0) {
        say({"Invalid node map offset of a page: ", inode});
        quit(routine, 1);
    }
    check_node_limit(node, limit, routine);
}

// True when the next meaningful line of the map file is a data line, the
// record of a MAP: entry.  CURKEY is blanked first, so that a keyword is
// seen even when it is MAP: again; after a data line CURKEY is MAP: again.
bool node_map_record_follows() {
    fnames_.CURKEY.blank();
    rdcmnt_();
    if (!fnames_.CURKEY.trimmed().empty()) return false;
    fnames_.CURKEY = "MAP:";
    return true;
}

[[noreturn]] void map_read_failed(fio::IoStatus st, const char* error_text) {
    say_read_failure(st, {error_text});
    quit("NODELKUP", 2);
}

// NEW layout: the second record of a MAP: entry, the subsystem of every node
// of the page, whose subsystems must be listed in SUBSLIST (from NSUBS + 1
// on) in the order in which they first occur among the nodes.
void read_node_subsystems(Int np, Int isubs) {
    auto& nv = nivlov3_;
    if (!node_map_record_follows()) {
        say({"Unexpected end of node mapping"});
        quit("NODELKUP", 2);
    }
    Int unused = 0;
    Int nss = 0;
    fio::IoStatus st;
    {
        fio::Transfer t = fio::Transfer::read_list(fnames_.IUNIT);
        t.get(unused).get(nss).get_array(nv.NODESS.at(1), np);
        st = t.finish();
    }
    if (st != fio::IoStatus::ok) map_read_failed(st, "Error reading Subsystem information in map file");
    if (nss < 0 || nss > int2_.NSS) {
        say({"Out of range # of subsystems in map file", nss});
        quit("NODELKUP", 2);
    }
    for (Int k = 1; k <= np; ++k) {
        const Int s = nv.NODESS(k);
        if (s < 0 || s > int2_.NSS) {
            say({"Out of range subsystem # in map file", s});
            quit("NODELKUP", 2);
        }
    }
    if (isubs + nss > kSubsListSize) {
        say({"ERROR: Page subsystem list overflow: ", nss, " subsystems from list entry ", isubs + 1});
        say({"exceed its ", kSubsListSize, " entries"});
        quit("NODELKUP", 2);
    }
    Int c = 0;
    for (Int k = 1; k <= np && c <= nss; ++k) {
        const Int s = nv.NODESS(k);
        bool listed = false;
        for (Int j = 1; j <= c && !listed; ++j) listed = nv.SUBSLIST(nv.NSUBS + j) == s;
        if (!listed) ++c;
    }
    if (c != nss) {
        say({"Incorrect subsystem count in map file", nss});
        quit("NODELKUP", 2);
    }
    nv.NSUBS = isubs + nss;
}

}  // namespace

void forget_pages() { g_page_nodes.fill(kUnknown); }

}  // namespace korva::nodemap

using namespace korva;
using korva::nodemap::is_local_node;
using korva::nodemap::key_is;
using korva::nodemap::say;

extern "C" {

int korva_nodelkup__(Int* inode, Int* isubs) {
    auto& nv = nivlov3_;
    *inode = nv.NNODE + 2;
    *isubs = nv.NSUBS;

    if (!nodemap::node_map_record_follows()) {
        say({"Unexpected end of node mapping"});
        quit("NODELKUP", 2);
    }
    Int iss = 0;
    Int np = 0;
    bool overflow = false;
    fio::IoStatus st;
    {
        fio::Transfer t = fio::Transfer::read_list(fnames_.IUNIT);
        t.get(iss).get(np);
        // The block (subsystem, ground, np nodes) must fit NODEMAP.
        overflow = static_cast<std::int64_t>(*inode) + std::max<Int>(np, 0) > kNodeMapSize;
        if (t.status() == fio::IoStatus::ok && np > 0 && !overflow) t.get_array(nv.NODEMAP.at(*inode + 1), np);
        st = t.finish();
    }
    if (st != fio::IoStatus::ok) nodemap::map_read_failed(st, "Error reading map file");

    const bool new_layout = iss == 0 && np > 0;
    nv.MAPFMT = new_layout ? "NEW" : "OLD";
    if (iss < 0 || iss > int2_.NSS) {
        say({"Out of range subsystem #", iss});
        quit("NODELKUP", 2);
    }
    if (np < 0) {
        say({"Negative number of nodes: ", np});
        quit("NODELKUP", 2);
    }
    if (overflow) {
        say({"ERROR: Node map overflow: ", np, " page nodes from node map entry ", *inode});
        say({"exceed its ", kNodeMapSize, " entries"});
        quit("NODELKUP", 2);
    }
    bool bad = false;
    for (Int k = 1; k <= np; ++k) {
        const Int local = nv.NODEMAP(*inode + k);
        if (!is_local_node(local)) {
            say({"Invalid node number: ", local});
            bad = true;
        }
    }
    if (bad) {
        say({"Errors occurred in PAGES section of map file"});
        quit("NODELKUP", 2);
    }
    nv.NODEMAP(*inode - 1) = iss;
    nv.NODEMAP(*inode) = 0;
    nv.NNODE = *inode + np;
    nodemap::g_page_nodes[static_cast<std::size_t>(*inode)] = np;

    if (new_layout) nodemap::read_node_subsystems(np, *isubs);
    return 0;
}

int korva_setsubs__() {
    auto& nv = nivlov3_;
    rdcmnt_();
    if (!key_is("SUBS:")) {
        say({"Unexpected end of subsystem mapping"});
        quit("SETSUBS", 2);
    }
    Int n = 0;
    bool bad_count = false;
    fio::IoStatus st;
    {
        fio::Transfer t = fio::Transfer::read_list(fnames_.IUNIT);
        t.get(n);
        bad_count = n < 0 || n > kSubsListSize;
        if (t.status() == fio::IoStatus::ok && !bad_count) t.get_array(nv.SUBSLIST.at(1), n);
        st = t.finish();
    }
    if (st != fio::IoStatus::ok) {
        say_read_failure(st, {"Error reading Subsystem information in map file"});
        quit("SETSUBS", 2);
    }
    if (bad_count) {
        say({"Invalid # of local subsystems: ", n});
        quit("SETSUBS", 2);
    }
    // An entry names a subsystem of the case: above the case's subsystem
    // count it would address per-subsystem arrays beyond their end.
    bool bad = false;
    for (Int k = 1; k <= n; ++k) {
        const Int s = nv.SUBSLIST(k);
        if (s < 0 || s > n || s > int2_.NSS) {
            say({"Invalid local subsystem number: ", s});
            bad = true;
        }
    }
    if (bad) {
        say({"Errors occurred in SUBS section of map file"});
        quit("SETSUBS", 2);
    }
    rdcmnt_();
    return 0;
}

Int korva_nodenum__(const Int* inode, const Int* node) {
    if (*node < 0) {
        say({"Negative node number encountered"});
        quit("NODENUM", 1);
    }
    if (*inode == 0) return *node;
    nodemap::check_page_node(*inode, *node, "NODENUM");
    return nivlov3_.NODEMAP(*inode + *node);
}

int korva_node__(const Int* inode, const Int* node, Int* local) {
    *local = korva_nodenum__(inode, node);
    if (*local > kMaxNodes) {
        say({"Branch node ", *node, "=>", *local, "is > ", kMaxNodes});
        quit("KORVA_NODE", 1);
    }
    if (*inode > 0 && *node > 0) {
        const Int ss = korva_ssnum__(inode, node);
        s0_.NBUS(ss) = std::max(s0_.NBUS(ss), *local);
    }
    return 0;
}

Int korva_ssnum__(const Int* inode, const Int* node) {
    const auto& nv = nivlov3_;
    if (!fnames_.MAPSNAP.trimmed().empty()) {
        Int ss = 0;
        if (nv.MAPFMT.equals("OLD")) {
            if (*inode < 2 || *inode > kNodeMapSize) {
                say({"Invalid node map offset of a page: ", *inode});
                quit("SSNUM", 1);
            }
            ss = nv.NODEMAP(*inode - 1);
        } else {
            // NODESS holds the node subsystems of the page read last.
            if (*node < 1) {
                say({"No subsystem for page node # ", *node});
                quit("SSNUM", 1);
            }
            if (*inode == 0) {
                nodemap::check_node_limit(*node, kNodeMapSize, "SSNUM");  // global numbering
            } else {
                nodemap::check_page_node(*inode, *node, "SSNUM");
            }
            ss = nv.NODESS(*node);
        }
        korva_checkssn__(&ss);
        return ss;
    }
    int2_.NSS = 1;
    return 1;
}

int korva_checkssn__(const Int* ss) {
    if (*ss > int2_.NSS) {
        say({"Subsystem # ", *ss, " is > max. subsystems to be used"});
        say({"Check for missmatches in mapfile and datafiles"});
        quit("CHECKSSN", 1);
    }
    if (*ss == 0) {
        say({"Zero subsystem # encountered"});
        say({"Check for missmatch between map file and datafile"});
        quit("CHECKSSN", 1);
    }
    if (*ss < 0) {
        say({"Negative subsystem # encountered"});
        quit("CHECKSSN", 1);
    }
    return 0;
}
}
