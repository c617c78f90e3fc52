// Data blocks in braces read from a module data file: pairs and matrix rows,
// records that go on over lines, extra lines skipped up to the closing
// brace, and each error with its message and the abort naming the last line
// and the data file.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "casefiles/records.h"
#include "casefiles/routines.h"
#include "casefiles/services.h"
#include "kernel/records.h"
#include "support/abort_capture.h"
#include "support/case_files.h"
#include "support/scratch_dir.h"

using namespace korva;
using korva::test::abort_block;

namespace {

// The readers take no file name as an argument: it goes through fnames_.OPENNAME, and the tests
// check fnames_.CURKEY afterwards. SetUp therefore prepares this global state before each test.
class DataBlocks : public ::testing::Test {
protected:
    void SetUp() override { test::prepare_first_data_run(); }

    // Writes the module data file and opens it as the case code does.
    void open_data(const std::string& text) {
        // The file must exist before korva_openfile__ looks for the name in OPENNAME.
        dir.write("Main.dta", text);
        fnames_.OPENNAME = "Main.dta";
        korva_openfile__();
    }

    test::ScratchDir dir{test::ScratchDir::Use::case_dir};
};

struct BlockFault {
    const char* what;
    std::string text;
    bool matrix;  // korva_readmatx__ with 3 rows of 2, else korva_readxy__ with 3 pairs
    std::vector<std::string> message;
    std::string lastline;
};

}  // namespace

TEST_F(DataBlocks, PairsAreReadAndExtraLinesSkippedToTheClosingBrace) {
    open_data("DATADSD:\n! table\n{ saturation\n 1.0 2.0\n 3.0, 4.0\n 5.0 6.0\n 7 8\n}\nNEXT:\n");
    fnames_.CURKEY = "DATADSD:";
    korva_gotosection__();  // as the case code positions its data file
    // -1 appears nowhere in the data, so an element left unfilled cannot pass as read.
    double x[2] = {-1, -1}, y[2] = {-1, -1};
    // Two pairs are asked for and the block holds four: 5.0 6.0 and 7 8 must be passed over, as x
    // and y have no room for them.
    const Int n = 2;
    const test::Ended e = test::run_capturing([&] { korva_readxy__(&n, x, y); });
    ASSERT_FALSE(e.aborted) << e.out;
    EXPECT_EQ(e.out, "");
    EXPECT_DOUBLE_EQ(x[0], 1.0);
    EXPECT_DOUBLE_EQ(y[0], 2.0);
    EXPECT_DOUBLE_EQ(x[1], 3.0);
    EXPECT_DOUBLE_EQ(y[1], 4.0);
    EXPECT_EQ(fnames_.CURKEY.str(), "}");
    // The next line read must be NEXT:, which shows that the reader stopped at the closing brace
    // and took nothing after it.
    rdcmnt_();
    EXPECT_EQ(fnames_.CURKEY.str(), "NEXT:");
}

TEST_F(DataBlocks, MatrixRowsMayGoOnOverLinesAndLandInColumnMajorOrder) {
    open_data("{\n 11 12\n 13\n 21 22 23\n}\n");
    // A column takes 100 elements however few rows are in use: row 2, column 3 lies at 1 + 100 * 2
    // = 201.
    std::vector<double> a(100 * 3, -1.0);
    const Int rows = 2, cols = 3;
    const test::Ended e = test::run_capturing([&] { korva_readmatx__(&rows, &cols, a.data()); });
    ASSERT_FALSE(e.aborted) << e.out;
    auto at = [&](int r, int c) { return a[static_cast<std::size_t>((r - 1) + 100 * (c - 1))]; };
    EXPECT_DOUBLE_EQ(at(1, 1), 11);
    EXPECT_DOUBLE_EQ(at(1, 2), 12);
    EXPECT_DOUBLE_EQ(at(1, 3), 13);
    EXPECT_DOUBLE_EQ(at(2, 1), 21);
    EXPECT_DOUBLE_EQ(at(2, 3), 23);
    EXPECT_DOUBLE_EQ(at(3, 1), -1.0);  // untouched
}

TEST_F(DataBlocks, AnEmptyBlockNeedsOnlyItsBraces) {
    open_data("{\n 1 2\n}\n");
    const Int n = 0;
    const test::Ended e = test::run_capturing([&] { korva_readxy__(&n, nullptr, nullptr); });
    EXPECT_FALSE(e.aborted) << e.out;
    EXPECT_EQ(fnames_.CURKEY.str(), "}");
}

TEST_F(DataBlocks, Faults) {
    // Each case asks for 3 records. In the last one the third row has 5 but no second value; the
    // search for it on a further line meets the end of the file, so the last line stays 5.
    const std::vector<BlockFault> cases = {
        {"no opening brace", "NEXT:\n 1 2\n", false, {" Model data is missing begin bracket, {"}, "NEXT:"},
        {"fewer pairs than asked", "{\n 1 2\n 3 4\n}\n", false,
         {" Unexpected end of data encountered by READXY", " Expecting  3 pairs but found only  2"}, "}"},
        {"fewer rows than asked", "{\n 1 2\n}\n", true,
         {" Unexpected end of data encountered by READXY", " Expecting  3 rows but found only  1"}, "}"},
        {"no closing brace", "{\n 1 2\n 3 4\n 5 6\nNEXT:\n", false, {" Model data is missing end bracket, }"},
         "NEXT:"},
        {"unreadable pair", "{\n 1 2\n 3 q\n}\n", false, {" Error while reading data", " The value q is not a number."},
         " 3 q"},
        {"file ends inside a row", "{\n 1 2\n 3 4\n 5\n", true, {" Unexpected End_Of_File"}, " 5"},
    };
    for (const BlockFault& c : cases) {
        SCOPED_TRACE(c.what);
        open_data(c.text);
        double x[3], y[3];
        std::vector<double> a(200);
        const Int n = 3, cols = 2;
        const test::Ended e = test::run_capturing([&] {
            if (c.matrix) {
                korva_readmatx__(&n, &cols, a.data());
            } else {
                korva_readxy__(&n, x, y);
            }
        });
        ASSERT_TRUE(e.aborted) << e.out;
        const std::string routine = c.matrix ? "READMATX" : "READXY";
        EXPECT_EQ(e.routine, routine);
        std::vector<std::string> want = c.message;
        const auto block = abort_block(1, routine, c.lastline, "Main.dta");
        want.insert(want.end(), block.begin(), block.end());
        // The whole output is compared, so an extra line fails the case too.
        EXPECT_EQ(e.lines, want);
        // The next case opens its own Main.dta, so what this abort left behind is cleared first.
        test::reset_files();
    }
}

TEST_F(DataBlocks, MoreRowsThanTheMatrixHoldsAreRefusedBeforeReading) {
    open_data("{\n 1\n}\n");
    std::vector<double> a(100 * 1, 0.0);
    // Row 101 has no place in a column of 100: its offset, 100, belongs to row 1 of the next
    // column, here already past the end of the vector.
    const Int rows = 101, cols = 1;
    const test::Ended e = test::run_capturing([&] { korva_readmatx__(&rows, &cols, a.data()); });
    ASSERT_TRUE(e.aborted);
    EXPECT_EQ(e.routine, "READMATX");
}
