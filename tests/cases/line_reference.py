"""The 345 kV line of the energisation cases, from its per-km figures, and
the references that the case tests hold the runs against: the phasor
solution of the energised line's exact pi equivalent, the lattice arrival
of its waves, and the same circuit in ngspice.

The line is transposed, 100 km long, with the typical textbook figures of
a 345 kV single-circuit tower at 60 Hz per km: R1 = 0.037 ohm, X1 = 0.367
ohm, B1 = 4.5 uS (positive sequence) and R0 = 0.28 ohm, X0 = 1.10 ohm,
B0 = 3.0 uS (zero sequence).  Mode 1 is the ground mode (zero sequence),
modes 2 and 3 the aerial modes (positive sequence); per mode L = X/w and
C = B/w, the surge impedance sqrt(L/C) and the travel time D sqrt(L C).
The case folders' line-constants files are only checked against these
(Line(path)): a reference read back from them could not see an error in
them.
"""

import cmath
import math
import os
import re
import shutil
import subprocess
import tempfile

from case_run import CaseRun, console_answers

W = 2.0 * math.pi * 60.0
MAG = 281.69132042
PHASES = (0.0, -2.0 * math.pi / 3.0, 2.0 * math.pi / 3.0)
SOURCE_R, SOURCE_L = 1.0, 0.0316      # the source's short-circuit impedance
BREAKER_R = 0.1                       # a closed breaker pole

LENGTH = 100.0                        # km
ZERO_SEQUENCE = (0.28, 1.10, 3.0e-6)  # R0 (ohm), X0 (ohm), B0 (S) per km at 60 Hz
POSITIVE_SEQUENCE = (0.037, 0.367, 4.5e-6)
# T[k][j]: the weight of conductor j (phase A, B, C) in mode k: the ground
# mode (1, 1, 1)/sqrt(3), the aerial modes (2, -1, -1)/sqrt(6) and
# (0, 1, -1)/sqrt(2).
WEIGHTS = ((1.0 / math.sqrt(3.0),) * 3,
           (2.0 / math.sqrt(6.0), -1.0 / math.sqrt(6.0), -1.0 / math.sqrt(6.0)),
           (0.0, 1.0 / math.sqrt(2.0), -1.0 / math.sqrt(2.0)))


class Mode:
    def __init__(self, r_per_km, x_per_km, b_per_km, length):
        self.r = r_per_km                 # ohm/km
        self.l = x_per_km / W             # H/km
        self.c = b_per_km / W             # F/km
        self.z = math.sqrt(self.l / self.c)              # ohm
        self.tau = length * math.sqrt(self.l * self.c)   # s

    def exact(self, w, length):
        """Characteristic impedance and propagation exp(-g D) of the mode at
        the angular frequency w."""
        z, y = complex(self.r, w * self.l), complex(0.0, w * self.c)
        return cmath.sqrt(z / y), cmath.exp(-cmath.sqrt(z * y) * length)


class Line:
    """The line of the energisation cases, mode by mode, from its per-km
    figures.  With `path`, a case's Bergeron line-constants file, it first
    checks that the file holds this line to full precision: the travel
    times, surge impedances, resistances, length and weights."""

    def __init__(self, path=None):
        self.nc = 3
        self.length = LENGTH
        self.modes = [Mode(*ZERO_SEQUENCE, LENGTH)] + [Mode(*POSITIVE_SEQUENCE, LENGTH) for _ in range(2)]
        self.t = [list(row) for row in WEIGHTS]
        if path is not None:
            self.check_file(path)

    def per_km(self, mode):
        """(R, L, C) per km of a mode."""
        m = self.modes[mode]
        return m.r, m.l, m.c

    def check_file(self, path):
        with open(path) as f:
            records = [line.split() for line in f if line.split() and not line.lstrip().startswith("!")]
        header = [float(v) for v in records[0]]
        close = lambda a, b: abs(a - b) <= 1e-12 * max(abs(a), abs(b), 1.0)
        problems = []
        if int(header[0]) != self.nc or not close(header[6], self.length):
            problems.append("header %s" % records[0])
        for j, rec in enumerate(records[1:1 + self.nc]):
            v = [float(x) for x in rec]
            m = self.modes[j]
            for what, got, want in (("travel time (ms)", v[2], m.tau * 1e3), ("surge impedance", v[3], m.z),
                                    ("R1", v[4], m.r), ("R2", v[5], m.r)):
                if not close(got, want):
                    problems.append("mode %d %s %r, the per-km figures give %r" % (j + 1, what, got, want))
            for k in range(self.nc):
                if not close(v[6 + k], self.t[k][j]):
                    problems.append("weight of conductor %d in mode %d %r, want %r" % (j + 1, k + 1, v[6 + k],
                                                                                       self.t[k][j]))
        if problems:
            raise AssertionError("%s is not the line of the per-km figures:\n  %s" % (path, "\n  ".join(problems)))

    def lossless_copy(self, src, dst):
        """Writes the line-constants file `src` again with every resistance 0."""
        out = []
        with open(src) as f:
            lines = f.read().splitlines()
        data = [k for k, line in enumerate(lines) if line.split() and not line.lstrip().startswith("!")]
        for k, line in enumerate(lines):
            if k in data[1:1 + self.nc]:
                v = line.split()
                v[4] = v[5] = "0.0"
                line = " " + " ".join(v)
            out.append(line)
        with open(dst, "w") as f:
            f.write("\n".join(out) + "\n")


