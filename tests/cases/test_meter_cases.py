"""The case programs built around the meters run end to end from their own
case files with the plain-run console answers of their folder, and what
they measure agrees with an independent calculation of their circuits:

case-single-phase-power, case-single-phase-power-alt: the load voltage and
current against the phasor solution of the circuit, the instantaneous power
and its lag, and P and Q from the fundamentals against the phasor P and Q.

case-diode-bridge: the DC voltage against 3 sqrt2/pi V_LL less the drops of
the conducting supply resistances, valves and reactor; the AC line
current's fundamental, its distortion and its phase against the closed form
of a 120-degree block current as the harmonic analyser sees it.

case-thyristor-pair: the current's RMS fundamental and the power against
the closed form of a resistive AC controller at its firing angle.

Each case also resumes from a timed snapshot with the same waveforms (the
procedure and its tolerance are those of test_snapshot_runs.py).

Hand calculations, shared.  The trapezoidal companion of an inductance L
(or capacitance C) has, for a sine sampled every dt, exactly the impedance
j w' L (1/(j w' C)) with the warped frequency w' = (2/dt) tan(w dt/2), so
the sampled steady state of a linear circuit is its phasor solution with
every reactance taken at w'.

Usage: test_meter_cases.py <case program> <case folder>
"""

import cmath
import math
import os
import sys
import unittest

import test_snapshot_runs
from case_run import CaseRun, console_answers

PROGRAM = None
CASE_DIR = None

OMEGA = 376.991118431    # rad/s, every case's supply
F0 = 60.0


def warped(w, dt):
    return 2.0 / dt * math.tan(w * dt / 2.0)


def at(phasor, t):
    """Instantaneous value of a phasor (of a sine) at time t."""
    return (phasor * cmath.exp(1j * OMEGA * t)).imag


def parallel(a, b):
    return a * b / (a + b)


def mean(values):
    values = list(values)
    return sum(values) / len(values)


class MeterCase:
    """A case run once from its own case files, with its output rows."""

    def __init__(self, program, case_dir):
        self.name = os.path.basename(os.path.normpath(case_dir))
        (self.map_name, self.delt, self.print_step, self.finish, self.pgbs, self.descriptions,
         self.title) = test_snapshot_runs.map_values(case_dir)
        answers = console_answers(case_dir)
        self.case = CaseRun(program, case_dir)
        self.code, self.out = self.case.run(answers, timeout=120)
        self.rows = test_snapshot_runs.read_rows(self.case, "out_01.out") if self.case.exists("out_01.out") else []

    def window(self, start, cycles):
        """Rows of whole cycles of the supply from `start` on."""
        n = round(cycles / F0 / self.print_step)
        first = next(k for k, r in enumerate(self.rows) if r[0] >= start - 1e-9)
        return self.rows[first:first + n]

    def close(self):
        self.case.close()


# ---------------------------------------------------------------------------
# The single-phase power cases.  Per circuit, the load voltage V and the
# load-branch current I (phasors of sines, source E = 169.705627485 kV at
# angle 0).  Channels: 1 i, 2 P_avg, 3 p, 4 Q, 5 P, 6 v.

SOURCE_PEAK = 169.705627485


def single_phase_power(w):
    """Source 0.5 ohm + 10 mH, feeder 2 ohm + 20 mH, load bus with the
    R-L load 300 ohm + 0.4 H and a 2 uF capacitor bank; the measured
    current is that of the R-L load."""
    z_load = 300.0 + 1j * w * 0.4
    z_bus = parallel(z_load, 1.0 / (1j * w * 2e-6))
    v = SOURCE_PEAK * z_bus / (0.5 + 1j * w * 0.01 + 2.0 + 1j * w * 0.02 + z_bus)
    return v, v / z_load


def single_phase_power_alt(w):
    """Source 1 ohm + 20 mH feeding the R-L load 200 ohm + 0.2 H."""
    z_load = 200.0 + 1j * w * 0.2
    i = SOURCE_PEAK / (1.0 + 1j * w * 0.02 + z_load)
    return i * z_load, i


