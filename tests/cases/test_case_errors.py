"""Fatal errors in a case's files end the run with the message, the
offending line, the file name and a non-zero exit code."""

import sys
import unittest

from case_run import CaseRun

PROGRAM = None
CASE_DIR = None
PLAIN = ["0", "0", "case-empty.map", "1", "0", "0"]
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

    def test_plain_run_succeeds(self):
        code, out = self.case.run(PLAIN)
        self.assertEqual(code, 0, out)


if __name__ == "__main__":
    PROGRAM, CASE_DIR = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1], verbosity=2)
