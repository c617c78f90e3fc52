"""The three-phase power cases run end to end from their own case files
with the plain-run console answers of their folder, and their steady-state
currents, voltages and powers agree with a hand calculation of the same
circuit.

Hand calculation.  After the 0.05 s ramp the sources are pure sines
e = Vm sin(w t + phase).  The trapezoidal companion of an inductance L has,
for a sine sampled every dt, exactly the impedance j w' L with the warped
frequency w' = (2/dt) tan(w dt/2), so the sampled steady state is that of
the per-phase phasor circuit with every reactance taken at w'.  Per phase:
    I = E / Z_total,  V = I Z_load,
and for the balanced set the sum of the three instantaneous powers is
constant, P = 3/2 |V| |I| cos(arg V - arg I).

Tolerance: every sample from 0.15 s on must match the predicted waveform
within 1e-8 of its amplitude (powers within 1e-8 of P).  The slowest
natural mode of either circuit decays with a time constant of about
1.4 ms, so 0.1 s after the end of the ramp the transient is far below
that; what remains is rounding.  The warping itself moves the samples by
about 5e-6 of the amplitude, so a solution that missed it would fail.

Usage: test_three_phase_power.py <case program> <case folder>
"""

import cmath
import math
import os
import sys
import unittest

from case_run import CaseRun, console_answers

PROGRAM = None
CASE_DIR = None

DT = 50e-6
FINISH = 0.2
PRINT_STEP = 1e-4
RAMP = 0.05
VM = 169.70554836        # kV peak, phase to ground
OMEGA = 376.991118431    # rad/s
THIRD = 2.094395102393195
SETTLED = 0.15           # s, start of the steady-state window
TOL = 1e-8


def parallel(a, b):
    return a * b / (a + b)


def first_circuit(w):
    """case-three-phase-power, per phase: source 0.5 ohm + 10 mH, line
    2 ohm + 40 mH, wye load 400 ohm + 0.5 H to ground at the load bus, in
    parallel with the delta of 1500 ohm resistors (1500/3 ohm per phase
    in wye).  The measured current is the line current into the load bus;
    returns (V load bus, I into the load) for E = VM at angle 0."""
    z_source = 0.5 + 1j * w * 0.01
    z_line = 2.0 + 1j * w * 0.04
    z_load = parallel(400.0 + 1j * w * 0.5, 1500.0 / 3.0)
    current = VM / (z_source + z_line + z_load)
    return current * z_load, current


def alt_circuit(w):
    """case-three-phase-power-alt, per phase: source 1 ohm + 20 mH feeding
    a wye load 300 ohm + 0.4 H to ground; the measured current is the load
    branch current."""
    z_source = 1.0 + 1j * w * 0.02
    z_load = 300.0 + 1j * w * 0.4
    current = VM / (z_source + z_load)
    return current * z_load, current


CIRCUITS = {
    "case-three-phase-power": first_circuit,
    "case-three-phase-power-alt": alt_circuit,
}


def warped(w):
    return 2.0 / DT * math.tan(w * DT / 2.0)


def at(phasor, step, shift=0.0):
    """Instantaneous value of a phasor at step n (angle w n dt)."""
    return (phasor * cmath.exp(1j * (OMEGA * step * DT + shift))).imag


