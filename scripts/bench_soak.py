#!/usr/bin/env python3
"""Soak: a long day of copying with the dashboard shown, and what the program holds meanwhile.

Usage: bench_soak.py PATH/TO/quorvel [SECONDS] [LABEL]

Starts a private Xvfb (its own display number) with openbox and the program on a fresh HOME
and runtime folder; the dashboard is shown all along. For SECONDS (default 1800) xclip copies
a new text every 200 ms and a new 1 MB picture (image/png) every 20 s. Every 30 s it prints
the PSS (smaps_rollup) of the program, of its web processes and of its other engine processes,
the sizes of quorvel.db and quorvel.db-wal, the program's open file descriptors and the rows
stored. At the end the program is asked to exit (SIGTERM) and the files are measured again.
"""
import os
import random
import shutil
import signal
import sqlite3
import struct
import subprocess
import sys
import tempfile
import time
import zlib

from bench_page_memory import figures
import xserver

TEXT_EVERY = 0.2
IMAGE_EVERY = 20.0
SAMPLE_EVERY = 30.0
MIB = 1024 * 1024


def png(seed, side=580):
    """A PNG of noise, about 1 MB, different for each seed."""
    rng = random.Random(seed)
    raw = b"".join(b"\0" + rng.randbytes(side * 3) for _ in range(side))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", side, side, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 1)) + chunk(b"IEND", b""))


def size_mib(path):
    try:
        return os.path.getsize(path) / MIB
    except OSError:
        return 0.0


def open_fds(pid):
    try:
        return len(os.listdir(f"/proc/{pid}/fd"))
    except OSError:
        return -1


def stored(db):
    """(texts, images) in the store, read without writing."""
    try:
        con = sqlite3.connect(f"file:{db}?mode=ro", uri=True, timeout=5)
        try:
            rows = dict(con.execute("SELECT category = 'image', count(*) FROM clips GROUP BY 1").fetchall())
        finally:
            con.close()
        return rows.get(0, 0), rows.get(1, 0)
    except sqlite3.Error:
        return -1, -1


HEADER = (f"{'min':>5} {'program':>8} {'web':>8} {'network':>8} {'total':>8}   {'db MiB':>7} {'wal MiB':>8} "
          f"{'fds':>5} {'texts':>6} {'images':>6}")


def row(label, minutes, pid, db):
    native, web, other = figures(pid)
    texts, images = stored(db)
    print(f"{label} {minutes:5.1f} {native:8.1f} {web:8.1f} {other:8.1f} {native + web + other:8.1f}   "
          f"{size_mib(db):7.1f} {size_mib(db + '-wal'):8.1f} {open_fds(pid):5d} {texts:6d} {images:6d}", flush=True)


def main():
    binary = os.path.realpath(sys.argv[1])
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 1800.0
    label = sys.argv[3] if len(sys.argv) > 3 else os.path.basename(os.path.dirname(os.path.dirname(binary)))
    home = tempfile.mkdtemp(prefix="quorvel-soak-")
    runtime = tempfile.mkdtemp(prefix="quorvel-soak-run-")
    xvfb, display = xserver.start_xvfb()
    env = dict(os.environ, HOME=home, DISPLAY=f":{display}", DBUS_SESSION_BUS_ADDRESS="disabled:", NO_AT_BRIDGE="1",
               XDG_DATA_HOME=f"{home}/.local/share", XDG_CONFIG_HOME=f"{home}/.config",
               XDG_CACHE_HOME=f"{home}/.cache", XDG_RUNTIME_DIR=runtime)
    env.pop("WAYLAND_DISPLAY", None)
    wm = xserver.start_openbox(display, env)
    app = subprocess.Popen([binary], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    db = f"{home}/.local/share/app.quorvel.desktop/quorvel.db"
    owners = []
    try:
        time.sleep(10)  # the dashboard's first list
        print(f"[{label}] {binary} on :{display}, {seconds / 60:.0f} min: a text every 200 ms, a 1 MB picture "
              f"every 20 s, dashboard shown; PSS in MiB", flush=True)
        print(" " * (len(label) + 2) + HEADER, flush=True)
        tag = f"[{label}]"
        start = time.monotonic()
        row(tag, 0.0, app.pid, db)
        next_text = next_image = start
        next_sample = start + SAMPLE_EVERY
        n_text = n_image = 0
        while time.monotonic() - start < seconds and app.poll() is None:
            now = time.monotonic()
            if now >= next_image:
                n_image += 1
                p = subprocess.Popen(["xclip", "-selection", "clipboard", "-t", "image/png", "-i"], env=env,
                                     stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                p.stdin.write(png(n_image))
                p.stdin.close()
                owners.append(p)
                next_image += IMAGE_EVERY
            elif now >= next_text:
                n_text += 1
                p = subprocess.Popen(["xclip", "-selection", "clipboard", "-i"], env=env, stdin=subprocess.PIPE,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                p.stdin.write(f"soak text {n_text}: the quick brown fox jumps over the lazy dog {time.time()}".encode())
                p.stdin.close()
                owners.append(p)
                next_text += TEXT_EVERY
            if now >= next_sample:
                row(tag, (now - start) / 60, app.pid, db)
                next_sample += SAMPLE_EVERY
            # An owner ends when the next copy takes the clipboard; the stragglers are ended.
            owners = [o for o in owners if o.poll() is None]
            while len(owners) > 20:
                owners.pop(0).kill()
            time.sleep(max(0.0, min(next_text, next_image, next_sample) - time.monotonic()))
        if app.poll() is not None:
            print(f"{tag} the program ended by itself, status {app.returncode}", flush=True)
        row(tag, (time.monotonic() - start) / 60, app.pid, db)
        print(f"{tag} copies made: {n_text} texts, {n_image} pictures", flush=True)
        app.send_signal(signal.SIGTERM)
        try:
            app.wait(30)
        except subprocess.TimeoutExpired:
            app.kill()
            print(f"{tag} the program did not exit within 30 s", flush=True)
        texts, images = stored(db)
        print(f"{tag} after a clean exit: quorvel.db {size_mib(db):.1f} MiB, quorvel.db-wal {size_mib(db + '-wal'):.1f} "
              f"MiB, {texts} texts and {images} pictures stored", flush=True)
    finally:
        for o in owners:
            o.kill()
        if app.poll() is None:
            app.kill()
        for helper in (wm, xvfb):
            helper.terminate()
            helper.wait()
        for folder in (home, runtime):
            shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