def receiving_end_amplitude(line, source_r=SOURCE_R + BREAKER_R, source_l=SOURCE_L):
    """Peak (kV) of the open receiving end in the steady state: the
    positive-sequence phasor solution of the source behind its impedance and
    the line as its exact pi equivalent (series Zc sinh(gl), shunt
    tanh(gl/2)/Zc at each end)."""
    r, l, c = line.per_km(1)
    z, y = complex(r, W * l), complex(0.0, W * c)
    g, zc = cmath.sqrt(z * y), cmath.sqrt(z / y)
    series = zc * cmath.sinh(g * line.length)
    shunt = zc / cmath.tanh(g * line.length / 2.0)
    zin = 1.0 / (1.0 / shunt + 1.0 / (series + shunt))
    vs = MAG * zin / (complex(source_r, W * source_l) + zin)
    return abs(vs * shunt / (series + shunt))


def fundamental(rows, col, t0, delt, cycles=3):
    """Amplitude of the 60 Hz part of a channel over whole cycles from t0
    (a discrete Fourier coefficient over the samples)."""
    n = round(cycles / 60.0 / delt)
    k0 = next(k for k, r in enumerate(rows) if r[0] >= t0 - 0.5 * delt)
    seg = rows[k0:k0 + n]
    assert len(seg) == n, "too few rows for %d cycles from %g s" % (cycles, t0)
    a = sum(r[col] * math.cos(W * r[0]) for r in seg) * 2.0 / n
    b = sum(r[col] * math.sin(W * r[0]) for r in seg) * 2.0 / n
    return math.hypot(a, b)


def ngspice_available():
    return shutil.which("ngspice") is not None


def netlist(line, lossless, finish, tmax):
    """The energisation circuit in ngspice, mode by mode.  Per phase the
    source (kV taken as V: the circuit is linear, so the units scale
    through) stands behind 1 ohm and 31.6 mH and the closed breaker pole
    (0.1 ohm), the line's receiving end is open, and all is at rest at
    TIME 0.  The terminations are the same on every phase, so in the modes
    of the transposed line (T orthonormal) the circuit falls apart into one
    circuit per mode: the mode's source sum_j T(k, j) e_j(t) (a sinusoid)
    behind the same impedance, and the mode as a lossless line T (surge
    impedance and travel time) or a lossy line LTRA (its R, L, C per km
    over the length)."""
    out = ["* 345 kV line energisation, mode by mode"]
    save = []
    for k, m in enumerate(line.modes):
        s = sum(line.t[k][j] * cmath.exp(1j * ph) for j, ph in enumerate(PHASES))
        out += ["V%d e%d 0 SIN(0 %.17g 60 0 0 %.17g)" % (k, k, MAG * abs(s), math.degrees(cmath.phase(s))),
                "Rs%d e%d x%d %.17g" % (k, k, k, SOURCE_R + BREAKER_R),
                "Ls%d x%d s%d %.17g" % (k, k, k, SOURCE_L)]
        if lossless:
            out.append("T%d s%d 0 r%d 0 Z0=%.17g TD=%.17g" % (k, k, k, m.z, m.tau))
        else:
            r, l, c = line.per_km(k)
            out += ["O%d s%d 0 r%d 0 mode%d" % (k, k, k, k),
                    ".model mode%d LTRA R=%.17g L=%.17g G=0 C=%.17g LEN=%.17g" % (k, r, l, c, line.length)]
        save.append("v(r%d)" % k)
    out += [".options method=trap",
            ".tran %g %g 0 %g uic" % (tmax, finish, tmax),
            ".control", "run", "wrdata out.txt " + " ".join(save), ".endc", ".end"]
    return "\n".join(out) + "\n"


