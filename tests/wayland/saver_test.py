#!/usr/bin/env python3
"""The whole saver on Wayland compositors the test starts itself.

usage: saver_test.py CASE PROGRAM RENDER_TOOL SHOTS_DIR

sway (headless, pixman) runs as an unprivileged user with a runtime folder
of its own; the program runs as the test's user and connects through
XDG_RUNTIME_DIR and WAYLAND_DISPLAY. Keys come from wtype, the pointer from
a virtual pointer (vpointer.py), screenshots from grim. weston (headless,
pixman) has no seat: only covering is shown there. Each compositor is
stopped by its process id. Screenshots go to SHOTS_DIR."""

import contextlib
import json
import os
import re
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import display  # noqa: E402
import wlclient  # noqa: E402
from display import check, fail, rgb_colours as colours, wait_for  # noqa: E402

TITLE = "kjhkygk"
CAPTION = "設定"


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
        check('"inhibit_idle": true' in tree, "the saver holds no idle inhibitor")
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


def case_idle(program, tool, shots):
    """--idle with a 2 s timeout: the saver comes after 2 s without input,
    a key closes it, it comes again after another 2 s; SIGTERM ends the
    watcher with 0."""
    with display.Sway() as c, c.program(program, ["--idle", "--timeout", "2"]) as watcher:
        start = time.monotonic()
        check(wait_for(lambda: saver_starts(watcher.trace_lines()) == 1, 10), "no saver came after the idle time")
        came = time.monotonic() - start
        print("the saver came %.2f s after the watcher started" % came)
        check(came >= 1.9, "the saver came before the idle time was up (%.2f s)" % came)
        check(wait_for(lambda: sum(1 for l in watcher.trace_lines() if " tick " in l) >= 5, 10),
              "the saver shows no frames")
        time.sleep(0.3)
        c.shot(path=os.path.join(shots, "sway-idle.png"))
        check('"inhibit_idle": true' in c.tree(), "the saver holds no idle inhibitor")
        c.wtype("-k", "b")
        check(wait_for(lambda: any(l.endswith(" quit 0") for l in watcher.trace_lines()), 5),
              "a key did not close the saver")
        closed = time.monotonic()
        check(wait_for(lambda: saver_starts(watcher.trace_lines()) == 2, 10), "no saver came after the second idle time")
        again = time.monotonic() - closed
        print("the saver came again %.2f s after it closed" % again)
        check(again >= 1.5, "the second saver came too early (%.2f s)" % again)
        check(watcher.alive(), "the watcher ended")
        c.wtype("-k", "Escape")
        check(wait_for(lambda: sum(1 for l in watcher.trace_lines() if l.endswith(" quit 0")) == 2, 5),
              "Escape did not close the second saver")
        code, _ = watcher.stop_timed(timeout=5)
        check(code == 0, "SIGTERM did not end the watcher with 0")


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


CASES = {
    "idle": case_idle,
    "weston-idle-none": case_weston_idle_none,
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
