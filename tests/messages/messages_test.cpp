// Numbered console messages: the printed text of each kind of message and
// ending, the shared and default texts, the values that fill the texts, the
// count of bad console answers, and a sweep over every number for format
// faults.  Expected texts are written out here from the message definitions,
// with the formatted-output rules applied by hand.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "casefiles/records.h"
#include "kernel/messages.h"
#include "kernel/records.h"
#include "kernel/routines.h"
#include "support/abort_capture.h"
#include "support/capture.h"

namespace {

using namespace korva;

using test::StdoutCapture;

std::string pad(std::string_view s, std::size_t n) {
    std::string r(s.substr(0, std::min(s.size(), n)));
    r.resize(n, ' ');
    return r;
}

struct Call {
    Int n = 0;
    Int i1 = 0, i2 = 0, i3 = 0;
    double r1 = 0.0, r2 = 0.0;
    std::string line;  // padded to 72 characters when passed
};

test::Ended run(const Call& c) {
    const std::string line = pad(c.line, 72);
    return test::run_capturing([&] { outmsg_(&c.n, &c.i1, &c.i2, &c.i3, &c.r1, &c.r2, line.data(), 72); });
}

// Lines that frame the texts.
const std::string kHeader = "\n **** ERROR IN READING OF DATA FILE!  ****\n";
const std::string kTerminating = "\n **** EXECUTION TERMINATING  ****\n\n";
const std::string kContinuing = "\n **** EXECUTION CONTINUING ****\n\n";
std::string offending(std::string_view line) {
    return "\n **** THE OFFENDING LINE IN THE DATA FILE IS: ****\n" + pad(line, 72) + "\n\n\n";
}

std::string dim_row(std::string_view name, std::string_view value, std::string_view quantity) {
    return std::string(name) + std::string(value) + pad("    " + std::string(quantity), 44) + "\n";
}

// The table of built-in dimensions, without its header.
const std::string kTable =
    "\n **** KORVA IS CURRENTLY DIMENSIONED AS FOLLOWS: ****\n\n" +
    pad(" VARIABLE   CURRENT         DIMENSIONED", 60) + "\n" + pad("   NAME      VALUE           QUANTITY", 60) +
    "\n" + std::string(62, ' ') + "\n" +  //
    dim_row("    ND1     ", " 200", "# of Nodes Per Subsystem") +
    dim_row("    ND2     ", "  10", "# of Subsystems") +
    dim_row("    ND3     ", "  10", "# of Windings Per Transformer") +
    dim_row("    ND4     ", "  70", "# of Transformers") +
    dim_row("    ND5     ", "  20", "# of Phases or Modes Per T-line") +
    dim_row("    ND6     ", "  50", "# of T-lines and Cables") +
    dim_row("    ND8     ", "  20", "# of Pole/Zeroes for tline Curve Fit") + "\n" +
    dim_row("    ND10  ", " 50000", "# of Stor Locations (STOR)") +
    dim_row("    ND13    ", "1030", "# of PGB Output Channels") +
    dim_row("    ND27  ", " 10000", "# of Logical Stor Locations (STORL)") +
    dim_row("    ND28  ", " 10000", "# of Integer Stor Locations (STORI)") +
    dim_row("    ND29  ", " 10000", "# of Real Stor Locations (STORF)") +
    dim_row("    ND30  ", " 10000", "# of Complex Stor Locations (STORC)") +
    "\n IF ANY OF THESE DIMENSIONS HAVE BEEN EXCEEDED, THEN:\n"
    "   1) NOTE WHICH DIMENSION IS TOO SMALL FOR THIS CASE,\n"
    "   2) RAISE THAT DIMENSION IN THE ENGINE SOURCES,\n"
    "   3) REBUILD THE ENGINE LIBRARY AND RELINK THE CASE PROGRAM,\n"
    "   4) RUN THE CASE AGAIN WITH THE REBUILT PROGRAM.\n";
const std::string kDimensions = "\n **** DIMENSIONING EXCEEDED! ****\n\n\n" + kTable;

const std::string kInvalidLine =
    "\n **** INVALID DATA LINE ****\n"
    "     ( DID YOU REMEMBER THE TERMINATING '/' AT THE END OF ALL DATA LINES? )\n"
    "     ( DID YOU PLACE A 'C' OR 'c' AT THE BEGINNING OF COMMENT CARDS? )\n"
    "     ( DID YOU PLACE AN 'O' WHERE A '0' SHOULD HAVE BEEN? )\n";

// The message lines before the abort routine's own block; the abort's block
// must name this routine.
void expect_aborted(const test::Ended& o, const std::string& message) {
    EXPECT_TRUE(o.aborted);
    EXPECT_EQ(o.routine, "OUTMSG");
    ASSERT_GE(o.out.size(), message.size());
    EXPECT_EQ(o.out.substr(0, message.size()), message);
    EXPECT_NE(o.out.find("ERROR: Abnormal termination of KORVA by OUTMSG", message.size()), std::string::npos);
}

struct Case {
    const char* what;
    Call call;
    std::string expected;  // everything printed before the abort block
    bool terminates;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.what; }

class MessageText : public ::testing::TestWithParam<Case> {};

TEST_P(MessageText, PrintsTextAndEndsAsItsTailSays) {
    const Case& c = GetParam();
    const test::Ended o = run(c.call);
    if (c.terminates) {
        expect_aborted(o, c.expected);
    } else {
        EXPECT_FALSE(o.aborted);
        EXPECT_EQ(o.out, c.expected);
    }
}

const std::string kLine = "  1  2  0.5  BAD";

INSTANTIATE_TEST_SUITE_P(
    Kinds, MessageText,
    ::testing::Values(
        // Dimensions, offending line and terminate: the full output of message 6.
        Case{"subsystems_6", {6, 12, 0, 0, 0.0, 0.0, kLine},
             kHeader + "\n **** YOU HAVE MORE THAN  12 SUBSYSTEMS ! **** \n" + kDimensions + offending(kLine) +
                 kTerminating,
             true},
        Case{"nodes_7", {7, 250, 3, 0, 0.0, 0.0, kLine},
             kHeader + "\n **** YOU HAVE OVER  250 NODES IN SUBSYSTEM   3! ****\n" + kDimensions + offending(kLine) +
                 kTerminating,
             true},
        // Offending line and terminate; 2 prints the text of 3.
        Case{"invalid_3", {3, 0, 0, 0, 0.0, 0.0, kLine}, kHeader + kInvalidLine + offending(kLine) + kTerminating,
             true},
        Case{"invalid_2", {2, 0, 0, 0, 0.0, 0.0, kLine}, kHeader + kInvalidLine + offending(kLine) + kTerminating,
             true},
        Case{"node_22", {22, 45, 2, 30, 0.0, 0.0, kLine},
             kHeader + "\n **** YOU HAVE REFERENCED NODE   45 ON THIS DATA CARD.  ****\n"
                       "      THE FIRST CARD FOR SUBSYSTEM   2 SAYS YOU HAVE ONLY   30 NODES!\n" +
                 offending(kLine) + kTerminating,
             true},
        // 35 prints no text; 0, negative numbers and 41-100 print the text of 1.
        Case{"no_text_35", {35, 0, 0, 0, 0.0, 0.0, kLine}, kHeader + offending(kLine) + kTerminating, true},
        Case{"zero", {0, 0, 0, 0, 0.0, 0.0, kLine},
             kHeader + "\n **** MAXIMUM OF 200 SEQUENTIAL COMMENT LINES ARE ALLOWED :( ****\n" + offending(kLine) +
                 kTerminating,
             true},
        Case{"negative", {-7, 0, 0, 0, 0.0, 0.0, kLine},
             kHeader + "\n **** MAXIMUM OF 200 SEQUENTIAL COMMENT LINES ARE ALLOWED :( ****\n" + offending(kLine) +
                 kTerminating,
             true},
        Case{"default_77", {77, 0, 0, 0, 0.0, 0.0, kLine},
             kHeader + "\n **** MAXIMUM OF 200 SEQUENTIAL COMMENT LINES ARE ALLOWED :( ****\n" + offending(kLine) +
                 kTerminating,
             true},
        // Terminate without a line; 20 takes the first 15 characters of the text.
        Case{"eof_4", {4, 0, 0, 0, 0.0, 0.0, kLine}, kHeader + "\n **** END OF FILE REACHED! **** \n" + kTerminating,
             true},
        Case{"file_20", {20, 0, 0, 0, 0.0, 0.0, "a_long_output_name.out"},
             kHeader + "\n **** PROBLEM WRITING TO OUTPUT FILE : a_long_output_n ! ****\n" + kTerminating, true},
        // 40 prints no text and continues.
        Case{"no_text_40", {40, 0, 0, 0, 0.0, 0.0, kLine}, kHeader + kContinuing, false},
        // 104 shows I1 twice and continues; 110 has no text and only continues.
        Case{"channels_104", {104, 1030, 99, 0, 0.0, 0.0, ""},
             "\n **** YOU HAVE ASKED FOR MORE THAN THE DIMENSIONED NUMBER OF OUTPUT CHANNELS (1030)! ****\n"
             "      ONLY THE MAXIMUM WILL BE PROVIDED!\n"
             " **** PLEASE ENSURE THAT NO PGB NUMBER GREATER THAN 1030 IS REFERENCED! ****\n" +
                 kContinuing,
             false},
        Case{"no_text_110", {110, 0, 0, 0, 0.0, 0.0, ""}, kContinuing, false},
        // 103 takes the first 10 characters; a trailing slash gives an empty line.
        Case{"missing_103", {103, 0, 0, 0, 0.0, 0.0, "case_file_name.dat"},
             "\n **** INPUT FILE case_file_ DOES NOT EXIST! ****\n\n", false},
        // Defaults of the warning ranges.
        Case{"default_150", {150, 0, 0, 0, 0.0, 0.0, ""}, "\n **** NON-VALID RESPONSE ****\n", false},
        Case{"default_250", {250, 5, 0, 0, 0.0, 0.0, ""},
             "\n ****    5 MULTIPLE RUNS ARE COMPLETED ****\n"
             " **** NOW TO GENERATE OUTPUT FOR THE OPTIMUM RUN ****\n\n",
             false},
        // Return at once, one line.
        Case{"switchings_203", {203, 2, 17, 0, 0.0, 0.0, ""},
             "\nNumber of Matrix Switchings in SS#   2 is:       17\n", false},
        // The text, R1 and I1 of 207; a trailing double slash gives two empty lines.
        Case{"optimum_207", {207, 3, 0, 0, 2.5, 0.0, "MAXIMUM"},
             "      THE MAXIMUM PGB # SO FAR =  2.5000000    .\n"
             "      THIS WAS GENERATED DURING RUN #    3\n\n\n",
             false},
        // 208-213 print the text of 214 with the first 32 characters.
        Case{"snapshot_210", {210, 0, 0, 0, 0.0, 0.0, "snapshots/run_with_a_long_name_01.snp"},
             "\n **** SNAPSHOT WRITTEN TO FILE: snapshots/run_with_a_long_name_0\n\n", false},
        Case{"whole_line_215", {215, 0, 0, 0, 0.0, 0.0, "  *    +"}, pad("  *    +", 72) + "\n", false},
        // Reals below one are written without the optional zero before the
        // decimal point, as the formatted-output run time does.
        Case{"plot_row_218", {218, 0, 0, 0, 0.125, 0.0, "|   *"}, "    .125000" + pad("|   *", 53) + "\n", false},
        Case{"percent_219", {219, 45, 0, 0, 0.0, 0.0, ""}, " => This run is  45% complete.\n", false},
        Case{"snap_files_229", {229, 15, 0, 0, 0.0, 0.0, ""},
             "\n **** WARNING!  ---      15 SNAP FILES WILL BE WRITTEN TO DIFFERENT FILES DURING THE LAST "
             "MULTIPLE RUN! ****\n"
             "                MORE THAN 10 IS CONSIDERED EXCESSIVE !\n" +
                 kContinuing,
             false},
        Case{"version_231", {231, 0, 0, 0, 4.2, 0.0, ""}, "\n KORVA Version 4.2\n", false},
        Case{"date_232", {232, 7, 4, 2006, 0.0, 0.0, ""}, "\n KORVA AC & DC Simulation run on 07-04-2006\n", false},
        Case{"input_234", {234, 0, 0, 0, 0.0, 0.0, "twelve_pulse_rectifier.map"},
             "\n         Input file: twelve_pulse_rectifi\n", false},
        // 249 shows R1 rounded, then the three buses; it returns.
        Case{"machine_249", {249, 4, 5, 6, 2.6, 0.0, ""},
             "\n **** WARNING ****\n CHECK MAC100 SYNC MACHINE DATA FOR SUBSYSTEM   3 CONNECTED TO BUSSES:    4   5   6\n",
             false},
        // Again without the zero before the decimal point.
        Case{"fwav_263", {263, 0, 0, 0, 230.0, 0.025, ""},
             " FWAV22 MEASURING 230.00KV BUS DETECTS .025 PU UNBALANCE\n", false},
        // 277-280 print the text of 301, 281-300 that of 251 and continue.
        Case{"prompt_278", {278, 0, 0, 0, 0.0, 0.0, ""},
             "\n IS CASE STARTING FROM DATA INPUT OR SNAPSHOT? \n ENTER 0 FOR DATA,  1 FOR SNAPSHOT:\n", false},
        Case{"note_290", {290, 0, 0, 0, 0.0, 0.0, ""},
             " PARAMETER XA EXCEEDS RANGE 0.05<XA<0.35\n" + kContinuing, false},
        Case{"prompt_350", {350, 0, 0, 0, 0.0, 0.0, ""},
             "\n IS CASE STARTING FROM DATA INPUT OR SNAPSHOT? \n ENTER 0 FOR DATA,  1 FOR SNAPSHOT:\n", false},
        Case{"prompt_311", {311, 0, 0, 0, 0.0, 0.0, ""},
             "\n ENTER NUMBER OF FIRST VAR TO BE VARIED, AND IT'S MIN AND MAX VALUES: \n", false},
        // Fatal model errors.
        Case{"attempts_401", {401, 0, 0, 0, 0.0, 0.0, ""},
             "\n **** SORRY, MAXIMUM OF FOUR ATTEMPTS ALLOWED ****\n\n" + kTerminating, true},
        Case{"attempts_450", {450, 0, 0, 0, 0.0, 0.0, ""},
             "\n **** SORRY, MAXIMUM OF FOUR ATTEMPTS ALLOWED ****\n\n" + kTerminating, true},
        Case{"routine_403", {403, 0, 0, 0, 0.0, 0.0, "DSDYN1 and more"},
             "\n\n *************************************************\n"
             " ** DISCREPANCY FOUND BETWEEN ARRAY DIMENSIONING\n"
             " PARAMETERS IN KORVA MAINLINE AND SUBROUTINE DSDYN1!\n\n"
             " PROBABLE CAUSE : MAINLINE AND DSDYN1 WERE COMPILED\n"
             " WITH DIFFERENT VERSIONS OF KRV.E!\n"
             " *************************************************\n" +
                 kTerminating,
             true},
        // 404: its text, the table without its header, no offending line.
        Case{"stor_404", {404, 50001, 50000, 0, 0.0, 0.0, kLine},
             "\n **** YOU HAVE USED 50001 LOCATIONS IN YOUR STOR ARRAY, BUT ONLY 50000 ARE DIMENSIONED! ****\n" +
                 kTable + kTerminating,
             true},
        Case{"matrix_406", {406, 3, 5, 0, 0.0, 0.0, ""},
             "\n ****  3BY  3MATRIX GREATER THAN   5 BY   5\n      CHECK DISTRIBUTED LINE INPUT DATA\n" + kTerminating,
             true},
        Case{"diagonal_407", {407, 2, 4, 9, 0.0, 0.0, ""},
             " DIAGONAL ELEMENT  2IN  4BY  4MATRIX IS 0\n      CHECK DISTRIBUTED LINE INPUT DATA\n" + kTerminating,
             true},
        Case{"esys_408", {408, 1, 2, 3, 4.4, 0.0, ""},
             "\n **** CHECK INPUT DATA FOR ESYS65 ! ***\n"
             " IMPEDANCE Z1 IS < .001% OF BASE IMPEDANCE !\n"
             " * ERROR IN ESYS65 CONNECTED TO NODES   1 ,  2 AND   3 IN SUBSYSTEM   4 *\n\n" +
                 kTerminating,
             true},
        // Dimension overflows print no text of their own.
        Case{"overflow_465", {465, 0, 0, 0, 0.0, 0.0, kLine}, kDimensions + offending(kLine) + kTerminating, true},
        // Above 470: the text of 451 with the three integers.
        Case{"unknown_999", {999, 1, 2, 3, 0.0, 0.0, ""},
             " CHECK FOR AN ERROR IN VZNO   SURGE ARRESTER IN SUBSYSTEM   1\n"
             " POSITIONED BETWEEN NODES :  2 AND   3\n" +
                 kTerminating,
             true}),
    [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.what); });

