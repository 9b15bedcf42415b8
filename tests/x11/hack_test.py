#!/usr/bin/env python3
"""The saver as the X desktop starts it: into a window it is given (--root
with XSCREENSAVER_WINDOW, --window-id), into a window of its own
(--window), by the real X screen-saver daemon, and by the server's own
saver timer (--idle).

usage: hack_test.py CASE PROGRAM SHOTS_DIR

Each case runs on an Xvfb of its own (1024x768x24, -noreset), started on a
display that Xvfb picks and stopped by process id. Screenshots land in
SHOTS_DIR. The bus-* cases add a session bus of their own with stand-ins of
GNOME's services and of players (tests/dbus/stand_in.py, which needs
python3-dbus and python3-gi)."""

import contextlib
import ctypes
import ctypes.util
import os
import random
import resource
import shutil
import signal
import socket
import statistics
import struct
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import display  # noqa: E402
import session_bus  # noqa: E402
import xtool  # noqa: E402
from display import check, fail, wait_for as wait_until  # noqa: E402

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


def check_fills(x, window, old, label, shot_path):
    """After window grew from old (width, height): the scene covers all of
    it. What lies outside the old size is either the scene's background (a
    white one) or, over a black one, shows the scene's lines; an unpainted
    area stays black. Where the lines fall is the scene's chance: the
    spiral keeps its size until it is drawn anew (one frame in 500, 33 ms
    apart) and the craft may stay inside the old size, so a black scene
    can show nothing out there for many seconds (once in about a hundred
    runs for longer than 3), and is given a minute."""
    width, height = x.size(window)
    start = time.monotonic()
    while True:
        shot = x.pixels(window)
        rows = shot[2]
        inside = xtool.colours((old[0], old[1], [r[:old[0]] for r in rows[:old[1]]]))
        background = max(inside, key=inside.get)
        outside = {}
        for y, row in enumerate(rows):
            for v in (row if y >= old[1] else row[old[0]:]):
                outside[v] = outside.get(v, 0) + 1
        if background != 0 and max(outside, key=outside.get) == background and outside.get(0, 0) < 0.2 * sum(outside.values()):
            break
        if background == 0 and any(v != 0 for v in outside):
            break
        if time.monotonic() > start + (3 if background != 0 else 60):
            xtool.save_png(shot_path, shot)
            fail("%s: the window grew to %dx%d and the part outside %dx%d shows no scene (%s)"
                 % (label, width, height, old[0], old[1], shot_path))
        time.sleep(0.1)
    xtool.save_png(shot_path, shot)


def check_survives_input(server, saver, pane):
    # The daemon owns the keyboard and the pointer: input closes nothing.
    server.xdotool("mousemove", "--window", str(pane), "20", "20", "click", "1", "click", "3", "key", "Escape", "key",
                   "b")
    check(saver.wait(0.6) is None, "input closed a saver that draws into a given window")


def case_root_env(program, shots, server):
    """--root into $XSCREENSAVER_WINDOW, hex and decimal; input closes
    nothing, nothing is grabbed, SIGTERM ends it with 0."""
    with xtool.Display(server.display) as x:
        for name, form in (("hex", "%#x"), ("decimal", "%d")):
            pane = x.create_window(60, 40, 400, 300, "daemon window")
            try:
                with server.program(program, ["--root"], XSCREENSAVER_WINDOW=form % pane) as saver:
                    ours = x.wait_child(TITLE, pane)
                    check(ours is not None, "%s: no saver window inside the given window" % name)
                    check(x.parent(ours) == pane, "%s: the saver window is not a child of the given window" % name)
                    a = x.attributes(ours)
                    check((a.x, a.y, a.width, a.height) == (0, 0, 400, 300),
                          "%s: the saver window is %dx%d+%d+%d" % (name, a.width, a.height, a.x, a.y))
                    check_plays(x, ours, os.path.join(shots, "root-%s.png" % name))
                    check(keyboard_free(x), "%s: the saver grabbed the keyboard" % name)
                    check_survives_input(server, saver, pane)
                    x.resize_window(pane, 300, 200)
                    check(wait_until(lambda: x.size(ours) == (300, 200), 5),
                          "%s: the saver window did not follow the given window's size" % name)
                    code, took = saver.stop_timed()
                    print("%s: SIGTERM to exit %.1f ms" % (name, took * 1000))
                    check(code == 0, "%s: SIGTERM ended it with %r" % (name, code))
                    check(any("exit 0" in l for l in saver.trace_lines()), "%s: no exit in the trace" % name)
            finally:
                x.destroy_window(pane)


