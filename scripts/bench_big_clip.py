#!/usr/bin/env python3
"""One very long text in the history: the memory it costs and how fast the popup picks it.

Usage: bench_big_clip.py PATH/TO/quorvel DISPLAY_NUMBER [MEGABYTES]

Starts the program as bench_idle.py does (private Xvfb with openbox, fresh HOME), writes one
pinned text of MEGABYTES (default 60) MB into its store beside it and makes one real copy with
xclip, so that the dashboard and the popup list it. Then prints:
  the PSS of the program and of its engine processes once settled, and the peak while the
    pages loaded the list (sampled every 100 ms);
  popup picks: the popup shortcut (Control+Shift+B) opens the popup with the pinned text
    selected; Return picks it. The time from Return to the moment the clipboard changes owner
    (the xclip that owned it ends), each pick checked to have put the whole text on the
    clipboard.
"""
import os
import sqlite3
import subprocess
import sys
import time

from bench_idle import running_program
from bench_page_memory import PeakSampler, copy, figures, stored

PICKS = 3


def total_mib(pid):
    return sum(figures(pid))


def wait_until(cond, seconds, step=0.05):
    deadline = time.time() + seconds
    while time.time() < deadline:
        if cond():
            return True
        time.sleep(step)
    return False


def popup_visible(env, pid):
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)],
                         env=env, capture_output=True, text=True).stdout.split()
    return len(out) >= 2  # the dashboard and the popup


def clipboard_bytes(env):
    out = subprocess.run(["xclip", "-selection", "clipboard", "-o"], env=env, capture_output=True, timeout=120)
    return out.stdout


def main():
    binary, display = sys.argv[1], sys.argv[2]
    megabytes = int(sys.argv[3]) if len(sys.argv) > 3 else 60
    text = ("0123456789abcdef" * (megabytes * 65536))[: megabytes * 1_000_000]
    with running_program(binary, display) as (app, env, home):
        db = f"{home}/.local/share/app.quorvel.desktop/quorvel.db"
        if not wait_until(lambda: os.path.exists(db), 30):
            print("the program made no store")
            return 1
        time.sleep(3)
        con = sqlite3.connect(db, timeout=30)
        con.execute("INSERT INTO clips (content, category, pinned) VALUES (?, 'text', 1)", (text,))
        con.commit()
        con.close()
        sampler = PeakSampler(app.pid)
        sampler.start()
        peak = 0.0
        owner = copy(env, ["-quiet"], data=b"small copy that makes the pages list")
        if not wait_until(lambda: stored(db, "text") >= 2, 20):
            print("the copy was not stored")
            return 1
        t0 = time.time()
        while time.time() - t0 < 15:
            peak = max(peak, total_mib(app.pid))
            time.sleep(0.1)
        sampler.stop.set()
        native, web, other = figures(app.pid)
        print(f"{megabytes} MB text in the history, settled: total {native + web + other:7.1f} MiB PSS "
              f"(native {native:6.1f}, web processes {web:6.1f}, network process {other:5.1f}); "
              f"peak while listing {max(peak, native + web + other):7.1f} MiB", flush=True)
        times = []
        for i in range(PICKS):
            if i > 0:
                owner = copy(env, ["-quiet"], data=f"owner {i}".encode())
                wait_until(lambda: stored(db, "text") >= 2 + i, 20)
                time.sleep(2)
            subprocess.run(["xdotool", "key", "ctrl+shift+b"], env=env)
            if not wait_until(lambda: popup_visible(env, app.pid), 10):
                print("the popup did not open")
                return 1
            time.sleep(1.5)  # the open settles (splash, list, focus)
            start = time.perf_counter()
            subprocess.run(["xdotool", "key", "Return"], env=env)
            if not wait_until(lambda: owner.poll() is not None, 20, step=0.002):
                print("the pick did not reach the clipboard")
                return 1
            times.append((time.perf_counter() - start) * 1000)
            got = clipboard_bytes(env)
            whole = got == text.encode()
            print(f"pick {i + 1}: {times[-1]:7.1f} ms from Return to the clipboard's new owner; "
                  f"clipboard holds {len(got):,} bytes ({'the whole text' if whole else 'NOT the whole text'})",
                  flush=True)
            wait_until(lambda: not popup_visible(env, app.pid), 5)
        native, web, other = figures(app.pid)
        print(f"after the picks: total {native + web + other:7.1f} MiB PSS; picks median "
              f"{sorted(times)[len(times) // 2]:.1f} ms", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
