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
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "support"))

BOX_BACKGROUND = bytes([0xF0, 0xF0, 0xF0])
KEY_ESC, KEY_UP, KEY_LEFTMETA = 1, 103, 125


def fail(message):
    print("FAIL: " + message, flush=True)
    sys.exit(1)


def check(condition, message):
    if not condition:
        fail(message)


def wait_for(predicate, timeout):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        if predicate():
            return True
        time.sleep(0.05)
    return bool(predicate())


class Program:
    """The program under test with a trace of its own."""

    def __init__(self, program, args, env):
        fd, self.trace = tempfile.mkstemp(prefix="js-trace-", dir=os.environ.get("JS_SCRATCH"))
        os.close(fd)
        self.process = subprocess.Popen([program] + args, env=dict(env, JITTERSTRIKE_BACKEND="wayland",
                                                                  JITTERSTRIKE_TRACE=self.trace),
                                        stdin=subprocess.DEVNULL)

    def lines(self):
        with open(self.trace, errors="replace") as f:
            return f.read().splitlines()

    def has(self, text):
        return any(text in line for line in self.lines())

    def wait(self, timeout):
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            return None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        os.unlink(self.trace)


def created(saver, cls):
    """The rect=... of the first window of a class, as traced."""
    for line in saver.lines():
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
        with Program(program, ["/s"], m.env) as saver:
            check(wait_for(lambda: created(saver, "JitterstrikeCover") is not None, 10), "no cover was made")
            check(created(saver, "MERIDOVALE") == "0,0,800,600",
                  "the saver is %s, not the primary's 800x600" % created(saver, "MERIDOVALE"))
            check(created(saver, "JitterstrikeCover") == "-1280,0,1280,720",
                  "the cover is at %s, not over the first monitor" % created(saver, "JitterstrikeCover"))
            check(saver.has("wayland primary Meta-1 (mutter)"), "mutter's primary was not asked for")
            time.sleep(0.5)
            scene = m.shot("Meta-1")
            save_ppm(os.path.join(shots, "mutter-primary.ppm"), scene)
            check(len(set(scene[2][i:i + 3] for i in range(0, len(scene[2]), 3 * 97))) > 1,
                  "the primary monitor shows no scene")
            m.key(KEY_ESC)
            check(saver.wait(5) == 0, "Escape through RemoteDesktop did not end the saver with 0")

        # The box: a frame drawn by libdecor, with its title bar above the box.
        with Program(program, ["/c"], m.env) as box:
            check(wait_for(lambda: box.has("messagebox"), 10), "no box")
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
            check(box.has("wayland decoration libdecor"), "the box did not decorate itself")
            m.key(KEY_ESC)
            check(box.wait(5) == 0, "Escape did not close the box")

        # --window: libdecor's frame too; maximized (Super+Up), the scene
        # takes the new size, so the part beyond the first 800x600 plays.
        with Program(program, ["--window"], m.env) as host:
            check(wait_for(lambda: sum(1 for l in host.lines() if " tick " in l) >= 5, 10), "--window shows nothing")
            check(host.has("wayland decoration libdecor"), "the window did not decorate itself")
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
            check(host.process.poll() is None, "maximizing ended it")
    print("mutter case in %.1f s" % (time.monotonic() - started))


# --- KWin -----------------------------------------------------------------------


class KWin:
    def __init__(self, outputs=2):
        self.runtime = tempfile.mkdtemp(prefix="js-kwin-", dir=os.environ.get("JS_SCRATCH"))
        root = os.geteuid() == 0
        # The installed binary carries a file capability this machine may refuse: a plain copy runs.
        copy = os.path.join(self.runtime, "kwin_wayland")
        shutil.copy(shutil.which("kwin_wayland") or "/usr/bin/kwin_wayland", copy)
        if root:
            os.chown(self.runtime, 65534, 65534)
            os.chown(copy, 65534, 65534)
        os.chmod(self.runtime, 0o700)
        self.log = open(os.path.join(self.runtime, "kwin.log"), "w")
        command = ["env", "-i", "PATH=/usr/bin:/bin", "HOME=" + self.runtime, "XDG_RUNTIME_DIR=" + self.runtime,
                   "dbus-run-session", "--", copy, "--virtual", "--width", "1280", "--height", "720",
                   "--output-count", str(outputs), "--socket", "wayland-js"]
        if root:
            command = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"] + command
        self.process = subprocess.Popen(command, stdout=self.log, stderr=subprocess.STDOUT, start_new_session=True)
        if not wait_for(lambda: os.path.exists(os.path.join(self.runtime, "wayland-js")) or self.process.poll() is not None, 20) \
                or self.process.poll() is not None:
            self.stop()
            fail("KWin did not start")
        time.sleep(0.5)
        self.env = dict(os.environ, XDG_RUNTIME_DIR=self.runtime, WAYLAND_DISPLAY="wayland-js")
        self.env.pop("DISPLAY", None)

    def stop(self):
        for sig in (signal.SIGTERM, signal.SIGKILL):
            try:
                os.killpg(self.process.pid, sig)
            except ProcessLookupError:
                break
            try:
                self.process.wait(5)
            except subprocess.TimeoutExpired:
                continue
            if wait_for(lambda: not _group_alive(self.process.pid), 5):
                break
        self.log.close()
        shutil.rmtree(self.runtime, ignore_errors=True)


