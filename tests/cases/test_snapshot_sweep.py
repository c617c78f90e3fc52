"""Runs resumed from snapshots taken at every step around switching events,
and the step a snapshot time falls on, with the case programs run from
their own case files on the console.

Sweep.  For each row below, one run from the data files is the reference
(every step printed, up to TAIL steps past the window); then, for every
step s of the window, a run takes a snapshot at s and a second run resumes
from it for TAIL steps.  The resumed rows must be those of the reference at
the same steps, every channel within 1e-12 of that channel's scale (its
largest magnitude in the reference run).  The windows hold what a step
leaves to the next one: a breaker closing and the factorisation that
follows (the chatter half step of the next step), arresters changing
segment, valves and thyristors switching, the lines' injections of the
step before, the chatter counts.  Two rows change how the snapshots are
taken: in the last run of a two-run study (whose runs read the case
anew), and with ideal breaker poles (SHORT_CIRCUIT = 1.0, a subsystem with
ideal branches).

Snapshot times.  A snapshot is taken at the step nearest its time, the
later one when the time lies half-way between two steps (the first step
past the snapshot time less half a step): on a step, just beside it,
half-way between two steps and just beside that; incremental snapshots
every two and a half steps; a snapshot time that the run never reaches is
said on the console.

Older snapshots.  A snapshot written before the snapshot carried the
step-continuation record (and with 16 significant digits) still resumes:
case-breaker-energisation at step 100 (fixtures/, with the rows that the
run that wrote it printed after it).

Usage: test_snapshot_sweep.py (<case program> <case folder>)...
"""

import concurrent.futures
import os
import re
import sys
import unittest

from case_run import CaseRun

PROGRAMS = {}  # case name -> (program, case folder)
FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures")

TOL = 1e-12
TAIL = 60

# case, first and last snapshot step, what happens in the window, and how
# the runs differ from the case's own: map parameters set ("map") or the
# number of runs of the study that takes the snapshots ("runs").
SWEEPS = [
    ("case-breaker-energisation", 0, 16, "the breaker closes on step 1; the waves run along the line"),
    ("case-arrester-energisation", 0, 40, "the breaker closes; the arresters change segment in the first surge"),
    ("case-preinsertion-breaker", 995, 1006, "the main contacts are ordered closed (0.05 s)"),
    ("case-arrester-switching", 2082, 2100, "the line breaker closes at the voltage peak; the arrester clamps"),
    ("case-twelve-pulse-rectifier", 4998, 5008, "valves switch (0.2502 s)"),
    ("case-thyristor-pair", 146, 154, "the thyristor of the positive half-cycle is fired (step 150)"),
    ("case-thyristor-pair", 266, 274, "it stops conducting at its current zero"),
    ("case-breaker-energisation", 9, 11, "the waves run along the line; a two-run study", {"runs": 2}),
    ("case-breaker-energisation", 38, 42, "the waves run along the line; ideal breaker poles",
     {"map": {"SHORT_CIRCUIT": "1.0"}}),
]


def read_rows(case, name):
    """Rows of an output data file (title line dropped) as lists of floats."""
    return [[float(v) for v in line.split()] for line in case.read(name).splitlines()[1:]]


