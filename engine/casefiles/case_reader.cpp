// Reading a case of a start from data: the map file, the sections it holds
// and the page data files that its MAP: entries name.
//
// Reads: STARTNAME, CURKEY, IUNIT (fnames_), IRUN (ctrl_), ND (ndim_), NSS
// (int2_).
// Writes: the defaults that hold before PARAMETERS: is read (TITLE, DELT,
// PRINT, FINTIM, SCREEN_PMIN, SCREEN_PMAX), MAPSNAP, OPENNAME, INDIM,
// MAPFMT, NNODE, NSUBS, NVAR; every section reader fills its own records.
//
// The dispatcher hands each section keyword to its reader; every reader
// returns with the next keyword in CURKEY.  The sections of a page file are
// read with the node-map offset INODE and subsystem-list offset ISUBS of the
// page's MAP: entry; sections before the first MAP: entry use global numbers
// (0, 0).

#include <string>
#include <string_view>

#include "casefiles/branches.h"
#include "casefiles/case_reader.h"
#include "casefiles/case_sections.h"
#include "casefiles/line_reader.h"
#include "casefiles/output_files.h"
#include "casefiles/records.h"
#include "casefiles/routines.h"
#include "kernel/fio.h"
#include "kernel/records.h"
#include "lines/routines.h"
#include "network/records.h"
#include "network/transformers.h"

namespace korva {
namespace {

constexpr int kMapUnit = kBaseUnit + 1;  // the map file's unit

void say(fio::OutList items) { fio::write_list(io_.IUOUT, items); }

bool key_is(std::string_view key) { return fnames_.CURKEY.equals(key); }

enum class Section {
    map,
    subs,
    radiolinks,
    voltages,
    branches,
    transformers,
    tlines,
    global_tlines,
    skipped,
    storage,
    mpgbs,
    pgblist,
    endpage,
    unknown,
};

Section section_of(const FText<kLineLen>& key) {
    struct Entry {
        std::string_view key;
        Section section;
    };
    static constexpr Entry kTable[] = {
        {"MAP:", Section::map},
        {"SUBS:", Section::subs},
        {"RADIOLINKS:", Section::radiolinks},
        {"VOLTAGES:", Section::voltages},
        {"BRANCHES:", Section::branches},
        {"TRANSFORMERS:", Section::transformers},
        {"TLINES:", Section::tlines},
        {"GLOBAL_TLINES:", Section::global_tlines},
        {"DATADSD:", Section::skipped},  // read by the case code itself
        {"DATADSO:", Section::skipped},
        {"IGNORE:", Section::skipped},
        {"STOL:", Section::storage},
        {"STOI:", Section::storage},
        {"STOF:", Section::storage},
        {"STOC:", Section::storage},
        {"MPGBS:", Section::mpgbs},
        {"PGBList:", Section::pgblist},
        {"ENDPAGE:", Section::endpage},
    };
    for (const Entry& e : kTable) {
        if (key.equals(e.key)) return e.section;
    }
    return Section::unknown;
}

// A page file must begin with a section keyword: a data line before any
// keyword belongs to no section, and left in place it would be taken for
// the node map record of the MAP: entry again, opening the page once more.
[[noreturn]] void refuse_page_without_keyword() {
    const std::string page = fio::name_of(fnames_.IUNIT);
    say({"ERROR: Page file " + page + " begins with a data line where a section keyword"});
    say({"such as BRANCHES: is expected; the line belongs to no section."});
    korva_closefile__();
    quit("READDATA", 1);
}

// The offsets of the page whose sections are being read.
struct Page {
    Int inode = 0;
    Int isubs = 0;
};

// Reads the section whose keyword stands in CURKEY; returns with the next
// keyword there.
void read_section(Page& page) {
    static constexpr Int kGlobal = 0;
    switch (section_of(fnames_.CURKEY)) {
        case Section::map:
            korva_nodelkup__(&page.inode, &page.isubs);
            korva_openfile__();
            rdcmnt_();
            if (key_is("MAP:") && linereader::data_line_waiting()) refuse_page_without_keyword();
            break;
        case Section::subs: korva_setsubs__(); break;
        case Section::radiolinks: korva_setradio__(); break;
        case Section::voltages: korva_rdvolts__(&page.inode); break;
        case Section::branches: korva_rdbrs__(&page.inode); break;
        case Section::transformers: dsmint_(&page.inode); break;
        case Section::tlines: dslint_(&page.inode, &page.isubs); break;
        case Section::global_tlines: dslint_(&kGlobal, &kGlobal); break;
        case Section::skipped: korva_nextkey__(); break;
        case Section::storage: korva_rdstox__(); break;
        case Section::mpgbs: korva_rdmpgb__(); break;
        case Section::pgblist: korva_rdpgblist__(); break;
        case Section::endpage: korva_endpage__(); break;
        case Section::unknown:
            casesections::report_unknown("READDATA");
            korva_nextkey__();
            break;
    }
}

}  // namespace

namespace casesections {

bool is_case_section(const FText<kLineLen>& key) { return section_of(key) != Section::unknown; }

void report_unknown(std::string_view routine) {
    say({std::string(routine) + ": Unknown data file section: ", fnames_.CURKEY.trimmed()});
}

}  // namespace casesections
}  // namespace korva

