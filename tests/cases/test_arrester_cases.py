"""The two arrester case programs run end to end from their own case files
(map file, Main.dta, console answers); their clamped overvoltages, steady
states and the arrester's energy are held against hand calculations of
their circuits, and each resumes from a snapshot taken after its first
breaker operation.

case-arrester-switching (phase A of a 345 kV source, 1 ohm + 31.6 mH,
energises an unloaded 100 km line of three pi sections through a breaker at
0.1042 s, the peak of its voltage; an arrester with the built-in curve at
276 kV base stands at the open end; a reactor, 8.4 H with 8 ohm, follows at
0.21 s and a load, 500 ohm + 1 H, at 0.5 s):
  - before the breaker closes, the open end is charged only through the
    breaker's 1 Mohm: from rest it reaches at most twice the amplitude of
    that circuit's steady state (phasor calculation below);
  - closing at the source peak onto the uncharged line, the open end would
    swing to about twice its steady-state amplitude (phasor calculation:
    about 286 kV, so about 570 kV); the arrester conducts 0.1 kA at
    469.2 kV and 2.8 kA at 537.6 kV, so the clamped peak lies between those
    two voltages;
  - with the reactor on (0.45 to 0.5 s) and with the load on as well
    (0.55 to 0.6 s) the open end's peak is the phasor amplitude of the
    circuit within 1 % (the arrester on its first segment, 303.6 kohm,
    carries about 1 mA);
  - the arrester's absorbed energy (kept by the case in a storage slot,
    read here through the test front end) equals the trapezoidal integral
    of the receiving-end voltage times the arrester current over the
    channel values, within 1 %.

case-arrester-energisation (the breaker-energisation circuit with an
arrester, built-in curve at 235 kV base, at each receiving end):
  - the steady state (last 20 ms) is that of the linear circuit (phasor
    calculation, about 285 kV peak): the arresters carry a few amperes
    there (1.6 pu at 10 A is 376 kV), within 1 %;
  - the energisation's prospective peak (the exact solution of the linear
    circuit, as the breaker case tests compute it: about 1.5 times the
    source peak) exceeds 1.7 pu (399.5 kV, 0.1 kA), and the arresters hold
    the receiving ends between 1.6 pu (10 A) and 1.777 pu (0.38 kA).

Usage: test_arrester_cases.py <case-arrester-switching program> <its folder>
                              <case-arrester-energisation program> <its folder>
"""

import cmath
import math
import os
import sys
import unittest
from unittest import mock

from case_run import CaseRun, console_answers
import test_breaker_cases as linear
import test_snapshot_runs as snapshots

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "link_peer"))
from peer import PGB, STOF, STOP, TIME, CaseParameters, FrontEnd, RunChecker, address  # noqa: E402

SWITCHING = None  # (program, case folder)
ENERGISATION = None

DELT = 50e-6
W = 376.991118431
MAG = 281.69132042


def series(r, l):
    return complex(r, W * l)


def cap(uf):
    return 1.0 / (1j * W * uf * 1e-6)


def par(*z):
    return 1.0 / sum(1.0 / x for x in z)


def switching_open_end(breaker_r, reactor=False, load=False):
    """Phasor amplitude (kV) of the open end of case-arrester-switching's
    phase-A line: source 1 ohm + 31.6 mH, the breaker, three sections of
    1 ohm + 33.3 mH with 0.2, 0.4, 0.4, 0.2 uF at their nodes, and at the
    receiving end the arrester's first segment (303.6 kohm), the reactor
    and the load when on."""
    section = series(1.0, 0.0333)
    end = [cap(0.2), 303.6 / 0.001]
    if reactor:
        end.append(series(8.0, 8.4))
    if load:
        end.append(series(500.0, 1.0))
    z6 = par(*end)
    z3 = par(cap(0.4), section + z6)
    z2 = par(cap(0.4), section + z3)
    z1 = par(cap(0.2), section + z2)
    v1 = MAG * z1 / (series(1.0, 0.0316) + breaker_r + z1)
    v2 = v1 * z2 / (section + z2)
    v3 = v2 * z3 / (section + z3)
    return abs(v3 * z6 / (section + z6))


def energisation_receiving_end():
    """Phasor amplitude (kV) at the receiving end of case-arrester-
    energisation without its arresters: source 1 ohm + 31.6 mH, breaker
    0.1 ohm, line 2.4 ohm + 80 mH, 1 uF and 1000 ohm to ground."""
    z = par(cap(1.0), 1000.0)
    return abs(MAG * z / (series(1.0 + 0.1 + 2.4, 0.0316 + 0.080) + z))


def peak(rows, col, t0, t1):
    return max(abs(r[col]) for r in rows if t0 <= r[0] < t1)


