"""Refusals of runs resumed from a damaged snapshot, run from the case
programs with a snapshot each takes itself and then edited.

On the steps and the set-up of a resumed run, every refusal names the
snapshot ("The run resumed from snapshot file <name>", once, before the
abort block); a count or index a model keeps in its storage that is no
whole number in its range is refused with the storage slot the snapshot
gave it.  A node map value refused after reading is shown with the line of
the snapshot that holds it, not with the last line of its record.  A
control character in a value or in a console answer is shown by name, and
no run prints one as it stands.

Usage: test_resumed_refusals.py <case-single-phase-power program> <its folder>
                                <case-machine-fault program> <its folder>
                                <case-twelve-pulse-rectifier program> <its folder>
"""

import re
import sys
import unittest

from case_run import CaseRun
from test_snapshot_runs import map_values, snapshot_list, with_slots

CASES = {}  # case name -> (program, case folder)

ABORT = " ERROR: Abnormal termination of KORVA by "
RULE = " " + "=" * 57
# Control characters as a terminal takes them: every byte below 0x20 but
# the line end, and DEL.  They are ASCII, so the text run_raw decodes holds
# each byte of the output as it was written.
RAW_CONTROL = re.compile("[\x00-\x09\x0b-\x1f\x7f]")
TOO_MANY_STEPS = " ERROR: The run would take more time steps than can be counted:"

# Per case: the time of the snapshot each test starts from (after the
# source ramp or the converter's deblocking) and the length of the resumed
# runs.
SNAP_TIMES = {
    "case-single-phase-power": ("0.1", "0.01"),
    "case-machine-fault": ("0.01", "0.001"),
    "case-twelve-pulse-rectifier": ("0.1", "0.005"),
}


def named_snapshot(name):
    return " The run resumed from snapshot file %s.snp\n" % name


def with_branch_value(text, subsystem, label, k, value):
    """The snapshot text with value k (from 1) of the branch record `label`
    (" !GEQ", ...) of `subsystem` set to `value`; returns (text, the value
    as written)."""
    lines = text.split("\n")
    start = next(i for i, line in enumerate(lines)
                 if re.fullmatch(r"!\*\*\* SUBSYSTEM:\s+%d\s*" % subsystem, line))
    head = next(i for i in range(start, len(lines)) if lines[i].strip() == label)
    end = head + 1
    while not lines[end].lstrip().startswith("!"):
        end += 1
    seen = 0
    for i in range(head + 1, end):
        values = lines[i].split()
        if seen + len(values) >= k:
            old = values[k - 1 - seen]
            values[k - 1 - seen] = value
            lines[i] = " " + "   ".join(values)
            return "\n".join(lines), old
        seen += len(values)
    raise IndexError("%s has fewer than %d values" % (label, k))


def node_map_lines(text):
    """(index of the first line, its lines) of the snapshot's node map (the
    " ! MAP " record, 14 values a line, up to its NNODES values)."""
    lines = text.split("\n")
    first = lines.index(" ! MAP ") + 1
    nnodes = int(re.search(r"^ NNODES\s+=\s+(\d+)", text, re.M).group(1))
    end, count = first, 0
    while count < nnodes:
        count += len(lines[end].split())
        end += 1
    return first, lines[first:end]


