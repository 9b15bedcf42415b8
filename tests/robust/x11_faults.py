#!/usr/bin/env python3
"""Faults of the environment for the whole saver on X11.

usage: x11_faults.py CASE PROGRAM

  sigterm, sigint  the signal closes the running saver as if asked: its
                   window goes, the cursor is shown again, exit code 0
  grab-refused     another client holds the keyboard when the saver starts:
                   it runs without the grab, and closes on a key once the
                   keyboard is free
  pane-destroyed   the preview's pane is destroyed while frames are drawn
                   into the child, again and again: each preview ends with 0

Each case runs on an Xvfb of its own and stops exactly what it started.
The helpers are those of the X11 saver tests."""

import ctypes
import os
import signal
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "x11"))
import saver_test  # noqa: E402
import xtool  # noqa: E402
from saver_test import Saver, Server, check, wait_for_saver, TITLE  # noqa: E402


def closes_on(program, display, sig):
    x = xtool.Display(display)
    saver = Saver(program, ["/s"], display)
    try:
        wait_for_saver(x, saver)
        saver.process.send_signal(sig)
        code = saver.wait(5)
        check(code == 0, "after %s the saver ended with %r" % (sig.name, code))
        lines = saver.trace_lines()
        check(any("stop signal" in line for line in lines), "the stop signal is not in the trace")
        check(any(line.endswith(" cursor 0") for line in lines), "the cursor was not shown again")
        x.sync()
        check(not x.find_titled(TITLE), "a saver window is left on the screen")
    finally:
        saver.stop()
        x.close()


def case_sigterm(program, display):
    closes_on(program, display, signal.SIGTERM)


def case_sigint(program, display):
    closes_on(program, display, signal.SIGINT)


def case_grab_refused(program, display):
    x = xtool.Display(display)
    lib = xtool._x
    lib.XGrabKeyboard.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_int,
                                  ctypes.c_ulong]
    lib.XUngrabKeyboard.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    holder = x.create_window(0, 0, 10, 10, "keyboard holder")
    check(lib.XGrabKeyboard(x.d, holder, 0, 1, 1, 0) == 0, "the test could not take the keyboard")
    x.sync()
    saver = Saver(program, ["/s"], display)
    try:
        start = time.monotonic()
        wait_for_saver(x, saver)
        print("the saver was up %.2f s after its start, without the keyboard" % (time.monotonic() - start))
        time.sleep(1.5)
        check(saver.alive(), "the saver ended while the keyboard was held elsewhere")
        lib.XUngrabKeyboard(x.d, 0)
        x.destroy_window(holder)
        x.sync()
        code = None
        for _ in range(3):
            saver.xdotool("key", "Escape")
            code = saver.wait(3)
            if code is not None:
                break
        check(code == 0, "Escape after the grab was released ended the saver with %r" % code)
    finally:
        saver.stop()
        x.close()


def case_pane_destroyed(program, display):
    x = xtool.Display(display)
    try:
        for run in range(4):
            pane = x.create_window(60, 40, 320, 240, "preview pane")
            saver = Saver(program, ["/p", str(pane)], display)
            try:
                end = time.monotonic() + 10
                ours = None
                while ours is None and time.monotonic() < end:
                    ours = next((w for w in x.find_titled(TITLE, pane) if w != pane), None)
                    time.sleep(0.02)
                check(ours is not None, "run %d: no preview inside the pane" % run)
                # Frames come every 33 ms; each run goes at another moment of one.
                time.sleep(0.1 + 0.011 * run)
                x.destroy_window(pane)
                code = saver.wait(5)
                check(code == 0, "run %d: the preview ended with %r when its pane went" % (run, code))
            finally:
                saver.stop()
    finally:
        x.close()


CASES = {
    "sigterm": case_sigterm,
    "sigint": case_sigint,
    "grab-refused": case_grab_refused,
    "pane-destroyed": case_pane_destroyed,
}

if __name__ == "__main__":
    if len(sys.argv) != 3 or sys.argv[1] not in CASES:
        print(__doc__)
        sys.exit(2)
    server = Server()
    try:
        CASES[sys.argv[1]](sys.argv[2], server.display)
    finally:
        server.stop()
    print("ok")
