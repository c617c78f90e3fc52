// The line and cable input (dslint_) in C++ terms: the record being read and
// the steps that the Bergeron, modal and phase-domain readers share.
//
// A record is read in this order: its data-file lines (new layout: NC and
// LN, the two node lines, the input-data and output-data lines that open the
// line-constants file), the model line, then the model's own data.  Every
// count that indexes an array is checked right after it is read, and every
// running slot count against its capacity before anything is written there.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/shared_types.h"
#include "lines/line_reading.h"
#include "lines/records.h"

namespace korva::lines {

struct Record {
    bool new_layout = false;
    bool global = false;  // GLOBAL_TLINES: numbers are global
    Int inode = 0;
    Int isubs = 0;
    Int nc = 0;
    Int mk = 0;
    Int mm = 0;
    Options options;
    std::string display;            // "'stem'" of the line-constants file (new layout)
    bool after_model_line = false;  // name lines of messages 30..34 change then
    FText<72> nc_line;              // the data-file lines that hold NC, MK and MM
    FText<72> mk_line;
    FText<72> mm_line;
    RecordLine input_text;  // columns 19-200 of the input-data line
    std::array<Int, kMaxLineConductors> knodet{};
    std::array<Int, kMaxLineConductors> mnodet{};

    // The number a Bergeron or modal line gets (messages name it).
    Int line_number() const { return s7_.IM + (numbered ? 0 : 1); }
    bool numbered = false;
    bool phase = false;  // a phase-domain line (numbered among those)

    // The line as refusals name it: "line 2 'cable'".
    std::string label() const;

    // Where the weight of conductor j in mode k was read: the data line
    // that holds it (its 72 first columns) and the item that line belongs
    // to (the record of mode j, or the fit of term k of mode j).
    void keep_term_line(Int j, Int k, std::string_view line, std::string item);
    std::string_view term_line(Int j, Int k) const;
    const std::string& term_item(Int j, Int k) const;

private:
    struct TermSource {
        FText<72> line;
        std::string item;
    };
    std::vector<TermSource> term_sources_;  // (j - 1) * nc + k - 1
};

// Ends the run when a running count of `what` would pass its capacity.
void require_room(std::int64_t used, std::int64_t more, std::int64_t capacity, std::string_view what);

// NC just read: message 31 unless 0 <= NC <= 20.
void check_conductor_count(const Record& r, std::string_view shown);

// Maps and checks the subsystems MK and MM of the record.
void map_subsystems(Record& r, std::string_view mk_shown, std::string_view mm_shown);

// Subsystem-local node of page node `node` at one end of the line (`ss` is
// the subsystem of that end); the checks of messages 38 and 39 and the
// subsystem of the node.  `old_text` selects the wording of the old layout;
// `shown` is the line a message shows (a copy is kept: the messages change
// the last line read).
Int line_end_node(const Record& r, Int node, Int ss, bool old_text, std::string_view shown);

// The conductor-count report when the line-constants file has another
// conductor count than the data-file record; ends with message 37.
[[noreturn]] void conductor_count_mismatch(const Record& r);

// Message 109 and its advice for mode `mode` of the line.
void short_travel_time(const Record& r, Int mode);

// Travel time `tn` (ms) of a mode in whole steps and fraction, after the
// checks of messages 109 and 36; the ring is claimed in TWBUF.
Delay mode_delay(const Record& r, double tn, Int mode);

// Stamps the conductor conductance matrix Gp held in GMODE into GM: the
// sending-end nodes into subsystem mk, the receiving-end nodes into mm.
void stamp_conductance(Int mk, Int mm, std::span<const Int> sending, std::span<const Int> receiving);

// Frequency-dependent modal data (header, modes and fits) of line IM.
void read_modal_line(Record& r);

// Phase-domain data of a new line.
void read_phase_line(Record& r);

}  // namespace korva::lines
