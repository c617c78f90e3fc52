"""Fatal errors in a case's files end the run with the message, the
offending line, the file name and a non-zero exit code."""

import sys
import unittest

from case_run import CaseRun

PROGRAM = None
CASE_DIR = None
PLAIN = ["0", "0", "case-empty.map", "1", "0", "0"]
WITH_OUTPUT = ["0", "0", "case-empty.map", "1", "1", "out", "0"]
RULE = " " + "=" * 57


class CaseErrors(unittest.TestCase):
    def setUp(self):
        self.case = CaseRun(PROGRAM, CASE_DIR)
        self.map = self.case.read("case-empty.map")

    def tearDown(self):
        self.case.close()

    def run_with_map(self, old, new):
        self.assertIn(old, self.map)
        self.case.write("case-empty.map", self.map.replace(old, new))
        return self.case.run(PLAIN)

    def assert_abort(self, out, routine, lines):
        for line in lines:
            self.assertIn(line, out)
        self.assertIn(RULE, out)
        self.assertIn(" ERROR: Abnormal termination of KORVA by " + routine, out)

    def test_capacity_exceeded(self):
        code, out = self.run_with_map(" SUBSYS     = 0", " SUBSYS     = 11")
        self.assertEqual(code, 2, out)
        self.assert_abort(out, "NDCHECK", [
            " ERROR: Insufficient # of subsystems (ND2):",
            " Required:   11;   Available:   10",
            " Map/snap file name: case-empty.map"])

    def test_empty_dimension_shows_the_line(self):
        code, out = self.run_with_map(" NODES      = 0", " NODES      =")
        self.assertEqual(code, 2, out)
        self.assert_abort(out, "RDDIM", [
            " Empty dimension for NODES",
            " Following is the last read data line:",
            "  NODES      =",
            " Map/snap file name: case-empty.map"])

    def test_missing_page_file(self):
        code, out = self.run_with_map("MAP: Main.dta", "MAP: Nosuch.dta")
        self.assertEqual(code, 2, out)
        self.assert_abort(out, "OPENFILE", [" KORVA: Error while opening file for read: Nosuch.dta"])

    def test_stray_line_after_a_page(self):
        code, out = self.run_with_map("0 0\nENDCASE:", "0 0\n 12 34\nENDCASE:")
        self.assertEqual(code, 2, out)
        self.assertIn(" ERROR: Abnormal termination of KORVA by", out)
        self.assertIn("  12 34", out)

    def test_no_output_channels_is_said_with_its_reason(self):
        # The console answers ask for an output file; the map file lists
        # channel descriptions, but its DIMENSIONS: give no PGBS: the run goes
        # on without output files and says why.
        listed = "PGBList:\nVoltage A\nVoltage B\nENDCASE:"
        for old, new, reason in [
                (" PGBS       = 0\n", "", " DIMENSIONS: of case-empty.map has no PGBS line"),
                (" PGBS       = 0\n", " PGBX       = 2\n", " DIMENSIONS: of case-empty.map has no PGBS line"),
                (" PGBS       = 0\n", " PGBS       = 0\n", " PGBS = 0 in DIMENSIONS: of case-empty.map"),
                (" PGBS       = 0\n", "STOF:\n PGBS       = 2\n",
                 " DIMENSIONS: of case-empty.map ends at its STOF: line, before any PGBS line")]:
            with self.subTest(new=new):
                self.case.write("case-empty.map", self.map.replace(old, new).replace("ENDCASE:", listed))
                code, out = self.case.run(WITH_OUTPUT)
                self.assertEqual(code, 0, out)
                self.assertIn(" WARNING: PGBList: lists 2 channel descriptions, but the case has no output channels:\n"
                              + reason + "\n", out)
                self.assertIn(" WARNING: No output file is written: the case has no output channels.\n" + reason + "\n",
                              out)
                self.assertFalse(self.case.exists("out_01.out"))

    def test_channel_descriptions_beyond_pgbs_are_refused(self):
        text = self.map.replace(" PGBS       = 0", " PGBS       = 1")
        self.case.write("case-empty.map", text.replace("ENDCASE:", "PGBList:\nVoltage A\nVoltage B\nENDCASE:"))
        code, out = self.case.run(WITH_OUTPUT)
        self.assertEqual(code, 2, out)
        self.assert_abort(out, "RDPGBLIST", [
            " ERROR: PGBList: holds more channel descriptions than the case has output channels:\n"
            " PGBS = 1 in DIMENSIONS: of case-empty.map",
            " Following is the last read data line:\n Voltage B",
            " Data file name: case-empty.map"])

    def test_dimension_values_with_trailing_characters_are_refused(self):
        for value in ["0x10", "6x", "1.5"]:
            with self.subTest(value=value):
                code, out = self.run_with_map(" PGBS       = 0", " PGBS       = " + value)
                self.assertEqual(code, 2, out)
                self.assert_abort(out, "RDDIM", [
                    " Error while reading map file case-empty.map\n The value of PGBS is not a whole number: " + value,
                    "  PGBS       = " + value,
                    " Map/snap file name: case-empty.map"])

    def test_page_without_its_first_section_keyword(self):
        # The first line of the page is data; read as the node map record
        # it would have the page opened again and again.
        for first in [" 1 0", " 0 0", " 1 0 R 10.0 /"]:
            with self.subTest(first=first):
                self.case.write("Main.dta", first + "\nDATADSD:\nDATADSO:\nENDPAGE:\n")
                code, out = self.case.run(PLAIN)
                self.assertEqual(code, 2, out)
                self.assert_abort(out, "READDATA", [
                    " ERROR: Page file Main.dta begins with a data line where a section keyword\n"
                    " such as BRANCHES: is expected; the line belongs to no section.",
                    " Following is the last read data line:\n " + first,
                    " Data file name: Main.dta"])
                self.assertNotIn("Error while opening", out)

    def test_storage_index_out_of_bounds_names_the_index_and_the_line(self):
        code, out = self.run_with_map("0 0\nENDCASE:", "0 0\nSTOF:\n 20001 1.0\nENDCASE:")
        self.assertEqual(code, 2, out)
        self.assert_abort(out, "RDSTOX", [
            " STOF Dimension out of bounds in MAP file\n Index 20001 is outside 1 .. 20000",
            " Following is the last read data line:\n  20001 1.0",
            " Data file name: case-empty.map"])

    def test_plain_run_succeeds(self):
        code, out = self.case.run(PLAIN)
        self.assertEqual(code, 0, out)


if __name__ == "__main__":
    PROGRAM, CASE_DIR = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1], verbosity=2)
