// Damaged snapshots: cut short at every line and inside lines, counts and
// indices raised beyond their arrays, values that are not numbers.  Each
// ends the run through the abort routine with a message naming the record;
// none crashes or writes outside an array (the tests run with array checks).
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "casefiles/records.h"
#include "kernel/records.h"
#include "snapshot_state.h"
#include "support/scratch_dir.h"

using namespace korva;
using namespace korva::test;

namespace {

class DamagedSnapshot : public ::testing::Test {
protected:
    void SetUp() override {
        reset_files();
        fill_varied_state();
        ASSERT_FALSE(write_snapshot("whole").aborted);
        lines_ = split_lines(read_file("whole.snp"));
        for (std::size_t k = 0; k < lines_.size(); ++k) {
            if (lines_[k] == " END:") parameters_end_ = k;
            if (lines_[k] == " !*** STEP CONTINUATION") continuation_ = k;
        }
        ASSERT_GT(parameters_end_, 0u);
        ASSERT_GT(continuation_, parameters_end_);
    }
    void TearDown() override { reset_files(); }

    Ended read_text(const std::string& text) {
        write_file("damaged.snp", text);
        clear_snapshot_records();
        return read_snapshot("damaged");
    }

    ScratchDir dir_;
    std::vector<std::string> lines_;
    std::size_t parameters_end_ = 0;
    std::size_t continuation_ = 0;  // the label of the step-continuation record
};

TEST_F(DamagedSnapshot, CutAtEveryLineEndsTheRun) {
    // The reader needs every line, the closing record too: a file cut just
    // before the step-continuation record is not taken for a snapshot
    // written before that record existed (which ends with its closing
    // record there).
    for (std::size_t keep = 0; keep <= lines_.size(); ++keep) {
        const std::vector<std::string> head(lines_.begin(), lines_.begin() + static_cast<long>(keep));
        const Ended o = read_text(join_lines(head));
        if (keep == lines_.size()) {
            EXPECT_FALSE(o.aborted) << keep << "\n" << o.out;
            continue;
        }
        ASSERT_TRUE(o.aborted) << "kept " << keep << " lines";
        if (keep > parameters_end_) {
            EXPECT_EQ(o.routine, "READSNP") << keep;
            EXPECT_NE(o.out.find("Snapshot file damaged while reading: "), std::string::npos) << o.out;
            EXPECT_NE(o.out.find("Unexpected End_Of_File"), std::string::npos) << o.out;
        }
    }
}

TEST_F(DamagedSnapshot, CutInsideALineEndsTheRun) {
    for (std::size_t k = 0; k + 3 < lines_.size(); ++k) {
        if (lines_[k].size() < 8) continue;
        std::vector<std::string> head(lines_.begin(), lines_.begin() + static_cast<long>(k));
        std::string text = join_lines(head) + lines_[k].substr(0, lines_[k].size() / 2);
        const Ended o = read_text(text);
        ASSERT_TRUE(o.aborted) << "cut in line " << k << ": " << lines_[k];
        if (k > parameters_end_) {
            EXPECT_EQ(o.routine, "READSNP") << lines_[k];
        }
    }
}

// The closing record (the last two lines) ends every snapshot, after the
// step-continuation record; a snapshot of the earlier format has it where
// that record would stand (RoundTrip reads one).  Out of place, it is damage.
TEST_F(DamagedSnapshot, TheClosingRecordEndsTheFile) {
    const auto at = [this](std::size_t k) { return lines_.begin() + static_cast<long>(k); };
    const std::vector<std::string> closing(lines_.end() - 2, lines_.end());
    const std::vector<std::string> record(at(continuation_), lines_.end() - 2);
    const auto joined = [](std::initializer_list<std::vector<std::string>> parts) {
        std::vector<std::string> all;
        for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
        return join_lines(all);
    };
    const std::vector<std::string> head(lines_.begin(), at(continuation_));
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::string> messages;
    };
    const Case cases[] = {
        {"the closing record before the step-continuation record", joined({head, closing, record}),
         {"Snapshot file damaged while reading: step continuation", "Lines after the closing record."}},
        {"the step-continuation record twice", joined({head, record, record, closing}),
         {"Snapshot file damaged while reading: closing record", "A line where the closing record should stand."}},
        {"a line after the closing record", joined({lines_, {" 0"}}), {"Lines after the closing record."}},
        {"the end label missing", joined({head, record, {closing[0], " 0"}}),
         {"A line where the end label of the closing record should stand."}},
    };
    for (const Case& c : cases) {
        const Ended o = read_text(c.text);
        EXPECT_TRUE(o.aborted) << c.what;
        EXPECT_EQ(o.routine, "READSNP") << c.what;
        for (const std::string& m : c.messages) EXPECT_NE(o.out.find(m), std::string::npos) << c.what << "\n" << o.out;
    }
}

