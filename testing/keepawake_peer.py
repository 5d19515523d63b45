#!/usr/bin/python3
"""Stand-in screen saver and logind on a test's own bus: owns org.freedesktop.ScreenSaver and
org.freedesktop.login1 and prints one line per call it gets ("Inhibit <app>|<reason> <cookie>",
"UnInhibit <cookie>", "InhibitSleep <what>|<who>|<why>|<mode>") and "closed <what>" when the holder of
an inhibitor descriptor closed it. Prints "ready" once both names are owned.
Usage: keepawake_peer.py <bus address>"""
import os
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib


def say(line):
    print(line, flush=True)


class ScreenSaver(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, "/org/freedesktop/ScreenSaver")
        self.next = 41

    @dbus.service.method("org.freedesktop.ScreenSaver", in_signature="ss", out_signature="u")
    def Inhibit(self, app, reason):
        self.next += 1
        say("Inhibit %s|%s %d" % (app, reason, self.next))
        return dbus.UInt32(self.next)

    @dbus.service.method("org.freedesktop.ScreenSaver", in_signature="u", out_signature="")
    def UnInhibit(self, cookie):
        say("UnInhibit %d" % cookie)


class Login(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, "/org/freedesktop/login1")

    @dbus.service.method("org.freedesktop.login1.Manager", in_signature="ssss", out_signature="h")
    def Inhibit(self, what, who, why, mode):
        say("InhibitSleep %s|%s|%s|%s" % (what, who, why, mode))
        read_end, write_end = os.pipe()

        def on_hangup(fd, condition):
            say("closed %s" % what)
            os.close(fd)
            return False

        GLib.io_add_watch(read_end, GLib.IO_HUP | GLib.IO_ERR, on_hangup)
        handle = dbus.types.UnixFd(write_end)
        os.close(write_end)  # the message carries its own copy
        return handle


def main():
    DBusGMainLoop(set_as_default=True)
    bus = dbus.bus.BusConnection(sys.argv[1])
    keep = [dbus.service.BusName("org.freedesktop.ScreenSaver", bus),
            dbus.service.BusName("org.freedesktop.login1", bus), ScreenSaver(bus), Login(bus)]
    say("ready")
    GLib.MainLoop().run()
    del keep


if __name__ == "__main__":
    main()
