"""A case program with a network in front-end mode against the test front
end: a full run with output files, whose monitored channels must be
plausible for the circuit and agree with the rows of the output files;
peeks of channels, node voltages and branch currents, which must satisfy
the circuit's own laws (Kirchhoff's current law, Ohm's law, the channels as
the case code computes them); a set variable of a storage slot that the case
code reads; a manual snapshot from which a second program resumes the same
waveforms; a stop in the middle of a multiple run; an abort while the case
is read; a machine slot set to 1e308, which ends the run on the step whose
solution is not finite, keeping the rows before; and a front end of the
other byte order.

Each case has a profile below (its circuit, channels and what it reports by
name); scenarios that add nothing for a case are skipped for it.

Usage: test_network_cases.py PROGRAM CASE_DIR [MAP_FILE]
"""

import copy
import os
import re
import shutil
import sys
import unittest

from peer import (ABORT, CBR, END_OF_RUN, GRANT, INT_VALUE, NEG_CBR, PGB, PRINT_INTERVAL, SNAPSHOT, STOF, STOI,
                  STOP, STOR, TIME, VNODE, CaseParameters, FrontEnd, RunChecker, address)

PROGRAM = None
CASE_DIR = None
MAP = None
PROFILE = None

SUBSYSTEM = 1


def close(got, want, rel=1e-9):
    """Equal within `rel` of the larger magnitude (at least of 1)."""
    return abs(got - want) <= rel * max(1.0, abs(got), abs(want))


class Probe:
    """Reads the network and the case's storage through peeks: node
    voltages and branch currents of the subsystem, channels and STOF slots,
    each list indexed from 1 (element 0 unused)."""

    def __init__(self, peer, nodes, branches, channels, slots):
        self.v = [None] + peer.peek(address(VNODE, 1, SUBSYSTEM), nodes)
        self.i = [None] + peer.peek(address(CBR, 1, SUBSYSTEM), branches)
        self.neg_i = [None] + peer.peek(address(NEG_CBR, 1, SUBSYSTEM), branches)
        self.pgb = [None] + peer.peek(address(PGB, 1), channels)
        self.stof = [None] + (peer.peek(address(STOF, 1), slots) if slots else [])


class WithoutBreakers:
    """What a profile of a case without breakers holds in common: nothing
    reported by name, and the full run, the peeks and the manual snapshot
    as its scenarios."""

    breaker_id = None
    scenarios = {"full", "peeks", "snapshot"}

    @staticmethod
    def named_reports(first_step, data_start):
        return []


class BreakerEnergisation:
    """A 345 kV source energises a 100 km line with an open far end through a
    three-phase breaker ordered open on the first step and closed after.
    Nodes per phase A, B, C: source-side bus 3, 4, 5; sending end 6, 7, 8;
    receiving end 1, 2, 9.  Branches: sources 1-3 (ground to bus), breaker
    poles 4-6; the line (a Bergeron line of TLINES:) joins the sending and
    the receiving ends.  Channels 1-3 the receiving-end voltages, 4 the
    power through the breaker; STOF 1 the first-step state, 2 and 3 the
    power and reactive power the output side reads back and hands to the
    meter, 4 the phase-A breaker current."""

    nodes, branches, channels, slots = 9, 6, 4, 4
    voltage_channels = (1, 2, 3)
    source_peak = 281.69132042           # kV, phase to ground
    # The waves double at the open end (about 2.25 times the peak on phase
    # B with the wave back from the source); the line still rings at the
    # end of the run, about its steady state (1.4 % above the source peak:
    # the Ferranti rise and the charging current through the source).
    largest_voltage = 2.3
    steady_band = (1.0, 1.25)
    # The open line draws only its losses; the smoothed power swings by a
    # few MW with the ringing.
    power_channel, steady_power = 4, (-5.0, 5.0)
    # A slot that the case code reads and then writes again each step, and
    # the channel that carries its value.
    read_slot, read_slot_channel = 2, 4
    breaker_id = 25946968
    pole_branches = (4, 5, 6)
    receiving_nodes = (1, 2, 9)
    scenarios = {"full", "peeks", "set", "snapshot", "multiple", "abort", "byte_order"}

    @classmethod
    def poles(cls, state):
        return [(INT_VALUE, [cls.breaker_id, state, "BOpen%d" % k]) for k in (1, 2, 3)]

    @classmethod
    def pole_states(cls, first_step, data_start):
        """The breaker report of a run, the state of all poles by step:
        every pole on the run's first step (open, 2, on the first step of a
        start from data; closed, 0, after a snapshot), then only when a pole
        changes: all close on the step after a start from data."""
        if data_start:
            return {first_step: 2, first_step + 1: 0}
        return {first_step: 0}

    @classmethod
    def named_reports(cls, first_step, data_start):
        states = cls.pole_states(first_step, data_start)
        return [(step, code, fields) for step in sorted(states) for code, fields in cls.poles(states[step])]

    @classmethod
    def through_breaker(cls, p, ph):
        """The current through the breaker's pole of phase ph (0..2)."""
        return p.i[cls.pole_branches[ph]]

    @classmethod
    def kept(cls, p):
        """The saved slots against what they keep."""
        return [
            ("phase-A breaker current kept by the case", p.stof[4], p.i[cls.pole_branches[0]]),
            ("power kept by the case", p.stof[2], p.pgb[4]),
        ]

    @classmethod
    def relations(cls, p):
        """(what, got, expected) of the circuit's laws at one step."""
        out = []
        for ph in range(3):
            name = "ABC"[ph]
            out += [
                ("%s: source current through the breaker" % name, cls.through_breaker(p, ph), p.i[1 + ph]),
                ("%s: receiving-end channel" % name, p.pgb[ph + 1], p.v[cls.receiving_nodes[ph]]),
            ]
        return out + cls.kept(p)


