#!/usr/bin/python3
"""The XEmbed icon in a real tray host (trayer) where no StatusNotifierWatcher runs, driven by
real clicks (xdotool): a click opens the control popover under the icon and a second closes
it, a double click hides it and shows and focuses the dashboard, and the icon docks again in
a tray host that is restarted."""
import sys
import time

import desktop
from desktop import docked_icon, geometry, run, start_tray, wait_for, window

desktop.need("dbus-daemon", "xdotool", "xprop", "xwininfo", "openbox", "trayer")

DOUBLE_CLICK_GAP = 0.6  # seconds between separate clicks: past GTK's double-click time


def click(x, y, repeat=1):
    run("xdotool", "mousemove", str(x), str(y))
    time.sleep(0.1)
    run("xdotool", "click", "--repeat", str(repeat), "--delay", "90", "1")


def main(binary):
    d = desktop.Desktop()
    try:
        d.private_bus()  # a session bus without a watcher
        d.window_manager()
        tray = start_tray(d)
        d.start(binary)
        icon = wait_for("the icon docked in the tray", lambda: docked_icon(tray.pid), 20)
        ix, iy, iw, ih = icon
        cx, cy = ix + iw // 2, iy + ih // 2
        print("icon at %s" % (icon,))
        time.sleep(1)
        # Hidden, so that a second click taken for a double click would show it.
        main_id = desktop.hide_main()
        time.sleep(DOUBLE_CLICK_GAP)

        click(cx, cy)
        control = wait_for("the control popover", lambda: window("Quorvel Control"))
        x, y, w, _ = wait_for("its place", lambda: geometry(control))
        left = min(max(round(ix + iw / 2 - 140), 8), 1920 - 280 - 8)
        d.check("a click opens the popover under the icon: (%d, %d), expected (%d, %d)" % (x, y, left, iy + ih + 8),
                (x, y, w) == (left, iy + ih + 8, 280))
        time.sleep(DOUBLE_CLICK_GAP)
        click(cx, cy)
        wait_for("the popover hidden", lambda: window("Quorvel Control") is None)
        time.sleep(DOUBLE_CLICK_GAP)  # what a double click would do has happened by now
        d.check("a second click hides it for good and shows no dashboard",
                window("Quorvel Control") is None and window("Quorvel") is None)

        # A real double click: the popover ends hidden, the dashboard shown and focused.
        time.sleep(DOUBLE_CLICK_GAP)
        click(cx, cy, repeat=2)
        shown = wait_for("main shown by the double click", lambda: window("Quorvel"))
        wait_for("main focused", lambda: desktop.active_window() == shown, 5)
        time.sleep(0.8)
        d.check("after a double click the popover is hidden", window("Quorvel Control") is None)
        d.check("after a double click the dashboard is shown and focused",
                shown == main_id and desktop.active_window() == main_id)

        # The tray host restarts (here it is killed, as a crash or a session restart ends it):
        # the icon docks in the new one and still opens the popover.
        tray.kill()
        tray.wait(5)
        wait_for("the old tray gone", lambda: not run("xdotool", "search", "--pid", str(tray.pid)), 5)
        time.sleep(0.5)
        d.check("the program outlives its tray host", d.quorvel.poll() is None)
        tray = start_tray(d)
        icon = wait_for("the icon docked again", lambda: docked_icon(tray.pid), 15)
        d.check("the icon docks in the restarted tray host", icon is not None)
        ix, iy, iw, ih = icon
        time.sleep(DOUBLE_CLICK_GAP)
        click(ix + iw // 2, iy + ih // 2)
        d.check("the docked icon opens the popover again",
                wait_for("the popover", lambda: window("Quorvel Control")) is not None)
    finally:
        status = d.close()
    print("xembed tray test " + ("passed" if status == 0 else "FAILED"))
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
