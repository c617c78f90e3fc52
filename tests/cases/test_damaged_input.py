"""Damaged and foreign input to a whole case program: each is refused with a
message naming the file and line (or the setting) and a non-zero exit, or,
where it is sound input written by another system, accepted."""

import sys
import unittest

from case_run import CaseRun

PROGRAM = None
CASE_DIR = None
PLAIN = ["0", "0", "case-empty.map", "1", "0", "0"]
ABORT = " ERROR: Abnormal termination of KORVA by "


class DamagedInput(unittest.TestCase):
    def setUp(self):
        self.case = CaseRun(PROGRAM, CASE_DIR)
        self.map = self.case.read("case-empty.map").encode()

    def tearDown(self):
        self.case.close()

    def run_with_map(self, old, new, answers=PLAIN):
        self.assertIn(old, self.map)
        self.case.write_bytes("case-empty.map", self.map.replace(old, new))
        return self.case.run_raw("".join(a + "\n" for a in answers).encode())

    def test_bytes_above_ascii_in_a_value_are_refused_every_time(self):
        # A value the list-directed reader cannot classify: refused with the
        # reader's own message and the line, the same way in every run.
        for old, new, routine in [
                (b" WINDINGS   = 0", b" WINDINGS   = " + b"\x82" * 20, "RDDIM"),
                (b" NODES      = 0", b" NODES      = 0\xa2", "RDDIM"),
                (b" TIME_STEP   = 50.0E-6", b" TIME_STEP   = 5\xa2", "RDDIM"),
                (b" FINISH_TIME = 0.02", b" FINISH_TIME = \xc1\xe7", "RDPARM"),
                (b"MAP: Main.dta\n0 0", b"MAP: Main.dta\n0 \xa2", None)]:
            with self.subTest(new=new):
                for _ in range(3):
                    code, out = self.run_with_map(old, new)
                    self.assertEqual(code, 2, out)
                    self.assertIn(ABORT + (routine or ""), out)
                    self.assertIn(" Following is the last read data line:", out)
                    self.assertIn(new.split(b"\n")[-1][:12].decode("utf-8", "replace"), out)
                    self.assertRegex(out, r"(Map/snap|Data) file name: case-empty\.map")

    def test_crlf_files_and_answers_run_as_lf_ones(self):
        self.case.write_bytes("case-empty.map", self.map.replace(b"\n", b"\r\n"))
        main = self.case.read("Main.dta").encode()
        self.case.write_bytes("Main.dta", main.replace(b"\n", b"\r\n"))
        for answers in ["\r\n".join(PLAIN) + "\r\n", "\r\n".join(PLAIN), "\n".join(PLAIN)]:
            with self.subTest(answers=answers):
                code, out = self.case.run_raw(answers.encode())
                self.assertEqual(code, 0, out)
                self.assertIn("This run is 100% complete.", out)
                self.assertNotIn("NON-VALID RESPONSE", out)


if __name__ == "__main__":
    PROGRAM, CASE_DIR = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1], verbosity=2)