class PreinsertionBreaker(BreakerEnergisation):
    """The breaker-energisation circuit with a breaker whose pre-insertion
    contacts (50 ohm) close first and whose main contacts close 50 ms
    later; the line is the same line as a frequency-dependent modal line.
    Nodes as in the breaker-energisation case.  Branches: sources 1-3, main
    contacts 4-6, pre-insertion contacts 7-9 (in parallel with them).
    Channels as in the breaker-energisation case; STOF 2 and 3 the power
    and reactive power through both contacts, handed to the meter."""

    nodes, branches = 9, 9
    # The resistors take a sixth of the wave: about 2.0 times the peak at
    # the open end; by the end of the run the ringing has died down.
    largest_voltage = 2.1
    steady_band = (1.0, 1.1)
    breaker_id = 25953280
    main_step = next(n for n in range(1, 10 ** 6) if 50e-6 + 0.05 <= n * 50e-6)
    # The state after the step before the main contacts close: the resumed
    # run closes them on its first step.
    snapshot_step = main_step - 1
    scenarios = {"full", "peeks", "snapshot"}

    @classmethod
    def pole_states(cls, first_step, data_start):
        """Per pole the number of open contacts: 2 on the first step of a
        start from data, 1 (pre-insertion contact closed) from the next,
        0 from the step on which the main contacts close; a resumed run
        reports its state on its first step."""
        if data_start:
            return {first_step: 2, first_step + 1: 1, cls.main_step: 0}
        if first_step < cls.main_step:
            return {first_step: 1, cls.main_step: 0}
        return {first_step: 0}

    @classmethod
    def through_breaker(cls, p, ph):
        """Main and pre-insertion contact of the pole together."""
        return p.i[4 + ph] + p.i[7 + ph]

    @classmethod
    def kept(cls, p):
        return [("power kept by the case", p.stof[2], p.pgb[4])]


class ThreePhasePower(WithoutBreakers):
    """A 60 Hz source ramped up over 0.05 s feeds a wye and a delta load over
    a short line.  Nodes: sources A, B, C at 1, 2, 3; load buses 4, 5, 6.
    Branches: 1 source C, 2 line C (3-6), 3 source B, 4 source A, 5 line A
    (1-4), 6 line B (2-5), 7-9 wye load (bus to ground), 10-12 delta
    resistors of 1500 ohm (4-5, 5-6, 6-4).  Channels: 1 vc*ic, 2 the total,
    3 vb*ib, 4 va*ia, 5 ia, 6 va; STOF 1-10 va, vb, vc, ia, ib, ic, pa, pb,
    pc and the total."""

    nodes, branches, channels, slots = 6, 12, 6, 10
    voltage_channels = (6,)
    source_peak = 169.70554836
    # The load-bus voltage never exceeds the source peak.
    largest_voltage = 1.0
    steady_band = (0.9, 1.0)
    power_channel, steady_power = 2, (100.0, 250.0)

    @staticmethod
    def relations(p):
        i, v, pgb, s = p.i, p.v, p.pgb, p.stof
        va, vb, vc = v[4], v[5], v[6]
        ia, ib, ic = i[5], i[6], i[2]
        return [
            ("A: source current into the line", i[5], i[4]),
            ("B: source current into the line", i[6], i[3]),
            ("C: source current into the line", i[2], i[1]),
            ("current law at load bus A", i[5] + i[12], i[7] + i[10]),
            ("current law at load bus B", i[6] + i[10], i[8] + i[11]),
            ("current law at load bus C", i[2] + i[11], i[9] + i[12]),
            ("delta resistor A-B (1500 ohm)", i[10], (va - vb) / 1500.0),
            ("channel va", pgb[6], va),
            ("channel ia", pgb[5], ia),
            ("channel va*ia", pgb[4], va * ia),
            ("channel vb*ib", pgb[3], vb * ib),
            ("channel vc*ic", pgb[1], vc * ic),
            ("channel total", pgb[2], pgb[4] + pgb[3] + pgb[1]),
        ] + [("saved slot %d" % k, s[k], want)
             for k, want in enumerate([va, vb, vc, ia, ib, ic, va * ia, vb * ib, vc * ic, pgb[2]], start=1)]


