#!/usr/bin/env python3
"""Idle cost of the running program, per process and per native thread.

Usage: bench_idle.py PATH/TO/quorvel [SECONDS]

Starts a private Xvfb with openbox and the program on a fresh HOME,
lets it settle, then measures for SECONDS (default 20): the CPU share of the program and of
each of its WebKit child processes, and the wake-ups per second (context switches) of every
native thread. It measures twice: with the dashboard shown, and after it was closed (hidden),
when every window is hidden.
"""
import contextlib
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

import xserver

TICK = os.sysconf("SC_CLK_TCK")


def cpu_ticks(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])  # utime + stime


def threads(pid):
    out = {}
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{tid}/comm") as f:
                name = f.read().strip()
            switches = 0
            with open(f"/proc/{pid}/task/{tid}/status") as f:
                for line in f:
                    if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                        switches += int(line.split()[1])
            out[tid] = (name, switches)
        except FileNotFoundError:
            pass
    return out


def children(pid):
    out = []
    for p in os.listdir("/proc"):
        if not p.isdigit():
            continue
        try:
            with open(f"/proc/{p}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            if int(fields[1]) == pid:
                with open(f"/proc/{p}/comm") as f:
                    out.append((int(p), f.read().strip()))
        except (FileNotFoundError, ProcessLookupError):
            pass
    return out


def thread_rates(pid, before, after, seconds):
    """Wake-ups per second of each thread that woke, the main thread (tid = pid) named so."""
    rates = []
    for tid, (name, n) in after.items():
        if tid in before and n > before[tid][1]:
            label = f"{name} (main)" if int(tid) == pid else name
            rates.append((label, (n - before[tid][1]) / seconds))
    return sorted(rates)


def measure(pid, seconds, label):
    procs = [(pid, "quorvel")] + children(pid)
    before = {p: cpu_ticks(p) for p, _ in procs}
    t_before = {p: threads(p) for p, _ in procs}
    time.sleep(seconds)
    t_after = {p: threads(p) for p, _ in procs}
    print(f"-- {label}: {seconds} s")
    total = 0.0
    for p, name in procs:
        share = 100.0 * (cpu_ticks(p) - before[p]) / TICK / seconds
        total += share
        rates = thread_rates(p, t_before[p], t_after[p], seconds)
        print(f"   {name:<24} pid {p:<7} {share:6.3f} % of a core, {sum(r for _, r in rates):6.1f} wake-ups/s")
        for thread, rate in rates:
            print(f"      thread {thread:<24} {rate:7.1f} wake-ups/s")
    print(f"   {'together':<24} {'':11} {total:6.3f} % of a core")


@contextlib.contextmanager
def running_program(binary):
    """A private Xvfb with openbox and the program on a fresh HOME; yields (process,
    environment, home). Everything is stopped and removed afterwards."""
    xvfb, display = xserver.start_xvfb()
    home = tempfile.mkdtemp(prefix="quorvel-bench-")
    env = dict(os.environ, HOME=home, DISPLAY=f":{display}", DBUS_SESSION_BUS_ADDRESS="disabled:", NO_AT_BRIDGE="1",
               XDG_DATA_HOME=f"{home}/.local/share", XDG_CONFIG_HOME=f"{home}/.config", XDG_CACHE_HOME=f"{home}/.cache")
    wm = xserver.start_openbox(display, env)
    app = subprocess.Popen([binary], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        yield app, env, home
    finally:
        app.send_signal(signal.SIGTERM)
        try:
            app.wait(10)
        except subprocess.TimeoutExpired:
            app.kill()
        wm.terminate()
        xvfb.terminate()
        wm.wait()
        xvfb.wait()
        shutil.rmtree(home, ignore_errors=True)


def close_dashboard(app, env):
    """Closing the dashboard hides it; then no window of the program is shown."""
    subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--pid", str(app.pid), "windowactivate",
                    "--sync", "key", "alt+F4"], env=env, timeout=10,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def main():
    binary = sys.argv[1]
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 20.0
    with running_program(binary) as (app, env, _):
        time.sleep(10)
        measure(app.pid, seconds, "dashboard shown")
        close_dashboard(app, env)
        time.sleep(5)
        measure(app.pid, seconds, "every window hidden")


if __name__ == "__main__":
    main()