def ngspice_receiving_end(line, lossless, finish, tmax):
    """The receiving-end voltages as ngspice computes them: a list of
    (time, va, vb, vc) at ngspice's own time points, the phase voltages
    sum_k T(k, j) v_k of the modes' voltages."""
    d = tempfile.mkdtemp(prefix="korva_ngspice_")
    try:
        with open(os.path.join(d, "circuit.cir"), "w") as f:
            f.write(netlist(line, lossless, finish, tmax))
        p = subprocess.run(["ngspice", "-b", "circuit.cir"], cwd=d, capture_output=True, text=True, timeout=600)
        # In batch mode ngspice ends with status 1 after a control block
        # even when it ran: the data file tells.
        if not os.path.exists(os.path.join(d, "out.txt")):
            raise AssertionError("ngspice failed:\n" + p.stdout + p.stderr)
        rows = []
        with open(os.path.join(d, "out.txt")) as f:
            for text in f:
                v = [float(x) for x in text.split()]
                modes = v[1::2]
                rows.append((v[0],) + tuple(sum(line.t[k][j] * modes[k] for k in range(line.nc))
                                            for j in range(line.nc)))
        return rows
    finally:
        shutil.rmtree(d, ignore_errors=True)


def interpolate(rows, t):
    """The reference at time t, linear between its time points."""
    lo, hi = 0, len(rows) - 1
    while hi - lo > 1:
        mid = (lo + hi) // 2
        if rows[mid][0] <= t:
            lo = mid
        else:
            hi = mid
    a, b = rows[lo], rows[hi]
    f = 0.0 if b[0] == a[0] else (t - a[0]) / (b[0] - a[0])
    return [a[c] + f * (b[c] - a[c]) for c in (1, 2, 3)]


def set_parameters(folder, delt, finish):
    """Sets the step, the print step and the finish time in the map file of
    a run folder."""
    map_name = next(n for n in os.listdir(folder) if n.endswith(".map"))
    path = os.path.join(folder, map_name)
    with open(path) as f:
        text = f.read()
    for key, value in (("TIME_STEP", delt), ("PRINT_STEP", delt), ("FINISH_TIME", finish)):
        text = re.sub(r"(?m)^ %s *=.*$" % key, " %s = %r" % (key, value), text)
    with open(path, "w") as f:
        f.write(text)


def run_variant(program, case_dir, tlo, delt, finish, lossless=False, edit=None):
    """Runs a case program on a copy of its case files with its step, print
    step and finish time replaced (and its line made lossless, and `edit`,
    a function of the run folder, applied); returns the output rows."""
    case = CaseRun(program, case_dir)
    try:
        set_parameters(case.dir, delt, finish)
        if lossless:
            Line(os.path.join(case_dir, tlo)).lossless_copy(os.path.join(case_dir, tlo), os.path.join(case.dir, tlo))
        if edit is not None:
            edit(case)
        code, out = case.run(console_answers(case_dir), timeout=300)
        if code != 0:
            raise AssertionError("%s ended with %d:\n%s" % (program, code, out))
        lines = case.read("out_01.out").splitlines()
        return [[float(v) for v in line.split()] for line in lines[1:]]
    finally:
        case.close()


def solve(a, b):
    """x with a x = b (complex, Gaussian elimination with row pivoting)."""
    n = len(b)
    m = [row[:] + [b[i]] for i, row in enumerate(a)]
    for c in range(n):
        p = max(range(c, n), key=lambda r: abs(m[r][c]))
        m[c], m[p] = m[p], m[c]
        for r in range(c + 1, n):
            f = m[r][c] / m[c][c]
            for k in range(c, n + 1):
                m[r][k] -= f * m[c][k]
    x = [0j] * n
    for r in reversed(range(n)):
        x[r] = (m[r][n] - sum(m[r][k] * x[k] for k in range(r + 1, n))) / m[r][r]
    return x


