"""What the display tests share: X servers and Wayland compositors of a
test's own, the program under test with its trace and a time limit, waits,
scratch folders, and stopping exactly what was started, by process id.

    import display
    with display.Xvfb("800x600x24") as x:          # x.display, x.env, x.xdotool(...)
        with x.program(PROGRAM, ["/s"]) as saver:  # saver.wait(5), saver.trace_lines()
            display.check(saver.wait(5) == 0, "...")
    with display.Sway(1280, 720) as c:             # also Weston, KWin, Mutter
        with c.program(PROGRAM, ["/s"]) as saver: ...

Compositors refuse root, so they run as an unprivileged user (nobody when
the test is root) through setpriv, with a runtime folder of their own
(mode 700, theirs) that is also their HOME. Every folder a test makes is
under the build tree (JS_SCRATCH, which ctest sets) and goes when the test
ends; nothing lands in /tmp or in the source tree. Standard library only."""

import atexit
import contextlib
import ctypes
import glob
import os
import pwd
import random
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import wlclient  # noqa: E402

SOURCE = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
NOBODY = 65534
# A socket path longer than this does not fit in sockaddr_un.
SOCKET_PATH_MAX = 107


def fail(message):
    print("FAIL: " + message, flush=True)
    sys.exit(1)


def check(condition, message):
    if not condition:
        fail(message)


def wait_for(predicate, timeout, step=0.05):
    """True as soon as predicate() holds; its last answer after timeout."""
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        if predicate():
            return True
        time.sleep(step)
    return bool(predicate())


def run(args, env=None, timeout=60, **kwargs):
    """A helper command to its end (killed at the time limit): its
    CompletedProcess, or None when it did not end in time."""
    try:
        return subprocess.run(args, env=env, timeout=timeout, stdin=subprocess.DEVNULL, **kwargs)
    except subprocess.TimeoutExpired:
        return None


def pick_case(cases, usage, count, folder=None):
    """The case that the first argument names and the count arguments after
    it; usage and exit code 2 when they do not fit. The argument at index
    folder (of those after the name) is a folder to make, for pictures."""
    args = sys.argv[2:]
    if len(sys.argv) < 2 or sys.argv[1] not in cases or len(args) != count:
        print(usage)
        sys.exit(2)
    if folder is not None:
        os.makedirs(args[folder], exist_ok=True)
    return cases[sys.argv[1]], args


class Stoppable:
    """Used in a with statement, stopped at its end."""

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()


# --- processes ----------------------------------------------------------------

# Compositors run under dbus-run-session, which leaves its children behind
# when stopped: as the subreaper they come back to us, to be stopped and
# reaped by their ids.
try:
    ctypes.CDLL(None, use_errno=True).prctl(36, 1, 0, 0, 0)  # PR_SET_CHILD_SUBREAPER
except (AttributeError, OSError):
    pass


def descendants(pid):
    """The ids of pid's children, theirs, and so on, deepest first."""
    found = []
    try:
        for task in os.listdir("/proc/%d/task" % pid):
            with open("/proc/%d/task/%s/children" % (pid, task)) as f:
                for child in f.read().split():
                    found = descendants(int(child)) + [int(child)] + found
    except OSError:
        pass
    return found


def gone(pid):
    try:
        done, _ = os.waitpid(pid, os.WNOHANG)
        return done == pid
    except ChildProcessError:
        try:
            with open("/proc/%d/stat" % pid) as f:
                return f.read().rsplit(")", 1)[1].split()[0] in ("Z", "X")
        except OSError:
            return True


def stop(process, sig=signal.SIGTERM, timeout=5):
    """Ends a process the test started, and whatever it started in turn:
    sig first, SIGKILL after timeout."""
    if process is None:
        return
    pids = descendants(process.pid) if process.poll() is None else []
    for pid in pids:
        with contextlib.suppress(OSError):
            os.kill(pid, sig)
    if process.poll() is None:
        process.send_signal(sig)
    try:
        process.wait(timeout)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
    for pid in pids:
        if not wait_for(lambda: gone(pid), timeout, 0.01):
            with contextlib.suppress(OSError):
                os.kill(pid, signal.SIGKILL)
            wait_for(lambda: gone(pid), 2, 0.01)


