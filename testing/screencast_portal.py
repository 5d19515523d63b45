#!/usr/bin/python3
"""The desktop portal's screen-cast interface on a test's private session bus.

screencast_portal.py --node N --width W --height H [--start-response R] [--log FILE] [--ready FILE]

CreateSession, SelectSources and Start answer through Response signals on their request objects, as
the portal does; Start names node N of the PipeWire server in $XDG_RUNTIME_DIR with size W x H, and
OpenPipeWireRemote hands over a connection to that server. --start-response 1 answers Start as a
user who cancelled the dialog. SIGUSR1 closes every session (the Closed signal), as the portal does
when the compositor ends the cast. Each call is logged as one line of JSON.
"""
import argparse
import json
import os
import signal
import socket

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

PORTAL_NAME = "org.freedesktop.portal.Desktop"
PORTAL_PATH = "/org/freedesktop/portal/desktop"
SCREENCAST = "org.freedesktop.portal.ScreenCast"
REQUEST = "org.freedesktop.portal.Request"
SESSION = "org.freedesktop.portal.Session"
PROPS = "org.freedesktop.DBus.Properties"


class Request(dbus.service.Object):
    @dbus.service.signal(REQUEST, signature="ua{sv}")
    def Response(self, code, results):
        pass


class Session(dbus.service.Object):
    def __init__(self, bus, path, portal):
        super().__init__(bus, path)
        self.path = path
        self.portal = portal

    @dbus.service.method(SESSION, in_signature="", out_signature="")
    def Close(self):
        self.portal.log("Close", session=self.path)
        self.portal.sessions.pop(self.path, None)
        self.remove_from_connection()

    @dbus.service.signal(SESSION, signature="a{sv}")
    def Closed(self, details):
        pass


class ScreenCast(dbus.service.Object):
    def __init__(self, bus, args):
        super().__init__(bus, PORTAL_PATH)
        self.bus = bus
        self.args = args
        self.sessions = {}
        self.requests = []

    def log(self, method, **fields):
        if not self.args.log:
            return
        with open(self.args.log, "a", encoding="utf-8") as f:
            f.write(json.dumps({"method": method, **fields}) + "\n")

    def answer(self, sender, options, code, results):
        token = str(options.get("handle_token", "t%d" % len(self.requests)))
        path = "%s/request/%s/%s" % (PORTAL_PATH, sender[1:].replace(".", "_"), token)
        request = Request(self.bus, path)
        self.requests.append(request)

        def send():
            request.Response(dbus.UInt32(code), dbus.Dictionary(results, signature="sv"))
            return False

        GLib.idle_add(send)
        return dbus.ObjectPath(path)

    @dbus.service.method(SCREENCAST, in_signature="a{sv}", out_signature="o", sender_keyword="sender")
    def CreateSession(self, options, sender=None):
        token = str(options.get("session_handle_token", "s%d" % len(self.sessions)))
        path = "%s/session/%s/%s" % (PORTAL_PATH, sender[1:].replace(".", "_"), token)
        self.sessions[path] = Session(self.bus, path, self)
        self.log("CreateSession", session=path)
        return self.answer(sender, options, 0, {"session_handle": dbus.String(path)})

    @dbus.service.method(SCREENCAST, in_signature="oa{sv}", out_signature="o", sender_keyword="sender")
    def SelectSources(self, session, options, sender=None):
        self.log("SelectSources", session=str(session), types=int(options.get("types", 0)),
                 multiple=bool(options.get("multiple", False)), cursor_mode=int(options.get("cursor_mode", 0)))
        return self.answer(sender, options, 0 if str(session) in self.sessions else 2, {})

    @dbus.service.method(SCREENCAST, in_signature="osa{sv}", out_signature="o", sender_keyword="sender")
    def Start(self, session, parent, options, sender=None):
        self.log("Start", session=str(session))
        if self.args.start_response != 0 or str(session) not in self.sessions:
            return self.answer(sender, options, self.args.start_response or 2, {})
        stream = dbus.Struct((dbus.UInt32(self.args.node), dbus.Dictionary({
            "size": dbus.Struct((dbus.Int32(self.args.width), dbus.Int32(self.args.height)), signature="ii"),
            "position": dbus.Struct((dbus.Int32(0), dbus.Int32(0)), signature="ii"),
            "source_type": dbus.UInt32(1),
        }, signature="sv")), signature="ua{sv}")
        return self.answer(sender, options, 0, {"streams": dbus.Array([stream], signature="(ua{sv})")})

    @dbus.service.method(SCREENCAST, in_signature="oa{sv}", out_signature="h")
    def OpenPipeWireRemote(self, session, options):
        self.log("OpenPipeWireRemote", session=str(session))
        if str(session) not in self.sessions:
            raise dbus.exceptions.DBusException("no such session", name="org.freedesktop.portal.Error.NotFound")
        s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        s.connect(os.path.join(os.environ["XDG_RUNTIME_DIR"], "pipewire-0"))
        fd = dbus.types.UnixFd(s.fileno())
        s.close()
        return fd

    @dbus.service.method(PROPS, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        return self.GetAll(interface)[name]

    @dbus.service.method(PROPS, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        if interface != SCREENCAST:
            return dbus.Dictionary({}, signature="sv")
        return dbus.Dictionary({"AvailableSourceTypes": dbus.UInt32(1), "AvailableCursorModes": dbus.UInt32(3),
                                "version": dbus.UInt32(4)}, signature="sv")

    def close_all(self):
        for path, session in list(self.sessions.items()):
            self.log("Closed", session=path)
            session.Closed(dbus.Dictionary({}, signature="sv"))
            session.remove_from_connection()
        self.sessions.clear()
        return True


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--node", type=int, required=True)
    parser.add_argument("--width", type=int, required=True)
    parser.add_argument("--height", type=int, required=True)
    parser.add_argument("--start-response", type=int, default=0)
    parser.add_argument("--log")
    parser.add_argument("--ready")
    args = parser.parse_args()
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    portal = ScreenCast(bus, args)
    name = dbus.service.BusName(PORTAL_NAME, bus, do_not_queue=True)
    loop = GLib.MainLoop()
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGUSR1, portal.close_all)
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, lambda: loop.quit() or False)
    if args.ready:
        with open(args.ready, "w", encoding="utf-8") as f:
            f.write("ready\n")
    loop.run()
    del name


if __name__ == "__main__":
    main()
