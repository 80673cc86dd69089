#!/usr/bin/env python3
"""Typing into the dashboard's search field, as the screen shows it.

Usage: bench_search_field.py [NAME=]PATH/TO/quorvel ... [--rounds N] [--rows ROW,...]

For each row (a history size and a window size) and each program (one round of each in turn),
starts the program on a private Xvfb with openbox and a fresh HOME, writes the clips into its
store, and types "feature/539" (11 keys, 20 ms apart) into the dashboard's search field with
XTest (web/tests/engine/keypresser.c), while web/tests/engine/fieldlooks.c reads the field's
pixels on the X server every 2 ms (and a band of the cards below). Per round it prints the time
from the last key to the field's final look, how many distinct looks the field showed after
the first key (as many as keys when every key is drawn), and the time from the last key to the
cards' final look. Rows: "0" (no history, opening size), "20", "20max",
"151max" and "2000max" by default ("max": the dashboard maximised).
"""
import os
import sqlite3
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import xserver

ROOT = Path(__file__).resolve().parent.parent
ENGINE = ROOT / "web/tests/engine"
TYPED = "feature/539"
KEY_GAP_S = 0.020
WATCH_MS = 8000
BLINK_SPAN_MS = 1500
KEYSYMS = {"/": "slash"}
WORDS = "alpha bravo charlie delta echo foxtrot golf hotel india juliet kilo lima".split()


def helpers(folder):
    out = {}
    for name, libs in (("keypresser", ["-lXtst", "-lX11"]), ("fieldlooks", ["-lX11"])):
        out[name] = os.path.join(folder, name)
        subprocess.run(["cc", "-O1", "-o", out[name], str(ENGINE / f"{name}.c"), *libs], check=True)
    return out


def clip_text(i):
    """Branch names, commit lines, links and notes: "feature/5" matches many, "feature/539" few."""
    w = WORDS[i % len(WORDS)]
    kind = i % 4
    if kind == 0:
        return f"feature/{500 + i % 100} {w} handling in the {WORDS[(i * 5) % len(WORDS)]} view"
    if kind == 1:
        return f"git checkout -b feature/{400 + i} && git push -u origin feature/{400 + i}"
    if kind == 2:
        return f"https://example.org/{w}/issues/{i}?tab=feature"
    return f"{w} notes {i}: " + " ".join(WORDS[(i + k) % len(WORDS)] for k in range(8 + i % 30))


class Desktop:
    """A private Xvfb (a free display number, from -displayfd) with openbox."""

    def __init__(self):
        self.xvfb, number = xserver.start_xvfb()
        self.display = f":{number}"
        self.wm = xserver.start_openbox(number)

    def close(self):
        for p in (self.wm, self.xvfb):
            p.terminate()
            p.wait()


