"""A few X11 client operations for the tests, through ctypes on libX11:
windows of our own (a preview host), properties, screenshots as pixels
and as PNG files. Standard library only."""

import ctypes
import ctypes.util
import os
import struct
import time
import zlib

_x = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")

Window = ctypes.c_ulong
Atom = ctypes.c_ulong


class XWindowAttributes(ctypes.Structure):
    _fields_ = [
        ("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
        ("border_width", ctypes.c_int), ("depth", ctypes.c_int), ("visual", ctypes.c_void_p),
        ("root", Window), ("c_class", ctypes.c_int), ("bit_gravity", ctypes.c_int),
        ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int),
        ("backing_planes", ctypes.c_ulong), ("backing_pixel", ctypes.c_ulong),
        ("save_under", ctypes.c_int), ("colormap", ctypes.c_ulong), ("map_installed", ctypes.c_int),
        ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
        ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
        ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p),
    ]


class XImage(ctypes.Structure):
    # The leading fields, as far as the tests read them.
    _fields_ = [
        ("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
        ("format", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_ubyte)),
        ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
        ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int),
        ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int),
    ]


DIRECT_COLOR = 5


class Visual(ctypes.Structure):
    _fields_ = [("ext_data", ctypes.c_void_p), ("visualid", ctypes.c_ulong), ("c_class", ctypes.c_int),
                ("red_mask", ctypes.c_ulong), ("green_mask", ctypes.c_ulong), ("blue_mask", ctypes.c_ulong),
                ("bits_per_rgb", ctypes.c_int), ("map_entries", ctypes.c_int)]


class XColor(ctypes.Structure):
    _fields_ = [("pixel", ctypes.c_ulong), ("red", ctypes.c_ushort), ("green", ctypes.c_ushort),
                ("blue", ctypes.c_ushort), ("flags", ctypes.c_char), ("pad", ctypes.c_char)]


class XSetWindowAttributes(ctypes.Structure):
    _fields_ = [
        ("background_pixmap", ctypes.c_ulong), ("background_pixel", ctypes.c_ulong),
        ("border_pixmap", ctypes.c_ulong), ("border_pixel", ctypes.c_ulong),
        ("bit_gravity", ctypes.c_int), ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int),
        ("backing_planes", ctypes.c_ulong), ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int),
        ("event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
        ("override_redirect", ctypes.c_int), ("colormap", ctypes.c_ulong), ("cursor", ctypes.c_ulong),
    ]


class XEvent(ctypes.Structure):
    # The event type and the window of the event, then room for the rest.
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", Window), ("state", ctypes.c_int),
                ("pad", ctypes.c_long * 20)]


_ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
_errors = []


@_ERROR_HANDLER
def _on_error(display, event):
    _errors.append(1)
    return 0


