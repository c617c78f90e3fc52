// The line reader of all case text files.
//
// Reads: IUNIT, CURKEY, OPENNAME, MAPSNAP (fnames_), ECHO_DATA (options_).
// Writes: LASTLINE, CURKEY, OPENNAME (fnames_); pops the unit stack at
// ENDPAGE and pushes it at INCLUDE.
//
// rdcmnt_ reads to the next meaningful line of the current unit: comments
// are skipped, section keywords and the file-control keywords (ENDPAGE,
// ENDCASE, ENDFILE, INCLUDE, MAP:) are taken and left in CURKEY, and a data
// line is backspaced so that the section's own reader reads it next.  What a
// line is comes from its words as words::keyword_word splits them, every
// blank of the blank rule (tab, form feed, vertical tab, carriage return)
// taken as a blank: around a keyword, between MAP: and its file name, after
// the '!' of a comment.  A keyword whose word holds a character that does
// not print is refused.
// A unit that is not connected (the base of the stack, 49) reads as an empty
// file.

#include <string>

#include "casefiles/line_reader.h"

#include "casefiles/file_stack.h"
#include "casefiles/records.h"
#include "casefiles/routines.h"
#include "casefiles/words.h"
#include "kernel/fio.h"
#include "kernel/records.h"

namespace korva {
namespace {

using words::Field;

void say(fio::OutList items) { fio::write_list(io_.IUOUT, items); }

// One "(A72)" line of `unit`; a unit with no file behind it is at its end.
fio::IoStatus read_card(int unit, Field& line) {
    if (!fio::is_open(unit)) return fio::IoStatus::end;
    return fio::read_line(unit, line.c, Field::size());
}

// INCLUDE on a data line: opens the named file above the current one.  A
// file that is already being read would include itself again and again, and
// nesting beyond the bound is taken for the same fault; both end the run.
void include_file(const Field& line) {
    fnames_.CURKEY = "INCLUDE:";
    fnames_.OPENNAME = words::include_name(line.view()).view();
    const std::string name(fnames_.OPENNAME.trimmed());
    if (filestack::unit_holding(name) != 0) {
        say({"ERROR: INCLUDE of a file that is already being read: ", name});
        say({"A file must not include itself, directly or through other files."});
        quit("RDCMNT", 1);
    }
    if (filestack::include_depth() >= filestack::kMaxIncludeDepth) {
        say({"ERROR: Too many nested INCLUDE files at: ", name});
        say({"At most ", filestack::kMaxIncludeDepth, " INCLUDE files may be open at once."});
        quit("RDCMNT", 1);
    }
    filestack::open_include();
}

// The messages and the abort name the file being read, not OPENNAME: that
// names the file opened last, another one once a page or a line-constants
// file has been opened after it, or a MAP: line has named its page.
[[noreturn]] void read_failed(fio::IoStatus st, const std::string& file = filestack::current_file()) {
    fnames_.OPENNAME.assign(file);
    if (st == fio::IoStatus::end) {
        say({"End_Of_File while reading data file ", fnames_.OPENNAME});
    } else {
        say({"Error Reading Unit# ", fnames_.IUNIT});
        say({"Likely file names are: ", fnames_.OPENNAME, fnames_.MAPSNAP});
    }
    quit("RDCMNT", 1);
}

// A line that would be a section keyword but whose word holds a byte that
// does not print ("<NUL>TRANSFORMERS:", or "TRANSFORMERS:<0xC2><0xA0>"
// with a no-break space): no section is named so, and passing over it as
// an unknown section would drop the section the user meant, so the run
// ends naming the file, the line and the word.
[[noreturn]] void refuse_unprintable_keyword(const Field& line) {
    const std::string file = filestack::current_file();
    const long number = filestack::last_line_number();
    say({"ERROR: A section keyword holds a character that does not print: " +
         fio::visible(words::keyword_word(line.view()).trimmed())});
    say({"in " + (number > 0 ? "line " + std::to_string(number) + " of " : std::string()) + "data file " + file});
    fnames_.OPENNAME.assign(file);
    quit("RDCMNT", 1);
}

}  // namespace

namespace linereader {

bool data_line_waiting() {
    const words::LineKind kind = words::line_kind(fnames_.LASTLINE.view());
    return kind == words::LineKind::data || kind == words::LineKind::comment;
}

}  // namespace linereader
}  // namespace korva

