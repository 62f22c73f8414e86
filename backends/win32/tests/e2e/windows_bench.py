#!/usr/bin/env python3
"""Figures of zempc.exe as a whole under Wine (scripts/bench-windows.sh runs it).

e2e_latency: zempc.exe on COM2, a pseudo-terminal whose master this script holds. A pen packet is
written to the master; zem_e2e_helper.exe watch-cursor, inside the Wine session, polls
GetCursorPos without pause and stamps each change with QueryPerformanceCounter. The two clocks are
related by pings through the helper's standard input and output: the Linux side stamps the ping's
write and the pong's arrival with CLOCK_MONOTONIC, the helper stamps its answer with the counter;
the ping with the shortest round trip gives the offset, within half that round trip. Pings before
and after the packets show whether the offset drifted. A sample runs from the write of the packet
(CLOCK_MONOTONIC just before the write call) to the counter value of the poll that saw the
pointer at the mapped point. Packets go one at a time, 2 ms apart, alternating between two points.

screen_transfer: zempc.exe on COM2 against zem-handheld with --baud 115000 (paced like the cable);
the time from the "screen" command to the "recv screen complete" line (the last byte, and the PNG
the handheld writes, a few milliseconds), and its ratio to the wire time of 76 803 bytes at 10
bits a byte.

Usage: windows_bench.py ZEMPC_EXE HELPER_EXE ZEM_HANDHELD WORK_DIR
Needs WINEPREFIX and DISPLAY, and a wineserver of that prefix. ZEM_BENCH_PACKETS sets the number
of pen packets (default 500). Under Wine the figures measure Wine (its serial path, its wineserver
round trips, its X11 driver) as much as ZEM."""
import os
import queue
import select
import statistics
import subprocess
import sys
import threading
import time
import tty

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import windows_e2e as e2e  # noqa: E402 - takes the same four arguments

ZEMPC, HELPER, HANDHELD, WORK = sys.argv[1:5]
COM2 = e2e.COM2
BAUD = 115000
SCREEN_ANSWER_BYTES = 3 + 640 * 240 // 2
# Two handheld points and where they land in the capture area at the design geometry.
POINTS = [((100, 60), (306, 280)), ((540, 180), (746, 400))]


def now_ns(clock=time.CLOCK_MONOTONIC):
    return time.clock_gettime_ns(clock)


def percentile(values, fraction):
    ordered = sorted(values)
    return ordered[int(fraction * (len(ordered) - 1))] if ordered else -1


def reset_settings():
    e2e.wine(["reg", "delete", "HKCU\\Software\\ZEM", "/f"], 60)
    e2e.wine(["reg", "delete", "HKCU\\Software\\ZEM.journal", "/f"], 60)
    e2e.wine(["reg", "add", "HKCU\\Software\\ZEM", "/v", "COM", "/t", "REG_DWORD", "/d", "2",
              "/f"], 60, check=True)


def link_com2(device):
    if os.path.lexists(COM2):
        os.remove(COM2)
    os.symlink(device, COM2)


def start_zempc(name):
    log = open(os.path.join(WORK, name), "w")
    return subprocess.Popen(["timeout", "--kill-after=5", "600", "wine", ZEMPC], stdout=log,
                            stderr=log)


def close_zempc(zempc):
    """WM_CLOSE to the frame; a zempc.exe still there after 60 s is ended by taskkill, so that the
    next phase does not meet it."""
    started = time.monotonic()
    e2e.wine([HELPER, "close", "ZemFrameWindow"], 30)
    try:
        zempc.wait(timeout=60)
    except subprocess.TimeoutExpired:
        print("note: zempc.exe did not end within 60 s of WM_CLOSE; ended by taskkill", flush=True)
        e2e.wine(["taskkill", "/f", "/im", "zempc.exe"], 30)
        zempc.kill()
        zempc.wait()
    if time.monotonic() - started > 5:
        print("note: closing zempc.exe took %.1f s" % (time.monotonic() - started), flush=True)


