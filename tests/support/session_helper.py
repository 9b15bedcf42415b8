#!/usr/bin/python3
"""Input and pictures for a KWin of the test's own, run as KWin's user.

usage: session_helper.py kwin

KWin offers org_kde_kwin_fake_input only to its own user's clients, and its
session bus (for the screenshots) is that user's, so this helper runs as
that user. It keeps one fake device for its whole life (a new one per action
loses the first button press) and reads one command a line on standard
input:

    key CODE            press and release an evdev key code
    button CODE         press and release a pointer button
    move X Y            the pointer to (X, Y), logical units
    shot PATH           the whole screen as PPM at PATH (ScreenShot2)

answering each with one line, "ok" or "error TEXT"."""

import os
import struct
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import wlclient  # noqa: E402

FAKE_INPUT = "org_kde_kwin_fake_input"


class FakeInput(wlclient.Connection):
    """KWin's fake input device (version 4: keys too)."""

    def __init__(self, runtime_dir, display):
        super().__init__(runtime_dir, display)
        self.fake = self.bind(FAKE_INPUT, 4)
        # authenticate(application, reason)
        self._send(self.fake, 0, wlclient._string("jitterstrike tests") + wlclient._string("test input"))
        self._roundtrip(None)

    def key(self, code):
        for state in (1, 0):
            self._send(self.fake, 10, struct.pack("<II", code, state))  # keyboard_key
            self._roundtrip(None)
            time.sleep(0.05)

    def button(self, code):
        for state in (1, 0):
            self._send(self.fake, 2, struct.pack("<II", code, state))  # button
            self._roundtrip(None)
            time.sleep(0.05)

    def move(self, x, y):
        # pointer_motion_absolute(x, y), in wl_fixed
        self._send(self.fake, 9, struct.pack("<ii", int(x * 256), int(y * 256)))
        self._roundtrip(None)


def shot(path):
    import dbus
    bus = dbus.SessionBus()
    screenshot = dbus.Interface(bus.get_object("org.kde.KWin", "/org/kde/KWin/ScreenShot2"), "org.kde.KWin.ScreenShot2")
    read, write = os.pipe()
    meta = screenshot.CaptureActiveScreen({"native-resolution": True}, dbus.types.UnixFd(write))
    os.close(write)
    data = b""
    while True:
        chunk = os.read(read, 1 << 20)
        if not chunk:
            break
        data += chunk
    os.close(read)
    width, height, stride = int(meta["width"]), int(meta["height"]), int(meta["stride"])
    # QImage's ARGB32 (and RGB32) rows: B, G, R, A per pixel on little-endian.
    rgb = bytearray()
    for y in range(height):
        row = data[y * stride:y * stride + width * 4]
        rgb += b"".join(row[i + 2:i + 3] + row[i + 1:i + 2] + row[i:i + 1] for i in range(0, len(row), 4))
    with open(path, "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (width, height) + bytes(rgb))


def main():
    fake = FakeInput(os.environ["XDG_RUNTIME_DIR"], os.environ["WAYLAND_DISPLAY"])
    print("ok", flush=True)
    for line in sys.stdin:
        words = line.split()
        try:
            if words[0] == "key":
                fake.key(int(words[1]))
            elif words[0] == "button":
                fake.button(int(words[1], 0))
            elif words[0] == "move":
                fake.move(float(words[1]), float(words[2]))
            elif words[0] == "shot":
                shot(words[1])
            else:
                raise ValueError("unknown command " + words[0])
            print("ok", flush=True)
        except Exception as e:  # the test reads the reason
            print("error " + str(e).replace("\n", " "), flush=True)


if __name__ == "__main__":
    main()
