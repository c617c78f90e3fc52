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

Usage: test_fixture_case.py <fixture program> <fixture folder> <folder of case_run.py>
"""

import os
import sys
import unittest

PROGRAM = None
CASE_DIR = None
TOL = 1e-12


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

if __name__ == "__main__":
    PROGRAM, CASE_DIR = sys.argv[1], sys.argv[2]
    sys.path.insert(0, sys.argv[3])
    unittest.main(argv=sys.argv[:1], verbosity=2)
