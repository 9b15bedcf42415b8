#!/usr/bin/env python3
"""The whole saver on an X server, driven with xdotool.

usage: saver_test.py CASE PROGRAM SHOTS_DIR

Each case runs on an Xvfb of its own (1024x768x24), started on a display
that Xvfb picks and stopped by process id, so the saver's keyboard grab
never meets another test's input. Screenshots of each mode are written to
SHOTS_DIR for a person to look at."""

import faulthandler
import os
import re
import signal
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import display  # noqa: E402
import xtool  # noqa: E402
from display import check  # noqa: E402

TITLE = "kjhkygk"
CAPTION = "設定"
TEXT = "そんなものないよ!!"


def wait_for_saver(x, saver, timeout=10.0):
    window = x.wait_titled(TITLE, timeout)
    check(window is not None, "no saver window appeared")
    check(saver.alive(), "the saver ended at start")
    # The first frames.
    time.sleep(0.4)
    return window


def case_cover(program, shots, server):
    with xtool.Display(server.display) as x, server.program(program, ["/s"]) as saver:
        window = wait_for_saver(x, saver)
        a = x.attributes(window)
        root = x.attributes(x.root)
        check((a.x, a.y, a.width, a.height) == (0, 0, root.width, root.height),
              "the window is %dx%d+%d+%d, the screen %dx%d" % (a.width, a.height, a.x, a.y, root.width, root.height))
        check(a.override_redirect, "the saver window is not above the window manager")
        first = x.pixels()
        time.sleep(0.3)
        second = x.pixels()
        xtool.save_png(os.path.join(shots, "saver.png"), second)
        check(len(xtool.colours(first)) > 1, "the screen is a single colour")
        changed = xtool.changed_fraction(first, second)
        print("pixels changed between frames: %.4f" % changed)
        check(changed > 0, "the screen does not change between frames")
        check(any(l.split()[1:3] == ["cursor", "-1"] for l in saver.trace_lines() if len(l.split()) > 2),
              "the cursor was not hidden")
        server.xdotool("key", "Escape")
        check(saver.wait(5) == 0, "Escape did not end the saver with 0")


# The codes the game reads, as the trace writes the key messages.
# X servers do not repeat modifier keys, so Shift and Ctrl go down once.
GAME_KEYS = [("Left", 0x25, True), ("Up", 0x26, True), ("shift", 0x10, False), ("ctrl", 0x11, False),
             ("a", 0x41, True)]


def key_downs(lines, vk):
    pattern = re.compile(r"input (sys)?keydown 0x0*%x\b" % vk)
    return sum(1 for l in lines if pattern.search(l))


def case_game_keys(program, shots, server):
    with xtool.Display(server.display) as x, server.program(program, ["/s"]) as saver:
        wait_for_saver(x, saver)
        for name, vk, repeats in GAME_KEYS:
            before = x.pixels()
            # Held long enough for the server's auto-repeat to start.
            server.xdotool("keydown", name, "sleep", "1.0", "keyup", name)
            time.sleep(0.2)
            check(saver.alive(), "holding %s closed the saver" % name)
            after = x.pixels()
            downs = key_downs(saver.trace_lines(), vk)
            print("%s: %d key-down messages, %.4f of the pixels changed" %
                  (name, downs, xtool.changed_fraction(before, after)))
            check(downs >= (2 if repeats else 1), "holding %s gave %d key-down messages" % (name, downs))
            check(xtool.changed_fraction(before, after) > 0, "the scene stood still while %s was held" % name)
            xtool.save_png(os.path.join(shots, "saver-%s.png" % name), after)
        server.xdotool("key", "Escape")
        check(saver.wait(5) == 0, "Escape did not end the saver with 0")


def case_close_keys(program, shots, server):
    for key in ["Escape", "b", "Return"]:
        with xtool.Display(server.display) as x, server.program(program, ["/s"]) as saver:
            wait_for_saver(x, saver)
            server.xdotool("key", key)
            code = saver.wait(5)
            check(code == 0, "%s: the saver ended with %r" % (key, code))


def case_mouse(program, shots, server):
    with xtool.Display(server.display) as x, server.program(program, ["/s"]) as saver:
        wait_for_saver(x, saver)
        server.xdotool("mousemove", "10", "10", "sleep", "0.1", "mousemove", "500", "400", "sleep", "0.1",
                       "mousemove_relative", "--", "-30", "20")
        server.xdotool("click", "2")
        check(saver.wait(0.8) is None, "moving the mouse or the middle button closed the saver")
        server.xdotool("click", "1")
        check(saver.wait(5) == 0, "a left click did not end the saver with 0")


def case_configure(program, shots, server):
    with xtool.Display(server.display) as x, server.program(program, ["/c"]) as saver:
        box = x.wait_titled(CAPTION, 10)
        check(box is not None, "no window titled %s appeared" % CAPTION)
        check(x.text(box, "_NET_WM_NAME") == CAPTION, "the box's _NET_WM_NAME is %r" % x.text(box, "_NET_WM_NAME"))
        check(x.text(box, "_JITTERSTRIKE_TEXT") == TEXT, "the box's text is %r" % x.text(box, "_JITTERSTRIKE_TEXT"))
        time.sleep(0.3)
        xtool.save_png(os.path.join(shots, "configure.png"), x.pixels())
        check(saver.alive(), "the box went away by itself")
        server.xdotool("windowfocus", "--sync", str(box), "key", "Return")
        check(saver.wait(5) == 0, "Enter did not close the box and end with 0")


