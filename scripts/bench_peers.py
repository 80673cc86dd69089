#!/usr/bin/env python3
"""Capture figures of the program beside a peer clipboard manager (CopyQ), in one Xvfb.

Usage: bench_peers.py PROGRAM [PROGRAM ...] [--rounds N] [--copies N] [--fill N]
                     [--latency-only | --launch-only] [--launch-gaps MIN-MAX]

Each PROGRAM is NAME=PATH of a quorvel binary (say after=build/src/quorvel/quorvel, and
before=an older build's) or the word "copyq". Every figure is measured in N alternated rounds (default 3:
the order of the programs turns each round), each program on a fresh HOME, and the median of
the rounds is printed with every round's value and the load average.

Figures:
  copy to stored        distinct texts copied by xclip at random gaps of 100-200 ms, each
                        timed from xclip's start until the program holds it; median / p99
  owner to stored       the same copies timed from the moment xclip took the clipboard (the
                        XFixes owner change, seen by the bench's own X connection), so that
                        xclip's own start-up is left out; median / p99
  launch to capture     on an empty store: from starting the program until it has stored its
                        first copy, while xclip copies a new text at random gaps of 100-200 ms
                        (the first stored text names its copy; that copy's own copy-to-stored
                        time is printed beside it)
  stored 4K screenshot  a screenshot-like 3840x2160 image (UI bands, text rows, a noisy photo
                        panel) offered as an RGB PNG and as an RGBA PNG of the same pixels: the
                        size of the PNG the program keeps (after its background re-encoding)
  4K copy to stored     xclip's start until the image is stored
  (--latency-only takes the first two alone, --launch-only the launch alone; --launch-gaps
  sets the launch's copy gaps in ms, say 10-10 to time programs that take every copy.)
  on disk               1,000 texts (--fill) and 10 distinct screenshots copied, the program ended, then
                        the size of its data folder (sizes do not depend on load: first round)
  memory                in the same fill, with the main window shown (the dashboard; CopyQ's
                        `copyq show`): PSS and private memory of the program with its child
                        processes after the texts and after the 10 screenshots (first round)

How "held" is seen (both probes cost nothing between copies and add no work per poll):
  quorvel  inotify on its data folder; on each write there a read-only connection reads the
           newest row. The time is taken when the write is reported, before that read, so the
           probe's own delay is the inotify wake-up (well under 1 ms).
  CopyQ    a script command wraps CopyQ's saveData, which its clipboard handler calls to add
           the item: after the wrapped call it takes Date.now() and appends the time and the
           text to a file, which the bench reads. The time is taken in CopyQ, so the probe adds
           no delay. (A `copyq eval` loop polling size() every 1-5 ms saw the same copies 10-40
           ms later, and its client grew by about 5 MB/s.)
"""
import ctypes
import ctypes.util
import json
import os
import random
import shutil
import signal
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import zlib
import struct

import xserver
from bench_idle import children
from bench_page_memory import pss_kib, private_kib

IDENTIFIER = "app.quorvel.desktop"
W, H = 3840, 2160
# After the fill's texts and after its screenshots: the pages list them, CopyQ's list loads them.
MEMORY_SETTLE_S = 8


def now_ms():
    return time.time() * 1000.0


def load():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def percentile(values, q):
    s = sorted(values)
    return s[min(len(s) - 1, int(q * len(s)))] if s else float("nan")


# --- the screenshot-like image ----------------------------------------------------------

_BASE_ROWS = []


def screenshot_rgb(seed):
    """Raw RGB bytes, rows from the top: a title bar, a side bar, a window of text rows and a
    noisy photo panel. Seeds after the first shift the rows below the title bar and recolour
    its accent: distinct images of the same make, without drawing each anew."""
    if not _BASE_ROWS:
        _BASE_ROWS.extend(draw_screenshot_rows(1))
    rows = _BASE_ROWS
    if seed != 1:
        shift = 56 + seed * 97
        body = rows[56:]
        k = shift % len(body)
        accent = bytes((seed * 40 % 256, 90, 200)) * 200
        rows = [r[:-600] + accent for r in rows[:56]] + body[k:] + body[:k]
    return b"".join(rows)


