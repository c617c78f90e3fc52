"""What a whole case program tells on its console: a stray keyword line in
the DIMENSIONS: section is reported and the run reads and writes what a
plain run does; a warning is in a redirected console log while the run
still goes on."""

import os
import subprocess
import sys
import time
import unittest

from case_run import CaseRun, console_answers

EMPTY_PROGRAM = EMPTY_DIR = None
CASE_PROGRAM = CASE_DIR = None


def map_name(case_dir):
    return os.path.basename(case_dir.rstrip("/")) + ".map"


class StrayKeywordInDimensions(unittest.TestCase):
    def setUp(self):
        self.plain = CaseRun(CASE_PROGRAM, CASE_DIR)
        self.stray = CaseRun(CASE_PROGRAM, CASE_DIR)
        self.answers = console_answers(CASE_DIR)

    def tearDown(self):
        self.plain.close()
        self.stray.close()

    def test_later_dimensions_and_output_files_are_kept(self):
        name = map_name(CASE_DIR)
        text = self.stray.read(name)
        start = text.index("DIMENSIONS:")
        # The stray line right after the section's first dimension: every
        # dimension after it, PGBS among them, must still be read.
        second_line = text.index("\n", text.index("\n", start) + 1) + 1
        self.stray.write(name, text[:second_line] + "FOO:\n" + text[second_line:])
        self.assertLess(second_line, text.index("PGBS"))

        code, out = self.stray.run(self.answers)
        self.assertEqual(code, 0, out)
        self.assertIn(" RDDIM: Unknown data file section: FOO:\n", out)
        plain_code, plain_out = self.plain.run(self.answers)
        self.assertEqual(plain_code, 0, plain_out)

        outputs = sorted(f for f in os.listdir(self.plain.dir) if f.startswith("out"))
        self.assertIn("out_01.out", outputs)
        self.assertIn("out.inf", outputs)
        for f in outputs:
            self.assertTrue(self.stray.exists(f), f)
            if f.endswith(".out"):
                self.assertEqual(self.stray.read(f), self.plain.read(f), f)


class WarningInARedirectedLog(unittest.TestCase):
    WARNING = " WARNING: Finish time has been adjusted to"

    def setUp(self):
        self.case = CaseRun(EMPTY_PROGRAM, EMPTY_DIR)

    def tearDown(self):
        self.case.close()

    def test_finish_time_warning_is_in_the_log_while_the_run_goes_on(self):
        name = map_name(EMPTY_DIR)
        text = self.case.read(name)
        # A print step far beyond the finish time: the finish time is moved
        # to it, about two thousand million steps.
        lines = [" PRINT_STEP  = 1.0E5" if l.split("=")[0].strip() == "PRINT_STEP" else l
                 for l in text.splitlines()]
        self.case.write(name, "\n".join(lines) + "\n")
        self.case.write("answers.txt", "".join(a + "\n" for a in console_answers(EMPTY_DIR)))
        log = os.path.join(self.case.dir, "console.log")
        with open(os.path.join(self.case.dir, "answers.txt")) as answers, open(log, "w") as out:
            p = subprocess.Popen([EMPTY_PROGRAM], stdin=answers, stdout=out, stderr=subprocess.STDOUT,
                                 cwd=self.case.dir)
        try:
            found = False
            deadline = time.monotonic() + 120  # generous: the line comes before the first step
            while not found and p.poll() is None and time.monotonic() < deadline:
                time.sleep(0.05)
                with open(log) as f:
                    found = self.WARNING in f.read()
            running = p.poll() is None
        finally:
            p.kill()
            p.wait()
        with open(log) as f:
            seen = f.read()
        self.assertTrue(found, seen)
        self.assertTrue(running, seen)


if __name__ == "__main__":
    EMPTY_PROGRAM, EMPTY_DIR, CASE_PROGRAM, CASE_DIR = sys.argv[1:5]
    unittest.main(argv=sys.argv[:1], verbosity=2)