class Program:
    """The program on a fresh HOME (caret blink off, so the field changes only when drawn anew)."""

    def __init__(self, binary, desktop, tools):
        self.tools = tools
        self.home = tempfile.mkdtemp(prefix="quorvel-field-")
        h = self.home
        self.env = dict(os.environ, HOME=h, DISPLAY=desktop.display, DBUS_SESSION_BUS_ADDRESS="disabled:", NO_AT_BRIDGE="1",
                        XDG_DATA_HOME=f"{h}/.local/share", XDG_CONFIG_HOME=f"{h}/.config", XDG_CACHE_HOME=f"{h}/.cache",
                        XDG_RUNTIME_DIR=f"{h}/run")
        os.makedirs(f"{h}/run", mode=0o700)
        os.makedirs(f"{h}/.config/gtk-3.0")
        Path(f"{h}/.config/gtk-3.0/settings.ini").write_text("[Settings]\ngtk-cursor-blink = false\n")
        self.db = f"{h}/.local/share/app.quorvel.desktop/quorvel.db"
        self.owner = None
        self.proc = subprocess.Popen([binary], env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.window = self.x("xdotool", "search", "--sync", "--onlyvisible", "--pid", str(self.proc.pid), "--name",
                             "^Quorvel$", timeout=90).split()[0]

    def x(self, *args, timeout=30):
        return subprocess.run(args, env=self.env, check=True, capture_output=True, timeout=timeout).stdout.decode()

    def count(self):
        if not os.path.exists(self.db):
            return -1
        try:
            con = sqlite3.connect(f"file:{self.db}?mode=ro", uri=True, timeout=5)
            try:
                return con.execute("SELECT count(*) FROM clips").fetchone()[0]
            finally:
                con.close()
        except sqlite3.Error:
            return -1

    @staticmethod
    def wait(what, check, seconds=60):
        deadline = time.time() + seconds
        while not check():
            if time.time() > deadline:
                raise RuntimeError(f"timed out: {what}")
            time.sleep(0.05)

    def fill(self, clips):
        """`clips` rows in the store: all but one written beside the program, the last one a
        real copy (which makes the page list them all)."""
        self.wait("the store", lambda: self.count() >= 0)
        if clips == 0:
            return
        con = sqlite3.connect(self.db, timeout=10)
        with con:
            con.executemany("INSERT INTO clips (content, category) VALUES (?, ?)",
                            [(clip_text(i), "link" if i % 4 == 2 else "text") for i in range(clips - 1)])
        con.close()
        self.owner = subprocess.Popen(["xclip", "-selection", "clipboard", "-i"], env=self.env, stdin=subprocess.PIPE,
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.owner.stdin.write(b"feature/539 the copy that lists the rest")
        self.owner.stdin.close()
        self.wait("the copy stored", lambda: self.count() >= clips)

    def size(self):
        info = self.x("xwininfo", "-id", self.window)
        get = lambda key: int(info.split(key)[1].split()[0])
        return get("Width:"), get("Height:")

    def top_bar(self, width, rows=70):
        """The window's top rows, each a list of (r, g, b)."""
        ppm = subprocess.run([self.tools["fieldlooks"], self.window, "0", "0", str(width), str(rows), "ppm"],
                             env=self.env, check=True, capture_output=True, timeout=30).stdout
        parts = ppm.split(maxsplit=4)  # P6, width, height, maxval, pixels
        w, h, data = int(parts[1]), int(parts[2]), parts[4]
        return [[tuple(data[(y * w + x) * 3:(y * w + x) * 3 + 3]) for x in range(w)] for y in range(h)]

    def find_field(self):
        """The search field's inside (x, y, w, h): the top bar's rows crossed by one long run of
        a single light colour (the field's background between its borders)."""
        width, _ = self.size()
        found = []
        for y, row in enumerate(self.top_bar(width)):
            best = (0, 0)
            start = 0
            for x in range(1, len(row) + 1):
                if x == len(row) or row[x] != row[start]:
                    if x - start > best[1] - best[0] and sum(row[start]) > 700:
                        best = (start, x)
                    start = x
            if best[1] - best[0] >= 250:
                found.append((y, best))
        if not found:
            return None
        x0 = min(b[0] for _, b in found)
        x1 = max(b[1] for _, b in found)
        return x0, found[0][0], x1 - x0, found[-1][0] + 1 - found[0][0]

    def maximise(self):
        before = self.size()
        # The page's own maximise button (the green one of the three at the top left).
        self.x("xdotool", "mousemove", "--window", self.window, "66", "29", "click", "1")
        self.wait("maximised", lambda: self.size() != before and self.size()[0] >= 1900, 20)

    def close(self):
        if self.owner:
            self.owner.kill()
            self.owner.wait()
        self.proc.terminate()
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        subprocess.run(["rm", "-rf", self.home])


def press(presser, chord):
    presser.stdin.write(chord + "\n")
    presser.stdin.flush()
    return float(presser.stdout.readline())


def type_round(prog, tools, field, presser):
    """One burst into the focused, empty field: for the field and for the cards below it, the
    ms from the last key to the final look and the number of distinct looks."""
    x, y, w, h = field
    width, height = prog.size()
    # The cards area: the window's width, from well below the top bar, strip and intro line.
    board_y = y + h + 180
    rects = {"field": (x, y, w, h), "board": (0, board_y, width, max(1, min(400, height - board_y)))}
    watches = {}
    for name, (rx, ry, rw, rh) in rects.items():
        watches[name] = subprocess.Popen([tools["fieldlooks"], prog.window, str(rx), str(ry), str(rw), str(rh),
                                          str(WATCH_MS)], env=prog.env, stdout=subprocess.PIPE, text=True)
        if watches[name].stdout.readline().strip() != "ready":
            raise RuntimeError("fieldlooks did not start")
    time.sleep(0.3)
    pressed = []
    for ch in TYPED:
        pressed.append(press(presser, KEYSYMS.get(ch, ch)))
        time.sleep(KEY_GAP_S)
    out = {}
    for name, watch in watches.items():
        text, _ = watch.communicate(timeout=WATCH_MS / 1000 + 30)
        looks = [(float(at), hsh) for _, at, hsh in (line.split() for line in text.splitlines() if line.startswith("look"))]
        out[name] = settled(looks, pressed, looks[0][0] + WATCH_MS if looks else 0)
    return out


def settled(looks, pressed, watch_end):
    """(ms from the last key to the field's final look, distinct looks after the first key).
    The caret blinks, so the final look is a set: the looks of the last BLINK_SPAN of the watch
    (the text with and without its caret); the field has settled from the first look after
    which it shows nothing else. NaN when it was still changing at the end of the watch."""
    after = [(at, hsh) for at, hsh in looks if at > pressed[0]]
    if not after:
        return None, 0
    final = {hsh for at, hsh in looks if at >= watch_end - BLINK_SPAN_MS} or {after[-1][1]}
    # The last look is held until the end: include it even when it came before the span.
    final.add(looks[-1][1])
    start = len(after)
    while start > 0 and after[start - 1][1] in final:
        start -= 1
    distinct = len({hsh for _, hsh in after}) - (len(final) - 1)
    if len(final) > 2 or start == len(after) or after[start][0] > watch_end - BLINK_SPAN_MS:
        return float("nan"), distinct
    return after[start][0] - pressed[-1], distinct


def run_row(binary, clips, maximised, tools):
    """One program start: the store filled, the window sized, one burst typed."""
    settle = 3 if clips < 500 else 8
    desktop = Desktop()
    prog = presser = None
    try:
        prog = Program(binary, desktop, tools)
        prog.fill(clips)
        time.sleep(settle)
        presser = subprocess.Popen([tools["keypresser"]], env=prog.env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                   text=True)
        press(presser, "Escape")  # the first start's guided tour
        if maximised:
            prog.maximise()
        time.sleep(settle)
        # The page may still be drawing on a loaded machine.
        prog.wait("the search field drawn", lambda: (field := prog.find_field()) is not None, 90)
        field = prog.find_field()
        # Into the field; the pointer stays on it.
        prog.x("xdotool", "mousemove", "--window", prog.window, str(field[0] + field[2] // 2),
               str(field[1] + field[3] // 2), "click", "1")
        time.sleep(1)
        return type_round(prog, tools, field, presser)
    finally:
        if presser:
            presser.stdin.close()
            presser.wait()
        if prog:
            prog.close()
        desktop.close()


def main():
    args = sys.argv[1:]
    rounds = 3
    rows = ["0", "20", "20max", "151max", "2000max"]
    programs = []
    while args:
        a = args.pop(0)
        if a == "--rounds":
            rounds = int(args.pop(0))
        elif a == "--rows":
            rows = args.pop(0).split(",")
        else:
            name, _, path = a.rpartition("=")
            programs.append((name or path, path))
    with tempfile.TemporaryDirectory(prefix="quorvel-field-tools-") as folder:
        tools = helpers(folder)
        print(f'typing "{TYPED}" ({len(TYPED)} keys, {KEY_GAP_S * 1000:.0f} ms apart) into the dashboard search; '
              f"load average {' '.join(f'{v:.1f}' for v in os.getloadavg())}", flush=True)
        print("| program | history | dashboard | last key to the field's final look, per round | distinct looks "
              "of the field | last key to the cards' final look |")
        print("|---|---|---|---|---|---|", flush=True)
        for row in rows:
            clips = int(row.removesuffix("max"))
            maximised = row.endswith("max")
            results = {name: [] for name, _ in programs}
            for _ in range(rounds):
                for name, path in programs:
                    try:
                        results[name].append(run_row(path, clips, maximised, tools))
                    except (RuntimeError, subprocess.SubprocessError, OSError, ValueError) as e:
                        print(f"[bench] {name} {row}: {e}", flush=True)
            for name, _ in programs:
                got = results[name]
                cell = lambda part: " / ".join("still changing" if t != t else "no look" if t is None else f"{t:,.0f} ms"
                                               for t, _ in (r[part] for r in got))
                looks = ", ".join(str(r["field"][1]) for r in got)
                print(f"| {name} | {clips:,} clips | {'maximised' if maximised else 'opening size'} | {cell('field')} | "
                      f"{looks} | {cell('board')} |", flush=True)
        print(f"load average after: {' '.join(f'{v:.1f}' for v in os.getloadavg())}")


if __name__ == "__main__":
    main()