def case_root_unset(program, shots, server):
    """--root without XSCREENSAVER_WINDOW: the root window itself, below
    every other window."""
    with xtool.Display(server.display) as x:
        other = x.create_window(100, 100, 200, 150, "another program")
        with server.program(program, ["--root"]) as saver:
            ours = x.wait_child(TITLE, x.root)
            check(ours is not None, "no saver window on the root")
            check(x.parent(ours) == x.root, "the saver window is not a child of the root")
            a = x.attributes(ours)
            root = x.attributes(x.root)
            check((a.x, a.y, a.width, a.height) == (0, 0, root.width, root.height),
                  "the saver window is %dx%d+%d+%d on a %dx%d root" % (a.width, a.height, a.x, a.y, root.width,
                                                                       root.height))
            check(x.children(x.root).index(ours) < x.children(x.root).index(other),
                  "the saver window is above the other program's window")
            check_plays(x, x.root, os.path.join(shots, "root-unset.png"))
            check(keyboard_free(x), "the saver grabbed the keyboard")
            # A click on the desktop still reaches the root, as a window manager's root menu needs.
            BUTTON_PRESS, BUTTON_PRESS_MASK = 4, 1 << 2
            _x.XSelectInput(x.d, x.root, BUTTON_PRESS_MASK)
            x.sync()
            server.xdotool("mousemove", "600", "500", "click", "3")
            check(wait_until(lambda: any(e[0] == BUTTON_PRESS and e[1] == x.root for e in x.events()), 5),
                  "a click on the desktop did not reach the root window")
            check(saver.alive(), "a click on the desktop ended the saver")
            code, took = saver.stop_timed()
            check(code == 0, "SIGTERM ended it with %r" % code)
        x.destroy_window(other)


def case_window_id(program, shots, server):
    """-window-id / --window-id, hex and decimal; the window destroyed
    mid-run ends it with 0; SIGTERM's time to exit."""
    times = []
    with xtool.Display(server.display) as x:
        for option in ("-window-id", "--window-id"):
            for name, form in (("hex", "%#x"), ("decimal", "%d")):
                label = "%s %s" % (option, name)
                pane = x.create_window(30, 30, 320, 240, "settings panel")
                try:
                    with server.program(program, [option, form % pane]) as saver:
                        ours = x.wait_child(TITLE, pane)
                        check(ours is not None, "%s: no saver window inside the pane" % label)
                        check(x.size(ours) == (320, 240), "%s: the saver window is %dx%d" % ((label,) + x.size(ours)))
                        check_plays(x, ours, os.path.join(shots, "window-id-%s-%s.png" % (option.strip("-"), name)))
                        check_survives_input(server, saver, pane)
                        if option == "--window-id" and name == "hex":
                            # The panel widens: the scene takes its new size.
                            x.resize_window(pane, 560, 400)
                            check(wait_until(lambda: x.size(ours) == (560, 400), 5),
                                  "%s: the saver window did not follow the pane to 560x400" % label)
                            check_fills(x, ours, (320, 240), label, os.path.join(shots, "window-id-grown.png"))
                        if name == "hex":
                            x.destroy_window(pane)
                            pane = None
                            check(saver.wait(5) == 0, "%s: destroying the window did not end it with 0" % label)
                        else:
                            code, took = saver.stop_timed()
                            times.append(took)
                            check(code == 0, "%s: SIGTERM ended it with %r" % (label, code))
                finally:
                    if pane:
                        x.destroy_window(pane)
        # A few more for the figure.
        for _ in range(4):
            pane = x.create_window(0, 0, 200, 150)
            try:
                with server.program(program, ["--window-id", str(pane)]) as saver:
                    check(x.wait_child(TITLE, pane) is not None, "no saver window for the SIGTERM figure")
                    time.sleep(0.3)
                    code, took = saver.stop_timed()
                    times.append(took)
                    check(code == 0, "SIGTERM ended it with %r" % code)
            finally:
                x.destroy_window(pane)
        print("SIGTERM to exit over %d runs: median %.1f ms, max %.1f ms" %
              (len(times), statistics.median(times) * 1000, max(times) * 1000))
        # Generous: the figure is the measurement, this only catches a hang.
        check(max(times) < 2.0, "SIGTERM took %.3f s" % max(times))


def find_host(x):
    return next(iter(x.find(lambda w: x.parent(w) == x.root and x.text(w, "WM_NAME") == "jitterstrike")), None)


def check_icon(value):
    """_NET_WM_ICON holds the program's icon: 32 x 32, the pixels of the
    picture resources/make_icon.py draws (0xAARRGGBB in 32-bit items,
    which Xlib hands over as longs)."""
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "resources"))
    sys.dont_write_bytecode = True  # nothing of the test lands in the tree
    import make_icon
    check(value is not None, "the window has no _NET_WM_ICON")
    items = [int.from_bytes(value[i:i + 8], "little") & 0xFFFFFFFF for i in range(0, len(value), 8)]
    check(items[:2] == [32, 32], "the icon is %r, not 32 x 32" % items[:2])
    wanted = make_icon.argb(make_icon.draw(), make_icon.palette())
    check(len(items) == 2 + len(wanted), "the icon has %d pixels" % (len(items) - 2))
    wrong = [i for i, (a, b) in enumerate(zip(items[2:], wanted)) if a != b]
    check(not wrong, "%d icon pixels differ, the first at %d: %#010x, not %#010x" %
          (len(wrong), wrong[0] if wrong else 0, items[2 + wrong[0]] if wrong else 0, wanted[wrong[0]] if wrong else 0))
    check(len({p for p in wanted if p >> 24}) > 8, "the icon is nearly blank")


