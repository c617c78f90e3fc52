// Output channels and output files.
//
// korva_rdmpgb__:     reads MPGBS: records; writes NMPGB, MPGBS (outppp_).
// korva_rdpgblist__:  reads PGBList: lines; writes PGBNAME (outppp_).  A
//                     list that holds more or fewer descriptions than the
//                     case has channels (NPGB) is refused, but for one
//                     without any (the descriptions stay "PGB"); a keyword
//                     line ends a list; without channels the list is passed
//                     over with a warning.
// korva_outputfile__: reads OUTNAME, IUNIT (fnames_), NPGB, NMPGB, MPGBS,
//                     PGBNAME (outppp_), PGB (s4_), IRUN, NSTEP, LASTRUN,
//                     RELABEL (ctrl_), DELT (s1_), SNAP_IIISNP (snpdat_),
//                     TITLE (assorc_); writes LASTLINE, OPENNAME, IOUTU
//                     (fnames_), PGB (small values cleared).
//
// The output files of a run: a description file "<base>.inf" with one line
// per channel, and data files "<base>_NN.out" holding the time and ten
// channels per row, one row per print step.  The earlier runs of a multiple
// run write only the selected channels, into "<base>_rNNNNN..." names.
//
// The data files are owned here, each by its own stream, and never share a
// unit with the case files: a case module may open and close its data files
// on the unit stack at any time without touching an output file.  IOUTU
// keeps the unit bookkeeping of the run (data file i counts as unit
// IOUTU + i), which the run loop tests to know whether files are open.
//
// Every write, flush and close of an output file is checked; a failure ends
// the run with its message and the abort.

#include "casefiles/output_files.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "casefiles/case_reader.h"
#include "casefiles/case_sections.h"
#include "casefiles/file_names.h"
#include "casefiles/line_reader.h"
#include "casefiles/records.h"
#include "casefiles/routines.h"
#include "casefiles/words.h"
#include "kernel/finite.h"
#include "kernel/fio.h"
#include "kernel/records.h"
#include "kernel/routines.h"

namespace korva::outfiles {
namespace {

constexpr char kRoutine[] = "OUTPUTFILE";

// The layout of a row: the time and up to ten channels as
// "(g23.14,10(1x,g23.14))", each field written by fio::format_g23_14.
constexpr int kValueWidth = 23;
constexpr int kPerFile = 10;
constexpr int kRowWidth = kValueWidth + kPerFile * (kValueWidth + 1);
// Rows are collected in the file's own buffer and reach the system a buffer
// at a time (the rows of a run are not flushed one by one).
constexpr std::size_t kFileBuffer = 1 << 16;

constexpr int kBaseLimit = 20;       // characters kept of the base name
constexpr int kBaseLimitLong = 19;   // the same with three-digit file numbers
constexpr double kTiny = 1.0e-99;    // smaller values are written as 0

enum Mode : Int { report = 0, create = 1, close_files = 2, write_row = 3 };

void line(std::string_view text) { fio::write_list(io_.IUOUT, {text}); }

// A file written line by line, closed when dropped.
class OutFile {
public:
    explicit OutFile(std::string name) : name_(std::move(name)) {}
    OutFile(OutFile&& o) noexcept : name_(std::move(o.name_)), f_(std::exchange(o.f_, nullptr)) {}
    OutFile& operator=(OutFile&& o) noexcept {
        if (this != &o) {
            abandon();
            name_ = std::move(o.name_);
            f_ = std::exchange(o.f_, nullptr);
        }
        return *this;
    }
    OutFile(const OutFile&) = delete;
    OutFile& operator=(const OutFile&) = delete;
    ~OutFile() { abandon(); }