class Program(Stoppable):
    """A program under test, with a trace file (JITTERSTRIKE_TRACE) of its
    own unless trace=False. stop() kills it if it still runs."""

    def __init__(self, args, env, trace=True, quiet=False, capture_stderr=False, stop_signal=signal.SIGKILL):
        self.env = dict(env)
        self.trace = None
        if trace:
            self.trace = os.path.join(session_dir(), "trace-%d" % next(_serial))
            self.env["JITTERSTRIKE_TRACE"] = self.trace
        self.stop_signal = stop_signal
        out = subprocess.DEVNULL if quiet else None
        err = subprocess.PIPE if capture_stderr else out
        self.process = subprocess.Popen(args, env=self.env, stdin=subprocess.DEVNULL, stdout=out, stderr=err,
                                        text=True)
        self.stderr = ""

    @property
    def pid(self):
        return self.process.pid

    def alive(self):
        return self.process.poll() is None

    def wait(self, timeout):
        """The exit code, or None when it still runs after timeout seconds."""
        try:
            code = self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            return None
        if self.process.stderr and not self.process.stderr.closed:
            self.stderr = self.process.stderr.read()
            self.process.stderr.close()
        return code

    def send(self, sig=signal.SIGTERM):
        self.process.send_signal(sig)

    def stop_timed(self, sig=signal.SIGTERM, timeout=10):
        """Sends sig; the exit code and the seconds it took to end."""
        start = time.monotonic()
        self.send(sig)
        code = self.wait(timeout)
        return code, time.monotonic() - start

    def stop(self):
        if self.alive():
            stop(self.process, self.stop_signal)
        if self.process.stderr and not self.process.stderr.closed:
            self.process.stderr.close()
        if self.trace:
            with contextlib.suppress(OSError):
                os.unlink(self.trace)

    def trace_lines(self):
        if not self.trace or not os.path.exists(self.trace):
            return []
        with open(self.trace, errors="replace") as f:
            return f.read().splitlines()


def _counter():
    n = 0
    while True:
        n += 1
        yield n


_serial = _counter()


# --- folders ------------------------------------------------------------------


def scratch_base():
    """Where tests make their folders: JS_SCRATCH (ctest sets it inside the
    build tree), else build/scratch of the source tree."""
    base = os.environ.get("JS_SCRATCH") or os.path.join(SOURCE, "build", "scratch")
    os.makedirs(base, exist_ok=True)
    return base


@contextlib.contextmanager
def scratch_dir(prefix="t-"):
    """A new folder under the build tree, removed at the end."""
    path = tempfile.mkdtemp(prefix=prefix, dir=scratch_base())
    try:
        yield path
    finally:
        shutil.rmtree(path, ignore_errors=True)


_session = []


def session_dir():
    """One folder for the whole test run (traces and the like), removed
    when the test ends."""
    if not _session:
        _session.append(tempfile.mkdtemp(prefix="py-%d-" % os.getpid(), dir=scratch_base()))
        atexit.register(shutil.rmtree, _session[0], True)
    return _session[0]


# --- the unprivileged user ----------------------------------------------------


def user_ids():
    """(uid, gid) that daemons and compositors run as: nobody when we are
    root, else ourselves."""
    if os.geteuid() == 0:
        return NOBODY, NOBODY
    return os.geteuid(), os.getegid()


def give_to_user(path):
    if os.geteuid() == 0:
        uid, gid = user_ids()
        os.chown(path, uid, gid)


def _open_to_others(path):
    """True when every folder on the way to path can be entered by others."""
    path = os.path.abspath(path)
    while path != "/":
        path = os.path.dirname(path)
        if not os.stat(path).st_mode & 0o001:
            return False
    return True


def user_dir(prefix):
    """A scratch folder (mode 700) owned by the unprivileged user: its
    runtime folder and home. Removed by the caller (shutil.rmtree)."""
    base = scratch_base()
    if os.geteuid() == 0:
        check(_open_to_others(base), "%s is not open to uid %d (a folder on the way is closed to others): "
              "the unprivileged user cannot reach it" % (base, NOBODY))
    path = tempfile.mkdtemp(prefix=prefix, dir=base)
    give_to_user(path)
    os.chmod(path, 0o700)
    return path


def as_user(args, home, env=(), runtime=None):
    """The command line that runs args as the unprivileged user in a clean
    environment: PATH, HOME, USER, LOGNAME, XDG_RUNTIME_DIR when runtime is
    given, and the NAME=value entries of env."""
    uid, gid = user_ids()
    name = pwd.getpwuid(uid).pw_name
    clean = ["env", "-i", "PATH=/usr/bin:/bin", "HOME=" + home, "USER=" + name, "LOGNAME=" + name]
    clean += (["XDG_RUNTIME_DIR=" + runtime] if runtime else []) + list(env)
    if os.geteuid() != 0:
        return clean + list(args)
    return ["setpriv", "--reuid=%d" % uid, "--regid=%d" % gid, "--clear-groups"] + clean + list(args)


