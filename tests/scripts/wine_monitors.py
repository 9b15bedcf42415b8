#!/usr/bin/env python3
"""The .scr under Wine with two monitors: wine_monitors.py SCR PREFIX SHOTS_DIR

Wine reads monitors from RandR outputs, and Xvfb has one output only, so
the monitors come from Xinerama: an Xephyr of the test's own, nested in an
Xvfb of its own, with a screen of 1920 x 1080 and one of 1280 x 720 beside
it, and a Wine prefix of its own told not to use RandR (UseXRandR N).
Everything started here is stopped here, by process id (the prefix's
wineserver with wineserver -k, as the prefix is the test's own)."""

import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import display  # noqa: E402
import xtool  # noqa: E402
from display import check  # noqa: E402

TITLE = "kjhkygk"
DESKTOP = 0x3A6EA5
area = xtool.area


def run_case(scr, env, x, shots, name, before_close, click_button):
    with display.Program(["wine", scr, "/s"], env, trace=False, quiet=True, stop_signal=signal.SIGTERM) as saver:
        window = x.wait_titled(TITLE, 30)
        check(window is not None, "%s: no saver window appeared" % name)
        time.sleep(1.0)
        a = x.attributes(window)
        check((a.width, a.height) == (1920, 1080), "%s: the saver window is %dx%d, not the primary monitor" %
              (name, a.width, a.height))
        first = x.pixels()
        time.sleep(0.3)
        second = x.pixels()
        xtool.save_png(os.path.join(shots, "wine-monitors-%s.png" % name), second)
        primary = area(second, 0, 0, 1920, 1080)
        check(len(xtool.colours(primary)) > 1, "%s: the primary monitor is a single colour" % name)
        check(xtool.changed_fraction(area(first, 0, 0, 1920, 1080), primary) > 0,
              "%s: the scene does not change between frames" % name)
        check(set(xtool.colours(area(second, 1920, 0, 3200, 720))) == {0},
              "%s: the second monitor is not black" % name)
        before_close(saver, window)
        subprocess.run(["xdotool", "mousemove", "2500", "300", "sleep", "0.2", "click", click_button], env=env, check=True)
        code = saver.wait(15)
        check(code == 0, "%s: a click on the second monitor ended the saver with %r" % (name, code))


def quietly(args, env):
    subprocess.run(args, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)


def forget_server_folder(prefix):
    """Wine makes its server's folder under $TMPDIR, names it in the
    prefix's "wineserver" file and leaves it behind: removed with the file."""
    record = os.path.join(prefix, "wineserver")
    try:
        with open(record) as f:
            name = f.read().strip()
    except OSError:
        return
    if re.fullmatch(r"wine-\w{6}", name):
        shutil.rmtree(os.path.join(tempfile.gettempdir(), name), ignore_errors=True)
        os.remove(record)


def main():
    if len(sys.argv) != 4:
        print(__doc__)
        sys.exit(2)
    scr, prefix, shots = sys.argv[1:]
    os.makedirs(shots, exist_ok=True)
    with display.Xvfb("3300x1200x24") as host, \
            display.Xephyr(host, ["1920x1080", "1280x720"], origin="1920,0") as nested:
        env = dict(nested.env, WINEPREFIX=prefix, WINEDEBUG="-all")
        try:
            if not os.path.exists(os.path.join(prefix, "system.reg")):
                os.makedirs(prefix, exist_ok=True)
                quietly(["wineboot", "-i"], dict(env, WINEDLLOVERRIDES="mscoree,mshtml="))
            quietly(["wine", "reg", "add", "HKCU\\Software\\Wine\\X11 Driver", "/v", "UseXRandR", "/d", "N", "/f"],
                    env)
            # No window manager here either (scripts/testenv says why).
            quietly(["wine", "reg", "add", "HKCU\\Software\\Wine\\X11 Driver", "/v", "Managed", "/d", "N", "/f"],
                    env)
            # Wine reads the monitors when its server starts: begin again with the setting.
            quietly(["wineserver", "-k"], env)
            quietly(["wineserver", "-w"], env)
            nested.command("xsetroot", "-solid", "#3a6ea5")
            with xtool.Display(nested.display) as x:
                check(set(xtool.colours(x.pixels(None, 1920, 0, 1280, 720))) == {DESKTOP},
                      "the bare desktop is not blue")

                def nothing(saver, window):
                    pass

                def game_key(saver, window):
                    subprocess.run(["xdotool", "windowfocus", str(window), "sleep", "0.3", "keydown", "Left", "sleep",
                                    "0.5", "keyup", "Left", "sleep", "0.3"], env=env, check=True)
                    check(saver.alive(), "a game key closed the saver")

                run_case(scr, env, x, shots, "left", nothing, "1")
                run_case(scr, env, x, shots, "right", game_key, "3")
                time.sleep(0.5)
                check(set(xtool.colours(x.pixels(None, 1920, 0, 1280, 720))) == {DESKTOP},
                      "the second monitor stays covered after the saver ended")
        finally:
            quietly(["wineserver", "-k"], env)
            forget_server_folder(prefix)
    print("all checks passed")


if __name__ == "__main__":
    main()
