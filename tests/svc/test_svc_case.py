"""The test case case-svc-bus (a supply behind its impedance feeding a bus
with a resistive load and the static var compensator) runs end to end from
its own case files, and a run resumed from a timed snapshot continues the
same waveforms.

Plain run: the run ends normally without warnings, every row is finite,
one stage per group is inserted after the command at 0.05 s (channel 4
goes from 1 to 2 and stays), and the inserted capacitance raises the bus
voltage: the largest bus voltage of the last cycle before the command lies
below that of the cycle 0.03 s after it.  The bus stays bounded, below
twice the 11.27 kV peak of the supply.

Resumed run: the procedure and tolerance of test_snapshot_runs.py (every
channel of the resumed run within 1e-12 of its scale of the first run's
rows), with the snapshot taken at step 1099, during the stage insertion
commanded at step 1000.

Usage: test_svc_case.py <case-svc-bus program> <its folder> <tests/cases folder>
"""

import math
import sys
import unittest

PROGRAM = None
CASE_DIR = None


class SvcBusCase(unittest.TestCase):
    def test_plain_run_inserts_a_stage_and_stays_near_the_supply(self):
        map_name, delt, print_step, finish, pgbs, _, _ = test_snapshot_runs.map_values(CASE_DIR)
        answers = console_answers(CASE_DIR)
        case = CaseRun(PROGRAM, CASE_DIR)
        self.addCleanup(case.close)
        code, out = case.run(answers, timeout=120)
        self.assertEqual(code, 0, out)
        self.assertNotIn("WARNING", out)
        self.assertNotIn("ERROR", out)
        rows = test_snapshot_runs.read_rows(case, "out_01.out")
        self.assertEqual(len(rows), round(finish / print_step) + 1)
        for row in rows:
            self.assertTrue(all(math.isfinite(v) for v in row), row)
        before = [r for r in rows if r[0] < 0.05 - 0.5 * delt]
        after = [r for r in rows if r[0] > 0.07]
        self.assertTrue(all(r[4] == 1.0 for r in before))
        self.assertTrue(all(r[4] == 2.0 for r in after))

        def peak(t0):
            return max(max(abs(r[1]), abs(r[3])) for r in rows if t0 <= r[0] < t0 + 1.0 / 60.0)

        self.assertLess(peak(0.05 - 1.0 / 60.0), peak(0.08))
        self.assertLess(max(max(abs(r[1]), abs(r[3])) for r in rows), 2.0 * 11.2677)

    def test_resumes_from_a_snapshot_during_a_stage_insertion(self):
        test_snapshot_runs.RunAndResume.check_resumed(self, PROGRAM, CASE_DIR, snap_step=1099)

    run_pair = None  # taken from test_snapshot_runs below


if __name__ == "__main__":
    PROGRAM, CASE_DIR = sys.argv[1], sys.argv[2]
    sys.path.insert(0, sys.argv[3])
    import test_snapshot_runs
    from case_run import CaseRun, console_answers
    SvcBusCase.run_pair = test_snapshot_runs.RunAndResume.run_pair
    unittest.main(argv=sys.argv[:1], verbosity=2)