class CaseCopy:
    """A case's files in a scratch folder, its map file set to print every
    step and to finish at step `last`, with the PARAMETERS: lines of
    `parameters` (name -> value) added."""

    def __init__(self, name, last=None, parameters=None):
        program, folder = PROGRAMS[name]
        self.case = CaseRun(program, folder)
        self.map = next(n for n in os.listdir(self.case.dir) if n.endswith(".map"))
        text = self.case.read(self.map)
        self.delt = float(re.search(r"TIME_STEP\s*=\s*(\S+)", text).group(1))
        self.pgbs = int(re.search(r"PGBS\s*=\s*(\d+)", text).group(1))
        if last is not None:
            text = re.sub(r"(FINISH_TIME\s*=\s*)\S+", r"\g<1>%r" % (last * self.delt), text)
        text = re.sub(r"(PRINT_STEP\s*=\s*)\S+", r"\g<1>%r" % self.delt, text)
        for k, v in (parameters or {}).items():
            text = text.replace("PARAMETERS:\n", "PARAMETERS:\n %s = %s\n" % (k, v), 1)
        self.case.write(self.map, text)

    def run(self, answers):
        return self.case.run(answers, timeout=120)

    def data_run(self, output=None, snapshot=None, runs=1):
        """A run (or a study of `runs` runs) from the data files; `snapshot`
        = (kind, time, name)."""
        answers = ["0"]
        answers += ["0"] if snapshot is None else [snapshot[0], repr(snapshot[1]), snapshot[2]]
        answers += [self.map, str(runs)]
        answers += ["0"] if output is None else ["1", output]
        return self.run(answers + ["0"])

    def resume(self, snapshot, steps, output):
        """A run resumed from `snapshot` for `steps` steps, its output time
        the run time."""
        return self.run(["1", "0", "0", "1", "1", output, "0", snapshot, repr(steps * self.delt), str(self.pgbs)])

    def snapshot_step(self, name):
        return int(re.search(r"SNAP_IIISNP\s*=\s*(\d+)", self.case.read(name)).group(1))

    def close(self):
        self.case.close()


class Sweep(unittest.TestCase):
    def resumed_from_every_step(self, name, first, last, how):
        """For each step s of first..last: (s, the worst deviation of a
        resumed row from the reference, relative to the channel's scale,
        and where)."""
        c = CaseCopy(name, last + TAIL, how.get("map"))
        self.addCleanup(c.close)
        code, out = c.data_run(output="ref")
        self.assertEqual(code, 0, out)
        reference = read_rows(c.case, "ref_01.out")
        scale = [max(abs(row[k]) for row in reference) for k in range(len(reference[0]))]

        def one(s):
            # (A snapshot time of 0 asks for the snapshot at the run's end.)
            t = s * c.delt if s > 0 else 0.25 * c.delt
            code, out = c.data_run(snapshot=("1", t, "s%d" % s), runs=how.get("runs", 1))
            if code != 0 or not c.case.exists("s%d.snp" % s):
                return s, None, "no snapshot: %s" % out[-400:]
            if c.snapshot_step("s%d.snp" % s) != s:
                return s, None, "snapshot of step %d" % c.snapshot_step("s%d.snp" % s)
            code, out = c.resume("s%d" % s, TAIL, "r%d" % s)
            if code != 0:
                return s, None, "resume: %s" % out[-400:]
            rows = read_rows(c.case, "r%d_01.out" % s)
            want = reference[s + 1:s + 1 + TAIL]
            if len(rows) != TAIL or [r[0] for r in rows] != [r[0] for r in want]:
                return s, None, "resumed rows at other times"
            worst, where = 0.0, ""
            for got, ref in zip(rows, want):
                for k in range(1, len(ref)):
                    d = abs(got[k] - ref[k])
                    e = d / scale[k] if scale[k] > 0.0 else (0.0 if d == 0.0 else float("inf"))
                    if e > worst:
                        worst, where = e, "channel %d at t = %.8g: %r, uninterrupted %r" % (k, ref[0], got[k], ref[k])
            return s, worst, where

        # As many runs at once as the processors this test may use.
        with concurrent.futures.ThreadPoolExecutor(max_workers=len(os.sched_getaffinity(0))) as pool:
            return list(pool.map(one, range(first, last + 1)))

    def test_resumed_runs_continue_the_uninterrupted_run(self):
        for name, first, last, what, *how in SWEEPS:
            with self.subTest(case=name, window=(first, last), what=what):
                for s, worst, where in self.resumed_from_every_step(name, first, last, how[0] if how else {}):
                    self.assertIsNotNone(worst, "snapshot at step %d: %s" % (s, where))
                    self.assertLessEqual(worst, TOL, "snapshot at step %d: %s" % (s, where))


