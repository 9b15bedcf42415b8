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
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import xtool  # noqa: E402

TITLE = "kjhkygk"
CAPTION = "設定"
TEXT = "そんなものないよ!!"


def fail(message):
    print("FAIL: " + message, flush=True)
    sys.exit(1)


def check(condition, message):
    if not condition:
        fail(message)


def stop_process(process):
    """Ends a helper the test started (twm may hang on its SIGTERM), by its id."""
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(5)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


class Server:
    """An Xvfb of the test's own."""

    def __init__(self, screen="1024x768x24"):
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", screen, "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        number = b""
        try:
            while not number.endswith(b"\n"):
                chunk = os.read(read_end, 16)
                if not chunk:
                    break
                number += chunk
        finally:
            os.close(read_end)
        if not number.strip():
            self.stop()
            fail("Xvfb did not start")
        self.display = ":" + number.decode().strip()

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


class Saver:
    """The program under test, with its trace."""

    def __init__(self, program, args, display):
        self.trace = tempfile.NamedTemporaryFile(prefix="jitterstrike-trace-", delete=False).name
        env = dict(os.environ, DISPLAY=display, JITTERSTRIKE_BACKEND="x11", JITTERSTRIKE_TRACE=self.trace)
        self.display = display
        self.env = env
        self.process = subprocess.Popen([program] + args, env=env, stdin=subprocess.DEVNULL)

    def alive(self):
        return self.process.poll() is None

    def wait(self, timeout):
        """The exit code, or None when it is still running after timeout."""
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            return None

    def stop(self):
        if self.alive():
            self.process.kill()
            self.process.wait()
        try:
            os.unlink(self.trace)
        except OSError:
            pass

    def trace_lines(self):
        with open(self.trace, errors="replace") as f:
            return f.read().splitlines()

    def xdotool(self, *args):
        subprocess.run(["xdotool"] + list(args), env=self.env, check=True, timeout=60)


def wait_for_saver(x, saver, timeout=10.0):
    window = x.wait_titled(TITLE, timeout)
    check(window is not None, "no saver window appeared")
    check(saver.alive(), "the saver ended at start")
    # The first frames.
    time.sleep(0.4)
    return window


def case_cover(program, shots, display):
    x = xtool.Display(display)
    saver = Saver(program, ["/s"], display)
    try:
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
        saver.xdotool("key", "Escape")
        check(saver.wait(5) == 0, "Escape did not end the saver with 0")
    finally:
        saver.stop()
        x.close()


# The codes the game reads, as the trace writes the key messages.
# X servers do not repeat modifier keys, so Shift and Ctrl go down once.
GAME_KEYS = [("Left", 0x25, True), ("Up", 0x26, True), ("shift", 0x10, False), ("ctrl", 0x11, False),
             ("a", 0x41, True)]


def key_downs(lines, vk):
    pattern = re.compile(r"input (sys)?keydown 0x0*%x\b" % vk)
    return sum(1 for l in lines if pattern.search(l))


def case_game_keys(program, shots, display):
    x = xtool.Display(display)
    saver = Saver(program, ["/s"], display)
    try:
        wait_for_saver(x, saver)
        for name, vk, repeats in GAME_KEYS:
            before = x.pixels()
            # Held long enough for the server's auto-repeat to start.
            saver.xdotool("keydown", name, "sleep", "1.0", "keyup", name)
            time.sleep(0.2)
            check(saver.alive(), "holding %s closed the saver" % name)
            after = x.pixels()
            downs = key_downs(saver.trace_lines(), vk)
            print("%s: %d key-down messages, %.4f of the pixels changed" %
                  (name, downs, xtool.changed_fraction(before, after)))
            check(downs >= (2 if repeats else 1), "holding %s gave %d key-down messages" % (name, downs))
            check(xtool.changed_fraction(before, after) > 0, "the scene stood still while %s was held" % name)
            xtool.save_png(os.path.join(shots, "saver-%s.png" % name), after)
        saver.xdotool("key", "Escape")
        check(saver.wait(5) == 0, "Escape did not end the saver with 0")
    finally:
        saver.stop()
        x.close()


def case_close_keys(program, shots, display):
    for key in ["Escape", "b", "Return"]:
        x = xtool.Display(display)
        saver = Saver(program, ["/s"], display)
        try:
            wait_for_saver(x, saver)
            saver.xdotool("key", key)
            code = saver.wait(5)
            check(code == 0, "%s: the saver ended with %r" % (key, code))
        finally:
            saver.stop()
            x.close()


def case_mouse(program, shots, display):
    x = xtool.Display(display)
    saver = Saver(program, ["/s"], display)
    try:
        wait_for_saver(x, saver)
        saver.xdotool("mousemove", "10", "10", "sleep", "0.1", "mousemove", "500", "400", "sleep", "0.1",
                      "mousemove_relative", "--", "-30", "20")
        saver.xdotool("click", "2")
        check(saver.wait(0.8) is None, "moving the mouse or the middle button closed the saver")
        saver.xdotool("click", "1")
        check(saver.wait(5) == 0, "a left click did not end the saver with 0")
    finally:
        saver.stop()
        x.close()


