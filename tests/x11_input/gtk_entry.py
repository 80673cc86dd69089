#!/usr/bin/python3
"""A GTK window with one entry, for the paste tests: prints "ready <window id>" once shown
and "text:<content>" after every change."""
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("GdkX11", "3.0")
from gi.repository import GdkX11, Gtk  # noqa: E402,F401

window = Gtk.Window(title=sys.argv[1] if len(sys.argv) > 1 else "quorvel-entry-test")
entry = Gtk.Entry()
window.add(entry)
entry.connect("changed", lambda e: print("text:" + e.get_text(), flush=True))
window.connect("map-event", lambda w, e: print("ready %d" % w.get_window().get_xid(), flush=True))
window.connect("destroy", Gtk.main_quit)
window.show_all()
Gtk.main()
