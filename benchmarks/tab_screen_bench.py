#!/usr/bin/env python3
"""Side-by-side benchmark of the tab screen: the project's test executable against the plain
baseline program, each run in a pseudo-terminal, repetitions interleaved.

Usage: tab_screen_bench.py [--short] PROJECT BASELINE

Prints a table of medians (and p90 for latencies) with the ratio project/baseline. Exits non-zero
only if a program could not be run to the end (no start, no report, no frame, no exit); it judges
no figure.
"""

import argparse
import ast
import fcntl
import os
import pathlib
import re
import select
import signal
import statistics
import struct
import sys
import termios
import time

ROWS, COLS = 24, 80
ENV = {"TERM": "xterm-256color", "LANG": "C.UTF-8", "PATH": "/usr/bin:/bin"}

ALT_SCREEN_ON = b"\x1b[?1049h"
ALT_SCREEN_OFF = b"\x1b[?1049l"
TOP_LEFT = "\u256d".encode()  # rounded corner that opens every frame (the bar's border)
BOTTOM_RIGHT = "\u256f".encode()  # rounded corner that closes the bar


def suite_texts():
    """The test suite's texts by name, as test-suite/expected_report.hpp and tab_screen_text.hpp
    define them: each a string literal, or a braced list of literals and names defined before."""
    suite = pathlib.Path(__file__).resolve().parent.parent / "test-suite"
    texts = {}
    for header in ("expected_report.hpp", "tab_screen_text.hpp"):
        source = (suite / header).read_text(encoding="utf-8")
        for name, value in re.findall(r"^inline constexpr [^=]*\b(k\w+) =\s*(.*?);$", source,
                                      re.M | re.S):
            items = [texts[item] if item in texts else ast.literal_eval(item)
                     for item in re.findall(r'"(?:[^"\\]|\\.)*"|\bk\w+', value)]
            texts[name] = items if value.startswith("{") else items[0]
    return texts


TEXTS = suite_texts()
LAST_BUTTON = TEXTS["kLabels"][-1].encode()
PAGE = TEXTS["kPageLines"][0].encode()
REPORT_LINES = len(TEXTS["kReportLines"])

# Requests that the terminal answers, as a terminal does once it has read them: the cursor
# position (nothing here tracks the cursor; the bottom left is where a full-screen program leaves
# it) and the primary device attributes, in both forms of the request.
ANSWERS = {
    b"\x1b[6n": b"\x1b[%d;1R" % ROWS,
    b"\x1b[c": b"\x1b[?1;2c",
    b"\x1b[0c": b"\x1b[?1;2c",
}

# Bounds on every wait, so that a hung program fails the run instead of hanging it.
START_TIMEOUT = 5.0
FRAME_TIMEOUT = 2.0
EXIT_TIMEOUT = 3.0


class RunFailed(Exception):
    pass


def now_ns():
    # CLOCK_MONOTONIC is shared by all processes, so the child's exec stamp compares with ours.
    return time.monotonic_ns()


