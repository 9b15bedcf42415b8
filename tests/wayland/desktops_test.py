#!/usr/bin/env python3
"""The saver on the compositors of the big desktops, each started by the
test as an unprivileged user: mutter (GNOME) and KWin (KDE), and weston.

usage: desktops_test.py CASE PROGRAM SHOTS_DIR

What is checked on each: the settings box has a title bar (the
compositor's, asked for with xdg-decoration, where it draws one: KWin;
libdecor's elsewhere: mutter, weston), and the scene goes to the output
the compositor calls primary when that is not the first (mutter's
DisplayConfig, KWin's output order). One compositor start serves all of a
case's checks."""

import os
import re
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "support"))
import display  # noqa: E402
from display import check, wait_for  # noqa: E402

BOX_BACKGROUND = bytes([0xF0, 0xF0, 0xF0])
KEY_ESC, KEY_UP, KEY_LEFTMETA = 1, 103, 125


def has(saver, text):
    return any(text in line for line in saver.trace_lines())


def created(saver, cls):
    """The rect=... of the first window of a class, as traced."""
    for line in saver.trace_lines():
        if " create " in line and "class=" + cls + " " in line:
            return re.search(r"rect=(\S+)", line).group(1)
    return None


def box_title_band(shot, background=BOX_BACKGROUND):
    """The box's client area (its background colour) and whether a title bar
    sits right above it: a band of at least 16 rows, one colour over most of
    it (the bar) with some other (the title), that is not the box."""
    BOX_BACKGROUND = background
    width, height, data = shot
    hits = []
    for y in range(0, height, 2):
        row = data[y * width * 3:(y + 1) * width * 3]
        at = row.find(BOX_BACKGROUND * 40)
        while at >= 0 and at % 3:
            at = row.find(BOX_BACKGROUND * 40, at + 1)
        if at >= 0:
            hits.append((y, at // 3))
    if not hits:
        return None, False
    top = hits[0][0]
    left = min(x for y, x in hits if y < top + 20)
    while top > 0 and data[((top - 1) * width + left + 20) * 3:((top - 1) * width + left + 20) * 3 + 3] == BOX_BACKGROUND:
        top -= 1
    if top < 16:
        return (left, top), False
    band = [data[(y * width + x) * 3:(y * width + x) * 3 + 3] for y in range(top - 16, top) for x in range(left, left + 160)]
    counts = {}
    for p in band:
        counts[p] = counts.get(p, 0) + 1
    colour, most = max(counts.items(), key=lambda kv: kv[1])
    return (left, top), colour != BOX_BACKGROUND and most > 0.5 * len(band) and len(counts) > 1


def save_ppm(path, shot):
    with open(path, "wb") as f:
        f.write(b"P6 %d %d 255\n" % shot[:2] + shot[2])


# --- mutter ---------------------------------------------------------------------


def case_mutter(program, shots):
    import mutter
    started = time.monotonic()
    with mutter.Mutter(["1280x720", "800x600"]) as m:
        print("mutter up in %.2f s" % m.start_seconds)
        m.key()  # the seat's keyboard, before any client starts
        m.set_primary("Meta-1")
        check(wait_for(lambda: m.primary() == "Meta-1", 5), "mutter did not make Meta-1 the primary")

        # The scene on the primary (800x600, right of the first), a cover on the first.
        with m.program(program, ["/s"]) as saver:
            check(wait_for(lambda: created(saver, "JitterstrikeCover") is not None, 10), "no cover was made")
            check(created(saver, "MERIDOVALE") == "0,0,800,600",
                  "the saver is %s, not the primary's 800x600" % created(saver, "MERIDOVALE"))
            check(created(saver, "JitterstrikeCover") == "-1280,0,1280,720",
                  "the cover is at %s, not over the first monitor" % created(saver, "JitterstrikeCover"))
            check(has(saver, "wayland primary Meta-1 (mutter)"), "mutter's primary was not asked for")
            time.sleep(0.5)
            scene = m.shot("Meta-1")
            save_ppm(os.path.join(shots, "mutter-primary.ppm"), scene)
            check(len(set(scene[2][i:i + 3] for i in range(0, len(scene[2]), 3 * 97))) > 1,
                  "the primary monitor shows no scene")
            m.key(KEY_ESC)
            check(saver.wait(5) == 0, "Escape through RemoteDesktop did not end the saver with 0")

        # The box: a frame drawn by libdecor, with its title bar above the box.
        with m.program(program, ["/c"]) as box:
            check(wait_for(lambda: has(box, "messagebox"), 10), "no box")
            found = None
            for _ in range(20):
                for connector in ("Meta-1", "Meta-0"):
                    shot = m.shot(connector)
                    where, titled = box_title_band(shot)
                    if where:
                        found = (connector, where, titled, shot)
                        break
                if found and found[2]:
                    break
                time.sleep(0.2)
            check(found is not None, "the box is on neither monitor")
            save_ppm(os.path.join(shots, "mutter-configure.ppm"), found[3])
            check(found[2], "no title bar above the box on %s at %s" % found[:2])
            check(has(box, "wayland decoration libdecor"), "the box did not decorate itself")
            m.key(KEY_ESC)
            check(box.wait(5) == 0, "Escape did not close the box")

        # --window: libdecor's frame too; maximized (Super+Up), the scene
        # takes the new size, so the part beyond the first 800x600 plays.
        with m.program(program, ["--window"]) as host:
            check(wait_for(lambda: sum(1 for l in host.trace_lines() if " tick " in l) >= 5, 10), "--window shows nothing")
            check(has(host, "wayland decoration libdecor"), "the window did not decorate itself")
            time.sleep(0.3)
            m.chord(KEY_LEFTMETA, KEY_UP)
            time.sleep(0.8)
            covered, seen = 0.0, set()
            for _ in range(12):
                shot = m.shot("Meta-0")
                width, _, data = shot
                # Right of x 840 and below y 650: beyond the first size,
                # the title bar above allowed for.
                pixels = [data[(y * width + x) * 3:(y * width + x) * 3 + 3] for y in range(80, 716, 4)
                          for x in range(4, 1276, 4) if x >= 840 or y >= 650]
                covered = sum(1 for p in pixels if p in (b"\0\0\0", b"\xff\xff\xff")) / len(pixels)
                seen.update(pixels)
                time.sleep(0.1)
            save_ppm(os.path.join(shots, "mutter-window-maximized.ppm"), shot)
            check(covered > 0.9, "Super+Up did not maximize the window over Meta-0")
            check(seen - {b"\0\0\0"}, "the maximized window shows the scene in its first 800x600 only")
            check(host.alive(), "maximizing ended it")
    print("mutter case in %.1f s" % (time.monotonic() - started))


# --- KWin -----------------------------------------------------------------------


def case_kwin(program, shots):
    import kde_outputs
    with display.KWin(args=("--output-count", "2")) as k:
        # The box: the compositor's own title bar.
        with k.program(program, ["/c"]) as box:
            check(wait_for(lambda: has(box, "wayland decoration"), 10), "the box asked for no decoration")
            check(has(box, "wayland decoration server_side"), "KWin did not draw the box's frame: %s" %
                  [l for l in box.trace_lines() if "decoration" in l])
        # The second output made the first of KWin's order: the scene goes there.
        check(kde_outputs.set_order(k.runtime, "wayland-js", 1), "KWin did not apply the new output order")
        with k.program(program, ["/s"]) as saver:
            check(wait_for(lambda: created(saver, "JitterstrikeCover") is not None, 10), "no cover was made")
            check(created(saver, "JitterstrikeCover") == "-1280,0,1280,720",
                  "the cover is at %s: the saver is not on the second output" % created(saver, "JitterstrikeCover"))
            check(has(saver, "wayland primary Virtual-1 (kde order)"), "KWin's output order was not read: %s" %
                  [l for l in saver.trace_lines() if "primary" in l])


# --- weston -----------------------------------------------------------------------


class Weston(display.Weston):
    """Without animations a picture shows the box as it is, not fading in."""

    def command(self):
        config = os.path.join(self.runtime, "weston.ini")
        with open(config, "w") as f:
            f.write("[shell]\nanimation=none\nclose-animation=none\nstartup-animation=none\n")
        self.give(config)
        args, env = super().command()
        return args[:1] + ["--config=" + config] + args[1:], env


def case_weston(program, shots):
    with Weston(1024, 768) as w, w.program(program, ["/c"]) as box:
        check(wait_for(lambda: has(box, "messagebox"), 10), "no box")
        titled, where = False, None
        with display.scratch_dir("weston-shots-") as folder:
            for _ in range(20):
                time.sleep(0.3)
                png = w.screenshot(folder)
                raw = display.run(["convert", png, "ppm:-"], capture_output=True, timeout=30).stdout
                os.unlink(png)
                shot = display.parse_ppm(raw)
                # weston's pictures show the box's client area white (so does
                # the tree without a frame); the bar above is what counts.
                where, titled = box_title_band(shot, b"\xff\xff\xff")
                if titled:
                    break
        save_ppm(os.path.join(shots, "weston-configure.ppm"), shot)
        check(titled, "no title bar above the box (box at %s)" % (where,))
        check(has(box, "wayland decoration libdecor"), "the box did not decorate itself")


CASES = {"mutter": case_mutter, "kwin": case_kwin, "weston": case_weston}

if __name__ == "__main__":
    case, args = display.pick_case(CASES, __doc__, 2, folder=1)
    case(*args)
    print("PASS")
