"""GNOME's compositor for display tests: display.Mutter with virtual
monitors, input, pictures and the monitor layout, in a D-Bus session of
its own (mutter 43, headless, Wayland only, as the unprivileged user).
Beside display.py because it needs python3-dbus and python3-gi (the
system's python3).

    with mutter.Mutter(["1280x720", "800x600"]) as m:
        m.env                    # a client's environment: WAYLAND_DISPLAY, DBUS_SESSION_BUS_ADDRESS...
        m.set_primary("Meta-1")  # DisplayConfig.ApplyMonitorsConfig
        m.key(1)                 # evdev KEY_ESC down and up, through RemoteDesktop
        w, h, rgb = m.shot("Meta-0")  # one frame through ScreenCast and PipeWire

The session bus lets root in beside its owner, so a test running as root
can call mutter and a client of ours can ask it too. PipeWire and
WirePlumber run in the same session: ScreenCast needs them. D-Bus calls go
through python3-dbus on one connection (mutter ends a caller's sessions
when it leaves), pictures through GStreamer's pipewiresrc. Monitors are named Meta-0, Meta-1, ... in order."""

import os
import subprocess
import sys
import time

import dbus
import dbus.bus
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import display  # noqa: E402

DBusGMainLoop(set_as_default=True)

BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <include>/usr/share/dbus-1/session.conf</include>
  <policy context="default"><allow user="root"/></policy>