def case_window(program, shots, server):
    """--window: an 800x600 top level with WM_DELETE_WINDOW; the scene
    inside follows its size; the close button ends it with 0."""
    with xtool.Display(server.display) as x, server.program(program, ["--window"]) as saver:
        check(wait_until(lambda: find_host(x) is not None, 10), "no window of its own appeared")
        host = find_host(x)
        a = x.attributes(host)
        check((a.width, a.height) == (800, 600), "the window is %dx%d" % (a.width, a.height))
        check(not a.override_redirect, "the window is not for the window manager to manage")
        protocols = x.prop(host, "WM_PROTOCOLS") or b""
        delete = _x.XInternAtom(x.d, b"WM_DELETE_WINDOW", 0)
        check(delete.to_bytes(8, "little") in protocols, "WM_DELETE_WINDOW is not among the window's protocols")
        # The window is seen once its name is set; the icon follows in the same burst of requests.
        wait_until(lambda: x.prop(host, "_NET_WM_ICON") is not None, 5)
        check_icon(x.prop(host, "_NET_WM_ICON"))
        ours = x.wait_child(TITLE, host)
        check(ours is not None, "no saver window inside the window")
        check_plays(x, host, os.path.join(shots, "window.png"))
        check(keyboard_free(x), "the window grabbed the keyboard")
        x.resize_window(host, 640, 480)
        check(wait_until(lambda: x.size(ours) == (640, 480), 5),
              "the scene's window did not follow the window to 640x480")
        server.xdotool("windowsize", str(host), "960", "720")
        check(wait_until(lambda: x.size(ours) == (960, 720), 5),
              "the scene's window did not follow the window to 960x720")
        check_fills(x, host, (800, 600), "--window", os.path.join(shots, "window-grown.png"))
        ask_to_close(x, host)
        check(saver.wait(5) == 0, "the close button did not end it with 0")
        check(find_host(x) is None, "the window stayed after the close")


def case_unknown(program, shots, server):
    """Daemon options it does not know never give the settings box: a
    window of its own instead, and beside --window-id they change nothing."""
    with xtool.Display(server.display) as x:
        with server.program(program, ["--xyz", "-fps", "--delay", "5", "-visual", "default", "--no-shm"]) as saver:
            check(wait_until(lambda: find_host(x) is not None, 10), "unknown options did not give a window of its own")
            check(not x.find_titled("設定"), "unknown options gave the settings box")
            ask_to_close(x, find_host(x))
            check(saver.wait(5) == 0, "the close did not end it with 0")
        pane = x.create_window(0, 0, 300, 200)
        try:
            with server.program(program, ["-install", "--window-id", str(pane), "-mono", "--sync", "-pair", "--weird",
                                          "1"]) as saver:
                ours = x.wait_child(TITLE, pane)
                check(ours is not None, "options beside --window-id stopped it")
                check_plays(x, ours, os.path.join(shots, "unknown-options.png"))
                check(not x.find_titled("設定"), "options beside --window-id gave the settings box")
                code, _ = saver.stop_timed()
                check(code == 0, "SIGTERM ended it with %r" % code)
        finally:
            x.destroy_window(pane)


def case_two(program, shots, server):
    """Two processes into two windows at once (one per monitor) both run,
    and a full saver still starts beside them."""
    with xtool.Display(server.display) as x:
        left = x.create_window(0, 0, 500, 380, "monitor 1")
        right = x.create_window(520, 0, 500, 380, "monitor 2")
        with server.program(program, ["--window-id", str(left)]) as first:
            check(x.wait_child(TITLE, left) is not None, "the first saver has no window")
            time.sleep(0.3)
            with server.program(program, ["--root"], XSCREENSAVER_WINDOW="%#x" % right) as second:
                check(x.wait_child(TITLE, right) is not None, "the second saver has no window beside the first")
                check(first.alive() and second.alive(), "one of the two ended")
                before = x.pixels()
                time.sleep(0.3)
                after = x.pixels()
                xtool.save_png(os.path.join(shots, "two.png"), after)
                for name, (x0, x1) in (("first", (0, 500)), ("second", (520, 1020))):
                    moved = sum(1 for ra, rb in zip(before[2][:380], after[2][:380])
                                for va, vb in zip(ra[x0:x1], rb[x0:x1]) if va != vb)
                    check(moved > 0, "the %s scene stands still" % name)
                with server.program(program, ["/s"]) as full:
                    # The two windows beside it are titled and viewable too:
                    # only a viewable one on the root is the full saver's.
                    def full_shown():
                        for w in x.find_titled(TITLE):
                            if x.parent(w) == x.root:
                                a = x.attributes(w)
                                if a and a.map_state == xtool.IS_VIEWABLE:
                                    return True
                        return False
                    check(wait_until(full_shown, 10), "a full saver did not start beside them")
                    check(full.alive(), "the full saver ended at start")
                    # Its first frames, as a user would see them before a key.
                    time.sleep(0.4)
                    server.xdotool("key", "Escape")
                    check(full.wait(5) == 0, "Escape did not end the full saver")
                for saver in (first, second):
                    code, _ = saver.stop_timed()
                    check(code == 0, "SIGTERM ended one of the two with %r" % code)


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


