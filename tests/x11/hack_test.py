#!/usr/bin/env python3
"""The saver as the X desktop starts it: into a window it is given (--root
with XSCREENSAVER_WINDOW, --window-id), into a window of its own
(--window), by the real X screen-saver daemon, and by the server's own
saver timer (--idle).

usage: hack_test.py CASE PROGRAM SHOTS_DIR

Each case runs on an Xvfb of its own (1024x768x24, -noreset), started on a
display that Xvfb picks and stopped by process id. Screenshots land in
SHOTS_DIR."""

import ctypes
import ctypes.util
import os
import pwd
import random
import resource
import shutil
import signal
import socket
import statistics
import struct
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import xtool  # noqa: E402
from saver_test import Saver, Server, check, fail  # noqa: E402

TITLE = "kjhkygk"
_x = xtool._x
_x.XGrabKeyboard.argtypes = [ctypes.c_void_p, xtool.Window, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_ulong]
_x.XUngrabKeyboard.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
_x.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, xtool.Window, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                   ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_ulong]
_x.XSendEvent.argtypes = [ctypes.c_void_p, xtool.Window, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
_xss = ctypes.CDLL(ctypes.util.find_library("Xss") or "libXss.so.1")
_xss.XScreenSaverSuspend.argtypes = [ctypes.c_void_p, ctypes.c_int]


class XScreenSaverInfo(ctypes.Structure):
    _fields_ = [("window", xtool.Window), ("state", ctypes.c_int), ("kind", ctypes.c_int),
                ("til_or_since", ctypes.c_ulong), ("idle", ctypes.c_ulong), ("eventMask", ctypes.c_ulong)]


_xss.XScreenSaverQueryInfo.argtypes = [ctypes.c_void_p, xtool.Window, ctypes.POINTER(XScreenSaverInfo)]


def saver_kind(x):
    """The server's saver as it runs now: (state, kind); kind 2 is an
    external saver (a client's window instead of the server's blanking)."""
    info = XScreenSaverInfo()
    _xss.XScreenSaverQueryInfo(x.d, x.root, ctypes.byref(info))
    return info.state, info.kind


class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", xtool.Window), ("message_type", xtool.Atom),
                ("format", ctypes.c_int), ("l", ctypes.c_long * 5)]


class XEvent(ctypes.Union):
    _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]


