"""The console dialogue of a case program, answered through a pipe:
retries, the restart after the third bad answer, the end after the fourth,
".dat"/".dta" turned into ".map", and the end of the input counted as a bad
answer (never an endless wait)."""

import sys
import unittest

from case_run import CaseRun

PROGRAM = None
CASE_DIR = None

NON_VALID = " **** NON-VALID RESPONSE ****"
TRY_AGAIN = " **** PLEASE TRY AGAIN ****"
LAST_CHANCE = " **** THIS IS YOUR LAST CHANCE! ****"
SORRY = " **** SORRY, MAXIMUM OF FOUR ATTEMPTS ALLOWED ****"
ABORTED = " ERROR: Abnormal termination of KORVA by OUTMSG"

# Data start, no snapshot, the map file, one run, no output file, no plot.
PLAIN = ["0", "0", "case-empty.map", "1", "0", "0"]


class ConsoleDialogue(unittest.TestCase):
    def setUp(self):
        self.case = CaseRun(PROGRAM, CASE_DIR)

    def tearDown(self):
        self.case.close()

    def run_case(self, answers):
        return self.case.run(answers)

    def test_plain_run(self):
        code, out = self.run_case(PLAIN)
        self.assertEqual(code, 0, out)
        self.assertIn("         Input file: case-empty.map", out)
        self.assertNotIn(NON_VALID, out)

    def test_bad_answer_repeats_the_question(self):
        code, out = self.run_case(["x"] + PLAIN)
        self.assertEqual(code, 0, out)
        self.assertEqual(out.count(NON_VALID), 1)
        self.assertEqual(out.count(TRY_AGAIN), 1)
        self.assertEqual(out.count("IS CASE STARTING FROM DATA INPUT OR SNAPSHOT?"), 2)

    def test_out_of_range_answers_are_bad(self):
        # 20000 runs, then a plot answer of 2.
        answers = ["0", "0", "case-empty.map", "20000", "1", "0", "2", "0"]
        code, out = self.run_case(answers)
        self.assertEqual(code, 0, out)
        self.assertEqual(out.count(NON_VALID), 2)

    def test_third_bad_answer_restarts_the_dialogue(self):
        code, out = self.run_case(["x", "0", "y", "0", "case-empty.map", "z"] + PLAIN)
        self.assertEqual(code, 0, out)
        self.assertEqual(out.count(NON_VALID), 3)
        self.assertEqual(out.count(LAST_CHANCE), 1)
        # The third bad answer came at the number of runs; the dialogue starts
        # again with the first question.
        after = out[out.index(LAST_CHANCE):]
        self.assertIn("IS CASE STARTING FROM DATA INPUT OR SNAPSHOT?", after)

    def test_fourth_bad_answer_ends_the_run(self):
        code, out = self.run_case(["x", "x", "x", "x"])
        self.assertNotEqual(code, 0)
        self.assertEqual(out.count(NON_VALID), 4)
        self.assertEqual(out.count(TRY_AGAIN), 3)
        self.assertIn(SORRY, out)
        self.assertIn(ABORTED, out)

    def test_end_of_input_counts_as_bad_answers(self):
        code, out = self.run_case(None)
        self.assertNotEqual(code, 0)
        self.assertIn(SORRY, out)
        code, out = self.run_case(["0", "0"])  # input ends at the map file name
        self.assertNotEqual(code, 0)
        self.assertIn(SORRY, out)

    def test_data_file_name_is_taken_as_the_map_file(self):
        for ending in (".dat", ".dta"):
            answers = ["0", "0", "case-empty" + ending, "1", "0", "0"]
            code, out = self.run_case(answers)
            self.assertEqual(code, 0, out)
            self.assertIn(" Warning: case-empty" + ending + " has been interpreted as", out)
            self.assertIn("      >>> case-empty.map <<<", out)

    def test_capital_ending_is_not_changed_and_a_missing_map_is_a_miss(self):
        answers = ["0", "0", "case-empty.DAT", "case-empty.map", "1", "0", "0"]
        code, out = self.run_case(answers)
        self.assertEqual(code, 0, out)
        self.assertNotIn("has been interpreted as", out)
        self.assertIn(" **** INPUT FILE case-empty DOES NOT EXIST! ****", out)

    def test_snapshot_answer_five_means_one_snapshot(self):
        # A snapshot at 0.005 s; the run writes it (or names it at the end).
        answers = ["0", "5", "0.005", "snapfile", "case-empty.map", "1", "0", "0"]
        code, out = self.run_case(answers)
        self.assertNotIn(NON_VALID, out)
        self.assertIn("ENTER FILENAME FOR END OF RUN SNAPSHOT:", out)


if __name__ == "__main__":
    PROGRAM, CASE_DIR = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1], verbosity=2)
