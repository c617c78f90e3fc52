"""The case programs built around the meters in front-end mode, against the
test front end of tests/link_peer: a full run whose monitored channels agree
with the rows of the output files, peeks of node voltages, branch currents,
channels and saved signals that must satisfy each circuit's own laws, and a
manual snapshot from which a second program resumes the same waveforms (the
scenarios of test_network_cases.py, with a profile per case here).

case-thyristor-pair moreover takes its firing order from the front end: a
set variable of its saved signal 1 in the middle of a run moves the firing
of both thyristors to the new angle from the next half-cycle on.

Usage: test_meter_cases_frontend.py PROGRAM CASE_DIR
"""

import math
import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "link_peer"))

import test_network_cases as scenarios  # noqa: E402
from peer import STOF, address  # noqa: E402
from test_network_cases import FullRun, Peeks, Session, Snapshot, WithoutBreakers  # noqa: E402,F401


class SinglePhasePower(WithoutBreakers):
    """A 60 Hz source ramped up over 0.05 s feeds, over a feeder, a load bus
    (node 2) with an R-L load and a capacitor bank.  Branches: 1 source
    (ground to node 1), 2 feeder (1-2), 3 R-L load and 4 capacitor (bus to
    ground).  Channels: 1 i, 2 P_avg, 3 p, 4 Q, 5 P, 6 v; STOF 1-4 v, i, p,
    P_avg, 10 and 11 P and Q."""

    nodes, branches, channels, slots = 2, 4, 6, 44
    voltage_channels = (6,)
    source_peak = 169.705627485
    largest_voltage = 1.1
    steady_band = (0.95, 1.0)          # 167.4 kV peak at the load bus
    power_channel, steady_power = 5, (36.0, 38.5)   # MW, about 37.3

    @staticmethod
    def relations(p):
        i, v, pgb, s = p.i, p.v, p.pgb, p.stof
        return [
            ("source current into the feeder", i[2], i[1]),
            ("current law at the load bus", i[2], i[3] + i[4]),
            ("channel i", pgb[1], i[3]),
            ("channel v", pgb[6], v[2]),
            ("channel p", pgb[3], v[2] * i[3]),
        ] + [("saved slot %d" % k, s[k], want)
             for k, want in ((1, v[2]), (2, i[3]), (3, pgb[3]), (4, pgb[2]), (10, pgb[5]), (11, pgb[4]))]


class SinglePhasePowerAlt(SinglePhasePower):
    """The source with internal impedance (branch 1, ground to node 1) feeds
    the R-L load (branch 2, node 1 to ground) directly."""

    nodes, branches = 1, 2
    steady_band = (0.95, 1.0)          # 166.8 kV peak
    power_channel, steady_power = 5, (59.5, 62.5)   # MW, about 60.9

    @staticmethod
    def relations(p):
        i, v, pgb, s = p.i, p.v, p.pgb, p.stof
        return [
            ("source current into the load", i[2], i[1]),
            ("channel i", pgb[1], i[2]),
            ("channel v", pgb[6], v[1]),
            ("channel p", pgb[3], v[1] * i[2]),
            ("saved P", s[10], pgb[5]),
            ("saved Q", s[11], pgb[4]),
        ]


class DiodeBridge(WithoutBreakers):
    """A 208 V supply with a high-resistance grounded neutral (node 1) feeds
    a diode bridge (AC terminals A, B, C at nodes 4, 5, 3; positive bus 2;
    negative bus ground), a smoothing reactor (2-6) and a 2 ohm load (6 to
    ground).  Branches: diodes 1, 3, 5, 7, 9, 11 with their snubbers 2, 4,
    ..., 12; 13 the neutral's grounding resistor; 14-16 the supply; 17 the
    reactor; 18 the load.  Channels: 1 Vdc, 2 the phase of Ia, 3 Vab, 4 Ia,
    5 THD, 6 I1; STOF 1-6 the channels."""

    nodes, branches, channels, slots = 6, 18, 6, 29
    voltage_channels = (1,)
    source_peak = 0.169831288833
    largest_voltage = 1.8              # the DC voltage is about 1.6 phase peaks
    steady_band = (1.5, 1.75)
    power_channel, steady_power = 1, (0.265, 0.272)   # the DC voltage, kV

    @staticmethod
    def relations(p):
        i, v, pgb, s = p.i, p.v, p.pgb, p.stof
        return [
            ("current law at the positive bus", sum(i[k] for k in (1, 2, 5, 6, 9, 10)), i[17]),
            ("reactor current into the load", i[18], i[17]),
            ("load (2 ohm)", i[18], v[6] / 2.0),
            ("current law at the neutral", i[13] + i[14] + i[15] + i[16], 0.0),
            ("current law at terminal A", i[14] + i[3] + i[4], i[1] + i[2]),
            ("channel Vdc", pgb[1], v[6]),
            ("channel Vab", pgb[3], v[4] - v[5]),
            ("channel Ia", pgb[4], i[14]),
        ] + [("saved channel %d" % k, s[k], pgb[k]) for k in range(1, 7)]


