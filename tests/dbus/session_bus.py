"""A private session bus for one test, and the desktop's services on it.

SessionBus writes its configuration and socket into a folder of the
test's (under the build tree), starts dbus-daemon there, optionally as an
unprivileged user (a compositor that refuses root shares it), and stops it
by its process id. Any user may connect: the test runs as root beside a
compositor that does not. StandIn runs stand_in.py, the GNOME services the
tests drive, as a process on that bus."""

import os
import signal
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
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


class SessionBus:
    def __init__(self, folder, user=None):
        os.makedirs(folder, exist_ok=True)
        self.folder = folder
        self.socket = os.path.join(folder, "bus")
        self.config = os.path.join(folder, "bus.conf")
        with open(self.config, "w") as f:
            f.write(CONFIG.format(socket=self.socket))
        args = ["dbus-daemon", "--config-file=" + self.config, "--fork", "--print-address=1", "--print-pid=1"]
        if user is not None:
            os.chown(folder, user, user)
            args = ["setpriv", "--reuid=%d" % user, "--regid=%d" % user, "--clear-groups"] + args
        out = subprocess.run(args, check=True, capture_output=True, text=True, timeout=10).stdout.split()
        self.address, self.pid = out[0], int(out[1])
        self.env = {"DBUS_SESSION_BUS_ADDRESS": self.address}

    def stop(self):
        try:
            os.kill(self.pid, signal.SIGTERM)
        except ProcessLookupError:
            return
        end = time.monotonic() + 5
        while time.monotonic() < end:
            try:
                os.kill(self.pid, 0)
            except ProcessLookupError:
                break
            time.sleep(0.02)
        for path in (self.socket, self.config):
            try:
                os.unlink(path)
            except OSError:
                pass


class StandIn:
    """stand_in.py ROLE ARGS on the bus; it prints a line when it is ready
    (its name owned, its inhibition held), read with ready()."""

    def __init__(self, bus, *args, env=None):
        self.process = subprocess.Popen([sys.executable, os.path.join(HERE, "stand_in.py")] + list(args),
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
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.process.stdout.close()


def owner(bus, name):
    """The unique name that owns name on the bus, or None."""
    out = subprocess.run(["dbus-send", "--bus=" + bus.address, "--print-reply", "--dest=org.freedesktop.DBus",
                          "/org/freedesktop/DBus", "org.freedesktop.DBus.GetNameOwner", "string:" + name],
                         capture_output=True, text=True)
    if out.returncode != 0:
        return None
    return out.stdout.split('"')[1]
