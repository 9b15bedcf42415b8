"""A private session bus for one test, and programs on it.

SessionBus writes its configuration and socket into a folder of the
test's (under the build tree, never /tmp), starts dbus-daemon there, as the
unprivileged user with as_user=True (for a compositor that refuses root),
and stops it by its process id. Any user may connect: the test runs as
root beside a compositor that does not. StandIn runs tests/dbus/stand_in.py
(stand-ins of GNOME's services, and players that inhibit) on that bus; it
needs python3-dbus and python3-gi, which this module does not."""

import os
import shutil
import signal
import subprocess
import sys
import tempfile

import display

STAND_IN = os.path.join(display.SOURCE, "tests", "dbus", "stand_in.py")
CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path={socket}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""


class SessionBus(display.Stoppable):
    """env holds DBUS_SESSION_BUS_ADDRESS for its clients."""

    def __init__(self, as_user=False):
        self.folder = display.user_dir("bus-") if as_user else tempfile.mkdtemp(prefix="bus-",
                                                                                  dir=display.scratch_base())
        self.pid = None
        self.socket = os.path.join(self.folder, "bus")
        display.check(len(self.socket) <= display.SOCKET_PATH_MAX, "the bus's socket path is too long: " + self.socket)
        config = os.path.join(self.folder, "bus.conf")
        with open(config, "w") as f:
            f.write(CONFIG.format(socket=self.socket))
        args = ["dbus-daemon", "--config-file=" + config, "--fork", "--print-address=1", "--print-pid=1"]
        if as_user:
            display.give_to_user(config)
            args = display.as_user(args, self.folder)
        out = display.run(args, capture_output=True, text=True, timeout=10)
        display.check(out is not None and out.returncode == 0 and len(out.stdout.split()) == 2,
                      "dbus-daemon did not start: %r" % (out and out.stderr))
        self.address, self.pid = out.stdout.split()[0], int(out.stdout.split()[1])
        self.env = {"DBUS_SESSION_BUS_ADDRESS": self.address}

    def stop(self):
        # Forked: not our child, so it is waited for by its id.
        if self.pid is not None:
            try:
                os.kill(self.pid, signal.SIGTERM)
                pid = self.pid
                display.wait_for(lambda: display.gone(pid), 5, 0.01)
            except ProcessLookupError:
                pass
            self.pid = None
        shutil.rmtree(self.folder, ignore_errors=True)


class StandIn(display.Stoppable):
    """stand_in.py ROLE ARGS on the bus, run by this Python; it prints a
    line when it is ready (its name owned, its inhibition held) and one when
    it lets go, read with ready()."""

    def __init__(self, bus, *args, env=None):
        self.process = subprocess.Popen([sys.executable, STAND_IN] + list(args),
                                        env=dict(os.environ, **bus.env, **(env or {})), stdout=subprocess.PIPE,
                                        stdin=subprocess.DEVNULL, text=True)

    def ready(self):
        return self.process.stdout.readline().strip()

    def ended(self, timeout):
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            return None

    def stop(self):
        display.stop(self.process)
        self.process.stdout.close()


def owner(bus, name):
    """The unique name that owns name on the bus, or None."""
    out = display.run(["dbus-send", "--bus=" + bus.address, "--print-reply", "--dest=org.freedesktop.DBus",
                       "/org/freedesktop/DBus", "org.freedesktop.DBus.GetNameOwner", "string:" + name],
                      capture_output=True, text=True, timeout=10)
    if out is None or out.returncode != 0:
        return None
    return out.stdout.split('"')[1]
