#!/usr/bin/env python3
"""Faults of the environment for the whole saver on X11.

usage: x11_faults.py CASE PROGRAM

  sigterm, sigint  the signal closes the running saver as if asked: its
                   window goes, the cursor is shown again, exit code 0
  grab-refused     another client has the focus and holds the keyboard when
                   the saver starts: it runs without the grab, takes grab
                   and focus once the keyboard is free, and closes on a key
  grab-stop        a stop signal while the grab is still refused ends the
                   saver at once
  grab-both        another client holds both the keyboard and the pointer:
                   no input can reach the saver, so it ends by itself (exit
                   code 0) after 5 s without either grab; one grab given up
                   in time keeps it, and a click then ends it
  pane-destroyed   the preview's pane is destroyed while frames are drawn
                   into the child, again and again: each preview ends with 0
  preview-then-saver  a running preview (a child of someone's pane) does
                   not stop a saver start
  managed-saver    under a reparenting window manager a saver window inside
                   its frame still stops a second start
  two-at-once      two savers started together: one runs, the other ends
                   with 0 at once, and one Escape ends the saver
  no-raise-fight   another topmost (override-redirect) window that raises
                   itself whenever covered is not fought over; an ordinary
                   window raised above the saver is covered again
  box-stop         a stop signal closes the settings box
  colour-visuals   on an 8-bit (colormap) screen and on a DirectColor default visual
                   the saver shows its picture

Each case runs on an Xvfb of its own and stops exactly what it started.
The helpers are those of the X11 saver tests."""

import os
import signal
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "x11"))
import saver_test  # noqa: E402
from saver_test import check, display, wait_for_saver, xtool, TITLE  # noqa: E402


def closes_on(program, server, sig):
    with xtool.Display(server.display) as x, server.program(program, ["/s"]) as saver:
        wait_for_saver(x, saver)
        saver.send(sig)
        code = saver.wait(5)
        check(code == 0, "after %s the saver ended with %r" % (sig.name, code))
        lines = saver.trace_lines()
        check(any("stop signal" in line for line in lines), "the stop signal is not in the trace")
        check(any(line.endswith(" cursor 0") for line in lines), "the cursor was not shown again")
        x.sync()
        check(not x.find_titled(TITLE), "a saver window is left on the screen")


def case_sigterm(program, server):
    closes_on(program, server, signal.SIGTERM)


def case_sigint(program, server):
    closes_on(program, server, signal.SIGINT)


def case_grab_refused(program, server):
    with xtool.Display(server.display) as x:
        holder = x.create_window(0, 0, 10, 10, "keyboard holder")
        x.focus(holder)
        check(x.grab_keyboard(holder), "the test could not take the keyboard")
        with server.program(program, ["/s"]) as saver:
            start = time.monotonic()
            wait_for_saver(x, saver)
            print("the saver was up %.2f s after its start, without the keyboard" % (time.monotonic() - start))
            time.sleep(1.5)
            check(saver.alive(), "the saver ended while the keyboard was held elsewhere")
            # The holder lets the grab go but keeps its window and the focus.
            x.ungrab_keyboard()
            time.sleep(0.5)
            code = None
            for _ in range(3):
                server.xdotool("key", "Escape")
                code = saver.wait(3)
                if code is not None:
                    break
            check(code == 0, "Escape after the grab was released ended the saver with %r" % code)
            x.destroy_window(holder)


def case_grab_stop(program, server):
    with xtool.Display(server.display) as x:
        holder = x.create_window(0, 0, 10, 10, "keyboard holder")
        x.focus(holder)
        check(x.grab_keyboard(holder), "the test could not take the keyboard")
        try:
            with server.program(program, ["/s"]) as saver:
                x.wait_titled(TITLE, 10)
                code, elapsed = saver.stop_timed(timeout=5)
                print("with the grab refused, the saver ended %.3f s after SIGTERM" % elapsed)
                check(code == 0, "SIGTERM while the grab was refused ended the saver with %r" % code)
                # Far above what it takes (a few ms), far below the second the
                # grab used to be waited for.
                check(elapsed < 0.5, "the stop waited %.3f s for the grab" % elapsed)
        finally:
            x.ungrab_keyboard()


def case_pane_destroyed(program, server):
    with xtool.Display(server.display) as x:
        for run in range(4):
            pane = x.create_window(60, 40, 320, 240, "preview pane")
            with server.program(program, ["/p", str(pane)]) as saver:
                ours = x.wait_child(TITLE, pane, 10, 0.02)
                check(ours is not None, "run %d: no preview inside the pane" % run)
                # Frames come every 33 ms; each run goes at another moment of one.
                time.sleep(0.1 + 0.011 * run)
                x.destroy_window(pane)
                code = saver.wait(5)
                check(code == 0, "run %d: the preview ended with %r when its pane went" % (run, code))


