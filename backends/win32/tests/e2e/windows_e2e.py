#!/usr/bin/env python3
"""zempc.exe as a whole under Wine, against the Linux zem-handheld on COM2.

The handheld's pseudo-terminal is linked as $WINEPREFIX/dosdevices/com2; zempc.exe starts with COM
set to 2 in HKEY_CURRENT_USER\\Software\\ZEM. What the handheld sends must show in the Wine session
(the pointer at the mapped points, typed characters in a window under the hole, checked inside the
session by zem_e2e_helper.exe); the screen answer of a window painted with a known pattern must be
exact to the byte; when the handheld's pseudo-terminal goes and another comes back as COM2, zempc.exe
must open it again by itself; the settings must be in the registry after zempc.exe was closed with WM_CLOSE,
read back through Wine's own reg.exe from the registry the server wrote to disk.

Usage: windows_e2e.py ZEMPC_EXE HELPER_EXE ZEM_HANDHELD WORK_DIR
Needs WINEPREFIX and DISPLAY, and a wineserver of that prefix. Prints the screen transfer time.
Exit status 0 when every check passed."""
import os
import queue
import re
import struct
import subprocess
import sys
import threading
import time
import zlib

ZEMPC, HELPER, HANDHELD, WORK = sys.argv[1:5]
PREFIX = os.environ["WINEPREFIX"]
COM2 = os.path.join(PREFIX, "dosdevices", "com2")
HOLE = (206, 220)  # the capture area's top left at the design bounds (202, 177)
failures = []


def fail(what):
    print("FAIL: " + what, flush=True)
    failures.append(what)


def wine(args, limit=60, check=False):
    """Runs a Windows program to its end, within a time limit; returns (status, output)."""
    try:
        done = subprocess.run(["wine"] + args, capture_output=True, text=True, timeout=limit)
    except subprocess.TimeoutExpired:
        return -1, ""
    if check and done.returncode != 0:
        raise RuntimeError("wine %s: status %d %s" % (args, done.returncode, done.stderr[-500:]))
    return done.returncode, done.stdout


def until(condition, limit, pause=0.05):
    """Polls the condition until it holds or the deadline passes; returns its last value."""
    deadline = time.monotonic() + limit
    while True:
        value = condition()
        if value or time.monotonic() >= deadline:
            return value
        time.sleep(pause)


def cursor():
    status, out = wine([HELPER, "cursor"], 30)
    parts = out.split()
    return (int(parts[0]), int(parts[1])) if status == 0 and len(parts) == 2 else None


class Handheld:
    """zem-handheld on a new pseudo-terminal, fed line by line; its output lines are collected."""

    def __init__(self, options=()):
        self.png = os.path.join(WORK, "zem-screen.png")
        self.process = subprocess.Popen(
            [HANDHELD, "--png", self.png, "--final-wait", "2"] + list(options),
            stdin=subprocess.PIPE, stdout=subprocess.PIPE,
            stderr=open(os.path.join(WORK, "handheld.err"), "w"), text=True, bufsize=1)
        self.lines = queue.Queue()
        self.seen = []
        threading.Thread(target=self._read, daemon=True).start()
        first = self.next_line(10)
        if not first or not first.startswith("device "):
            raise RuntimeError("zem-handheld did not name its device: %r" % first)
        self.device = first.split()[1]

    def _read(self):
        for line in self.process.stdout:
            self.lines.put(line.rstrip("\n"))

    def next_line(self, limit):
        try:
            line = self.lines.get(timeout=limit)
        except queue.Empty:
            return None
        self.seen.append(line)
        return line

    def send(self, *commands):
        for command in commands:
            self.process.stdin.write(command + "\n")
        self.process.stdin.flush()

    def wait_for(self, pattern, limit):
        """The first line from now on that matches, or None at the deadline."""
        deadline = time.monotonic() + limit
        while time.monotonic() < deadline:
            line = self.next_line(max(0.0, deadline - time.monotonic()))
            if line is not None and re.search(pattern, line):
                return line
        return None

    def stop(self):
        try:
            self.process.stdin.close()
        except OSError:
            pass
        try:
            self.process.wait(timeout=15)
        except subprocess.TimeoutExpired:
            self.process.kill()