class ArresterCases(unittest.TestCase):
    def run_case(self, program, case_dir, descriptions):
        case = CaseRun(program, case_dir)
        self.addCleanup(case.close)
        answers = console_answers(case_dir)
        code, out = case.run(answers, timeout=120)
        self.assertEqual(code, 0, out)
        self.assertNotIn("ERROR", out)
        self.assertEqual(case.read("out.inf").splitlines(), descriptions)
        lines = case.read("out_01.out").splitlines()
        self.assertTrue(lines[0].startswith("case-arrester-"), lines[0])
        rows = [[float(v) for v in line.split()] for line in lines[1:]]
        finish = CaseParameters(case_dir).fintim
        self.assertEqual(len(rows), round(finish / DELT) + 1)
        return rows, out

    def test_switching_overvoltage_and_steady_states(self):
        program, case_dir = SWITCHING
        rows, out = self.run_case(program, case_dir, [
            "Receiving-end voltage, phase A (kV)", "Source bus voltage, phase A (kV)",
            "Line current, phase A (kA)", "Arrester current, step before (kA)"])
        # The segment changes happen inside the steps, never at their start.
        self.assertNotIn("Arrester WARNING", out)
        closing = 0.1042
        before = peak(rows, 1, 0.0, closing)
        self.assertLessEqual(before, 2.0 * switching_open_end(1.0e6))
        self.assertGreater(before, 0.5 * switching_open_end(1.0e6))

        closed = switching_open_end(0.005)
        self.assertGreater(2.0 * closed, 537.6)       # unclamped it would pass 2.8 kA
        surge = peak(rows, 1, closing, 0.21)
        self.assertGreater(surge, 469.2)
        self.assertLess(surge, 537.6)
        # The arrester's current (channel 4, one step late) peaks with the
        # voltage, between its 0.1 kA and 2.8 kA points.
        i_peak = max(abs(r[4]) for r in rows if closing <= r[0] < 0.21)
        self.assertTrue(0.1 < i_peak < 2.8, i_peak)

        for (t0, t1), reactor, load in (((0.45, 0.5), True, False), ((0.55, 0.6), True, True)):
            want = switching_open_end(0.005, reactor, load)
            got = peak(rows, 1, t0, t1)
            self.assertAlmostEqual(got, want, delta=0.01 * want, msg="open end %.2f-%.2f s" % (t0, t1))
            self.assertLess(max(abs(r[4]) for r in rows if t0 <= r[0] < t1), 0.002)

    def test_switching_energy_is_the_integral_of_v_times_i(self):
        program, case_dir = SWITCHING
        p = FrontEnd(program, case_dir, timeout=60.0)
        self.addCleanup(p.close)
        p.start("case-arrester-switching.map")
        params = CaseParameters(case_dir)
        run = RunChecker(p, params, named_values=True)
        run.header()
        for addr in (address(TIME), address(PGB, 1), address(PGB, 4), address(STOF, 5)):
            p.monitor(addr)
        values = {}
        run.run_to_end(values=values)
        p.send(STOP)
        p.expect_summary()
        p.farewell()
        self.assertEqual(p.wait_exit(), 0, p.stdout() + p.stderr())
        steps = sorted(values)
        self.assertEqual(steps, list(range(params.nsteps + 1)))
        # Channel 4 at step k + 1 is the arrester current of step k.
        power = [values[k][1] * values[k + 1][2] for k in steps[:-1]]
        integral = [0.0]
        for a, b in zip(power, power[1:]):
            integral.append(integral[-1] + 0.5 * (a + b) * DELT * 1000.0)
        closing_step = next(k for k in steps if k * DELT >= 0.1042)
        energy = [values[k][3] for k in steps]
        # Before the line is energised the arrester carries microamperes.
        self.assertLess(energy[closing_step - 1], 1e-3)
        # The surge puts tens of kJ into it; the integral of the channels
        # agrees within 1 % (the channels sample the peaky power at the step
        # ends only).
        final = energy[len(power) - 1]
        self.assertGreater(final, 10.0)
        self.assertAlmostEqual(final, integral[-1], delta=0.01 * final)
        # It only grows.
        self.assertTrue(all(b >= a for a, b in zip(energy, energy[1:])))

    def test_energisation_clamped_and_steady(self):
        program, case_dir = ENERGISATION
        rows, out = self.run_case(program, case_dir, [
            "Receiving-end voltage, phase A (kV)", "Receiving-end voltage, phase B (kV)",
            "Receiving-end voltage, phase C (kV)", "Real power through the breaker (MW)"])
        self.assertNotIn("Arrester WARNING", out)
        steady = energisation_receiving_end()
        for col in (1, 2, 3):
            self.assertAlmostEqual(peak(rows, col, 0.08, 0.11), steady, delta=0.01 * steady, msg="phase %d" % col)
        steps = len(rows) - 1
        prospective = max(abs(x[1]) for phi in linear.PHASES
                          for x in linear.reference(phi, steps, lambda k: 0.1))
        self.assertGreater(prospective, 1.7 * 235.0)
        clamped = max(peak(rows, col, 0.0, 0.1) for col in (1, 2, 3))
        self.assertGreater(clamped, 1.6 * 235.0)
        self.assertLess(clamped, 1.777 * 235.0)
        self.assertLess(clamped, prospective)


class ArresterResumes(unittest.TestCase):
    """Each case from a timed snapshot after its first breaker operation:
    the resumed run continues every channel of the run that wrote it."""

    run_pair = snapshots.RunAndResume.run_pair
    check_resumed = snapshots.RunAndResume.check_resumed

    def test_switching_resumes_in_the_surge(self):
        # 0.85 ms after the line breaker closed, while the arrester clamps.
        # The snapshot keeps 16 significant digits; the arrester's segment
        # conductances span five decades, so while it moves between them
        # the last-digit differences of the restored state grow to some
        # 1e-11 of a channel's scale: compared within 1e-9 here.
        with mock.patch.object(snapshots, "TOL", 1e-9):
            self.check_resumed(*SWITCHING, snap_step=2100)

    def test_energisation_resumes_in_the_surge(self):
        self.check_resumed(*ENERGISATION, snap_step=59)


if __name__ == "__main__":
    SWITCHING = (sys.argv[1], sys.argv[2])
    ENERGISATION = (sys.argv[3], sys.argv[4])
    unittest.main(argv=sys.argv[:1], verbosity=2)