def draw_screenshot_rows(seed):
    rng = random.Random(seed)
    bar, side, page, ink = (46, 52, 64), (236, 239, 244), (255, 255, 255), (40, 44, 52)
    accent = (rng.randrange(60, 200), rng.randrange(60, 200), 220)
    side_w, bar_h = 360, 56
    photo_x, photo_y, photo_w, photo_h = 1700, 300, 1800, 1200
    rows = []
    text_rows = {}
    for line_top in range(bar_h + 40, H - 40, 34):
        # One line of "words": dark runs of random widths with gaps, 14 rows high.
        runs = bytearray(bytes(page) * (W - side_w))
        x = 40
        while x < W - side_w - 80:
            word = min(rng.randrange(18, 120), W - side_w - x)
            if rng.random() < 0.9:
                runs[x * 3:(x + word) * 3] = bytes(ink) * word
            x += word + rng.randrange(8, 16)
        for y in range(line_top, line_top + 14):
            # Glyph shapes: thin each row differently so rows are not copies.
            row = bytearray(runs)
            step = 2 + (y - line_top) % 3
            for i in range(0, len(row) // 3, step * 7):
                row[i * 3:i * 3 + 3] = bytes(page)
            text_rows[y] = bytes(row)
    noise = random.Random(seed * 7 + 1)
    for y in range(H):
        if y < bar_h:
            rows.append(bytes(bar) * (W - 200) + bytes(accent) * 200)
            continue
        left = bytes(side) * side_w if (y // 48) % 7 else bytes(accent) * side_w
        body = text_rows.get(y, bytes(page) * (W - side_w))
        if photo_y <= y < photo_y + photo_h:
            fy = (y - photo_y) / photo_h
            panel = bytearray(photo_w * 3)
            for px in range(photo_w):
                fx = px / photo_w
                n = noise.randrange(-9, 10)
                panel[px * 3] = max(0, min(255, int(90 + 120 * fx * (1 - fy)) + n))
                panel[px * 3 + 1] = max(0, min(255, int(140 + 60 * fy) + n))
                panel[px * 3 + 2] = max(0, min(255, int(200 - 110 * fx) + n))
            start = (photo_x - side_w) * 3
            body = body[:start] + bytes(panel) + body[start + photo_w * 3:]
        rows.append(left + body)
    assert all(len(r) == W * 3 for r in rows)
    return rows


def png_files(work, seed):
    """The screenshot as an RGB PNG and as an RGBA PNG (ImageMagick's adaptive filters and
    compression, as a screenshot tool writes them)."""
    rgb_path = os.path.join(work, f"shot-{seed}.png")
    rgba_path = os.path.join(work, f"shot-{seed}-rgba.png")
    if not os.path.exists(rgba_path):
        raw = os.path.join(work, f"shot-{seed}.rgb")
        with open(raw, "wb") as f:
            f.write(screenshot_rgb(seed))
        subprocess.run(["convert", "-size", f"{W}x{H}", "-depth", "8", f"rgb:{raw}", f"png24:{rgb_path}"], check=True)
        subprocess.run(["convert", rgb_path, "-alpha", "on", f"png32:{rgba_path}"], check=True)
        os.unlink(raw)
    return rgb_path, rgba_path


def png_size_of_data_url_length(n):
    body = n - len("data:image/png;base64,")
    return body // 4 * 3  # padding is at most 2 bytes: close enough for sizes in MB


# --- the programs -----------------------------------------------------------------------

_libc = ctypes.CDLL(ctypes.util.find_library("c"), use_errno=True)
IN_MODIFY, IN_CLOSE_WRITE, IN_CREATE, IN_MOVED_TO = 0x2, 0x8, 0x100, 0x80

_x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
_xfixes = ctypes.CDLL(ctypes.util.find_library("Xfixes"))
_x11.XOpenDisplay.restype = ctypes.c_void_p
_x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
_x11.XDefaultRootWindow.restype = ctypes.c_ulong
_x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
_x11.XInternAtom.restype = ctypes.c_ulong
_x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
_x11.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
_x11.XFlush.argtypes = [ctypes.c_void_p]
_x11.XPending.argtypes = [ctypes.c_void_p]
_x11.XConnectionNumber.argtypes = [ctypes.c_void_p]
_x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
_xfixes.XFixesQueryExtension.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int)]
_xfixes.XFixesSelectSelectionInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong]
XFIXES_SET_SELECTION_OWNER_NOTIFY_MASK = 1


