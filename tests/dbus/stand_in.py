#!/usr/bin/env python3
"""The GNOME session's services that the idle watcher talks to, and the
applications that inhibit, as small stand-ins on the session bus.

usage: stand_in.py idle-monitor      org.gnome.Mutter.IdleMonitor, its idle
                                     time the X server's (DISPLAY), as
                                     mutter's on X11
       stand_in.py session-manager   org.gnome.SessionManager's inhibitions
       stand_in.py own NAME          owns NAME and answers nothing
       stand_in.py inhibit screensaver|session SECONDS uninhibit|leave [PATH] [FLAGS]
                                     an application holding the saver off
                                     for SECONDS, then calling UnInhibit or
                                     leaving the bus without it

Each prints "ready" once it serves or holds its inhibition."""

import ctypes
import ctypes.util
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

DBusGMainLoop(set_as_default=True)


def say(word):
    print(word, flush=True)


class XScreenSaverInfo(ctypes.Structure):
    _fields_ = [("window", ctypes.c_ulong), ("state", ctypes.c_int), ("kind", ctypes.c_int),
                ("til_or_since", ctypes.c_ulong), ("idle", ctypes.c_ulong), ("eventMask", ctypes.c_ulong)]


class XIdle:
    """Milliseconds since the X server's last input."""

    def __init__(self):
        self.x = ctypes.CDLL(ctypes.util.find_library("X11"))
        self.xss = ctypes.CDLL(ctypes.util.find_library("Xss"))
        self.x.XOpenDisplay.restype = ctypes.c_void_p
        self.x.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.xss.XScreenSaverAllocInfo.restype = ctypes.POINTER(XScreenSaverInfo)
        self.xss.XScreenSaverQueryInfo.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(XScreenSaverInfo)]
        self.d = self.x.XOpenDisplay(None)
        if not self.d:
            sys.exit("stand_in: no X display")
        self.root = self.x.XDefaultRootWindow(self.d)
        self.info = self.xss.XScreenSaverAllocInfo()

    def __call__(self):
        self.xss.XScreenSaverQueryInfo(self.d, self.root, self.info)
        return int(self.info.contents.idle)


class IdleMonitor(dbus.service.Object):
    """Idle watches fire as the idle time passes their interval; user-active
    watches fire once, on the next input, and are gone."""

    IFACE = "org.gnome.Mutter.IdleMonitor"

    def __init__(self, bus, idle):
        super().__init__(bus, "/org/gnome/Mutter/IdleMonitor/Core")
        self.idle = idle
        self.last = idle()
        self.watches = {}  # id -> interval ms, or None for user-active
        self.next_id = 0
        GLib.timeout_add(20, self.tick)

    def add(self, interval):
        self.next_id += 1
        self.watches[self.next_id] = interval
        return dbus.UInt32(self.next_id)

    @dbus.service.method(IFACE, in_signature="", out_signature="t")
    def GetIdletime(self):
        return dbus.UInt64(self.idle())

    @dbus.service.method(IFACE, in_signature="t", out_signature="u")
    def AddIdleWatch(self, interval):
        return self.add(int(interval))

    @dbus.service.method(IFACE, in_signature="", out_signature="u")
    def AddUserActiveWatch(self):
        return self.add(None)

    @dbus.service.method(IFACE, in_signature="u", out_signature="")
    def RemoveWatch(self, id):
        self.watches.pop(int(id), None)

    @dbus.service.signal(IFACE, signature="u")
    def WatchFired(self, id):
        pass

    def tick(self):
        now = self.idle()
        active = now < self.last
        for id, interval in list(self.watches.items()):
            if interval is None and active:
                del self.watches[id]
                self.WatchFired(dbus.UInt32(id))
            elif interval is not None and self.last < interval <= now:
                self.WatchFired(dbus.UInt32(id))
        self.last = now
        return True


