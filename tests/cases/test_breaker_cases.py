"""The two breaker case programs run end to end from their own case files
(map file, Main.dta, console answers), and their energisation waveforms are
compared with the exact solution of the same linear circuit computed here.

The circuit (per phase, the three phases are independent): a source
E(t) = MAG sin(W t + phi) with 1 ohm and 31.6 mH in series, the breaker
(RON when closed), a line section of 2.4 ohm and 80 mH, and at the receiving
end 1 uF to ground in parallel with a 1000 ohm load.  Its state is the
series current i and the receiving-end voltage v:

    (Ls + Ll) di/dt = E - (Rs + Rb + Rl) i - v
    C dv/dt         = i - v / Rload

With the source written as two oscillator states the whole system is
autonomous and linear, x' = A x, so x(t + h) = expm(A h) x(t) exactly; the
matrix exponential is computed by scaling and squaring of its Taylor series.

Closing: the breaker is ordered closed from the second step on; the network
solution closes it at the start of that step, TIME 0, with every inductor
current and capacitor voltage still zero.  The main contacts of the
pre-insertion breaker close on the first step whose TIME is at least T1
after the step of the close order, and so at the start of that step.

Tolerances (kV, against the 281.7 kV source peak):
  - during the first 5 ms after the breaker closes onto the dead line,
    5.5 % of the source peak: at the closing instant the network solution
    re-solves its last interval with the changed switch, so the
    trapezoidal companion currents of the inductances take the step of the
    voltage across them and the line starts charging as if the breaker had
    closed one interval (50 us) earlier; that kick of up to about 14 kV dies
    away with the circuit's damping within a few milliseconds;
  - during the first 5 ms after the main contacts short the pre-insertion
    resistors, 0.5 % of the source peak (the same kick, from the small
    voltage across the resistors);
  - everywhere else 0.25 % of the source peak (the trapezoidal rule at
    50 us is within about 0.15 kV of the exact solution here);
  - before the closing, 0.1 kV (only the OFF resistance conducts).
The power channel (smoothed with the meter's real pole, T = 0.02 s, applied
here to the reference's instantaneous power) within 1 MW of about 121 MW.

Run against the test front end of the link tests, each program reports its
breaker's poles (component identifier and "BOpen1".."BOpen3") on the first
step and then only when a pole changes.
"""

import math
import os
import sys
import unittest

from case_run import CaseRun, console_answers

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "link_peer"))
from peer import END_OF_RUN, GRANT, INT_VALUE, STEP, STOP, CaseParameters, FrontEnd, RunChecker  # noqa: E402

ENERGISATION = None  # (program, case folder)
PREINSERTION = None

DELT = 50e-6
FINISH = 0.1
MAG = 281.69132042
W = 376.991118431
PHASES = (0.0, -2.0 * math.pi / 3.0, 2.0 * math.pi / 3.0)

RS, LS = 1.0, 0.0316      # source impedance
RL, LL = 2.4, 0.080       # line section
C = 1.0e-6                # shunt capacitance at the receiving end
RLOAD = 1000.0            # load per phase
METER_T = 0.02            # smoothing of the power meter

KICK_WINDOW = 0.005
CLOSING_TOL = 0.055 * MAG
BYPASS_TOL = 0.005 * MAG
WAVE_TOL = 0.0025 * MAG
OPEN_TOL = 0.1
POWER_TOL = 1.0


def parallel(*r):
    return 1.0 / sum(1.0 / x for x in r)


def matmul(a, b):
    n, m, k = len(a), len(b[0]), len(b)
    return [[sum(a[i][p] * b[p][j] for p in range(k)) for j in range(m)] for i in range(n)]


def expm(a):
    """Matrix exponential by scaling and squaring of the Taylor series."""
    n = len(a)
    norm = max(sum(abs(x) for x in row) for row in a)
    s = 0
    while norm > 0.5:
        norm /= 2.0
        s += 1
    scaled = [[x / 2.0 ** s for x in row] for row in a]
    result = [[float(i == j) for j in range(n)] for i in range(n)]
    term = [row[:] for row in result]
    for k in range(1, 30):
        term = [[x / k for x in row] for row in matmul(term, scaled)]
        result = [[result[i][j] + term[i][j] for j in range(n)] for i in range(n)]
    for _ in range(s):
        result = matmul(result, result)
    return result