CIRCUITS = {"case-single-phase-power": single_phase_power,
            "case-single-phase-power-alt": single_phase_power_alt}

SETTLED = 0.3    # s: every natural mode of either circuit has died out


class MeterRun(unittest.TestCase):
    """The tests of one case around one run of its program from its own
    files with its plain-run console answers."""

    @classmethod
    def setUpClass(cls):
        cls.meter_run = MeterCase(PROGRAM, CASE_DIR)

    @classmethod
    def tearDownClass(cls):
        cls.meter_run.close()

    def assert_ended_normally(self, channels):
        """The run ended without a warning, and out.inf names the output
        file's channels `channels` in their order."""
        r = self.meter_run
        self.assertEqual(r.code, 0, r.out)
        self.assertNotIn("WARNING", r.out)
        names = r.case.read("out.inf").splitlines()
        self.assertEqual([n.split()[0] for n in names], channels)


class SinglePhasePower(MeterRun):
    """Tolerances.  v and i: 1e-8 of their amplitude (as for the
    three-phase power cases).  P and Q from the harmonic analysers: each
    takes 16 samples a cycle, interpolated linearly between the steps
    (wrong by at most (w dt)^2/8 = 4.4e-5 of the amplitude) behind an
    anti-aliasing filter whose analog gain it corrects out (the trapezoidal
    filter differs from it by the warping, about 3e-5 at 60 Hz); the
    product of the two fundamentals is then within 5e-4 of S = |V||I|/2.
    P_avg: the lag has unit gain at zero frequency and the ripple of p is at
    2w, whose samples over whole cycles sum to zero: its mean over three
    cycles is P within 1e-6 of S."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        v, i = CIRCUITS[cls.meter_run.name](warped(OMEGA, cls.meter_run.delt))
        cls.v, cls.i = v, i
        cls.s = abs(v) * abs(i) / 2
        phi = cmath.phase(v) - cmath.phase(i)
        cls.p, cls.q = cls.s * math.cos(phi), cls.s * math.sin(phi)

    def test_plain_run_ends_normally_with_its_output_files(self):
        r = self.meter_run
        self.assert_ended_normally(["I", "P_avg", "p", "Q", "P", "V"])
        self.assertIn("Output file: out_01.out", r.out)
        self.assertEqual(len(r.rows), round(r.finish / r.print_step) + 1)
        self.assertEqual(r.rows[0][1:], [0.0] * 6)    # the ramp starts from zero

    def test_voltage_current_and_instantaneous_power(self):
        checked = 0
        for t, i, p_avg, p, q, pw, v in self.meter_run.rows:
            self.assertAlmostEqual(p, v * i, delta=1e-12 * (abs(p) + 1e-9))
            if t < SETTLED - 1e-9:
                continue
            checked += 1
            self.assertAlmostEqual(v, at(self.v, t), delta=1e-8 * abs(self.v), msg="v at t=%g" % t)
            self.assertAlmostEqual(i, at(self.i, t), delta=1e-8 * abs(self.i), msg="i at t=%g" % t)
        self.assertGreater(checked, 900)

    def test_p_and_q_from_the_fundamentals_match_the_phasor_solution(self):
        late = [r for r in self.meter_run.rows if r[0] >= SETTLED - 1e-9]
        for t, i, p_avg, p, q, pw, v in late:
            self.assertAlmostEqual(pw, self.p, delta=5e-4 * self.s, msg="P at t=%g" % t)
            self.assertAlmostEqual(q, self.q, delta=5e-4 * self.s, msg="Q at t=%g" % t)
        # The load is inductive: Q is positive and a good part of S.
        self.assertGreater(self.q, 0.3 * self.s)

    def test_lagged_power_averages_to_p(self):
        w = self.meter_run.window(SETTLED, 3)
        self.assertAlmostEqual(mean(r[3] for r in w), self.p, delta=1e-6 * self.s)
        self.assertAlmostEqual(mean(r[2] for r in w), self.p, delta=1e-6 * self.s)
        # The lag keeps a ripple at 2w: p swings by S around P, P_avg by
        # about S/sqrt(1 + (2 w T)^2) with T = 0.02 s.
        swing = max(r[2] for r in w) - min(r[2] for r in w)
        self.assertAlmostEqual(swing, 2 * self.s / math.hypot(1, 2 * OMEGA * 0.02), delta=0.1 * swing)


# ---------------------------------------------------------------------------
# The diode bridge.  Channels: 1 Vdc, 2 phase of Ia (degrees), 3 Vab,
# 4 Ia, 5 THD, 6 I1 (RMS).

V_PEAK = 0.169831288833                 # kV, phase to ground
V_LL = V_PEAK * math.sqrt(1.5)          # 208 V rms line to line
R_SUPPLY, R_ON, R_REACTOR, R_LOAD = 0.01, 0.01, 0.05, 2.0
HARMONICS, SAMPLES = 7, 16
BUTTERWORTH = [1.0, 3.863703305156273, 7.464101615137755, 9.141620172685641, 7.464101615137755,
               3.863703305156273, 1.0]


def block_harmonic(n):
    """Sine coefficient of harmonic n of a block of unit height from 30 to
    150 degrees and its negative half-wave."""
    if n % 2 == 0 or n % 3 == 0:
        return 0.0
    return 4.0 / (n * math.pi) * math.sin(n * math.pi / 2) * math.sin(n * math.pi / 3)


def butterworth(f):
    fc = 0.84375 * (HARMONICS + 1) * F0
    p = 1j * f / fc
    return 1.0 / sum(a * p ** k for k, a in enumerate(BUTTERWORTH))


def analysed_block_magnitudes():
    """The RMS magnitudes of harmonics 1..7 that the analyser reports for a
    unit block current: every harmonic n of the block passes the
    anti-aliasing filter, the 16 samples a cycle fold harmonic n onto bin
    n mod 16 and its conjugate onto bin -n mod 16, and the analyser divides
    each bin h by the filter's gain at h F0."""
    bins = [0j] * SAMPLES
    for n in range(1, 4001, 2):
        b = block_harmonic(n)
        if b == 0.0:
            continue
        c = b * butterworth(n * F0) * cmath.exp(-0.5j * math.pi)   # b sin = b cos(. - pi/2)
        bins[n % SAMPLES] += c * SAMPLES / 2
        bins[-n % SAMPLES] += c.conjugate() * SAMPLES / 2
    return [2 * abs(bins[h]) / SAMPLES / abs(butterworth(h * F0)) / math.sqrt(2) for h in range(1, HARMONICS + 1)]