def case_configure(program, shots, display):
    x = xtool.Display(display)
    saver = Saver(program, ["/c"], display)
    try:
        box = x.wait_titled(CAPTION, 10)
        check(box is not None, "no window titled %s appeared" % CAPTION)
        check(x.text(box, "_NET_WM_NAME") == CAPTION, "the box's _NET_WM_NAME is %r" % x.text(box, "_NET_WM_NAME"))
        check(x.text(box, "_JITTERSTRIKE_TEXT") == TEXT, "the box's text is %r" % x.text(box, "_JITTERSTRIKE_TEXT"))
        time.sleep(0.3)
        xtool.save_png(os.path.join(shots, "configure.png"), x.pixels())
        check(saver.alive(), "the box went away by itself")
        saver.xdotool("windowfocus", "--sync", str(box), "key", "Return")
        check(saver.wait(5) == 0, "Enter did not close the box and end with 0")
    finally:
        saver.stop()
        x.close()


def case_preview(program, shots, display):
    x = xtool.Display(display)
    pane = x.create_window(100, 80, 320, 240, "preview pane")
    saver = Saver(program, ["/p", str(pane)], display)
    try:
        ours = None
        end = time.monotonic() + 10
        while ours is None and time.monotonic() < end:
            found = x.find_titled(TITLE, pane)
            ours = next((w for w in found if w != pane), None)
            time.sleep(0.05)
        check(ours is not None, "no saver window appeared inside the pane")
        check(x.parent(ours) == pane, "the saver window is not a child of the pane")
        a = x.attributes(ours)
        check((a.x, a.y, a.width, a.height) == (0, 0, 320, 240),
              "the preview is %dx%d+%d+%d in a 320x240 pane" % (a.width, a.height, a.x, a.y))
        time.sleep(0.5)
        xtool.save_png(os.path.join(shots, "preview.png"), x.pixels(pane))
        check(saver.alive(), "the preview ended by itself")

        x.resize_window(pane, 200, 150)
        end = time.monotonic() + 5
        while time.monotonic() < end and (x.attributes(ours).width, x.attributes(ours).height) != (200, 150):
            time.sleep(0.05)
        a = x.attributes(ours)
        check((a.width, a.height) == (200, 150), "the preview did not follow the pane to 200x150: %dx%d" %
              (a.width, a.height))

        # Keys and buttons do not close a preview.
        saver.xdotool("mousemove", "--window", str(pane), "50", "50", "click", "1")
        check(saver.wait(0.5) is None, "a click closed the preview")

        x.destroy_window(pane)
        check(saver.wait(5) == 0, "destroying the pane did not end the preview with 0")
    finally:
        saver.stop()
        x.close()


def case_stale(program, shots, display):
    x = xtool.Display(display)
    pane = x.create_window(0, 0, 50, 50)
    x.destroy_window(pane)
    for args in (["/p", str(pane)], ["/p", "0"], ["/p"]):
        saver = Saver(program, args, display)
        try:
            code = saver.wait(5)
            check(code == 0, "%s: ended with %r" % (" ".join(args), code))
        finally:
            saver.stop()
    x.close()


def case_kill_server(program, shots, display):
    server = Server("800x600x24")
    saver = None
    try:
        x = xtool.Display(server.display)
        saver = Saver(program, ["/s"], server.display)
        wait_for_saver(x, saver)
        x.close()
        start = time.monotonic()
        server.process.send_signal(signal.SIGTERM)
        code = saver.wait(5)
        elapsed = time.monotonic() - start
        print("the saver ended %.3f s after the server was told to stop" % elapsed)
        check(code == 0, "the saver ended with %r when the server went away" % code)
    finally:
        if saver:
            saver.stop()
        server.stop()