extern "C" {

int rdcmnt_() {
    using namespace korva;
    Field line;
    for (;;) {
        const fio::IoStatus st = read_card(fnames_.IUNIT, line);
        if (st != fio::IoStatus::ok) read_failed(st);
        if (is_true(options_.ECHO_DATA)) say({line});
        fnames_.LASTLINE = line.view();

        switch (words::line_kind(line.view())) {
            case words::LineKind::endpage:
                fnames_.CURKEY = "ENDPAGE:";
                // In the file the reading began with it is that file's end:
                // what lies below it on the stack is not the reader's.
                if (fnames_.IUNIT <= filestack::floor_unit()) {
                    const std::string file = filestack::current_file();
                    korva_closefile__();
                    read_failed(fio::IoStatus::end, file);
                }
                korva_closefile__();
                continue;
            case words::LineKind::endcase: fnames_.CURKEY = "ENDCASE:"; return 0;
            case words::LineKind::endfile: fnames_.CURKEY = "ENDFILE:"; return 0;
            case words::LineKind::include:
                // While a section is skipped its INCLUDE lines are skipped too.
                if (fnames_.CURKEY.equals("NEXTKEY:")) continue;
                include_file(line);
                return 0;
            case words::LineKind::map:
                fnames_.CURKEY = "MAP:";
                fnames_.OPENNAME = words::keyword_second_word(line.view()).view();
                return 0;
            case words::LineKind::section: fnames_.CURKEY = words::keyword_word(line.view()).view(); return 0;
            case words::LineKind::unprintable_keyword: refuse_unprintable_keyword(line);
            case words::LineKind::comment: continue;
            case words::LineKind::data: break;
        }

        // A data line: its section reader reads it again.
        fio::backspace(fnames_.IUNIT);
        return 0;
    }
}

int korva_nextkey__() {
    using namespace korva;
    fnames_.CURKEY = "NEXTKEY:";
    for (;;) {
        rdcmnt_();
        if (!fnames_.CURKEY.equals("NEXTKEY:")) return 0;
        Field line;
        const fio::IoStatus st = read_card(fnames_.IUNIT, line);
        if (st == fio::IoStatus::end) {
            say({"NEXTKEY: Unexpected End_Of_File"});
            return 0;
        }
        if (st == fio::IoStatus::error) {
            say({"NEXTKEY: Error while reading data"});
            return 0;
        }
    }
}

int korva_gotosection__() {
    using namespace korva;
    const Field wanted = fnames_.CURKEY;
    fnames_.CURKEY.blank();
    rdcmnt_();
    for (;;) {
        if (fnames_.CURKEY.equals("ENDPAGE:")) {
            say({"ERROR: Could not find section: ", wanted.trimmed()});
            quit("GOTOSECTION", 1);
        }
        if (fnames_.CURKEY.equals(wanted.view())) return 0;
        korva_nextkey__();
    }
}

int korva_skipcmnt__(const korva::Int* iunit) {
    using namespace korva;
    Field line;
    for (;;) {
        const fio::IoStatus st = read_card(*iunit, line);
        if (st == fio::IoStatus::end) {
            say({"SKIPCMNT: Unexpected End_Of_File"});
            return 0;
        }
        if (st == fio::IoStatus::error) {
            say({"SKIPCMNT: Error while reading data"});
            return 0;
        }
        const Field word = words::keyword_word(line.view());
        if (words::not_blank(word.view()) && word.c[0] != '!') {
            fio::backspace(*iunit);
            return 0;
        }
    }
}
}