def _group_alive(pgid):
    try:
        os.killpg(pgid, 0)
        return True
    except ProcessLookupError:
        return False


def case_kwin(program, shots):
    import kde_outputs
    k = KWin(outputs=2)
    try:
        # The box: the compositor's own title bar.
        with Program(program, ["/c"], k.env) as box:
            check(wait_for(lambda: box.has("wayland decoration"), 10), "the box asked for no decoration")
            check(box.has("wayland decoration server_side"), "KWin did not draw the box's frame: %s" %
                  [l for l in box.lines() if "decoration" in l])
        # The second output made the first of KWin's order: the scene goes there.
        check(kde_outputs.set_order(k.runtime, "wayland-js", 1), "KWin did not apply the new output order")
        with Program(program, ["/s"], k.env) as saver:
            check(wait_for(lambda: created(saver, "JitterstrikeCover") is not None, 10), "no cover was made")
            check(created(saver, "JitterstrikeCover") == "-1280,0,1280,720",
                  "the cover is at %s: the saver is not on the second output" % created(saver, "JitterstrikeCover"))
            check(saver.has("wayland primary Virtual-1 (kde order)"), "KWin's output order was not read: %s" %
                  [l for l in saver.lines() if "primary" in l])
    finally:
        k.stop()


# --- weston -----------------------------------------------------------------------


def case_weston(program, shots):
    runtime = tempfile.mkdtemp(prefix="js-weston-", dir=os.environ.get("JS_SCRATCH"))
    root = os.geteuid() == 0
    if root:
        os.chown(runtime, 65534, 65534)
    os.chmod(runtime, 0o700)
    log = open(os.path.join(runtime, "weston.log"), "w")
    # Without animations a picture shows the box as it is, not fading in.
    config = os.path.join(runtime, "weston.ini")
    with open(config, "w") as f:
        f.write("[shell]\nanimation=none\nclose-animation=none\nstartup-animation=none\n")
    if root:
        os.chown(config, 65534, 65534)
    command = ["env", "-i", "PATH=/usr/bin:/bin", "HOME=" + runtime, "XDG_RUNTIME_DIR=" + runtime, "weston",
               "--config=" + config,
               "--backend=headless-backend.so", "--use-pixman", "--debug", "--width=1024", "--height=768",
               "--socket=wayland-js"]
    if root:
        command = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"] + command
    weston = subprocess.Popen(command, stdout=log, stderr=subprocess.STDOUT, start_new_session=True)
    try:
        check(wait_for(lambda: os.path.exists(os.path.join(runtime, "wayland-js")), 10), "weston did not start")
        env = dict(os.environ, XDG_RUNTIME_DIR=runtime, WAYLAND_DISPLAY="wayland-js")
        env.pop("DISPLAY", None)
        with Program(program, ["/c"], env) as box:
            check(wait_for(lambda: box.has("messagebox"), 10), "no box")
            folder = tempfile.mkdtemp(prefix="js-shots-", dir=os.environ.get("JS_SCRATCH"))
            try:
                titled = False
                for _ in range(20):
                    time.sleep(0.3)
                    subprocess.run(["weston-screenshooter"], env=env, cwd=folder, check=True, capture_output=True,
                                   timeout=30)
                    png = sorted(os.listdir(folder))[-1]
                    raw = subprocess.run(["convert", os.path.join(folder, png), "ppm:-"], check=True,
                                         capture_output=True, timeout=30).stdout
                    os.unlink(os.path.join(folder, png))
                    fields = raw.split(None, 4)
                    shot = (int(fields[1]), int(fields[2]), fields[4][:int(fields[1]) * int(fields[2]) * 3])
                    # weston's pictures show the box's client area white
                    # (so does the tree without a frame); the bar above is what counts.
                    where, titled = box_title_band(shot, b"\xff\xff\xff")
                    if titled:
                        break
                save_ppm(os.path.join(shots, "weston-configure.ppm"), shot)
                check(titled, "no title bar above the box (box at %s)" % (where,))
                check(box.has("wayland decoration libdecor"), "the box did not decorate itself")
            finally:
                shutil.rmtree(folder, ignore_errors=True)
    finally:
        try:
            os.killpg(weston.pid, signal.SIGTERM)
            weston.wait(5)
        except (ProcessLookupError, subprocess.TimeoutExpired):
            os.killpg(weston.pid, signal.SIGKILL)
            weston.wait()
        log.close()
        shutil.rmtree(runtime, ignore_errors=True)


CASES = {"mutter": case_mutter, "kwin": case_kwin, "weston": case_weston}

if __name__ == "__main__":
    if len(sys.argv) != 4 or sys.argv[1] not in CASES:
        sys.exit(__doc__)
    os.makedirs(sys.argv[3], exist_ok=True)
    CASES[sys.argv[1]](sys.argv[2], sys.argv[3])
    print("PASS")