class ThyristorPair(WithoutBreakers):
    """A 230 kV supply (branch 5, ground to node 1) feeds a 99 ohm load
    (branch 1, drawn from ground to node 3) over two anti-parallel
    thyristors (2: 1-2, 4: 2-1) and a 1 ohm cable (3: 2-3).  Channels: 1 the
    load current, 2 132 I1/1000, 3 r1, 4 200 g1, 5 r2, 6 200 g2, 7 V(1)/10;
    STOF 1 alpha, 16 the load current, 17 the supply voltage."""

    nodes, branches, channels, slots = 3, 5, 7, 31
    voltage_channels = (7,)
    source_peak = 18.7793418948        # channel 7 is the supply voltage / 10
    largest_voltage = 1.0
    steady_band = (0.99, 1.0)
    power_channel, steady_power = 2, (0.145, 0.15)

    @staticmethod
    def relations(p):
        i, v, pgb, s = p.i, p.v, p.pgb, p.stof
        return [
            ("current law at the load terminal", i[3] + i[1], 0.0),
            ("load (99 ohm)", i[1], -v[3] / 99.0),
            ("cable (1 ohm)", i[3], v[2] - v[3]),
            ("current law at the supply terminal", i[5] + i[4], i[2]),
            ("channel I", pgb[1], i[3]),
            ("channel V/10", pgb[7], 0.1 * v[1]),
            ("saved current", s[16], i[3]),
            ("saved supply voltage", s[17], v[1]),
            ("firing order from the map file", s[1], 59.5),
        ]


PROFILES = {
    "case-single-phase-power": SinglePhasePower,
    "case-single-phase-power-alt": SinglePhasePowerAlt,
    "case-diode-bridge": DiodeBridge,
    "case-thyristor-pair": ThyristorPair,
}


class FiringOrder(Session):
    """Alpha comes from the front end: set to 89.5 degrees at the end of a
    cycle, the next firing of each thyristor falls 90 degrees into its
    half-cycle instead of 60, and the load current follows."""

    def test_front_end_sets_the_firing_order(self):
        if scenarios.PROFILE is not ThyristorPair:
            self.skipTest("only case-thyristor-pair takes a firing order")
        prm = self.params
        p, run = self.started()
        self.monitor_channels(p)
        alpha = address(STOF, 1)
        degree = prm.delt * 360 * 60.0
        self.assertAlmostEqual(degree, 1.0, delta=1e-9)
        cycle = 360
        before, after = {}, {}
        set_at = 10 * cycle - 1              # the step before wt = 0 of cycle 10
        self.run_until(p, run, set_at, before)
        self.assertEqual(p.peek(alpha, 1), [59.5])
        p.set_variable(alpha, 89.5)
        self.assertEqual(p.peek(alpha, 1), [89.5])
        self.run_until(p, run, set_at + 2 * cycle, after)
        run.run_to_end()
        self.finish(p)

        def firings(values, gate):
            steps = sorted(values)
            return [s % cycle for a, s in zip(steps, steps[1:])
                    if values[s][gate] == 200.0 and values[a][gate] == 0.0]

        # Gate 4 (g1) fires in the negative half-cycles (from 270 degrees),
        # gate 6 (g2) in the positive ones (from 90 degrees).
        self.assertEqual(set(firings(before, 4)), {270 + 60})
        self.assertEqual(set(firings(before, 6)), {90 + 60})
        self.assertEqual(set(firings(after, 4)), {0})           # 270 + 90
        self.assertEqual(set(firings(after, 6)), {180})
        # Blocking until the new angle: no current between 60 and 90 degrees
        # into the half-cycles after the change, full current from 90 on.
        vm, r_on = 187.793418948, 100.11
        for step, row in after.items():
            into_half = (step % cycle - 90) % 180
            if 61 <= into_half <= 89:
                self.assertLess(abs(row[1]), 1e-3, "step %d" % step)
            elif 91 <= into_half <= 179:
                want = -vm * math.cos(math.radians(step % cycle)) / r_on
                self.assertAlmostEqual(row[1], want, delta=1e-9 * vm / r_on, msg="step %d" % step)


if __name__ == "__main__":
    scenarios.PROGRAM, scenarios.CASE_DIR = sys.argv[1], sys.argv[2]
    scenarios.MAP = next(n for n in sorted(os.listdir(scenarios.CASE_DIR)) if n.endswith(".map"))
    scenarios.PROFILE = PROFILES[os.path.basename(os.path.normpath(scenarios.CASE_DIR))]
    unittest.main(argv=sys.argv[:1], verbosity=2)