    // Creates the file, or empties an existing one.
    bool open() {
        f_ = std::fopen(name_.c_str(), "w");
        if (f_ != nullptr) std::setvbuf(f_, nullptr, _IOFBF, kFileBuffer);
        return f_ != nullptr;
    }
    // Adds text as it stands (one buffered write); false when the buffer
    // could not be handed to the system.
    bool put(std::string_view text) {
        return f_ != nullptr && std::fwrite(text.data(), 1, text.size(), f_) == text.size();
    }
    // Adds one line.
    bool put_line(std::string_view text) {
        if (f_ == nullptr) return false;
        if (!text.empty() && std::fwrite(text.data(), 1, text.size(), f_) != text.size()) return false;
        return std::fputc('\n', f_) != EOF;
    }
    // Hands what is buffered to the system.
    bool flush() { return f_ != nullptr && std::fflush(f_) == 0 && std::ferror(f_) == 0; }
    // Closes the file; false when buffered data could not be written.
    bool close() {
        if (f_ == nullptr) return true;
        const bool clean = std::ferror(f_) == 0;
        const int rc = std::fclose(f_);
        f_ = nullptr;
        return clean && rc == 0;
    }
    void abandon() {
        if (f_ != nullptr) std::fclose(f_);
        f_ = nullptr;
    }

private:
    std::string name_;
    std::FILE* f_ = nullptr;
};

// The data files of the run in progress, with the channel of every column.
struct OpenRun {
    std::vector<OutFile> files;
    std::vector<Int> channels;  // PGB index of column k (0-based)
    std::array<char, kRowWidth + 1> row{};  // the row being written, with its line end
    std::size_t row_length = 0;
};

OpenRun g_run;

bool last_run() { return is_true(ctrl_.LASTRUN); }

Int channel_count() { return last_run() ? outppp_.NPGB : outppp_.NMPGB; }

int file_count(Int nch) { return (nch - 1) / kPerFile + 1; }

[[noreturn]] void write_failed() {
    line("Error occurred while writing output file");
    quit(kRoutine, 0);
}

// The description file or a data file's title line could not be written.
[[noreturn]] void problem_with(const std::string& name) {
    fnames_.LASTLINE.assign(name);
    const Int n = 20;
    const Int zero = 0;
    const double rzero = 0.0;
    outmsg_(&n, &zero, &zero, &zero, &rzero, &rzero, fnames_.LASTLINE.data(), fnames_.LASTLINE.size());
    quit(kRoutine, 0);
}

[[noreturn]] void open_failed(const std::string& name, std::string_view routine) {
    line("KORVA: Error while opening file: " + name);
    quit(routine, 0);
}

// Closes every file of the run; true when all data reached the system.
bool close_run() {
    bool clean = true;
    for (OutFile& f : g_run.files) clean = f.close() && clean;
    g_run.files.clear();
    g_run.channels.clear();
    return clean;
}

struct Names {
    std::string inf;
    std::vector<std::string> data;
};

// The file names of the run for `kk` data files; a base name that leaves no
// file name ends the run.
Names file_names(int kk) {
    const int limit = kk > 99 ? kBaseLimitLong : kBaseLimit;
    const BaseName b = output_base(fnames_.OUTNAME.view(), limit);
    if (!b.ok()) {
        const std::string name(fnames_.OUTNAME.trimmed());
        if (b.problem == BaseName::Problem::empty) {
            line("ERROR: Output file name has no base name: '" + name + "'");
        } else {
            line("ERROR: Output file name keeps only " + std::to_string(limit) +
                 " characters, which end inside its directory: '" + name + "'");
        }
        quit(kRoutine, 0);
    }
    std::string base = b.base;
    if (!last_run()) {
        char run[16];
        std::snprintf(run, sizeof run, "_r%05d", static_cast<int>(ctrl_.IRUN));
        base += run;
    }
    Names n;
    n.inf = base + ".inf";
    n.data.reserve(static_cast<std::size_t>(kk));
    for (int i = 1; i <= kk; ++i) {
        char num[16];
        std::snprintf(num, sizeof num, i < 100 ? "_%02d.out" : "_%03d.out", i);
        n.data.push_back(base + num);
    }
    return n;
}

// The PGB index of every column: all channels on the last run, the selected
// ones before it.  A selected channel outside 1..NPGB ends the run.
std::vector<Int> column_channels(Int nch) {
    std::vector<Int> ch(static_cast<std::size_t>(nch));
    for (Int k = 1; k <= nch; ++k) {
        const Int c = last_run() ? k : outppp_.MPGBS(k);
        if (c < 1 || c > outppp_.NPGB) {
            line("ERROR: Selected output channel " + std::to_string(c) + " is not in 1.." +
                 std::to_string(outppp_.NPGB));
            quit(kRoutine, 0);
        }
        ch[static_cast<std::size_t>(k - 1)] = c;
    }
    return ch;
}

// The description line of column k (1-based).
std::string_view description(Int k, std::string& buf) {
    if (last_run()) return outppp_.PGBNAME(k).trimmed();
    const std::string_view own = outppp_.PGBNAME(k).view();
    const std::string_view sel = outppp_.PGBNAME(outppp_.MPGBS(k)).view();
    buf.assign(own.substr(0, 15));
    buf.append(sel.substr(15));
    return rtrim(buf);
}

void write_description_file(const std::string& name, Int nch) {
    fnames_.OPENNAME.assign(name);
    OutFile f(name);
    if (!f.open()) open_failed(name, "OPENFILE1");
    std::string buf;
    bool ok = true;
    for (Int k = 1; k <= nch && ok; ++k) ok = f.put_line(description(k, buf));
    ok = f.close() && ok;
    if (!ok) problem_with(name);
}

void create_files(Int nch) {
    if (fnames_.IOUTU != 0) {
        line("ERROR: Multiple attempt to open output files!");
        quit(kRoutine, 0);
    }
    const int kk = file_count(nch);
    const Names names = file_names(kk);
    std::vector<Int> channels = column_channels(nch);
    // Files left open by a run that was never closed keep what they hold.
    if (!close_run()) write_failed();

    fnames_.IOUTU = fnames_.IUNIT;
    write_description_file(names.inf, nch);

    g_run.channels = std::move(channels);
    g_run.files.reserve(names.data.size());
    const std::string_view title = assorc_.TITLE.view();  // "(a72)": all 72 columns
    for (const std::string& name : names.data) {
        OutFile& f = g_run.files.emplace_back(name);
        if (!f.open()) open_failed(name, kRoutine);
        if (!f.put_line(title) || !f.flush()) problem_with(name);
    }
}

void report_names(Int nch) {
    const Names names = file_names(file_count(nch));
    const Int n = 236;
    const Int zero = 0;
    const double rzero = 0.0;
    FText<kLineLen> text;
    for (const std::string& name : names.data) {
        text.assign(name);
        outmsg_(&n, &zero, &zero, &zero, &rzero, &rzero, text.data(), text.size());
    }
}

// One row of data file `i` (0-based) with its line end: the time and its
// columns in the row layout above, each field formatted in place (no
// allocation).
void format_row(std::size_t i, double t) {
    const std::size_t first = i * kPerFile;
    const std::size_t n = std::min<std::size_t>(kPerFile, g_run.channels.size() - first);
    char* row = g_run.row.data();
    fio::format_g23_14(t, std::span<char, kValueWidth>(row, kValueWidth));
    for (std::size_t k = 0; k < n; ++k) {
        char* at = row + kValueWidth + k * (kValueWidth + 1);
        at[0] = ' ';
        fio::format_g23_14(s4_.PGB(g_run.channels[first + k]), std::span<char, kValueWidth>(at + 1, kValueWidth));
    }
    g_run.row_length = kValueWidth + n * (kValueWidth + 1);
    g_run.row[g_run.row_length++] = '\n';
}

void write_rows() {
    const Int steps = is_true(ctrl_.RELABEL) ? ctrl_.NSTEP - snpdat_.SNAP_IIISNP : ctrl_.NSTEP;
    const double t = steps * s1_.DELT;
    const Int npgb = std::min<Int>(outppp_.NPGB, kMaxChannels);
    for (Int i = 1; i <= npgb; ++i) {
        if (std::fabs(s4_.PGB(i)) <= kTiny) s4_.PGB(i) = 0.0;
    }
    if (fnames_.IOUTU == 0) return;
    for (std::size_t i = 0; i < g_run.files.size(); ++i) {
        format_row(i, t);
        if (!g_run.files[i].put(std::string_view(g_run.row.data(), g_run.row_length))) write_failed();
    }
}

}  // namespace

void require_finite_channels() {
    const Int npgb = std::min<Int>(outppp_.NPGB, kMaxChannels);
    if (npgb <= 0 || all_finite(&s4_.PGB(1), npgb)) return;
    for (Int k = 1; k <= npgb; ++k) {
        const double v = s4_.PGB(k);
        if (std::isfinite(v)) continue;
        line("ERROR: An output channel is not finite");
        fio::write_list(io_.IUOUT, {"Channel", k, " value", v, " at time", s1_.TIME});
        line(outppp_.PGBNAME(k).trimmed());
        quit(kRoutine, 0);
    }
}

namespace {

// A count mismatch between PGBList: and PGBS: `text`, then where the count
// comes from.
void say_pgblist_count(std::string_view text) {
    line(text);
    line(channel_count_origin());
}

// True when a line read as it stands is a keyword line of the case files:
// a file-control keyword, MAP:, or the keyword of a section of a map or page
// file.  A description never is one, so the list ended before it.  (Other
// words with a colon may begin a description.)
bool is_keyword_line(const FText<kLineLen>& text) {
    const words::Field w = words::keyword_word(text.view());
    for (std::string_view key : {"ENDPAGE", "ENDPAGE:", "ENDCASE", "ENDCASE:", "ENDFILE", "ENDFILE:", "INCLUDE",
                                 "DIMENSIONS:", "PARAMETERS:"}) {
        if (w.equals(key)) return true;
    }
    return casesections::is_case_section(w);
}

// The lines of a list read so far: the descriptions, the last `comments` of
// which look like comments (blank, or a comment character first).  Such
// lines count as descriptions inside a list; at the end of a list cut short
// they are most likely the comments that follow it.
struct ListSoFar {
    Int lines = 0;
    Int comments = 0;
    void add(const FText<kLineLen>& text) {
        ++lines;
        comments = words::is_comment_line(text.view()) ? comments + 1 : 0;
    }
};

// Refuses a list cut short after `so_far` (`head` before the message: the
// reason the reading stopped, "ERROR: " or nothing).
[[noreturn]] void refuse_short_list(const ListSoFar& so_far, std::string_view head, std::string_view routine) {
    say_pgblist_count(std::string(head) + "PGBList: ends after " + std::to_string(so_far.lines - so_far.comments) +
                      " channel descriptions, fewer than the case's output channels:");
    if (so_far.comments == 1) {
        line("The comment or blank line after the last of them is not counted as a description.");
    } else if (so_far.comments > 1) {
        line("The " + std::to_string(so_far.comments) +
             " comment or blank lines after the last of them are not counted as descriptions.");
    }
    quit_in_current_file(routine);
}

// Description i: the first line as the line reader left it, the others as
// they stand.  A keyword line or the end of the file where a description
// should be ends the run.
void read_description(Int i, ListSoFar& so_far, std::string_view routine) {
    const fio::IoStatus st = fio::read_fmt(fnames_.IUNIT, "(a)", {outppp_.PGBNAME(i)});
    if (st == fio::IoStatus::ok) {
        FText<kLineLen> text;
        text.assign(outppp_.PGBNAME(i).view().substr(0, kLineLen));
        if (i == 1 || !is_keyword_line(text)) {
            so_far.add(text);
            return;
        }
        fnames_.LASTLINE = text;
        refuse_short_list(so_far, "ERROR: ", routine);
    }
    line(st == fio::IoStatus::end ? "Unexpected End_Of_File" : "Error while reading data");
    if (st == fio::IoStatus::end) refuse_short_list(so_far, "", routine);
    quit_in_current_file(routine);
}

// A case without output channels has nothing to describe: the section's
// lines are passed over up to the next keyword, with a warning.
void pass_over_descriptions(std::string_view routine) {
    int count = 0;
    do {
        FText<kLineLen> dropped;
        const fio::IoStatus st = fio::read_fmt(fnames_.IUNIT, "(a)", {dropped});
        if (st != fio::IoStatus::ok) {
            line(st == fio::IoStatus::end ? "Unexpected End_Of_File" : "Error while reading data");
            quit_in_current_file(routine);
        }
        ++count;
        rdcmnt_();
    } while (fnames_.CURKEY.equals("PGBList:") && linereader::data_line_waiting());
    line("WARNING: PGBList: lists " + std::to_string(count) +
         " channel descriptions, but the case has no output channels:");
    line(no_channels_reason());
    line("The descriptions are passed over; no output channel is written.");
}

}  // namespace

void read_selected_channels(std::string_view routine) {
    rdcmnt_();
    if (!fnames_.CURKEY.equals("MPGBS:")) return;

    Int n = 0;
    std::array<Int, kMaxChannels> list{};
    auto t = fio::Transfer::read_list(fnames_.IUNIT);
    t.get(n);
    const bool count_ok = n >= 0 && n <= kMaxChannels;
    if (count_ok && n > 0) t.get_array(list.data(), n);
    const fio::IoStatus st = t.finish();
    if (st == fio::IoStatus::end) {
        line("Unexpected End_Of_File");
        quit_in_current_file(routine);
    }
    if (st != fio::IoStatus::ok) {
        say_read_failure(st, {"Error while reading data"});
        quit_in_current_file(routine);
    }
    if (!count_ok) {
        fio::write_list(io_.IUOUT, {"Invalid # of selected output channels: ", n});
        quit_in_current_file(routine);
    }
    for (Int k = 0; k < n; ++k) {
        const Int c = list[static_cast<std::size_t>(k)];
        if (c < 1 || c > outppp_.NPGB) {
            fio::write_list(io_.IUOUT, {"Selected output channel out of range: ", c});
            fio::write_list(io_.IUOUT, {"Number of output channels (PGBS): ", outppp_.NPGB});
            quit_in_current_file(routine);
        }
    }
    outppp_.NMPGB = n;
    for (Int k = 1; k <= n; ++k) outppp_.MPGBS(k) = list[static_cast<std::size_t>(k - 1)];
}

void read_channel_descriptions(std::string_view routine) {
    rdcmnt_();
    // A keyword right after PGBList: leaves the descriptions as they are
    // ("PGB"): a list without descriptions.
    if (!fnames_.CURKEY.equals("PGBList:")) return;

    const Int npgb = outppp_.NPGB;
    if (npgb > kMaxChannels) {
        fio::write_list(io_.IUOUT, {"Invalid # of output channels: ", npgb});
        quit_in_current_file(routine);
    }
    if (npgb <= 0) {
        pass_over_descriptions(routine);
        return;
    }
    ListSoFar so_far;
    for (Int i = 1; i <= npgb; ++i) read_description(i, so_far, routine);
    // Every description has been read: anything but a keyword now is one
    // description more than the case has channels.
    rdcmnt_();
    if (fnames_.CURKEY.equals("PGBList:") && linereader::data_line_waiting()) {
        say_pgblist_count("ERROR: PGBList: holds more channel descriptions than the case has output channels:");
        quit_in_current_file(routine);
    }
}

void abandon_output_files() {
    for (OutFile& f : g_run.files) f.abandon();
    g_run.files.clear();
    g_run.channels.clear();
}

}  // namespace korva::outfiles

extern "C" {

int korva_outputfile__(const korva::Int* mode) {
    using namespace korva;
    using namespace korva::outfiles;
    fnames_.LASTLINE.blank();
    const Int nch = channel_count();
    if (nch <= 0) return 0;
    if (nch > kMaxChannels) {
        line("ERROR: Too many output channels: " + std::to_string(nch));
        quit(kRoutine, 0);
    }
    switch (*mode) {
        case create:
            create_files(nch);
            break;
        case report:
            report_names(nch);
            break;
        case write_row:
            write_rows();
            break;
        case close_files:
            if (!close_run()) write_failed();
            break;
        default:
            line("WARNING: OUTPUTFILE:Unknown output file mode!");
            break;
    }
    return 0;
}

int korva_rdmpgb__() {
    korva::outfiles::read_selected_channels("RDMPGB");
    return 0;
}

int korva_rdpgblist__() {
    korva::outfiles::read_channel_descriptions("RDPGBLIST");
    return 0;
}
}