using namespace korva;

extern "C" {

int korva_readdata__() {
    assorc_.TITLE = "**Untitled**";
    fnames_.CURKEY = "MAINPAGE:";
    nivlov3_.MAPFMT.blank();
    fnames_.INDIM = 0;
    fnames_.MAPSNAP = fnames_.STARTNAME.view();
    s1_.DELT = -1.0;
    s1_.PRINT = -1.0;
    s1_.FINTIM = -1.0;
    outppp_.SCREEN_PMIN = -2.0;
    outppp_.SCREEN_PMAX = 2.0;
    nivlov3_.NNODE = 0;
    nivlov3_.NSUBS = 0;
    nivlov3_.NVAR = 0;
    nodemap::forget_pages();
    Page page;

    fnames_.OPENNAME = fnames_.STARTNAME.view();
    korva_openfile__();
    korva_rddim__();
    korva_initialz__();
    korva_rdparm__();
    while (!key_is("ENDCASE:")) read_section(page);
    korva_endcase__();
    return 0;
}

int korva_endpage__() {
    rdcmnt_();
    if (fnames_.IUNIT == kBaseUnit && !key_is("ENDCASE:")) {
        rdcmnt_();
        if (key_is("ENDPAGE:")) {
            say({"Extra pages in map file: ", fnames_.MAPSNAP});
            quit("ENDPAGE", 1);
        }
    }
    // The line reader gives ENDPAGE: back only when the file below the
    // closed page goes on with a data line, which no section claims: read
    // again it would give ENDPAGE: for ever.
    if (key_is("ENDPAGE:")) {
        say({"ERROR: Data line after ENDPAGE: where a section keyword is expected"});
        say({"in file: ", fio::name_of(fnames_.IUNIT)});
        quit("ENDPAGE", 2);
    }
    return 0;
}

int korva_endcase__() {
    fnames_.INDIM = 0;
    if (ctrl_.IRUN == 1) {
        if (ndim_.ND(1) > 0 && int2_.NSS == 0) {
            say({"If you have electrical nodes you must have"});
            say({"at least one subsystem."});
            quit("ENDCASE", 1);
        }
        if (fnames_.IUNIT != kMapUnit) {
            say({"Missplaced ENDCASE: keyword in data file"});
            say({"Probably this should have been an ENDPAGE:"});
            quit("ENDCASE", 1);
        }
    }
    // Back to the base of the stack: the map file and anything a misplaced
    // ENDCASE: left open above it.
    while (fnames_.IUNIT > kBaseUnit) korva_closefile__();
    return 0;
}
}