class OwnerWatch:
    """The times CLIPBOARD changed owner, from the bench's own X connection (XFixes), so a copy
    can be timed from the moment its program took the clipboard."""

    def __init__(self, display):
        self.dpy = _x11.XOpenDisplay(f":{display}".encode())
        if not self.dpy:
            raise OSError(f"no X display :{display}")
        base, error = ctypes.c_int(), ctypes.c_int()
        if not _xfixes.XFixesQueryExtension(self.dpy, ctypes.byref(base), ctypes.byref(error)):
            raise OSError("no XFixes")
        self.notify = base.value  # XFixesSelectionNotify
        clipboard = _x11.XInternAtom(self.dpy, b"CLIPBOARD", 0)
        _xfixes.XFixesSelectSelectionInput(self.dpy, _x11.XDefaultRootWindow(self.dpy), clipboard,
                                           XFIXES_SET_SELECTION_OWNER_NOTIFY_MASK)
        _x11.XFlush(self.dpy)
        self.times = []
        self.lock = threading.Lock()
        self.stopping = threading.Event()
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _run(self):
        import select
        event = (ctypes.c_long * 24)()
        fd = _x11.XConnectionNumber(self.dpy)
        while not self.stopping.is_set():
            select.select([fd], [], [], 0.2)
            t = now_ms()
            while _x11.XPending(self.dpy):
                _x11.XNextEvent(self.dpy, event)
                if ctypes.cast(event, ctypes.POINTER(ctypes.c_int))[0] == self.notify:
                    with self.lock:
                        self.times.append(t)
        _x11.XCloseDisplay(self.dpy)

    def close(self):
        """Before the display goes: Xlib ends the process when its server is gone."""
        self.stopping.set()
        self.thread.join()

    def first_after(self, t, timeout=1.0):
        """The first owner change at or after `t` (ms), waiting up to `timeout` s for it."""
        end = time.time() + timeout
        while True:
            with self.lock:
                later = [v for v in self.times[-64:] if v >= t]
            if later or time.time() > end:
                return later[0] if later else None
            time.sleep(0.001)


class DirWatch:
    """Blocks until something in a folder is written (inotify), or the timeout passes."""

    def __init__(self, folder):
        self.fd = _libc.inotify_init1(os.O_CLOEXEC)
        if self.fd < 0 or _libc.inotify_add_watch(self.fd, folder.encode(),
                                                  IN_MODIFY | IN_CLOSE_WRITE | IN_CREATE | IN_MOVED_TO) < 0:
            raise OSError(ctypes.get_errno(), f"inotify on {folder}")

    def wait(self, timeout):
        import select
        ready, _, _ = select.select([self.fd], [], [], timeout)
        if ready:
            os.read(self.fd, 65536)
        return bool(ready)

    def close(self):
        os.close(self.fd)


