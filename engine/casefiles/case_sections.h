// Routines of the first two sections of a map or snapshot file: DIMENSIONS:
// (the case's sizes, checked against the engine's capacities) and
// PARAMETERS: (title, time step, print step, finish time, snapshot position,
// screen-plot limits and per-subsystem solution options), and the initial
// state that is set up between the two.
//
// C linkage, arguments by reference.  `korva_writedim__` (the dimension
// listing) is declared with the other case-file routines in routines.h.
#pragma once

#include <string>
#include <string_view>

#include "kernel/shared_types.h"

extern "C" {

// Reads the DIMENSIONS: section of the file on the current unit into ndim_
// (and, on the first run of a start from data, pre-scans the whole case for
// the line figures, which the later runs of the study take over), then checks every figure against its capacity.  Returns
// with CURKEY holding the keyword that ended the section.
int korva_rddim__();

// Compares every checked dimension with its capacity; reports all that are
// exceeded and then ends the run.
int korva_ndcheck__();

// Puts the network, transformer, line and storage arrays that the case will
// fill into their empty state and sets the per-subsystem defaults.
int korva_initialz__();

// Reads the PARAMETERS: section (CURKEY must hold "PARAMETERS:" on entry);
// returns with CURKEY holding the next section keyword.
int korva_rdparm__();

// Writes the PARAMETERS: block, closed by "END:", on unit *iunit.
int korva_writeparm__(const korva::Int* iunit);
}

namespace korva {

// Digits of the real values of a PARAMETERS: block: those of the listing
// (16 significant digits), or every digit of a double (17 significant
// digits, read back as the same value), as a snapshot keeps them.
enum class ParameterDigits { listing, exact };

// Writes the PARAMETERS: block, closed by "END:", on unit `unit`
// (korva_writeparm__ with the listing's digits).
void write_parameter_block(int unit, ParameterDigits digits);

// A DIMENSIONS: section being read: the file that its messages name, and
// the abort of a line that is refused.  A start from data or a snapshot
// aborts with the map or snapshot file (MAPSNAP, mode 2); the map update of
// a resumed run aborts with the map file that it reads on the current unit.
struct DimensionsSection {
    enum class Abort { map_or_snapshot, current_file };
    std::string file;
    std::string_view routine;
    Abort abort;
};

// What a dimension line gives: the ND entry its name has (0 for a name
// that is none, which has been warned of) and its figure.
struct DimensionFigure {
    int entry = 0;
    Int value = 0;
};

// Reads the data line that next_dimension_line found: "NAME = figure", tabs
// taken as blanks, the figure a whole number of 0 or more (what follows it
// is not read).  A blank, unreadable or negative figure ends the run.
DimensionFigure read_dimension_line(const DimensionsSection& section);

// True when `figure` fits the capacity of ND entry `entry`; otherwise the
// entry's report of an exceeded capacity has been printed (as the capacity
// check prints it) and the caller ends the run.
bool within_capacity(int entry, Int figure);

// Reads on to the next data line of a DIMENSIONS: section (CURKEY holds
// "DIMENSIONS:"): true when one is waiting, false when the section has ended
// and CURKEY holds the keyword that ended it (PARAMETERS:, a file-control
// keyword or a section of the case reader).  Any other keyword line is
// reported as an unknown section for `routine` and passed over.
bool next_dimension_line(std::string_view routine);

// Where the case's number of output channels comes from, for the messages
// about its channel descriptions: "PGBS = n in DIMENSIONS: of <file>", the
// map or snapshot file (MAPSNAP), or the map file whose PGBS line a resumed
// run took over.
std::string channel_count_origin();

// Why the case read last has no output channels, for the messages that say
// so: its PGBS line gave 0, its DIMENSIONS: section
// had no PGBS line, or a keyword line ended the section before one.  Names
// the map or snapshot file (MAPSNAP), or the map file whose PGBS line a
// resumed run took over.
std::string no_channels_reason();

// A run resumed from a snapshot takes the number of output channels from
// the PGBS line of the map file that the snapshot names: `n` becomes the
// PGBS figure (which a snapshot of this run then holds) and NPGB, and the
// reason above names `map_file`.
void take_channel_count_from_map_file(Int n, std::string_view map_file);

}  // namespace korva