def system(rb):
    """x = [i, v, sin(W t + phi), cos(W t + phi)]."""
    l = LS + LL
    return [[-(RS + rb + RL) / l, -1.0 / l, MAG / l, 0.0],
            [1.0 / C, -1.0 / (RLOAD * C), 0.0, 0.0],
            [0.0, 0.0, 0.0, W],
            [0.0, 0.0, -W, 0.0]]


def reference(phi, steps, breaker_r):
    """States at TIME k*DELT, k = 0..steps; breaker_r(k) is the breaker's
    resistance during the interval from step k-1 to step k.  The breaker
    closes at TIME 0 with the circuit at rest."""
    propagators = {}
    x = [0.0, 0.0, math.sin(phi), math.cos(phi)]
    out = [x]
    for k in range(1, steps + 1):
        rb = breaker_r(k)
        if rb not in propagators:
            propagators[rb] = expm([[v * DELT for v in row] for row in system(rb)])
        p = propagators[rb]
        x = [sum(p[i][j] * x[j] for j in range(4)) for i in range(4)]
        out.append(x)
    return out


def instantaneous_power(states, breaker_r):
    """Power into the breaker at the source-side bus, summed over the
    phases: v_bus = E - Rs i - Ls di/dt."""
    steps = len(states[0]) - 1
    p = [0.0] * (steps + 1)
    for phase_states in states:
        for k in range(1, steps + 1):
            x = phase_states[k]
            a = system(breaker_r(k))
            didt = sum(a[0][j] * x[j] for j in range(4))
            bus = MAG * x[2] - RS * x[0] - LS * didt
            p[k] += bus * x[0]
    return p


def smoothed(p):
    """The meter's real pole 1/(1 + sT) by the trapezoidal rule, starting in
    steady state."""
    a = DELT / (2.0 * METER_T)
    s1, s2 = 0.0, p[0]
    out = []
    for u in p:
        y = (s2 + a * (u + s1)) / (1.0 + a)
        s1, s2 = u - y, y
        out.append(y)
    return out


