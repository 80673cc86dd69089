#!/usr/bin/python3
"""A stand-in for xdg-desktop-portal on a private session bus: the host Registry, the
GlobalShortcuts and the RemoteDesktop interfaces, answering as the real frontend does
(Request objects with a Response signal, Session objects with Close). Every call is written
to the log file given as the first argument, one JSON object per line. The interface
org.quorvel.FakePortal lets a test fire Activated/Deactivated.

    fake_portal.py LOG [--no-shortcuts] [--no-remote-desktop]
"""
import json
import sys

import dbus
import dbus.lowlevel
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

NAME = "org.freedesktop.portal.Desktop"
PATH = "/org/freedesktop/portal/desktop"
SHORTCUTS = "org.freedesktop.portal.GlobalShortcuts"
REMOTE = "org.freedesktop.portal.RemoteDesktop"
REGISTRY = "org.freedesktop.host.portal.Registry"
PROPS = "org.freedesktop.DBus.Properties"

log_path = sys.argv[1]
offered = {SHORTCUTS, REMOTE}
if "--no-shortcuts" in sys.argv:
    offered.discard(SHORTCUTS)
if "--no-remote-desktop" in sys.argv:
    offered.discard(REMOTE)


def plain(value):
    """dbus values as JSON-friendly ones."""
    if isinstance(value, (dbus.Dictionary, dict)):
        return {str(k): plain(v) for k, v in value.items()}
    if isinstance(value, (dbus.Array, dbus.Struct, list, tuple)):
        return [plain(v) for v in value]
    if isinstance(value, (dbus.Boolean,)):
        return bool(value)
    if isinstance(value, (dbus.Int32, dbus.UInt32, dbus.Int64, dbus.UInt64, dbus.Byte, int)):
        return int(value)
    return str(value)


def log(entry):
    with open(log_path, "a") as f:
        f.write(json.dumps(entry) + "\n")


def mangle(sender):
    return sender[1:].replace(".", "_")


class Request(dbus.service.Object):
    def __init__(self, bus, path):
        super().__init__(bus, path)

    @dbus.service.signal("org.freedesktop.portal.Request", signature="ua{sv}")
    def Response(self, code, results):
        pass


class Session(dbus.service.Object):
    def __init__(self, bus, path, kind):
        super().__init__(bus, path)
        self.kind = kind
        self.path = path

    @dbus.service.method("org.freedesktop.portal.Session", in_signature="", out_signature="")
    def Close(self):
        log({"call": "Session.Close", "kind": self.kind})
        sessions.pop(self.path, None)
        self.remove_from_connection()


sessions = {}
issued_tokens = set()
token_count = [0]


