// The page-module template (see module_template.h).

#include "module_template.h"

#include "casefiles/records.h"
#include "kernel/storage_claim.h"
#include "link/protocol.h"
#include "casefiles/routines.h"
#include "kernel/fio.h"
#include "kernel/records.h"
#include "network/records.h"

namespace korva::cases {

// On the first step of a start from data: opens the module's data file and
// positions it after the section keyword.
void ModuleCall::open_data(std::string_view data_file, std::string_view section) {
    if (is_true(s1_.DATAINIT)) {
        fnames_.OPENNAME.assign(data_file);
        korva_openfile__();
        fnames_.CURKEY.assign(section);
        korva_gotosection__();
        data_open_ = true;
    }
}

ModuleCall::~ModuleCall() {
    if (data_open_) korva_closefile__();
}

namespace {

// Ends the run on a page whose subsystem claims the case cannot meet.
[[noreturn]] void refuse_page(std::string_view data_file, fio::OutList details) {
    fio::write_list(io_.IUOUT, {"ERROR: Page ", data_file});
    fio::write_list(io_.IUOUT, details);
    fio::write_list(io_.IUOUT, {"Check the SUBS: list and the MAP: entries of the map file"});
    quit("PAGEMODULE", 0);
}

}  // namespace

// Claims shared by both sides: channels, node map, transformers, subsystem
// list and branches.
void ModuleCall::claim_shared(const ModuleClaims& c, std::string_view data_file) {
    ipgb_ = nivlov3_.NPGBC;
    nivlov3_.NPGBC += c.channels;
    inode_ = nivlov3_.NNODE + 2;
    nivlov3_.NNODE += c.page_nodes + 2;
    ixfmr_ = nivlov3_.NXFMR;
    nivlov3_.NXFMR += c.transformers;
    isubs_ = nivlov3_.NSUBS;
    nivlov3_.NSUBS += c.subsystems;
    if (nivlov3_.NSUBS > kSubsListSize) refuse_page(data_file, {"claims page subsystem list entries beyond its end:", nivlov3_.NSUBS});
    for (int k = 1; k <= c.subsystems && k <= kMaxPageSubsystems; ++k) ss_[k - 1] = nivlov3_.SUBSLIST(isubs_ + k);
    if (c.branches > 0) {
        // The branches belong to the page's own subsystem, which must be one
        // of the case (a page left out of SUBS: or listed there as 0 has none).
        if (ss_[0] < 1 || ss_[0] > int2_.NSS) {
            refuse_page(data_file,
                        {"has branches but its subsystem", ss_[0], " is none of the case's subsystems 1 to", int2_.NSS});
        }
        ibrch_ = nivlov3_.NBRCH(ss_[0]);
        nivlov3_.NBRCH(ss_[0]) += c.branches;
    }
}

NetworkSide::NetworkSide(const ModuleClaims& c, std::string_view data_file) {
    nivlov3_.NTXFR += 1;
    nivlov3_.TXSTOL(nivlov3_.NTXFR) = nivlov3_.NSTOL;
    nivlov3_.TXSTOI(nivlov3_.NTXFR) = nivlov3_.NSTOI;
    nivlov3_.TXSTOF(nivlov3_.NTXFR) = nivlov3_.NSTOF;
    istoi_ = nivlov3_.NSTOI;
    nivlov3_.NSTOI += c.saved_integers;
    istof_ = nivlov3_.NSTOF;
    nivlov3_.NSTOF += c.saved_doubles;
    claim_shared(c, data_file);
    open_data(data_file, "DATADSD:");
}

OutputSide::OutputSide(const ModuleClaims& c, std::string_view data_file) {
    nivlov3_.NTXFR += 1;
    istol_ = nivlov3_.TXSTOL(nivlov3_.NTXFR);
    istoi_ = nivlov3_.TXSTOI(nivlov3_.NTXFR);
    istof_ = nivlov3_.TXSTOF(nivlov3_.NTXFR);
    claim_shared(c, data_file);
    open_data(data_file, "DATADSO:");
}

void report_breakers(Int id, std::span<const Int> values, std::span<const std::string_view> names) {
    const int n = static_cast<int>(values.size());
    const StorView<Int> kept = claim_stori(n);
    for (int k = 1; k <= n; ++k) {
        Int value = values[static_cast<std::size_t>(k - 1)];
        if (is_true(s1_.RUNINIT) || value != kept(k)) {
            const std::string_view name = names[static_cast<std::size_t>(k - 1)];
            nivlo_agi__(&id, &value, name.data(), static_cast<Len>(name.size()));
        }
    }
    for (int k = 1; k <= n; ++k) kept(k) = values[static_cast<std::size_t>(k - 1)];
}

}  // namespace korva::cases
