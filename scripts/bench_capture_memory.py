#!/usr/bin/env python3
"""Memory of the running program around image captures.

Usage: bench_capture_memory.py PATH/TO/quorvel [COPIES] [--shown]

Starts the program as bench_idle.py does (private Xvfb with openbox, fresh HOME), closes the
dashboard (kept shown with --shown), and copies COPIES (default 60) distinct screenshot-like
pictures of 1920 x 1080 (about 1 MB of PNG each) by xclip as image/png, one at a time, each
once the last one is stored. It prints the native process's PSS and private memory
(smaps_rollup) when idle, every tenth copy, and once the program has settled (every copy
stored, the background re-encoding done); the web process's PSS beside it.
The pictures are made once with ImageMagick and kept in $XDG_CACHE_HOME/quorvel-bench.
"""
import os
import sqlite3
import subprocess
import sys
import time

from bench_idle import close_dashboard, running_program
from bench_page_memory import figures, private_kib


def pictures(count):
    """`count` distinct 1920 x 1080 PNGs of about 1 MB: a title bar, a noisy photo panel, a caption."""
    folder = os.path.join(os.environ.get("XDG_CACHE_HOME", os.path.expanduser("~/.cache")), "quorvel-bench")
    os.makedirs(folder, exist_ok=True)
    out = []
    for i in range(count):
        path = os.path.join(folder, f"picture-1080-{i:03}.png")
        if not os.path.exists(path):
            subprocess.run(["convert", "-size", "1920x1080", "xc:#f3f1ec", "-fill", "#2b2f36",
                            "-draw", "rectangle 0,0 1920,48", "(", "-size", "880x600", "plasma:", ")",
                            "-geometry", "+900+300", "-composite", "-fill", "#c0392b", "-pointsize", "48",
                            "-draw", f"text 300,900 'capture {i}'", "-depth", "8", f"PNG24:{path}"], check=True)
        out.append(path)
    return out


def stored_images(db):
    """Number of image rows and the bytes of their content (read-only, beside the program)."""
    try:
        con = sqlite3.connect(f"file:{db}?mode=ro", uri=True, timeout=5)
        try:
            return con.execute("SELECT count(*), coalesce(sum(length(content)), 0) FROM clips "
                               "WHERE category = 'image'").fetchone()
        finally:
            con.close()
    except sqlite3.Error:
        return (0, 0)


def show(label, pid, idle=None):
    native, web, _ = figures(pid)
    private = private_kib(pid) / 1024
    against = f" ({native - idle[0]:+6.1f} PSS, {private - idle[1]:+6.1f} private against idle)" if idle else ""
    print(f"{label:14} native {native:6.1f} MiB PSS, {private:6.1f} MiB private{against}; "
          f"web process {web:6.1f} MiB PSS", flush=True)
    return native, private


def main():
    args = [a for a in sys.argv[1:] if a != "--shown"]
    binary = args[0]
    copies = int(args[1]) if len(args) > 1 else 60
    files = pictures(copies)
    with running_program(binary) as (app, env, home):
        db = f"{home}/.local/share/app.quorvel.desktop/quorvel.db"
        time.sleep(10)
        if "--shown" not in sys.argv:
            close_dashboard(app, env)
        time.sleep(5)
        idle = show("idle:", app.pid)
        owner = None
        for i, path in enumerate(files):
            before = stored_images(db)[0]
            with open(path, "rb") as f:
                nxt = subprocess.Popen(["xclip", "-selection", "clipboard", "-t", "image/png", "-quiet"], env=env,
                                       stdin=f, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            deadline = time.time() + 30
            while stored_images(db)[0] <= before and time.time() < deadline:
                time.sleep(0.05)
            if owner:
                owner.kill()
            owner = nxt
            if (i + 1) % 10 == 0 or i + 1 == len(files):
                show(f"copy {i + 1:3}:", app.pid, idle)
        # Settled: the stored bytes stop changing (the background re-encoding is done).
        last = None
        for _ in range(300):
            now = stored_images(db)
            if now == last:
                break
            last = now
            time.sleep(2)
        time.sleep(5)
        rows, size = stored_images(db)
        print(f"{rows} image rows stored ({size / 1e6:.1f} MB of content)")
        show("settled:", app.pid, idle)
        if owner:
            owner.kill()


if __name__ == "__main__":
    main()