def case_daemon(program, shots, server):
    """The real X screen-saver daemon, as an unprivileged user, with only
    our program (--root) in its list: -activate shows the scene within 2 s,
    -deactivate stops it with SIGTERM and it ends with 0."""
    with display.scratch_dir("daemon-") as base, xtool.Display(server.display) as x:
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
            display.give_to_user(path)
        log = open(os.path.join(base, "daemon.log"), "w")
        daemon = display.start_as_user(["xscreensaver", "-verbose"], home, ["DISPLAY=" + server.display], log)

        def command(*args):
            return subprocess.run(["xscreensaver-command"] + list(args), env=server.env, capture_output=True,
                                  text=True, timeout=10).returncode

        try:
            check(wait_until(lambda: command("-version") == 0, 10), "the daemon did not answer")
            start = time.monotonic()
            check(command("-activate") == 0, "xscreensaver-command -activate failed")
            ours = x.wait_child(TITLE, None, 2.0, 0.02)
            check(ours is not None, "no saver window 2 s after -activate")
            check(wait_until(lambda: x.attributes(ours) and x.attributes(ours).map_state == xtool.IS_VIEWABLE,
                             2.0 - (time.monotonic() - start)),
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
            display.stop(daemon, timeout=10)
            log.close()
            for pid in our_processes(copy):
                os.kill(pid, signal.SIGKILL)
            if daemon.returncode not in (0, -signal.SIGTERM):
                print(open(os.path.join(base, "daemon.log")).read()[-3000:])


def screen_saver_settings(server):
    """xset q's timeout and cycle."""
    out = server.command("xset", "q", stdout=subprocess.PIPE, text=True).stdout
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


def case_idle(program, shots, server):
    """--idle on the server's own timer (xset s 2 0): the full game after
    2 s without input, a key closes it, 2 s later it comes again; nothing
    starts while a client suspends the saver; SIGTERM restores xset q's
    values and exits 0, leaving a running saver to close on input."""
    server.command("xset", "s", "2", "0")
    check(screen_saver_settings(server) == (2, 0), "xset s 2 0 did not take")
    x = xtool.Display(server.display)
    desktop = _x.XCreateSimpleWindow(x.d, x.root, 0, 0, 1024, 768, 0, 0, DESKTOP)
    _x.XMapWindow(x.d, desktop)
    x.sync()
    watcher = server.program(program, ["--idle"])
    story = IdleTrace(watcher)

    def covered():
        share, shot = desktop_share(x)
        return share < 0.01, shot

    try:
        start = time.monotonic()
        check(wait_until(lambda: story.lines("idle watcher on x11"), 5), "the watcher did not start")
        # A second watcher finds the server's saver taken and leaves.
        with server.program(program, ["--idle"]) as second:
            check(second.wait(5) == 1, "a second watcher did not end with 1 (nothing to watch)")
            check(not any("started" in l for l in second.trace_lines()), "a second watcher started a saver")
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

        server.xdotool("key", "x")
        check(wait_until(lambda: story.state()[1] == 1, 5), "a key did not close the idle saver")
        gone = time.monotonic()
        check(story.lines("ended 0"), "the first saver did not end with 0")
        check(desktop_share(x)[0] > 0.99, "the desktop did not come back after the key")
        check(wait_until(story.saver_up, 8), "the saver did not come again")
        print("and again %.2f s after the key" % (time.monotonic() - gone))
        time.sleep(0.3)
        check(covered()[0], "the second saver does not cover the screen")
        server.xdotool("key", "x")
        check(wait_until(lambda: story.state()[1] == 2, 5), "a key did not close the second saver")

        # A video player's suspend: nothing starts while it holds.
        player = xtool.Display(server.display)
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
        check(screen_saver_settings(server) == (2, 0), "the watcher changed xset q without --timeout")
        code, took = watcher.stop_timed()
        check(code == 0, "SIGTERM ended the watcher with %r" % code)
        print("watcher: SIGTERM to exit %.1f ms" % (took * 1000))
        check(story.lines("stopped while saver"), "the watcher did not see its saver running at the stop")
        time.sleep(0.3)
        check(covered()[0], "the running saver went with the watcher")
        server.xdotool("key", "x")
        check(wait_until(lambda: desktop_share(x)[0] > 0.99, 5), "a key did not close the saver after the watcher ended")
        check(wait_until(lambda: any(l.split()[0] != "0" and l.split()[1:] == ["exit", "0"]
                                     for l in story.lines(" exit ")[-1:]), 5),
              "the saver left running did not end with 0")
    finally:
        watcher.stop()

    # Its own timeout: set while it watches, the server's own after SIGTERM.
    watcher = server.program(program, ["--idle", "--timeout", "7"])
    try:
        check(wait_until(lambda: screen_saver_settings(server) == (7, 0), 5), "--timeout 7 did not reach xset q")
        code, took = watcher.stop_timed()
        check(code == 0, "SIGTERM ended the watcher with %r" % code)
        check(screen_saver_settings(server) == (2, 0),
              "xset q after SIGTERM: %r, before the watcher (2, 0)" % (screen_saver_settings(server),))
    finally:
        watcher.stop()
        x.close()


class BusDesktop(display.Stoppable):
    """A private session bus beside the test's X server, with stand-ins of
    GNOME's services started by stand_in(), and watchers by watch(); all
    stopped by stop(), in the reverse order."""

    def __init__(self, server):
        self.server = server
        self.bus = session_bus.SessionBus()
        self.started = []

    def stand_in(self, *args):
        service = session_bus.StandIn(self.bus, *args, env={"DISPLAY": self.server.display})
        self.started.append(service)
        check(service.ready() == "ready", "the stand-in %r did not start" % (args,))
        return service

    def watch(self, program, args):
        watcher = self.server.program(program, ["--idle"] + args, **self.bus.env)
        self.started.append(watcher)
        return watcher

    def stop(self):
        for process in reversed(self.started):
            process.stop()
        self.bus.stop()


def dismiss(server, story, count):
    server.xdotool("key", "x")
    check(wait_until(lambda: story.state()[1] == count, 5), "a key did not close saver %d" % count)


def check_held_off(story, player, savers, what):
    """Nothing started while player inhibited; the next saver comes the
    idle time (2 s) after it let go, and is up on return."""
    check(player.ready() == "released", "the %s did not let go" % what)
    check(player.ended(5) == 0, "the %s did not end" % what)
    released = time.monotonic()
    check(story.state()[0] == savers, "a saver started while the %s inhibited:\n%s" %
          (what, "\n".join(l for l in story.watcher.trace_lines() if " tick " not in l)))
    check(story.lines("idle: inhibited"), "the watcher did not see the %s's inhibition" % what)
    check(wait_until(story.saver_up, 8), "no saver after the %s's inhibition ended" % what)
    came = time.monotonic() - released
    print("%s: the saver came %.2f s after the inhibition ended (idle time 2 s)" % (what, came))
    check(came >= 1.7, "the saver came %.2f s after the inhibition ended, before the idle time" % came)


def case_bus_idle_monitor(program, shots, server):
    """GNOME's X11 session: the server's own timer off (xset s 0), the idle
    time from mutter's IdleMonitor on the session bus, preferred to the X
    server's timer when that name is owned. The saver comes after the idle
    time, a key closes it, it comes again the idle time after the key."""
    server.command("xset", "s", "0", "0")
    with BusDesktop(server) as desktop:
        # Without the IdleMonitor the X server's timer is the source.
        plain = desktop.watch(program, ["--timeout", "2"])
        story = IdleTrace(plain)
        check(wait_until(lambda: story.lines("idle watcher on "), 5), "the watcher did not start")
        check(story.lines("idle watcher on x11"), "without an IdleMonitor: %r" % story.lines("idle watcher on"))
        check(plain.stop_timed()[0] == 0, "SIGTERM did not end the watcher with 0")

        desktop.stand_in("idle-monitor")
        server.xdotool("key", "shift")
        start = time.monotonic()
        watcher = desktop.watch(program, ["--timeout", "2"])
        story = IdleTrace(watcher)
        check(wait_until(lambda: story.lines("idle watcher on "), 5), "the watcher did not start")
        check(story.lines("idle watcher on gnome"), "with an IdleMonitor: %r" % story.lines("idle watcher on"))
        check(wait_until(story.saver_up, 8), "no saver 8 s into --idle:\n" +
              "\n".join(l for l in watcher.trace_lines() if " tick " not in l))
        came = time.monotonic() - start
        print("the full saver came %.2f s after the last input (idle time 2 s)" % came)
        check(came >= 1.7, "the saver came before the idle time (%.2f s)" % came)
        check(screen_saver_settings(server) == (0, 0), "the watcher changed the server's timer")
        for count in (1, 2):
            dismiss(server, story, count)
            gone = time.monotonic()
            check(wait_until(story.saver_up, 8), "the saver did not come again after the key")
            came = time.monotonic() - gone
            print("and again %.2f s after the key" % came)
            check(came >= 1.7, "the saver came again before the idle time (%.2f s)" % came)
        dismiss(server, story, 3)
        code, _ = watcher.stop_timed()
        check(code == 0, "SIGTERM ended the watcher with %r" % code)


def case_bus_inhibit(program, shots, server):
    """A player that inhibits through org.freedesktop.ScreenSaver, on either
    path, which nobody owns: the watcher owns it and keeps the inhibitions.
    Nothing starts while one holds; the saver comes the idle time after it
    ends, by UnInhibit or by the player leaving the bus. The server's own
    timer (xset s 2 0) is the idle source."""
    server.command("xset", "s", "2", "0")
    with BusDesktop(server) as desktop:
        watcher = desktop.watch(program, [])
        story = IdleTrace(watcher)
        check(wait_until(lambda: story.lines("idle watcher on x11"), 5), "the watcher did not start")
        check(wait_until(lambda: session_bus.owner(desktop.bus, "org.freedesktop.ScreenSaver"), 5),
              "the watcher did not take org.freedesktop.ScreenSaver, which nobody owned")
        savers = 0
        for path, how in (("/org/freedesktop/ScreenSaver", "uninhibit"), ("/ScreenSaver", "leave")):
            # The idle time counts from this key: the player's 4 s outlast it.
            player = desktop.stand_in("inhibit", "screensaver", "4", how, path)
            server.xdotool("key", "shift")
            check_held_off(story, player, savers, "player on %s (%s)" % (path, how))
            savers += 1
            dismiss(server, story, savers)
        code, _ = watcher.stop_timed()
        check(code == 0, "SIGTERM ended the watcher with %r" % code)
        check(wait_until(lambda: session_bus.owner(desktop.bus, "org.freedesktop.ScreenSaver") is None, 5),
              "the watcher left org.freedesktop.ScreenSaver owned")


def case_bus_session_inhibit(program, shots, server):
    """GNOME's session manager inhibits idleness (flag 8) for a player: the
    watcher, on mutter's IdleMonitor, starts nothing then and the saver
    comes the idle time after the inhibition ends, by Uninhibit or by the
    player leaving; an inhibition of something else (suspending, 4) holds
    nothing off. org.freedesktop.ScreenSaver is someone else's here, and
    stays theirs."""
    server.command("xset", "s", "0", "0")
    with BusDesktop(server) as desktop:
        desktop.stand_in("idle-monitor")
        desktop.stand_in("session-manager")
        desktop.stand_in("own", "org.freedesktop.ScreenSaver")
        theirs = session_bus.owner(desktop.bus, "org.freedesktop.ScreenSaver")
        watcher = story = None
        savers = 0
        for how in ("uninhibit", "leave"):
            # The idle time counts from this key: the player's 4 s outlast it.
            player = desktop.stand_in("inhibit", "session", "4", how, "", "8")
            server.xdotool("key", "shift")
            if watcher is None:
                watcher = desktop.watch(program, ["--timeout", "2"])
                story = IdleTrace(watcher)
                check(wait_until(lambda: story.lines("idle watcher on gnome"), 5),
                      "the watcher did not start on gnome")
                check(story.lines("someone else's"), "the watcher did not see org.freedesktop.ScreenSaver taken")
                check(session_bus.owner(desktop.bus, "org.freedesktop.ScreenSaver") == theirs,
                      "the watcher took org.freedesktop.ScreenSaver from its owner")
            check_held_off(story, player, savers, "session inhibition (%s)" % how)
            savers += 1
            dismiss(server, story, savers)
        desktop.stand_in("inhibit", "session", "8", "uninhibit", "", "4")
        gone = time.monotonic()
        check(wait_until(story.saver_up, 6), "an inhibition of suspending held the saver off")
        print("with suspending inhibited, the saver came %.2f s after the key" % (time.monotonic() - gone))
        savers += 1
        dismiss(server, story, savers)
        code, _ = watcher.stop_timed()
        check(code == 0, "SIGTERM ended the watcher with %r" % code)


def case_idle_settings(program, shots, server):
    """Only what is still ours goes back: a --timeout watcher stopped after
    the user's own xset s leaves the user's values. Of two watchers started
    together the loser touches nothing: one held by a proxy just before it
    registers while the other starts and sets its timeout (the order that
    lost the winner's timeout), then again two started at once, a few
    times. Their stops give back the server's values."""
    server.command("xset", "s", "600", "0")
    with server.program(program, ["--idle", "--timeout", "7"]) as watcher:
        check(wait_until(lambda: screen_saver_settings(server) == (7, 0), 5), "--timeout 7 did not reach xset q")
        server.command("xset", "s", "120", "30")
        code, _ = watcher.stop_timed()
        check(code == 0, "SIGTERM ended the watcher with %r" % code)
        check(screen_saver_settings(server) == (120, 30),
              "the user's xset s 120 30 became %r when the watcher stopped" % (screen_saver_settings(server),))

    server.command("xset", "s", "600", "0")
    with HoldingProxy(server.display, saver_request_opcode(server), 3) as proxy:  # MIT-SCREEN-SAVER SetAttributes
        with server.program(program, ["--idle", "--timeout", "7"], DISPLAY=proxy.display) as loser:
            check(proxy.held.wait(10), "the first watcher never asked to be the server's saver")
            with server.program(program, ["--idle", "--timeout", "9"]) as winner:
                check(wait_until(lambda: screen_saver_settings(server) == (9, 0), 5), "--timeout 9 did not reach xset q")
                proxy.release()
                check(loser.wait(5) == 1, "the watcher that lost did not end with 1")
                check(screen_saver_settings(server) == (9, 0),
                      "the loser left xset q at %r while the winner with 9 runs" % (screen_saver_settings(server),))
                check(winner.stop_timed()[0] == 0, "SIGTERM did not end the winner with 0")
                check(screen_saver_settings(server) == (600, 0),
                      "after both: xset q %r, before them (600, 0)" % (screen_saver_settings(server),))

    for attempt in range(5):
        with server.program(program, ["--idle", "--timeout", "7"]) as a, \
                server.program(program, ["--idle", "--timeout", "7"]) as b:
            codes = [a.wait(3), b.wait(3)]
            check(sorted(codes, key=str) == [1, None], "try %d: two watchers ended with %r" % (attempt, codes))
            check(screen_saver_settings(server) == (7, 0),
                  "try %d: xset q %r while the winner runs" % (attempt, screen_saver_settings(server)))
            running = a if a.alive() else b
            check(running.stop_timed()[0] == 0, "try %d: SIGTERM did not end the winner with 0" % attempt)
            check(screen_saver_settings(server) == (600, 0),
                  "try %d: xset q %r after the winner" % (attempt, screen_saver_settings(server)))


def saver_request_opcode(server):
    with xtool.Display(server.display) as x:
        major, event, error = ctypes.c_int(), ctypes.c_int(), ctypes.c_int()
        _x.XQueryExtension.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.POINTER(ctypes.c_int),
                                       ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int)]
        check(_x.XQueryExtension(x.d, b"MIT-SCREEN-SAVER", ctypes.byref(major), ctypes.byref(event),
                                 ctypes.byref(error)), "no MIT-SCREEN-SAVER")
        return major.value