class Portal(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, PATH)
        self.bus = bus
        self.selected = {}  # remote-desktop session -> restore token given

    def answer(self, sender, token, results, code=0):
        path = "%s/request/%s/%s" % (PATH, mangle(sender), token)
        req = Request(self.bus, path)

        def send():
            req.Response(dbus.UInt32(code), dbus.Dictionary(results, signature="sv"))
            req.remove_from_connection()
            return False

        GLib.timeout_add(10, send)
        return dbus.ObjectPath(path)

    def new_session(self, sender, options, kind):
        path = "%s/session/%s/%s" % (PATH, mangle(sender), options["session_handle_token"])
        sessions[path] = Session(self.bus, path, kind)
        return path

    # Properties: the interfaces' versions.
    @dbus.service.method(PROPS, in_signature="ss", out_signature="v")
    def Get(self, interface, prop):
        if interface in offered and prop == "version":
            return dbus.UInt32(2 if interface == REMOTE else 1)
        raise dbus.exceptions.DBusException("no such property", name="org.freedesktop.DBus.Error.UnknownProperty")

    @dbus.service.method(REGISTRY, in_signature="sa{sv}", out_signature="")
    def Register(self, app_id, options):
        log({"call": "Register", "app_id": str(app_id)})

    def create_session(self, interface, kind, options, sender):
        if interface not in offered:
            raise dbus.exceptions.DBusException("no", name="org.freedesktop.DBus.Error.UnknownMethod")
        log({"call": kind + ".CreateSession"})
        path = self.new_session(sender, options, kind)
        return self.answer(sender, options["handle_token"], {"session_handle": path})

    # GlobalShortcuts.
    @dbus.service.method(SHORTCUTS, in_signature="a{sv}", out_signature="o", sender_keyword="sender")
    def CreateSession(self, options, sender=None):
        return self.create_session(SHORTCUTS, "GlobalShortcuts", options, sender)

    def _message_cb(self, connection, message):
        # python-dbus keeps one method per name, so RemoteDesktop's CreateSession is answered here.
        if message.get_member() == "CreateSession" and message.get_interface() == REMOTE:
            try:
                path = self.create_session(REMOTE, "RemoteDesktop", message.get_args_list()[0], message.get_sender())
                reply = dbus.lowlevel.MethodReturnMessage(message)
                reply.append(path, signature="o")
            except dbus.exceptions.DBusException as e:
                reply = dbus.lowlevel.ErrorMessage(message, e.get_dbus_name(), str(e))
            connection.send_message(reply)
            return
        return super()._message_cb(connection, message)

    @dbus.service.method(SHORTCUTS, in_signature="oa(sa{sv})sa{sv}", out_signature="o", sender_keyword="sender")
    def BindShortcuts(self, session, shortcuts, parent, options, sender=None):
        if SHORTCUTS not in offered:
            raise dbus.exceptions.DBusException("no", name="org.freedesktop.DBus.Error.UnknownMethod")
        log({"call": "BindShortcuts", "session": str(session), "shortcuts": plain(shortcuts)})
        assigned = dbus.Array(
            [dbus.Struct((sid, dbus.Dictionary({"description": props.get("description", ""),
                                                 "trigger_description": "Assigned " + props.get("preferred_trigger", "")},
                                                signature="sv")))
             for sid, props in shortcuts], signature="(sa{sv})")
        self.last_shortcut_session = str(session)
        return self.answer(sender, options["handle_token"], {"shortcuts": assigned})

    @dbus.service.signal(SHORTCUTS, signature="osta{sv}")
    def Activated(self, session, shortcut_id, timestamp, options):
        pass

    @dbus.service.signal(SHORTCUTS, signature="osta{sv}")
    def Deactivated(self, session, shortcut_id, timestamp, options):
        pass

    # RemoteDesktop.
    @dbus.service.method(REMOTE, in_signature="oa{sv}", out_signature="o", sender_keyword="sender")
    def SelectDevices(self, session, options, sender=None):
        entry = {"call": "SelectDevices", "types": int(options.get("types", 0)),
                 "persist_mode": int(options.get("persist_mode", 0))}
        if "restore_token" in options:
            entry["restore_token"] = str(options["restore_token"])
        log(entry)
        self.selected[str(session)] = str(options.get("restore_token", ""))
        return self.answer(sender, options["handle_token"], {})

    @dbus.service.method(REMOTE, in_signature="osa{sv}", out_signature="o", sender_keyword="sender")
    def Start(self, session, parent, options, sender=None):
        token = self.selected.get(str(session), "")
        consent = token not in issued_tokens
        issued_tokens.discard(token)  # each token is good for one start
        token_count[0] += 1
        new_token = "restore-%d" % token_count[0]
        issued_tokens.add(new_token)
        log({"call": "Start", "consent_asked": consent})
        return self.answer(sender, options["handle_token"],
                           {"devices": dbus.UInt32(1), "restore_token": new_token})

    @dbus.service.method(REMOTE, in_signature="oa{sv}iu", out_signature="")
    def NotifyKeyboardKeycode(self, session, options, keycode, state):
        log({"call": "NotifyKeyboardKeycode", "keycode": int(keycode), "state": int(state),
             "session_open": str(session) in sessions})

    # Test control.
    @dbus.service.method("org.quorvel.FakePortal", in_signature="sb", out_signature="")
    def Fire(self, shortcut_id, pressed):
        signal = self.Activated if pressed else self.Deactivated
        signal(dbus.ObjectPath(self.last_shortcut_session), shortcut_id, dbus.UInt64(0),
               dbus.Dictionary({}, signature="sv"))


DBusGMainLoop(set_as_default=True)
bus = dbus.SessionBus()
portal = Portal(bus)


name = dbus.service.BusName(NAME, bus)
print("ready", flush=True)
GLib.MainLoop().run()
