"""The line-constants files of the four energisation cases against the
line's per-km figures (line_reference.py), written to full precision:

  - the Bergeron files (line345.tlo of case-breaker-energisation,
    case-arrester-energisation, case-arrester-switching): per mode the
    travel time D sqrt(L C), the surge impedance sqrt(L/C), the resistance
    per km and the weights, within 1e-12;
  - the frequency-dependent file (line345fd.tlo of
    case-preinsertion-breaker): per mode the characteristic impedance fit
    Zc(s) = Z + k/(s + a) tends to sqrt(L/C), the propagation fit
    A(s) = A0 + r/(s + p) is 1 at zero frequency and exp(-R D/(2 Z)) at
    high ones, and at 60 Hz Zc(j w) and A(j w) exp(-j w tau) are the exact
    sqrt(z/y) and exp(-g D) of the mode, within 1e-12; the weights are
    those of the Bergeron files.

Usage: test_line_constants.py <cases folder>
"""

import cmath
import math
import os
import sys
import unittest

import line_reference as ref

CASES = None

BERGERON = ("case-breaker-energisation", "case-arrester-energisation", "case-arrester-switching")
TOLERANCE = 1e-12


def data_lines(path):
    with open(path) as f:
        return [line.split() for line in f if line.split() and not line.lstrip().startswith("!")]


def complex_values(lines, count):
    """`count` complex values written six to a group, a line of real parts
    and a line of imaginary parts per group."""
    values = []
    while len(values) < count:
        re, im = lines.pop(0), lines.pop(0)
        values += [complex(float(a), float(b)) for a, b in zip(re, im)]
    return values


def read_fit(lines):
    """One fit of the new layout: (A0, poles, residues)."""
    header = lines.pop(0)
    n, a0 = int(header[0]), float(header[1])
    poles = complex_values(lines, n)
    residues = complex_values(lines, n)
    return a0, poles, residues


def value(fit, s):
    a0, poles, residues = fit
    return a0 + sum(r / (s - p) for p, r in zip(poles, residues))


class LineConstants(unittest.TestCase):
    def close(self, got, want, what):
        self.assertLessEqual(abs(got - want), TOLERANCE * abs(want), "%s: %r, want %r" % (what, got, want))

    def test_bergeron_files_are_the_per_km_line(self):
        for case in BERGERON:
            with self.subTest(case=case):
                # Line(path) checks the file against the per-km figures.
                ref.Line(os.path.join(CASES, case, "line345.tlo"))

    def test_frequency_dependent_fits_are_the_line_at_60_hz(self):
        line = ref.Line()
        lines = data_lines(os.path.join(CASES, "case-preinsertion-breaker", "line345fd.tlo"))
        self.assertEqual(lines.pop(0)[:2], ["FRE-DEP", "3"])
        for k, mode in enumerate(line.modes):
            tau = float(lines.pop(0)[2]) * 1e-3
            zc, a = read_fit(lines), read_fit(lines)
            weights = [read_fit(lines) for _ in range(line.nc)]
            what = "mode %d" % (k + 1)
            self.assertEqual([len(zc[1]), len(a[1])], [1, 1], what)
            exact_zc, exact_a = mode.exact(ref.W, line.length)
            self.close(zc[0], mode.z, what + " Zc at high frequencies")
            self.close(a[0], math.exp(-mode.r * line.length / (2.0 * mode.z)), what + " A at high frequencies")
            self.close(value(a, 0.0), 1.0, what + " A at zero frequency")
            self.close(value(zc, 1j * ref.W), exact_zc, what + " Zc at 60 Hz")
            self.close(value(a, 1j * ref.W) * cmath.exp(-1j * ref.W * tau), exact_a, what + " A at 60 Hz")
            # The conductors' weights in this mode's group: T(m, k + 1).
            for m, w in enumerate(weights):
                self.assertEqual(w[1], [], what)
                self.assertLessEqual(abs(w[0] - line.t[m][k]), TOLERANCE, what + " weight in mode %d" % (m + 1))
        self.assertEqual(lines, [])


if __name__ == "__main__":
    CASES = sys.argv[1]
    unittest.main(argv=sys.argv[:1], verbosity=2)