# Wraps CopyQ's saveData (its handler of a clipboard change calls it to add the item): once
# the item is added, the time and what was stored go to ~/probe.log ("<ms> <image/png bytes>
# <text>", one line a change).
COPYQ_HOOK = r"""
var benchSave = global.saveData;
global.saveData = function() {
  var r = benchSave.apply(this, arguments);
  var t = Date.now();
  var f = new File(Dir().homePath() + '/probe.log');
  if (f.openAppend()) {
    f.write(t + ' ' + data('image/png').length + ' ' + str(data(mimeText)).replace(/\n/g, ' ') + '\n');
    f.close();
  }
  return r;
};
"""
COPYQ_PROBE = ("setCommands(commands().concat([{ name: 'bench probe', isScript: true, cmd: "
               + json.dumps(COPYQ_HOOK) + " }]));\n"
               # Room for the whole fill (the default keeps 200 items), so the count moves on.
               + "config('maxitems', '5000');\n")
COPYQ_TEMPLATE = None


def copyq_template(display):
    """A CopyQ configuration with the probe, made once by CopyQ itself in a scratch HOME."""
    global COPYQ_TEMPLATE
    if COPYQ_TEMPLATE:
        return COPYQ_TEMPLATE
    peer = Peer("copyq", "copyq", display, template=False)
    peer.start()
    peer.ready()
    subprocess.run(["copyq", "eval", "-"], input=COPYQ_PROBE.encode(), env=peer.env, check=True, capture_output=True)
    peer.end()
    COPYQ_TEMPLATE = tempfile.mkdtemp(prefix="qv-copyq-conf-")
    for name in ("copyq.conf", "copyq-commands.ini"):
        shutil.copy(os.path.join(peer.data_dir(), name), COPYQ_TEMPLATE)
    with open(os.path.join(COPYQ_TEMPLATE, "copyq-commands.ini")) as f:
        assert "bench probe" in f.read(), "CopyQ did not keep the probe command"
    peer.remove()
    return COPYQ_TEMPLATE


class Held:
    """What the program holds now, as a stream of (time ms, text or None, image size or 0)."""

    def __init__(self):
        self.events = []
        self.cond = threading.Condition()

    def add(self, t, text, image):
        with self.cond:
            self.events.append((t, text, image))
            self.cond.notify_all()

    def wait_for(self, pred, timeout):
        end = time.time() + timeout
        with self.cond:
            while True:
                for e in self.events:
                    if pred(e):
                        return e
                left = end - time.time()
                if left <= 0:
                    return None
                self.cond.wait(left)


