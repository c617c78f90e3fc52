"""Snapshots and multiple runs of the case programs, run from their own case
files with the answers piped to the console dialogue.

Run and resume.  A run from the data files to its finish time T writes one
timed snapshot at the end of step s; a second run picks that snapshot up
and runs on to T.  The resumed run must continue the same waveforms: its
output rows are those of the first run after the snapshot, at the same
times, and every channel agrees within 1e-12 of that channel's largest
magnitude over the compared rows (a bound relative to the channel's scale,
since a value relative to itself means nothing at a zero crossing; the
output files print 14 significant digits, so the bound leaves room for
their rounding and nothing else).

The resumed run is answered "0" at the relabel question: its output time
stays the run time (step times NSTEP * DELT), so its rows line up with the
first run's without any shift.  A resumed run prints its first step and
then every print interval counted from it, so the snapshot step s is chosen
one step before a print step of the first run; its run length is T - Ts, so
that both runs end on the same step.  Answered "1", the same rows come out
with the time counted from the snapshot.

case-three-phase-power: snapshot at step 1999 (about half way, in the
steady state after the source ramp); case-breaker-energisation: snapshot
at step 100, 5 ms after the breaker closed onto the line, in the middle of
the energisation transient, with the breaker model's state, the switch
states and the waves in the line's buffers all to be carried over.

Multiple runs.  A three-run study of case-three-phase-power, from a copy of
its case files whose map file selects three of its six channels (MPGBS:):
runs 1 and 2 write only the selected channels into out_r00001.inf /
out_r00001_01.out and out_r00002.inf / out_r00002_01.out; run 3, the last,
writes every channel into out.inf / out_01.out.  Every run starts from the
data files, so the runs are the same simulation and each selected column
of the earlier runs equals its channel's column in the last run's file.

Usage: test_snapshot_runs.py <case-three-phase-power program> <its folder>
                             <case-breaker-energisation program> <its folder>
"""

import os
import re
import sys
import unittest

from case_run import CaseRun

THREE_PHASE = None  # (program, case folder)
BREAKER = None

TOL = 1e-12
CORRUPT = "Storage Pointers have become Corrupt"


def map_values(case_dir):
    """(map file name, TIME_STEP, PRINT_STEP raised to TIME_STEP,
    FINISH_TIME, PGBS, PGBList lines, TITLE) from the case's map file."""
    name = next(n for n in os.listdir(case_dir) if n.endswith(".map"))
    with open(os.path.join(case_dir, name)) as f:
        lines = f.read().splitlines()
    values = {}
    for line in lines:
        m = re.match(r"\s*(\w+)\s*=\s*([-+.\dEe]+)\s*$", line)
        if m:
            values[m.group(1)] = float(m.group(2))
    title = next(re.match(r"\s*TITLE\s*=\s*'(.*)'", line).group(1) for line in lines
                 if re.match(r"\s*TITLE\s*=", line))
    start = lines.index("PGBList:") + 1
    pgbs = int(values["PGBS"])
    return (name, values["TIME_STEP"], max(values["PRINT_STEP"], values["TIME_STEP"]), values["FINISH_TIME"],
            pgbs, lines[start:start + pgbs], title)


def snapshot_list(text, name):
    """The values of the snapshot's storage list `name` (STOR, STOI, ...) as
    numbers, slot 1 first."""
    lines = text.split("\n")
    first, end = _list_lines(lines, name)
    return [float(v) for line in lines[first:end] for v in line.split()]


def with_slots(text, name, slots):
    """The snapshot text with slots of its storage list `name` set: `slots`
    maps a slot number (from 1) to the text of its new value."""
    lines = text.split("\n")
    first, end = _list_lines(lines, name)
    values = [v for line in lines[first:end] for v in line.split()]
    for k, v in slots.items():
        values[k - 1] = v
    rows = [" " + "  ".join(values[i:i + 8]) for i in range(0, len(values), 8)]
    return "\n".join(lines[:first] + rows + lines[end:])


def _list_lines(lines, name):
    """The lines [first, end) that hold the values of the storage list
    `name` (after its " !NAME: n" line, up to the next comment line)."""
    head = next(i for i, line in enumerate(lines) if line.strip().startswith("!%s:" % name))
    end = head + 1
    while not lines[end].lstrip().startswith("!"):
        end += 1
    return head + 1, end