TEST(Message, ShortTextArgumentIsPaddedWithBlanks) {
    const Int n = 215, z = 0;
    const double r = 0.0;
    std::string out;
    {
        StdoutCapture cap;
        outmsg_(&n, &z, &z, &z, &r, &r, "abc", 3);
        out = cap.text();
    }
    EXPECT_EQ(out, pad("abc", 72) + "\n");
}

// Every number from below the first to beyond the last prints without a
// format fault and ends as its range says: everything up to 100 but 40, and
// everything from 401 on, ends the run; the continuing line follows exactly
// the listed numbers.
TEST(Message, EveryNumberPrintsAndEndsAsItsRangeSays) {
    const auto continues = [](Int n) {
        if ((n >= 251 && n <= 262) || (n >= 264 && n <= 267) || (n >= 281 && n <= 300)) return true;
        for (Int k : {40, 104, 105, 109, 110, 221, 228, 229, 230, 248, 269}) {
            if (n == k) return true;
        }
        return false;
    };
    for (Int n = -2; n <= 480; ++n) {
        SCOPED_TRACE(n);
        const bool terminates = (n <= 100 && n != 40) || n >= 401;
        msg::Args a;
        a.i1 = 7;
        a.i2 = 8;
        a.i3 = 9;
        a.r1 = 1.5;
        a.r2 = 2.5;
        a.line.assign("SOME DATA LINE");
        msg::Shown shown{};
        {
            StdoutCapture cap;
            shown = msg::show(n, a);
        }
        EXPECT_EQ(shown.status, fio::IoStatus::ok);
        EXPECT_EQ(shown.terminate, terminates);

        const test::Ended o = run({n, 7, 8, 9, 1.5, 2.5, "SOME DATA LINE"});
        EXPECT_EQ(o.aborted, terminates);
        const bool has_continuing =
            o.out.size() >= kContinuing.size() && o.out.compare(o.out.size() - kContinuing.size(), kContinuing.size(),
                                                              kContinuing) == 0;
        EXPECT_EQ(has_continuing, continues(n));
    }
}

