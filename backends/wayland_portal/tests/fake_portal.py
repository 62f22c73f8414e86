#!/usr/bin/python3
"""A desktop portal of the tests' own on a private session bus: org.freedesktop.portal.Desktop
with RemoteDesktop and ScreenCast, answering every request as told on the command line.

  fake_portal.py --answer granted|declined|failed --version N

It prints one line per event to standard output: "ready", "restore_token TOKEN" (the token a
SelectDevices brought, or "-"), "persist_mode N", and the input calls ("motion-absolute NODE X Y",
"motion DX DY", "button B STATE", "keycode K STATE", "keysym K STATE"). Writing "close" to its
standard input closes the session (the user revoked it); "quit" ends it.
"""
import argparse
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

PATH = "/org/freedesktop/portal/desktop"
REMOTE = "org.freedesktop.portal.RemoteDesktop"
CAST = "org.freedesktop.portal.ScreenCast"


def say(*words):
    print(" ".join(str(w) for w in words), flush=True)


class Portal(dbus.service.Object):
    def __init__(self, bus, answer, version):
        super().__init__(bus, PATH)
        self.bus = bus
        self.answer = answer
        self.version = version
        self.session = None
        self.tokens = 0

    def respond(self, sender, token, code, results):
        path = "%s/request/%s/%s" % (PATH, sender[1:].replace(".", "_"), token)

        def send():
            message = dbus.lowlevel.SignalMessage(path, "org.freedesktop.portal.Request", "Response")
            message.append(dbus.UInt32(code), dbus.Dictionary(results, signature="sv"),
                           signature="ua{sv}")
            self.bus.send_message(message)
            return False

        GLib.idle_add(send)
        return dbus.ObjectPath(path)

    @dbus.service.method("org.freedesktop.DBus.Properties", in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        if name == "version":
            return dbus.UInt32(self.version)
        if name == "AvailableDeviceTypes":
            return dbus.UInt32(7)
        raise dbus.exceptions.DBusException("no such property", name="org.freedesktop.DBus.Error.InvalidArgs")

    @dbus.service.method(REMOTE, in_signature="a{sv}", out_signature="o", sender_keyword="sender")
    def CreateSession(self, options, sender):
        self.session = "%s/session/%s/%s" % (PATH, sender[1:].replace(".", "_"),
                                             options["session_handle_token"])
        return self.respond(sender, options["handle_token"], 0,
                            {"session_handle": dbus.String(self.session)})

    @dbus.service.method(REMOTE, in_signature="oa{sv}", out_signature="o", sender_keyword="sender")
    def SelectDevices(self, session, options, sender):
        say("persist_mode", int(options.get("persist_mode", 0)))
        say("restore_token", str(options.get("restore_token", "-")))
        return self.respond(sender, options["handle_token"], 0, {})

    @dbus.service.method(CAST, in_signature="oa{sv}", out_signature="o", sender_keyword="sender")
    def SelectSources(self, session, options, sender):
        return self.respond(sender, options["handle_token"], 0, {})

    @dbus.service.method(REMOTE, in_signature="osa{sv}", out_signature="o", sender_keyword="sender")
    def Start(self, session, parent, options, sender):
        if self.answer != "granted":
            return self.respond(sender, options["handle_token"],
                                1 if self.answer == "declined" else 2, {})
        stream = dbus.Struct((dbus.UInt32(42), dbus.Dictionary({
            "position": dbus.Struct((dbus.Int32(0), dbus.Int32(0)), variant_level=1),
            "size": dbus.Struct((dbus.Int32(1280), dbus.Int32(1024)), variant_level=1),
        }, signature="sv")), signature="ua{sv}")
        results = {"devices": dbus.UInt32(3),
                   "streams": dbus.Array([stream], signature="(ua{sv})")}
        if self.version >= 2:
            self.tokens += 1
            results["restore_token"] = dbus.String("token-%d" % self.tokens)
        return self.respond(sender, options["handle_token"], 0, results)

    @dbus.service.method(REMOTE, in_signature="oa{sv}udd")
    def NotifyPointerMotionAbsolute(self, session, options, stream, x, y):
        say("motion-absolute", int(stream), "%.2f" % x, "%.2f" % y)

    @dbus.service.method(REMOTE, in_signature="oa{sv}dd")
    def NotifyPointerMotion(self, session, options, dx, dy):
        say("motion", "%.2f" % dx, "%.2f" % dy)

    @dbus.service.method(REMOTE, in_signature="oa{sv}iu")
    def NotifyPointerButton(self, session, options, button, state):
        say("button", int(button), int(state))

    @dbus.service.method(REMOTE, in_signature="oa{sv}iu")
    def NotifyKeyboardKeycode(self, session, options, keycode, state):
        say("keycode", int(keycode), int(state))

    @dbus.service.method(REMOTE, in_signature="oa{sv}iu")
    def NotifyKeyboardKeysym(self, session, options, keysym, state):
        say("keysym", int(keysym), int(state))

    def close_session(self):
        if self.session:
            message = dbus.lowlevel.SignalMessage(self.session, "org.freedesktop.portal.Session",
                                                  "Closed")
            message.append(dbus.Dictionary({}, signature="sv"), signature="a{sv}")
            self.bus.send_message(message)
            say("closed")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--answer", default="granted")
    parser.add_argument("--version", type=int, default=1)
    args = parser.parse_args()
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    name = dbus.service.BusName("org.freedesktop.portal.Desktop", bus)
    portal = Portal(bus, args.answer, args.version)
    loop = GLib.MainLoop()

    def command(source, condition):
        line = sys.stdin.readline()
        if not line or line.strip() == "quit":
            loop.quit()
            return False
        if line.strip() == "close":
            portal.close_session()
        return True

    GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP, command)
    say("ready")
    loop.run()
    del name


if __name__ == "__main__":
    main()