def png_greys(path):
    """The grey samples of an 8-bit grey PNG, row by row, with the row filters undone."""
    data = open(path, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    pos, width, height, idat = 8, 0, 0, b""
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            assert depth == 8 and colour == 0, "not an 8-bit grey PNG"
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw = zlib.decompress(idat)
    rows, previous = [], bytearray(width)
    for y in range(height):
        kind = raw[y * (width + 1)]
        row = bytearray(raw[y * (width + 1) + 1:(y + 1) * (width + 1)])
        for x in range(width):
            left = row[x - 1] if x > 0 else 0
            up = previous[x]
            upper_left = previous[x - 1] if x > 0 else 0
            if kind == 1:
                row[x] = (row[x] + left) & 0xFF
            elif kind == 2:
                row[x] = (row[x] + up) & 0xFF
            elif kind == 3:
                row[x] = (row[x] + (left + up) // 2) & 0xFF
            elif kind == 4:
                p = left + up - upper_left
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - upper_left)
                predictor = left if pa <= pb and pa <= pc else (up if pb <= pc else upper_left)
                row[x] = (row[x] + predictor) & 0xFF
        rows.append(bytes(row))
        previous = row
    return width, height, b"".join(rows)


def check_pointer(handheld):
    steps = [
        ("landscape (0,0)", ["pen 0 0"], (206, 220)),
        ("landscape (639,239)", ["pen 639 239"], (845, 459)),
        ("landscape (320,120)", ["pen 320 120"], (526, 340)),
        ("portrait (0,0)", ["orientation portrait", "pen 0 0"], (445, 220)),
        ("portrait (639,239)", ["pen 639 239"], (206, 859)),
        ("portrait, full screen (0,0)", ["full-screen on", "pen 0 0"], (1274, 0)),
        ("landscape, full screen (639,239)", ["orientation landscape", "pen 639 239"], (1278, 1019)),
        ("landscape (320,120)", ["full-screen off", "pen 320 120"], (526, 340)),
        ("relative +5,-2", ["relative on", "move 5 -2"], (531, 338)),
        ("relative portrait +5,-2 turns to +2,+5", ["orientation portrait", "move 5 -2"], (533, 343)),
    ]
    for what, commands, expected in steps:
        handheld.send(*commands)
        got = until(lambda: cursor() == expected, 15, 0) and expected
        if got != expected:
            fail("pointer for %s: at %s, expected %s" % (what, cursor(), expected))
    handheld.send("relative off", "orientation landscape")


def check_screen(handheld, pattern_shown):
    if not pattern_shown:
        fail("the pattern window did not show")
        return None
    started = time.monotonic()
    handheld.send("screen")
    line = handheld.wait_for(r"recv screen (complete|short)", 180)
    elapsed = time.monotonic() - started
    if line is None or "complete" not in line:
        fail("screen answer: %s" % line)
        return None
    width, height, greys = png_greys(handheld.png)
    expected = bytes(((x + 3 * y) % 16) * 17 for y in range(240) for x in range(640))
    if (width, height) != (640, 240):
        fail("screen answer of %d x %d" % (width, height))
    elif greys != expected:
        first = next(i for i in range(len(expected)) if greys[i] != expected[i])
        fail("screen answer differs first at (%d, %d): grey %d instead of %d"
             % (first % 640, first // 640, greys[first], expected[first]))
    return elapsed


def check_keys(handheld, chars_file):
    # A click on the window under the hole gives it the focus; then the keyboard goes on. A
    # character takes the Shift state the handheld set; the pound sign has no key on the US layout
    # and goes as itself; Escape is a special key.
    handheld.send("pen 320 120", "button click", "keyboard on", 'text "zem 42"', "shift press",
                  "key a", "shift release", "key 0xA3", "special escape")
    expected = [ord(c) for c in "zem 42A\u00a3\x1b"]

    def typed():
        try:
            return [int(line, 16) for line in open(chars_file).read().split()]
        except OSError:
            return []

    got = until(lambda: len(typed()) >= len(expected) and typed(), 15)
    if typed() != expected:
        fail("typed characters %s, expected %s" % (typed(), expected))


def check_reconnect(handheld):
    """The handheld goes away with its pseudo-terminal (the cable pulled) and comes back on a new
    one under the same COM2: zempc.exe must open the port again by itself. Returns the new
    handheld, and prints how long zempc.exe took to answer on it."""
    handheld.stop()
    if os.path.lexists(COM2):
        os.remove(COM2)
    # Long enough for zempc.exe to see the read fail and start waiting for the port.
    time.sleep(1.5)
    back = Handheld()
    os.symlink(back.device, COM2)
    linked = time.monotonic()
    report = None
    while report is None and time.monotonic() < linked + 20:
        back.send("get-settings")
        report = back.wait_for(r"recv settings ", 1)
    if report is None:
        fail("zempc.exe did not open COM2 again after the device came back")
    else:
        print("reconnect under Wine: %.2f s from the port's return to the first answer on it "
              "(the port is looked for once a second)" % (time.monotonic() - linked), flush=True)
    return back


def check_saved_settings(handheld, zempc):
    # Each setting differs from the design's; the report shows they all took effect. (The window
    # moves first: in portrait the handheld's right is the PC's down.)
    handheld.send("move-window right", "orientation portrait", "mouse-down on", "full-screen on",
                  "relative on", "keyboard on", "map-fn on", "get-settings")
    report = handheld.wait_for(r"recv settings ", 15)
    if report is None or "orientation=portrait" not in report or "map-fn=on" not in report:
        fail("settings report before the exit: %s" % report)
    if wine([HELPER, "close", "ZemFrameWindow"], 30)[0] != 0:
        fail("no ZEM window to close")
    try:
        status = zempc.wait(timeout=60)
    except subprocess.TimeoutExpired:
        fail("zempc.exe did not end after WM_CLOSE")
        zempc.kill()
        return
    if status != 0:
        fail("zempc.exe ended with status %d" % status)
    # The server writes the registry to disk as it ends; reg.exe then reads it from there.
    subprocess.run(["wineserver", "-k"], timeout=30, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    subprocess.run(["wineserver", "-w"], timeout=30)
    status, out = wine(["reg", "query", "HKCU\\Software\\ZEM"], 60)
    values = {}
    for line in out.splitlines():
        parts = re.split(r"\s{2,}|\t", line.strip())
        if len(parts) == 3 and parts[1].startswith("REG_"):
            values[parts[0]] = (parts[1], parts[2])
    expected = {
        "COM": ("REG_DWORD", "0x2"), "Orientation": ("REG_SZ", "Portrait"),
        "ClientWidth": ("REG_DWORD", "0xf0"), "ClientHeight": ("REG_DWORD", "0x280"),
        "Left": ("REG_DWORD", "0xcf"), "Top": ("REG_DWORD", "0xb1"),
        "Full screen": ("REG_DWORD", "0x1"), "Map Fn to Alt": ("REG_DWORD", "0x1"),
        "Mouse down": ("REG_DWORD", "0x1"), "Relative movement": ("REG_DWORD", "0x1"),
        "Use keyboard": ("REG_DWORD", "0x1"), "True greys": ("REG_DWORD", "0x0"),
    }
    for name, value in expected.items():
        if values.get(name) != value:
            fail("registry value %r is %s, expected %s" % (name, values.get(name), value))
    status, out = wine(["reg", "query", "HKCU\\Software\\ZEM.journal"], 60)
    if status == 0:
        fail("the save left its journal behind")


def main():
    os.makedirs(WORK, exist_ok=True)
    chars_file = os.path.join(WORK, "typed.txt")
    if os.path.exists(chars_file):
        os.remove(chars_file)
    # The settings of an earlier run go; COM2 is the handheld's port.
    wine(["reg", "delete", "HKCU\\Software\\ZEM", "/f"], 60)
    wine(["reg", "delete", "HKCU\\Software\\ZEM.journal", "/f"], 60)
    wine(["reg", "add", "HKCU\\Software\\ZEM", "/v", "COM", "/t", "REG_DWORD", "/d", "2", "/f"], 60,
         check=True)
    wine([HELPER, "mouse-accel-off"], 30, check=True)

    handheld = Handheld()
    if os.path.lexists(COM2):
        os.remove(COM2)
    os.symlink(handheld.device, COM2)
    zempc_log = open(os.path.join(WORK, "zempc.log"), "w")
    zempc = subprocess.Popen(["timeout", "--kill-after=5", "600", "wine", ZEMPC],
                             stdout=zempc_log, stderr=zempc_log)
    pattern = None
    transfer = None
    try:
        # The link is up once zempc answers a settings request.
        report = None
        deadline = time.monotonic() + 60
        while report is None and time.monotonic() < deadline and zempc.poll() is None:
            handheld.send("get-settings")
            report = handheld.wait_for(r"recv settings ", 2)
        if report is None:
            fail("zempc.exe did not answer on COM2")
            return
        frame = until(lambda: wine([HELPER, "find", "ZemFrameWindow"], 30)[1].split(), 30)
        if frame != ["202", "177", "850", "464"]:
            fail("the frame's bounds are %s, expected 202 177 850 464" % frame)

        check_pointer(handheld)

        pattern = subprocess.Popen(
            ["timeout", "--kill-after=5", "300", "wine", HELPER, "pattern", str(HOLE[0]),
             str(HOLE[1]), "640", "240", chars_file, "240"],
            stdout=subprocess.PIPE, text=True)
        shown = pattern.stdout.readline().strip() == "shown"
        transfer = check_screen(handheld, shown)
        check_keys(handheld, chars_file)
        wine([HELPER, "close", "ZemE2EPattern"], 30)
        handheld = check_reconnect(handheld)
        check_saved_settings(handheld, zempc)
    finally:
        for process in (pattern, zempc):
            if process is not None and process.poll() is None:
                process.kill()
        handheld.stop()
        if failures:
            print("zem-handheld said:\n  " + "\n  ".join(handheld.seen[-30:]))
            print("zempc.exe said:\n" + open(os.path.join(WORK, "zempc.log")).read()[-3000:])
    if transfer is not None:
        print("screen_transfer under Wine: %.2f s from the request to the saved answer "
              "(76 803 bytes over a pseudo-terminal without pacing; Wine's serial path as much "
              "as ZEM)" % transfer)


if __name__ == "__main__":
    try:
        main()
    except Exception as error:  # noqa: BLE001 - any fault of the run is a failure of the test
        fail("%s: %s" % (type(error).__name__, error))
    print("end-to-end under Wine: %s" % ("FAILED: %d" % len(failures) if failures else "passed"))
    sys.exit(1 if failures else 0)