def case_preview(program, shots, server):
    with xtool.Display(server.display) as x:
        pane = x.create_window(100, 80, 320, 240, "preview pane")
        with server.program(program, ["/p", str(pane)]) as saver:
            ours = x.wait_child(TITLE, pane)
            check(ours is not None, "no saver window appeared inside the pane")
            check(x.parent(ours) == pane, "the saver window is not a child of the pane")
            a = x.attributes(ours)
            check((a.x, a.y, a.width, a.height) == (0, 0, 320, 240),
                  "the preview is %dx%d+%d+%d in a 320x240 pane" % (a.width, a.height, a.x, a.y))
            time.sleep(0.5)
            xtool.save_png(os.path.join(shots, "preview.png"), x.pixels(pane))
            check(saver.alive(), "the preview ended by itself")

            x.resize_window(pane, 200, 150)
            display.wait_for(lambda: x.size(ours) == (200, 150), 5)
            check(x.size(ours) == (200, 150), "the preview did not follow the pane to 200x150: %dx%d" %
                  x.size(ours))

            # Keys and buttons do not close a preview.
            server.xdotool("mousemove", "--window", str(pane), "50", "50", "click", "1")
            check(saver.wait(0.5) is None, "a click closed the preview")

            x.destroy_window(pane)
            check(saver.wait(5) == 0, "destroying the pane did not end the preview with 0")


def case_stale(program, shots, server):
    with xtool.Display(server.display) as x:
        pane = x.create_window(0, 0, 50, 50)
        x.destroy_window(pane)
        for args in (["/p", str(pane)], ["/p", "0"], ["/p"]):
            with server.program(program, args) as saver:
                code = saver.wait(5)
                check(code == 0, "%s: ended with %r" % (" ".join(args), code))


def case_kill_server(program, shots, server):
    with display.Xvfb("800x600x24") as own:
        with xtool.Display(own.display) as x, own.program(program, ["/s"]) as saver:
            wait_for_saver(x, saver)
            x.close()
            start = time.monotonic()
            own.process.send_signal(signal.SIGTERM)
            code = saver.wait(5)
            elapsed = time.monotonic() - start
            print("the saver ended %.3f s after the server was told to stop" % elapsed)
            check(code == 0, "the saver ended with %r when the server went away" % code)


def case_window_manager(program, shots, server):
    """Under a window manager (twm) the saver still covers the screen above
    everything and takes the input, and the box is a managed dialog."""
    with server.window_manager(), xtool.Display(server.display) as x:
        other = x.create_window(50, 50, 300, 200, "another program")
        time.sleep(0.3)
        with server.program(program, ["/s"]) as saver:
            window = wait_for_saver(x, saver)
            a = x.attributes(window)
            root = x.attributes(x.root)
            check((a.x, a.y, a.width, a.height) == (0, 0, root.width, root.height),
                  "under twm the window is %dx%d+%d+%d" % (a.width, a.height, a.x, a.y))
            check(x.children(x.root)[-1] == window, "the saver is not the top window")
            xtool.save_png(os.path.join(shots, "saver-twm.png"), x.pixels())
            server.xdotool("keydown", "Up", "sleep", "0.3", "keyup", "Up")
            check(saver.alive(), "a game key closed the saver under twm")
            server.xdotool("key", "Escape")
            check(saver.wait(5) == 0, "Escape did not end the saver under twm")
        with server.program(program, ["/c"]) as box_run:
            box = x.wait_titled(CAPTION, 10)
            check(box is not None, "no box appeared under twm")
            check(x.text(box, "_JITTERSTRIKE_TEXT") == TEXT, "the box's text under twm")
            time.sleep(0.3)
            xtool.save_png(os.path.join(shots, "configure-twm.png"), x.pixels())
            # The window manager may hand the focus to its frame first, and
            # xdotool's --sync then waits for ever: focus, give it a moment,
            # and try again while the box is still up.
            code = None
            for _ in range(5):
                server.xdotool("windowfocus", str(box), "sleep", "0.2", "key", "Return")
                code = box_run.wait(1)
                if code is not None:
                    break
            check(code == 0, "Enter did not close the box under twm")
        x.destroy_window(other)


COVER_CLASS = b"JitterstrikeCover"
DESKTOP = 0x3A6EA5


def setmonitor(server, name, geometry, outputs="none"):
    server.command("xrandr", "--setmonitor", name, geometry, outputs)


def covers(x):
    """Our covers, as (window, x, y, width, height), viewable ones only."""
    found = []
    for w in x.find(lambda w: (x.prop(w, "WM_CLASS") or b"").split(b"\0")[1:2] == [COVER_CLASS]):
        a = x.attributes(w)
        if a and a.map_state == xtool.IS_VIEWABLE:
            found.append((w, a.x, a.y, a.width, a.height))
    return found