def top_level_savers(x):
    """Saver windows among the root's children (top-level without a window manager)."""
    return [w for w in x.children(x.root)
            if x.text(w, "_NET_WM_NAME") == TITLE or x.text(w, "WM_NAME") == TITLE]


def wait_for_keyboard(x, saver, timeout=10.0):
    """Until the saver holds the keyboard, so that a key typed now reaches
    it: its window shows in the tree before it is mapped and grabs. Held
    means a grab of the test's own on the root is refused; one that is
    given is let go at once (the saver tries again)."""
    def held():
        if x.grab_keyboard(x.root):
            x.ungrab_keyboard()
            return False
        return True
    display.wait_for(lambda: held() or not saver.alive(), timeout, 0.02)
    check(saver.alive(), "the saver ended before it held the keyboard (exit %r)" % saver.wait(0))


def case_preview_then_saver(program, server):
    with xtool.Display(server.display) as x:
        pane = x.create_window(60, 40, 320, 240, "preview pane")
        with server.program(program, ["/p", str(pane)]) as preview:
            x.wait_child(TITLE, pane, 10, 0.02)
            check(preview.alive(), "the preview did not start")
            with server.program(program, ["/s"]) as saver:
                display.wait_for(lambda: top_level_savers(x) or not saver.alive(), 10, 0.02)
                check(saver.alive(), "the saver ended at start while a preview ran (exit %r)" % saver.wait(0))
                check(len(top_level_savers(x)) == 1, "no full-screen saver window appeared")
                wait_for_keyboard(x, saver)
                server.xdotool("key", "Escape")
                check(saver.wait(5) == 0, "Escape did not end the saver with 0")
            check(preview.alive(), "the preview ended with the saver")
            x.destroy_window(pane)
            check(preview.wait(5) == 0, "the preview did not end with its pane")
        # A preview drawn on the desktop itself is a child of the root: still
        # a child, not a saver.
        with server.program(program, ["/p", str(x.root)]):
            display.wait_for(lambda: top_level_savers(x), 10, 0.02)
            check(top_level_savers(x), "no preview on the root window")
            with server.program(program, ["/s"]) as saver:
                time.sleep(1.0)
                check(saver.alive(), "a preview on the root window stopped a saver start (exit %r)" % saver.wait(0))
                wait_for_keyboard(x, saver)
                server.xdotool("key", "Escape")
                check(saver.wait(5) == 0, "Escape did not end the saver with 0")


def case_managed_saver(program, server):
    """A top-level window with the saver's class and title, reparented into
    a frame by twm: FindWindowA still sees it, so a start ends at once."""
    with server.window_manager(), xtool.Display(server.display) as x:
        other = x.create_window(50, 50, 200, 150, TITLE)
        x.set_class(other, "jitterstrike", "MERIDOVALE")
        display.wait_for(lambda: x.parent(other) != x.root, 5)
        check(x.parent(other) != x.root, "twm did not frame the window")
        for args in (["/s"], ["/c"]):
            with server.program(program, args) as run:
                code = run.wait(10)
                check(code == 0, "%s beside a managed saver window ended with %r" % (args[0], code))
                lines = run.trace_lines()
                check(not any(" create " in l or "messagebox" in l for l in lines),
                      "%s ran its mode beside a saver window" % args[0])
        x.destroy_window(other)


def case_two_at_once(program, server):
    with xtool.Display(server.display) as x:
        for attempt in range(6):
            with server.program(program, ["/s"]) as one, server.program(program, ["/s"]) as two:
                pair = [one, two]
                display.wait_for(lambda: top_level_savers(x), 10, 0.02)
                time.sleep(1.0)
                alive = [s for s in pair if s.alive()]
                gone = [s for s in pair if not s.alive()]
                check(len(alive) == 1, "try %d: %d of the two savers run" % (attempt, len(alive)))
                check(gone[0].wait(0) == 0, "try %d: the second ended with %r" % (attempt, gone[0].wait(0)))
                check(len(top_level_savers(x)) == 1, "try %d: %d saver windows" % (attempt, len(top_level_savers(x))))
                server.xdotool("key", "Escape")
                check(alive[0].wait(5) == 0, "try %d: one Escape did not end the saver" % attempt)
                x.sync()
                check(not top_level_savers(x), "try %d: a saver window is left after Escape" % attempt)


VISIBILITY_NOTIFY = 15
VISIBILITY_UNOBSCURED = 0
VISIBILITY_CHANGE_MASK = 1 << 16