def _setup():
    x = _x
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XDefaultRootWindow.restype = Window
    x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x.XCreateSimpleWindow.restype = Window
    x.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, Window, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                      ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_ulong]
    for name in ("XMapWindow", "XDestroyWindow", "XUnmapWindow"):
        getattr(x, name).argtypes = [ctypes.c_void_p, Window]
    x.XResizeWindow.argtypes = [ctypes.c_void_p, Window, ctypes.c_uint, ctypes.c_uint]
    x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x.XFlush.argtypes = [ctypes.c_void_p]
    x.XCloseDisplay.argtypes = [ctypes.c_void_p]
    x.XInternAtom.restype = Atom
    x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x.XGetWindowProperty.argtypes = [
        ctypes.c_void_p, Window, Atom, ctypes.c_long, ctypes.c_long, ctypes.c_int, Atom,
        ctypes.POINTER(Atom), ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_ulong),
        ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.POINTER(ctypes.c_ubyte))]
    x.XFree.argtypes = [ctypes.c_void_p]
    x.XQueryTree.argtypes = [ctypes.c_void_p, Window, ctypes.POINTER(Window), ctypes.POINTER(Window),
                             ctypes.POINTER(ctypes.POINTER(Window)), ctypes.POINTER(ctypes.c_uint)]
    x.XGetWindowAttributes.argtypes = [ctypes.c_void_p, Window, ctypes.POINTER(XWindowAttributes)]
    x.XGetImage.restype = ctypes.POINTER(XImage)
    x.XGetImage.argtypes = [ctypes.c_void_p, Window, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                            ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
    x.XStoreName.argtypes = [ctypes.c_void_p, Window, ctypes.c_char_p]
    x.XChangeProperty.argtypes = [ctypes.c_void_p, Window, Atom, Atom, ctypes.c_int, ctypes.c_int,
                                  ctypes.c_char_p, ctypes.c_int]
    x.XCreateWindow.restype = Window
    x.XCreateWindow.argtypes = [ctypes.c_void_p, Window, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                ctypes.c_uint, ctypes.c_uint, ctypes.c_int, ctypes.c_uint, ctypes.c_void_p,
                                ctypes.c_ulong, ctypes.POINTER(XSetWindowAttributes)]
    x.XRaiseWindow.argtypes = [ctypes.c_void_p, Window]
    x.XSelectInput.argtypes = [ctypes.c_void_p, Window, ctypes.c_long]
    x.XPending.argtypes = [ctypes.c_void_p]
    x.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.POINTER(XEvent)]
    x.XSetInputFocus.argtypes = [ctypes.c_void_p, Window, ctypes.c_int, ctypes.c_ulong]
    x.XGrabKeyboard.argtypes = [ctypes.c_void_p, Window, ctypes.c_int, ctypes.c_int, ctypes.c_int,
                                ctypes.c_ulong]
    x.XUngrabKeyboard.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    x.XDefaultColormap.restype = ctypes.c_ulong
    x.XDefaultColormap.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x.XDefaultVisual.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x.XDefaultVisual.restype = ctypes.POINTER(Visual)
    x.XQueryColors.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(XColor), ctypes.c_int]
    x.XSetErrorHandler.argtypes = [_ERROR_HANDLER]
    x.XSetErrorHandler.restype = ctypes.c_void_p
    x.XSetErrorHandler(_on_error)


_setup()

IS_VIEWABLE = 2
Z_PIXMAP = 2
ALL_PLANES = 0xFFFFFFFF


