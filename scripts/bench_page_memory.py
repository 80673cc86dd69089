#!/usr/bin/env python3
"""Memory of the running program with the dashboard shown: texts, then 4K screenshots.

Usage: bench_page_memory.py PATH/TO/quorvel [COPIES]

Starts the program as bench_idle.py does (private Xvfb with openbox, fresh HOME) and, with
the dashboard shown all along, prints the PSS (smaps_rollup) of the program and of its
engine processes, and beside it the private memory of the program and of its web process
(steadier than PSS, which drops as other programs map the same libraries):
  after start: the empty store, settled;
  1,000 texts: 1,000 text rows written into the store beside the program, then one real copy
    by xclip, which makes the pages list them all;
  10 4K screenshots more: ten distinct 3840 x 2160 pictures copied by xclip as image/png;
  the web process's peak over COPIES (default 48) such captures (sampled every 100 ms), and
  its PSS 30 s after the last one.
The pictures are made once with ImageMagick and kept in $XDG_CACHE_HOME/quorvel-bench.
"""
import os
import sqlite3
import subprocess
import sys
import tempfile
import threading
import time

from bench_idle import children, running_program

SIDE = (3840, 2160)


def rollup_kib(pid, *fields):
    """The sum of the named fields of /proc/PID/smaps_rollup, in KiB (0 once the process is gone)."""
    total = 0
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                if line.split(":", 1)[0] in fields:
                    total += int(line.split()[1])
    except (FileNotFoundError, ProcessLookupError, PermissionError):
        pass
    return total


def pss_kib(pid):
    return rollup_kib(pid, "Pss")


def private_kib(pid):
    """Pages of the process alone (clean and dirty): unlike PSS, not lowered by other programs
    that map the same libraries."""
    return rollup_kib(pid, "Private_Clean", "Private_Dirty")


def web_private_kib(pid):
    return sum(private_kib(p) for p, name in children(pid) if name.startswith("WebKitWebProces"))


def figures(pid):
    """(native, web processes, every other engine process) in MiB."""
    web = other = 0
    for p, name in children(pid):
        if name.startswith("WebKitWebProces"):
            web += pss_kib(p)
        elif name.startswith("WebKit"):
            other += pss_kib(p)
    return pss_kib(pid) / 1024, web / 1024, other / 1024


def show(label, pid):
    native, web, other = figures(pid)
    print(f"{label:26} total {native + web + other:7.1f} MiB PSS  (native {native:6.1f}, web process {web:6.1f}, "
          f"network process {other:5.1f}; private: native {private_kib(pid) / 1024:6.1f}, "
          f"web process {web_private_kib(pid) / 1024:6.1f})", flush=True)


def screenshots(count):
    """`count` distinct screenshot-like PNGs: UI bands, rows of text, a noisy photo panel."""
    folder = os.path.join(os.environ.get("XDG_CACHE_HOME", os.path.expanduser("~/.cache")), "quorvel-bench")
    os.makedirs(folder, exist_ok=True)
    base = os.path.join(folder, "base-4k.png")
    w, h = SIDE
    if not os.path.exists(base):
        subprocess.run(["convert", "-size", f"{w}x{h}", "xc:#f3f1ec",
                        "-fill", "#2b2f36", "-draw", f"rectangle 0,0 {w},64",
                        "-fill", "#e4e0d8", "-draw", f"rectangle 0,64 480,{h}",
                        "(", "-size", "900x600", "plasma:", ")",
                        "-geometry", "+2000+400", "-composite",
                        "-fill", "#3a3a3a", "-pointsize", "26",
                        *sum((["-draw", f"text 540,{120 + 40 * i} 'line {i}: the quick brown fox jumps over the lazy dog'"]
                              for i in range(48)), []),
                        base], check=True)
    out = []
    for i in range(count):
        path = os.path.join(folder, f"shot-{i:02}.png")
        if not os.path.exists(path):
            subprocess.run(["convert", base, "-fill", "#c0392b", "-pointsize", "64",
                            "-draw", f"text 560,{h - 200} 'capture {i}'", path], check=True)
        out.append(path)
    return out


def stored(db, category):
    try:
        con = sqlite3.connect(f"file:{db}?mode=ro", uri=True, timeout=5)
        try:
            return con.execute("SELECT count(*) FROM clips WHERE category = ?", (category,)).fetchone()[0]
        finally:
            con.close()
    except sqlite3.Error:
        return 0


def copy(env, args, data=None, path=None):
    """Starts an xclip that owns the clipboard until the next copy; returns it."""
    stdin = open(path, "rb") if path else subprocess.PIPE
    p = subprocess.Popen(["xclip", "-selection", "clipboard", *args], env=env, stdin=stdin,
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if data is not None:
        p.stdin.write(data)
        p.stdin.close()
    return p


def wait_for(db, category, above, seconds=20):
    deadline = time.time() + seconds
    while stored(db, category) <= above and time.time() < deadline:
        time.sleep(0.05)


class PeakSampler(threading.Thread):
    def __init__(self, pid):
        super().__init__(daemon=True)
        self.pid, self.peak, self.stop = pid, 0.0, threading.Event()

    def run(self):
        while not self.stop.is_set():
            self.peak = max(self.peak, figures(self.pid)[1])
            time.sleep(0.1)


def main():
    binary = sys.argv[1]
    copies = int(sys.argv[2]) if len(sys.argv) > 2 else 48
    shots = screenshots(copies)
    # A runtime folder of its own: the program's single-instance socket lives there.
    os.environ["XDG_RUNTIME_DIR"] = tempfile.mkdtemp(prefix="quorvel-bench-run-")
    with running_program(binary) as (app, env, home):
        db = f"{home}/.local/share/app.quorvel.desktop/quorvel.db"
        time.sleep(12)
        show("after start", app.pid)

        con = sqlite3.connect(db, timeout=10)
        with con:
            con.executemany("INSERT INTO clips (content, category) VALUES (?, 'text')",
                            [(f"bench text {i}: " + "lorem ipsum dolor sit amet " * (1 + i % 7),) for i in range(1000)])
        con.close()
        texts = stored(db, "text")
        owners = [copy(env, ["-i"], data=b"the copy that makes the pages list the thousand texts")]
        wait_for(db, "text", texts)
        time.sleep(10)
        show("1,000 texts", app.pid)

        sampler = PeakSampler(app.pid)
        sampler.start()
        for i, shot in enumerate(shots):
            before = stored(db, "image")
            owners.append(copy(env, ["-t", "image/png", "-i"], path=shot))
            wait_for(db, "image", before)
            time.sleep(1.0)  # the pages load the new card
            if i == 9:
                time.sleep(8)
                show("10 4K screenshots more", app.pid)
        sampler.stop.set()
        sampler.join()
        print(f"web process peak over {len(shots)} 4K captures: {sampler.peak:7.1f} MiB PSS "
              f"({stored(db, 'image')} image rows stored)", flush=True)
        time.sleep(30)
        show("30 s after the last", app.pid)
        for o in owners:
            o.kill()


if __name__ == "__main__":
    main()