</busconfig>
"""

START = """echo "$DBUS_SESSION_BUS_ADDRESS" > "$XDG_RUNTIME_DIR/bus.tmp" && mv "$XDG_RUNTIME_DIR/bus.tmp" "$XDG_RUNTIME_DIR/bus"
pipewire & wireplumber &
exec mutter --headless --wayland --no-x11 %s --wayland-display %s
"""


class Mutter(display.Mutter):
    def __init__(self, monitors=("1280x720",), timeout=20):
        self.monitors = list(monitors)
        self.remote = None
        self._bus = None
        self.bus = None
        self.started_at = time.monotonic()
        width, height = (int(v) for v in self.monitors[0].split("x"))
        super().__init__(width, height, timeout)
        self.start_seconds = time.monotonic() - self.started_at

    def command(self):
        config = os.path.join(self.runtime, "bus.conf")
        with open(config, "w") as f:
            f.write(BUS_CONFIG)
        self.give(config)
        script = START % (" ".join("--virtual-monitor " + m for m in self.monitors), self.socket)
        return ["dbus-run-session", "--config-file=" + config, "--", "sh", "-c", script], []

    def ready(self):
        return os.path.exists(os.path.join(self.runtime, self.socket)) and self._has_display_config()

    def started(self):
        self.env["DBUS_SESSION_BUS_ADDRESS"] = self.bus

    def _has_display_config(self):
        try:
            with open(os.path.join(self.runtime, "bus")) as f:
                self.bus = f.read().strip()
        except OSError:
            return False
        try:
            self.display_config().GetCurrentState()
            return True
        except dbus.exceptions.DBusException:
            self.close_bus()
            return False

    def close_bus(self):
        if self._bus is not None:
            self._bus.close()
            self._bus = None

    def stop(self):
        self.close_bus()
        super().stop()

    # --- D-Bus --------------------------------------------------------------

    def connection(self):
        """One connection to the session bus for the test's life: mutter
        ends a ScreenCast or RemoteDesktop session when its caller leaves."""
        if self._bus is None:
            self._bus = dbus.bus.BusConnection(self.bus)
        return self._bus

    def interface(self, name, path, interface):
        return dbus.Interface(self.connection().get_object(name, path), interface)

    def display_config(self):
        return self.interface("org.gnome.Mutter.DisplayConfig", "/org/gnome/Mutter/DisplayConfig",
                              "org.gnome.Mutter.DisplayConfig")

    def primary(self):
        """The connector of the primary logical monitor."""
        for logical in self.display_config().GetCurrentState()[2]:
            if logical[4]:
                return str(logical[5][0][0])
        return None

    def set_primary(self, connector):
        """Makes the monitor named connector the primary one; the layout
        stays as it is."""
        config = self.display_config()
        serial, monitors, logical, _ = config.GetCurrentState()
        modes = {str(m[0][0]): next(str(mode[0]) for mode in m[1] if mode[6].get("is-current")) for m in monitors}
        wanted = []
        for lm in logical:
            name = str(lm[5][0][0])
            wanted.append(dbus.Struct((lm[0], lm[1], lm[2], lm[3], name == connector,
                                       [dbus.Struct((name, modes[name], dbus.Dictionary({}, signature="sv")))])))
        config.ApplyMonitorsConfig(serial, dbus.UInt32(1), wanted, dbus.Dictionary({}, signature="sv"))

    def key(self, *codes):
        """Each evdev key code pressed and released, in turn, on a
        RemoteDesktop session made at the first use."""
        if self.remote is None:
            path = self.interface("org.gnome.Mutter.RemoteDesktop", "/org/gnome/Mutter/RemoteDesktop",
                                  "org.gnome.Mutter.RemoteDesktop").CreateSession()
            self.remote = self.interface("org.gnome.Mutter.RemoteDesktop", path,
                                         "org.gnome.Mutter.RemoteDesktop.Session")
            self.remote.Start()
            # The seat gains its keyboard with the first key (a Shift, which
            # nothing of ours acts on); a client binds it on the capability
            # event, and keys before that go nowhere. Call key() with no
            # code before a client starts to have it there from the start.
            self.remote.NotifyKeyboardKeycode(dbus.UInt32(42), True)
            self.remote.NotifyKeyboardKeycode(dbus.UInt32(42), False)
            time.sleep(0.3)
        for code in codes:
            self.remote.NotifyKeyboardKeycode(dbus.UInt32(code), True)
            self.remote.NotifyKeyboardKeycode(dbus.UInt32(code), False)

    def chord(self, *codes):
        """The keys pressed in turn and released the other way round
        (Super+Up: 125, 103)."""
        self.key()
        for code in codes:
            self.remote.NotifyKeyboardKeycode(dbus.UInt32(code), True)
        for code in reversed(codes):
            self.remote.NotifyKeyboardKeycode(dbus.UInt32(code), False)

    def shot(self, connector="Meta-0"):
        """(width, height, rgb bytes) of one frame of the monitor."""
        size = self.monitors[int(connector.split("-")[1])]
        width, height = (int(v) for v in size.split("x"))
        cast = self.interface("org.gnome.Mutter.ScreenCast", "/org/gnome/Mutter/ScreenCast",
                              "org.gnome.Mutter.ScreenCast")
        path = cast.CreateSession(dbus.Dictionary({}, signature="sv"))
        session = self.interface("org.gnome.Mutter.ScreenCast", path, "org.gnome.Mutter.ScreenCast.Session")
        try:
            stream = session.RecordMonitor(connector, dbus.Dictionary({"cursor-mode": dbus.UInt32(0)}, signature="sv"))
            nodes = []
            loop = GLib.MainLoop()

            def added(node):
                nodes.append(int(node))
                loop.quit()

            match = self.connection().add_signal_receiver(added, "PipeWireStreamAdded",
                                                          "org.gnome.Mutter.ScreenCast.Stream", path=stream)
            session.Start()
            GLib.timeout_add(10000, loop.quit)
            loop.run()
            match.remove()
            if not nodes:
                raise RuntimeError("ScreenCast gave no PipeWire stream")
            raw = os.path.join(self.runtime, "shot.rgb")
            env = dict(os.environ, XDG_RUNTIME_DIR=self.runtime, PIPEWIRE_REMOTE="pipewire-0")
            subprocess.run(["gst-launch-1.0", "-q", "pipewiresrc", "path=%d" % nodes[0], "num-buffers=1", "!",
                            "videoconvert", "!", "video/x-raw,format=RGB", "!", "filesink", "location=" + raw],
                           env=env, check=True, timeout=30, capture_output=True)
            with open(raw, "rb") as f:
                data = f.read()
            os.unlink(raw)
            if len(data) != width * height * 3:
                raise RuntimeError("the frame has %d bytes for %dx%d" % (len(data), width, height))
            return width, height, data
        finally:
            session.Stop()


def save_ppm(path, shot):
    """An rgb shot (width, height, bytes) as a binary PPM."""
    with open(path, "wb") as f:
        f.write(b"P6 %d %d 255\n" % shot[:2] + shot[2])