class DiodeBridge(MeterRun):
    """Closed forms.  With a purely resistive supply the valves commute at
    once, so the bridge's output is the six-pulse envelope less the drops
    of the two conducting supply resistances and valves: the mean DC
    voltage at the load is 3 sqrt2/pi V_LL R_load/(R_load + R_reactor +
    2 (R_supply + R_on)).  Commutation is not quite instantaneous (the
    incoming valve shares the current while the two phase voltages differ
    by less than the drop, about a degree): the mean is within 2e-4 of
    that.  The reactor keeps the DC current within 0.3 % of its mean, so
    the line current is a 120-degree block of height Id in phase with the
    supply voltage; its analysed harmonics (aliasing and filter included,
    see analysed_block_magnitudes) are within 0.5 % of the block's, and
    the fundamental within 2e-4 (its ripple sidebands fall on harmonics 5
    and 7)."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.window = cls.meter_run.window(0.3, 3)

    def test_plain_run_ends_normally_with_its_output_files(self):
        r = self.meter_run
        self.assert_ended_normally(["Vdc", "Phase", "Vab", "Ia", "THD", "I1"])
        self.assertEqual(len(r.rows), round(r.finish / r.print_step) + 1)
        # Six commutations a cycle, each a turn-on and a turn-off.
        self.assertRegex(r.out, r"Number of Matrix Switchings in SS#\s+1 is:\s+2[89]\d")

    def test_dc_voltage_is_the_envelope_less_the_drops(self):
        vdc = mean(r[1] for r in self.window)
        resistances = R_LOAD + R_REACTOR + 2 * (R_SUPPLY + R_ON)
        want = 3 * math.sqrt(2) / math.pi * V_LL * R_LOAD / resistances
        self.assertAlmostEqual(vdc, want, delta=2e-4 * want)
        # The drops are measured, not lost in the tolerance.
        self.assertGreater(3 * math.sqrt(2) / math.pi * V_LL - vdc, 20 * 2e-4 * want)

    def test_line_current_fundamental_and_distortion(self):
        id_ = mean(r[1] for r in self.window) / R_LOAD
        analysed = analysed_block_magnitudes()
        thd = math.sqrt(sum(m * m for m in analysed[1:])) / analysed[0]
        for t, vdc, ph, vab, ia, got_thd, i1 in self.window:
            self.assertAlmostEqual(i1, analysed[0] * id_, delta=2e-4 * analysed[0] * id_, msg="t=%g" % t)
            self.assertAlmostEqual(got_thd, thd, delta=5e-3 * thd, msg="t=%g" % t)
            self.assertLessEqual(abs(ia), id_ * 1.004)
        # Against the block's own harmonics 5 and 7 (1/5 and 1/7) the
        # analyser's folding of harmonics 11 and 9 shows, by more than the
        # tolerance.
        self.assertGreater(math.sqrt(1 / 25 + 1 / 49) - thd, 2 * 5e-3 * thd)

    def test_line_current_in_phase_with_the_supply_voltage(self):
        # The meter's quadrature part is the current's change over a step,
        # so the blocks' steps leave a ripple of a few degrees; its mean
        # over whole cycles is the fundamental's angle.
        phases = [r[2] for r in self.window]
        self.assertLess(abs(mean(phases)), 0.2)
        self.assertLess(max(abs(p) for p in phases), 5.0)


# ---------------------------------------------------------------------------
# The thyristor pair.  Channels: 1 the load current, 2 132 I1/1000 (of the
# previous step), 3 r1, 4 200 g1, 5 r2, 6 200 g2, 7 the supply voltage/10.
# The time step is one degree of the supply cycle: step n is at
# wt = n degrees, where the supply voltage is -Vm cos(wt).

THYRISTOR_VM = 187.793418948
R_CONDUCTING = 0.1 + 0.01 + 1.0 + 99.0     # supply, valve, cable, load
R_BLOCKING = 0.1 + 1.0e6 + 1.0 + 99.0
R_LOAD_99 = 99.0
ALPHA = 59.5                               # the map file's firing order


def fourier(n, segments):
    """Complex coefficient c_n (i = sum Re(c_n e^{j n wt})) of a current
    that is -Vm cos(wt)/R on each segment (a, b, R) of a cycle (radians)."""
    def integral(m, a, b):
        return b - a if m == 0 else (cmath.exp(1j * m * b) - cmath.exp(1j * m * a)) / (1j * m)
    return sum(-THYRISTOR_VM / r * (integral(1 - n, a, b) + integral(-1 - n, a, b)) / (2 * math.pi)
               for a, b, r in segments)


def controller_segments(alpha_deg):
    """A cycle of the controller firing alpha after each zero of -cos(wt)
    (at 90 and 270 degrees) and conducting to the next zero."""
    a = math.radians(alpha_deg)
    half = math.pi / 2
    return [(half, half + a, R_BLOCKING), (half + a, 3 * half, R_CONDUCTING),
            (3 * half, 3 * half + a, R_BLOCKING), (3 * half + a, 5 * half, R_CONDUCTING)]


def analysed_fundamental(alpha_deg):
    """The RMS fundamental the analyser reports for the controller's
    current: aliasing of every harmonic into the 16-sample transform and
    the filter's correction, as for the diode bridge."""
    segments = controller_segments(alpha_deg)
    bins = [0j] * SAMPLES
    for n in range(1, 4000):
        c = fourier(n, segments) * butterworth(n * F0)
        bins[n % SAMPLES] += c * SAMPLES / 2
        bins[-n % SAMPLES] += c.conjugate() * SAMPLES / 2
    return 2 * abs(bins[1]) / SAMPLES / abs(butterworth(F0)) / math.sqrt(2)