// One value of the file replaced: the `token`-th word of the `offset`-th
// line after the first line that contains `marker`.
struct Edit {
    std::string marker;
    int offset;
    int token;
    std::string value;
    std::string routine;
    std::vector<std::string> messages;
};

std::string edited(std::vector<std::string> lines, const Edit& e) {
    for (std::size_t k = 0; k < lines.size(); ++k) {
        if (lines[k].find(e.marker) == std::string::npos) continue;
        std::string& line = lines[k + static_cast<std::size_t>(e.offset)];
        std::istringstream in(line);
        std::vector<std::string> words;
        for (std::string w; in >> w;) words.push_back(w);
        words.at(static_cast<std::size_t>(e.token)) = e.value;
        line.clear();
        for (const std::string& w : words) line += " " + w;
        return join_lines(lines);
    }
    ADD_FAILURE() << "no line with " << e.marker;
    return {};
}

TEST_F(DamagedSnapshot, ValuesOutOfRangeOrUnreadableAreRefused) {
    const std::string damaged = "Snapshot file damaged while reading: ";
    const Edit edits[] = {
        {"/ Busses", 0, 0, "201", "READSNP", {damaged + "subsystem 1, NBUS", "NBUS = 201 is outside 0..200"}},
        {"/ Branches", 0, 0, "2001", "READSNP", {"NBR = 2001 is outside 0..2000"}},
        {"/ Norton buses", 0, 0, "-1", "READSNP", {"NNORTON = -1 is outside 0..200"}},
        {"/ Busses", 0, 0, "x", "READSNP", {damaged + "subsystem 1", "Error while reading data from line:"}},
        {"!*** Norton buses", 1, 0, "5", "READSNP", {"Norton bus = 5 is outside 1..4"}},
        {"!*** SWITCHING BRANCH DATA", 1, 0, "6", "READSNP", {damaged + "subsystem 1, switch branch",
                                                             "switch branch = 6 is outside 1..5"}},
        {"!*** SWITCHING BRANCH DATA", 1, 0, "0", "READSNP", {"switch branch = 0 is outside 1..5"}},
        {"!*** Sparsity information", 1, 7, "20001", "READSNP", {"LROWB, LROWE = 20001 is outside 0..20000"}},
        {"!*** Sparsity information", 1, 0, "3", "READSNP", {"a row outside the column list"}},
        {"!*** Sparsity information", 2, 0, "5", "READSNP", {"a column outside 1..NBUS"}},
        {"!IEF", 1, 0, "9", "READSNP", {damaged + "subsystem 1, !IEF", "a node outside 0..NBUS"}},
        {"!THISBR", 1, 0, "10001", "READSNP", {"a storage index outside 0..10000"}},
        {"!GEQD", 1, 2, "--1", "READSNP", {damaged + "subsystem 1, !GEQD", "Error while reading data from line:",
                                           "The value of GEQD is not a number: --1"}},
        {"!*** TRANSFORMER DATA", 1, 0, "11", "READSNP", {damaged + "transformer 1, NWIND",
                                                         "NWIND = 11 is outside 0..10"}},
        {"!*** TRANSFORMER DATA", 1, 1, "3", "READSNP", {"TRSS = 3 is outside 1..2"}},
        // Negative for the admittance and UMEC forms; the most negative
        // integer has no magnitude.
        {"!*** TRANSFORMER DATA", 1, 1, "-3", "READSNP", {"TRSS = 3 is outside 1..2"}},
        {"!*** TRANSFORMER DATA", 1, 1, "-2147483648", "READSNP", {"TRSS = -2147483648 is outside 1..2"}},
        {"!*** TRANSFORMER DATA", 2, 0, "5", "READSNP", {"transformer 1, TRNFR", "a winding node outside 0..NBUS"}},
        // The UMEC core (type 4: three windings, seven branches) is checked
        // as the transformer reader checks its core lines: lines 11 (UMLA
        // .. UMPAIR), 13 (UMPLK), 20 and 22 (the first five points of the BH
        // curve), 24 (UMBHON, UMSPARE, UMNB, UMCORE, UMFLAG), 25 (UMSATD).
        {"!*** TRANSFORMER DATA", 11, 1, "0", "READSNP", {damaged + "transformer 1, UMLL",
                                                         "UMLL = 0 (limb length) is not positive",
                                                         "Data file name: damaged.snp"}},
        {"!*** TRANSFORMER DATA", 13, 2, "-7.5e-7", "READSNP", {"UMPLK(3) = -7.5e-07 (leakage permeance) is not positive"}},
        {"!*** TRANSFORMER DATA", 20, 0, "0", "READSNP", {damaged + "transformer 1, UMBHH",
                                                         "UMBHH(1) = 0 does not rise above 0 (BH curve)"}},
        {"!*** TRANSFORMER DATA", 20, 2, "40", "READSNP", {"UMBHH(3) = 40 does not rise above UMBHH(2) = 40"}},
        {"!*** TRANSFORMER DATA", 22, 4, "1.85", "READSNP", {damaged + "transformer 1, UMBHB",
                                                            "UMBHB(5) = 1.85 does not rise above UMBHB(4) = 1.85"}},
        // Values the core check takes that give a linear admittance whose
        // companion conductances are not finite, as the transformer reader
        // refuses them: named with the core's data.
        {"!*** TRANSFORMER DATA", 11, 0, "1e300", "READSNP",
         {damaged + "transformer 1, UMEC core", "the companion conductances of its linear admittance are not finite",
          "UMLA = 1e+300, UMLL = 1.75,", "Data file name: damaged.snp"}},
        {"!*** TRANSFORMER DATA", 11, 1, "1e-300", "READSNP",
         {damaged + "transformer 1, UMEC core", "UMLA = 0.0123, UMLL = 1e-300,"}},
        {"!*** TRANSFORMER DATA", 24, 3, "6", "READSNP", {damaged + "transformer 1, UMCORE", "UMCORE = 6 is outside 0..5"}},
        {"!*** TRANSFORMER DATA", 24, 3, "2", "READSNP", {"UMCORE = 2 has 6 windings, the transformer NWIND = 3"}},
        {"!*** TRANSFORMER DATA", 24, 2, "9", "READSNP", {damaged + "transformer 1, UMNB",
                                                         "UMNB = 9 is not the branch count of core type 4 (7)"}},
        {"!*** TRANSFORMER DATA", 25, 4, "-2147483648", "READSNP", {damaged + "transformer 1, UMSATD",
                                                                   "UMSATD(5) = -2147483648 is outside 0..1"}},
        {"!*** Dimensions:", 1, 5, "251", "READSNP", {damaged + "transmission line records, ILMODE",
                                                     "ILMODE = 251 is outside 0..250"}},
        {"!*** Basic info:", 3, 0, "21", "READSNP", {"a conductor count outside 0..20"}},
        {"!*** Modes:", 4, 0, "9", "READSNP", {"a line node outside 1..NBUS"}},
        {"!*** Modes:", 6, 0, "40", "READSNP", {"pole counts or rings beyond the line arrays"}},
        {"!*** Additional bergeron data:", 4, 0, "21", "READSNP", {"IMPH = 21 is outside 0..20"}},
        {"!*** Basic Information:", 1, 0, "251", "READSNP", {"ILMODEPH = 251 is outside 0..250"}},
        {"!*** NG Parameters", 3, 0, "21", "READSNP", {damaged + "phase-domain line 1, PHNPH",
                                                      "PHNPH = 21 is outside 0..20"}},
        {"!*** Sparse Stored Parameters", 1, 0, "9", "READSNP", {"a total that the lines do not add up to"}},
        {"!STOF:", 1, 0, "abc", "READSNP",
         {damaged + "storage records, !STOF:", "Error while reading data from line:"}},
        // A value that a read by its first characters would take as 0.
        {"!STOF:", 1, 0, "0x10", "READSNP",
         {damaged + "storage records, !STOF:", "Error while reading data from line:",
          "The value of STOF is not a number: 0x10", "Data file name: damaged.snp"}},
        // A real beyond the reals, a repeat count beyond the integers and a
        // character that does not print, each named as written.
        {"!STOF:", 1, 0, "1.0E+309", "READSNP",
         {damaged + "storage records, !STOF:", "The value of STOF is beyond the reals: 1.0E+309",
          "Data file name: damaged.snp"}},
        {"!GEQD", 1, 2, "-1e99999", "READSNP", {damaged + "subsystem 1, !GEQD",
                                                "The value of GEQD is beyond the reals: -1e99999"}},
        {"!STOF:", 1, 0, "4294967297*0.5", "READSNP",
         {damaged + "storage records, !STOF:",
          "The value of STOF has a repeat count outside 1..2147483647: 4294967297*0.5"}},
        {"!STORC:", 1, 0, "4294967297*(", "READSNP",
         {damaged + "storage records, !STORC:",
          "The value of STORC has a repeat count outside 1..2147483647: 4294967297*( "}},
        {"!STOF:", 1, 0, std::string("0\0", 2), "READSNP", {"The value of STOF is not a number: 0<NUL>\n"}},
        // A value refused inside a statement of several lines is shown with
        // its own line, which is the last line read; also a complex value
        // found beyond the reals once the reader has begun the next line.
        {"!STOC:", 3, 1, "7.5q", "READSNP",
         {"Error while reading data from line:\n  ( 7.5q , ", "The value of STOC is not a number: ( 7.5q , ",
          "Following is the last read data line:\n  ( 7.5q , "}},
        {"!STOC:", 2, 1, "1e999", "READSNP",
         {"Error while reading data from line:\n  ( 1e999 , ", "The value of STOC is beyond the reals: ( 1e999 , ",
          "Following is the last read data line:\n  ( 1e999 , "}},
        {"!STORL:", 1, 1, "x", "READSNP", {damaged + "storage records, !STORL:",
                                           "The value of STORL is not a logical value: x"}},
        // Integers take repeat counts as every value does, with the same
        // checks.
        {"!STORI:", 1, 1, "4294967297*1", "READSNP",
         {damaged + "storage records, !STORI:",
          "The value of STORI has a repeat count outside 1..2147483647: 4294967297*1"}},
        {"!STORI:", 1, 0, "0*5", "READSNP", {"The value of STORI has a repeat count outside 1..2147483647: 0*5"}},
        {"!STORI:", 1, 0, "2*0x5", "READSNP", {"The value of STORI is not a whole number: 2*0x5"}},
        {"!STORI:", 1, 2, std::string("7\x1b", 2), "READSNP", {"The value of STORI is not a whole number: 7<ESC>"}},
        {"! MAP", 4, 0, "51", "READSNP", {damaged + "map records, TXRX", "a radio-link index outside 1..50"}},
        // The node map as the map file's MAP: entries, named with the entry.
        {"! MAP", 1, 3, "201", "READSNP", {damaged + "map records, NODEMAP",
                                           "a node number outside 0..200: NODEMAP(4) = 201"}},
        {"! MAP", 1, 8, "-1", "READSNP", {"a node number outside 0..200: NODEMAP(9) = -1"}},
        {"! MAP", 2, 2, "3", "READSNP", {damaged + "map records, SUBSLIST",
                                         "a subsystem number outside 0..2: SUBSLIST(3) = 3"}},
        {"! MPGBS:", 1, 0, "1031", "READSNP", {"MPGBS = 1031 is outside 0..1030"}},
        {"! MPGBS:", 1, 1, "7", "READSNP", {"a selected channel outside 1..PGBS"}},
        {"MAP_UPDATE:", 0, 0, "MAP_UPDATES:", "READSNP", {damaged + "map-update record", "Unexpected End_Of_File"}},
        {"NODES", 0, 2, "201", "NDCHECK", {"ERROR: Insufficient # of nodes (ND1):"}},
        {"/ Start Node for Triang.", 0, 0, "6", "READSNP", {damaged + "subsystem 1, MXINV",
                                                             "a start node above NBUS + 1"}},
        // Integer counts are whole numbers and nothing else.
        {"/ Transformers", 0, 0, "0x10", "READSNP", {damaged + "subsystem 1, NTRFSS",
                                                     "Error while reading data from line:",
                                                     "The value of NTRFSS is not a whole number: 0x10",
                                                     "0x10 / Transformers",
                                                     "Data file name: damaged.snp"}},
        {"/ Transformers", 0, 0, "2147483648", "READSNP", {"The value of NTRFSS is beyond the integers: 2147483648"}},
        {"/ Transformers", 0, 0, std::string("1\0\t", 3), "READSNP",
         {"The value of NTRFSS is not a whole number: 1<NUL>\n"}},
        {"/ Transformers", 0, 0, "2001", "READSNP", {"NTRFSS = 2001 is outside 0..1"}},
        {"/ Transformers", 0, 0, "-1", "READSNP", {"NTRFSS = -1 is outside 0..1"}},
        // A count must be given: a slash or a null value in its place
        // leaves none.
        {"/ Transformers", 0, 0, "", "READSNP", {damaged + "subsystem 1, NTRFSS", "Error while reading data from line:",
                                                 "   / Transformers\n", "The value of NTRFSS is not given."}},
        {"/ Transformers", 0, 0, "1*", "READSNP", {damaged + "subsystem 1, NTRFSS", "The value of NTRFSS is not given."}},
        // One transformer, in subsystem 1.
        {"/ Transformers", 0, 0, "0", "READSNP", {damaged + "transformer records, NTRFSS",
                                                  "a subsystem's transformer count that its transformers"}},
        {"/ Busses", 0, 0, "4.", "READSNP", {"The value of NBUS is not a whole number: 4."}},
        {"!*** Sparsity information", 1, 3, "0x10", "READSNP", {damaged + "subsystem 1, LROWB, LROWE",
                                                                "The value of LROWB, LROWE is not a whole number: 0x10"}},
        {"! MPGBS:", 1, 0, "1e1", "READSNP", {damaged + "map records, MPGBS", "The value of MPGBS is not a whole number: 1e1"}},
        {"!*** STEP CONTINUATION", 0, 2, "CONTINUED", "READSNP", {damaged + "step continuation",
                                                                   "A label where the snapshot's last record"}},
        {"!*** STEP CONTINUATION", 1, 0, "X", "READSNP", {damaged + "step continuation, subsystem 1",
                                                           "Error while reading data from line:"}},
        {"!*** STEP CONTINUATION", 2, 1, "6", "READSNP", {damaged + "step continuation, subsystem 1, NCHV",
                                                           "a chatter count outside -5..5"}},
        {"!*** STEP CONTINUATION", 3, 4, "-2147483648", "READSNP", {"NCHC", "a chatter count outside -5..5"}},
    };
    for (const Edit& e : edits) {
        const Ended o = read_text(edited(lines_, e));
        EXPECT_TRUE(o.aborted) << e.marker << " -> " << e.value;
        EXPECT_EQ(o.routine, e.routine) << e.marker << " -> " << e.value << "\n" << o.out;
        for (const std::string& m : e.messages) {
            EXPECT_NE(o.out.find(m), std::string::npos) << e.marker << " -> " << e.value << "\n" << o.out;
        }
    }
}