def line_blocks(line):
    """The line as the exact two-port of each mode, in conductor quantities
    at 60 Hz: currents into the line at its sending and receiving ends are
    [[Y1, Y2], [Y2, Y1]] times the end voltages, with Y1 = T' diag(Yc
    coth(g D)) T and Y2 = -T' diag(Yc / sinh(g D)) T."""
    n = line.nc
    d1, d2 = [], []
    for k in range(n):
        r, l, c = line.per_km(k)
        z, y = complex(r, W * l), complex(0.0, W * c)
        g, yc = cmath.sqrt(z * y) * line.length, cmath.sqrt(y / z)
        d1.append(yc / cmath.tanh(g))
        d2.append(-yc / cmath.sinh(g))
    t = line.t
    y1 = [[sum(t[k][i] * d1[k] * t[k][j] for k in range(n)) for j in range(n)] for i in range(n)]
    y2 = [[sum(t[k][i] * d2[k] * t[k][j] for k in range(n)) for j in range(n)] for i in range(n)]
    return y1, y2


def phasor_ends(line, sending, receiving, sources):
    """Phasor voltages (kV, peak) at the sending and receiving ends of the
    line's conductors: `sending` and `receiving` are the admittances to
    ground at each conductor's end (0 for an open end), `sources` the
    current phasors injected at the sending ends (Norton form of a source
    behind its impedance)."""
    n = line.nc
    y1, y2 = line_blocks(line)
    a = [[0j] * (2 * n) for _ in range(2 * n)]
    for i in range(n):
        for j in range(n):
            a[i][j], a[i][n + j] = y1[i][j], y2[i][j]
            a[n + i][j], a[n + i][n + j] = y2[i][j], y1[i][j]
        a[i][i] += sending[i]
        a[n + i][n + i] += receiving[i]
    x = solve(a, list(sources) + [0j] * n)
    return x[:n], x[n:]


def largest_difference(rows, reference, t0, t1):
    """Largest difference of the receiving-end channels from the reference
    over [t0, t1], where (time, phase), and the reference's peak there."""
    peak = max(abs(v) for r in reference if t0 <= r[0] <= t1 for v in r[1:])
    worst = (0.0, (0.0, "-"))
    for r in rows:
        if t0 <= r[0] <= t1:
            want = interpolate(reference, r[0])
            for k in range(3):
                worst = max(worst, (abs(r[1 + k] - want[k]), (r[0], "ABC"[k])))
    return worst[0], worst[1], peak


def against_ngspice(program, case_dir, lossless, fine, edit=None):
    """An energisation case (its line in line345.tlo, its receiving-end
    voltages on channels 1..3) and ngspice on the same circuit, both with
    the step `fine`, over the first five travel times of the slowest mode:
    (largest difference, where, the reference's peak)."""
    line = Line(os.path.join(case_dir, "line345.tlo"))
    window = 5.0 * max(m.tau for m in line.modes)
    rows = run_variant(program, case_dir, "line345.tlo", fine, window + 0.0002, lossless=lossless, edit=edit)
    reference = ngspice_receiving_end(line, lossless, window + 0.0002, fine)
    return largest_difference(rows, reference, 0.0, window)


def steady_states_against_ngspice(program, case_dir, delt, edit=None):
    """The same with the line lossless, run for 1.5 s with the step delt:
    per phase the 60 Hz part of the case's and of ngspice's receiving-end
    voltage over the last 30 cycles before 1.5 s."""
    line = Line(os.path.join(case_dir, "line345.tlo"))
    finish = 1.5
    rows = run_variant(program, case_dir, "line345.tlo", delt, finish, lossless=True, edit=edit)
    reference = ngspice_receiving_end(line, True, finish, delt)
    on_grid = [[r[0]] + interpolate(reference, r[0]) for r in rows]
    return [(fundamental(rows, col, 1.0, delt, cycles=30), fundamental(on_grid, col, 1.0, delt, cycles=30))
            for col in (1, 2, 3)]