class MachineFault:
    """A 555 MVA, 24 kV generator (a Norton model at nodes 4, 5, 6) runs at
    no load; at TIME 0.5056 s a breaker shorts the far end of its bus duct
    to ground.  Branches: bus duct 1-3 (1 mohm, terminal 4, 5, 6 to fault
    point 1, 2, 3), breaker poles 4-6 (fault point to ground).  Channels 1-3
    the terminal voltages, 4 the RMS fault current of phase A, 5 the short
    state, 6-8 the fault currents, 9-11 display constants, 12 the machine's
    P over 106.4742, 13-15 field current, speed and torque, 16 7.07 over
    the RMS current; STOF 6 the load angle, 10 P, 21 P over 106.4742, 24
    the rotor angle of the display, 25-27 the terminal voltages, 28-30 the
    fault currents.  The snapshot is taken just before the fault, so that the
    resumed run goes through it."""

    nodes, branches, channels, slots = 6, 6, 16, 32
    voltage_channels = (1, 2, 3)
    source_peak = 19.5959179           # kV: 1 pu on the air-gap line
    # About 0.93 pu before the fault (the open-circuit curve saturates);
    # after it only the drop across the bus duct and the breaker's 5 mohm.
    largest_voltage = 1.0
    steady_band = (0.005, 0.05)
    power_channel, steady_power = 12, (0.05, 1.0)
    breaker_id = 22924912
    fault_step = next(n for n in range(20000) if n * 50e-6 >= 0.5056)
    snapshot_step = 10100
    scenarios = {"full", "peeks", "snapshot", "abort", "non-finite"}
    # The machine's record begins at STOR(1); its slot 301 holds the d-axis
    # stator current of the step before.
    current_slot = 301

    @classmethod
    def poles(cls, state):
        return [(INT_VALUE, [cls.breaker_id, state, "BOpen%d" % k]) for k in (1, 2, 3)]

    @classmethod
    def named_reports(cls, first_step, data_start):
        """Every pole on the run's first step (open, 2, before the fault),
        then all three closing (0) on the step of the fault."""
        reports = {first_step: cls.poles(2 if first_step < cls.fault_step else 0)}
        if first_step < cls.fault_step:
            reports[cls.fault_step] = cls.poles(0)
        return [(step, code, fields) for step in sorted(reports) for code, fields in reports[step]]

    @staticmethod
    def relations(p):
        out = []
        for ph in range(3):
            name = "ABC"[ph]
            duct, pole, term, point = ph + 1, ph + 4, ph + 4, ph + 1
            out += [
                ("%s: bus duct current (1 mohm)" % name, p.i[duct], (p.v[term] - p.v[point]) / 0.001),
                ("%s: current law at the fault point" % name, p.i[pole], p.i[duct]),
                ("%s: terminal voltage channel" % name, p.pgb[ph + 1], p.v[term]),
                ("%s: fault current channel" % name, p.pgb[ph + 6], p.i[pole]),
                ("%s: terminal voltage kept by the case" % name, p.stof[25 + ph], p.v[term]),
                ("%s: fault current kept by the case" % name, p.stof[28 + ph], p.i[pole]),
            ]
        out += [
            ("display constant", p.pgb[9], 10.0 / 0.394352),
            ("machine P over 106.4742", p.pgb[12], p.stof[10] / 106.4742),
            ("channel 12 kept by the case", p.stof[21], p.pgb[12]),
            # Rotor angle of the display: the record's initial angle (0 in
            # Main.dta), the accumulated speed deviation (0 at the imposed
            # speed) and the load angle.
            ("rotor-angle display", p.stof[24], p.stof[6]),
        ]
        return out


class TwoSourceTie(WithoutBreakers):
    """Two 345 kV systems, each a source behind 0.1 ohm with a local load,
    tied by a line; source 2 lags source 1 by 15.11 degrees.  Nodes: bus 1
    phases A, B, C at 1, 2, 3, bus 2 at 4, 5, 6.  Branches: sources 1-3
    (ground to bus 1) and 4-6 (ground to bus 2), tie line 7-9 (bus 1 to bus
    2), load 1 10-12 (800 ohm + 1 H) and load 2 13-15 (600 ohm), bus to
    ground.  Channels 1-4 P2, P1, Q2, Q1 of the sources, 5-7 the bus-1
    voltages; STOF 1-7 the same values."""

    nodes, branches, channels, slots = 6, 15, 7, 7
    voltage_channels = (5, 6, 7)
    source_peak = 281.69132042           # kV, phase to ground
    # The sources start at full magnitude on their second step; bus 1 then
    # settles 0.08 % below the source peak (the drop across 0.1 ohm).
    largest_voltage = 1.5
    steady_band = (0.99, 1.0)
    power_channel, steady_power = 2, (940.0, 955.0)   # MW, about 947

    @staticmethod
    def relations(p):
        i, v, pgb, s = p.i, p.v, p.pgb, p.stof
        out = []
        for ph in range(3):
            name = "ABC"[ph]
            out += [
                ("%s: current law at bus 1" % name, i[1 + ph], i[7 + ph] + i[10 + ph]),
                ("%s: current law at bus 2" % name, i[4 + ph] + i[7 + ph], i[13 + ph]),
                ("%s: load 2 (600 ohm)" % name, i[13 + ph], v[4 + ph] / 600.0),
                ("%s: bus-1 voltage channel" % name, pgb[5 + ph], v[1 + ph]),
            ]
        return out + [("saved slot %d" % k, s[k], pgb[k]) for k in range(1, 8)]