class HoldingProxy(display.Stoppable):
    """A display of its own (an abstract socket, so nothing is left in
    /tmp) that passes one client's requests to the real server and holds
    them, from the first request with the given extension opcode and minor
    code on, until release(): a client stopped at an exact point of its
    conversation with the server."""

    def __init__(self, target, major, minor):
        self.major, self.minor = major, minor
        self.target = "\0/tmp/.X11-unix/X" + target.lstrip(":").split(".")[0]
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
            with contextlib.suppress(OSError):
                sink.shutdown(socket.SHUT_WR)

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
            with contextlib.suppress(OSError):
                server.shutdown(socket.SHUT_WR)

    def release(self):
        self.go.set()

    def stop(self):
        self.go.set()
        for s in self.sockets:
            with contextlib.suppress(OSError):
                s.close()


class TraceFile:
    """A trace the test made itself, for a watcher that runs as another
    user and could not create one in the test's folder."""

    def __init__(self, path):
        self.trace = path

    def trace_lines(self):
        with open(self.trace, errors="replace") as f:
            return f.read().splitlines()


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


@contextlib.contextmanager
def watched(watcher):
    """The watcher's story; at the end its savers and the watcher stopped."""
    story = IdleTrace(watcher)
    try:
        yield story
    finally:
        stop_savers(story)
        watcher.stop()


