#!/usr/bin/python3
"""The StatusNotifierItem against a fake watcher on a private session bus, with the real
program under the X display of the run (openbox): the item registers, its properties are
right, Activate toggles the control popover placed under the point, two activations close
together bring up the dashboard, and a watcher that restarts gets a new registration."""
import subprocess
import sys
import time

import desktop
from desktop import geometry, window

desktop.need("dbus-daemon", "xdotool", "xprop", "xwininfo", "openbox", "convert", "trayer")

import dbus  # noqa: E402
import dbus.mainloop.glib  # noqa: E402
import dbus.service  # noqa: E402
from gi.repository import GLib  # noqa: E402

WATCHER = "org.kde.StatusNotifierWatcher"
ITEM = "org.kde.StatusNotifierItem"


class Watcher(dbus.service.Object):
    def __init__(self, bus):
        self.registrations = []
        super().__init__(bus, "/StatusNotifierWatcher")

    @dbus.service.method(WATCHER, in_signature="s", out_signature="", sender_keyword="sender")
    def RegisterStatusNotifierItem(self, service, sender=None):
        self.registrations.append((str(service), str(sender)))


def pump_until(what, fn, timeout=15.0):
    context = GLib.MainContext.default()
    end = time.monotonic() + timeout
    while True:
        while context.iteration(False):
            pass
        value = fn()
        if value:
            return value
        if time.monotonic() > end:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(0.02)


def png_argb(path, size):
    """The icon's pixels as ImageMagick decodes them, in the item's byte order (A, R, G, B)."""
    rgba = subprocess.run(["convert", path, "-resize", "%dx%d" % (size, size), "rgba:-"],
                          capture_output=True, check=True).stdout
    out = bytearray()
    for i in range(0, len(rgba), 4):
        r, g, b, a = rgba[i:i + 4]
        out += bytes((a, r, g, b))
    return bytes(out)


