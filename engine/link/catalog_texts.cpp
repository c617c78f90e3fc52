// Texts of the message catalogue, by group and message number.  Empty texts
// are numbers without a message.  Placeholders are described in catalog.h.

#include "link/catalog.h"

namespace korva {
namespace {

// Supplies the message texts as null-terminated arrays, gathered in one root table at the end. A
// group's number is its place in the root, and a message's number is its index in the group table,
// because entry 0 holds the name. The numbers in the margin are only remarks: the compiler joins
// neighbouring literals, so a lost comma merges two messages and moves the later ones down by one.
// Unused numbers are kept as "" and not as null, since null ends a table. The texts carry their
// own line ends.
const char* const catname_korva[] = {"korva", nullptr};

// Group 1. The run's date and time arrive as separate integers, one address per placeholder, in
// the order they stand in the text. The zero-padded formats keep the columns fixed: 9, 5 and 3
// passed to message 4 print as 09:05:03.
const char* const general[] = {
    "general",
    /*  1 */ "----------------------------------------------------\n",
    /*  2 */ "",
    /*  3 */ "\n"
             " KORVA AC & DC Simulation run on [I%02d]-[I%02d]-[I%04d]\n",
    /*  4 */ " The current time is  [I%02d]:[I%02d]:[I%02d]\n"
             "\n"
             "\n",
    nullptr,
};

// Group 2, where the number decides what happens after printing. Messages 1 to 9 return to the
// caller, so 1, 3 and 4 can be sent in turn to build one report; from 10 up the run ends, message
// 54 for example with status 2054. Moving a text across that border changes control flow, not just
// wording. Arguments follow the order of the placeholders: message 19 takes the steps needed, the
// line number, then the steps available. Rewording that swaps them needs explicit numbers, such as
// [2I] before [1I]. The 200 in message 40 is fixed text, not an argument.
const char* const data_errs[] = {
    "data_errs",
    /*  1 */ "*** Error in reading of data file! ***\n",
    /*  2 */ "*** Invalid data line ***\n",
    /*  3 */ "    (Did you remember the terminating '/' at the end of all data lines?)\n"
             "    (Did you place a 'C' or 'c' at the beginning of comment cards?)\n"
             "    (Did you place an 'O' where a '0' should have been?)\n",
    /*  4 */ "*** The offending line in the data file is: ***\n"
             "--> [S72]\n",
    /*  5 */ "\n"
             "*** Problem in reading offending data line from input file! ***\n"
             "\n",
    /*  6 */ "",
    /*  7 */ "",
    /*  8 */ "",
    /*  9 */ "",
    /* 10 */ "*** You have more than [I] subsystems! ***\n",
    /* 11 */ "*** You have over [I] nodes in subsystem [I]! ***\n",
    /* 12 */ "*** You have over [I] +'ve branches in subsystem [I]! ***\n",
    /* 13 */ "*** You have over [I] -'ve branches in subsystem [I]! ***\n",
    /* 14 */ "*** You have over [I] thevinin sources in subsystem [I]! ***\n",
    /* 15 */ "*** You have over [I] phases in transformer in subsystem [I] ! ***\n",
    /* 16 */ "*** You have over [I] sets of mutually coupled branches! ***\n",
    /* 17 */ "*** You have over [I] distributed transmission lines! ***\n",
    /* 18 */ "*** There are more than [I] phases on line #[I]! ***\n",
    /* 19 */ "*** [I] time-steps are required for line #[I]! ***\n"
             "    Only [I] have been dimensioned!\n",
    /* 20 */ "",
    /* 21 */ "",
    /* 22 */ "",
    /* 23 */ "",
    /* 24 */ "",
    /* 25 */ "",
    /* 26 */ "",
    /* 27 */ "",
    /* 28 */ "",
    /* 29 */ "",
    /* 30 */ "",
    /* 31 */ "",
    /* 32 */ "    Check mutual data in subsystem #[I].\n",
    /* 33 */ "    Check distributed transmission line data.\n",
    /* 34 */ "",
    /* 35 */ "",
    /* 36 */ "",
    /* 37 */ "",
    /* 38 */ "",
    /* 39 */ "",
    /* 40 */ "*** Maximum of 200 sequential comment lines are allowed ****\n",
    /* 41 */ "",
    /* 42 */ "",
    /* 43 */ "*** The initial node volts in subsystem [I] are not entered as real numbers! ***\n",
    /* 44 */ "*** You have more than one parallel branch between positive nodes! ***\n",
    /* 45 */ "*** You have RLC parameters in series between +'ve nodes! ***\n",
    /* 46 */ "*** All R, L and C values are 0.0 for this branch! ***\n",
    /* 47 */ "*** You have RLC parameters in a thevinin source branch! ***\n",
    /* 48 */ "*** You have entered invalid screen plot limits! ***\n",
    /* 49 */ "*** The resistance in a thevinin source is not entered as a real number. ***\n"
             "    (Note: Thevinin source data should be in the form:  IFR R L C ES EC /)\n",
    /* 50 */ "*** An improper print-step has been entered! ***\n"
             "    (PRINT must be > DELT)\n"
             "    (Did you remember to enter a title?)\n",
    /* 51 */ "*** An improper finish time has been entered! ***\n"
             "    (FINTIM must be > DELT)\n",
    /* 52 */ "",
    /* 53 */ "*** An improper time-step has been entered! ***\n"
             "    (DELT must be > 0.0)\n",
    /* 54 */ "*** You have referenced node [I] on this data card. ***\n"
             "    The first card for subsystem [I] says you have only [I] nodes!\n",
    /* 55 */ "*** You have more than one parallel thevinin source at the same node! ***\n",
    /* 56 */ "*** Invalid number of transformer windings in subsystem #[I]! ***\n",
    /* 57 */ "*** Transformer winding node numbers exceed the number of nodes in subsystem #[I]! ***\n",
    /* 58 */ "*** Winding node numbers are negative or are both 0 in transformer in subsystem #[I]! ***\n",
    /* 59 */ "*** Invalid subsystem number on sending end of line #[I]! ***\n",
    /* 60 */ "*** Invalid subsystem number on receiving end of line #[I]! ***\n",
    /* 61 */ "*** The frequency points for line #[I] are not correct! ***\n",
    /* 62 */ "",
    /* 63 */ "*** You have referenced node #[I] in your transmission line data! ***\n"
             "    The first card for subsystem #[I] says you have only [I] nodes!\n",
    /* 64 */ "*** Invalid node numbers for line #[I]! ***\n",
    /* 65 */ "",
    /* 66 */ "",
    /* 67 */ "",
    /* 68 */ "",
    /* 69 */ "",
    /* 70 */ "*** End of file reached! ***\n",
    /* 71 */ "*** Cannot read the first line (Title)! ***\n",
    /* 72 */ "*** Problem writing to output file: '[S34]'! ***\n",
    nullptr,
};

// Group 3. Numbers from 10 up are not fatal here, so after a request to re-enter something control
// returns to the caller. Message 4 shows the channel limit twice and therefore needs two argument
// addresses, as a placeholder without a digit moves on to the next argument. The snapshot name in
// messages 5 and 15 is a ten-character field: "run1" followed by six blanks prints as 'run1', and
// a longer name shows only its first ten characters.
const char* const warnings[] = {
    "warnings",
    /*  1 */ "*** Non-valid response ***\n",
    /*  2 */ "*** Please try again ***\n",
    /*  3 */ "*** Input file '[S34]' cannot be read! ***\n"
             "    (File may not exist, or read access denied.)\n",
    /*  4 */ "*** You have asked for more than the dimensioned number of output channels [I]! ***\n"
             "    Only the maximum will be provided.\n"
             "    Please ensure that no PGB number greater than [I] is referenced!\n",
    /*  5 */ "*** Unable to read snap-shot file '[S10]'! ***\n"
             "    (Does this file exist?)\n"
             "    Please re-enter snap-file name:\n",
    /*  6 */ "*** This is your last chance! ***\n",
    /*  7 */ "",
    /*  8 */ "",
    /*  9 */ "",
    /* 10 */ "*** The last line in the data file should be VARs! ***\n"
             "    They have been assumed to be 0.0!\n",
    /* 11 */ "*** Check travel time data on line #[I], mode [I]! ***\n"
             "    The travel time is less than one time-step for this mode!\n"
             "    It has been changed to one time-step.\n",
    /* 12 */ "",
    /* 13 */ "",
    /* 14 */ "",
    /* 15 */ "*** Problem with snap-shot file '[S10]'! ***\n"
             "    This snapshot was written with a different version of KORVA!\n"
             "    Please re-enter snap-file name:\n",
    /* 16 */ "*** Finish time is before start time\n"
             "    Please re-enter the finish time.\n",
    nullptr,
};

// Group 4. In message 5 the three-character argument completes a word: "max", 1.5 and 7 give "The
// maximum PGB # so far = 1.5." and then "run #7". The argument must therefore be a stem that fits
// before "imum". Messages 8 and 9 take only the actual count; the 2000 and the 10 they call
// excessive are part of the wording and have to be edited by hand if the limits change.
const char* const multirun[] = {
    "multirun",
    /*  1 */ "\n"
             "*** Multiple run #[I] starting ****\n"
             "\n",
    /*  2 */ "\n"
             "*** Run #[I] completed out of [I] total ***\n"
             "\n",
    /*  3 */ "      VAR([I]) is = [R]\n",
    /*  4 */ "      PGB([I]) was = [R] for this run\n",
    /*  5 */ "      The [S3]imum PGB # so far = [R].\n"
             "      This was generated during run #[I]\n"
             "\n"
             "\n",
    /*  6 */ "\n"
             "*** [I] multiple runs are completed. ***\n"
             "    Now to generate output for the optimal run.\n"
             "\n",
    /*  7 */ "Multiple run output: m-[S34]\n",
    /*  8 */ "*** WARNING!  --- [I] output points will be generated during the last multiple run! ****\n"
             "                More than 2000 points is considered excessive!\n",
    /*  9 */ "*** WARNING!  --- [I] Snap files will be written to different files during the last multiple run! ***\n"
             "                More than 10 is considered excessive !\n",
    nullptr,
};

// Group 5, with long runs of "" that hold later messages at their numbers. Messages 32 and 33 form
// one column layout: eleven blanks in 32 stand where 33 prints a number with %11.6f, so the
// 53-character strip starts in the same column. In message 31 the format %#+-10.3g prints 1.5 as
// "+1.50" padded on the right to ten characters. Messages 80 to 87 line up their colons, which the
// %2d in 82 preserves for file numbers up to 99. Message 86 needs %03d after the point, or 7
// thousandths would read as .7 and not .007.
const char* const runinfo[] = {
    "runinfo",
    /*  1 */ "***  Note: Time is measured in microseconds ***\n",
    /*  2 */ "",
    /*  3 */ "",
    /*  4 */ "",
    /*  5 */ "",
    /*  6 */ "",
    /*  7 */ "",
    /*  8 */ "",
    /*  9 */ "",
    /* 10 */ "*** WARNING!  --- [I] output points will be generated! ***\n"
             "                More than 2000 points is considered excessive!\n",
    /* 11 */ "*** WARNING!  --- [I] snap files will be written to different files! ***\n"
             "                More than 10 is considered excessive!\n",
    /* 12 */ "",
    /* 13 */ "",
    /* 14 */ "",
    /* 15 */ "",
    /* 16 */ "",
    /* 17 */ "",
    /* 18 */ "",
    /* 19 */ "",
    /* 20 */ "***  This run is [I%3d]% completed ***\n",
    /* 21 */ "*** Snapshot written in file: [S32] ***\n",
    /* 22 */ "*** Matrix triangularized [I]th time in subsystem: [I] (at node #[I]!) ***\n",
    /* 23 */ "",
    /* 24 */ "",
    /* 25 */ "",
    /* 26 */ "",
    /* 27 */ "",
    /* 28 */ "",
    /* 29 */ "",
    /* 30 */ "[S72]\n",
    /* 31 */ "\n"
             "           [R%#+-10.3g]                                       [R%#+-10.3g]\n",
    /* 32 */ "           [S53]\n",
    /* 33 */ "[R%11.6f][S53]\n",
    /* 34 */ "",
    /* 35 */ "",
    /* 36 */ "",
    /* 37 */ "",
    /* 38 */ "",
    /* 39 */ "",
    /* 40 */ "*** Chatter detected in voltage at node [I] in SS [I]! ***\n",
    /* 41 */ "*** Chatter detected in current from node [I] to ground in SS [I]! ***\n",
    /* 42 */ "*** Chatter detected in current from node [I] to node [I] in SS [I]! ***\n",
    /* 43 */ "*** Chatter detected in current from node [I] to node [I] in SS [I] ***\n"
             "      (-'ve branch #[I])\n",
    /* 44 */ "",
    /* 45 */ "",
    /* 46 */ "",
    /* 47 */ "",
    /* 48 */ "",
    /* 49 */ "",
    /* 50 */ "",
    /* 51 */ "",
    /* 52 */ "",
    /* 53 */ "",
    /* 54 */ "",
    /* 55 */ "",
    /* 56 */ "",
    /* 57 */ "",
    /* 58 */ "",
    /* 59 */ "",
    /* 60 */ "",
    /* 61 */ "",
    /* 62 */ "",
    /* 63 */ "",
    /* 64 */ "",
    /* 65 */ "",
    /* 66 */ "",
    /* 67 */ "",
    /* 68 */ "",
    /* 69 */ "",
    /* 70 */ "\n"
             "*** Subsystem [I] matrix was triangularized [I] times ***\n",
    /* 71 */ "",
    /* 72 */ "",
    /* 73 */ "",
    /* 74 */ "",
    /* 75 */ "",
    /* 76 */ "",
    /* 77 */ "",
    /* 78 */ "",
    /* 79 */ "",
    /* 80 */ "\n"
             "\n"
             "         Input file: [S34]\n",
    /* 81 */ "           Snapshot: [S34]\n",
    /* 82 */ "     Output file [I%2d]: [S34]\n",
    /* 83 */ "\n"
             "         Start Date: [I%02d]-[I%02d]-[I%04d]\n",
    /* 84 */ "         Start Time: [I%02d]:[I%02d]:[I%02d]\n",
    /* 85 */ "          Stop Time: [I%02d]:[I%02d]:[I%02d]\n",
    /* 86 */ "     Total CPU Time: [I%02d]:[I%02d]:[I%02d].[I%03d]\n"
             "\n",
    /* 87 */ "       Elapsed Time: [I%02d]:[I%02d]:[I%02d]\n"
             "\n",
    nullptr,
};

const char* const csmf[] = {
    "csmf",
    /*  1 */ "*** Sin wave signal of FREQ = [R] & amplitude [R] ***\n",
    /*  2 */ "*** Square wave signal of FREQ = [R] & amplitude [R] ***\n",
    /*  3 */ "*** [I] harmonic function generator based on F = [R] ***\n",
    /*  4 */ "    and starting at F = [R] hertz.\n",
    /*  5 */ "*** Each harmonic has an amplitude of [R] ***\n",
    /*  6 */ "    [I] periods of [R] secs start at TIME = [R]\n",
    /*  7 */ "*** You have a mistake in the SGEN11 arguments! ***\n"
             "    SGEN11 is therefore inoperative for this case ***\n",
    nullptr,
};

}  // namespace

// The order here fixes the group numbers, so a new group goes just before the closing null.
// data_errs must stay at index 2, because the fatal rule is tied to group 2. The declaration in
// catalog.h gives this constant external linkage; without that include it would be private to this
// translation unit. The group tables themselves are reachable from elsewhere only through this
// root.
const CatalogTable msg_korva[] = {catname_korva, general, data_errs, warnings, multirun, runinfo, csmf, nullptr};

}  // namespace korva