area = xtool.area


def case_monitors(program, shots, server):
    """One screen of 3200 x 1080 split into a primary of 1920 x 1080 and a
    second monitor of 1280 x 720 beside it: the scene on the primary, the
    second black, a click there closes; a monitor added later is covered."""
    with display.Xvfb("3200x1080x24") as own, xtool.Display(own.display) as x:
        setmonitor(own, "*primary", "1920/508x1080/286+0+0", "screen")
        setmonitor(own, "second", "1280/338x720/190+1920+0")
        # A desktop of a colour of its own, so a monitor left bare shows.
        own.command("xsetroot", "-solid", "#3a6ea5")
        check(set(xtool.colours(x.pixels(None, 1920, 0, 1280, 720))) == {DESKTOP}, "the desktop is not blue")
        with own.program(program, ["/s"]) as saver:
            window = wait_for_saver(x, saver)
            a = x.attributes(window)
            check((a.x, a.y, a.width, a.height) == (0, 0, 1920, 1080),
                  "the saver window is %dx%d+%d+%d, not the primary monitor" % (a.width, a.height, a.x, a.y))
            found = covers(x)
            check([c[1:] for c in found] == [(1920, 0, 1280, 720)], "the covers are %r" % found)
            check(x.attributes(found[0][0]).override_redirect, "the cover is not above the window manager")
            first = x.pixels()
            time.sleep(0.3)
            second = x.pixels()
            xtool.save_png(os.path.join(shots, "monitors.png"), second)
            primary = area(second, 0, 0, 1920, 1080)
            check(len(xtool.colours(primary)) > 1, "the primary monitor is a single colour")
            check(xtool.changed_fraction(area(first, 0, 0, 1920, 1080), primary) > 0,
                  "the scene on the primary does not change between frames")
            check(set(xtool.colours(area(second, 1920, 0, 3200, 720))) == {0}, "the second monitor is not black")
            check(set(xtool.colours(area(second, 1920, 720, 3200, 1080))) == {DESKTOP},
                  "the part of the screen on no monitor was covered too")

            # A game key still goes to the saver, which holds the keyboard.
            own.xdotool("keydown", "Left", "sleep", "0.3", "keyup", "Left")
            check(saver.alive(), "a game key closed the saver")
            check(key_downs(saver.trace_lines(), 0x25) >= 1, "the game key did not reach the saver")

            start = time.monotonic()
            setmonitor(own, "third", "640/169x360/95+1920+720")
            display.wait_for(lambda: len(covers(x)) >= 2, 5)
            print("a monitor added while the saver runs was covered after %.3f s" % (time.monotonic() - start))
            found = covers(x)
            check(sorted(c[1:] for c in found) == [(1920, 0, 1280, 720), (1920, 720, 640, 360)],
                  "after a third monitor came the covers are %r" % found)
            time.sleep(0.2)
            shot = x.pixels()
            xtool.save_png(os.path.join(shots, "monitors-third.png"), shot)
            check(set(xtool.colours(area(shot, 1920, 720, 2560, 1080))) == {0}, "the third monitor is not black")
            check(any(l.split()[1:2] == ["displaychange"] for l in saver.trace_lines() if len(l.split()) > 1),
                  "no display change reached the window system")

            own.xdotool("mousemove", "2500", "300", "sleep", "0.1", "click", "1")
            check(saver.wait(5) == 0, "a click on the second monitor did not end the saver with 0")
            check(covers(x) == [], "a cover outlived the saver")

        # The keyboard stays with the saver window, not the covers shown after it.
        with own.program(program, ["/s"]) as saver:
            wait_for_saver(x, saver)
            check(len(covers(x)) == 2, "the second run has %d covers" % len(covers(x)))
            # A monitor far larger than the screen is covered only where the screen is.
            setmonitor(own, "huge", "30000/1x30000/1+1920+0")
            display.wait_for(lambda: (1920, 0, 1280, 1080) in [c[1:] for c in covers(x)], 5)
            check((1920, 0, 1280, 1080) in [c[1:] for c in covers(x)],
                  "the covers of a monitor larger than the screen are %r" % covers(x))
            check(all(c[1] + c[3] <= 3200 and c[2] + c[4] <= 1080 for c in covers(x)),
                  "a cover reaches outside the screen: %r" % covers(x))
            own.xdotool("key", "b")
            check(saver.wait(5) == 0, "a key did not end the saver with 0 while the monitors were covered")


CASES = {
    "cover": case_cover,
    "game-keys": case_game_keys,
    "close-keys": case_close_keys,
    "mouse": case_mouse,
    "configure": case_configure,
    "preview": case_preview,
    "stale": case_stale,
    "kill-server": case_kill_server,
    "window-manager": case_window_manager,
    "monitors": case_monitors,
}

if __name__ == "__main__":
    case, args = display.pick_case(CASES, __doc__, 2, folder=1)
    # A case that hangs says where, before ctest's limit ends it in silence.
    faulthandler.dump_traceback_later(100, exit=True)
    with display.Xvfb() as server:
        case(*args, server)
    print("ok")