def close_saver(server, story, count):
    """A key ends the idle saver: the count-th saver of the story ended with 0."""
    server.xdotool("key", "x")
    check(wait_until(lambda: story.state()[1] == count, 5), "a key did not close saver %d" % count)
    ended = [l for l in story.lines("idle: saver ") if l.split()[4:5] == ["ended"]]
    check(ended[count - 1].endswith(" ended 0"), "saver %d did not end with 0: %s" % (count, ended[count - 1]))


def case_idle_start(program, shots, server):
    """What keeps the watcher from starting its saver: started with all
    three standard descriptors closed, it still watches, starts the saver
    and stops on SIGTERM (its message about the timer goes nowhere, not
    into the display connection). Its program file removed and then
    replaced by another program while it waits: each spell still starts
    this program. Under a process limit that refuses every new process
    (RLIMIT_NPROC as an unprivileged user) it says so on standard error on
    each spell and lets the server blank by itself; once the limit is
    raised the saver starts and the watcher is the server's saver again."""
    with display.scratch_dir("idle-") as base, xtool.Display(server.display) as x:
        os.chmod(base, 0o755)
        server.command("xset", "s", "0", "0")
        closed = server.program("sh", ["-c", 'exec "$0" "$@" <&- >&- 2>&-', program, "--idle"])
        with watched(closed) as story:
            check(wait_until(lambda: story.lines("idle watcher on x11"), 5),
                  "with standard descriptors closed the watcher did not start")
            server.command("xset", "s", "2", "0")
            check(wait_until(story.saver_up, 8), "with standard descriptors closed no saver came")
            close_saver(server, story, 1)
            code, _ = closed.stop_timed()
            check(code == 0, "with standard descriptors closed SIGTERM ended the watcher with %r" % code)

        copy = os.path.join(base, "jitterstrike")
        shutil.copy(program, copy)
        marker = os.path.join(base, "replacement-ran")
        watcher = server.program(copy, ["--idle"])
        with watched(watcher) as story:
            check(wait_until(lambda: story.lines("idle watcher on x11"), 5), "the copied watcher did not start")
            os.unlink(copy)
            check(wait_until(story.saver_up, 8), "no saver came after the program file was removed:\n" +
                  "\n".join(story.lines("idle")))
            close_saver(server, story, 1)
            with open(copy, "w") as f:
                f.write("#!/bin/sh\necho ran > %s\n" % marker)
            os.chmod(copy, 0o755)
            check(wait_until(story.saver_up, 8), "no saver came after the program file was replaced")
            check(not os.path.exists(marker), "the watcher started the file that replaced its program")
            close_saver(server, story, 2)
            check(watcher.stop_timed()[0] == 0, "SIGTERM did not end the watcher with 0")
        os.unlink(copy)

        # A user of its own, so that the limit counts the watcher alone;
        # without root, ourselves (already over a limit of 1).
        shutil.copy(program, copy)
        hard = resource.getrlimit(resource.RLIMIT_NPROC)[1]
        hard = "unlimited" if hard == resource.RLIM_INFINITY else str(hard)
        user = random.randint(70000, 79999)
        as_user = (["setpriv", "--reuid=%d" % user, "--regid=%d" % user, "--clear-groups"]
                   if os.geteuid() == 0 else [])
        errors = os.path.join(base, "stderr")
        trace = os.path.join(base, "trace")
        for path in (errors, trace):
            open(path, "w").close()
            if as_user:
                os.chown(path, user, user)
        limited = display.Program(["sh", "-c", 'exec "$@" 2>>"$0"', errors] + as_user +
                                  ["prlimit", "--nproc=1:", "--", copy, "--idle"],
                                  dict(server.env, JITTERSTRIKE_BACKEND="x11", JITTERSTRIKE_TRACE=trace), trace=False)

        def said():
            with open(errors) as f:
                return [l for l in f.read().splitlines() if "cannot start the saver" in l]
        story = IdleTrace(TraceFile(trace))
        try:
            check(wait_until(lambda: story.lines("idle watcher on x11"), 5), "the limited watcher did not start")
            check(wait_until(lambda: len(said()) == 1, 8), "no word on standard error that the saver cannot start")
            print("stderr: " + said()[0])
            check("blanks the screen by itself" in said()[0], "the message does not say the server blanks")
            check(story.state()[0] == 0, "a saver started under the process limit")
            server.xdotool("key", "x")
            check(wait_until(lambda: saver_kind(x)[0] == 0, 3), "the server's saver did not go off on a key")
            check(wait_until(lambda: saver_kind(x)[0] == 1, 8), "the server's timer did not fire again")
            check(saver_kind(x)[1] != 2, "while no saver can start the server still waits for an external saver")
            check(wait_until(lambda: len(said()) == 2, 5), "the second spell's failure was not told")
            # As that user: root may lack the right to change another's limits.
            display.run(as_user + ["prlimit", "--pid", str(limited.pid), "--nproc=%s:" % hard], check=True)
            server.xdotool("key", "x")
            check(wait_until(story.saver_up, 8), "no saver once the process limit was raised")
            close_saver(server, story, 1)
            check(wait_until(story.saver_up, 8), "no saver on the spell after")
            check(saver_kind(x) == (1, 2), "the watcher is not the server's saver again: %r" % (saver_kind(x),))
            close_saver(server, story, 2)
            check(limited.stop_timed()[0] == 0, "SIGTERM did not end the limited watcher with 0")
        finally:
            stop_savers(story)
            limited.stop()