def case_no_raise_fight(program, server):
    with xtool.Display(server.display) as x, server.program(program, ["/s"]) as saver:
        window = wait_for_saver(x, saver)
        root = x.attributes(x.root)
        # Another topmost window that puts itself back on top whenever covered.
        other = x.create_override_window(0, 0, root.width, root.height, VISIBILITY_CHANGE_MASK)
        raises = 0
        end = time.monotonic() + 2.0
        while time.monotonic() < end:
            for kind, w, state in x.events():
                if kind == VISIBILITY_NOTIFY and w == other and state != VISIBILITY_UNOBSCURED:
                    raises += 1
                    x.raise_window(other)
            time.sleep(0.005)
        print("the other topmost window was covered %d times in 2 s" % raises)
        check(raises <= 2, "the saver raised itself over another topmost window %d times in 2 s" % raises)
        check(saver.alive(), "the saver ended")
        x.destroy_window(other)
        # An ordinary window raised above the saver is covered again.
        plain = x.create_window(10, 10, 200, 150, "ordinary")
        x.raise_window(plain)
        display.wait_for(lambda: x.children(x.root)[-1] == window, 3)
        check(x.children(x.root)[-1] == window, "the saver stayed under an ordinary window")
        server.xdotool("key", "Escape")
        check(saver.wait(5) == 0, "Escape did not end the saver with 0")
        x.destroy_window(plain)


def case_box_stop(program, server):
    with xtool.Display(server.display) as x, server.program(program, ["/c"]) as box:
        check(x.wait_titled(saver_test.CAPTION, 10) is not None, "no settings box appeared")
        code, _ = box.stop_timed(timeout=5)
        check(code == 0, "SIGTERM to the settings box ended it with %r" % code)
        x.sync()
        check(x.wait_titled(saver_test.CAPTION, 0.5) is None, "the box is still on the screen")


def case_colour_visuals(program, server):
    """Visuals whose pixels are colormap cells: 8-bit PseudoColor, and a
    24-bit DirectColor default, whose cells start out black."""
    for screen, extra in (("320x240x8", ()), ("320x240x24", ("-cc", "5"))):
        what = "the %s screen%s" % (screen, " (DirectColor)" if extra else "")
        with display.Xvfb(screen, extra) as own, xtool.Display(own.display) as x, \
                own.program(program, ["/s"]) as saver:
            wait_for_saver(x, saver)
            first = x.pixels()
            time.sleep(0.3)
            second = x.pixels()
            colours = xtool.colours(second)
            print("%s shows %d colours; %.4f of the pixels changed between frames" %
                  (what, len(colours), xtool.changed_fraction(first, second)))
            check(len(colours) > 2, "%s shows %d colours" % (what, len(colours)))
            check(xtool.changed_fraction(first, second) > 0, "%s does not change" % what)
            own.xdotool("key", "Escape")
            check(saver.wait(5) == 0, "Escape did not end the saver with 0 on %s" % what)


def case_grab_both(program, server):
    with xtool.Display(server.display) as x:
        holder = x.create_window(0, 0, 10, 10, "input holder")
        x.focus(holder)
        check(x.grab_keyboard(holder) and x.grab_pointer(holder), "the test could not take the keyboard and the pointer")
        # Both held for 3 s, then the pointer given up: the saver takes it
        # and stays past the limit, and a click ends it.
        with server.program(program, ["/s"]) as saver:
            x.wait_titled(TITLE, 10)
            time.sleep(3)
            check(saver.alive(), "the saver ended within 3 s of its start")
            x.ungrab_pointer()
            code = saver.wait(4)
            check(code is None, "with the pointer free the saver ended by itself (%r)" % code)
            server.xdotool("click", "1")
            check(saver.wait(5) == 0, "a click with the pointer free did not end the saver")
            check(not any("no grab for" in line for line in saver.trace_lines()), "the saver said it had no grab")
        check(x.grab_pointer(holder), "the test could not take the pointer again")
        with server.program(program, ["/s"]) as saver:
            start = time.monotonic()
            x.wait_titled(TITLE, 10)
            code = saver.wait(15)
            took = time.monotonic() - start
            print("with both grabs held elsewhere the saver ended %.2f s after its start" % took)
            check(code == 0, "with both grabs held elsewhere the saver did not end with 0 (%r)" % code)
            check(took >= 5, "the saver ended after %.2f s, before the limit of 5 s" % took)
            lines = saver.trace_lines()
            check(any("no grab for" in line for line in lines), "the trace does not say why the saver ended")
            check(any(line.endswith(" cursor 0") for line in lines), "the cursor was not shown again")
            x.sync()
            check(not x.find_titled(TITLE), "a saver window is left on the screen")
        x.ungrab_keyboard()
        x.ungrab_pointer()


CASES = {
    "sigterm": case_sigterm,
    "sigint": case_sigint,
    "grab-refused": case_grab_refused,
    "grab-stop": case_grab_stop,
    "grab-both": case_grab_both,
    "pane-destroyed": case_pane_destroyed,
    "preview-then-saver": case_preview_then_saver,
    "managed-saver": case_managed_saver,
    "two-at-once": case_two_at_once,
    "no-raise-fight": case_no_raise_fight,
    "box-stop": case_box_stop,
    "colour-visuals": case_colour_visuals,
}

if __name__ == "__main__":
    case, args = display.pick_case(CASES, __doc__, 1)
    with display.Xvfb() as server:
        case(*args, server)
    print("ok")