// A value that a check refuses after its statement was read is shown with
// the line that holds it, when the statement goes on over several lines:
// the node map (written on one line here) split over three, with the
// refused entry on its first, second or last line.
TEST_F(DamagedSnapshot, ARefusedValueIsShownWithTheLineThatHoldsIt) {
    const auto at = std::find_if(lines_.begin(), lines_.end(), [](const std::string& l) {
        return l.find("! MAP") != std::string::npos;
    });
    ASSERT_NE(at, lines_.end());
    std::istringstream in(*(at + 1));
    std::vector<std::string> map;
    for (std::string w; in >> w;) map.push_back(w);
    ASSERT_EQ(map.size(), 9u);
    const struct {
        std::size_t entry;  // from 0
        std::string value;
    } cases[] = {{0, "1000"}, {4, "201"}, {8, "-1"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        std::vector<std::string> v = map;
        v[c.entry] = c.value;
        // Three lines with a blank line between the first two, and a tab
        // and a form feed around a comma in the second.
        const std::string written[] = {" " + v[0] + " " + v[1] + " " + v[2],
                                       " " + v[3] + " " + v[4] + " " + v[5] + "\t,\f" + v[6], " " + v[7] + " " + v[8]};
        std::vector<std::string> lines = lines_;
        lines[static_cast<std::size_t>(at - lines_.begin()) + 1] = written[0] + "\n\n" + written[1] + "\n" + written[2];
        const Ended o = read_text(join_lines(lines));
        ASSERT_TRUE(o.aborted);
        EXPECT_NE(o.out.find("NODEMAP(" + std::to_string(c.entry + 1) + ") = " + c.value), std::string::npos) << o.out;
        // The line as written, its tab and form feed shown by name.
        std::string want = written[c.entry <= 2 ? 0 : c.entry <= 6 ? 1 : 2];
        for (const auto& [raw, name] : {std::pair<std::string, std::string>{"\t", "<TAB>"}, {"\f", "<0x0C>"}}) {
            const std::size_t k = want.find(raw);
            if (k != std::string::npos) want.replace(k, 1, name);
        }
        EXPECT_NE(o.out.find("Following is the last read data line:\n " + want + " "), std::string::npos) << o.out;
    }
}

}  // namespace

