"""A test front end for the case programs.

The peer plays the front end's side of the link: it listens on 127.0.0.1,
starts a case program with "-v4 127.0.0.1 PORT" in a scratch folder holding
the case's files, sends the byte-order key, and then speaks the run-time
protocol while checking the layout of every message it receives.

Wire format: right after the connection the peer sends, unframed, the
integer 0x12345678 and the double 3.14159265359 in its own byte order. Then
every message is a frame: a 32-bit total length (its own 4 bytes included)
followed by fields: integers of 4 bytes, doubles of 8 bytes (both in the
peer's byte order) and strings as their bytes and a NUL. The first integer of
a frame is its code.

Value fields of the variables a packed address names: an integer for STOL
(type 1) and STOI (type 2), two doubles (real and imaginary part) for STOC
(type 4), a double for the others.

Every wait has a deadline; on any failure the program is killed.  The
deadlines are scaled by the factor in KORVA_TEST_TIMEOUT_FACTOR (set by the
build for programs that run slower, see time_limit).
"""

import copy
import os
import re
import select
import shutil
import socket
import struct
import subprocess
import tempfile
import time


def time_limit(seconds):
    """A deadline of `seconds` for a program of this build: scaled by the
    build's time-out factor (KORVA_TEST_TIMEOUT_FACTOR, a whole number; 1
    when not set)."""
    return seconds * int(os.environ.get("KORVA_TEST_TIMEOUT_FACTOR", "1"))


KEY_INT = 0x12345678
KEY_DOUBLE = 3.14159265359
FAREWELL = -999

# Codes from the engine during a run.
END_OF_RUN, VALUES, HEADER, PERCENT, STEP = 0, 1, 2, 3, 4
CATALOGUE, PEEK_REPLY, ADDED, REMOVED, SET_DONE, ABORT = 5, 6, 7, 8, 9, 10
REAL_VALUE, INT_VALUE, TEXT_VALUE = 11, 12, 13

# Codes to the engine during a run.
STOP, GRANT, ADD, REMOVE, SET, PRINT_INTERVAL, PEEK, BUTTON, SNAPSHOT = 0, 1, 2, 3, 4, 5, 6, 7, 15

# Variable types of a packed address.
TIME, STOL, STOI, STOF, STOC, STOR, PGB, VAR, CON, VNODE, CBR, NEG_CBR = range(12)

# Field layouts of the catalogue messages the front end receives (the pairs
# that are sent at all), by (group, message): i integer, d double, s string.
CATALOGUE_FIELDS = {
    (1, 2): "",
    (5, 40): "ii", (5, 41): "ii", (5, 42): "iii", (5, 43): "iiii",
    (5, 70): "ii",
    (5, 80): "s", (5, 81): "s", (5, 82): "is",
    (5, 83): "iii", (5, 84): "iii", (5, 85): "iii", (5, 86): "iiii",
}


class PeerError(AssertionError):
    pass


def address(kind, index=0, subsystem=0):
    """The packed address of a variable: type in bits 24-30; the element in
    bits 0-23, or for node and branch types the number in bits 0-15 and the
    subsystem in bits 16-23."""
    if kind >= VNODE:
        return (kind << 24) | (subsystem << 16) | index
    return (kind << 24) | index


def address_type(addr):
    return (addr >> 24) & 0x7F


def value_layout(addr, count=1):
    kind = address_type(addr)
    one = {STOL: "i", STOI: "i", STOC: "dd"}.get(kind, "d")
    return one * count


def nint(x):
    """Nearest integer, half away from zero."""
    return int(x + 0.5) if x >= 0 else -int(-x + 0.5)