def read_rows(case, name):
    """Rows of an output data file (title line dropped) as lists of floats."""
    lines = case.read(name).splitlines()
    return [[float(v) for v in line.split()] for line in lines[1:]]


class RunAndResume(unittest.TestCase):
    def run_pair(self, program, case_dir, snap_step):
        """The run with the snapshot and the runs resumed from it (relabel 0
        and 1); returns (full rows, resumed rows, relabelled rows, Ts, DELT,
        T)."""
        map_name, delt, _, finish, pgbs, _, _ = map_values(case_dir)
        ts = snap_step * delt
        case = CaseRun(program, case_dir)
        self.addCleanup(case.close)

        full = ["0", "1", repr(ts), "snap", map_name, "1", "1", "full", "0"]
        code, out = case.run(full, timeout=120)
        self.assertEqual(code, 0, out)
        self.assertIn("Snapshot: Time:", out)
        self.assertRegex(out, r"Snapshot: Time: .*File: snap\.snp")
        self.assertTrue(case.exists("snap.snp"))

        resumed = {}
        for relabel in ("0", "1"):
            answers = ["1", "0", relabel, "1", "1", "res" + relabel, "0", "snap", repr(finish - ts), str(pgbs)]
            code, out = case.run(answers, timeout=120)
            self.assertEqual(code, 0, out)
            self.assertNotIn(CORRUPT, out)
            self.assertNotIn("ERROR", out)
            self.assertIn("Reading data for snap file: snap", out)
            self.assertIn("THIS CASE WILL START AT T =", out)
            self.assertEqual(case.read("res%s.inf" % relabel), case.read("full.inf"))
            resumed[relabel] = read_rows(case, "res%s_01.out" % relabel)
        return read_rows(case, "full_01.out"), resumed["0"], resumed["1"], ts, delt, finish

    def check_resumed(self, program, case_dir, snap_step, looser=None):
        """`looser` maps a channel to a larger bound than TOL, relative to
        its scale."""
        full, resumed, relabelled, ts, delt, finish = self.run_pair(program, case_dir, snap_step)
        after = [row for row in full if row[0] > ts + 0.5 * delt]
        # Relabel 0: the same times as the first run, from the step after
        # the snapshot to the finish time.
        self.assertEqual(len(resumed), len(after))
        self.assertAlmostEqual(resumed[0][0], ts + delt, delta=TOL * finish)
        self.assertAlmostEqual(resumed[-1][0], finish, delta=TOL * finish)
        for got, want in zip(resumed, after):
            self.assertAlmostEqual(got[0], want[0], delta=TOL * finish)
            self.assertEqual(len(got), len(want))
        channels = len(after[0]) - 1
        for c in range(1, channels + 1):
            scale = max(abs(row[c]) for row in after)
            self.assertGreater(scale, 0.0, "channel %d is zero throughout" % c)
            tol = (looser or {}).get(c, TOL)
            for got, want in zip(resumed, after):
                self.assertLessEqual(abs(got[c] - want[c]), tol * scale,
                                     "channel %d at t = %.6f s: %r, the first run gave %r"
                                     % (c, want[0], got[c], want[c]))
        # Relabel 1: the same rows, time counted from the snapshot.
        self.assertEqual(len(relabelled), len(resumed))
        for got, want in zip(relabelled, resumed):
            self.assertAlmostEqual(got[0] + ts, want[0], delta=TOL * finish)
            self.assertEqual(got[1:], want[1:])

    def test_three_phase_power_resumes_in_the_steady_state(self):
        self.check_resumed(*THREE_PHASE, snap_step=1999)

    def test_breaker_energisation_resumes_during_the_energisation(self):
        self.check_resumed(*BREAKER, snap_step=100)