def start_as_user(args, home, env=(), log=None, runtime=None):
    """args started as the unprivileged user (see as_user), its output to
    the file object log; the Popen, to stop with stop()."""
    return subprocess.Popen(as_user(args, home, env, runtime), stdout=log or subprocess.DEVNULL,
                            stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)


# --- X servers ----------------------------------------------------------------


class XServer(Stoppable):
    """An X server of the test's own (Xvfb, Xephyr...): on a display it
    picks itself (-displayfd), or with own_number=True on a random high
    number that nothing answers on; stopped by process id."""

    def __init__(self, args, env=None, own_number=False, timeout=10):
        self.process = None
        if own_number:
            self._start_numbered(args, env, timeout)
        else:
            self._start_displayfd(args, env, timeout)
        self.env = dict(os.environ, DISPLAY=self.display)

    def _start_displayfd(self, args, env, timeout):
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(list(args) + ["-displayfd", str(write_end), "-nolisten", "tcp", "-noreset"],
                                        pass_fds=(write_end,), env=env, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
        os.close(write_end)
        number = b""
        try:
            end = time.monotonic() + timeout
            while not number.endswith(b"\n") and time.monotonic() < end:
                chunk = os.read(read_end, 16)
                if not chunk:
                    break
                number += chunk
        finally:
            os.close(read_end)
        if not number.strip():
            self.stop()
            fail("%s did not start" % args[0])
        self.display = ":" + number.decode().strip()

    def _start_numbered(self, args, env, timeout):
        # Well away from the low numbers that servers picking the first free
        # one race for: a client tries the abstract socket first, so a
        # display whose lock file was taken over could lead a later client
        # to another server.
        for _ in range(50):
            number = random.randint(300, 899)
            if os.path.exists("/tmp/.X%d-lock" % number) or os.path.exists("/tmp/.X11-unix/X%d" % number):
                continue
            probe = socket.socket(socket.AF_UNIX)
            try:
                probe.connect("\0/tmp/.X11-unix/X%d" % number)
                continue  # someone answers there
            except OSError:
                pass
            finally:
                probe.close()
            self.display = ":%d" % number
            self.process = subprocess.Popen([args[0], self.display] + list(args[1:]) + ["-nolisten", "tcp", "-noreset"],
                                            env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            probe_env = dict(os.environ, DISPLAY=self.display)
            if wait_for(lambda: self.process.poll() is not None or
                        run(["xdpyinfo"], probe_env, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL).returncode == 0, timeout) and self.process.poll() is None:
                return
            self.stop()
        fail("%s did not start" % args[0])

    def stop(self):
        stop(self.process)

    def program(self, program, args, backend="x11", **env):
        """The program under test on this display, with its trace.
        XSCREENSAVER_WINDOW is passed only when given."""
        full = dict(self.env, JITTERSTRIKE_BACKEND=backend, **env)
        if "XSCREENSAVER_WINDOW" not in env:
            full.pop("XSCREENSAVER_WINDOW", None)
        return Program([program] + list(args), full)

    def xdotool(self, *args):
        subprocess.run(["xdotool"] + [str(a) for a in args], env=self.env, check=True, timeout=60)

    def command(self, *args, **kwargs):
        """A client command (xrandr, xset, xsetroot...) on this display, checked."""
        kwargs.setdefault("stdout", subprocess.DEVNULL)
        kwargs.setdefault("stderr", subprocess.DEVNULL)
        return subprocess.run(list(args), env=self.env, check=True, timeout=60, **kwargs)

    @contextlib.contextmanager
    def window_manager(self):
        """twm on this display while the block runs (its process)."""
        with scratch_dir("twm-") as folder:
            rc = os.path.join(folder, "twmrc")
            with open(rc, "w") as f:
                # No interactive placement: windows go where they ask to be.
                # Xvfb has only the "fixed" core font.
                f.write('UsePPosition "on"\nRandomPlacement\nNoGrabServer\n')
                for font in ("TitleFont", "ResizeFont", "MenuFont", "IconFont", "IconManagerFont"):
                    f.write('%s "fixed"\n' % font)
            # twm ends at start on a fontset error under a UTF-8 locale.
            wm = subprocess.Popen(["twm", "-f", rc], env=dict(self.env, LC_ALL="C"), stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL)
            try:
                time.sleep(0.5)
                check(wm.poll() is None, "twm did not start")
                yield wm
            finally:
                stop(wm)


def Xvfb(screen="1024x768x24", extra=(), own_number=False):
    """An Xvfb of one screen (WxHxDEPTH)."""
    return XServer(["Xvfb", "-screen", "0", screen] + list(extra), own_number=own_number)


def Xephyr(host, screens, origin=None, xinerama=True):
    """An Xephyr nested in the XServer host, one Xinerama head per WxH
    screen; origin "X,Y" places the first."""
    args = ["Xephyr"] + (["+xinerama"] if xinerama else [])
    for i, screen in enumerate(screens):
        args += ["-screen", screen] + (["-origin", origin] if i == 0 and origin else [])
    return XServer(args, env=host.env)


# --- Wayland compositors ------------------------------------------------------


class Compositor(Stoppable):
    """A Wayland compositor of the test's own, run as the unprivileged user
    in a runtime folder of its own, stopped (with all it started) by
    process id. env is the clients' environment (XDG_RUNTIME_DIR,
    WAYLAND_DISPLAY, no DISPLAY). Subclasses say how to start it."""

    name = "compositor"
    socket = "wayland-js"

    def __init__(self, width=1280, height=720, timeout=10):
        self.width, self.height = width, height
        self.process = None
        self.runtime = user_dir("wl-")
        self.log_path = os.path.join(self.runtime, self.name + ".log")
        self.log = open(self.log_path, "w")
        self.display = self.socket
        check(len(os.path.join(self.runtime, self.socket)) <= SOCKET_PATH_MAX - 20,
              "the runtime folder's path is too long for a socket: " + self.runtime)
        try:
            args, env = self.command()
            self.process = start_as_user(args, self.runtime, env, self.log, runtime=self.runtime)
            if not wait_for(lambda: self.process.poll() is not None or self.ready(), timeout) or not self.ready():
                fail("%s did not start:\n%s" % (self.name, self.log_tail()))
        except BaseException:
            self.stop()
            raise
        self.env = dict(os.environ, XDG_RUNTIME_DIR=self.runtime, WAYLAND_DISPLAY=self.display)
        self.env.pop("DISPLAY", None)
        self.started()

    def command(self):
        """(arguments, NAME=value environment entries)."""
        raise NotImplementedError

    def ready(self):
        return os.path.exists(os.path.join(self.runtime, self.display))

    def started(self):
        pass

    def give(self, path):
        """A file of the runtime folder the compositor must read."""
        give_to_user(path)
        return path

    def log_tail(self, size=3000):
        self.log.flush()
        with open(self.log_path, errors="replace") as f:
            return f.read()[-size:]

    def stop(self):
        stop(self.process)
        self.process = None
        if not self.log.closed:
            self.log.close()
        shutil.rmtree(self.runtime, ignore_errors=True)

    def program(self, program, args, backend="wayland", capture_stderr=True, trace=True, **env):
        """The program under test as a client of this compositor, its
        standard error kept (Program.stderr once it has ended)."""
        return Program([program] + list(args), dict(self.env, JITTERSTRIKE_BACKEND=backend, **env),
                       trace=trace, capture_stderr=capture_stderr)

    def globals(self):
        """The interfaces the compositor offers a client, with versions."""
        return wlclient.globals_of(self.runtime, self.display)

    def pointer(self):
        """A virtual pointer on this compositor (close() it)."""
        return wlclient.VirtualPointer(self.runtime, self.display)


class Sway(Compositor):
    """sway, headless on pixman, one output HEADLESS-1 of width x height at
    scale; swaymsg, grim and wtype reach it through env."""

    name = "sway"

    def __init__(self, width=1280, height=720, scale=1, timeout=10):
        self.scale = scale
        super().__init__(width, height, timeout)

    def command(self):
        config = os.path.join(self.runtime, "config")
        with open(config, "w") as f:
            f.write("output HEADLESS-1 resolution %dx%d position 0 0 scale %d\n" % (self.width, self.height, self.scale))
            f.write("xwayland disable\ndefault_border none\n")
        self.give(config)
        return ["sway", "-c", config], ["WLR_BACKENDS=headless", "WLR_RENDERER=pixman", "WLR_LIBINPUT_NO_DEVICES=1"]

    def _sockets(self):
        return [p for p in glob.glob(os.path.join(self.runtime, "wayland-*")) if not p.endswith(".lock")]

    def ready(self):
        if self._sockets() and glob.glob(os.path.join(self.runtime, "sway-ipc.*.sock")):
            self.display = os.path.basename(self._sockets()[0])
            return True
        return False

    def started(self):
        self.env["SWAYSOCK"] = glob.glob(os.path.join(self.runtime, "sway-ipc.*.sock"))[0]
        time.sleep(0.2)

    def swaymsg(self, *args):
        return subprocess.run(["swaymsg"] + list(args), env=self.env, check=True, capture_output=True,
                              text=True, timeout=30).stdout

    def tree(self):
        return self.swaymsg("-t", "get_tree", "-r")

    def shot(self, output="HEADLESS-1", path=None, cursor=False):
        """(width, height, rgb bytes) of one output; also saved as PNG at path."""
        args = ["grim"] + (["-c"] if cursor else []) + ["-o", output]
        raw = subprocess.run(args + ["-t", "ppm", "-"], env=self.env, check=True, capture_output=True,
                             timeout=30).stdout
        if path:
            subprocess.run(args + [path], env=self.env, check=True, timeout=30)
        return parse_ppm(raw)

    def wtype(self, *args):
        # -s 100 first: a key sent before the client has bound the new
        # keyboard would be lost.
        subprocess.run(["wtype", "-s", "100"] + list(args), env=self.env, check=True, timeout=30)


class Weston(Compositor):
    """weston, headless on pixman (without it nothing is drawn), with
    --debug so that weston-screenshooter works. It has no seat."""

    name = "weston"

    def command(self):
        return ["weston", "--backend=headless-backend.so", "--use-pixman", "--debug", "--width=%d" % self.width,
                "--height=%d" % self.height, "--socket=" + self.socket], []

    def screenshot(self, folder):
        """The path of a new screenshot written into folder."""
        before = set(glob.glob(os.path.join(folder, "*.png")))
        subprocess.run(["weston-screenshooter"], env=self.env, cwd=folder, check=True, capture_output=True,
                       timeout=30)
        return sorted(set(glob.glob(os.path.join(folder, "*.png"))) - before)[-1]


class KWin(Compositor):
    """KWin, virtual backend, inside a D-Bus session of its own. The
    installed binary carries a file capability this machine refuses, so a
    copy without it runs (under the same name: KWin's Qt platform plugin
    loads only into kwin_wayland). Extra arguments such as
    ("--output-count", "2") or ("--scale", "1.5") go to KWin; env entries
    (NAME=value) to its environment."""

    name = "kwin"

    def __init__(self, width=1280, height=720, args=(), env=(), timeout=15):
        self.args, self.extra_env = list(args), list(env)
        super().__init__(width, height, timeout)

    def command(self):
        copy = os.path.join(self.runtime, "kwin_wayland")
        shutil.copy(shutil.which("kwin_wayland") or "/usr/bin/kwin_wayland", copy)
        self.give(copy)
        return ["dbus-run-session", "--", copy, "--virtual", "--width", str(self.width), "--height",
                str(self.height), "--socket", self.socket] + self.args, self.extra_env


class Mutter(Compositor):
    """mutter, headless with one virtual monitor, Wayland only, inside a
    D-Bus session of its own; or on bus, a session_bus.SessionBus that the
    test reaches too (its address then in env), once mutter's services are
    on it."""

    name = "mutter"

    def __init__(self, width=1280, height=720, timeout=15, bus=None):
        self.bus = bus
        super().__init__(width, height, timeout)

    def command(self):
        args = ["mutter", "--headless", "--wayland", "--no-x11", "--virtual-monitor",
                "%dx%d" % (self.width, self.height), "--wayland-display", self.socket]
        if self.bus is not None:
            return args, ["DBUS_SESSION_BUS_ADDRESS=" + self.bus.address]
        return ["dbus-run-session", "--"] + args, []

    def ready(self):
        if not super().ready():
            return False
        if self.bus is None:
            return True
        import session_bus
        return all(session_bus.owner(self.bus, "org.gnome.Mutter." + name) for name in ("IdleMonitor", "RemoteDesktop"))

    def started(self):
        if self.bus is not None:
            self.env.update(self.bus.env)


# --- pictures -----------------------------------------------------------------


def parse_ppm(raw):
    """(width, height, rgb bytes) of a binary PPM."""
    fields = []
    at = 0
    while len(fields) < 4:
        while raw[at:at + 1].isspace():
            at += 1
        start = at
        while not raw[at:at + 1].isspace():
            at += 1
        fields.append(raw[start:at])
    width, height = int(fields[1]), int(fields[2])
    return width, height, raw[at + 1:at + 1 + width * height * 3]


def rgb_colours(shot, step=1):
    """The colours (3-byte strings) of every step-th pixel of an rgb shot."""
    data = shot[2]
    return {data[i:i + 3] for i in range(0, len(data) - 2, 3 * step)}