# The arrester's built-in curve (current kA, voltage per unit) from the
# origin, for the curve checks of the arrester cases.
ARRESTER_CURVE = [(0.0, 0.0), (0.001, 1.1), (0.01, 1.6), (0.1, 1.7), (0.2, 1.739), (0.38, 1.777), (0.65, 1.815),
                  (1.11, 1.853), (1.5, 1.881), (2.0, 1.91), (2.8, 1.948), (200.0, 3.2)]


def arrester_current(v, vbase):
    """The current (kA) of the built-in curve at branch voltage v (kV),
    piecewise linear between its points, the last segment continued."""
    a = abs(v)
    pts = [(i, u * vbase) for i, u in ARRESTER_CURVE]
    k = next((k for k in range(1, len(pts) - 1) if a < pts[k][1]), len(pts) - 1)
    (i0, v0), (i1, v1) = pts[k - 1], pts[k]
    c = i0 + (i1 - i0) / (v1 - v0) * (a - v0)
    return c if v >= 0 else -c


class ArresterEnergisation(BreakerEnergisation):
    """The breaker-energisation circuit with a metal-oxide arrester (built-in
    curve, 235 kV base) at the receiving end of each phase.  Nodes per phase
    A, B, C: source-side bus 1, 2, 3; sending end 4, 5, 6; receiving end 7,
    8, 9.  Branches: sources 1-3, breaker poles 4-6, arresters 7-9
    (receiving end to ground); the line joins the sending and the receiving
    ends.  Channels and STOF slots as in the breaker-energisation case."""

    nodes, branches, channels, slots = 9, 9, 4, 4
    # Unclamped the receiving end would reach about 2.25 times the source
    # peak; the arresters hold it below their voltage at 2.8 kA (1.948 x
    # 235 kV); they damp the ringing, so that the last quarter of the run
    # stays within some 7 % of the source peak (the steady state is 1.4 %
    # above it).
    largest_voltage = 1.948 * 235.0 / 281.69132042
    steady_band = (1.0, 1.07)
    breaker_id = 25945000
    pole_branches = (4, 5, 6)
    receiving_nodes = (7, 8, 9)
    snapshot_step = 6        # 0.3 ms after the breaker closed: the waves in flight
    scenarios = {"full", "peeks", "snapshot"}

    @classmethod
    def relations(cls, p):
        out = super().relations(p)
        for ph, (arr, recv) in enumerate(zip((7, 8, 9), cls.receiving_nodes)):
            out.append(("%s: arrester on its curve" % "ABC"[ph], p.i[arr], arrester_current(p.v[recv], 235.0)))
        return out


class ArresterSwitching:
    """Phase A of a 345 kV source energises phase A of an unloaded 100 km
    line at the peak of its voltage (0.1042 s); phases B and C of the line
    are open at both ends; an arrester (built-in curve, 276 kV base) clamps
    the open end; a reactor (0.21 s) and a load (0.5 s) are then switched
    onto the receiving end.  Nodes: source buses 10, 11, 12; sending ends
    1, 2, 3 (phases A, B, C); receiving ends 6, 4, 5; reactor 7; load 8, 9.
    Branches: sources 1-3, reactor 4 (7-ground), breakers 5 (10-1), 6 (6-7),
    7 (6-8), arrester 8 (ground to 6), load 9 (8-9) and 10 (9-ground); the
    line joins the sending and the receiving ends.  Channels: 1 the
    receiving-end voltage, 2 the source bus voltage of phase A, 3 the line
    current, 4 the arrester current of the step before; STOF 1-5: the
    receiving-end and bus voltages, the line current, the arrester current
    and its energy."""

    nodes, branches, channels, slots = 12, 10, 4, 5
    voltage_channels = (1, 2)
    source_peak = 281.69132042
    # Never beyond the arrester's voltage at 2.8 kA (1.948 x 276 kV); at
    # the end (load on, reactor on) the receiving end is about 0.89 of the
    # source peak, the bus a little less than the peak.
    largest_voltage = 1.948 * 276.0 / 281.69132042
    steady_band = (0.85, 1.02)
    power_channel = None
    breakers = ((22933296, 0.5), (22927432, 0.21), (22926888, 0.1042))   # in call order
    delt = 50e-6
    snapshot_step = 2090     # 0.3 ms after the line breaker closed: the wave in flight
    scenarios = {"full", "peeks", "snapshot"}

    @classmethod
    def closing_step(cls, t):
        return next(n for n in range(100000) if n * cls.delt >= t)

    @classmethod
    def named_reports(cls, first_step, data_start):
        """Each breaker ("BOpen", 2 open, 0 closed) on the run's first step,
        then each on the step its timed state closes it."""
        out = []
        for ident, t in cls.breakers:
            closing = cls.closing_step(t)
            out.append((first_step, INT_VALUE, [ident, 2 if first_step < closing else 0, "BOpen"]))
        for ident, t in sorted(cls.breakers, key=lambda b: b[1]):
            closing = cls.closing_step(t)
            if closing > first_step:
                out.append((closing, INT_VALUE, [ident, 0, "BOpen"]))
        return out

    @staticmethod
    def relations(p):
        i, v = p.i, p.v
        return [
            ("A: source current through the line breaker", i[5], i[1]),
            ("current law at the reactor", i[6], i[4]),
            ("current law at the load", i[7], i[9]),
            ("current law between the load's resistor and inductor", i[10], i[9]),
            ("arrester on its curve", -i[8], arrester_current(v[6], 276.0)),
            ("load resistor (500 ohm)", i[9], (v[8] - v[9]) / 500.0),
            ("receiving-end channel", p.pgb[1], v[6]),
            ("bus channel", p.pgb[2], v[10]),
            ("line current channel", p.pgb[3], i[5]),
        ] + [("saved slot %d" % k, p.stof[k], want)
             for k, want in enumerate([v[6], v[10], i[5], -i[8]], start=1)]