class Frame:
    """A received message; fields are read in order and must all be read."""

    def __init__(self, body, order):
        self.body = body
        self.order = order
        self.pos = 0

    def _take(self, n, what):
        if self.pos + n > len(self.body):
            raise PeerError("frame too short for %s: %r" % (what, self.body))
        b = self.body[self.pos:self.pos + n]
        self.pos += n
        return b

    def int(self):
        return struct.unpack(self.order + "i", self._take(4, "an integer"))[0]

    def double(self):
        return struct.unpack(self.order + "d", self._take(8, "a double"))[0]

    def string(self):
        end = self.body.find(b"\0", self.pos)
        if end < 0:
            raise PeerError("string without NUL in frame %r" % self.body)
        s = self.body[self.pos:end].decode("latin-1")
        self.pos = end + 1
        return s

    def fields(self, layout):
        out = []
        for c in layout:
            out.append({"i": self.int, "d": self.double, "s": self.string}[c]())
        return out

    def end(self):
        if self.pos != len(self.body):
            raise PeerError("%d unexpected bytes at the end of frame %r"
                            % (len(self.body) - self.pos, self.body))


class Message:
    def __init__(self, code, fields):
        self.code = code
        self.fields = fields

    def __repr__(self):
        return "Message(%d, %r)" % (self.code, self.fields)


def read_case_parameters(case_dir):
    """TIME_STEP, PRINT_STEP and FINISH_TIME of the case's map file."""
    params = {}
    for name in os.listdir(case_dir):
        if not name.endswith(".map"):
            continue
        with open(os.path.join(case_dir, name)) as f:
            for line in f:
                m = re.match(r"\s*(TIME_STEP|PRINT_STEP|FINISH_TIME)\s*=\s*([-+0-9.EeDd]+)", line)
                if m:
                    params[m.group(1)] = float(m.group(2).replace("D", "E").replace("d", "e"))
    return params


class CaseParameters:
    """What the peer expects of a run from a data start: step numbers 0 ..
    NSTEPS, print steps every nprint steps.  `resumed` gives those of a run
    resumed from a snapshot."""

    def __init__(self, case_dir):
        p = read_case_parameters(case_dir)
        self.delt = p["TIME_STEP"]
        self.print_step = max(p["PRINT_STEP"], self.delt)
        self.fintim = p["FINISH_TIME"]
        self.nsteps = nint(self.fintim / self.delt)
        self.nprint = max(nint(self.print_step / self.delt), 1)
        self.npoints = self.nsteps // self.nprint
        self.snap_step = 0        # step of the state a resumed run starts from
        self.first_step = 0

    def resumed(self, snap_step, run_length):
        """The same case resumed from the state after step `snap_step` for
        `run_length` seconds: steps snap_step + 1 .. snap_step +
        nint(run_length / delt), the first of them a print step and then
        every nprint-th.  Step reports carry NSTEP * DELT whether the output
        time is relabelled or not."""
        r = copy.copy(self)
        r.snap_step = snap_step
        r.first_step = snap_step + 1
        r.nsteps = nint(run_length / self.delt) - 1
        r.npoints = r.nsteps // self.nprint
        return r