def case_window_manager(program, shots, display):
    """Under a window manager (twm) the saver still covers the screen above
    everything and takes the input, and the box is a managed dialog."""
    rc = tempfile.NamedTemporaryFile("w", suffix=".twmrc", delete=False)
    # No interactive placement: windows go where they ask to be. Xvfb has
    # only the "fixed" core font.
    rc.write('UsePPosition "on"\nRandomPlacement\nNoGrabServer\n')
    for font in ("TitleFont", "ResizeFont", "MenuFont", "IconFont", "IconManagerFont"):
        rc.write('%s "fixed"\n' % font)
    rc.close()
    wm = subprocess.Popen(["twm", "-f", rc.name], env=dict(os.environ, DISPLAY=display),
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    x = xtool.Display(display)
    try:
        time.sleep(0.5)
        check(wm.poll() is None, "twm did not start")
        other = x.create_window(50, 50, 300, 200, "another program")
        time.sleep(0.3)
        saver = Saver(program, ["/s"], display)
        try:
            window = wait_for_saver(x, saver)
            a = x.attributes(window)
            root = x.attributes(x.root)
            check((a.x, a.y, a.width, a.height) == (0, 0, root.width, root.height),
                  "under twm the window is %dx%d+%d+%d" % (a.width, a.height, a.x, a.y))
            check(x.children(x.root)[-1] == window, "the saver is not the top window")
            xtool.save_png(os.path.join(shots, "saver-twm.png"), x.pixels())
            saver.xdotool("keydown", "Up", "sleep", "0.3", "keyup", "Up")
            check(saver.alive(), "a game key closed the saver under twm")
            saver.xdotool("key", "Escape")
            check(saver.wait(5) == 0, "Escape did not end the saver under twm")
        finally:
            saver.stop()
        box_run = Saver(program, ["/c"], display)
        try:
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
                box_run.xdotool("windowfocus", str(box), "sleep", "0.2", "key", "Return")
                code = box_run.wait(1)
                if code is not None:
                    break
            check(code == 0, "Enter did not close the box under twm")
        finally:
            box_run.stop()
        x.destroy_window(other)
    finally:
        x.close()
        stop_process(wm)
        os.unlink(rc.name)


COVER_CLASS = b"JitterstrikeCover"
DESKTOP = 0x3A6EA5


def setmonitor(display, name, geometry, outputs="none"):
    subprocess.run(["xrandr", "--setmonitor", name, geometry, outputs], env=dict(os.environ, DISPLAY=display),
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def covers(x):
    """Our covers, as (window, x, y, width, height), viewable ones only."""
    found = []
    for w in x.find(lambda w: (x.prop(w, "WM_CLASS") or b"").split(b"\0")[1:2] == [COVER_CLASS]):
        a = x.attributes(w)
        if a and a.map_state == xtool.IS_VIEWABLE:
            found.append((w, a.x, a.y, a.width, a.height))
    return found


def area(shot, left, top, right, bottom):
    return (right - left, bottom - top, [row[left:right] for row in shot[2][top:bottom]])


def case_monitors(program, shots, display):
    """One screen of 3200 x 1080 split into a primary of 1920 x 1080 and a
    second monitor of 1280 x 720 beside it: the scene on the primary, the
    second black, a click there closes; a monitor added later is covered."""
    server = Server("3200x1080x24")
    saver = None
    try:
        setmonitor(server.display, "*primary", "1920/508x1080/286+0+0", "screen")
        setmonitor(server.display, "second", "1280/338x720/190+1920+0")
        # A desktop of a colour of its own, so a monitor left bare shows.
        subprocess.run(["xsetroot", "-solid", "#3a6ea5"], env=dict(os.environ, DISPLAY=server.display), check=True)
        x = xtool.Display(server.display)
        check(set(xtool.colours(x.pixels(None, 1920, 0, 1280, 720))) == {DESKTOP}, "the desktop is not blue")
        saver = Saver(program, ["/s"], server.display)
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
        saver.xdotool("keydown", "Left", "sleep", "0.3", "keyup", "Left")
        check(saver.alive(), "a game key closed the saver")
        check(key_downs(saver.trace_lines(), 0x25) >= 1, "the game key did not reach the saver")

        start = time.monotonic()
        setmonitor(server.display, "third", "640/169x360/95+1920+720")
        while time.monotonic() - start < 5 and len(covers(x)) < 2:
            time.sleep(0.05)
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

        saver.xdotool("mousemove", "2500", "300", "sleep", "0.1", "click", "1")
        check(saver.wait(5) == 0, "a click on the second monitor did not end the saver with 0")
        check(covers(x) == [], "a cover outlived the saver")

        # The keyboard stays with the saver window, not the covers shown after it.
        saver.stop()
        saver = Saver(program, ["/s"], server.display)
        wait_for_saver(x, saver)
        check(len(covers(x)) == 2, "the second run has %d covers" % len(covers(x)))
        # A monitor far larger than the screen is covered only where the screen is.
        setmonitor(server.display, "huge", "30000/1x30000/1+1920+0")
        start = time.monotonic()
        while time.monotonic() - start < 5 and (1920, 0, 1280, 1080) not in [c[1:] for c in covers(x)]:
            time.sleep(0.05)
        check((1920, 0, 1280, 1080) in [c[1:] for c in covers(x)],
              "the covers of a monitor larger than the screen are %r" % covers(x))
        check(all(c[1] + c[3] <= 3200 and c[2] + c[4] <= 1080 for c in covers(x)),
              "a cover reaches outside the screen: %r" % covers(x))
        saver.xdotool("key", "b")
        check(saver.wait(5) == 0, "a key did not end the saver with 0 while the monitors were covered")
        x.close()
    finally:
        if saver:
            saver.stop()
        server.stop()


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
    if len(sys.argv) != 4 or sys.argv[1] not in CASES:
        print(__doc__)
        sys.exit(2)
    os.makedirs(sys.argv[3], exist_ok=True)
    # A case that hangs says where, before ctest's limit ends it in silence.
    faulthandler.dump_traceback_later(100, exit=True)
    server = Server()
    try:
        CASES[sys.argv[1]](sys.argv[2], sys.argv[3], server.display)
    finally:
        server.stop()
    print("ok")