class TwelvePulseRectifier(WithoutBreakers):
    """A 230 kV source feeds a twelve-pulse rectifier through a wye-wye and
    a wye-delta bank; the DC side runs over 5 ohm + 0.5 H to a 500 kV DC
    source.  Nodes: AC bus 11, 12, 8; delta valve side 1, 2, 3; wye valve
    side 4, 6, 5 with neutral 9; bridge midpoint 13; DC terminal 10; DC
    source 7.  Branches: 2 the DC line (10 to 7), 27 the DC source (ground
    to 7), 30 the neutral's 1 Mohm to ground.  Channels 1 upper-bridge,
    3 lower-bridge and 9 twelve-pulse DC voltage, 13 the DC current, 4 the
    source's P (per unit of 1000 MVA); STOF 1 the firing order, 14 the DC
    current, 18, 20, 22 the upper, lower and twelve-pulse DC voltages."""

    nodes, branches, channels, slots = 13, 30, 29, 105
    voltage_channels = (9,)
    source_peak = 500.0                  # kV, the DC source
    # The DC voltage overshoots to about 1.15 times the DC source when the
    # valves are deblocked; the twelve-pulse ripple then stays within a few
    # per cent above it.
    largest_voltage = 1.2
    steady_band = (1.0, 1.06)
    power_channel, steady_power = 4, (0.30, 0.32)   # per unit of 1000 MVA, about 0.308

    @staticmethod
    def relations(p):
        i, v, pgb, s = p.i, p.v, p.pgb, p.stof
        return [
            ("current law at the DC source node", i[2] + i[27], 0.0),
            ("neutral resistor (1 Mohm)", i[30], v[9] / 1.0e6),
            ("channel: twelve-pulse DC voltage", pgb[9], v[10]),
            ("channel: lower-bridge DC voltage", pgb[3], v[13]),
            ("channel: upper-bridge DC voltage", pgb[1], v[10] - v[13]),
            ("channel: DC current", pgb[13], i[2]),
            ("saved DC current", s[14], i[2]),
            ("saved twelve-pulse DC voltage", s[22], v[10]),
            ("firing order", s[1], 15.0),
        ]


class TwelvePulseRectifier345(TwelvePulseRectifier):
    """The 345 kV variants (the same case code; -2005 with the older engine
    build): the DC source is 490 kV, the DC current about 0.96 kA,
    the ripple at the DC terminal up to about 8 % above the DC source."""

    source_peak = 490.0
    steady_band = (1.0, 1.1)
    power_channel, steady_power = 4, (0.47, 0.49)   # per unit of 1000 MVA, about 0.479

PROFILES = {
    "case-twelve-pulse-rectifier": TwelvePulseRectifier,
    "case-twelve-pulse-rectifier-345": TwelvePulseRectifier345,
    "case-twelve-pulse-rectifier-345-2005": TwelvePulseRectifier345,
    "case-two-source-tie": TwoSourceTie,
    "case-breaker-energisation": BreakerEnergisation,
    "case-preinsertion-breaker": PreinsertionBreaker,
    "case-three-phase-power": ThreePhasePower,
    "case-machine-fault": MachineFault,
    "case-arrester-energisation": ArresterEnergisation,
    "case-arrester-switching": ArresterSwitching,
}


def read_output_rows(path, columns):
    """The rows of an output data file: the title line, then the time and the
    channels of every print step (whitespace-separated numbers)."""
    with open(path) as f:
        lines = f.read().splitlines()
    numbers = [float(x) for line in lines[1:] for x in line.split()]
    if len(numbers) % columns:
        raise AssertionError("%d numbers in %s do not make rows of %d" % (len(numbers), path, columns))
    return lines[0], [numbers[k:k + columns] for k in range(0, len(numbers), columns)]


