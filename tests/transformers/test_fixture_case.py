"""The transformer fixture case run end to end from its case files: a
wye-delta bank of three single-phase transformers (the second and third
given as copy records), its magnetising branch and a saturating UMEC
transformer (switched on from the start), run from the data files with a timed snapshot half way and
resumed from that snapshot.

The resumed run must continue the same waveforms: each of its rows equals
the first run's row at the same time within 1e-12 of that channel's
largest magnitude (for the current the UMEC core injects, of the winding
currents it is computed from).  In both runs the current balance of delta node a
holds: the line current formed from the winding currents of the first and
third transformer, TWCUR(2, t3) - TWCUR(2, t1), plus the magnetising
current injected there equals the load current of that node.

Values of its snapshot that a start from data would refuse, or that make
the network solution not finite, end the resumed run naming the snapshot.

Usage: test_fixture_case.py <fixture program> <fixture folder> <folder of case_run.py>
"""

import os
import sys
import unittest

PROGRAM = None
CASE_DIR = None
TOL = 1e-12
ABORT = " ERROR: Abnormal termination of KORVA by "


def read_rows(case, name):
    lines = case.read(name).splitlines()
    return [[float(v) for v in line.split()] for line in lines[1:]]


class FixtureRun(unittest.TestCase):
    MAP = "fixture.map"
    DELT = 50e-6
    FINISH = 0.06
    SNAP_STEP = 599  # one step before a print step

    @classmethod
    def setUpClass(cls):
        from case_run import CaseRun
        cls.case = CaseRun(PROGRAM, CASE_DIR)
        cls.ts = cls.SNAP_STEP * cls.DELT
        cls.full_code, cls.full_out = cls.case.run(
            ["0", "1", repr(cls.ts), "snap", cls.MAP, "1", "1", "full", "0"], timeout=120)
        cls.res_code, cls.res_out = cls.case.run(
            ["1", "0", "0", "1", "1", "res", "0", "snap", repr(cls.FINISH - cls.ts), "7"], timeout=120)

    @classmethod
    def tearDownClass(cls):
        cls.case.close()

    def test_runs_end_normally(self):
        self.assertEqual(self.full_code, 0, self.full_out)
        self.assertNotIn("ERROR", self.full_out)
        self.assertRegex(self.full_out, r"Snapshot: Time: .*File: snap\.snp")
        self.assertEqual(self.res_code, 0, self.res_out)
        self.assertNotIn("ERROR", self.res_out)
        self.assertIn("Reading data for snap file: snap", self.res_out)

    def test_resumed_run_continues_the_waveforms(self):
        full = read_rows(self.case, "full_01.out")
        resumed = read_rows(self.case, "res_01.out")
        after = [row for row in full if row[0] > self.ts + 0.5 * self.DELT]
        self.assertEqual(len(resumed), len(after))
        for c in range(1, 8):
            scale = max(abs(row[c]) for row in after)
            self.assertGreater(scale, 0.0, "channel %d is zero throughout" % c)
            if c == 4:
                # The injected current is a small difference of currents of
                # about 0.1 kA, which the snapshot's sixteen digits carry
                # to their last place: the bound is taken on their scale.
                scale = max(scale, 0.1)
            for got, want in zip(resumed, after):
                self.assertAlmostEqual(got[0], want[0], delta=TOL * self.FINISH)
                self.assertLessEqual(abs(got[c] - want[c]), TOL * scale,
                                     "channel %d at t = %.6f s: %r, the first run gave %r"
                                     % (c, want[0], got[c], want[c]))

    def test_current_balance_of_delta_node_a(self):
        for name in ("full_01.out", "res_01.out"):
            rows = read_rows(self.case, name)
            scale = max(abs(row[6]) for row in rows)
            self.assertGreater(scale, 0.1)
            for row in rows:
                self.assertLessEqual(abs(row[1] + row[7] - row[6]), 1e-9 * scale, "%s at t = %.6f s" % (name, row[0]))

    def test_umec_core_saturates_near_its_flux_peaks_only(self):
        rows = read_rows(self.case, "full_01.out")
        late = [row[4] for row in rows if row[0] > 0.04]
        # The flux passes the knee (1.2 T of about 1.5 T at the peak) twice
        # a period: the core injects there and nothing near the flux zeros.
        self.assertGreater(max(late), 0.0)
        self.assertLess(min(late), 0.0)
        self.assertGreater(sum(1 for x in late if x == 0.0), 10)

class DamagedSnapshotValues(unittest.TestCase):
    """Values of the fixture's snapshot that a start from data would refuse,
    or that give a network solution that is not finite: each ends the
    resumed run with exit 2 and a message that names the snapshot.  The
    limb area and length of the UMEC core (transformer 4) are refused at
    reading, as the transformer reader refuses them (its companion
    conductances are not finite); a companion conductance of transformer 1,
    which no start from data reads, ends the run at its first solution."""

    MAP = "fixture.map"

    def test_each_value_ends_the_run_naming_the_snapshot(self):
        from case_run import CaseRun
        case = CaseRun(PROGRAM, CASE_DIR)
        self.addCleanup(case.close)
        code, out = case.run(["0", "1", "0.01", "snap", self.MAP, "1", "0", "0"], timeout=120)
        self.assertEqual(code, 0, out)
        snap = case.read("snap.snp").split("\n")
        first = snap.index(" !*** TRANSFORMER DATA") + 1
        # Each record of these two-winding transformers takes 33 lines: its
        # core data on the 11th, the first column of TRCV on the 27th.
        self.assertEqual(snap[first + 3 * 33].split(), ["2", "-1"])
        core = first + 3 * 33 + 10
        self.assertEqual(snap[core].split()[:2], [".40000000000000002", "3.0000000000000000"])
        trcv = first + 26
        damaged = " Snapshot file damaged while reading: transformer 4, UMEC core\n"
        not_finite = " the companion conductances of its linear admittance are not finite"
        at_reading = [" Data file name: bad.snp", ABORT + "READSNP"]
        for row, word, value, says in [
                (core, 0, "1e300", [damaged, not_finite, " UMLA = 1e+300, UMLL = 3,"] + at_reading),
                (core, 1, "1e-300", [damaged, not_finite, " UMLA = 0.4, UMLL = 1e-300,"] + at_reading),
                (trcv, 0, "1e308", [" ERROR: The network solution is not finite\n",
                                    "\n The run resumed from snapshot file bad.snp\n", ABORT + "INTSOLVI"])]:
            with self.subTest(value=value):
                lines = list(snap)
                words = lines[row].split()
                words[word] = value
                lines[row] = " " + "  ".join(words)
                case.write("bad.snp", "\n".join(lines))
                code, out = case.run(["1", "0", "0", "1", "0", "0", "bad", "0.01"], timeout=120)
                self.assertEqual(code, 2, out)
                for text in says:
                    self.assertIn(text, out)


if __name__ == "__main__":
    PROGRAM, CASE_DIR = sys.argv[1], sys.argv[2]
    sys.path.insert(0, sys.argv[3])
    unittest.main(argv=sys.argv[:1], verbosity=2)