class Run:
    """One program in its own pseudo-terminal, with every byte it writes and when it arrived."""

    def __init__(self, path):
        self.path = path
        self.out = bytearray()
        self.chunks = []  # (arrival ns, end offset in out) per read
        self.pid = None
        self.fd = None
        self.pidfd = None
        self.exited_ns = None
        self.status = None
        self.rusage = None
        self.answered = 0  # output before this offset has been searched for requests

        stamp_r, stamp_w = os.pipe()  # close-on-exec: the program never sees it
        pid, fd = os.forkpty()
        if pid == 0:  # child: size the terminal, stamp the exec, become the program
            try:
                os.close(stamp_r)
                fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLS, 0, 0))
                signal.signal(signal.SIGPIPE, signal.SIG_DFL)
                os.write(stamp_w, struct.pack("q", now_ns()))
                os.execve(path, [path], ENV)
            finally:
                os._exit(127)
        self.pid, self.fd = pid, fd
        os.close(stamp_w)
        try:
            self.pidfd = os.pidfd_open(pid)
            ready, _, _ = select.select([stamp_r], [], [], START_TIMEOUT)
            stamp = os.read(stamp_r, 8) if ready else b""
        finally:
            os.close(stamp_r)
        if len(stamp) != 8:
            self.close()
            raise RunFailed(f"{path}: the child never reached exec")
        self.exec_ns = struct.unpack("q", stamp)[0]

    # --- reading -------------------------------------------------------------------------------
    def pump(self, timeout):
        """Reads what is available within timeout; returns False once the program has exited."""
        if self.exited_ns is not None:
            return False
        fds = [self.fd, self.pidfd]
        ready, _, _ = select.select(fds, [], [], max(0.0, timeout))
        t = now_ns()
        if self.fd in ready:
            try:
                data = os.read(self.fd, 65536)
            except OSError:  # EIO: the slave side is gone
                data = b""
            if data:
                self.out += data
                self.chunks.append((t, len(self.out)))
                self.answer()
        if self.pidfd in ready:
            self.exited_ns = t
            self.drain()
            return False
        return True

    def drain(self):
        while True:
            ready, _, _ = select.select([self.fd], [], [], 0)
            if not ready:
                return
            try:
                data = os.read(self.fd, 65536)
            except OSError:
                return
            if not data:
                return
            self.out += data
            self.chunks.append((now_ns(), len(self.out)))
            self.answer()

    def answer(self):
        """Answers the requests that have arrived since the last call, in order."""
        start = self.answered
        while True:
            found = [(self.out.find(request, start), request) for request in ANSWERS]
            found = [(at, request) for at, request in found if at >= 0]
            if not found:
                break
            at, request = min(found)
            try:
                os.write(self.fd, ANSWERS[request])
            except OSError:  # the program has gone
                return
            start = at + len(request)
        # A request cut off at the end of this read is found with the next one.
        longest = max(len(request) for request in ANSWERS)
        self.answered = max(start, len(self.out) - (longest - 1))

    def pump_for(self, seconds):
        end = time.monotonic() + seconds
        while time.monotonic() < end and self.pump(end - time.monotonic()):
            pass

    def wait_for(self, find, timeout, what):
        """Pumps until find() returns a result; fails after timeout or on exit."""
        end = time.monotonic() + timeout
        while True:
            found = find()
            if found is not None:
                return found
            left = end - time.monotonic()
            if left <= 0 or not self.pump(left):
                found = find()
                if found is not None:
                    return found
                state = "exited" if self.exited_ns is not None else "timed out"
                raise RunFailed(f"{self.path}: {state} waiting for {what}")

    def arrival(self, offset):
        """Arrival time of the read that delivered byte offset-1, and that read's index."""
        for i, (t, end) in enumerate(self.chunks):
            if end >= offset:
                return t, i
        raise AssertionError("offset beyond the output")

    # --- what the screen shows -----------------------------------------------------------------
    def offset_of(self, marker):
        at = self.out.find(marker)
        return at if at >= 0 else None

    def report_done(self):
        """Time the 10th report line arrived, or None."""
        seen = self.out.count(b"\n")
        if seen < REPORT_LINES:
            return None
        pos = -1
        for _ in range(REPORT_LINES):
            pos = self.out.index(b"\n", pos + 1)
        return self.arrival(pos + 1)[0]

    def frame(self, start, want):
        """First complete frame that begins at or after start and satisfies want(frame).

        FTXUI writes a frame in several write() calls (its output stream's buffer is 1 KiB), so
        the frame's start proves nothing. A frame is complete once its last row is followed by the
        escape sequence that moves the cursor back: every row, the bar and the blank rows below
        it, is then on the terminal. Returns (arrival ns, end offset, frame bytes, whether the
        frame came in more than one read) or None.
        """
        while True:
            begin = self.out.find(TOP_LEFT, start)
            if begin < 0:
                return None
            end = begin
            for _ in range(ROWS - 1):
                end = self.out.find(b"\n", end)
                if end < 0:
                    return None
                end += 1
            # The last row is blank, so the first escape after it ends it.
            end = self.out.find(b"\x1b", end)
            if end < 0:
                return None
            end += 1
            data = bytes(self.out[begin:end])
            help_at = data.find(LAST_BUTTON)
            if help_at >= 0 and data.find(BOTTOM_RIGHT, help_at) >= 0 and want(data):
                t, last = self.arrival(end)
                split = self.arrival(begin + 1)[1] != last
                return t, end, data, split
            start = end

    # --- process state -------------------------------------------------------------------------
    def tasks(self):
        try:
            return os.listdir(f"/proc/{self.pid}/task")
        except OSError:
            return []

    def cpu_ns(self):
        """CPU time of all threads. schedstat counts nanoseconds; stat's clock ticks (10 ms) are
        too coarse for an idle screen, so they are only the fallback."""
        total = 0
        try:
            for tid in self.tasks():
                with open(f"/proc/{self.pid}/task/{tid}/schedstat") as f:
                    total += int(f.read().split()[0])
            return total
        except (OSError, ValueError, IndexError):
            with open(f"/proc/{self.pid}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            return (int(fields[11]) + int(fields[12])) * 1_000_000_000 // os.sysconf("SC_CLK_TCK")

    def switches(self):
        """Voluntary plus involuntary context switches, summed over the threads."""
        total = 0
        for tid in self.tasks():
            try:
                with open(f"/proc/{self.pid}/task/{tid}/status") as f:
                    for line in f:
                        if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                            total += int(line.split()[1])
            except OSError:
                pass
        return total

    def hwm_kib(self):
        with open(f"/proc/{self.pid}/status") as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
        raise RunFailed(f"{self.path}: no VmHWM")

    def reap(self, timeout):
        """Waits for the exit, then collects status and rusage."""
        end = time.monotonic() + timeout
        while self.exited_ns is None and time.monotonic() < end:
            self.pump(end - time.monotonic())
        if self.exited_ns is None:
            return False
        _, self.status, self.rusage = os.wait4(self.pid, 0)
        self.pid = None
        return True

    def close(self):
        """Never leaves the program behind, whatever state it is in."""
        if self.pid is not None:
            try:
                os.kill(self.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            try:
                os.wait4(self.pid, 0)
            except ChildProcessError:
                pass
            self.pid = None
        for fd in (self.fd, self.pidfd):
            if fd is not None:
                try:
                    os.close(fd)
                except OSError:
                    pass
        self.fd = self.pidfd = None


def text_kib(path):
    """Code and read-only data of an ELF file, as size(1) counts its text: the sections that are
    loaded and not writable, without those that take no room in the file."""
    with open(path, "rb") as f:
        elf = f.read()
    if elf[:4] != b"\x7fELF" or elf[4] != 2:
        return float("nan")  # not a 64-bit ELF file
    order = "<" if elf[5] == 1 else ">"
    shoff, = struct.unpack_from(order + "Q", elf, 0x28)
    shentsize, shnum = struct.unpack_from(order + "HH", elf, 0x3A)
    alloc, write, nobits = 0x2, 0x1, 8
    total = 0
    for i in range(shnum):
        sh_type, flags = struct.unpack_from(order + "IQ", elf, shoff + i * shentsize + 4)
        size, = struct.unpack_from(order + "Q", elf, shoff + i * shentsize + 32)
        if flags & alloc and not flags & write and sh_type != nobits:
            total += size
    return total / 1024


def measure(path, keys, gap, idle_seconds):
    """One run: start-up, first frame, optional idle window, key presses, quit."""
    ms = 1e-6
    result = {}
    run = Run(path)
    try:
        t_report = run.wait_for(run.report_done, START_TIMEOUT, "the report")
        result["report"] = (t_report - run.exec_ns) * ms

        alt = run.wait_for(lambda: run.offset_of(ALT_SCREEN_ON), START_TIMEOUT,
                           "the alternate screen")
        # The report's lines alone: what FTXUI writes before its screen, the project moves.
        result["report_text"] = bytes(run.out[:run.out.rfind(b"\n", 0, alt) + 1])
        t_frame, end, data, split = run.wait_for(lambda: run.frame(alt, lambda d: True),
                                                 START_TIMEOUT, "the first frame")
        if PAGE in data:
            raise RunFailed(f"{path}: the page is shown before any key")
        result["first_frame"] = (t_frame - run.exec_ns) * ms
        screens = [data]
        splits = int(split)

        if idle_seconds > 0:
            run.pump_for(0.2)  # let start-up work finish before the window opens
            before_bytes = len(run.out)
            t0, c0, s0 = now_ns(), run.cpu_ns(), run.switches()
            run.pump_for(idle_seconds)
            t1, c1, s1 = now_ns(), run.cpu_ns(), run.switches()
            if run.exited_ns is not None:
                raise RunFailed(f"{path}: exited while idle")
            seconds = (t1 - t0) * 1e-9
            result["idle_cpu"] = (c1 - c0) * 1e-6 / seconds
            result["idle_wakeups"] = (s1 - s0) / seconds
            result["idle_bytes"] = len(run.out) - before_bytes
            result["idle_threads"] = len(run.tasks())

        latencies = {b"t": [], b"p": []}
        key_bytes = []
        for i in range(keys):
            key = b"t" if i % 2 == 0 else b"p"
            start = len(run.out)
            t_key = now_ns()
            os.write(run.fd, key)
            want = (lambda d: PAGE in d) if key == b"t" else (lambda d: PAGE not in d)
            t_seen, end, data, split = run.wait_for(lambda: run.frame(start, want), FRAME_TIMEOUT,
                                                 f"the frame after '{key.decode()}'")
            latencies[key].append((t_seen - t_key) * ms)
            if i < 2:
                screens.append(data)
            splits += int(split)
            run.pump_for(gap)  # anything else the key causes belongs to it
            key_bytes.append(len(run.out) - start)
        result["key_t"], result["key_p"] = latencies[b"t"], latencies[b"p"]
        result["key_bytes"] = key_bytes
        result["splits"] = splits
        result["screens"] = screens
        result["frames"] = 1 + keys

        # Read while the process still exists; the exit path is not covered.
        result["hwm"] = run.hwm_kib()
        t_q = now_ns()
        os.write(run.fd, b"q")
        if not run.reap(EXIT_TIMEOUT):
            raise RunFailed(f"{path}: did not exit within {EXIT_TIMEOUT} s of 'q'")
        result["exit"] = (run.exited_ns - t_q) * ms
        if not os.WIFEXITED(run.status) or os.WEXITSTATUS(run.status) != 0:
            raise RunFailed(f"{path}: ended with wait status {run.status:#x}")
        result["restored"] = ALT_SCREEN_OFF in run.out
        result["maxrss"] = run.rusage.ru_maxrss
        result["cpu_run"] = (run.rusage.ru_utime + run.rusage.ru_stime) * 1e3
        return result
    finally:
        run.close()


def p90(values):
    if len(values) < 2:
        return values[0]
    return statistics.quantiles(values, n=10, method="inclusive")[8]


def iqr(values):
    if len(values) < 2:
        return 0.0
    quartiles = statistics.quantiles(values, n=4, method="inclusive")
    return quartiles[2] - quartiles[0]


def print_short(programs, results, values, reps, keys, elapsed):
    """A few lines, each within 80 columns: what ran, three figures, and that they judge nothing."""
    def pair(key, digits):
        return " / ".join(f"{statistics.median(values(name, key)):.{digits}f}" for name in programs)
    restored = sum(r["restored"] for name in programs for r in results[name])
    print(f"bench: {reps} runs of each program, {keys} keys a run, {COLS}x{ROWS}, "
          f"in {elapsed:.1f} s; medians,")
    print(f"  the program / plain FTXUI: exec -> first frame {pair('first_frame', 2)} ms,")
    print(f"  key -> frame {pair('key_all', 3)} ms, idle CPU {pair('idle_cpu', 2)} ms/s; "
          f"screen restored {restored}/{2 * reps}")
    print("bench: few runs on a shared machine: these figures are information, not a check;")
    print("  tools/bench.sh measures (about 90 s)")
    for key, what in (("report_text", "report output"), ("screens", "frames")):
        if results["project"][0][key] != results["baseline"][0][key]:
            print(f"note: the two programs' {what} differ")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--short", action="store_true", help="3 repetitions, 0.25 s idle windows")
    parser.add_argument("project")
    parser.add_argument("baseline")
    args = parser.parse_args()

    if args.short:
        # Proves that the benchmark runs; the full run measures.
        reps, keys, idle_every, idle_seconds = 3, 6, 1, 0.25
    else:
        reps, keys, idle_every, idle_seconds = 30, 20, 3, 3.0
    gap = 0.015

    programs = {"project": args.project, "baseline": args.baseline}
    for name, path in programs.items():
        if not os.access(path, os.X_OK):
            print(f"bench: {name} program {path} is not executable", file=sys.stderr)
            return 1

    results = {name: [] for name in programs}
    load_before = " ".join(f"{v:.2f}" for v in os.getloadavg())
    started = time.monotonic()
    if not args.short:
        print(f"bench: {reps} interleaved repetitions, {keys} keys each, idle window "
              f"{idle_seconds:g} s every {idle_every} repetitions, terminal {COLS}x{ROWS}",
              flush=True)
    try:
        for rep in range(reps):
            idle = idle_seconds if rep % idle_every == 0 else 0.0
            for name, path in programs.items():
                results[name].append(measure(path, keys, gap, idle))
    except RunFailed as failure:
        print(f"bench: FAILED: {failure}", file=sys.stderr)
        return 1
    elapsed = time.monotonic() - started

    def values(name, key):
        out = []
        for r in results[name]:
            if key in r:
                v = r[key]
                out.extend(v if isinstance(v, list) else [v])
        return out

    rows = [
        ("exec -> report complete, median", "ms", "report", statistics.median, 2),
        ("exec -> report complete, p90", "ms", "report", p90, 2),
        ("exec -> first complete frame, median", "ms", "first_frame", statistics.median, 2),
        ("exec -> first complete frame, p90", "ms", "first_frame", p90, 2),
        ("key -> frame (t and p), median", "ms", "key_all", statistics.median, 3),
        ("key -> frame (t and p), p90", "ms", "key_all", p90, 3),
        ("key t -> page shown, median", "ms", "key_t", statistics.median, 3),
        ("key p -> page hidden, median", "ms", "key_p", statistics.median, 3),
        ("q -> process exit, median", "ms", "exit", statistics.median, 2),
        ("q -> process exit, p90", "ms", "exit", p90, 2),
        ("idle CPU (all threads), median", "ms/s", "idle_cpu", statistics.median, 3),
        ("idle wake-ups (all threads), median", "1/s", "idle_wakeups", statistics.median, 1),
        ("bytes to the terminal per key, median", "B", "key_bytes", statistics.median, 0),
        ("peak RSS (VmHWM), median", "KiB", "hwm", statistics.median, 0),
        ("code of the executable (text)", "KiB", "text", statistics.median, 0),
        ("ru_maxrss from wait4, median", "KiB", "maxrss", statistics.median, 0),
        ("CPU per whole run (rusage), median", "ms", "cpu_run", statistics.median, 2),
    ]
    for name in programs:
        text = text_kib(programs[name])
        for r in results[name]:
            r["key_all"] = r["key_t"] + r["key_p"]
            r["text"] = text

    if args.short:
        print_short(programs, results, values, reps, keys, elapsed)
        return 0

    print()
    # The interquartile ranges next to a median say how much of a ratio is noise.
    print(f"{'figure':<40} {'unit':>5} {'project':>10} {'baseline':>10} {'ratio':>7}  "
          f"{'IQR project / baseline':<24}")
    print("-" * 102)
    for label, unit, key, stat, digits in rows:
        pv, bv = values("project", key), values("baseline", key)
        p, b = stat(pv), stat(bv)
        ratio = f"{p / b:.3f}" if b else ("1.000" if p == b else "n/a")
        spread = f"{iqr(pv):.{digits}f} / {iqr(bv):.{digits}f}" if stat is statistics.median else ""
        print(f"{label:<40} {unit:>5} {p:>10.{digits}f} {b:>10.{digits}f} {ratio:>7}  {spread}")
    print("-" * 102)

    for name in programs:
        rs = results[name]
        print(f"{name}: {len(rs)} runs, {sum(len(r['key_all']) for r in rs)} key samples, "
              f"{len(values(name, 'idle_cpu'))} idle windows, "
              f"threads while idle {sorted(set(values(name, 'idle_threads')))}, "
              f"frames delivered in more than one read {sum(r['splits'] for r in rs)}/{sum(r['frames'] for r in rs)}, "
              f"bytes written while idle {sum(values(name, 'idle_bytes'))}, "
              f"screen restored on exit {sum(r['restored'] for r in rs)}/{len(rs)}")
    if results["project"][0]["report_text"] != results["baseline"][0]["report_text"]:
        print("note: the two programs' report output differs")
    if results["project"][0]["screens"] != results["baseline"][0]["screens"]:
        print("note: the two programs draw different frames")
    # Other work on the machine shows in every figure; the load says whether there was any.
    print(f"bench: done in {elapsed:.1f} s; load average before {load_before}, after "
          f"{' '.join(f'{v:.2f}' for v in os.getloadavg())}")
    return 0


if __name__ == "__main__":
    # A terminating signal still runs the finally blocks that kill and reap the programs.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    signal.signal(signal.SIGHUP, lambda *_: sys.exit(129))
    sys.exit(main())