class OwnServer(Server):
    """An Xvfb on a display number of its own choosing, well away from the
    low numbers that servers picking the first free one race for: a client
    tries the abstract socket first, so a display whose lock file was
    taken over could lead a later client to another server."""

    def __init__(self):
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
            self.process = subprocess.Popen(["Xvfb", self.display, "-screen", "0", "1024x768x24", "-nolisten", "tcp",
                                             "-noreset"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            end = time.monotonic() + 10
            while self.process.poll() is None and time.monotonic() < end:
                if subprocess.run(["xdpyinfo"], env=dict(os.environ, DISPLAY=self.display),
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0:
                    return
                time.sleep(0.05)
            self.stop()
        fail("Xvfb did not start")


class Hack(Saver):
    """The program under test with settings of its own beside the display."""

    def __init__(self, program, args, display, popen=None, **settings):
        self.trace = tempfile.NamedTemporaryFile(prefix="jitterstrike-trace-", delete=False).name
        self.display = display
        self.env = dict(os.environ, DISPLAY=display, JITTERSTRIKE_BACKEND="x11", JITTERSTRIKE_TRACE=self.trace,
                        **settings)
        if "XSCREENSAVER_WINDOW" not in settings:
            self.env.pop("XSCREENSAVER_WINDOW", None)
        popen = dict(popen or {})
        popen.setdefault("stdin", subprocess.DEVNULL)
        if "owner" in popen:  # a program that runs as another user writes the trace
            owner = popen.pop("owner")
            os.chown(self.trace, owner, owner)
        self.process = subprocess.Popen([program] + args, env=self.env, **popen)


def ask_to_close(x, window):
    """What a window manager's close button does: WM_DELETE_WINDOW."""
    event = XEvent()
    event.xclient.type = 33  # ClientMessage
    event.xclient.window = window
    event.xclient.message_type = _x.XInternAtom(x.d, b"WM_PROTOCOLS", 0)
    event.xclient.format = 32
    event.xclient.l[0] = _x.XInternAtom(x.d, b"WM_DELETE_WINDOW", 0)
    _x.XSendEvent(x.d, window, 0, 0, ctypes.byref(event))
    x.sync()


def keyboard_free(x):
    """True when another client can take the keyboard: nobody grabs it."""
    free = _x.XGrabKeyboard(x.d, x.root, 0, 1, 1, 0) == 0
    if free:
        _x.XUngrabKeyboard(x.d, 0)
    x.sync()
    return free


def wait_child(x, pane, timeout=10.0):
    """Our saver window inside pane."""
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        found = [w for w in x.find_titled(TITLE, pane) if w != pane]
        if found:
            return found[0]
        time.sleep(0.05)
    return None


def wait_until(predicate, timeout):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        if predicate():
            return True
        time.sleep(0.05)
    return predicate()


def check_plays(x, window, shot_path, within=None):
    """The scene shows in window and moves between frames."""
    time.sleep(0.4)
    first = x.pixels(window)
    time.sleep(0.3)
    second = x.pixels(window)
    xtool.save_png(shot_path, second)
    check(len(xtool.colours(second)) > 1, "the window is a single colour (%s)" % shot_path)
    changed = xtool.changed_fraction(first, second)
    check(changed > 0, "the scene does not change between frames (%s)" % shot_path)
    return changed


def stop_timed(saver):
    """SIGTERM; the exit code and how long the exit took."""
    start = time.monotonic()
    saver.process.send_signal(signal.SIGTERM)
    code = saver.wait(10)
    return code, time.monotonic() - start


def check_survives_input(x, saver, pane):
    # The daemon owns the keyboard and the pointer: input closes nothing.
    saver.xdotool("mousemove", "--window", str(pane), "20", "20", "click", "1", "click", "3", "key", "Escape", "key", "b")
    check(saver.wait(0.6) is None, "input closed a saver that draws into a given window")


def case_root_env(program, shots, display):
    """--root into $XSCREENSAVER_WINDOW, hex and decimal; input closes
    nothing, nothing is grabbed, SIGTERM ends it with 0."""
    x = xtool.Display(display)
    try:
        for name, form in (("hex", "%#x"), ("decimal", "%d")):
            pane = x.create_window(60, 40, 400, 300, "daemon window")
            saver = Hack(program, ["--root"], display, XSCREENSAVER_WINDOW=form % pane)
            try:
                ours = wait_child(x, pane)
                check(ours is not None, "%s: no saver window inside the given window" % name)
                check(x.parent(ours) == pane, "%s: the saver window is not a child of the given window" % name)
                a = x.attributes(ours)
                check((a.x, a.y, a.width, a.height) == (0, 0, 400, 300),
                      "%s: the saver window is %dx%d+%d+%d" % (name, a.width, a.height, a.x, a.y))
                check_plays(x, ours, os.path.join(shots, "root-%s.png" % name))
                check(keyboard_free(x), "%s: the saver grabbed the keyboard" % name)
                check_survives_input(x, saver, pane)
                x.resize_window(pane, 300, 200)
                check(wait_until(lambda: (x.attributes(ours).width, x.attributes(ours).height) == (300, 200), 5),
                      "%s: the saver window did not follow the given window's size" % name)
                code, took = stop_timed(saver)
                print("%s: SIGTERM to exit %.1f ms" % (name, took * 1000))
                check(code == 0, "%s: SIGTERM ended it with %r" % (name, code))
                check(any("exit 0" in l for l in saver.trace_lines()), "%s: no exit in the trace" % name)
            finally:
                saver.stop()
                x.destroy_window(pane)
    finally:
        x.close()


def case_root_unset(program, shots, display):
    """--root without XSCREENSAVER_WINDOW: the root window itself, below
    every other window."""
    x = xtool.Display(display)
    other = x.create_window(100, 100, 200, 150, "another program")
    saver = Hack(program, ["--root"], display)
    try:
        ours = wait_child(x, x.root)
        check(ours is not None, "no saver window on the root")
        check(x.parent(ours) == x.root, "the saver window is not a child of the root")
        a = x.attributes(ours)
        root = x.attributes(x.root)
        check((a.x, a.y, a.width, a.height) == (0, 0, root.width, root.height),
              "the saver window is %dx%d+%d+%d on a %dx%d root" % (a.width, a.height, a.x, a.y, root.width, root.height))
        check(x.children(x.root).index(ours) < x.children(x.root).index(other),
              "the saver window is above the other program's window")
        check_plays(x, x.root, os.path.join(shots, "root-unset.png"))
        check(keyboard_free(x), "the saver grabbed the keyboard")
        # A click on the desktop still reaches the root, as a window manager's root menu needs.
        BUTTON_PRESS, BUTTON_PRESS_MASK = 4, 1 << 2
        _x.XSelectInput(x.d, x.root, BUTTON_PRESS_MASK)
        x.sync()
        saver.xdotool("mousemove", "600", "500", "click", "3")
        check(wait_until(lambda: any(e[0] == BUTTON_PRESS and e[1] == x.root for e in x.events()), 5),
              "a click on the desktop did not reach the root window")
        check(saver.alive(), "a click on the desktop ended the saver")
        code, took = stop_timed(saver)
        check(code == 0, "SIGTERM ended it with %r" % code)
    finally:
        saver.stop()
        x.destroy_window(other)
        x.close()


def case_window_id(program, shots, display):
    """-window-id / --window-id, hex and decimal; the window destroyed
    mid-run ends it with 0; SIGTERM's time to exit."""
    x = xtool.Display(display)
    times = []
    try:
        for option in ("-window-id", "--window-id"):
            for name, form in (("hex", "%#x"), ("decimal", "%d")):
                label = "%s %s" % (option, name)
                pane = x.create_window(30, 30, 320, 240, "settings panel")
                saver = Hack(program, [option, form % pane], display)
                try:
                    ours = wait_child(x, pane)
                    check(ours is not None, "%s: no saver window inside the pane" % label)
                    a = x.attributes(ours)
                    check((a.width, a.height) == (320, 240), "%s: the saver window is %dx%d" % (label, a.width, a.height))
                    check_plays(x, ours, os.path.join(shots, "window-id-%s-%s.png" % (option.strip("-"), name)))
                    check_survives_input(x, saver, pane)
                    if name == "hex":
                        x.destroy_window(pane)
                        pane = None
                        check(saver.wait(5) == 0, "%s: destroying the window did not end it with 0" % label)
                    else:
                        code, took = stop_timed(saver)
                        times.append(took)
                        check(code == 0, "%s: SIGTERM ended it with %r" % (label, code))
                finally:
                    saver.stop()
                    if pane:
                        x.destroy_window(pane)
        # A few more for the figure.
        for _ in range(4):
            pane = x.create_window(0, 0, 200, 150)
            saver = Hack(program, ["--window-id", str(pane)], display)
            try:
                check(wait_child(x, pane) is not None, "no saver window for the SIGTERM figure")
                time.sleep(0.3)
                code, took = stop_timed(saver)
                times.append(took)
                check(code == 0, "SIGTERM ended it with %r" % code)
            finally:
                saver.stop()
                x.destroy_window(pane)
        print("SIGTERM to exit over %d runs: median %.1f ms, max %.1f ms" %
              (len(times), statistics.median(times) * 1000, max(times) * 1000))
        # Generous: the figure is the measurement, this only catches a hang.
        check(max(times) < 2.0, "SIGTERM took %.3f s" % max(times))
    finally:
        x.close()


def find_host(x):
    return next(iter(x.find(lambda w: x.parent(w) == x.root and x.text(w, "WM_NAME") == "jitterstrike")), None)


def case_window(program, shots, display):
    """--window: an 800x600 top level with WM_DELETE_WINDOW; the scene
    inside follows its size; the close button ends it with 0."""
    x = xtool.Display(display)
    saver = Hack(program, ["--window"], display)
    try:
        check(wait_until(lambda: find_host(x) is not None, 10), "no window of its own appeared")
        host = find_host(x)
        a = x.attributes(host)
        check((a.width, a.height) == (800, 600), "the window is %dx%d" % (a.width, a.height))
        check(not a.override_redirect, "the window is not for the window manager to manage")
        protocols = x.prop(host, "WM_PROTOCOLS") or b""
        delete = _x.XInternAtom(x.d, b"WM_DELETE_WINDOW", 0)
        check(delete.to_bytes(8, "little") in protocols, "WM_DELETE_WINDOW is not among the window's protocols")
        ours = wait_child(x, host)
        check(ours is not None, "no saver window inside the window")
        check_plays(x, host, os.path.join(shots, "window.png"))
        check(keyboard_free(x), "the window grabbed the keyboard")
        x.resize_window(host, 640, 480)
        check(wait_until(lambda: (x.attributes(ours).width, x.attributes(ours).height) == (640, 480), 5),
              "the scene's window did not follow the window to 640x480")
        ask_to_close(x, host)
        check(saver.wait(5) == 0, "the close button did not end it with 0")
        check(find_host(x) is None, "the window stayed after the close")
    finally:
        saver.stop()
        x.close()


def case_unknown(program, shots, display):
    """Daemon options it does not know never give the settings box: a
    window of its own instead, and beside --window-id they change nothing."""
    x = xtool.Display(display)
    try:
        saver = Hack(program, ["--xyz", "-fps", "--delay", "5", "-visual", "default", "--no-shm"], display)
        try:
            check(wait_until(lambda: find_host(x) is not None, 10), "unknown options did not give a window of its own")
            check(not x.find_titled("設定"), "unknown options gave the settings box")
            ask_to_close(x, find_host(x))
            check(saver.wait(5) == 0, "the close did not end it with 0")
        finally:
            saver.stop()
        pane = x.create_window(0, 0, 300, 200)
        saver = Hack(program, ["-install", "--window-id", str(pane), "-mono", "--sync", "-pair", "--weird", "1"], display)
        try:
            ours = wait_child(x, pane)
            check(ours is not None, "options beside --window-id stopped it")
            check_plays(x, ours, os.path.join(shots, "unknown-options.png"))
            check(not x.find_titled("設定"), "options beside --window-id gave the settings box")
            code, _ = stop_timed(saver)
            check(code == 0, "SIGTERM ended it with %r" % code)
        finally:
            saver.stop()
            x.destroy_window(pane)
    finally:
        x.close()


def case_two(program, shots, display):
    """Two processes into two windows at once (one per monitor) both run,
    and a full saver still starts beside them."""
    x = xtool.Display(display)
    left = x.create_window(0, 0, 500, 380, "monitor 1")
    right = x.create_window(520, 0, 500, 380, "monitor 2")
    first = Hack(program, ["--window-id", str(left)], display)
    second = None
    full = None
    try:
        check(wait_child(x, left) is not None, "the first saver has no window")
        time.sleep(0.3)
        second = Hack(program, ["--root"], display, XSCREENSAVER_WINDOW="%#x" % right)
        check(wait_child(x, right) is not None, "the second saver has no window beside the first")
        check(first.alive() and second.alive(), "one of the two ended")
        before = x.pixels()
        time.sleep(0.3)
        after = x.pixels()
        xtool.save_png(os.path.join(shots, "two.png"), after)
        for name, (x0, x1) in (("first", (0, 500)), ("second", (520, 1020))):
            moved = sum(1 for ra, rb in zip(before[2][:380], after[2][:380]) for va, vb in zip(ra[x0:x1], rb[x0:x1])
                        if va != vb)
            check(moved > 0, "the %s scene stands still" % name)
        full = Hack(program, ["/s"], display)
        check(x.wait_titled(TITLE, 10, viewable=True) is not None and
              wait_until(lambda: any(x.parent(w) == x.root for w in x.find_titled(TITLE)), 10),
              "a full saver did not start beside them")
        check(full.alive(), "the full saver ended at start")
        full.xdotool("key", "Escape")
        check(full.wait(5) == 0, "Escape did not end the full saver")
        for saver in (first, second):
            code, _ = stop_timed(saver)
            check(code == 0, "SIGTERM ended one of the two with %r" % code)
    finally:
        for saver in (first, second, full):
            if saver:
                saver.stop()
        x.close()


def our_processes(path):
    """Process ids running this very file."""
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                if os.readlink("/proc/%s/exe" % entry) == path:
                    found.append(int(entry))
            except OSError:
                pass
    return found


def case_daemon(program, shots, display):
    """The real X screen-saver daemon, as an unprivileged user, with only
    our program (--root) in its list: -activate shows the scene within 2 s,
    -deactivate stops it with SIGTERM and it ends with 0."""
    nobody = pwd.getpwnam("nobody")
    base = tempfile.mkdtemp(prefix="jitterstrike-daemon-")
    os.chmod(base, 0o755)
    # The build tree need not be open to that user: a copy of its own.
    copy = os.path.join(base, "jitterstrike")
    shutil.copy(program, copy)
    os.chmod(copy, 0o755)
    home = os.path.join(base, "home")
    os.mkdir(home)
    trace = os.path.join(home, "trace")
    with open(os.path.join(home, ".xscreensaver"), "w") as f:
        f.write("mode: one\nselected: 0\nlock: False\nsplash: False\nfade: False\nunfade: False\n"
                "timeout: 0:30:00\ncycle: 0:30:00\n")
        # The list as the README shows it, a name in quotes before the command.
        f.write('programs: \\\n\t"Jitterstrike" JITTERSTRIKE_BACKEND=x11 JITTERSTRIKE_TRACE=%s %s --root \\n\\\n'
                % (trace, copy))
    for path in (home, os.path.join(home, ".xscreensaver")):
        os.chown(path, nobody.pw_uid, nobody.pw_gid)
    log = open(os.path.join(base, "daemon.log"), "w")
    daemon = subprocess.Popen(
        ["setpriv", "--reuid=%d" % nobody.pw_uid, "--regid=%d" % nobody.pw_gid, "--clear-groups",
         "env", "-i", "PATH=/usr/bin:/bin", "HOME=" + home, "USER=nobody", "LOGNAME=nobody", "DISPLAY=" + display,
         "xscreensaver", "-verbose"], stdout=log, stderr=subprocess.STDOUT)
    env = dict(os.environ, DISPLAY=display)
    x = xtool.Display(display)

    def command(*args):
        return subprocess.run(["xscreensaver-command"] + list(args), env=env, capture_output=True, text=True,
                              timeout=10).returncode

    try:
        check(wait_until(lambda: command("-version") == 0, 10), "the daemon did not answer")
        start = time.monotonic()
        check(command("-activate") == 0, "xscreensaver-command -activate failed")
        ours = None
        while ours is None and time.monotonic() - start < 2.0:
            ours = next(iter(x.find_titled(TITLE)), None)
            time.sleep(0.02)
        check(ours is not None, "no saver window 2 s after -activate")
        check(wait_until(lambda: x.attributes(ours) and x.attributes(ours).map_state == xtool.IS_VIEWABLE, 2.0 - (time.monotonic() - start)),
              "the saver window is not shown 2 s after -activate")
        first = x.pixels()
        time.sleep(0.1)
        second = x.pixels()
        print("scene up %.2f s after -activate" % (time.monotonic() - start))
        xtool.save_png(os.path.join(shots, "daemon.png"), second)
        check(len(xtool.colours(second)) > 1, "the screen is a single colour under the daemon")
        check(xtool.changed_fraction(first, second) > 0, "the scene does not change under the daemon")
        check(time.monotonic() - start < 2.5, "the scene took %.2f s" % (time.monotonic() - start))
        running = our_processes(copy)
        check(len(running) == 1, "%d of our processes run under the daemon" % len(running))
        check(command("-deactivate") == 0, "xscreensaver-command -deactivate failed")
        check(wait_until(lambda: not our_processes(copy), 5), "our program is still running after -deactivate")
        lines = open(trace, errors="replace").read().splitlines()
        check(any("stop signal" in l for l in lines), "our program got no SIGTERM:\n" + "\n".join(lines[-10:]))
        check(any(l.split()[1:] in (["exit", "0"], ["exit", "0", "(stop", "signal", "pending)"]) for l in lines),
              "our program did not end with 0:\n" + "\n".join(lines[-10:]))
    finally:
        x.close()
        if daemon.poll() is None:
            daemon.terminate()
            try:
                daemon.wait(10)
            except subprocess.TimeoutExpired:
                daemon.kill()
                daemon.wait()
        log.close()
        for pid in our_processes(copy):
            os.kill(pid, signal.SIGKILL)
        if daemon.returncode not in (0, -signal.SIGTERM):
            print(open(os.path.join(base, "daemon.log")).read()[-3000:])
        shutil.rmtree(base, ignore_errors=True)


def screen_saver_settings(display):
    """xset q's timeout and cycle."""
    out = subprocess.run(["xset", "q"], env=dict(os.environ, DISPLAY=display), capture_output=True, text=True).stdout
    for line in out.splitlines():
        words = line.split()
        if words[:1] == ["timeout:"]:
            return int(words[1]), int(words[3])
    fail("xset q shows no saver timeout:\n" + out)


class IdleTrace:
    """The watcher's and its savers' shared trace, read as a story: the
    watcher's own lines carry the stamp 0 (it has no window system), its
    savers' lines their clock. While the server's saver is on, a query of
    the root's children does not list the windows above the server's own
    saver window, so the savers are followed here and on the screen."""

    def __init__(self, watcher):
        self.watcher = watcher

    def state(self):
        started = ended = 0
        shown = False
        for line in self.watcher.trace_lines():
            words = line.split()
            if words[1:3] == ["idle:", "saver"] and words[4:5] == ["started"]:
                started += 1
                shown = False
            elif words[1:3] == ["idle:", "saver"] and words[4:5] == ["ended"]:
                ended += 1
            elif words[0] != "0" and words[1:2] == ["show"] and words[3:4] == ["1"]:
                shown = True
            elif words[0] != "0" and words[1:2] == ["exit"]:
                shown = False
        return started, ended, shown

    def saver_up(self):
        started, ended, shown = self.state()
        return started > ended and shown

    def lines(self, what):
        return [l for l in self.watcher.trace_lines() if what in l]


DESKTOP = 0x2050A0


def desktop_share(x):
    """How much of the screen shows the desktop (a window of one colour
    that the test puts under everything)."""
    shot = x.pixels()
    counts = xtool.colours(shot)
    return counts.get(DESKTOP, 0) / float(shot[0] * shot[1]), shot


def case_idle(program, shots, display):
    """--idle on the server's own timer (xset s 2 0): the full game after
    2 s without input, a key closes it, 2 s later it comes again; nothing
    starts while a client suspends the saver; SIGTERM restores xset q's
    values and exits 0, leaving a running saver to close on input."""
    env = dict(os.environ, DISPLAY=display)
    subprocess.run(["xset", "s", "2", "0"], env=env, check=True)
    check(screen_saver_settings(display) == (2, 0), "xset s 2 0 did not take")
    x = xtool.Display(display)
    desktop = _x.XCreateSimpleWindow(x.d, x.root, 0, 0, 1024, 768, 0, 0, DESKTOP)
    _x.XMapWindow(x.d, desktop)
    x.sync()
    watcher = Hack(program, ["--idle"], display)
    story = IdleTrace(watcher)

    def covered():
        share, shot = desktop_share(x)
        return share < 0.01, shot

    try:
        start = time.monotonic()
        check(wait_until(lambda: story.lines("idle watcher on x11"), 5), "the watcher did not start")
        # A second watcher finds the server's saver taken and leaves.
        second = Hack(program, ["--idle"], display)
        try:
            check(second.wait(5) == 1, "a second watcher did not end with 1 (nothing to watch)")
            check(not any("started" in l for l in second.trace_lines()), "a second watcher started a saver")
        finally:
            second.stop()
        check(wait_until(story.saver_up, 8), "no full saver 8 s into --idle:\n" +
              "\n".join(l for l in watcher.trace_lines() if " tick " not in l))
        print("the full saver came %.2f s after --idle started (timeout 2 s)" % (time.monotonic() - start))
        time.sleep(0.4)
        full, shot = covered()
        xtool.save_png(os.path.join(shots, "idle.png"), shot)
        check(full, "the idle saver does not cover the screen (%.3f desktop)" % desktop_share(x)[0])
        check(len(xtool.colours(shot)) > 1, "the idle saver's screen is a single colour")
        created = story.lines(" create ")
        check(created and "exstyle=0x8" in created[-1] and "rect=0,0,1024,768" in created[-1],
              "the idle saver is not the full-screen topmost window: %r" % created)
        check(watcher.alive(), "the watcher ended")
        # The server did not blank by itself: its saver is the watcher's.
        check(saver_kind(x) == (1, 2), "the server's saver is (state, kind) %r, not on and external" % (saver_kind(x),))

        watcher.xdotool("key", "x")
        check(wait_until(lambda: story.state()[1] == 1, 5), "a key did not close the idle saver")
        gone = time.monotonic()
        check(story.lines("ended 0"), "the first saver did not end with 0")
        check(desktop_share(x)[0] > 0.99, "the desktop did not come back after the key")
        check(wait_until(story.saver_up, 8), "the saver did not come again")
        print("and again %.2f s after the key" % (time.monotonic() - gone))
        time.sleep(0.3)
        check(covered()[0], "the second saver does not cover the screen")
        watcher.xdotool("key", "x")
        check(wait_until(lambda: story.state()[1] == 2, 5), "a key did not close the second saver")

        # A video player's suspend: nothing starts while it holds.
        player = xtool.Display(display)
        _xss.XScreenSaverSuspend(player.d, 1)
        player.sync()
        check(not wait_until(lambda: story.state()[0] > 2, 4.5), "a saver started while suspended")
        check(desktop_share(x)[0] > 0.99, "something covered the desktop while suspended")
        _xss.XScreenSaverSuspend(player.d, 0)
        player.sync()
        check(wait_until(story.saver_up, 8), "no saver after the suspend ended")
        player.close()

        # Stopped while a saver runs: the settings are the server's again,
        # and the saver closes on input as usual.
        check(screen_saver_settings(display) == (2, 0), "the watcher changed xset q without --timeout")
        code, took = stop_timed(watcher)
        check(code == 0, "SIGTERM ended the watcher with %r" % code)
        print("watcher: SIGTERM to exit %.1f ms" % (took * 1000))
        check(story.lines("stopped while saver"), "the watcher did not see its saver running at the stop")
        time.sleep(0.3)
        check(covered()[0], "the running saver went with the watcher")
        subprocess.run(["xdotool", "key", "x"], env=env, check=True)
        check(wait_until(lambda: desktop_share(x)[0] > 0.99, 5), "a key did not close the saver after the watcher ended")
        check(wait_until(lambda: any(l.split()[0] != "0" and l.split()[1:] == ["exit", "0"]
                                     for l in story.lines(" exit ")[-1:]), 5),
              "the saver left running did not end with 0")
    finally:
        watcher.stop()

    # Its own timeout: set while it watches, the server's own after SIGTERM.
    watcher = Hack(program, ["--idle", "--timeout", "7"], display)
    try:
        check(wait_until(lambda: screen_saver_settings(display) == (7, 0), 5), "--timeout 7 did not reach xset q")
        code, took = stop_timed(watcher)
        check(code == 0, "SIGTERM ended the watcher with %r" % code)
        check(screen_saver_settings(display) == (2, 0),
              "xset q after SIGTERM: %r, before the watcher (2, 0)" % (screen_saver_settings(display),))
    finally:
        watcher.stop()
        x.close()


def start_idle_at_state(display, timeout=None):
    """xset s TIMEOUT 0 when given; the settings then."""
    if timeout is not None:
        subprocess.run(["xset", "s", str(timeout), "0"], env=dict(os.environ, DISPLAY=display), check=True)
    return screen_saver_settings(display)


def case_idle_settings(program, shots, display):
    """Only what is still ours goes back: a --timeout watcher stopped after
    the user's own xset s leaves the user's values. Of two watchers started
    together the loser touches nothing: one held by a proxy just before it
    registers while the other starts and sets its timeout (the order that
    lost the winner's timeout), then again two started at once, a few
    times. Their stops give back the server's values."""
    start_idle_at_state(display, 600)
    watcher = Hack(program, ["--idle", "--timeout", "7"], display)
    try:
        check(wait_until(lambda: screen_saver_settings(display) == (7, 0), 5), "--timeout 7 did not reach xset q")
        subprocess.run(["xset", "s", "120", "30"], env=dict(os.environ, DISPLAY=display), check=True)
        code, _ = stop_timed(watcher)
        check(code == 0, "SIGTERM ended the watcher with %r" % code)
        check(screen_saver_settings(display) == (120, 30),
              "the user's xset s 120 30 became %r when the watcher stopped" % (screen_saver_settings(display),))
    finally:
        watcher.stop()

    start_idle_at_state(display, 600)
    proxy = HoldingProxy(display, saver_request_opcode(display), 3)  # MIT-SCREEN-SAVER SetAttributes
    loser = winner = None
    try:
        loser = Hack(program, ["--idle", "--timeout", "7"], proxy.display)
        check(proxy.held.wait(10), "the first watcher never asked to be the server's saver")
        winner = Hack(program, ["--idle", "--timeout", "9"], display)
        check(wait_until(lambda: screen_saver_settings(display) == (9, 0), 5), "--timeout 9 did not reach xset q")
        proxy.release()
        check(loser.wait(5) == 1, "the watcher that lost did not end with 1")
        check(screen_saver_settings(display) == (9, 0),
              "the loser left xset q at %r while the winner with 9 runs" % (screen_saver_settings(display),))
        check(stop_timed(winner)[0] == 0, "SIGTERM did not end the winner with 0")
        check(screen_saver_settings(display) == (600, 0),
              "after both: xset q %r, before them (600, 0)" % (screen_saver_settings(display),))
    finally:
        for w in (loser, winner):
            if w:
                w.stop()
        proxy.close()

    for attempt in range(5):
        pair = [Hack(program, ["--idle", "--timeout", "7"], display) for _ in range(2)]
        try:
            codes = [w.wait(3) for w in pair]
            check(sorted(codes, key=str) == [1, None], "try %d: two watchers ended with %r" % (attempt, codes))
            check(screen_saver_settings(display) == (7, 0),
                  "try %d: xset q %r while the winner runs" % (attempt, screen_saver_settings(display)))
            running = [w for w in pair if w.alive()][0]
            check(stop_timed(running)[0] == 0, "try %d: SIGTERM did not end the winner with 0" % attempt)
            check(screen_saver_settings(display) == (600, 0),
                  "try %d: xset q %r after the winner" % (attempt, screen_saver_settings(display)))
        finally:
            for w in pair:
                w.stop()


def close_standard_descriptors():
    for fd in (0, 1, 2):
        os.close(fd)


def close_saver(watcher, story, count):
    """A key ends the idle saver: the count-th saver of the story ended with 0."""
    watcher.xdotool("key", "x")
    check(wait_until(lambda: story.state()[1] == count, 5), "a key did not close saver %d" % count)
    ended = [l for l in story.lines("idle: saver ") if l.split()[4:5] == ["ended"]]
    check(ended[count - 1].endswith(" ended 0"), "saver %d did not end with 0: %s" % (count, ended[count - 1]))


def case_idle_start(program, shots, display):
    """What keeps the watcher from starting its saver: started with all
    three standard descriptors closed, it still watches, starts the saver
    and stops on SIGTERM (its message about the timer goes nowhere, not
    into the display connection). Its program file removed and then
    replaced by another program while it waits: each spell still starts
    this program. Under a process limit that refuses every new process
    (RLIMIT_NPROC as an unprivileged user) it says so on standard error on
    each spell and lets the server blank by itself; once the limit is
    raised the saver starts and the watcher is the server's saver again."""
    base = tempfile.mkdtemp(prefix="jitterstrike-idle-")
    os.chmod(base, 0o755)
    x = xtool.Display(display)
    try:
        start_idle_at_state(display, 0)
        watcher = Hack(program, ["--idle"], display, popen={"stdout": subprocess.DEVNULL, "stderr": subprocess.DEVNULL,
                                                              "preexec_fn": close_standard_descriptors})
        story = IdleTrace(watcher)
        try:
            check(wait_until(lambda: story.lines("idle watcher on x11"), 5),
                  "with standard descriptors closed the watcher did not start")
            check(saver_kind(x)[1] == 2 or wait_until(lambda: saver_kind(x)[0] == 0, 1), "no saver state")
            start_idle_at_state(display, 2)
            check(wait_until(story.saver_up, 8), "with standard descriptors closed no saver came")
            close_saver(watcher, story, 1)
            code, _ = stop_timed(watcher)
            check(code == 0, "with standard descriptors closed SIGTERM ended the watcher with %r" % code)
        finally:
            stop_savers(story)
            watcher.stop()

        copy = os.path.join(base, "jitterstrike")
        shutil.copy(program, copy)
        marker = os.path.join(base, "replacement-ran")
        watcher = Hack(copy, ["--idle"], display)
        story = IdleTrace(watcher)
        try:
            check(wait_until(lambda: story.lines("idle watcher on x11"), 5), "the copied watcher did not start")
            os.unlink(copy)
            check(wait_until(story.saver_up, 8), "no saver came after the program file was removed:\n" +
                  "\n".join(story.lines("idle")))
            close_saver(watcher, story, 1)
            with open(copy, "w") as f:
                f.write("#!/bin/sh\necho ran > %s\n" % marker)
            os.chmod(copy, 0o755)
            check(wait_until(story.saver_up, 8), "no saver came after the program file was replaced")
            check(not os.path.exists(marker), "the watcher started the file that replaced its program")
            close_saver(watcher, story, 2)
            check(stop_timed(watcher)[0] == 0, "SIGTERM did not end the watcher with 0")
        finally:
            stop_savers(story)
            watcher.stop()
            if os.path.exists(copy):
                os.unlink(copy)

        shutil.copy(program, copy)
        user = random.randint(70000, 79999)
        hard = resource.getrlimit(resource.RLIMIT_NPROC)[1]
        hard = 4096 if hard == resource.RLIM_INFINITY else hard
        errors = os.path.join(base, "stderr")
        with open(errors, "w") as err:
            watcher = Hack("setpriv", ["--reuid=%d" % user, "--regid=%d" % user, "--clear-groups",
                                       "prlimit", "--nproc=1:", "--", copy, "--idle"], display, popen={"stderr": err, "owner": user})
        story = IdleTrace(watcher)

        def said():
            with open(errors) as f:
                return [l for l in f.read().splitlines() if "cannot start the saver" in l]
        try:
            check(wait_until(lambda: story.lines("idle watcher on x11"), 5), "the limited watcher did not start")
            check(wait_until(lambda: len(said()) == 1, 8), "no word on standard error that the saver cannot start")
            print("stderr: " + said()[0])
            check("blanks the screen by itself" in said()[0], "the message does not say the server blanks")
            check(story.state()[0] == 0, "a saver started under the process limit")
            watcher.xdotool("key", "x")
            check(wait_until(lambda: saver_kind(x)[0] == 0, 3), "the server's saver did not go off on a key")
            check(wait_until(lambda: saver_kind(x)[0] == 1, 8), "the server's timer did not fire again")
            check(saver_kind(x)[1] != 2, "while no saver can start the server still waits for an external saver")
            check(wait_until(lambda: len(said()) == 2, 5), "the second spell's failure was not told")
            # As that user: root may lack the right to change another's limits.
            subprocess.run(["setpriv", "--reuid=%d" % user, "--regid=%d" % user, "--clear-groups",
                            "prlimit", "--pid", str(watcher.process.pid), "--nproc=%d:" % hard], check=True)
            watcher.xdotool("key", "x")
            check(wait_until(story.saver_up, 8), "no saver once the process limit was raised")
            close_saver(watcher, story, 1)
            check(wait_until(story.saver_up, 8), "no saver on the spell after")
            check(saver_kind(x) == (1, 2), "the watcher is not the server's saver again: %r" % (saver_kind(x),))
            close_saver(watcher, story, 2)
            check(stop_timed(watcher)[0] == 0, "SIGTERM did not end the limited watcher with 0")
        finally:
            stop_savers(story)
            watcher.stop()
    finally:
        x.close()
        shutil.rmtree(base, ignore_errors=True)


def saver_pids(story):
    return [int(l.split()[3]) for l in story.lines("idle: saver ") if l.split()[4:5] == ["started"]]


def stop_savers(story):
    """Kills the watcher's savers that are left (a failed check can leave
    one running, or stopped), each checked to be ours by its trace."""
    for pid in saver_pids(story):
        try:
            with open("/proc/%d/environ" % pid, "rb") as f:
                ours = ("JITTERSTRIKE_TRACE=" + story.watcher.trace).encode() in f.read().split(b"\0")
            if ours:
                os.kill(pid, signal.SIGKILL)
        except OSError:
            pass


def case_idle_hung(program, shots, display):
    """A saver that is played is not taken for hung: game keys for longer
    than the watcher's patience keep it. A saver stopped with SIGSTOP (it
    keeps its grabs and answers nothing) while the user keeps pressing
    keys is ended by the watcher: SIGTERM, which a stopped process never
    acts on, then SIGKILL. The keyboard is free again, and the next idle
    spell starts a saver as before."""
    start_idle_at_state(display, 2)
    x = xtool.Display(display)
    watcher = Hack(program, ["--idle"], display)
    story = IdleTrace(watcher)
    try:
        check(wait_until(story.saver_up, 8), "no saver came")
        end = time.monotonic() + 6
        while time.monotonic() < end:
            watcher.xdotool("key", "Left")
            time.sleep(0.3)
        check(story.state()[1] == 0, "the watcher ended a saver that was being played:\n" +
              "\n".join(story.lines("idle")))
        pid = saver_pids(story)[0]
        os.kill(pid, signal.SIGSTOP)
        stopped = time.monotonic()
        while story.state()[1] == 0 and time.monotonic() < stopped + 15:
            watcher.xdotool("key", "x")
            time.sleep(0.5)
        took = time.monotonic() - stopped
        check(story.state()[1] == 1, "the watcher did not end its stopped saver:\n" + "\n".join(story.lines("idle")))
        print("the stopped saver was ended %.1f s after it stopped" % took)
        check(story.lines("hung, terminated") and story.lines("killed"), "not SIGTERM and then SIGKILL:\n" +
              "\n".join(story.lines("idle")))
        check(story.lines("ended 137"), "the stopped saver did not end by SIGKILL")
        check(keyboard_free(x), "the keyboard is still grabbed after the stopped saver ended")
        check(wait_until(story.saver_up, 8), "no saver on the next idle spell")
        close_saver(watcher, story, 2)
        check(stop_timed(watcher)[0] == 0, "SIGTERM did not end the watcher with 0")
    finally:
        stop_savers(story)
        watcher.stop()
        x.close()


def saver_request_opcode(display):
    x = xtool.Display(display)
    try:
        major, event, error = ctypes.c_int(), ctypes.c_int(), ctypes.c_int()
        _x.XQueryExtension.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.POINTER(ctypes.c_int),
                                       ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int)]
        check(_x.XQueryExtension(x.d, b"MIT-SCREEN-SAVER", ctypes.byref(major), ctypes.byref(event),
                                 ctypes.byref(error)), "no MIT-SCREEN-SAVER")
        return major.value
    finally:
        x.close()


class HoldingProxy:
    """A display of its own (an abstract socket, so nothing is left in
    /tmp) that passes one client's requests to the real server and holds
    them, from the first request with the given extension opcode and minor
    code on, until release(): a client stopped at an exact point of its
    conversation with the server."""

    def __init__(self, display, major, minor):
        self.major, self.minor = major, minor
        self.target = "\0/tmp/.X11-unix/X" + display.lstrip(":").split(".")[0]
        self.held = threading.Event()
        self.go = threading.Event()
        self.listener = socket.socket(socket.AF_UNIX)
        for _ in range(50):
            number = random.randint(900, 999)
            try:
                self.listener.bind("\0/tmp/.X11-unix/X%d" % number)
                break
            except OSError:
                continue
        else:
            fail("no free display number for the proxy")
        self.display = ":%d" % number
        self.listener.listen(1)
        self.sockets = [self.listener]
        threading.Thread(target=self.serve, daemon=True).start()

    def serve(self):
        try:
            client, _ = self.listener.accept()
        except OSError:
            return
        server = socket.socket(socket.AF_UNIX)
        server.connect(self.target)
        self.sockets += [client, server]
        threading.Thread(target=self.pipe, args=(server, client), daemon=True).start()
        self.requests(client, server)

    def pipe(self, source, sink):
        try:
            while True:
                data = source.recv(65536)
                if not data:
                    break
                sink.sendall(data)
        except OSError:
            pass
        finally:
            try:
                sink.shutdown(socket.SHUT_WR)
            except OSError:
                pass

    def requests(self, client, server):
        def read(n):
            data = b""
            while len(data) < n:
                chunk = client.recv(n - len(data))
                if not chunk:
                    raise EOFError
                data += chunk
            return data
        try:
            setup = read(12)
            order = "<" if setup[0:1] == b"l" else ">"
            name, data = struct.unpack(order + "HH", setup[6:10])
            server.sendall(setup + read((name + 3) // 4 * 4 + (data + 3) // 4 * 4))
            while True:
                head = read(4)
                length = struct.unpack(order + "H", head[2:4])[0]
                if length == 0:  # BIG-REQUESTS: the length follows
                    extra = read(4)
                    head += extra
                    length = struct.unpack(order + "I", extra)[0] - 1
                body = read(length * 4 - 4)
                if head[0] == self.major and head[1] == self.minor and not self.go.is_set():
                    self.held.set()
                    self.go.wait()
                server.sendall(head + body)
        except (EOFError, OSError):
            pass
        finally:
            try:
                server.shutdown(socket.SHUT_WR)
            except OSError:
                pass

    def release(self):
        self.go.set()

    def close(self):
        self.go.set()
        for s in self.sockets:
            try:
                s.close()
            except OSError:
                pass


CASES = {
    "root-env": case_root_env,
    "root-unset": case_root_unset,
    "window-id": case_window_id,
    "window": case_window,
    "unknown": case_unknown,
    "two": case_two,
    "daemon": case_daemon,
    "idle": case_idle,
    "idle-settings": case_idle_settings,
    "idle-start": case_idle_start,
    "idle-hung": case_idle_hung,
}

if __name__ == "__main__":
    if len(sys.argv) != 4 or sys.argv[1] not in CASES:
        print(__doc__)
        sys.exit(2)
    os.makedirs(sys.argv[3], exist_ok=True)
    server = OwnServer()
    try:
        CASES[sys.argv[1]](sys.argv[2], sys.argv[3], server.display)
    finally:
        server.stop()
    print("ok")
