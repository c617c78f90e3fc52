"""case-two-source-tie runs end to end from its own case files with the
plain-run console answers of its folder; the powers and bus voltages it
reports agree with the phasor solution of its circuit, and a run resumed
from a timed snapshot continues the same waveforms.

Hand calculation.  Each source is an EMF of 345 kV line to line
(E = 345 sqrt(2/3) kV phase peak, e = E sin(w t + phase)) behind 0.1 ohm,
phase 0 for source 1 and -0.263719249976 rad for source 2.  Per phase the
circuit is two buses: bus 1 with load 1 (800 ohm + 1.0 H) and bus 2 with
load 2 (600 ohm), joined by the tie line (2.65 ohm + 0.1 H).  The
trapezoidal companion of an inductance L has, for a sine sampled every dt,
exactly the impedance j w' L with w' = (2/dt) tan(w dt/2), so the sampled
steady state is the phasor solution with the reactances taken at w'.  The
two nodal equations give V1, V2; the source currents into the buses are
I_k = (E_k - V_k)/0.1; for the balanced set the three-phase
P = 3/2 Re(V I*) and the source's reactive power
(ia (vb - vc) + ib (vc - va) + ic (va - vb))/sqrt 3 = 3/2 Im(V I*) are
constant, in MW and MVAr since the sources' base power is 1 MVA.

Tolerance: from 0.45 s on every sample within 1e-6 of its scale.  The
slowest natural mode, the tie line's L/R (about 38 ms), has died away to
below 1e-5 of the start by then, and the model's power lag (20 ms) has
settled on a constant.

Usage: test_source_tie.py <case program> <case folder>
"""

import cmath
import math
import sys
import unittest

import test_snapshot_runs
from case_run import CaseRun, console_answers

PROGRAM = None
CASE_DIR = None

DT = 50e-6
OMEGA = 2.0 * math.pi * 60.0
PEAK = 345.0 * math.sqrt(2.0 / 3.0)
PHASE2 = -0.263719249976
R_SOURCE = 0.1


def phasor_solution():
    w = 2.0 / DT * math.tan(OMEGA * DT / 2.0)
    y_source = 1.0 / R_SOURCE
    y_load1 = 1.0 / (800.0 + 1j * w * 1.0)
    y_load2 = 1.0 / 600.0
    y_tie = 1.0 / (2.65 + 1j * w * 0.1)
    e1 = PEAK
    e2 = PEAK * cmath.exp(1j * PHASE2)
    # [y11 -y_tie; -y_tie y22] [V1; V2] = [y_s E1; y_s E2]
    y11 = y_source + y_load1 + y_tie
    y22 = y_source + y_load2 + y_tie
    det = y11 * y22 - y_tie * y_tie
    b1, b2 = y_source * e1, y_source * e2
    v1 = (b1 * y22 + y_tie * b2) / det
    v2 = (y11 * b2 + y_tie * b1) / det
    i1 = (e1 - v1) / R_SOURCE
    i2 = (e2 - v2) / R_SOURCE
    p1, q1 = 1.5 * (v1 * i1.conjugate()).real, 1.5 * (v1 * i1.conjugate()).imag
    p2, q2 = 1.5 * (v2 * i2.conjugate()).real, 1.5 * (v2 * i2.conjugate()).imag
    return v1, (p1, q1), (p2, q2)


def sine(phasor, t):
    """Instantaneous value of the phasor of a sine (x = Im(X e^{jwt}))."""
    return (phasor * cmath.exp(1j * OMEGA * t)).imag


class TwoSourceTie(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        answers = console_answers(CASE_DIR)
        cls.case = CaseRun(PROGRAM, CASE_DIR)
        cls.code, cls.out = cls.case.run(answers, timeout=120)
        cls.rows = test_snapshot_runs.read_rows(cls.case, "out_01.out") if cls.case.exists("out_01.out") else []

    @classmethod
    def tearDownClass(cls):
        cls.case.close()

    def test_plain_run_ends_normally_with_its_output_files(self):
        self.assertEqual(self.code, 0, self.out)
        self.assertNotIn("ERROR", self.out)
        self.assertTrue(self.case.exists("out.inf"))
        self.assertEqual(len(self.rows), 5001)
        self.assertEqual(len(self.rows[0]), 8)

    def test_powers_against_the_phasor_solution(self):
        _, (p1, q1), (p2, q2) = phasor_solution()
        # The sensible direction: source 1 sends power over the tie and
        # source 2 receives more than its local load takes.
        self.assertGreater(p1, 800.0)
        self.assertLess(p2, -500.0)
        scale = max(abs(p1), abs(p2))
        for row in self.rows:
            if row[0] < 0.45:
                continue
            for channel, want in ((1, p2), (2, p1), (3, q2), (4, q1)):
                self.assertLess(abs(row[channel] - want), 1e-6 * scale,
                                "channel %d at %.4f s: %r, expected %r" % (channel, row[0], row[channel], want))

    def test_bus_voltages_against_the_phasor_solution(self):
        v1, _, _ = phasor_solution()
        for row in self.rows:
            if row[0] < 0.45:
                continue
            for k in range(3):
                want = sine(v1 * cmath.exp(-2j * math.pi * k / 3.0), row[0])
                self.assertLess(abs(row[5 + k] - want), 1e-6 * PEAK,
                                "channel %d at %.4f s: %r, expected %r" % (5 + k, row[0], row[5 + k], want))


class Resume(unittest.TestCase):
    """The procedure and tolerance of test_snapshot_runs.py."""

    run_pair = test_snapshot_runs.RunAndResume.run_pair
    check_resumed = test_snapshot_runs.RunAndResume.check_resumed

    def test_resumes_from_a_timed_snapshot(self):
        # In the middle of the settling transient, one step before a print
        # step.
        self.check_resumed(PROGRAM, CASE_DIR, round(0.05 / DT) - 1)


def load_tests(loader, tests, pattern):
    suite = unittest.TestSuite()
    for cls in (TwoSourceTie, Resume):
        suite.addTests(loader.loadTestsFromTestCase(cls))
    return suite


if __name__ == "__main__":
    PROGRAM, CASE_DIR = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1], verbosity=2)
