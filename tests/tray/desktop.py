"""Helpers of the tray tests: a private session bus, a window manager, the real program in a
temporary HOME, and its windows as X clients see them."""
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SKIP = 77


def need(*tools):
    if not os.environ.get("DISPLAY"):
        print("SKIP: no DISPLAY; the tray tests need an X server (scripts/test.sh starts Xvfb)")
        sys.exit(SKIP)
    missing = [t for t in tools if not shutil.which(t)]
    if missing:
        print("FAILED: missing tools: " + " ".join(missing) + " (bash scripts/setup.sh --test)")
        sys.exit(1)


def wait_for(what, fn, timeout=15.0, step=0.05):
    end = time.monotonic() + timeout
    while True:
        value = fn()
        if value:
            return value
        if time.monotonic() > end:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(step)


def run(*args):
    return subprocess.run(args, capture_output=True, text=True).stdout.strip()


class Desktop:
    """Everything a test starts, ended again by close()."""

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="quorvel-tray.")
        self.procs = []
        self.quorvel = None
        self.log = os.path.join(self.dir, "quorvel.log")
        self.env = dict(os.environ, HOME=os.path.join(self.dir, "home"), NO_AT_BRIDGE="1")
        for v in ("XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"):
            self.env.pop(v, None)
        os.makedirs(self.env["HOME"])
        self.failures = 0

    def spawn(self, *args, env=None, **kw):
        p = subprocess.Popen(args, env=env or self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, **kw)
        self.procs.append(p)
        return p

    def private_bus(self):
        """Starts a session bus of the test's own; its address is set for every later start."""
        p = subprocess.Popen(["dbus-daemon", "--nofork", "--print-address=1",
                              "--config-file=" + os.path.join(HERE, "session.conf")],
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.procs.append(p)
        address = p.stdout.readline().strip()
        self.env["DBUS_SESSION_BUS_ADDRESS"] = address
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = address
        return address

    def window_manager(self):
        def has_wm():
            return "window id" in run("xprop", "-root", "_NET_SUPPORTING_WM_CHECK")
        if not has_wm():
            self.spawn("openbox", "--sm-disable")
            wait_for("openbox", has_wm)

    def start(self, binary):
        out = open(self.log, "w")
        self.quorvel = subprocess.Popen([binary], env=dict(self.env, QUORVEL_STARTUP_TIMING="1"),
                                        stdout=out, stderr=out)
        wait_for("setup", lambda: "setup done" in open(self.log).read() or self.quorvel.poll() is not None, 30)
        if self.quorvel.poll() is not None:
            raise AssertionError("quorvel ended during start-up:\n" + open(self.log).read())

    def check(self, what, ok):
        print(("ok: " if ok else "FAILED: ") + what)
        if not ok:
            self.failures += 1

    def close(self):
        if self.quorvel and self.quorvel.poll() is None:
            self.quorvel.send_signal(signal.SIGTERM)
            try:
                self.quorvel.wait(10)
            except subprocess.TimeoutExpired:
                self.quorvel.kill()
        for p in reversed(self.procs):
            if p.poll() is None:
                p.terminate()
                try:
                    p.wait(5)
                except subprocess.TimeoutExpired:
                    p.kill()
        if self.failures:
            print("--- quorvel log")
            print(open(self.log).read() if os.path.exists(self.log) else "")
        shutil.rmtree(self.dir, ignore_errors=True)
        return 1 if self.failures else 0


def window(title):
    """The id of the mapped window with exactly that title, or None. The XEmbed tray icon
    (titled "Quorvel" too, and icon-sized) is not one of the program's windows."""
    for wid in run("xdotool", "search", "--onlyvisible", "--name", "^" + title + "$").split():
        if geometry(wid)[2] > 100:
            return wid
    return None


def geometry(wid):
    shell = run("xdotool", "getwindowgeometry", "--shell", wid)
    g = dict(line.split("=", 1) for line in shell.splitlines() if "=" in line)
    try:
        return int(g["X"]), int(g["Y"]), int(g["WIDTH"]), int(g["HEIGHT"])
    except (KeyError, ValueError):  # the window went away meanwhile
        return 0, 0, 0, 0


def active_window():
    return run("xdotool", "getactivewindow") or None


def hide_main():
    """Closes main as a user would (it only hides) and waits until it is gone."""
    wid = wait_for("main", lambda: window("Quorvel"))
    run("xdotool", "windowactivate", "--sync", wid, "key", "--clearmodifiers", "alt+F4")
    wait_for("main hidden", lambda: window("Quorvel") is None)
    return wid


def docked_icon(tray_pid):
    """The absolute rectangle of the program's icon inside the tray host, or None."""
    tray = run("xdotool", "search", "--pid", str(tray_pid)).split()
    for wid in tray:
        tree = run("xwininfo", "-tree", "-id", wid)
        for line in tree.splitlines():
            m = re.search(r'"Quorvel".*?(\d+)x(\d+)\+-?\d+\+-?\d+\s+\+(-?\d+)\+(-?\d+)', line)
            if m:
                w, h, x, y = map(int, m.groups())
                return x, y, w, h
    return None


def start_tray(d):
    """Starts trayer, an XEmbed tray host, at the top right of the screen."""
    p = d.spawn("trayer", "--edge", "top", "--align", "right", "--widthtype", "request",
                "--height", "24", "--SetDockType", "true", "--expand", "false")
    wait_for("the tray host", lambda: run("xdotool", "search", "--pid", str(p.pid)), 10)
    return p
