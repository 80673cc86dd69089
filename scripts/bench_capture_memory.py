#!/usr/bin/env python3
"""Memory of the running program around image captures.

Usage: bench_capture_memory.py PATH/TO/quorvel SCREENSHOT.png [COPIES]

Starts the program as bench_idle.py does (private Xvfb with openbox, fresh HOME), closes the
dashboard, and prints the native process's PSS (and the web process's) when idle, after each
of COPIES (default 10) copies of the screenshot by xclip as image/png, and once the program
has settled (every copy stored, the background re-encoding done).
"""
import os
import sqlite3
import subprocess
import sys
import time

from bench_idle import children, close_dashboard, running_program


def pss_kib(pid):
    with open(f"/proc/{pid}/smaps_rollup") as f:
        for line in f:
            if line.startswith("Pss:"):
                return int(line.split()[1])
    return 0


def figures(pid):
    web = [p for p, name in children(pid) if name.startswith("WebKitWebProces")]
    native = pss_kib(pid) / 1024
    web_mib = sum(pss_kib(p) for p in web) / 1024
    return native, web_mib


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


def main():
    binary, shot = sys.argv[1], sys.argv[2]
    copies = int(sys.argv[3]) if len(sys.argv) > 3 else 10
    with running_program(binary) as (app, env, home):
        db = f"{home}/.local/share/app.quorvel.desktop/quorvel.db"
        time.sleep(10)
        close_dashboard(app, env)
        time.sleep(5)
        idle, idle_web = figures(app.pid)
        print(f"idle: native {idle:7.1f} MiB PSS, web process {idle_web:7.1f} MiB")
        owners = []
        for i in range(copies):
            before = stored_images(db)[0]
            owners.append(subprocess.Popen(["xclip", "-selection", "clipboard", "-t", "image/png", "-i", shot],
                                           env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
            deadline = time.time() + 15
            while stored_images(db)[0] <= before and time.time() < deadline:
                time.sleep(0.05)
            native, web = figures(app.pid)
            print(f"copy {i + 1:2}: stored {stored_images(db)[0]:2}, native {native:7.1f} MiB (+{native - idle:6.1f})")
            time.sleep(1.6)  # past the repeat window, so the same picture is stored again
        # Settled: the stored bytes stop changing (the background re-encoding is done).
        last = None
        for _ in range(120):
            now = stored_images(db)
            if now == last:
                break
            last = now
            time.sleep(2)
        time.sleep(3)
        native, web = figures(app.pid)
        rows, size = stored_images(db)
        print(f"settled: {rows} image rows ({size / 1e6:.1f} MB of content), native {native:7.1f} MiB PSS "
              f"({native - idle:+.1f} MiB against idle), web process {web:7.1f} MiB ({web - idle_web:+.1f})")
        for o in owners:
            o.kill()


if __name__ == "__main__":
    main()