class ValuesWrittenOtherwise(unittest.TestCase):
    """A snapshot's values may be written in any form a list-directed read
    takes: the complex STORC value of case-three-phase-power's snapshot
    written with a repeat count, or as a null value after one, resumes the
    run exactly as the snapshot written by the program (output files the
    same byte for byte)."""

    def test_a_complex_value_with_a_repeat_count_resumes_as_written_out(self):
        program, case_dir = THREE_PHASE
        map_name, delt, _, _, pgbs, _, _ = map_values(case_dir)
        case = CaseRun(program, case_dir)
        self.addCleanup(case.close)
        code, out = case.run(["0", "1", repr(199 * delt), "snap", map_name, "1", "0", "0"], timeout=120)
        self.assertEqual(code, 0, out)
        written = case.read("snap.snp")
        storc = " (   .0000000000000000    ,   .0000000000000000    )\n"
        self.assertEqual(written.count(storc), 1)
        outputs = {}
        for name, value in [("written", None), ("spaced", " ( .0 , .0 )\n"), ("counted", " 1*(0.,0.)\n"),
                            ("null", " 1*\n")]:
            with self.subTest(storc=value):
                if value is not None:
                    case.write(name + ".snp", written.replace(storc, value))
                snapshot = "snap" if value is None else name
                answers = ["1", "0", "0", "1", "1", name, "0", snapshot, repr(200 * delt), str(pgbs)]
                code, out = case.run(answers, timeout=120)
                self.assertEqual(code, 0, out)
                self.assertNotIn("damaged", out)
                outputs[name] = (case.read(name + ".inf"), case.read(name + "_01.out"))
        self.assertEqual(len(outputs), 4)
        for name in ("spaced", "counted", "null"):
            self.assertEqual(outputs[name], outputs["written"], name)


class MultipleRuns(unittest.TestCase):
    SELECTED = [6, 4, 5]  # Va, Pa, Ia

    @classmethod
    def setUpClass(cls):
        program, case_dir = THREE_PHASE
        cls.map_name, _, cls.print_step, cls.finish, cls.pgbs, cls.descriptions, cls.title = map_values(case_dir)
        cls.case = CaseRun(program, case_dir)
        text = cls.case.read(cls.map_name)
        assert "MPGBS:" not in text, "the test adds its own channel selection"
        selected = " %d %s\n" % (len(cls.SELECTED), " ".join(str(k) for k in cls.SELECTED))
        cls.case.write(cls.map_name, text.replace("PGBList:", "MPGBS:\n" + selected + "PGBList:", 1))
        cls.code, cls.out = cls.case.run(["0", "0", cls.map_name, "3", "1", "out", "0"], timeout=120)

    @classmethod
    def tearDownClass(cls):
        cls.case.close()

    def test_three_runs_and_each_run_s_files_in_the_summary(self):
        self.assertEqual(self.code, 0, self.out)
        self.assertNotIn(CORRUPT, self.out)
        for k in (1, 2, 3):
            self.assertIn("=> KORVA Run #     %d of     3 Started..." % k, self.out)
            self.assertIn("=> Completed run #     %d of     3" % k, self.out)
        reported = re.findall(r"Output file: (\S+)", self.out)
        self.assertEqual(reported, ["out_r00001_01.out", "out_r00002_01.out", "out_01.out"])
        self.assertFalse(self.case.exists("out_r00003.inf"))
        self.assertFalse(self.case.exists("out_r00003_01.out"))

    def test_earlier_runs_describe_the_selected_channels(self):
        # Line i: the first 15 characters of description i (the column's
        # own label) and the rest of the selected channel's description.
        want = [(self.descriptions[i][:15] + self.descriptions[k - 1][15:]).rstrip()
                for i, k in enumerate(self.SELECTED)]
        for run in (1, 2):
            self.assertEqual(self.case.read("out_r%05d.inf" % run).splitlines(), want)
        self.assertEqual(self.case.read("out.inf").splitlines(), [d.rstrip() for d in self.descriptions])

    def test_columns_of_every_run(self):
        steps = round(self.finish / self.print_step)
        last = read_rows(self.case, "out_01.out")
        self.assertEqual(len(last), steps + 1)
        self.assertTrue(all(len(row) == 1 + self.pgbs for row in last))
        for run in (1, 2):
            name = "out_r%05d_01.out" % run
            self.assertEqual(self.case.read(name).splitlines()[0].rstrip(), self.title)
            rows = read_rows(self.case, name)
            self.assertEqual(len(rows), steps + 1)
            for row, full in zip(rows, last):
                self.assertEqual(len(row), 1 + len(self.SELECTED))
                self.assertEqual(row[0], full[0])
                self.assertEqual(row[1:], [full[k] for k in self.SELECTED])
        # The selection is not trivial: the selected channels differ.
        self.assertNotEqual([r[6] for r in last], [r[4] for r in last])


if __name__ == "__main__":
    THREE_PHASE = (sys.argv[1], sys.argv[2])
    BREAKER = (sys.argv[3], sys.argv[4])
    unittest.main(argv=sys.argv[:1], verbosity=2)
