#!/usr/bin/env python3
"""The whole saver on Wayland compositors the test starts itself.

usage: saver_test.py CASE PROGRAM RENDER_TOOL SHOTS_DIR

sway (headless, pixman) runs as an unprivileged user with a runtime folder
of its own; the program runs as the test's user and connects through
XDG_RUNTIME_DIR and WAYLAND_DISPLAY. Keys come from wtype, the pointer from
a virtual pointer (vpointer.py), screenshots from grim. weston (headless,
pixman) has no seat: only covering is shown there. KWin (--virtual) gets
its keys and gives its pictures through a helper run as its user
(tests/support/session_helper.py). Each compositor is stopped by its
process id. Screenshots go to SHOTS_DIR."""

import contextlib
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import display  # noqa: E402
import session_bus  # noqa: E402
import wlclient  # noqa: E402
from display import check, fail, rgb_colours as colours, wait_for  # noqa: E402

TITLE = "kjhkygk"
CAPTION = "設定"
SUPPORT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support")
# The evdev codes of the keys the tests press through KWin's fake input.
EVDEV = {"Escape": 1, "b": 48, "Return": 28, "space": 57}


class KWin(display.KWin):
    """KWin whose session bus address is kept, with a helper of KWin's user
    for its fake input and its screenshots (both for KWin's own user only;
    KWin trusts its clients for them by its two environment variables)."""

    def __init__(self, width=1280, height=720):
        self.helper = None
        super().__init__(width, height, env=["KWIN_SCREENSHOT_NO_PERMISSION_CHECKS=1",
                                             "KWIN_WAYLAND_NO_PERMISSION_CHECKS=1"])

    def command(self):
        args, env = super().command()
        self.bus_file = os.path.join(self.runtime, "bus")
        # dbus-run-session -- sh -c 'echo the address; exec KWin' sh KWin's arguments
        return (args[:2] + ["sh", "-c", 'echo "$DBUS_SESSION_BUS_ADDRESS" > %s; exec "$@"' % self.bus_file, "sh"] +
                args[2:], env)

    def started(self):
        check(wait_for(lambda: os.path.exists(self.bus_file) and os.path.getsize(self.bus_file) > 0, 10),
              "KWin's session bus did not start")
        with open(self.bus_file) as f:
            bus = f.read().strip()
        helper = os.path.join(self.runtime, "helper")
        os.mkdir(helper)
        for name in ("session_helper.py", "wlclient.py"):
            shutil.copy(os.path.join(SUPPORT, name), helper)
        self.give(helper)
        self.helper = subprocess.Popen(
            display.as_user(["/usr/bin/python3", os.path.join(helper, "session_helper.py"), "kwin"], self.runtime,
                            ["WAYLAND_DISPLAY=" + self.display, "DBUS_SESSION_BUS_ADDRESS=" + bus], self.runtime),
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        answer = self.helper.stdout.readline().strip()
        check(answer == "ok", "KWin's input helper did not start: %r" % answer)

    def ask(self, command):
        """A command for the helper; fails the test on an error."""
        self.helper.stdin.write(command + "\n")
        self.helper.stdin.flush()
        answer = self.helper.stdout.readline().strip()
        check(answer == "ok", "KWin helper: %s: %s" % (command, answer))

    def key(self, name):
        self.ask("key %d" % EVDEV[name])

    def shot(self, path=None):
        """(width, height, rgb bytes) of the screen; also saved as PNG at path."""
        ppm = os.path.join(self.runtime, "shot.ppm")
        self.ask("shot " + ppm)
        with open(ppm, "rb") as f:
            raw = f.read()
        if path:
            subprocess.run(["convert", ppm, path], check=True, timeout=30)
        os.unlink(ppm)
        return display.parse_ppm(raw)

    def stop(self):
        if self.helper:
            self.helper.stdin.close()
            display.stop(self.helper)
            self.helper = None
        super().stop()


def press(c, name):
    """A key pressed and released on any compositor that has a seat."""
    if isinstance(c, display.Sway):
        c.wtype("-k", name)
    else:
        c.key(name)


def changed(a, b):
    return a[2] != b[2]


def wait_shown(saver, timeout=10.0):
    """Until the saver's first frames are on the screen."""
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        if sum(1 for l in saver.trace_lines() if " tick " in l) >= 5:
            time.sleep(0.3)
            return
        if not saver.alive():
            saver.wait(0)
            fail("the saver ended at start: " + saver.stderr)
        time.sleep(0.05)
    fail("the saver did not start its frames")


def key_downs(lines, vk):
    pattern = re.compile(r"input (sys)?keydown 0x0*%x\b" % vk)
    return sum(1 for l in lines if pattern.search(l))


def saver_starts(lines):
    return sum(1 for l in lines if " create " in l and "MERIDOVALE" in l)


def latest_ticks(lines):
    """The ticks of the latest saver in a trace."""
    starts = [i for i, l in enumerate(lines) if " create " in l and "MERIDOVALE" in l]
    return sum(1 for l in lines[starts[-1]:] if " tick " in l) if starts else 0


# --- sway -----------------------------------------------------------------------


def case_cover(program, tool, shots):
    with display.Sway() as c, c.program(program, ["/s"], backend="") as saver:
        wait_shown(saver)
        check(any(l.split()[1:] == ["backend", "wayland"] for l in saver.trace_lines()),
              "the backend was not chosen by WAYLAND_DISPLAY")
        first = c.shot()
        time.sleep(0.3)
        second = c.shot(path=os.path.join(shots, "sway-saver.png"))
        check(first[:2] == (1280, 720), "the screenshot is %dx%d" % first[:2])
        check(len(colours(second)) > 1, "the output is a single colour")
        check(changed(first, second), "the output does not change between frames")
        created = [l for l in saver.trace_lines() if " create " in l and "MERIDOVALE" in l]
        check(created and "rect=0,0,1280,720" in created[0], "the window is not the output's size: %s" % created)
        tree = c.tree()
        check('"fullscreen_mode": 1' in tree, "the saver is not full screen")
        check('"inhibit_idle": true' not in tree, "the saver holds an idle inhibitor")
        check(any(l.split()[1:3] == ["cursor", "-1"] for l in saver.trace_lines()), "the cursor was not hidden")
        c.wtype("-k", "Escape")
        check(saver.wait(5) == 0, "Escape did not end the saver with 0")


GAME_KEYS = [("Left", 0x25, True), ("Up", 0x26, True), ("Shift_L", 0x10, False), ("Control_L", 0x11, False),
             ("a", 0x41, True)]


def case_game_keys(program, tool, shots):
    with display.Sway() as c, c.program(program, ["/s"]) as saver:
        wait_shown(saver)
        for name, vk, repeats in GAME_KEYS:
            before = c.shot()
            # Held past the compositor's repeat delay (600 ms in sway); modifiers do not repeat.
            c.wtype("-P", name, "-s", "1000", "-p", name)
            time.sleep(0.2)
            check(saver.alive(), "holding %s closed the saver" % name)
            after = c.shot(path=os.path.join(shots, "sway-saver-%s.png" % name))
            downs = key_downs(saver.trace_lines(), vk)
            print("%s: %d key-down messages" % (name, downs))
            check(downs >= (2 if repeats else 1), "holding %s gave %d key-down messages" % (name, downs))
            check(changed(before, after), "the scene stood still while %s was held" % name)
        ups = [l for l in saver.trace_lines() if "input keyup" in l]
        check(len(ups) >= len(GAME_KEYS), "key releases missing: %s" % ups)
        c.wtype("-k", "Escape")
        check(saver.wait(5) == 0, "Escape did not end the saver with 0")


def case_close_keys(program, tool, shots):
    with display.Sway() as c:
        for key in ["Escape", "b", "Return"]:
            with c.program(program, ["/s"]) as saver:
                wait_shown(saver)
                c.wtype("-k", key)
                code = saver.wait(5)
                check(code == 0, "%s: the saver ended with %r" % (key, code))


def case_mouse(program, tool, shots):
    with display.Sway() as c, c.program(program, ["/s"]) as saver:
        wait_shown(saver)
        with contextlib.closing(c.pointer()) as pointer:
            time.sleep(0.3)
            pointer.move_to(100, 100, 1280, 720)
            time.sleep(0.2)
            pointer.move_to(640, 360, 1280, 720)
            time.sleep(0.2)
            pointer.click(wlclient.BTN_MIDDLE)
            check(saver.wait(0.8) is None, "moving the pointer or the middle button closed the saver")
            moves = [l for l in saver.trace_lines() if "input move" in l]
            check(moves and moves[-1].endswith("640,360"), "the moves arrived as %s" % moves[-2:])
            pointer.click(wlclient.BTN_LEFT)
            check(saver.wait(5) == 0, "a left click did not end the saver with 0")


def case_second_output(program, tool, shots):
    with display.Sway() as c:
        c.swaymsg("create_output")
        c.swaymsg("output", "HEADLESS-1", "resolution", "1280x720", "position", "0", "0")
        c.swaymsg("output", "HEADLESS-2", "resolution", "800x600", "position", "1280", "0")
        time.sleep(0.3)
        with c.program(program, ["/s"]) as saver:
            wait_shown(saver)
            # The scene is thin lines on one colour: a loaded machine may catch
            # a frame that shows none yet, so a few frames get their chance.
            check(wait_for(lambda: len(colours(c.shot("HEADLESS-1"))) > 1, 5),
                  "the first output does not show the scene")
            c.shot("HEADLESS-1", os.path.join(shots, "sway-two-outputs-1.png"))
            other = c.shot("HEADLESS-2", os.path.join(shots, "sway-two-outputs-2.png"))
            check(other[:2] == (800, 600), "the second output is %dx%d" % other[:2])
            check(colours(other, 1) == {b"\0\0\0"}, "the second output is not black")
            # A click on the black cover closes the saver as one on the scene does.
            with contextlib.closing(c.pointer()) as pointer:
                time.sleep(0.3)
                pointer.move_to(1280 + 400, 300, 2080, 720)
                time.sleep(0.2)
                check(saver.alive(), "moving onto the second output closed the saver")
                pointer.click(wlclient.BTN_RIGHT)
                check(saver.wait(5) == 0, "a right click on the second output did not end the saver with 0")


def box_rect(tree):
    """The box's rectangle on the output, from sway's tree."""
    stack = [json.loads(tree)]
    while stack:
        node = stack.pop()
        if node.get("name") == CAPTION:
            r = node["rect"]
            return r["x"], r["y"], r["width"], r["height"]
        stack.extend(node.get("nodes", []) + node.get("floating_nodes", []))
    return None


def case_configure(program, tool, shots):
    """/c: the box titled 設定, floating, closed by Enter, Escape, Space and
    a click on OK (and not by a click beside it)."""
    with display.Sway() as c:
        for way in ["Return", "Escape", "space", "click"]:
            with c.program(program, ["/c"]) as saver:
                check(wait_for(lambda: ('"name": "%s"' % CAPTION) in c.tree(), 10),
                      "no window titled %s appeared" % CAPTION)
                tree = c.tree()
                check('"type": "floating_con"' in tree, "the box is not a floating dialog")
                time.sleep(0.3)
                if way == "Return":
                    shot = c.shot(path=os.path.join(shots, "sway-configure.png"))
                    check(len(colours(shot)) > 3, "the box shows nothing")
                check(saver.alive(), "the box went away by itself")
                if way == "click":
                    x, y, width, height = box_rect(tree)
                    with contextlib.closing(c.pointer()) as pointer:
                        time.sleep(0.2)
                        # Beside the button, then on it (it sits centred near the bottom).
                        pointer.move_to(x + 5, y + height - 10, 1280, 720)
                        pointer.click()
                        check(saver.wait(0.5) is None, "a click beside OK closed the box")
                        pointer.move_to(x + width // 2, y + height - 20 - 14, 1280, 720)
                        pointer.click()
                        check(saver.wait(5) == 0, "%s did not close the box and end with 0" % way)
                else:
                    c.wtype("-k", way)
                    check(saver.wait(5) == 0, "%s did not close the box and end with 0" % way)


def case_no_foreign_windows(program, tool, shots):
    with display.Sway() as c:
        for args in (["/p", "1234"], ["/p", "0"], ["/p"]):
            with c.program(program, args) as saver:
                start = time.monotonic()
                code = saver.wait(5)
                check(code == 0, "%s: ended with %r" % (" ".join(args), code))
                print("%s: ended after %.3f s" % (" ".join(args), time.monotonic() - start))
        # Our own options that name a window: there is none to name, said with 1.
        for args, env in ((["--window-id", "1234"], {}), (["--root"], {"XSCREENSAVER_WINDOW": "0x4d2"})):
            with c.program(program, args, **env) as saver:
                code = saver.wait(5)
                check(code == 1, "%s: ended with %r, not 1" % (" ".join(args), code))
        # A window of its own carries the app id of the desktop entry and icon we ship.
        source = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "resources", "linux")
        with open(os.path.join(source, "jitterstrike.desktop")) as f:
            icon = re.search(r"^Icon=(.*)$", f.read(), re.M).group(1)
        with c.program(program, ["--window"]):
            check(wait_for(lambda: '"app_id": "jitterstrike"' in c.tree(), 5),
                  "the window's app id is not jitterstrike: %s" % re.findall(r'"app_id": "[^"]*"', c.tree()))
            check(icon == "jitterstrike", "the desktop entry's icon is %r, not the app id" % icon)


def case_kill_compositor(program, tool, shots):
    with display.Sway() as c, c.program(program, ["/s"]) as saver:
        wait_shown(saver)
        start = time.monotonic()
        c.process.kill()
        code = saver.wait(5)
        print("the saver ended %.3f s after the compositor was killed" % (time.monotonic() - start))
        check(code == 0, "the saver ended with %r when the compositor went away" % code)


def case_same_frames(program, tool, shots):
    """A frame of the render tool shown full screen on sway (at output scale
    1 and 2) is the picture the headless backend gives for the same clock
    and keys, pixel for pixel, with the pointer over it and the cursor
    taken into the screenshot: it is hidden as the saver hides it."""
    args = ["--width", "1280", "--height", "720", "--frames", "120", "--clock", "1234567890",
            "--keys", "0-119:A,40-70:DOWN+RIGHT"]
    with display.scratch_dir("frames-") as folder:
        headless = os.path.join(folder, "headless.png")
        subprocess.run([tool] + args + ["--out", headless], check=True, env=dict(os.environ, JITTERSTRIKE_BACKEND="headless"))
        for scale in (1, 2):
            with display.Sway(1280, 720, scale) as c, \
                    c.program(tool, args + ["--out", os.path.join(folder, "shown.png"), "--show", "20"],
                              capture_stderr=False, trace=False), \
                    contextlib.closing(c.pointer()) as pointer:
                captured = os.path.join(shots, "sway-frame-scale%d.png" % scale)
                end = time.monotonic() + 15
                result = None
                while time.monotonic() < end:
                    time.sleep(0.5)
                    pointer.move_to(640, 360, 1280, 720)
                    c.shot(path=captured, cursor=True)
                    result = subprocess.run([tool, "--compare", headless, captured, os.path.join(folder, "diff.png")],
                                            capture_output=True, text=True)
                    if result.returncode == 0:
                        break
                print("scale %d: %s" % (scale, result.stdout.strip() if result else "no comparison"))
                check(result is not None and result.returncode == 0,
                      "at scale %d the screen differs from the headless frame: %s" % (scale, result.stdout.strip()))


def check_idle(c, program, shots):
    """--idle with a 2 s timeout: the saver comes after 2 s without input,
    a key closes it, it comes again after another 2 s; one ended by a
    signal is not started again until there was input; SIGTERM ends the
    watcher with 0. One watcher per session: a second one says so and
    ends with 1 at once, and once the first has ended another can start."""
    with c.program(program, ["--idle", "--timeout", "2"]) as watcher:
        start = time.monotonic()
        check(wait_for(lambda: any("idle watcher on wayland" in l for l in watcher.trace_lines()), 5),
              "the watcher did not start")
        with c.program(program, ["--idle", "--timeout", "2"]) as second:
            code = second.wait(5)
            print("second watcher: " + second.stderr.strip().replace("\n", " / "))
            check(code == 1, "a second watcher in the session ended with %r, not 1" % code)
            check("watches this session already" in second.stderr, "the second watcher did not say why it ended")
            check(saver_starts(second.trace_lines()) == 0, "the second watcher started a saver")
        check(wait_for(lambda: saver_starts(watcher.trace_lines()) == 1, 10), "no saver came after the idle time")
        came = time.monotonic() - start
        print("%s: the saver came %.2f s after the watcher started" % (c.name, came))
        check(came >= 1.9, "the saver came before the idle time was up (%.2f s)" % came)
        check(wait_for(lambda: latest_ticks(watcher.trace_lines()) >= 5, 10), "the saver shows no frames")
        time.sleep(0.3)
        c.shot(path=os.path.join(shots, "%s-idle.png" % c.name))
        if isinstance(c, display.Sway):
            check('"inhibit_idle": true' not in c.tree(), "the saver holds an idle inhibitor")
        press(c, "b")
        check(wait_for(lambda: any(l.endswith(" quit 0") for l in watcher.trace_lines()), 5),
              "a key did not close the saver")
        closed = time.monotonic()
        check(wait_for(lambda: saver_starts(watcher.trace_lines()) == 2, 10), "no saver came after the second idle time")
        again = time.monotonic() - closed
        print("the saver came again %.2f s after it closed" % again)
        check(again >= 1.5, "the second saver came too early (%.2f s)" % again)
        check(watcher.alive(), "the watcher ended")
        # A saver that ends without input (a signal) leaves the seat idle:
        # that idle spell has had its saver, and the next comes after input.
        pid = int(re.findall(r"idle: saver (\d+) started", "\n".join(watcher.trace_lines()))[-1])
        check(wait_for(lambda: latest_ticks(watcher.trace_lines()) >= 5, 10), "the second saver shows no frames")
        os.kill(pid, signal.SIGTERM)
        check(wait_for(lambda: any("idle: saver %d ended 0" % pid in l for l in watcher.trace_lines()), 5),
              "SIGTERM did not end the second saver with 0")
        time.sleep(3.5)
        check(saver_starts(watcher.trace_lines()) == 2, "a saver came again in the same idle spell")
        press(c, "b")
        check(wait_for(lambda: saver_starts(watcher.trace_lines()) == 3, 10),
              "no saver came after input and the idle time")
        check(wait_for(lambda: latest_ticks(watcher.trace_lines()) >= 5, 10), "the third saver shows no frames")
        press(c, "Escape")
        check(wait_for(lambda: sum(1 for l in watcher.trace_lines() if l.endswith(" quit 0")) == 3, 5),
              "Escape did not close the third saver")
        code, _ = watcher.stop_timed(timeout=5)
        check(code == 0, "SIGTERM did not end the watcher with 0")
        with c.program(program, ["--idle", "--timeout", "60"]) as after:
            check(wait_for(lambda: any("idle watcher on wayland" in l for l in after.trace_lines()), 5) and
                  after.alive(), "a watcher could not start after the first one ended")
            code, _ = after.stop_timed(timeout=5)
            check(code == 0, "SIGTERM did not end the later watcher with 0")


def case_idle(program, tool, shots):
    with display.Sway() as c:
        check_idle(c, program, shots)


def check_swayidle(c, program, modes):
    """The saver as sway users start it, from swayidle (on sway or KWin).
    While it shows, the compositor's later idle action runs (it holds no
    idle inhibitor); after a key closed it, it comes again when the seat is
    idle again, with swayidle waiting for each command (-w) and not. With
    -w swayidle waits for the saver before it looks at the next timeout, so
    the later action is checked without it."""
    command = os.path.basename(program) + " /s"
    path = os.path.dirname(os.path.abspath(program)) + ":" + os.environ.get("PATH", "/usr/bin:/bin")
    with display.scratch_dir("swayidle-") as folder:
        marker = os.path.join(folder, "later")
        for wait in modes:
            args = ["swayidle"] + (["-w"] if wait else []) + ["timeout", "3", command]
            if not wait:
                args += ["timeout", "6", "touch " + marker]
            # The savers swayidle starts write to its trace file, one after the other.
            with display.Program(args, dict(c.env, JITTERSTRIKE_BACKEND="wayland", PATH=path), quiet=True,
                                 stop_signal=signal.SIGTERM) as idle:

                def quits():
                    return sum(1 for l in idle.trace_lines() if l.endswith(" quit 0"))

                start = time.monotonic()
                check(wait_for(lambda: saver_starts(idle.trace_lines()) == 1, 8), "swayidle started no saver")
                print("%s, %s: the saver came after %.2f s" % (c.name, "-w" if wait else "no -w",
                                                                time.monotonic() - start))
                if not wait:
                    check(wait_for(lambda: os.path.exists(marker), 6), "the later idle action did not run")
                    print("the later idle action ran %.2f s after swayidle started" % (time.monotonic() - start))
                    check(quits() == 0, "the saver was gone when the later idle action ran")
                check(wait_for(lambda: latest_ticks(idle.trace_lines()) >= 5, 5), "the saver shows no frames")
                press(c, "b")
                check(wait_for(lambda: quits() == 1, 5), "a key did not close the saver")
                closed = time.monotonic()
                check(wait_for(lambda: saver_starts(idle.trace_lines()) == 2, 8),
                      "the saver did not come again after a key closed it")
                again = time.monotonic() - closed
                print("the saver came again %.2f s after it closed" % again)
                check(again >= 2.5, "the saver came again too early (%.2f s)" % again)
                check(wait_for(lambda: latest_ticks(idle.trace_lines()) >= 5, 5), "the second saver shows no frames")
                press(c, "Escape")
                check(wait_for(lambda: quits() == 2, 5), "Escape did not close the second saver")


def case_swayidle(program, tool, shots):
    with display.Sway() as c:
        check_swayidle(c, program, (False, True))


def box_pixels(shot):
    """How many of every 7th pixel have the box's background colour."""
    data = shot[2]
    return sum(1 for i in range(0, len(data) - 2, 3 * 7) if data[i:i + 3] == b"\xf0\xf0\xf0")


def check_foreign_window(c, program, shots):
    """Another program's window opened while the saver shows (the settings
    box of a second copy) stays under it, and the keys still go to the
    saver: a key that is not the box's ends the saver, the box stays."""
    with c.program(program, ["/s"]) as saver:
        wait_shown(saver)
        check(box_pixels(c.shot()) == 0, "the scene has the box's colour")
        with c.program(program, ["/c"]) as box:
            time.sleep(2.0)
            check(box.alive(), "the box went away by itself")
            shot = c.shot(path=os.path.join(shots, "%s-window-over-saver.png" % c.name))
            print("%s: %d of the box's pixels over the saver" % (c.name, box_pixels(shot)))
            check(box_pixels(shot) == 0, "the new window came over the saver")
            press(c, "b")
            check(saver.wait(5) == 0, "the saver lost the keyboard to the new window")
            check(box.alive(), "the key went to the box as well")
            press(c, "Escape")
            check(box.wait(5) == 0, "Escape did not close the box once the saver had gone")


def case_foreign_window(program, tool, shots):
    with display.Sway() as c:
        check_foreign_window(c, program, shots)


# --- KWin ---------------------------------------------------------------------


def case_kwin(program, tool, shots):
    """One KWin (--virtual) for its checks: the saver full screen over the
    output, a new window stays under it and the keyboard comes back to it,
    swayidle's timeouts around it, and our own watcher (ext-idle-notify)."""
    with KWin() as c:
        with c.program(program, ["/s"]) as saver:
            wait_shown(saver)
            first = c.shot()
            time.sleep(0.3)
            second = c.shot(path=os.path.join(shots, "kwin-saver.png"))
            check(second[:2] == (1280, 720), "the screenshot is %dx%d" % second[:2])
            check(len(colours(second, 7)) > 1, "the output is a single colour")
            check(changed(first, second), "the output does not change between frames")
            press(c, "Escape")
            check(saver.wait(5) == 0, "Escape did not end the saver with 0")
        check_foreign_window(c, program, shots)
        check_swayidle(c, program, (False,))
        check_idle(c, program, shots)


# --- weston -------------------------------------------------------------------


def weston_shot(c, folder):
    """The path of a new screenshot and the least and greatest alpha in it."""
    path = c.screenshot(folder)
    alpha = subprocess.run(["convert", path, "-alpha", "extract", "-format", "%[min] %[max]", "info:"],
                           check=True, capture_output=True, text=True).stdout.split()
    return path, (float(alpha[0]), float(alpha[1]))


def case_weston_cover(program, tool, shots):
    """weston draws its desktop (panel and background) opaque; our buffers
    are XRGB with the unused byte 0, which weston-screenshooter writes as
    alpha 0 (so their colours do not survive its screenshot, and the
    pixels are checked on sway instead). A screenshot that is alpha 0
    everywhere is our surface over the whole output. weston has no seat,
    so the saver ends by SIGTERM."""
    with display.Weston(1024, 768) as c, display.scratch_dir("weston-") as folder:
        time.sleep(1.0)
        _, desktop = weston_shot(c, folder)
        check(desktop[1] > 0, "weston's desktop is not in its screenshot")
        with c.program(program, ["/s"]) as saver:
            wait_shown(saver)
            time.sleep(0.5)
            path, covered = weston_shot(c, folder)
            shutil.copy(path, os.path.join(shots, "weston-saver.png"))
            check(covered == (0.0, 0.0), "the saver does not cover the whole output (alpha %s)" % (covered,))
            check(saver.alive(), "the saver ended by itself")
            code, _ = saver.stop_timed(timeout=5)
            check(code == 0, "SIGTERM did not end the saver with 0")


def case_weston_idle_none(program, tool, shots):
    """weston offers neither idle protocol: --idle says so and ends with 1."""
    with display.Weston(640, 480) as c, c.program(program, ["--idle", "--timeout", "2"]) as watcher:
        code = watcher.wait(5)
        print("stderr: " + watcher.stderr.strip())
        check(code == 1, "--idle without an idle protocol ended with %r" % code)
        check("idle" in watcher.stderr, "--idle did not say why")


def outside_colours(c, first, times=8):
    """The colours sway's output shows outside the top-left first size
    over a few frames."""
    seen = set()
    for _ in range(times):
        width, height, data = c.shot()
        for y in range(0, height, 3):
            start = 0 if y >= first[1] else first[0]
            row = data[(y * width + start) * 3:(y + 1) * width * 3]
            seen.update(row[i:i + 3] for i in range(0, len(row) - 2, 3 * 5))
        time.sleep(0.15)
    return seen


def case_window_follows(program, tool, shots):
    """--window on sway: the tiled window is the output's size, then a
    floating one of 1000x650; each time the scene takes the window's size,
    so the part beyond the first 800x600 shows the scene (unpainted, it
    stays black)."""
    with display.Sway() as c, c.program(program, ["--window"]) as saver:
        wait_shown(saver)
        check('"name": "jitterstrike"' in c.tree(), "no window of its own appeared")
        time.sleep(0.3)
        seen = outside_colours(c, (800, 600))
        c.shot(path=os.path.join(shots, "sway-window-tiled.png"))
        check(seen - {b"\0\0\0"}, "the tiled window shows the scene in its first 800x600 only")
        c.swaymsg('[title="^jitterstrike$"]', "floating", "enable", ",", "resize", "set", "1000", "650", ",",
                  "move", "position", "0", "0")
        time.sleep(0.5)
        seen = outside_colours(c, (800, 600))
        c.shot(path=os.path.join(shots, "sway-window-floating.png"))
        check(seen - {b"\0\0\0"}, "the floating 1000x650 window shows the scene in its first 800x600 only")
        check(saver.alive(), "resizing ended it")


# --- mutter -------------------------------------------------------------------

KEY_X = 45  # evdev


class RemoteKeyboard:
    """Keys into mutter through one remote-desktop session of its own
    (mutter ends a session when its caller leaves the bus)."""

    def __init__(self, bus):
        import dbus
        self.dbus = dbus
        self.connection = dbus.bus.BusConnection(bus.address)
        remote = dbus.Interface(self.connection.get_object("org.gnome.Mutter.RemoteDesktop",
                                                           "/org/gnome/Mutter/RemoteDesktop"),
                                "org.gnome.Mutter.RemoteDesktop")
        self.session = dbus.Interface(self.connection.get_object("org.gnome.Mutter.RemoteDesktop",
                                                                 remote.CreateSession()),
                                      "org.gnome.Mutter.RemoteDesktop.Session")
        self.session.Start()

    def key(self, evdev):
        self.session.NotifyKeyboardKeycode(self.dbus.UInt32(evdev), True)
        self.session.NotifyKeyboardKeycode(self.dbus.UInt32(evdev), False)

    def close(self):
        self.connection.close()


def case_mutter_idle(program, tool, shots):
    """GNOME on Wayland: mutter offers no idle protocol, so --idle watches
    its IdleMonitor on the session bus. The saver comes after the idle time
    (2 s), a key closes it, it comes again the idle time after the key, and
    the idle time after a player's inhibition ends."""
    with session_bus.SessionBus(as_user=True) as bus, display.Mutter(1920, 1080, bus=bus) as c:
        keyboard = RemoteKeyboard(bus)
        try:
            keyboard.key(KEY_X)
            start = time.monotonic()
            with c.program(program, ["--idle", "--timeout", "2"]) as watcher:
                check(wait_for(lambda: any("idle watcher on gnome" in l for l in watcher.trace_lines()), 5),
                      "the watcher is not on mutter's IdleMonitor: %r" % watcher.trace_lines()[:5])

                def shown_then_closed(count):
                    check(wait_for(lambda: sum(1 for l in watcher.trace_lines() if " show " in l) >= count, 5),
                          "saver %d shows no window" % count)
                    time.sleep(0.5)
                    keyboard.key(KEY_X)
                    check(wait_for(lambda: sum(1 for l in watcher.trace_lines()
                                               if "idle: saver" in l and " ended " in l) == count, 5),
                          "a key did not close saver %d" % count)
                    return time.monotonic()

                for count in (1, 2):
                    check(wait_for(lambda: saver_starts(watcher.trace_lines()) == count, 10), "no saver %d came" % count)
                    came = time.monotonic() - start
                    print("saver %d came %.2f s after the last input (idle time 2 s)" % (count, came))
                    check(came >= 1.7, "the saver came before the idle time (%.2f s)" % came)
                    start = shown_then_closed(count)
                # A player holds the saver off through org.freedesktop.ScreenSaver,
                # which the watcher serves: nothing for its 4 s, then the idle time.
                with session_bus.StandIn(bus, "inhibit", "screensaver", "4", "uninhibit") as player:
                    check(player.ready() == "ready", "the player did not inhibit")
                    check(player.ready() == "released", "the player did not let go")
                released = time.monotonic()
                check(saver_starts(watcher.trace_lines()) == 2, "a saver started while the player inhibited")
                check(wait_for(lambda: saver_starts(watcher.trace_lines()) == 3, 10), "no saver after the inhibition")
                came = time.monotonic() - released
                print("after the player's inhibition the saver came %.2f s later (idle time 2 s)" % came)
                check(came >= 1.7, "the saver came before the idle time after the inhibition (%.2f s)" % came)
                shown_then_closed(3)
                code, _ = watcher.stop_timed(timeout=10)
                check(code == 0, "SIGTERM ended the watcher with %r" % code)
        finally:
            keyboard.close()

CASES = {
    "window-follows": case_window_follows,
    "idle": case_idle,
    "swayidle": case_swayidle,
    "foreign-window": case_foreign_window,
    "kwin": case_kwin,
    "weston-idle-none": case_weston_idle_none,
    "mutter-idle": case_mutter_idle,
    "cover": case_cover,
    "game-keys": case_game_keys,
    "close-keys": case_close_keys,
    "mouse": case_mouse,
    "second-output": case_second_output,
    "configure": case_configure,
    "no-foreign-windows": case_no_foreign_windows,
    "kill-compositor": case_kill_compositor,
    "same-frames": case_same_frames,
    "weston-cover": case_weston_cover,
}

if __name__ == "__main__":
    case, args = display.pick_case(CASES, __doc__, 3, folder=2)
    case(*args)
    print("ok")