def read_output_files(folder, prefix, channels):
    """The rows of every channel: the output files <prefix>_01.out,
    <prefix>_02.out, ... each hold up to ten channels after the time."""
    title, rows = None, None
    for k in range(1, (channels + 9) // 10 + 1):
        count = min(10, channels - 10 * (k - 1))
        t, part = read_output_rows(os.path.join(folder, "%s_%02d.out" % (prefix, k)), count + 1)
        if rows is None:
            title, rows = t, part
        else:
            if len(part) != len(rows):
                raise AssertionError("%s_%02d.out has %d rows, the first file %d" % (prefix, k, len(part), len(rows)))
            rows = [a + b[1:] for a, b in zip(rows, part)]
    return title, rows


def map_channel_names(case_dir, map_name, count):
    with open(os.path.join(case_dir, map_name)) as f:
        lines = f.read().splitlines()
    start = next(k for k, line in enumerate(lines) if line.strip() == "PGBList:") + 1
    return [line.rstrip() for line in lines[start:start + count]]


class Session(unittest.TestCase):
    def setUp(self):
        self.params = CaseParameters(CASE_DIR)
        self.case = PROFILE

    def needs(self, scenario):
        if scenario not in self.case.scenarios:
            self.skipTest("adds nothing for this case")

    def peer(self, **kw):
        p = FrontEnd(PROGRAM, CASE_DIR, **kw)
        self.addCleanup(p.close)
        return p

    def started(self, runs=None, order="<", **settings):
        """A program past its settings and banner with the header of run 1
        read and checked; returns (peer, checker)."""
        p = self.peer(order=order)
        p.start(MAP, runs=runs, **settings)
        run = RunChecker(p, self.params, named_values=True)
        self.assertEqual(run.header(nruns=runs or 1), self.case.channels)
        return p, run

    def monitor_channels(self, p):
        p.monitor(address(TIME))
        for k in range(1, self.case.channels + 1):
            p.monitor(address(PGB, k))

    def run_until(self, p, run, step, values=None):
        """Grants the steps up to `step` (a print step) and follows their
        reports."""
        first = run.p.first_step if run.last_step is None else run.last_step + 1
        p.send(GRANT, step - first + 1)
        while True:
            got, fields = run.report()
            if values is not None:
                values[got] = fields
            if got == step:
                return fields
            self.assertLess(got, step)

    def finish(self, p):
        p.send(STOP)
        p.expect_summary()
        p.farewell()
        self.assertEqual(p.wait_exit(), 0, p.stdout() + p.stderr())
        self.assertEqual(p.status_line(), 0)

    def check_relations(self, p, step):
        c = self.case
        probe = Probe(p, c.nodes, c.branches, c.channels, c.slots)
        for what, got, want in c.relations(probe):
            self.assertTrue(close(got, want), "step %d, %s: %r, expected %r" % (step, what, got, want))
        # Type 11 is type 10 negated, element by element.
        self.assertEqual(probe.neg_i[1:], [-x for x in probe.i[1:]])
        return probe


class FullRun(Session):
    def test_full_run_with_output_files(self):
        self.needs("full")
        c, prm = self.case, self.params
        p, run = self.started(output="out")
        self.monitor_channels(p)
        values = {}
        self.assertEqual(run.run_to_end(values=values), run.print_steps())
        self.assertEqual(run.named, c.named_reports(0, data_start=True))
        self.finish(p)

        for step, row in values.items():
            self.assertEqual(row[0], step * prm.delt)
        # Plausible waveforms: the voltages within their bound over the
        # whole run and, in the last quarter, peaks of the steady state.
        tail = [s for s in values if s >= 3 * prm.nsteps // 4]
        for k in c.voltage_channels:
            largest = max(abs(values[s][k]) for s in values)
            self.assertLessEqual(largest, c.largest_voltage * c.source_peak, "channel %d" % k)
            steady = max(abs(values[s][k]) for s in tail) / c.source_peak
            self.assertTrue(c.steady_band[0] <= steady <= c.steady_band[1],
                            "channel %d: steady-state peak %.4f of the source peak" % (k, steady))
        if c.power_channel is not None:
            low, high = c.steady_power
            power = values[prm.nsteps][c.power_channel]
            self.assertTrue(low <= power <= high, "power %.3f MW at the end" % power)

        # The output files: the channel descriptions, and one row per print
        # step holding what the front end received for it.
        with open(os.path.join(p.dir, "out.inf")) as f:
            self.assertEqual(f.read().splitlines(), map_channel_names(CASE_DIR, MAP, c.channels))
        title, rows = read_output_files(p.dir, "out", c.channels)
        self.assertEqual(len(rows), len(values))
        for row, step in zip(rows, sorted(values)):
            for got, want in zip(row, values[step]):
                self.assertTrue(close(got, want, 1e-12) or abs(want) <= 1e-99,
                                "step %d: file %r, front end %r" % (step, row, values[step]))
        self.assertRegex(p.stdout(), r"Output file: out_01\.out")


class Peeks(Session):
    def test_peeks_agree_with_the_circuit(self):
        self.needs("peeks")
        p, run = self.started()
        self.monitor_channels(p)
        # Before the first step the network is at rest.
        probe = Probe(p, self.case.nodes, self.case.branches, self.case.channels, 0)
        self.assertEqual(probe.v[1:] + probe.i[1:], [0.0] * (self.case.nodes + self.case.branches))
        # Two print steps while the currents and voltages are far from zero.
        for step in (3 * self.params.nsteps // 10, 3 * self.params.nsteps // 10 + self.params.nprint):
            monitored = self.run_until(p, run, step)
            probe = self.check_relations(p, step)
            self.assertEqual(probe.pgb[1:], monitored[1:])
            self.assertGreater(max(abs(x) for x in probe.v[1:]), 0.1 * self.case.source_peak)
            # One node, one branch, one channel at a time: the same values.
            self.assertEqual(p.peek(address(VNODE, self.case.nodes, SUBSYSTEM), 1), probe.v[-1:])
            self.assertEqual(p.peek(address(CBR, 2, SUBSYSTEM), 1), probe.i[2:3])
            self.assertEqual(p.peek(address(NEG_CBR, 2, SUBSYSTEM), 1), probe.neg_i[2:3])
            self.assertEqual(p.peek(address(PGB, self.case.channels), 1), probe.pgb[-1:])
        run.run_to_end()
        self.finish(p)


class SetVariable(Session):
    def test_set_a_slot_that_the_case_reads(self):
        self.needs("set")
        c = self.case
        slot = address(STOF, c.read_slot)
        p, run = self.started()
        p.monitor(slot)
        p.monitor(address(PGB, c.read_slot_channel))
        step = self.params.nsteps // 2
        before = self.run_until(p, run, step)
        self.assertEqual(before[0], before[1])
        # The set value is in the slot when the next step starts ...
        p.set_variable(slot, 1.0e6)
        self.assertEqual(p.peek(slot, 1), [1.0e6])
        # ... where the output side reads it, hands it to the power meter
        # (which overwrites it) and stores the meter's result again: the set
        # value never reaches the channel, which goes on smoothly (the
        # smoothed power moves by a few MW per step at most, while the line
        # rings).
        after = self.run_until(p, run, step + self.params.nprint)
        self.assertEqual(after[0], after[1])
        self.assertLess(abs(after[1] - before[1]), 1e-5 * 1.0e6)
        run.run_to_end()
        self.finish(p)


class Snapshot(Session):
    def test_manual_snapshot_resumes_the_same_waveforms(self):
        self.needs("snapshot")
        prm = self.params
        # Every step a print step in both runs, so that the steps of the
        # resumed run have values of the first run to compare with.
        every_step = copy.copy(prm)
        every_step.nprint = 1
        k = getattr(self.case, "snapshot_step", 3 * prm.nsteps // 10)
        p, run = self.started()
        # Asked for before the first step, when no step has run: no state
        # at the end of a step exists yet, so none is written, and the
        # console says so.
        p.send(SNAPSHOT)
        self.assertEqual(len(p.peek(address(TIME), 1)), 1)   # served; nothing was sent before
        self.assertFalse(os.path.exists(os.path.join(p.dir, "runtime.snp")))
        p.send(PRINT_INTERVAL, prm.delt)
        run.p = every_step
        self.monitor_channels(p)
        first = {}
        self.run_until(p, run, k)
        p.send(SNAPSHOT)                    # written at once, no reply
        self.assertEqual(p.peek(address(TIME), 1), [(k + 1) * prm.delt])   # the next step's time
        self.run_until(p, run, k + max(200, 100 * prm.nprint), first)
        run.run_to_end()
        self.finish(p)
        self.assertRegex(p.stdout(), r"Manual snapshot: runtime\.snp")
        self.assertIn("WARNING: Manual snapshot not written: no time step has run yet.", p.stdout())
        with open(os.path.join(p.dir, "runtime.snp")) as f:
            snapshot = f.read()
        # The state after step k: its time and its step.
        self.assertTrue(close(float(re.search(r"SNAP_TIME\s*=\s*(\S+)", snapshot).group(1)), k * prm.delt))
        self.assertEqual(int(re.search(r"SNAP_IIISNP\s*=\s*(\d+)", snapshot).group(1)), k)

        # A second program resumes from it, its output time relabelled, and
        # takes the waveforms on from step k + 1 as the first run had them:
        # every channel within 1e-12 of its largest magnitude over the
        # compared steps.
        length = 100 * prm.nprint * prm.delt
        resumed = prm.resumed(k, length)
        q = self.peer()
        shutil.copy(os.path.join(p.dir, "runtime.snp"), q.dir)
        q.start(MAP, snapshot=("runtime.snp", 1, length))
        run2 = RunChecker(q, resumed, named_values=True)
        self.assertEqual(run2.header(), self.case.channels)
        q.send(PRINT_INTERVAL, prm.delt)
        resumed.nprint = 1
        self.monitor_channels(q)
        second = {}
        self.assertEqual(run2.run_to_end(values=second), run2.print_steps())
        self.finish(q)
        self.assertEqual(min(second), k + 1)
        # The reports that fall within the resumed run's length.
        self.assertEqual(run2.named, [r for r in self.case.named_reports(k + 1, data_start=False)
                                      if r[0] <= max(second)])
        scale = {ch: max(abs(first[step][ch]) for step in second) for ch in range(1, self.case.channels + 1)}
        for step, row in second.items():
            self.assertTrue(close(row[0], (step - k) * prm.delt), "relabelled time at step %d" % step)
            for ch in range(1, self.case.channels + 1):
                self.assertLessEqual(abs(row[ch] - first[step][ch]), 1e-12 * scale[ch],
                                     "channel %d at step %d: resumed %r, first run %r"
                                     % (ch, step, row[ch], first[step][ch]))


class RunEnds(Session):
    def test_stop_during_a_multiple_run(self):
        self.needs("multiple")
        prm = self.params
        p, run = self.started(runs=3, output="out")
        self.monitor_channels(p)
        first = {}
        run.run_to_end(values=first)
        self.assertEqual(run.named, self.case.named_reports(0, data_start=True))
        p.send(STOP)                        # ends the end-of-run wait of run 1
        # Run 2 reads the case again: the same reports and waveforms.
        run = RunChecker(p, prm, named_values=True)
        self.assertEqual(run.header(nruns=3, irun=2), self.case.channels)
        second = {}
        stop_at = prm.nsteps // 2 - (prm.nsteps // 2) % prm.nprint
        self.run_until(p, run, stop_at, second)
        self.assertEqual(run.named, self.case.named_reports(0, data_start=True))
        self.assertEqual(second, {s: first[s] for s in second})
        p.send(STOP)                        # stops the study during run 2
        p.expect_summary()
        p.farewell()
        self.assertEqual(p.wait_exit(), 0, p.stderr())
        self.assertEqual(p.status_line(), 0)
        out = p.stdout()
        self.assertRegex(out, r"WARNING: NIVLO aborted KORVA on run\s+2\s+of\s+3")
        self.assertNotRegex(out, r"=> KORVA Run #\s+3 of")

    def test_abort_while_the_page_data_is_read(self):
        self.needs("abort")
        p = self.peer()
        # The map file opens, its page's data file is missing.
        os.remove(os.path.join(p.dir, "Main.dta"))
        p.start(MAP, output="out")
        self.assertEqual(p.end_aborted(), (3, 2000))
        out = p.stdout()
        self.assertIn("ERROR: Abnormal termination of KORVA by", out)
        self.assertIn("Main.dta", out)
        self.assertFalse(os.path.exists(os.path.join(p.dir, "out_01.out")))


    def test_a_slot_set_to_1e308_ends_the_run_on_the_first_step_that_is_not_finite(self):
        self.needs("non-finite")
        prm = self.params
        p, run = self.started(output="out")
        p.monitor(address(TIME))
        set_at = 1000 - 1000 % prm.nprint
        self.run_until(p, run, set_at)
        p.set_variable(address(STOR, self.case.current_slot), 1.0e308)
        p.send(GRANT, prm.nsteps - set_at)
        # No print step comes after the one before the set: the next step's
        # solution is not finite.
        self.assertEqual(p.end_aborted(), (3, 2000))
        out = p.stdout()
        self.assertIn(" ERROR: The network solution is not finite", out)
        named = re.search(r"Subsystem\s+1\s+node\s+\d+\s+voltage\s+\S+\s+at time\s+(\S+)", out)
        self.assertIsNotNone(named, out)
        self.assertAlmostEqual(float(named.group(1)), (set_at + 1) * prm.delt, delta=1e-9)
        self.assertIn("ERROR: Abnormal termination of KORVA by INTSOLVI", out)
        # The rows of the print steps before stay in the output files.
        _, rows = read_output_files(p.dir, "out", self.case.channels)
        self.assertEqual([round(r[0] / prm.delt) for r in rows], list(range(0, set_at + 1, prm.nprint)))


class OtherByteOrder(Session):
    def test_reversed_peer_sees_the_same_run(self):
        self.needs("byte_order")
        runs = {}
        for order in ("<", ">"):
            p, run = self.started(order=order)
            self.monitor_channels(p)
            p.monitor(address(STOI, 1))
            values = {}
            run.run_to_end(values=values)
            self.assertEqual(run.named, self.case.named_reports(0, data_start=True))
            probe = Probe(p, self.case.nodes, self.case.branches, self.case.channels, 0)
            self.finish(p)
            runs[order] = (values, probe.v, probe.i)
        self.assertEqual(runs["<"], runs[">"])


if __name__ == "__main__":
    PROGRAM, CASE_DIR = sys.argv[1], sys.argv[2]
    MAP = sys.argv[3] if len(sys.argv) > 3 else next(
        n for n in sorted(os.listdir(CASE_DIR)) if n.endswith(".map"))
    PROFILE = PROFILES[os.path.basename(os.path.normpath(CASE_DIR))]
    unittest.main(argv=sys.argv[:1], verbosity=2)