class SessionManager(dbus.service.Object):
    """Inhibit/Uninhibit/IsInhibited with their flags; an inhibition goes
    with its caller when it leaves the bus."""

    IFACE = "org.gnome.SessionManager"

    def __init__(self, bus):
        super().__init__(bus, "/org/gnome/SessionManager")
        self.bus = bus
        self.inhibitors = {}  # cookie -> (flags, sender)
        self.next_cookie = 0
        bus.add_signal_receiver(self.owner_changed, "NameOwnerChanged", "org.freedesktop.DBus")

    def path(self, cookie):
        return dbus.ObjectPath("/org/gnome/SessionManager/Inhibitor%d" % cookie)

    @dbus.service.method(IFACE, in_signature="susu", out_signature="u", sender_keyword="sender")
    def Inhibit(self, app_id, toplevel_xid, reason, flags, sender=None):
        self.next_cookie += 1
        self.inhibitors[self.next_cookie] = (int(flags), sender)
        self.InhibitorAdded(self.path(self.next_cookie))
        return dbus.UInt32(self.next_cookie)

    @dbus.service.method(IFACE, in_signature="u", out_signature="")
    def Uninhibit(self, cookie):
        if self.inhibitors.pop(int(cookie), None) is not None:
            self.InhibitorRemoved(self.path(int(cookie)))

    @dbus.service.method(IFACE, in_signature="u", out_signature="b")
    def IsInhibited(self, flags):
        return any(f & int(flags) for f, _ in self.inhibitors.values())

    @dbus.service.signal(IFACE, signature="o")
    def InhibitorAdded(self, path):
        pass

    @dbus.service.signal(IFACE, signature="o")
    def InhibitorRemoved(self, path):
        pass

    def owner_changed(self, name, before, after):
        if after == "":
            for cookie, (_, sender) in list(self.inhibitors.items()):
                if sender == name:
                    del self.inhibitors[cookie]
                    self.InhibitorRemoved(self.path(cookie))


def serve(bus, name, make):
    keep = dbus.service.BusName(name, bus, do_not_queue=True)
    service = make()
    say("ready")
    GLib.MainLoop().run()
    return keep, service


def inhibit(bus, kind, seconds, how, path, flags):
    loop = GLib.MainLoop()
    if kind == "screensaver":
        proxy = dbus.Interface(bus.get_object("org.freedesktop.ScreenSaver", path or "/org/freedesktop/ScreenSaver"),
                               "org.freedesktop.ScreenSaver")
        cookie = proxy.Inhibit("stand-in player", "playing a video")
        release = lambda: proxy.UnInhibit(cookie)  # noqa: E731
    else:
        proxy = dbus.Interface(bus.get_object("org.gnome.SessionManager", "/org/gnome/SessionManager"),
                               "org.gnome.SessionManager")
        cookie = proxy.Inhibit("stand-in player", dbus.UInt32(0), "playing a video", dbus.UInt32(flags))
        release = lambda: proxy.Uninhibit(cookie)  # noqa: E731
    say("ready")

    def end():
        if how == "uninhibit":
            release()
        loop.quit()
        return False

    GLib.timeout_add(int(seconds * 1000), end)
    loop.run()
    say("released")


def main(args):
    bus = dbus.SessionBus()
    if args[:1] == ["idle-monitor"]:
        serve(bus, "org.gnome.Mutter.IdleMonitor", lambda: IdleMonitor(bus, XIdle()))
    elif args[:1] == ["session-manager"]:
        serve(bus, "org.gnome.SessionManager", lambda: SessionManager(bus))
    elif args[:1] == ["own"] and len(args) == 2:
        serve(bus, args[1], lambda: None)
    elif args[:1] == ["inhibit"] and len(args) >= 4:
        inhibit(bus, args[1], float(args[2]), args[3], args[4] if len(args) > 4 else "",
                int(args[5]) if len(args) > 5 else 8)
    else:
        print(__doc__)
        sys.exit(2)


if __name__ == "__main__":
    main(sys.argv[1:])