class FrontEnd:
    """One case program run against this peer."""

    def __init__(self, program, case_dir, order="<", env=None, timeout=10.0):
        self.program = program
        self.case_dir = case_dir
        self.order = order
        self.timeout = time_limit(timeout)
        self.monitors = []       # addresses the engine acknowledged, in order
        self.dir = tempfile.mkdtemp(prefix="korva_peer_")
        for name in os.listdir(case_dir):
            if name.endswith((".map", ".dta", ".tlo", ".clo")):
                shutil.copy(os.path.join(case_dir, name), self.dir)
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(1)
        self.port = self.listener.getsockname()[1]
        self.out_path = os.path.join(self.dir, "stdout.txt")
        self.err_path = os.path.join(self.dir, "stderr.txt")
        self._out = open(self.out_path, "wb")
        self._err = open(self.err_path, "wb")
        full_env = dict(os.environ)
        if env:
            full_env.update(env)
        self.proc = subprocess.Popen([program, "-v4", "127.0.0.1", str(self.port)], cwd=self.dir,
                                     stdin=subprocess.DEVNULL, stdout=self._out, stderr=self._err,
                                     env=full_env)
        self.sock = None
        self.exit_code = None

    # --- connection -------------------------------------------------------

    def accept(self, send_key=True):
        r, _, _ = select.select([self.listener], [], [], self.timeout)
        if not r:
            self.fail("the program did not connect")
        self.sock, _ = self.listener.accept()
        self.listener.close()
        if send_key:
            self.sock.sendall(struct.pack(self.order + "i", KEY_INT) + struct.pack(self.order + "d", KEY_DOUBLE))

    def close_link(self):
        if self.sock is not None:
            self.sock.close()
            self.sock = None

    # --- sending ------------------------------------------------------------

    def pack(self, fields):
        b = b""
        for f in fields:
            if isinstance(f, tuple):
                kind, v = f
            elif isinstance(f, bool):
                kind, v = "i", int(f)
            elif isinstance(f, int):
                kind, v = "i", f
            elif isinstance(f, float):
                kind, v = "d", f
            else:
                kind, v = "s", f
            if kind == "i":
                b += struct.pack(self.order + "i", v)
            elif kind == "d":
                b += struct.pack(self.order + "d", v)
            else:
                b += v.encode("latin-1") + b"\0"
        return b

    def send(self, *fields):
        body = self.pack(fields)
        self.send_raw(struct.pack(self.order + "i", len(body) + 4) + body)

    def send_raw(self, data):
        try:
            self.sock.sendall(data)
        except OSError as e:
            self.fail("send failed: %s" % e)

    # --- receiving ----------------------------------------------------------

    def _recv_exact(self, n, deadline):
        data = b""
        while len(data) < n:
            left = deadline - time.monotonic()
            if left <= 0:
                return None
            r, _, _ = select.select([self.sock], [], [], left)
            if not r:
                return None
            chunk = self.sock.recv(n - len(data))
            if not chunk:
                self.fail("the program closed the link (%d of %d bytes read)" % (len(data), n))
            data += chunk
        return data

    def recv_frame(self, timeout=None):
        deadline = time.monotonic() + (self.timeout if timeout is None else time_limit(timeout))
        head = self._recv_exact(4, deadline)
        if head is None:
            self.fail("no message within the time limit")
        length = struct.unpack(self.order + "i", head)[0]
        if length < 8 or length > 64 * 1024 * 1024:
            self.fail("bad frame length %d" % length)
        body = self._recv_exact(length - 4, deadline)
        if body is None:
            self.fail("incomplete frame")
        return Frame(body, self.order)

    def silent_for(self, seconds):
        """True when nothing arrives for that long."""
        r, _, _ = select.select([self.sock], [], [], seconds)
        return not r

    def recv(self, timeout=None):
        """The next message, its layout checked by its code."""
        f = self.recv_frame(timeout)
        try:
            return self._decode(f)
        except PeerError as e:
            self.fail(str(e))

    def _decode(self, f):
        code = f.int()
        if code in (END_OF_RUN, ABORT, FAREWELL):
            fields = []
        elif code == VALUES:
            fields = f.fields("".join(value_layout(a) for a in self.monitors))
        elif code == HEADER:
            fields = f.fields("iiii")
        elif code == PERCENT:
            fields = f.fields("i")
        elif code == STEP:
            fields = f.fields("id")
        elif code == CATALOGUE:
            group, number = f.int(), f.int()
            if (group, number) not in CATALOGUE_FIELDS:
                raise PeerError("catalogue message (%d, %d) should not reach the front end" % (group, number))
            fields = [group, number] + f.fields(CATALOGUE_FIELDS[(group, number)])
        elif code == PEEK_REPLY:
            addr, count = f.int(), f.int()
            fields = [addr, count] + f.fields(value_layout(addr, count))
        elif code in (ADDED, REMOVED, SET_DONE):
            fields = f.fields("i")
        elif code == REAL_VALUE:
            fields = f.fields("ids")
        elif code == INT_VALUE:
            fields = f.fields("iis")
        elif code == TEXT_VALUE:
            fields = f.fields("iss")
        else:
            raise PeerError("unknown code %d in frame %r" % (code, f.body))
        f.end()
        return Message(code, fields)

    def expect(self, code, timeout=None):
        m = self.recv(timeout)
        if m.code != code:
            self.fail("expected code %d, received %r" % (code, m))
        return m.fields

    def expect_catalogue(self, group, number):
        fields = self.expect(CATALOGUE)
        if fields[:2] != [group, number]:
            self.fail("expected catalogue message (%d, %d), received %r" % (group, number, fields))
        return fields[2:]

    # --- the conversation ---------------------------------------------------

    def settings(self, map_name, output=None, runs=None, extra=(), snapshot=None):
        """The set-up messages: map file (or, with `snapshot` = (name,
        relabel, run length), the snapshot to resume), output files, no
        snapshots, runs, then the end mark."""
        if snapshot is None:
            self.send(10, map_name)
        else:
            name, relabel, length = snapshot
            self.send(11, name, int(relabel), float(length))
        if output is None:
            self.send(12)
        else:
            self.send(13, output)
        self.send(14)
        if runs is not None:
            self.send(16, runs, "mrun")
        for m in extra:
            self.send(*m)
        self.send(19)

    def start(self, map_name, **kw):
        """Accepts the program, sends the settings and reads the banner."""
        self.accept()
        self.settings(map_name, **kw)
        self.expect_banner()

    def expect_banner(self):
        self.expect_catalogue(1, 2)
        month, day, year = self.expect_catalogue(5, 83)
        hour, minute, second = self.expect_catalogue(5, 84)
        if not (1 <= month <= 12 and 1 <= day <= 31 and year >= 2000):
            self.fail("bad start date %d-%d-%d" % (month, day, year))
        if not (0 <= hour < 24 and 0 <= minute < 60 and 0 <= second < 61):
            self.fail("bad start time %d:%d:%d" % (hour, minute, second))

    def expect_summary(self):
        hour, minute, second = self.expect_catalogue(5, 85)
        if not (0 <= hour < 24 and 0 <= minute < 60 and 0 <= second < 61):
            self.fail("bad stop time")
        if len(self.expect_catalogue(5, 86)) != 4:
            self.fail("CPU time needs four fields")

    def monitor(self, addr):
        self.send(ADD, addr)
        if self.expect(ADDED) != [addr]:
            self.fail("add acknowledged with another address")
        self.monitors.append(addr)

    def unmonitor(self, addr):
        self.send(REMOVE, addr)
        if self.expect(REMOVED) != [addr]:
            self.fail("remove acknowledged with another address")
        if addr in self.monitors:
            self.monitors.remove(addr)

    def set_variable(self, addr, *value):
        self.send(SET, addr, *value)
        if self.expect(SET_DONE) != [addr]:
            self.fail("set variable acknowledged with another address")

    def peek(self, addr, count):
        self.send(PEEK, addr, count)
        fields = self.expect(PEEK_REPLY)
        if fields[:2] != [addr, count]:
            self.fail("peek reply for another address or count: %r" % fields[:2])
        return fields[2:]

    def farewell(self):
        """The engine's -999, answered with the peer's -999; then the link
        ends."""
        self.expect(FAREWELL)
        self.send(FAREWELL)

    def end_aborted(self):
        """A run that the engine aborts: ABORT and END_OF_RUN, the farewell,
        then the exit code and the status line of the ended program."""
        self.expect(ABORT)
        self.expect(END_OF_RUN)
        self.farewell()
        return self.wait_exit(), self.status_line()

    def wait_exit(self, timeout=None):
        try:
            self.exit_code = self.proc.wait(self.timeout if timeout is None else time_limit(timeout))
        except subprocess.TimeoutExpired:
            self.fail("the program did not end")
        return self.exit_code

    def stdout(self):
        self._out.flush()
        with open(self.out_path, "rb") as f:
            return f.read().decode("latin-1")

    def stderr(self):
        self._err.flush()
        with open(self.err_path, "rb") as f:
            return f.read().decode("latin-1")

    def status_line(self):
        """The status of the last status line on standard output."""
        found = re.findall(r"exiting\.  Status code = (-?\d+)\n", self.stdout())
        if not found:
            self.fail("no status line")
        return int(found[-1])

    def fail(self, why):
        self.kill()
        raise PeerError("%s\n--- stdout ---\n%s\n--- stderr ---\n%s" % (why, self.stdout(), self.stderr()))

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()

    def close(self):
        self.kill()
        self.close_link()
        try:
            self.listener.close()
        except OSError:
            pass
        self._out.close()
        self._err.close()
        shutil.rmtree(self.dir, ignore_errors=True)


