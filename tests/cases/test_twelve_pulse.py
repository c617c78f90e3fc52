"""The twelve-pulse rectifier cases run end to end from their own case
files with the plain-run console answers of their folder; their DC
voltages, firing angles, powers and harmonic channels agree with a hand
calculation of the circuit, and a run resumed from a timed snapshot
continues the same waveforms.

Hand calculation (per case: valve-side line-to-line voltage V of both
banks, commutation reactance Xc = 0.15 V^2/(S/3) per phase of the
equivalent wye, firing angle alpha = the order of 15 degrees, the DC
current Id the mean of channel 13):
- each bridge gives Vd = (3 sqrt2/pi) V cos(alpha) - (3/pi) Xc Id; the
  twelve-pulse voltage is twice that (within 1 %: the winding, valve and
  source resistances and the DC ripple are left out);
- the overlap mu follows from cos(alpha) - cos(alpha + mu) =
  2 Xc Id / (sqrt2 V);
- the delta-side valve line current is the six-pulse line current of a
  bridge with constant Id and overlap mu: during a commutation the
  incoming valve carries Id (cos alpha - cos theta)/(cos alpha -
  cos(alpha + mu)); its harmonics are taken as the analyser takes them (32
  samples a cycle behind its anti-aliasing filter, the filter's gain
  divided out again, RMS magnitudes);
- the twelve-pulse DC voltage is the sum of two six-pulse voltages 30
  degrees apart, each the upper rail less the lower rail, where a rail
  follows the mean of the two commutating phases during an overlap: its
  harmonics at 300 and 900 Hz vanish, those at 600 and 1200 Hz remain.

Usage: test_twelve_pulse.py <case program> <case folder>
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

F0 = 50.0
ALPHA = math.radians(15.0)
BUTTERWORTH = [1.0, 3.863703305156273, 7.464101615137755, 9.141620172685641, 7.464101615137755,
               3.863703305156273, 1.0]

# Per case: the valve-side line-to-line voltage (kV), the bank rating
# (MVA), the DC source (kV).
CIRCUITS = {
    "case-twelve-pulse-rectifier": (207.115, 195.270333333, 500.0),
    "case-twelve-pulse-rectifier-345": (213.0, 199.255333333, 490.0),
    "case-twelve-pulse-rectifier-345-2005": (213.0, 199.255333333, 490.0),
}


def fft(x):
    """Discrete Fourier transform of a list whose length is a power of 2."""
    n = len(x)
    if n == 1:
        return list(x)
    even, odd = fft(x[0::2]), fft(x[1::2])
    out = [0j] * n
    for k in range(n // 2):
        t = cmath.exp(-2j * math.pi * k / n) * odd[k]
        out[k] = even[k] + t
        out[k + n // 2] = even[k] - t
    return out


def overlap(v, xc, id_):
    return math.acos(math.cos(ALPHA) - 2.0 * xc * id_ / (math.sqrt(2.0) * v)) - ALPHA


def line_current(theta, id_, mu):
    """Phase-a line current of a six-pulse bridge at angle theta (rad) from
    the natural commutation instant of valve 1."""
    def rising(x):   # the incoming valve's share, x from its firing
        if x <= 0.0:
            return 0.0
        if x >= mu:
            return 1.0
        return (math.cos(ALPHA) - math.cos(ALPHA + x)) / (math.cos(ALPHA) - math.cos(ALPHA + mu))
    t = theta % (2.0 * math.pi)
    third = 2.0 * math.pi / 3.0
    half = math.pi
    if t < half:
        return id_ * (rising(t - ALPHA) - rising(t - ALPHA - third))
    return -id_ * (rising(t - half - ALPHA) - rising(t - half - ALPHA - third))


def dc_voltage(theta, v, mu):
    """Six-pulse DC voltage at angle theta for phase voltages
    E sin(theta - k 120 deg), E = sqrt(2/3) v."""
    e = math.sqrt(2.0 / 3.0) * v
    phase = [lambda t, k=k: e * math.sin(t - k * 2.0 * math.pi / 3.0) for k in range(3)]

    def rail(order, start):
        # order: phases in conduction sequence; start: angle of the first
        # natural commutation (to order[0]).
        t = (theta - start - ALPHA) % (2.0 * math.pi)
        k = int(t // (2.0 * math.pi / 3.0))
        into = t - k * 2.0 * math.pi / 3.0
        new, old = order[k % 3], order[(k - 1) % 3]
        if into < mu:
            return 0.5 * (phase[new](theta) + phase[old](theta))
        return phase[new](theta)

    upper = rail([0, 1, 2], math.radians(30.0))    # a from 30, b from 150, c from 270 deg
    lower = rail([2, 0, 1], math.radians(90.0))    # c from 90, a from 210, b from 330 deg
    return upper - lower


def butterworth(f, fc):
    p = 1j * f / fc
    return 1.0 / sum(a * p ** k for k, a in enumerate(BUTTERWORTH))


def analysed(coefficients, samples, nh, f_base, fc=None):
    """RMS magnitudes of harmonics 1..nh as the analyser reports them for a
    signal of the given complex Fourier coefficients (harmonic n of f_base:
    coefficients[n], x = sum Re(c_n e^{j n w t})): harmonic n folds onto
    bin n mod samples (and its conjugate onto -n), behind the filter when
    there is one, whose gain at h f_base is divided out again."""
    bins = [0j] * samples
    for n, c in enumerate(coefficients):
        if n == 0 or c == 0:
            continue
        g = butterworth(n * f_base, fc) if fc else 1.0
        bins[n % samples] += c * g * samples / 2
        bins[-n % samples] += (c * g).conjugate() * samples / 2
    out = []
    for h in range(1, nh + 1):
        g = abs(butterworth(h * f_base, fc)) if fc else 1.0
        out.append(2 * abs(bins[h]) / samples / g / math.sqrt(2))
    return out


def coefficients_of(f, points=4096):
    """Complex Fourier coefficients c_n (n = 0..points/2) of a 2 pi periodic
    function sampled at `points` points."""
    x = [f(2.0 * math.pi * k / points) for k in range(points)]
    spectrum = fft(x)
    return [2.0 * spectrum[n] / points for n in range(points // 2)]


def read_channels(case, channels):
    title, rows = None, None
    for k in range(1, (channels + 9) // 10 + 1):
        part = test_snapshot_runs.read_rows(case, "out_%02d.out" % k)
        rows = part if rows is None else [a + b[1:] for a, b in zip(rows, part)]
    return rows


def mean(values):
    values = list(values)
    return sum(values) / len(values)


class TwelvePulse(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.name = os.path.basename(os.path.normpath(CASE_DIR))
        cls.v, cls.s, cls.e_dc = CIRCUITS[cls.name]
        cls.xc = 0.15 * cls.v ** 2 / cls.s
        answers = console_answers(CASE_DIR)
        cls.case = CaseRun(PROGRAM, CASE_DIR)
        cls.code, cls.out = cls.case.run(answers, timeout=120)
        cls.rows = read_channels(cls.case, 29) if cls.case.exists("out_03.out") else []
        # The last five cycles: the run has settled (the DC current's time
        # constant is under 10 ms).
        cls.tail = [r for r in cls.rows if r[0] >= 0.3 - 1e-9][:-1]
        cls.id = mean(r[13] for r in cls.tail) if cls.tail else 0.0

    @classmethod
    def tearDownClass(cls):
        cls.case.close()

    def test_plain_run_ends_normally_with_its_output_files(self):
        self.assertEqual(self.code, 0, self.out)
        self.assertNotIn("ERROR", self.out)
        self.assertTrue(self.case.exists("out.inf"))
        self.assertEqual(len(self.rows), 4001)
        self.assertEqual(len(self.rows[0]), 30)
        build = "Build# 20051101" if self.name.endswith("-2005") else "Build# 20060608"
        self.assertIn(build, self.out)

    def test_older_build_variant_has_the_same_page_files(self):
        if not self.name.endswith("-2005"):
            self.skipTest("only the older-build variant shares another case's files")
        sibling = os.path.join(os.path.dirname(os.path.normpath(CASE_DIR)), self.name[:-len("-2005")])
        for page in ("Main.dta", "runtime.dta"):
            with open(os.path.join(CASE_DIR, page)) as a, open(os.path.join(sibling, page)) as b:
                self.assertEqual(a.read(), b.read(), page)

    def test_dc_voltages_against_the_bridge_formula(self):
        per_bridge = 3.0 * math.sqrt(2.0) / math.pi * self.v * math.cos(ALPHA) - 3.0 / math.pi * self.xc * self.id
        self.assertLess(abs(mean(r[9] for r in self.tail) - 2.0 * per_bridge), 0.01 * 2.0 * per_bridge)
        self.assertLess(abs(mean(r[1] for r in self.tail) - per_bridge), 0.01 * per_bridge)
        self.assertLess(abs(mean(r[3] for r in self.tail) - per_bridge), 0.01 * per_bridge)
        # The lags of 16 ms hold the means.
        for raw, lagged in ((1, 2), (3, 6), (9, 12)):
            self.assertLess(abs(self.tail[-1][lagged] - mean(r[raw] for r in self.tail)),
                            0.005 * mean(r[raw] for r in self.tail))
        # The DC source takes what the line delivers: Vd = E + 5.01 ohm Id.
        self.assertLess(abs(mean(r[9] for r in self.tail) - (self.e_dc + 5.01 * self.id)), 0.002 * self.e_dc)

    def test_firing_angles_rms_and_power(self):
        step_angle = 360.0 * F0 * 50e-6
        for row in self.tail:
            self.assertLess(abs(row[27] - 15.0 * 57.3 / 57.29577951308232), step_angle)
            self.assertLess(abs(row[29] - 15.0 * 57.3 / 57.29577951308232), step_angle)
        source_kv = 230.0 if self.name == "case-twelve-pulse-rectifier" else 345.0
        self.assertLess(abs(mean(r[28] for r in self.tail) - source_kv), 0.005 * source_kv)
        # The source delivers the DC power and the small losses of the
        # windings, valves and snubbers (P in per unit of 1000 MVA).
        dc_power = mean(r[9] * r[13] for r in self.tail)
        p = mean(r[4] for r in self.tail) * 1000.0
        self.assertGreater(p, dc_power)
        self.assertLess(p, 1.01 * dc_power)

    def test_valve_line_current_harmonics(self):
        # The fundamental within 1 %, every other harmonic within 1 % of the
        # fundamental: the 11th and 13th lie where their magnitude falls
        # steeply with the overlap (a degree of overlap moves them by some
        # 10 %), and the DC current's ripple, left out of the hand
        # calculation, adds side bands of a few per mille of Id.
        mu = overlap(self.v, self.xc, self.id)
        c = coefficients_of(lambda t: line_current(t, self.id, mu))
        want = analysed(c, 32, 15, F0, fc=0.84375 * 16 * F0)
        row = self.tail[-1]
        for channel, h in ((26, 1), (25, 5), (24, 7), (23, 11), (22, 13)):
            got = row[channel]
            self.assertLess(abs(got - want[h - 1]), 0.01 * want[0],
                            "harmonic %d: %r, hand calculation %r (overlap %.2f deg)"
                            % (h, got, want[h - 1], math.degrees(mu)))
        # The six-pulse spectrum: the 5th and 7th well above the 11th and
        # 13th.
        self.assertGreater(row[25], 3.0 * row[23])
        self.assertGreater(row[24], 2.0 * row[22])

    def test_dc_voltage_harmonics(self):
        # The hand calculation of the two bridges 30 degrees apart: the
        # six-pulse harmonics (300 and 900 Hz) cancel, the twelve-pulse ones
        # (600 and 1200 Hz) remain.
        mu = overlap(self.v, self.xc, self.id)
        c = coefficients_of(lambda t: dc_voltage(t, self.v, mu) + dc_voltage(t - math.pi / 6.0, self.v, mu))
        self.assertLess(abs(c[6]), 1e-9 * abs(c[12]))
        self.assertLess(abs(c[18]), 1e-9 * abs(c[12]))
        got = {h: mean(r[ch] for r in self.tail) for h, ch in ((4, 18), (3, 19), (2, 20), (1, 21))}
        for h in (1, 3):
            self.assertLess(got[h], 0.2 * got[2])
        # How much of the rectifier's ripple reaches node 10 depends on the
        # divider of the commutation inductances and the smoothing reactor,
        # which the hand calculation leaves out; the analyser's 600 and
        # 1200 Hz magnitudes are held against the Fourier coefficients of
        # the channel's own samples over the last five cycles instead.  The
        # analyser takes 16 samples per 300 Hz period without a filter, so
        # 4200 Hz folds onto 600 Hz and 3600 Hz onto 1200 Hz: 15 % and 25 %.
        for h, tol in ((2, 0.15), (4, 0.25)):
            f = 300.0 * h
            x = sum(r[9] * cmath.exp(-2j * math.pi * f * r[0]) for r in self.tail) * 2 / len(self.tail)
            want = abs(x) / math.sqrt(2.0)
            self.assertLess(abs(got[h] - want), tol * want,
                            "%g Hz: analyser %r, Fourier coefficient of the samples %r" % (f, got[h], want))


class Resume(unittest.TestCase):
    """The procedure and tolerance of test_snapshot_runs.py."""

    run_pair = test_snapshot_runs.RunAndResume.run_pair
    check_resumed = test_snapshot_runs.RunAndResume.check_resumed

    def test_resumes_from_a_timed_snapshot(self):
        # After the deblocking, one step before a print step.
        self.check_resumed(PROGRAM, CASE_DIR, round(0.1 / 50e-6) - 1)


class DamagedGroupState(unittest.TestCase):
    """A snapshot whose valve-group state was damaged: the next valve that a
    group keeps in its storage (slot 4, a valve 1..6) out of range, resumed
    with the block command -7 (STOI 1), which fires the pair of valves
    before that next valve.  The run ends with the group's refusal, not with
    a write beyond the six valves; the same snapshot with the slot intact
    runs its -7 command to the end."""

    ABORT = "ERROR: Abnormal termination of KORVA by G6P200"

    @classmethod
    def setUpClass(cls):
        cls.case = CaseRun(PROGRAM, CASE_DIR)
        cls.map_name = test_snapshot_runs.map_values(CASE_DIR)[0]
        # After the deblocking at 0.04 s, so that the command takes effect.
        cls.code, cls.out = cls.case.run(["0", "1", "0.1", "snap", cls.map_name, "1", "0", "0"], timeout=120)
        cls.snap = cls.case.read("snap.snp") if cls.case.exists("snap.snp") else ""

    @classmethod
    def tearDownClass(cls):
        cls.case.close()

    def group_slots(self):
        """Slot 4 of each valve group: a group's record starts after the
        slot n where n + 17 holds the period 1/F0 and n + 43 the oscillator
        scale 0.01, both set on the first step and never changed."""
        stor = test_snapshot_runs.snapshot_list(self.snap, "STOR")
        found = [n + 4 for n in range(len(stor) - 43) if stor[n + 16] == 0.02 and stor[n + 42] == 0.01]
        self.assertEqual(len(found), 2, "the two valve groups")
        for k in found:
            self.assertIn(stor[k - 1], (1.0, 2.0, 3.0, 4.0, 5.0, 6.0))
        return found

    def resume(self, slots):
        text = test_snapshot_runs.with_slots(self.snap, "STOI", {1: "-7"})
        text = test_snapshot_runs.with_slots(text, "STOR", slots)
        self.case.write("bad.snp", text)
        return self.case.run(["1", "0", "0", "1", "0", "0", "bad", "0.005"], timeout=120)

    def test_next_valve_out_of_range_is_refused(self):
        self.assertEqual(self.code, 0, self.out)
        for slot in self.group_slots():
            for value in ("100", "1e30", "-1e30", "0", "7", "2.5"):
                with self.subTest(slot=slot, value=value):
                    code, out = self.resume({slot: value})
                    self.assertEqual(code, 2, out)
                    self.assertIn(self.ABORT, out)
                    self.assertIn("G6P200: a count or index kept in its storage is not a whole number in 1 .. 6",
                                  out)
                    self.assertIn("Reading data for snap file: bad", out)

    def test_intact_state_runs_the_command(self):
        self.assertEqual(self.code, 0, self.out)
        code, out = self.resume({})
        self.assertEqual(code, 0, out)
        self.assertNotIn("ERROR", out)


def load_tests(loader, tests, pattern):
    suite = unittest.TestSuite()
    for cls in (TwelvePulse, Resume, DamagedGroupState):
        suite.addTests(loader.loadTestsFromTestCase(cls))
    return suite


if __name__ == "__main__":
    PROGRAM, CASE_DIR = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1], verbosity=2)