class BreakerCase(unittest.TestCase):
    """Runs one case program with its console answers and reads its output
    files."""

    def run_case(self, program, case_dir, map_name):
        case = CaseRun(program, case_dir)
        self.addCleanup(case.close)
        answers = console_answers(case_dir)
        self.assertIn(map_name, answers)
        code, out = case.run(answers, timeout=120)
        self.assertEqual(code, 0, out)
        self.assertNotIn("ERROR", out)
        info = case.read("out.inf").splitlines()
        self.assertEqual(info, ["Receiving-end voltage, phase A (kV)", "Receiving-end voltage, phase B (kV)",
                                "Receiving-end voltage, phase C (kV)", "Real power through the breaker (MW)"])
        lines = case.read("out_01.out").splitlines()
        self.assertTrue(lines[0].startswith("case-"), lines[0])
        rows = [[float(v) for v in line.split()] for line in lines[1:]]
        steps = round(FINISH / DELT)
        self.assertEqual(len(rows), steps + 1)
        for k, row in enumerate(rows):
            self.assertEqual(len(row), 5)
            self.assertAlmostEqual(row[0], k * DELT, delta=1e-9)
        return rows

    def breaker_reports(self, program, case_dir, map_name):
        """Runs the program against the test front end; returns the integer
        values it sent, by the step during which it sent them."""
        p = FrontEnd(program, case_dir, timeout=60.0)
        self.addCleanup(p.close)
        p.start(map_name)
        params = CaseParameters(case_dir)
        RunChecker(p, params).header()
        p.send(GRANT, params.nsteps + 1)
        reports, pending = {}, []
        while True:
            m = p.recv()
            if m.code == END_OF_RUN:
                break
            if m.code == INT_VALUE:
                pending.append(tuple(m.fields))
            elif m.code == STEP and pending:
                # Every step is a print step: its report follows what the
                # step's routines sent.
                reports[m.fields[0]] = pending
                pending = []
        self.assertEqual(pending, [])
        p.send(STOP)
        p.expect_summary()
        p.farewell()
        self.assertEqual(p.wait_exit(), 0, p.stdout() + p.stderr())
        return reports

    @staticmethod
    def poles(ident, value):
        return [(ident, value, "BOpen%d" % k) for k in (1, 2, 3)]

    def compare(self, rows, breaker_r, closings):
        """closings: (instant, tolerance for the 5 ms after it)."""
        steps = len(rows) - 1
        states = [reference(phi, steps, breaker_r) for phi in PHASES]
        for phase, phase_states in enumerate(states):
            for k in range(steps + 1):
                t = k * DELT
                got = rows[k][1 + phase]
                want = phase_states[k][1]
                if t <= 0.0:
                    self.assertLess(abs(got), OPEN_TOL, "phase %d before closing" % phase)
                    continue
                tol = WAVE_TOL
                for tc, kick_tol in closings:
                    if tc < t <= tc + KICK_WINDOW:
                        tol = max(tol, kick_tol)
                self.assertLessEqual(abs(got - want), tol, "phase %d at t = %.5f s: %.4f kV, expected %.4f kV"
                                     % (phase, t, got, want))
        p = smoothed(instantaneous_power(states, breaker_r))
        for k in range(steps + 1):
            self.assertLessEqual(abs(rows[k][4] - p[k]), POWER_TOL, "power at t = %.5f s" % (k * DELT))
        return states

    def test_breaker_energisation(self):
        program, case_dir = ENERGISATION
        rows = self.run_case(program, case_dir, "case-breaker-energisation.map")
        breaker = parallel(0.1)
        states = self.compare(rows, lambda k: breaker, closings=[(0.0, CLOSING_TOL)])
        # The energisation overshoots: phase B reaches about 1.5 times the
        # source peak at the receiving end.
        peak_b = max(abs(x[1]) for x in states[1])
        self.assertGreater(peak_b, 1.4 * MAG)
        self.assertGreater(max(abs(r[2]) for r in rows), 1.4 * MAG)

    def test_breaker_energisation_reports_its_poles(self):
        program, case_dir = ENERGISATION
        reports = self.breaker_reports(program, case_dir, "case-breaker-energisation.map")
        # Open on the first step (2), closed from the second on (0).
        self.assertEqual(reports, {0: self.poles(25946968, 2), 1: self.poles(25946968, 0)})

    def test_preinsertion_breaker(self):
        program, case_dir = PREINSERTION
        rows = self.run_case(program, case_dir, "case-preinsertion-breaker.map")
        t1 = 0.05
        # The close order comes on step 1 (TIME = DELT); the main contacts
        # close on the first step n with DELT + T1 <= n*DELT, at its start.
        main_step = next(n for n in range(1, len(rows)) if DELT + t1 <= n * DELT)
        pre_only = parallel(50.0, 2.0e6)
        both = parallel(50.0, 0.1)
        breaker_r = lambda k: pre_only if k < main_step else both
        states = self.compare(rows, breaker_r, closings=[(0.0, CLOSING_TOL), ((main_step - 1) * DELT, BYPASS_TOL)])
        # The resistors damp the energisation: phase B overshoots less than
        # with the plain breaker.
        peak_b = max(abs(x[1]) for x in states[1])
        self.assertLess(peak_b, 1.35 * MAG)
        self.assertLess(max(abs(r[2]) for r in rows), 1.35 * MAG)

    def test_preinsertion_breaker_reports_its_open_contacts(self):
        program, case_dir = PREINSERTION
        reports = self.breaker_reports(program, case_dir, "case-preinsertion-breaker.map")
        # Both contacts open (2), the pre-insertion contacts closed (1), both
        # closed (0) from the step on which the main contacts close.
        main_step = next(n for n in range(1, 10 ** 6) if DELT + 0.05 <= n * DELT)
        self.assertEqual(reports, {0: self.poles(25953280, 2), 1: self.poles(25953280, 1),
                                   main_step: self.poles(25953280, 0)})


if __name__ == "__main__":
    ENERGISATION = (sys.argv[1], sys.argv[2])
    PREINSERTION = (sys.argv[3], sys.argv[4])
    unittest.main(argv=sys.argv[:1], verbosity=2)