class RunChecker:
    """Follows the print-step reports of one run and checks them against the
    case's step counts: code 4 with the step and its time, code 3 at the first
    print step at or after each 1 % mark, code 1 with the monitored values.

    With `named_values`, the values that case code hands over by name (codes
    11, 12 and 13) may come before a step report; they are kept in `named`,
    a list of (step, code, fields) with the step during which they came (the
    step whose report follows them).  Without it they are a failure."""

    NAMED = (REAL_VALUE, INT_VALUE, TEXT_VALUE)

    def __init__(self, peer, params, named_values=False):
        self.peer = peer
        self.p = params
        self.stride = nint(0.01 * params.nsteps)
        self.next_percent = None
        self.last_step = None
        self.named_values = named_values
        self.named = []
        self._pending = []

    def header(self, nruns=1, irun=1):
        npgb, npoints, runs, run = self.peer.expect(HEADER)
        if (npoints, runs, run) != (self.p.npoints, nruns, irun):
            self.peer.fail("run header %r, expected print points %d, run %d of %d"
                           % ([npgb, npoints, runs, run], self.p.npoints, irun, nruns))
        if npgb < 0:
            self.peer.fail("negative channel count in the run header")
        self.next_percent = None
        self.last_step = None
        return npgb

    def _next(self, timeout=None):
        """The next message that is not a named value (those are kept)."""
        while True:
            m = self.peer.recv(timeout)
            if self.named_values and m.code in self.NAMED:
                self._pending.append((m.code, m.fields))
                continue
            return m

    def report(self, timeout=None, received=None):
        """One print-step report (starting with `received` when its step
        message has been read already); returns (step, values)."""
        m = self._next(timeout) if received is None else received
        if m.code != STEP:
            self.peer.fail("step report expected, received %r" % m)
        step, t = m.fields
        if abs(t - step * self.p.delt) > 1e-9 * max(1.0, abs(t)):
            self.peer.fail("step %d reported at time %r" % (step, t))
        self.named.extend((step, code, fields) for code, fields in self._pending)
        self._pending = []
        first = self.next_percent is None
        if first:
            self.next_percent = self.stride + self.p.snap_step
        due = first or step >= self.next_percent
        m = self.peer.recv()
        if due:
            if m.code != PERCENT:
                self.peer.fail("percent report due at step %d, received %r" % (step, m))
            expected = nint(100.0 * (step - self.p.snap_step) / self.p.nsteps)
            if m.fields != [expected]:
                self.peer.fail("percent %r at step %d, expected %d" % (m.fields, step, expected))
            self.next_percent += self.stride
            m = self.peer.recv()
        if m.code != VALUES:
            self.peer.fail("monitored values expected at step %d, received %r" % (step, m))
        self.last_step = step
        return step, m.fields

    def print_steps(self, first=None):
        if first is None:
            first = self.p.first_step
        return list(range(first, self.p.first_step + self.p.nsteps + 1, self.p.nprint))

    def run_to_end(self, grant=True, values=None):
        """Grants every step and follows the reports up to the end of run;
        returns the steps reported.  With a dict `values`, the monitored
        values are kept in it by step."""
        if grant:
            self.peer.send(GRANT, self.p.nsteps + 1)
        steps = []
        while True:
            m = self._next()
            if m.code == END_OF_RUN:
                if self._pending:
                    self.peer.fail("named values after the last step report: %r" % self._pending)
                return steps
            if m.code != STEP:
                self.peer.fail("step report or end of run expected, received %r" % m)
            step, fields = self.report(received=m)
            steps.append(step)
            if values is not None:
                values[step] = fields