class SnapshotTimes(unittest.TestCase):
    def test_a_snapshot_falls_on_the_nearest_step_the_later_one_half_way(self):
        d = 50e-6  # case-breaker-energisation's step
        rows = [
            # case, snapshot time, the step it falls on
            ("case-breaker-energisation", 5 * d, 5),
            ("case-breaker-energisation", 5 * d + 1e-9, 5),
            ("case-breaker-energisation", 5 * d - 1e-9, 5),
            ("case-breaker-energisation", 5.5 * d, 6),
            ("case-breaker-energisation", 5.5 * d - 1e-9, 5),
            ("case-breaker-energisation", 5.5 * d + 1e-9, 6),
            ("case-breaker-energisation", 0.9 * d, 1),
            ("case-breaker-energisation", 0.4 * d, 0),
            # Half-way between steps 17472 and 17473 at 20 us (just below
            # it in the double: rounding must not move it).
            ("case-diode-bridge", 0.34945000000000004, 17473),
        ]
        for name, t, step in rows:
            with self.subTest(case=name, time=t):
                c = CaseCopy(name, step + 2)
                self.addCleanup(c.close)
                code, out = c.data_run(snapshot=("1", t, "snap"))
                self.assertEqual(code, 0, out)
                self.assertRegex(out, r"Snapshot: Time: .*File: snap\.snp")
                self.assertEqual(c.snapshot_step("snap.snp"), step)

    def test_incremental_snapshots_every_two_and_a_half_steps(self):
        c = CaseCopy("case-breaker-energisation", 11)
        self.addCleanup(c.close)
        code, out = c.data_run(snapshot=("-2", 2.5 * c.delt, "inc"))
        self.assertEqual(code, 0, out)
        # 2.5, 5, 7.5 and 10 steps: the half-way times on the later step.
        self.assertEqual([c.snapshot_step("inc_%02d.snp" % k) for k in (1, 2, 3, 4)], [3, 5, 8, 10])
        self.assertFalse(c.case.exists("inc_05.snp"))
        self.assertNotIn("No snapshot was written", out)

    def test_a_snapshot_the_run_does_not_reach_is_said(self):
        c = CaseCopy("case-breaker-energisation", 12)
        self.addCleanup(c.close)
        code, out = c.data_run(snapshot=("1", 20 * c.delt, "late"))
        self.assertEqual(code, 0, out)
        self.assertFalse(c.case.exists("late.snp"))
        self.assertIn("Warning: No snapshot was written: the run ended at T =", out)
        self.assertIn("before the snapshot time asked for,", out)


class OlderSnapshot(unittest.TestCase):
    def test_a_snapshot_of_the_earlier_format_resumes(self):
        c = CaseCopy("case-breaker-energisation")
        self.addCleanup(c.close)
        with open(os.path.join(FIXTURES, "breaker-energisation-step100.snp")) as f:
            c.case.write("before.snp", f.read())
        with open(os.path.join(FIXTURES, "breaker-energisation-steps101-160.out")) as f:
            want = [[float(v) for v in line.split()] for line in f.read().splitlines()]
        code, out = c.resume("before", len(want), "res")
        self.assertEqual(code, 0, out)
        self.assertIn("THIS CASE WILL START AT T =", out)
        got = read_rows(c.case, "res_01.out")
        self.assertEqual(len(got), len(want))
        for k in range(1, len(want[0])):
            scale = max(abs(row[k]) for row in want)
            for g, w in zip(got, want):
                self.assertAlmostEqual(g[0], w[0], delta=1e-12)
                self.assertLessEqual(abs(g[k] - w[k]), TOL * scale, "channel %d at t = %.6f" % (k, w[0]))


if __name__ == "__main__":
    args = sys.argv[1:]
    for program, folder in zip(args[0::2], args[1::2]):
        PROGRAMS[os.path.basename(os.path.normpath(folder))] = (program, folder)
    unittest.main(argv=sys.argv[:1], verbosity=2)