class Port:
    """The handheld's end of COM2: a raw pseudo-terminal; what zempc sends is read and counted."""

    def __init__(self):
        self.master, self.slave = os.openpty()
        tty.setraw(self.master)
        tty.setraw(self.slave)
        self.device = os.ttyname(self.slave)
        self.received = 0
        self.open = True
        threading.Thread(target=self._drain, daemon=True).start()

    def _drain(self):
        while self.open:
            ready, _, _ = select.select([self.master], [], [], 0.1)
            if ready:
                try:
                    self.received += len(os.read(self.master, 4096))
                except OSError:
                    time.sleep(0.01)  # no reader on the slave side yet

    def write(self, data):
        os.write(self.master, data)

    def close(self):
        self.open = False
        time.sleep(0.2)
        os.close(self.master)
        os.close(self.slave)


class CursorWatch:
    """zem_e2e_helper.exe watch-cursor: its moves and pongs in queues."""

    def __init__(self):
        self.process = subprocess.Popen(
            ["timeout", "--kill-after=5", "900", "wine", HELPER, "watch-cursor", "800"],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, bufsize=1)
        first = self.process.stdout.readline().split()
        if len(first) != 2 or first[0] != "freq":
            raise RuntimeError("watch-cursor said %r" % first)
        self.frequency = int(first[1])
        self.moves, self.pongs = queue.Queue(), queue.Queue()
        self.polls = None
        self.others = 0
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.process.stdout:
            parts = line.split()
            if parts[:1] == ["move"]:
                self.moves.put((self.ns(int(parts[1])), (int(parts[2]), int(parts[3]))))
            elif parts[:1] == ["pong"]:
                self.pongs.put((now_ns(), self.ns(int(parts[1]))))
            elif parts[:1] == ["polls"]:
                self.polls = (int(parts[1]), self.ns(int(parts[3])) - self.ns(int(parts[2])))

    def ns(self, counter):
        return counter * 1_000_000_000 // self.frequency

    def offsets(self, count=100):
        """(offset, round trip) of the ping with the shortest round trip, in ns: the counter's
        time minus CLOCK_MONOTONIC's."""
        best = None
        for _ in range(count):
            sent = now_ns()
            self.process.stdin.write("ping\n")
            self.process.stdin.flush()
            arrived, counter = self.pongs.get(timeout=10)
            trip = arrived - sent
            if best is None or trip < best[1]:
                best = (counter - (sent + arrived) // 2, trip)
            time.sleep(0.002)
        return best

    def drop_moves(self):
        while not self.moves.empty():
            self.moves.get_nowait()

    def wait_move(self, point, limit):
        deadline = time.monotonic() + limit
        while True:
            try:
                seen, where = self.moves.get(timeout=max(0.0, deadline - time.monotonic()))
            except queue.Empty:
                return None
            if where == point:
                return seen
            if where not in (p for _, p in POINTS):
                self.others += 1

    def stop(self):
        self.process.stdin.close()
        try:
            self.process.wait(timeout=15)
        except subprocess.TimeoutExpired:
            self.process.kill()


def pen_packet(x, y):
    return bytes([x >> 8, x & 0xFF, y])


def e2e_latency(count):
    port = Port()
    link_com2(port.device)
    zempc = start_zempc("zempc-bench-latency.log")
    watch = None
    try:
        deadline = time.monotonic() + 60
        while port.received < 21 and time.monotonic() < deadline:
            port.write(b"\xff\xa0\x00")  # a settings request: the link is up once it is answered
            e2e.until(lambda: port.received >= 21, 2)
        if port.received < 21:
            raise RuntimeError("zempc.exe did not answer on COM2")
        if not e2e.until(lambda: e2e.wine([HELPER, "find", "ZemFrameWindow"], 30)[0] == 0, 30):
            raise RuntimeError("no ZEM window")
        watch = CursorWatch()
        before = watch.offsets()
        # The shift between CLOCK_MONOTONIC_RAW and CLOCK_MONOTONIC, to say which one the counter
        # follows (the smallest bracket of a few readings).
        brackets = [(now_ns(), now_ns(time.CLOCK_MONOTONIC_RAW), now_ns()) for _ in range(1000)]
        first, raw, last = min(brackets, key=lambda b: b[2] - b[0])
        raw_shift = raw - (first + last) // 2
        offset = before[0]

        samples, lost, slow_writes = [], 0, 0
        for i in range(count + 20):  # the first 20 warm every path up and are not counted
            handheld, desktop = POINTS[i % 2]
            watch.drop_moves()
            writing = now_ns()
            port.write(pen_packet(*handheld))
            written = now_ns()
            seen = watch.wait_move(desktop, 1.0)
            if i >= 20:
                slow_writes += written - writing > 100_000
                if seen is None:
                    lost += 1
                else:
                    samples.append((seen - offset - writing) / 1000.0)
            time.sleep(0.002)
        after = watch.offsets()
    finally:
        if watch is not None:
            watch.stop()
        close_zempc(zempc)
        port.close()

    polls, polled_ns = watch.polls if watch.polls else (0, 0)
    print("%d pen packets, one at a time, 2 ms apart, written to COM2's pseudo-terminal" % count)
    print("clocks: QueryPerformanceFrequency %d; counter - CLOCK_MONOTONIC = %+.1f us before "
          "the packets (best ping round trip %.0f us), %+.1f us after (%.0f us); "
          "CLOCK_MONOTONIC_RAW - CLOCK_MONOTONIC = %+.1f us, so counter - CLOCK_MONOTONIC_RAW = "
          "%+.1f us"
          % (watch.frequency, before[0] / 1000, before[1] / 1000, after[0] / 1000,
             after[1] / 1000, raw_shift / 1000, (before[0] - raw_shift) / 1000))
    if polls:
        print("helper: %d GetCursorPos polls in %.1f s, %.1f us a poll"
              % (polls, polled_ns / 1e9, polled_ns / 1000 / polls))
    if samples:
        print("write calls that took over 100 us (the script was put off): %d; moves seen that "
          "were at neither point: %d" % (slow_writes, watch.others))
    print("start of the packet's write -> GetCursorPos at the mapped point (us): min %.0f  p50 %.0f  "
              "p90 %.0f  p99 %.0f  max %.0f  mean %.0f"
              % (min(samples), percentile(samples, 0.5), percentile(samples, 0.9),
                 percentile(samples, 0.99), max(samples), statistics.mean(samples)))
    print("e2e_latency backend=win32 p50_us=%.0f p99_us=%.0f lost=%d"
          % (percentile(samples, 0.5), percentile(samples, 0.99), lost), flush=True)


def screen_transfer():
    handheld = e2e.Handheld(["--baud", str(BAUD)])
    link_com2(handheld.device)
    zempc = start_zempc("zempc-bench-screen.log")
    try:
        report = None
        deadline = time.monotonic() + 60
        while report is None and time.monotonic() < deadline and zempc.poll() is None:
            handheld.send("get-settings")
            report = handheld.wait_for(r"recv settings ", 2)
        if report is None:
            raise RuntimeError("zempc.exe did not answer zem-handheld on COM2")
        for attempt in range(2):
            started = time.monotonic()
            handheld.send("screen")
            line = handheld.wait_for(r"recv screen (complete|short)", 60)
            seconds = time.monotonic() - started
            if line is not None:
                break
            print("note: no screen answer within 60 s; asking once more", flush=True)
        if line is None or "complete" not in line:
            raise RuntimeError("screen answer: %s; zem-handheld said:\n  %s"
                               % (line, "\n  ".join(handheld.seen[-12:])))
    finally:
        close_zempc(zempc)
        handheld.stop()
    wire = SCREEN_ANSWER_BYTES * 10 / BAUD
    print("screen request -> last byte at zem-handheld paced at %d baud (%d bytes)"
          % (BAUD, SCREEN_ANSWER_BYTES))
    print("screen_transfer backend=win32 seconds=%.2f wire_seconds=%.2f ratio=%.3f"
          % (seconds, wire, seconds / wire), flush=True)


def main():
    os.makedirs(WORK, exist_ok=True)
    reset_settings()
    e2e_latency(int(os.environ.get("ZEM_BENCH_PACKETS", "500")))
    screen_transfer()


if __name__ == "__main__":
    main()