class Display:
    def __init__(self, name=None):
        name = name or os.environ.get("DISPLAY", "")
        self.d = _x.XOpenDisplay(name.encode())
        if not self.d:
            raise RuntimeError("cannot open display " + name)
        self.root = _x.XDefaultRootWindow(self.d)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def close(self):
        if self.d:
            _x.XCloseDisplay(self.d)
            self.d = None

    def sync(self):
        _x.XSync(self.d, 0)

    def create_window(self, x, y, width, height, title=None):
        w = _x.XCreateSimpleWindow(self.d, self.root, x, y, width, height, 0, 0, 0x202020)
        if title:
            _x.XStoreName(self.d, w, title.encode())
        _x.XMapWindow(self.d, w)
        self.sync()
        return w

    def create_override_window(self, x, y, width, height, event_mask=0):
        """A mapped override-redirect window: no window manager stacks it."""
        a = XSetWindowAttributes()
        a.background_pixel = 0x303030
        a.override_redirect = 1
        a.event_mask = event_mask
        CW_BACK_PIXEL, CW_OVERRIDE_REDIRECT, CW_EVENT_MASK = 1 << 1, 1 << 9, 1 << 11
        w = _x.XCreateWindow(self.d, self.root, x, y, width, height, 0, 0, 1, None,
                             CW_BACK_PIXEL | CW_OVERRIDE_REDIRECT | CW_EVENT_MASK, ctypes.byref(a))
        _x.XMapWindow(self.d, w)
        self.sync()
        return w

    def set_class(self, w, name, cls):
        """WM_CLASS, as XSetClassHint writes it."""
        value = name.encode() + b"\0" + cls.encode() + b"\0"
        atom = _x.XInternAtom(self.d, b"WM_CLASS", 0)
        _x.XChangeProperty(self.d, w, atom, 31, 8, 0, value, len(value))  # STRING, PropModeReplace
        self.sync()

    def raise_window(self, w):
        _x.XRaiseWindow(self.d, w)
        self.sync()

    def focus(self, w):
        _x.XSetInputFocus(self.d, w, 1, 0)  # RevertToPointerRoot, CurrentTime
        self.sync()

    def grab_keyboard(self, w):
        """True when the grab was given."""
        ok = _x.XGrabKeyboard(self.d, w, 0, 1, 1, 0) == 0
        self.sync()
        return ok

    def ungrab_keyboard(self):
        _x.XUngrabKeyboard(self.d, 0)
        self.sync()

    def grab_pointer(self, w):
        """True when the grab was given."""
        _x.XGrabPointer.argtypes = [ctypes.c_void_p, Window, ctypes.c_int, ctypes.c_uint, ctypes.c_int, ctypes.c_int,
                                    Window, ctypes.c_ulong, ctypes.c_ulong]
        ok = _x.XGrabPointer(self.d, w, 0, 0, 1, 1, 0, 0, 0) == 0  # GrabModeAsync, no confinement, CurrentTime
        self.sync()
        return ok

    def ungrab_pointer(self):
        _x.XUngrabPointer.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        _x.XUngrabPointer(self.d, 0)
        self.sync()

    def events(self):
        """The events that have arrived, as (type, window, state)."""
        out = []
        while _x.XPending(self.d) > 0:
            ev = XEvent()
            _x.XNextEvent(self.d, ctypes.byref(ev))
            out.append((ev.type, ev.window, ev.state))
        return out

    def destroy_window(self, w):
        _x.XDestroyWindow(self.d, w)
        self.sync()

    def resize_window(self, w, width, height):
        _x.XResizeWindow(self.d, w, width, height)
        self.sync()

    def prop(self, w, name):
        """A property's bytes, or None."""
        atom = _x.XInternAtom(self.d, name.encode(), 0)
        kind, fmt = Atom(), ctypes.c_int()
        count, after = ctypes.c_ulong(), ctypes.c_ulong()
        data = ctypes.POINTER(ctypes.c_ubyte)()
        ok = _x.XGetWindowProperty(self.d, w, atom, 0, 65536, 0, 0, ctypes.byref(kind), ctypes.byref(fmt),
                                   ctypes.byref(count), ctypes.byref(after), ctypes.byref(data))
        if ok != 0 or not data:
            return None
        size = count.value * (ctypes.sizeof(ctypes.c_long) if fmt.value == 32 else fmt.value // 8)
        value = bytes(data[:size])
        _x.XFree(data)
        return value

    def text(self, w, name):
        value = self.prop(w, name)
        return None if value is None else value.decode("utf-8", "replace")

    def _tree(self, w):
        """(parent, children) of w, or None when it is gone."""
        root, parent = Window(), Window()
        kids = ctypes.POINTER(Window)()
        n = ctypes.c_uint()
        if not _x.XQueryTree(self.d, w, ctypes.byref(root), ctypes.byref(parent), ctypes.byref(kids),
                             ctypes.byref(n)):
            return None
        out = [kids[i] for i in range(n.value)]
        if kids:
            _x.XFree(kids)
        return parent.value, out

    def children(self, w):
        tree = self._tree(w)
        return tree[1] if tree else []

    def parent(self, w):
        tree = self._tree(w)
        return tree[0] if tree else None

    def attributes(self, w):
        a = XWindowAttributes()
        del _errors[:]
        if not _x.XGetWindowAttributes(self.d, w, ctypes.byref(a)) or _errors:
            return None
        return a

    def find(self, predicate, under=None):
        """Every window below under (the root) for which predicate(w) holds."""
        found = []
        stack = [under or self.root]
        while stack:
            w = stack.pop()
            if predicate(w):
                found.append(w)
            stack.extend(self.children(w))
        return found

    def find_titled(self, title, under=None):
        return self.find(lambda w: self.text(w, "_NET_WM_NAME") == title or self.text(w, "WM_NAME") == title,
                         under)

    def wait_titled(self, title, timeout=10.0, viewable=True):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            for w in self.find_titled(title):
                a = self.attributes(w)
                if a and (not viewable or a.map_state == IS_VIEWABLE):
                    return w
            time.sleep(0.05)
        return None

    def wait_child(self, title, under, timeout=10.0, step=0.05):
        """A window titled title below under (not under itself), or None."""
        end = time.monotonic() + timeout
        while True:
            found = [w for w in self.find_titled(title, under) if w != under]
            if found:
                return found[0]
            if time.monotonic() >= end:
                return None
            time.sleep(step)

    def size(self, w):
        """(width, height) of w, or None when it is gone."""
        a = self.attributes(w)
        return (a.width, a.height) if a else None

    def pixels(self, w=None, x=0, y=0, width=None, height=None):
        """(width, height, rows) with rows of 0xRRGGBB ints, read from the server."""
        w = w or self.root
        a = self.attributes(w)
        width = a.width if width is None else width
        height = a.height if height is None else height
        image = _x.XGetImage(self.d, w, x, y, width, height, ALL_PLANES, Z_PIXMAP)
        if not image:
            raise RuntimeError("XGetImage failed")
        img = image.contents
        if img.bits_per_pixel not in (8, 32):
            raise RuntimeError("only 8-bit and 32-bit screens are read")
        raw = ctypes.string_at(img.data, img.bytes_per_line * height)
        rows = []
        if img.bits_per_pixel == 8:
            # Colormap indices, shown as the colours the default colormap holds.
            cells = (XColor * 256)()
            for i in range(256):
                cells[i].pixel = i
            _x.XQueryColors(self.d, _x.XDefaultColormap(self.d, 0), cells, 256)
            rgb = [((c.red >> 8) << 16) | ((c.green >> 8) << 8) | (c.blue >> 8) for c in cells]
            for r in range(height):
                line = raw[r * img.bytes_per_line: r * img.bytes_per_line + width]
                rows.append([rgb[v] for v in line])
        for r in range(height if img.bits_per_pixel == 32 else 0):
            line = raw[r * img.bytes_per_line: r * img.bytes_per_line + width * 4]
            rows.append([v & 0xFFFFFF for v in struct.unpack("<%dI" % width, line)])
        if img.bits_per_pixel == 32 and _x.XDefaultVisual(self.d, 0).contents.c_class == DIRECT_COLOR:
            # Each channel indexes the colormap: shown as the colours its cells hold.
            values = sorted({v for row in rows for v in row})
            cells = (XColor * len(values))()
            for i, v in enumerate(values):
                cells[i].pixel = v
            _x.XQueryColors(self.d, _x.XDefaultColormap(self.d, 0), cells, len(values))
            rgb = {v: ((c.red >> 8) << 16) | ((c.green >> 8) << 8) | (c.blue >> 8) for v, c in zip(values, cells)}
            rows = [[rgb[v] for v in row] for row in rows]
        _x.XFree(img.data)
        _x.XFree(image)
        return width, height, rows


def save_png(path, shot):
    width, height, rows = shot
    raw = bytearray()
    for row in rows:
        raw.append(0)
        for v in row:
            raw += bytes(((v >> 16) & 255, (v >> 8) & 255, v & 255))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(bytes(raw), 6)))
        f.write(chunk(b"IEND", b""))


def colours(shot):
    """How often each colour occurs."""
    counts = {}
    for row in shot[2]:
        for v in row:
            counts[v] = counts.get(v, 0) + 1
    return counts


def changed_fraction(a, b):
    total = diff = 0
    for ra, rb in zip(a[2], b[2]):
        for va, vb in zip(ra, rb):
            total += 1
            diff += va != vb
    return diff / total if total else 0.0


def area(shot, left, top, right, bottom):
    """The part of a shot from (left, top) to (right, bottom), as a shot."""
    return (right - left, bottom - top, [row[left:right] for row in shot[2][top:bottom]])