class ThreePhasePower(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.name = os.path.basename(os.path.normpath(CASE_DIR))
        cls.circuit = staticmethod(CIRCUITS[cls.name])
        answers = console_answers(CASE_DIR)
        cls.case = CaseRun(PROGRAM, CASE_DIR)
        cls.code, cls.out = cls.case.run(answers, timeout=120)
        cls.rows = []
        if cls.case.exists("out_01.out"):
            lines = cls.case.read("out_01.out").splitlines()
            cls.title = lines[0]
            cls.rows = [[float(x) for x in line.split()] for line in lines[1:]]

    @classmethod
    def tearDownClass(cls):
        cls.case.close()

    def test_plain_run_ends_normally_with_its_output_files(self):
        self.assertEqual(self.code, 0, self.out)
        self.assertNotIn("WARNING", self.out)
        self.assertNotIn("Unknown data file section", self.out)
        self.assertIn("Output file: out_01.out", self.out)
        names = self.case.read("out.inf").splitlines()
        self.assertEqual([n.split()[0] for n in names], ["Pc", "P", "Pb", "Pa", "Ia", "Va"])
        # One row per print step from 0 to the finish time, time and six
        # channels each.
        steps = round(FINISH / PRINT_STEP)
        self.assertEqual(len(self.rows), steps + 1)
        for k, row in enumerate(self.rows):
            self.assertEqual(len(row), 7)
            self.assertAlmostEqual(row[0], k * PRINT_STEP, delta=1e-12)
        # The ramp starts from zero: nothing flows at the first step.
        self.assertEqual(self.rows[0][1:], [0.0] * 6)

    def test_channels_are_the_stated_products(self):
        for t, pc, p, pb, pa, ia, va in self.rows:
            scale = abs(p) + 1e-6
            self.assertAlmostEqual(pa, va * ia, delta=1e-12 * scale)
            self.assertAlmostEqual(p, pa + pb + pc, delta=1e-12 * scale)

    def test_steady_state_matches_the_warped_phasor_circuit(self):
        v, i = self.circuit(warped(OMEGA))
        vp, ip = abs(v), abs(i)
        power = 1.5 * vp * ip * math.cos(cmath.phase(v) - cmath.phase(i))
        checked = 0
        for t, pc, p, pb, pa, ia, va in self.rows:
            if t < SETTLED - 1e-9:
                continue
            n = round(t / DT)
            checked += 1
            self.assertAlmostEqual(ia, at(i, n), delta=TOL * ip, msg="ia at t=%g" % t)
            self.assertAlmostEqual(va, at(v, n), delta=TOL * vp, msg="va at t=%g" % t)
            self.assertAlmostEqual(pa, at(v, n) * at(i, n), delta=TOL * power, msg="pa at t=%g" % t)
            self.assertAlmostEqual(pb, at(v, n, -THIRD) * at(i, n, -THIRD), delta=TOL * power,
                                   msg="pb at t=%g" % t)
            self.assertAlmostEqual(pc, at(v, n, THIRD) * at(i, n, THIRD), delta=TOL * power,
                                   msg="pc at t=%g" % t)
            self.assertAlmostEqual(p, power, delta=TOL * power, msg="P at t=%g" % t)
        self.assertGreater(checked, 400)
        # Peak of the current over the window: the phasor amplitude.
        peak = max(abs(r[5]) for r in self.rows if r[0] >= SETTLED - 1e-9)
        self.assertLessEqual(peak, ip * (1 + TOL))
        self.assertGreater(peak, ip * math.cos(OMEGA * PRINT_STEP / 2))

    def test_the_oracle_sees_the_frequency_warping(self):
        # The same circuit at the unwarped frequency predicts samples that
        # differ from the warped ones by far more than the tolerance.
        vw, iw = self.circuit(warped(OMEGA))
        v0, i0 = self.circuit(OMEGA)
        worst = max(abs(at(iw, n) - at(i0, n)) for n in range(0, 400))
        self.assertGreater(worst, 100 * TOL * abs(iw))

    def test_ramp_reaches_the_steady_state_after_the_ramp_time(self):
        # While the sources ramp up the current stays below its steady
        # amplitude; one cycle after the ramp it is within 1 % of it.
        v, i = self.circuit(warped(OMEGA))
        ip = abs(i)
        during = [abs(r[5]) for r in self.rows if r[0] < RAMP / 2]
        self.assertLess(max(during), 0.6 * ip)
        cycle = 2 * math.pi / OMEGA
        after = [abs(r[5]) for r in self.rows if RAMP + cycle <= r[0] < RAMP + 2 * cycle]
        self.assertAlmostEqual(max(after), ip, delta=0.01 * ip)


if __name__ == "__main__":
    PROGRAM, CASE_DIR = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1], verbosity=2)