class Peer:
    def __init__(self, kind, path, display, template=True):
        self.kind, self.path, self.display = kind, path, display
        self.home = tempfile.mkdtemp(prefix="qv-peer-")
        os.makedirs(f"{self.home}/run", mode=0o700)
        self.env = dict(os.environ, HOME=self.home, DISPLAY=f":{display}", DBUS_SESSION_BUS_ADDRESS="disabled:",
                        NO_AT_BRIDGE="1", XDG_DATA_HOME=f"{self.home}/.local/share",
                        XDG_CONFIG_HOME=f"{self.home}/.config", XDG_CACHE_HOME=f"{self.home}/.cache",
                        XDG_RUNTIME_DIR=f"{self.home}/run", QT_QPA_PLATFORM="xcb")
        self.env.pop("WAYLAND_DISPLAY", None)
        self.proc = None
        self.held = Held()
        self.stop = False
        self.watcher = None
        if kind == "copyq" and template:
            os.makedirs(self.data_dir())
            for name in os.listdir(copyq_template(display)):
                shutil.copy(os.path.join(copyq_template(display), name), self.data_dir())

    @property
    def name(self):
        return "copyq" if self.kind == "copyq" else self.path

    def data_dir(self):
        if self.kind == "copyq":
            return f"{self.home}/.config/copyq"
        return f"{self.home}/.local/share/{IDENTIFIER}"

    def start(self):
        """Starts the program and the watch of what it holds (from the launch on)."""
        cmd = ["copyq"] if self.kind == "copyq" else [self.path]
        self.proc = subprocess.Popen(cmd, env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        target = self._watch_copyq if self.kind == "copyq" else self._watch_quorvel
        self.watcher = threading.Thread(target=target, daemon=True)
        self.watcher.start()

    def ready(self, timeout=30):
        """Waits until the program answers, then lets it settle (pages load)."""
        end = time.time() + timeout
        if self.kind == "copyq":
            while time.time() < end:
                if subprocess.run(["copyq", "size"], env=self.env, capture_output=True).returncode == 0:
                    break
                time.sleep(0.1)
        else:
            while time.time() < end and not os.path.exists(f"{self.data_dir()}/quorvel.db"):
                time.sleep(0.01)
        time.sleep(1.0)

    def _watch_quorvel(self):
        while not self.stop and not os.path.isdir(self.data_dir()):
            time.sleep(0.001)  # only until the program makes its folder, at the launch
        if self.stop:
            return
        watch = DirWatch(self.data_dir())
        db = f"file:{self.data_dir()}/quorvel.db?mode=ro"
        conn = None
        last = None
        while not self.stop:
            t = now_ms()
            # A commit is readable once SQLite has also updated its shared-memory index, which
            # no inotify event reports: look again for a little while after each write.
            while not self.stop and now_ms() - t < 20:
                try:
                    if conn is None:
                        conn = sqlite3.connect(db, uri=True, timeout=1)
                    row = conn.execute("SELECT id, category, CASE WHEN category = 'image' THEN '' ELSE content "
                                       "END, length(content) FROM clips ORDER BY id DESC LIMIT 1").fetchone()
                except sqlite3.Error:
                    row = None
                    conn = None
                if row and row != last:
                    last = row
                    if row[1] == "image":
                        self.held.add(t, None, png_size_of_data_url_length(row[3]))
                    else:
                        self.held.add(t, row[2], 0)
                    break
                time.sleep(0.0005)
            # The time of a row is the report of the write that made it readable.
            while not self.stop and not watch.wait(0.5):
                pass
        watch.close()

    def _watch_copyq(self):
        path = os.path.join(self.home, "probe.log")
        watch = DirWatch(self.home)
        while not self.stop and not os.path.exists(path):
            watch.wait(0.5)
        if self.stop:
            watch.close()
            return
        with open(path, "rb") as f:
            pending = b""
            while not self.stop:
                pending += f.read()
                *lines, pending = pending.split(b"\n")
                for line in lines:
                    parts = line.decode("utf-8", "replace").split(" ", 2)
                    if len(parts) < 2 or not parts[0].isdigit() or not parts[1].isdigit():
                        continue
                    text = parts[2].rstrip() if len(parts) > 2 else ""
                    self.held.add(float(parts[0]), text if text else None, int(parts[1]))
                while not self.stop and not watch.wait(0.5):
                    pass
            watch.close()

    def end(self):
        self.stop = True
        if self.kind == "copyq":
            subprocess.run(["copyq", "exit"], env=self.env, capture_output=True, timeout=20)
        elif self.proc and self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
        try:
            self.proc.wait(20)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        if self.watcher:
            self.watcher.join(5)

    def remove(self):
        shutil.rmtree(self.home, ignore_errors=True)


class Copier:
    """Copies with xclip; each copy owns the clipboard until the next one takes it."""

    def __init__(self, display):
        self.env = dict(os.environ, DISPLAY=f":{display}")
        self.previous = None

    def copy(self, path, target=None):
        cmd = ["xclip", "-selection", "clipboard", "-quiet"]
        if target:
            cmd += ["-t", target]
        cmd += ["-i", path]
        t = now_ms()
        p = subprocess.Popen(cmd, env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if self.previous:
            self.previous.append(p)
        else:
            self.previous = [p]
        return t

    def copy_text(self, work, text):
        path = os.path.join(work, "copy.txt")
        with open(path, "w") as f:
            f.write(text)
        return self.copy(path)

    def reap(self, keep_last=True):
        if not self.previous:
            return
        keep = self.previous[-1:] if keep_last else []
        for p in self.previous[:len(self.previous) - len(keep)]:
            if p.poll() is None:
                p.terminate()
            p.wait()
        self.previous = keep

    def done(self):
        self.reap(keep_last=False)


def texts_held(text):
    return lambda e: e[1] == text


# --- figures ----------------------------------------------------------------------------

def copy_latency(peer, copier, owners, work, copies, rng, tag):
    """Answers the copy-to-stored times from xclip's start and from its taking the clipboard,
    and the number of copies not stored."""
    times, from_owner = [], []
    missed = 0
    for i in range(copies):
        text = f"bench {tag} copy {i} {rng.randrange(1 << 30)}"
        t0 = copier.copy_text(work, text)
        e = peer.held.wait_for(texts_held(text), 3)
        if e is None:
            missed += 1
        else:
            times.append(e[0] - t0)
            owned = owners.first_after(t0)
            if owned is not None:
                from_owner.append(e[0] - owned)
        copier.reap()
        time.sleep(rng.uniform(0.1, 0.2))
    return times, from_owner, missed


def launch_to_capture(peer, copier, work, rng, gaps=(100, 200)):
    """From the launch on, xclip copies a new text at random gaps of 100-200 ms (CopyQ passes
    over copies that follow each other faster) until the program has stored one. Answers the
    time from the launch until that copy was stored, and its own copy-to-stored time."""
    spawned = []
    found = threading.Event()

    def copy_on():
        k = 0
        while not found.is_set() and k < 40000 // gaps[0]:
            path = os.path.join(work, f"launch-{k % 50}.txt")
            with open(path, "w") as f:
                f.write(f"launch probe {k}")
            spawned.append(copier.copy(path))
            k += 1
            if k % 10 == 0:
                copier.reap()
            found.wait(rng.uniform(gaps[0], gaps[1]) / 1000)

    t_launch = now_ms()
    peer.start()
    copying = threading.Thread(target=copy_on)
    copying.start()
    e = peer.held.wait_for(lambda e: (e[1] or "").startswith("launch probe "), 40)
    found.set()
    copying.join()
    copier.reap()
    if e is None:
        return None, None
    n = int(e[1].split()[-1])
    return e[0] - t_launch, e[0] - spawned[n]


def stored_image(peer, copier, path, previous_size, steady=3, timeout=60):
    """Copies the PNG; answers (ms to stored, stored size once it stopped changing for
    `steady` seconds)."""
    t0 = copier.copy(path, "image/png")
    e = peer.held.wait_for(lambda e: e[0] >= t0 and e[2] > 0 and e[2] != previous_size, timeout)
    if e is None:
        return None, None
    # The background re-encoding replaces the row later: wait until it is steady.
    size, steady_since = e[2], time.time()
    end = time.time() + timeout
    while time.time() < end and time.time() - steady_since < steady:
        time.sleep(0.2)
        latest = peer.held.events[-1]
        if latest[2] and latest[2] != size:
            size, steady_since = latest[2], time.time()
    return e[0] - t0, size


def memory_mib(pid):
    """(PSS, private memory) in MiB of a program with its child processes (the engine's web and
    network processes; CopyQ's clipboard monitor)."""
    pids = [pid] + [p for p, _ in children(pid)]
    return sum(pss_kib(p) for p in pids) / 1024, sum(private_kib(p) for p in pids) / 1024


def fill_and_measure_disk(peer, copier, work, shots, rng, texts):
    """Copies the texts, then the screenshots, with the main window shown; answers the data
    folder's size once the program ended, the texts not stored, and the memory after the texts
    and after the screenshots ((PSS, private) MiB each)."""
    if peer.kind == "copyq":
        subprocess.run(["copyq", "show"], env=peer.env, capture_output=True, timeout=20)
    missed = 0
    for i in range(texts):
        words = " ".join(rng.choice(["clip", "history", "board", "copy", "paste", "note", "link", "text",
                                     "https://example.org/p", "quorum", "velvet", "42", "alpha"])
                         for _ in range(rng.randrange(3, 40)))
        text = f"{i}: {words}"
        copier.copy_text(work, text)
        if peer.held.wait_for(texts_held(text), 3) is None:
            missed += 1
        copier.reap()
    time.sleep(MEMORY_SETTLE_S)
    after_texts = memory_mib(peer.proc.pid)
    size = -1
    for rgb, _ in shots:
        _, size = stored_image(peer, copier, rgb, size)
        copier.reap()
    time.sleep(MEMORY_SETTLE_S)
    after_images = memory_mib(peer.proc.pid)
    copier.done()
    peer.end()
    total = 0
    for root, _, files in os.walk(peer.data_dir()):
        for f in files:
            total += os.path.getsize(os.path.join(root, f))
    return total // 1024, missed, after_texts, after_images


def main():
    args = sys.argv[1:]
    rounds, copies, fill = 3, 100, 1000
    latency_only = "--latency-only" in args
    if latency_only:
        args.remove("--latency-only")
    launch_only = "--launch-only" in args
    if launch_only:
        args.remove("--launch-only")
    gaps = (100, 200)
    if "--launch-gaps" in args:
        i = args.index("--launch-gaps")
        gaps = tuple(int(v) for v in args[i + 1].split("-", 1))
        del args[i:i + 2]
    if "--rounds" in args:
        i = args.index("--rounds")
        rounds = int(args[i + 1])
        del args[i:i + 2]
    if "--copies" in args:
        i = args.index("--copies")
        copies = int(args[i + 1])
        del args[i:i + 2]
    if "--fill" in args:
        i = args.index("--fill")
        fill = int(args[i + 1])
        del args[i:i + 2]
    programs = args
    work = tempfile.mkdtemp(prefix="qv-peers-")
    xvfb, display = xserver.start_xvfb()
    copier = Copier(display)
    owners = OwnerWatch(display)
    print(f"machine: {os.cpu_count()} cores; load at start {load()}", flush=True)
    # The screenshots take a while to make: they are kept for the next run.
    shot_dir = os.environ.get("QUORVEL_BENCH_CACHE", "/tmp/quorvel-bench-shots")
    os.makedirs(shot_dir, exist_ok=True)
    shots = [] if latency_only or launch_only else [png_files(shot_dir, seed) for seed in range(1, 11)]
    if shots:
        print(f"screenshot: {W}x{H}, offered RGB PNG {os.path.getsize(shots[0][0]):,} B, "
              f"RGBA PNG {os.path.getsize(shots[0][1]):,} B", flush=True)
    results = {p: {} for p in programs}

    def note(p, key, value):
        results[p].setdefault(key, []).append(value)

    try:
        for r in range(rounds):
            order = programs if r % 2 == 0 else list(reversed(programs))
            print(f"-- round {r + 1}: {' then '.join(order)}; load {load()}", flush=True)
            for p in order:
                kind = "copyq" if p == "copyq" else "quorvel"
                path = p.split("=", 1)[-1]
                rng = random.Random(1000 * r + 7)
                # Launch to first capture, on an empty store, then the copy figures.
                peer = Peer(kind, path, display)
                try:
                    ms, own = launch_to_capture(peer, copier, work, rng, gaps)
                    note(p, "launch", ms)
                    note(p, "launch_copy", own)
                    if not launch_only:
                        peer.ready()
                        times, from_owner, missed = copy_latency(peer, copier, owners, work, copies, rng,
                                                                 f"{r}-{kind}")
                        note(p, "median", statistics.median(times) if times else float("nan"))
                        note(p, "p99", percentile(times, 0.99))
                        note(p, "owner_median", statistics.median(from_owner) if from_owner else float("nan"))
                        note(p, "owner_p99", percentile(from_owner, 0.99))
                        note(p, "missed", missed)
                        for label, index in () if latency_only else (("rgb", 0), ("rgba", 1)):
                            size_before = peer.held.events[-1][2] if peer.held.events else 0
                            ms_img, size = stored_image(peer, copier, shots[0][index], size_before, steady=15)
                            note(p, f"img_{label}_ms", ms_img)
                            note(p, f"img_{label}_size", size)
                            copier.reap()
                            time.sleep(1.2)  # past the repeat window before the same pixels come again
                finally:
                    copier.done()
                    peer.end()
                    peer.remove()
                if r == 0 and not latency_only and not launch_only:
                    peer = Peer(kind, path, display)
                    try:
                        peer.start()
                        peer.ready()
                        kib, missed, texts_mem, images_mem = fill_and_measure_disk(peer, copier, work, shots,
                                                                                   random.Random(99), fill)
                        note(p, "disk_kib", kib)
                        note(p, "disk_missed", missed)
                        note(p, "pss_texts", texts_mem[0])
                        note(p, "private_texts", texts_mem[1])
                        note(p, "pss_images", images_mem[0])
                        note(p, "private_images", images_mem[1])
                    finally:
                        copier.done()
                        peer.end()
                        peer.remove()
                print(f"   {p}: " + ", ".join(f"{k}={v[-1]:.1f}" if isinstance(v[-1], float) else f"{k}={v[-1]}"
                                              for k, v in results[p].items()), flush=True)
            print(f"   load after round {r + 1}: {load()}", flush=True)
    finally:
        copier.done()
        owners.close()
        xvfb.terminate()
        xvfb.wait()
        shutil.rmtree(work, ignore_errors=True)
        if COPYQ_TEMPLATE:
            shutil.rmtree(COPYQ_TEMPLATE, ignore_errors=True)

    def med(p, key):
        vals = [v for v in results[p].get(key, []) if v is not None]
        return statistics.median(vals) if vals else None

    def fmt(v):
        return "n/a" if v is None else f"{v:,.0f}"

    names = [p.split("=", 1)[0] for p in programs]
    print(f"== medians of {rounds} rounds ({copies} copies each for the latency; load at end {load()})")
    print(f"{'figure':<46}" + "".join(f"{n:>14}" for n in names))
    rows = [
        ("copy to stored, 100-200 ms gaps, median ms", "median"),
        ("copy to stored, 100-200 ms gaps, p99 ms", "p99"),
        ("owner change to stored, median ms", "owner_median"),
        ("owner change to stored, p99 ms", "owner_p99"),
        ("copies not stored within 3 s", "missed"),
        (f"launch to first capture, empty store, ms ({gaps[0]}-{gaps[1]} ms gaps)", "launch"),
        ("  that first copy's copy to stored, ms", "launch_copy"),
        ("stored 4K screenshot offered as RGB PNG, B", "img_rgb_size"),
        ("stored 4K screenshot offered as RGBA PNG, B", "img_rgba_size"),
        ("4K screenshot (RGB PNG) copy to stored, ms", "img_rgb_ms"),
        (f"on disk, {fill:,} texts + 10 images, KiB", "disk_kib"),
        (f"PSS, {fill:,} texts, main window shown, MiB", "pss_texts"),
        ("  private memory of the same, MiB", "private_texts"),
        ("PSS, 10 4K screenshots more, MiB", "pss_images"),
        ("  private memory of the same, MiB", "private_images"),
    ]
    for label, key in rows:
        print(f"{label:<46}" + "".join(f"{fmt(med(p, key)):>14}" for p in programs))
    for p, n in zip(programs, names):
        print(f"rounds of {n}: " + "; ".join(f"{k}=" + ",".join(fmt(v) for v in vs) for k, vs in results[p].items()))


if __name__ == "__main__":
    main()