// Every text scans, and its values match its descriptors in number and kind,
// so no write runs out of values or starts the format over.
TEST(Message, EveryTextHasOneValuePerDescriptor) {
    int texts = 0;
    for (int n = 1; n <= 470; ++n) {
        const char* t = msg::own_text(n);
        if (t == nullptr) continue;
        ++texts;
        SCOPED_TRACE(n);
        const auto ds = msg::data_descriptors(t);
        const auto vs = msg::values_of(n);
        ASSERT_TRUE(ds.has_value());
        ASSERT_TRUE(vs.has_value());
        EXPECT_EQ(ds->size(), vs->size());
        for (const msg::Value& v : *vs) EXPECT_NE(v.source, msg::Value::Source::zero);
    }
    EXPECT_EQ(texts, 197);  // 196 listed texts and the version banner
}

TEST(FormatScan, ListsDataDescriptorsInOrder) {
    using K = msg::Descriptor::Kind;
    using D = msg::Descriptor;
    struct Row {
        const char* fmt;
        std::vector<D> expected;
    };
    const Row rows[] = {
        {"(/' **** END OF FILE REACHED! **** ')", {}},
        {"(a)", {{K::text, 0}}},
        {"(' CHECK ',i3,' BUSSES: ',3(1x,i3))", {{K::integer, 3}, {K::integer, 3}, {K::integer, 3}, {K::integer, 3}}},
        {"(i3,' TO ',3(i3,1x),/' X')", {{K::integer, 3}, {K::integer, 3}, {K::integer, 3}, {K::integer, 3}}},
        {"('a ''i5'' b',2x,f6.2,g14.8,a10)", {{K::real, 6}, {K::real, 14}, {K::text, 10}}},
        {"(/'x'/,'y',i2.2,'-',i4//)", {{K::integer, 2}, {K::integer, 4}}},
        {"(2(i2,2(f4.1)),l2)",
         {{K::integer, 2}, {K::real, 4}, {K::real, 4}, {K::integer, 2}, {K::real, 4}, {K::real, 4}, {K::logical, 2}}},
        {"(1pe12.4e2,-1pf6.2,t10,tl2,tr3,sp,bn,3hi5x,2/i3)", {{K::real, 12}, {K::real, 6}, {K::integer, 3}}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.fmt);
        const auto ds = msg::data_descriptors(r.fmt);
        ASSERT_TRUE(ds.has_value());
        EXPECT_EQ(*ds, r.expected);
    }
    for (const char* bad : {"(i3", "('open)", "i3", "(q5)", "(i3))", "(5hab)"}) {
        EXPECT_FALSE(msg::data_descriptors(bad).has_value()) << bad;
    }
}

TEST(Errhan, FourthBadAnswerEndsTheRun) {
    misses_.NMISS = 0;
    const std::string bad = "\n **** NON-VALID RESPONSE ****\n";
    for (int k = 1; k <= 3; ++k) {
        StdoutCapture cap;
        EXPECT_NO_THROW(errhan_());
        EXPECT_EQ(cap.text(), bad + "\n **** PLEASE TRY AGAIN ****\n");
        EXPECT_EQ(misses_.NMISS, k);
    }
    const test::Ended o = test::run_capturing([] { errhan_(); });
    expect_aborted(o, bad + "\n **** SORRY, MAXIMUM OF FOUR ATTEMPTS ALLOWED ****\n\n" + kTerminating);
    EXPECT_EQ(misses_.NMISS, 4);
    misses_.NMISS = 0;
}

TEST(Getdum, ReturnsTheLastLineRead) {
    fnames_.LASTLINE.assign("  3  4  1.0e-3  / last line");
    char ret[72];
    const Int unit = 51;
    getdum_(ret, 72, &unit);
    EXPECT_EQ(std::string(ret, 72), pad("  3  4  1.0e-3  / last line", 72));
}

}  // namespace