class ThyristorPair(MeterRun):
    """Closed forms of a resistive AC controller.  Both thyristors fire on
    the step where their ramp reaches alpha = 59.5 degrees, the step at 60
    degrees, and conduct to the supply's next zero: at every step the
    current is the supply voltage over the conducting loop (100.11 ohm) or
    over the blocking one.  Power and fundamental treat the current between
    two steps as a straight line (the mean over the steps, the analyser's
    interpolated samples and its trapezoidal filter), which for the jump
    between the steps at 59 and 60 degrees is the jump at 59.5 degrees, to
    second order in the step: the power (the mean of i^2 R over whole
    cycles) is the closed form at 59.5 degrees within 1e-4, the analysed
    fundamental within 2e-4 of its closed form at 59.5 degrees (aliasing
    included).  At 60 degrees both would be off by about 0.4 %."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.rows = cls.meter_run.rows

    def angle(self, row):
        return round(row[0] / self.meter_run.delt) % 360

    def test_plain_run_ends_normally_with_its_output_files(self):
        r = self.meter_run
        self.assert_ended_normally(["I", "I1", "R1", "G1", "R2", "G2", "V/10"])
        self.assertEqual(len(r.rows), round(r.finish / r.delt) + 1)
        self.assertAlmostEqual(r.delt, 1.0 / (360 * F0), delta=1e-18)

    def test_ramps_are_the_angle_into_each_half_cycle(self):
        # The triangle starts at 90 degrees rising and is reflected at 180
        # and 0 within the step: r1 = wt - 270 in the negative half-cycle
        # (270..450 degrees), r2 = wt - 90 in the positive one, 0 otherwise.
        self.assertEqual(self.rows[0][3], 90.0)
        for row in self.rows:
            phi = self.angle(row)
            if (phi - 90) % 180 in (0, 1, 179):
                continue    # the square waves' edges
            negative = phi > 270 or phi < 90
            self.assertAlmostEqual(row[3], (phi - 270) % 360 if negative else 0.0, delta=1e-9, msg="r1 at %d" % phi)
            self.assertAlmostEqual(row[5], 0.0 if negative else phi - 90, delta=1e-9, msg="r2 at %d" % phi)

    def test_gates_fire_alpha_into_each_half_cycle_for_a_millisecond(self):
        width = round(0.001 / self.meter_run.delt)
        for gate, start in ((4, 270 + 60), (6, 90 + 60)):
            firing = [k for k in range(1, len(self.rows))
                      if self.rows[k][gate] == 200.0 and self.rows[k - 1][gate] == 0.0]
            self.assertGreater(len(firing), 10)
            for k in firing:
                self.assertEqual(self.angle(self.rows[k]), start % 360)
                on = [self.rows[j][gate] for j in range(k, min(k + width + 2, len(self.rows)))]
                self.assertIn(on.count(200.0), (width, width + 1))

    def test_current_follows_the_supply_while_conducting(self):
        # From the step after the firing step (the firing step's solution
        # is the switching's, within 1e-4 of the conducting value).
        checked = 0
        for row in self.rows[360:]:
            phi = self.angle(row)
            into_half = (phi - 90) % 180
            v = -THYRISTOR_VM * math.cos(math.radians(phi))
            if 61 <= into_half <= 179:
                checked += 1
                self.assertAlmostEqual(row[1], v / R_CONDUCTING, delta=1e-9 * THYRISTOR_VM / R_CONDUCTING,
                                       msg="conducting at %d" % phi)
            elif 1 <= into_half <= 59:
                self.assertLessEqual(abs(row[1]), 2 * THYRISTOR_VM / 1.0e6, "blocking at %d" % phi)
        self.assertGreater(checked, 1000)

    def test_power_and_fundamental_against_the_closed_form(self):
        window = self.meter_run.window(0.15, 3)
        self.assertEqual(len(window), 3 * 360)
        power = mean(r[1] ** 2 for r in window) * R_LOAD_99
        a = math.radians(ALPHA)
        i_rms = THYRISTOR_VM / (R_CONDUCTING * math.sqrt(2)) * math.sqrt((math.pi - a + math.sin(2 * a) / 2) / math.pi)
        self.assertAlmostEqual(power, i_rms ** 2 * R_LOAD_99, delta=1e-4 * power)
        # The fundamental of a resistive controller, and what the analyser
        # makes of it.
        closed = THYRISTOR_VM / (R_CONDUCTING * math.sqrt(2)) * math.hypot(
            (math.cos(2 * a) - 1) / 2, math.pi - a + math.sin(2 * a) / 2) / math.pi
        analysed = analysed_fundamental(ALPHA)
        self.assertAlmostEqual(analysed, closed, delta=1e-3 * closed)
        for row in window:
            self.assertAlmostEqual(row[2] * 1000 / 132, analysed, delta=2e-4 * analysed, msg="t=%g" % row[0])
        # The firing angle shows: at 60 degrees the fundamental would be
        # about 0.4 % lower.
        self.assertGreater(analysed - analysed_fundamental(60.0), 10 * 2e-4 * analysed)


# ---------------------------------------------------------------------------

class Resume(unittest.TestCase):
    """The resumed run continues the waveforms of the run that wrote the
    snapshot: the procedure of test_snapshot_runs.py, each channel within
    1e-12 of its largest magnitude, except where a case differentiates a
    signal over one step: the rotating-reference phase meter of
    case-diode-bridge takes the current's change over a step divided by
    w DELT, which multiplies the rounding of the 16 digits the snapshot
    keeps by 1/(w DELT) (133 at 20 us)."""

    run_pair = test_snapshot_runs.RunAndResume.run_pair
    AMPLIFIED = {"case-diode-bridge": {2: 1.0 / (OMEGA * 20e-6)}}

    def test_resumes_from_a_timed_snapshot(self):
        # One step before a print step, after the supply's ramp, with the
        # analysers' buffers full.
        _, delt, _, finish, _, _, _ = test_snapshot_runs.map_values(CASE_DIR)
        snap_step = round(0.2 / delt) - 1
        full, resumed, relabelled, ts, delt, finish = self.run_pair(PROGRAM, CASE_DIR, snap_step)
        after = [row for row in full if row[0] > ts + 0.5 * delt]
        self.assertEqual(len(resumed), len(after))
        self.assertEqual(len(relabelled), len(after))
        amplified = self.AMPLIFIED.get(os.path.basename(os.path.normpath(CASE_DIR)), {})
        for c in range(1, len(after[0])):
            scale = max(abs(row[c]) for row in after)
            self.assertGreater(scale, 0.0, "channel %d is zero throughout" % c)
            tol = 1e-12 * scale * amplified.get(c, 1.0)
            for got, want in zip(resumed, after):
                self.assertAlmostEqual(got[0], want[0], delta=1e-12 * finish)
                self.assertLessEqual(abs(got[c] - want[c]), tol, "channel %d at t = %.6f s: %r, the first run gave %r"
                                     % (c, want[0], got[c], want[c]))
        for got, want in zip(relabelled, resumed):
            self.assertAlmostEqual(got[0] + ts, want[0], delta=1e-12 * finish)
            self.assertEqual(got[1:], want[1:])


CASES = {"case-single-phase-power": SinglePhasePower, "case-single-phase-power-alt": SinglePhasePower,
         "case-diode-bridge": DiodeBridge, "case-thyristor-pair": ThyristorPair}


def load_tests(loader, tests, pattern):
    suite = unittest.TestSuite()
    for cls in (CASES[os.path.basename(os.path.normpath(CASE_DIR))], Resume):
        suite.addTests(loader.loadTestsFromTestCase(cls))
    return suite


if __name__ == "__main__":
    PROGRAM, CASE_DIR = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1], verbosity=2)