def case_idle_hung(program, shots, server):
    """A saver that is played is not taken for hung: game keys for longer
    than the watcher's patience keep it. A saver stopped with SIGSTOP (it
    keeps its grabs and answers nothing) while the user keeps pressing
    keys is ended by the watcher: SIGTERM, which a stopped process never
    acts on, then SIGKILL. The keyboard is free again, and the next idle
    spell starts a saver as before."""
    server.command("xset", "s", "2", "0")
    watcher = server.program(program, ["--idle"])
    with xtool.Display(server.display) as x, watched(watcher) as story:
        check(wait_until(story.saver_up, 8), "no saver came")
        end = time.monotonic() + 6
        while time.monotonic() < end:
            server.xdotool("key", "Left")
            time.sleep(0.3)
        check(story.state()[1] == 0, "the watcher ended a saver that was being played:\n" +
              "\n".join(story.lines("idle")))
        os.kill(saver_pids(story)[0], signal.SIGSTOP)
        stopped = time.monotonic()
        while story.state()[1] == 0 and time.monotonic() < stopped + 15:
            server.xdotool("key", "x")
            time.sleep(0.5)
        took = time.monotonic() - stopped
        check(story.state()[1] == 1, "the watcher did not end its stopped saver:\n" + "\n".join(story.lines("idle")))
        print("the stopped saver was ended %.1f s after it stopped" % took)
        check(story.lines("hung, terminated") and story.lines("killed"), "not SIGTERM and then SIGKILL:\n" +
              "\n".join(story.lines("idle")))
        check(story.lines("ended 137"), "the stopped saver did not end by SIGKILL")
        check(keyboard_free(x), "the keyboard is still grabbed after the stopped saver ended")
        check(wait_until(story.saver_up, 8), "no saver on the next idle spell")
        close_saver(server, story, 2)
        check(watcher.stop_timed()[0] == 0, "SIGTERM did not end the watcher with 0")


CASES = {
    "root-env": case_root_env,
    "root-unset": case_root_unset,
    "window-id": case_window_id,
    "window": case_window,
    "unknown": case_unknown,
    "two": case_two,
    "daemon": case_daemon,
    "idle": case_idle,
    "bus-idle-monitor": case_bus_idle_monitor,
    "bus-inhibit": case_bus_inhibit,
    "bus-session-inhibit": case_bus_session_inhibit,
    "idle-settings": case_idle_settings,
    "idle-start": case_idle_start,
    "idle-hung": case_idle_hung,
}

if __name__ == "__main__":
    case, args = display.pick_case(CASES, __doc__, 2, folder=1)
    with display.Xvfb(own_number=True) as server:
        case(*args, server)
    print("ok")