def main(binary, icon_png):
    d = desktop.Desktop()
    try:
        d.private_bus()
        d.window_manager()
        dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
        bus = dbus.SessionBus()
        bus.request_name(WATCHER)
        watcher = Watcher(bus)

        tray = desktop.start_tray(d)  # an XEmbed host too: the icon must not show twice
        d.start(binary)
        pump_until("the item's registration", lambda: watcher.registrations, 20)
        service, sender = watcher.registrations[0]
        d.check("the item registers by its bus name (%s)" % service,
                service == "%s-%d-1" % (ITEM, d.quorvel.pid))
        d.check("that name is the program's", str(bus.get_name_owner(service)) == sender)

        time.sleep(1)
        d.check("no XEmbed icon while the watcher has the item", desktop.docked_icon(tray.pid) is None)

        item = bus.get_object(service, "/StatusNotifierItem")
        props = item.GetAll(ITEM, dbus_interface="org.freedesktop.DBus.Properties")
        d.check("Id is the application's identifier (%s)" % props["Id"], props["Id"] == "app.quorvel.desktop")
        d.check("Title is Quorvel", props["Title"] == "Quorvel")
        d.check("Status is Active", props["Status"] == "Active")
        d.check("Category is ApplicationStatus", props["Category"] == "ApplicationStatus")
        d.check("the item is no menu", not props["ItemIsMenu"])
        d.check("no icon name where the theme has no such icon", props["IconName"] == "")
        sizes = [(int(w), int(h)) for w, h, _ in props["IconPixmap"]]
        d.check("IconPixmap sizes %s" % sizes, sizes == [(s, s) for s in (16, 22, 24, 32, 48, 64)])
        d.check("every pixmap holds width x height ARGB pixels",
                all(len(data) == w * h * 4 for w, h, data in props["IconPixmap"]))
        at32 = next(bytes(bytearray(data)) for w, _, data in props["IconPixmap"] if w == 32)
        d.check("the 32 px pixmap is the built-in icon in A, R, G, B order", at32 == png_argb(icon_png, 32))
        tip = props["ToolTip"]
        d.check("ToolTip is Quorvel (%s)" % (tip,),
                str(tip[0]) == "" and len(tip[1]) == 0 and str(tip[2]) == "Quorvel" and str(tip[3]) == "")

        # Activate at a point: the popover opens under it, a second Activate closes it.
        sni = dbus.Interface(item, ITEM)
        # Hidden, so that a second Activate taken for a double click would show it.
        main_id = desktop.hide_main()
        time.sleep(0.6)
        sni.Activate(600, 3)
        control = pump_until("the control popover", lambda: window("Quorvel Control"))
        x, y, w, _ = pump_until("the popover's place", lambda: geometry(control))
        # A 16 px square at the point stands for the icon: centred under it, 8 px below.
        d.check("the popover is placed under the point: (%d, %d) width %d" % (x, y, w),
                (x, y, w) == (600 + 8 - 140, 3 + 16 + 8, 280))
        d.check("the popover has the focus", desktop.active_window() == control)
        time.sleep(0.6)  # past the double-click time
        sni.Activate(600, 3)
        pump_until("the popover hidden by the second Activate", lambda: window("Quorvel Control") is None)
        time.sleep(0.6)  # what a double click would do has happened by now
        d.check("a second Activate hides the popover for good and shows no dashboard",
                window("Quorvel Control") is None and window("Quorvel") is None)

        # A right click (ContextMenu) toggles it as well; a middle click alone does nothing.
        time.sleep(0.6)
        sni.ContextMenu(1500, 1070)
        control = pump_until("the popover from ContextMenu", lambda: window("Quorvel Control"))
        _, y, _, h = geometry(control)
        d.check("near the bottom edge the popover opens above the point (bottom %d)" % (y + h), y + h <= 1070 - 8)
        time.sleep(0.6)
        sni.ContextMenu(1500, 1070)
        pump_until("the popover hidden", lambda: window("Quorvel Control") is None)
        time.sleep(0.6)
        sni.SecondaryActivate(600, 3)
        time.sleep(0.5)
        d.check("a lone SecondaryActivate opens nothing", window("Quorvel Control") is None)

        # Double clicks as hosts send them: Activate then SecondaryActivate, and two Activates.
        for first, second in (("Activate", "SecondaryActivate"), ("Activate", "Activate")):
            time.sleep(0.6)
            main = desktop.hide_main() if window("Quorvel") else main_id
            getattr(sni, first)(600, 3)
            time.sleep(0.1)
            getattr(sni, second)(600, 3)
            shown = pump_until("main shown by %s + %s" % (first, second), lambda: window("Quorvel"))
            pump_until("main focused", lambda: desktop.active_window() == shown, 5)
            time.sleep(0.5)
            d.check("%s + %s: the popover is hidden" % (first, second), window("Quorvel Control") is None)
            d.check("%s + %s: the dashboard is shown and focused" % (first, second),
                    shown == main and desktop.active_window() == main)

        # The watcher goes away and comes back (a panel restart): a new registration.
        watcher.remove_from_connection()
        bus.release_name(WATCHER)
        d.check("without a watcher the XEmbed icon stands in",
                pump_until("the XEmbed icon", lambda: desktop.docked_icon(tray.pid), 10))
        watcher = Watcher(bus)
        bus.request_name(WATCHER)
        pump_until("a new registration", lambda: watcher.registrations, 10)
        d.check("the restarted watcher gets a new registration (%s)" % (watcher.registrations,),
                watcher.registrations[0][0] == service)
        time.sleep(0.6)
        dbus.Interface(bus.get_object(service, "/StatusNotifierItem"), ITEM).Activate(600, 3)
        d.check("the item still opens the popover", pump_until("popover", lambda: window("Quorvel Control")))
        d.check("the XEmbed icon goes once the watcher is back",
                pump_until("the XEmbed icon gone", lambda: desktop.docked_icon(tray.pid) is None, 10))
    finally:
        status = d.close()
    print("sni watcher test " + ("passed" if status == 0 else "FAILED"))
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