def with_node_map_value(text, k, value):
    """The snapshot text with NODEMAP(k) set to `value`, its lines written
    as the program writes them; returns (text, the line that holds it)."""
    lines = text.split("\n")
    first, rows = node_map_lines(text)
    values = [v for row in rows for v in row.split()]
    values[k - 1] = value
    new = ["".join("%5s" % v for v in values[i:i + 14]) for i in range(0, len(values), 14)]
    lines[first:first + len(rows)] = new
    return "\n".join(lines), new[(k - 1) // 14]


def last_read_line(out):
    """The line the abort block shows as the last read data line, without
    the blanks it is padded with."""
    lines = out.split("\n")
    return lines[lines.index(" Following is the last read data line:") + 1].rstrip()


class ResumedRefusals(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.taken = {}  # case name -> (CaseRun, snapshot text)

    @classmethod
    def tearDownClass(cls):
        for case, _ in cls.taken.values():
            case.close()

    def run_case(self, case, answers, timeout=120):
        """A run with the console answers (text or bytes): exit code and
        output, which must hold no control character as it stands."""
        stdin = b"".join((a if isinstance(a, bytes) else a.encode()) + b"\n" for a in answers)
        code, out = case.run_raw(stdin, timeout=timeout)
        raw = sorted(set(RAW_CONTROL.findall(out)))
        self.assertEqual(raw, [], "control characters as they stand in the output of %r:\n%s" % (answers, out))
        return code, out

    def snapshot(self, name):
        """The case folder of `name` with its snapshot snap.snp taken, and
        the snapshot's text."""
        if name not in self.taken:
            program, case_dir = CASES[name]
            case = CaseRun(program, case_dir)
            self.taken[name] = (case, None)
            code, out = self.run_case(case, ["0", "1", SNAP_TIMES[name][0], "snap", map_values(case_dir)[0],
                                             "1", "0", "0"])
            self.assertEqual(code, 0, out)
            self.taken[name] = (case, case.read("snap.snp"))
        case, text = self.taken[name]
        self.assertIsNotNone(text, "the snapshot run of %s failed" % name)
        return case, text

    def resume(self, name, snap_name, text=None, length=None):
        """A run of case `name` resumed from `text` written as
        <snap_name>.snp (the snapshot as taken for None)."""
        case, snap = self.snapshot(name)
        case.write_bytes(snap_name + ".snp", (snap if text is None else text).encode())
        return self.run_case(case, ["1", "0", "0", "1", "0", "0", snap_name, length or SNAP_TIMES[name][1]])

    def assert_names_the_snapshot(self, out, snap_name, routine):
        """The snapshot named once, after the refusal's own lines and before
        the abort block of `routine`."""
        said = named_snapshot(snap_name)
        self.assertEqual(out.count(said), 1, out)
        self.assertEqual(out.count("The run resumed from snapshot file"), 1, out)
        self.assertIn(ABORT + routine, out)
        self.assertLess(out.index(said), out.index(RULE + "\n" + ABORT + routine), out)

    def test_refusals_of_a_resumed_run_name_the_snapshot(self):
        single, machine, twelve = "case-single-phase-power", "case-machine-fault", "case-twelve-pulse-rectifier"
        _, snap = self.snapshot(single)
        # The capacitor bank's companion conductance 2C/DELT (2 uF at 50 us:
        # 0.08 S) made 3: its history currents grow without bound until an
        # output channel is not finite, some steps into the run.
        geq, old = with_branch_value(snap, 1, "!GEQ", 4, "3")
        self.assertEqual(float(old), 0.08)
        # The machine's saturation table count (STOR 91, 6 points), and the
        # next valve of the first valve group (STOR 226, a valve 1..6).
        _, snap = self.snapshot(machine)
        self.assertEqual(snapshot_list(snap, "STOR")[90], 6.0)
        stor91 = with_slots(snap, "STOR", {91: "1e30"})
        _, snap = self.snapshot(twelve)
        self.assertIn(snapshot_list(snap, "STOR")[225], (1.0, 2.0, 3.0, 4.0, 5.0, 6.0))
        stor226 = with_slots(snap, "STOR", {226: "100"})
        for name, snap_name, text, length, routine, says in [
                (single, "geq4", geq, None, "OUTPUTFILE", [" ERROR: An output channel is not finite\n"]),
                (machine, "stor91", stor91, None, "NEWSNC", [
                    " NEWSNC: a count or index kept in its storage is not a whole number in 2 .. 10\n"
                    " NEWSNC: its value is  .1000000000000000E+31\n",
                    named_snapshot("stor91") + " Its STOR record gives STOR(91) = 1e+30\n"]),
                (twelve, "stor226", stor226, None, "G6P200", [
                    " G6P200: a count or index kept in its storage is not a whole number in 1 .. 6\n",
                    named_snapshot("stor226") + " Its STOR record gives STOR(226) = 100\n"]),
                # A refusal of the set-up: the intact snapshot, a run length
                # whose steps cannot be counted.
                (single, "intact", None, "1e308", "INITCOM", [TOO_MANY_STEPS])]:
            with self.subTest(case=name, snapshot=snap_name):
                code, out = self.resume(name, snap_name, text, length)
                self.assertEqual(code, 2, out)
                self.assertIn("Reading data for snap file: %s " % snap_name, out)
                for text_said in says:
                    self.assertIn(text_said, out)
                self.assert_names_the_snapshot(out, snap_name, routine)

    def test_a_data_start_refused_at_set_up_names_no_snapshot(self):
        # The same set-up refusal from the map file, in the folder that
        # holds the snapshots: no snapshot is named.
        name = "case-single-phase-power"
        case, _ = self.snapshot(name)
        map_name = map_values(CASES[name][1])[0]
        text = case.read(map_name)
        self.assertIn(" FINISH_TIME = 0.4\n", text)
        case.write(map_name, text.replace(" FINISH_TIME = 0.4\n", " FINISH_TIME = 1e308\n"))
        self.addCleanup(case.write, map_name, text)
        code, out = self.run_case(case, ["0", "0", map_name, "1", "0", "0"])
        self.assertEqual(code, 2, out)
        self.assertIn(TOO_MANY_STEPS, out)
        self.assertIn(ABORT + "INITCOM", out)
        self.assertNotIn("snapshot file", out)

    def test_a_refused_node_map_value_is_shown_on_its_line(self):
        # The rectifier's node map takes two lines (17 values); a value on
        # the first line, the last of that line and one on the second.
        name = "case-twelve-pulse-rectifier"
        _, snap = self.snapshot(name)
        rows = node_map_lines(snap)[1]
        self.assertEqual([len(row.split()) for row in rows], [14, 3])
        for k, value in [(1, "1000"), (14, "-1"), (15, "1000")]:
            with self.subTest(k=k, value=value):
                text, line = with_node_map_value(snap, k, value)
                code, out = self.resume(name, "map%d" % k, text)
                self.assertEqual(code, 2, out)
                self.assertIn(" Snapshot file damaged while reading: map records, NODEMAP\n", out)
                self.assertIn("a node number outside 0..200: NODEMAP(%d) = %s" % (k, value), out)
                self.assertEqual(last_read_line(out), " " + line.rstrip())
                self.assertIn(" Data file name: map%d.snp " % k, out)
                self.assertIn(ABORT + "READSNP", out)

    def test_control_characters_in_a_value_are_shown_by_name(self):
        # STORI(2) of the single-phase case (1) written with a control
        # character after it: refused at reading as no whole number, the
        # value and its line shown with the character's name.
        name = "case-single-phase-power"
        _, snap = self.snapshot(name)
        self.assertEqual(snapshot_list(snap, "STORI")[1], 1.0)
        for char, shown in [("\x1b", "<ESC>"), ("\x00", "<NUL>"), ("\x7f", "<DEL>"), ("\x07", "<0x07>")]:
            with self.subTest(shown=shown):
                text = with_slots(snap, "STORI", {2: "1" + char})
                line = next(row for row in text.split("\n") if char in row)
                code, out = self.resume(name, "ctl", text)
                self.assertEqual(code, 2, out)
                self.assertIn(" Snapshot file damaged while reading: storage records, !STORI:\n", out)
                self.assertIn(" The value of STORI is not a whole number: 1%s\n" % shown, out)
                self.assertEqual(last_read_line(out), " " + line.replace(char, shown).rstrip())
                self.assertIn(ABORT + "READSNP", out)

    def test_control_characters_in_a_snapshot_name_are_shown_by_name(self):
        # The name typed at the console, of a file that is not there; ESC [
        # 2J would clear the screen.  A carriage return or a tab ends the
        # name as a blank does.
        name = "case-single-phase-power"
        case, _ = self.snapshot(name)
        for typed, shown in [(b"\x1b[2J", "<ESC>[2J"), (b"sn\rap", "sn"), (b"sn\tap", "sn")]:
            with self.subTest(shown=shown):
                code, out = self.run_case(case, [b"1", b"0", b"0", b"1", b"0", b"0", typed, b"0.01"])
                self.assertEqual(code, 2, out)
                self.assertIn(" KORVA: Error while opening file for read: %s.snp\n" % shown, out)
                self.assertIn(ABORT + "OPENFILE1", out)


if __name__ == "__main__":
    for k, name in enumerate(SNAP_TIMES):
        CASES[name] = (sys.argv[1 + 2 * k], sys.argv[2 + 2 * k])
    unittest.main(argv=sys.argv[:1], verbosity=2)
