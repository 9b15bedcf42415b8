"""A small Wayland client spoken straight on the socket: the globals a
compositor offers, and a virtual pointer on a wlroots compositor.

sway's headless backend has no input devices, so the seat has no pointer
and no client gets pointer events. A virtual pointer (zwlr_virtual_pointer
_manager_v1, which sway offers) is a device: while one exists the seat has
the pointer capability, and what it sends reaches the surface under it.
Debian ships no client for it, so this is a small client of the test's own
that writes the few requests it needs on the wire."""

import os
import socket
import struct
import time

MANAGER = "zwlr_virtual_pointer_manager_v1"
BTN_LEFT, BTN_RIGHT, BTN_MIDDLE = 0x110, 0x111, 0x112


def _string(text):
    data = text.encode() + b"\0"
    return struct.pack("<I", len(data)) + data + b"\0" * (-len(data) % 4)


class Connection:
    """A connection to a compositor: requests written, events read, by hand."""

    def __init__(self, runtime_dir, display):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.connect(os.path.join(runtime_dir, display))
        self.next_id = 2
        self.buffer = b""
        self.registry = self._new_id()
        self._send(1, 1, struct.pack("<I", self.registry))  # wl_display.get_registry
        self.globals = self._roundtrip(self.registry)

    def _new_id(self):
        self.next_id += 1
        return self.next_id - 1

    def _send(self, obj, opcode, payload=b""):
        self.sock.sendall(struct.pack("<II", obj, ((8 + len(payload)) << 16) | opcode) + payload)

    def _roundtrip(self, registry):
        """Sends wl_display.sync and reads until its done; returns the
        registry's globals seen on the way."""
        callback = self._new_id()
        self._send(1, 0, struct.pack("<I", callback))
        found = []
        while True:
            while len(self.buffer) < 8:
                chunk = self.sock.recv(4096)
                if not chunk:
                    raise RuntimeError("the compositor closed the connection")
                self.buffer += chunk
            obj, word = struct.unpack("<II", self.buffer[:8])
            size, opcode = word >> 16, word & 0xFFFF
            while len(self.buffer) < size:
                self.buffer += self.sock.recv(4096)
            body, self.buffer = self.buffer[8:size], self.buffer[size:]
            if obj == 1 and opcode == 0:  # wl_display.error
                raise RuntimeError("protocol error: %r" % body)
            if registry is not None and obj == registry and opcode == 0:
                name, length = struct.unpack("<II", body[:8])
                interface = body[8:8 + length - 1].decode()
                version = struct.unpack("<I", body[8 + ((length + 3) & ~3):][:4])[0]
                found.append((name, interface, version))
            if obj == callback:
                return found

    def bind(self, interface, version=1):
        """A new object of a global interface; its id."""
        found = next((name for name, offered, _ in self.globals if offered == interface), None)
        if found is None:
            raise RuntimeError("the compositor offers no " + interface)
        new = self._new_id()
        # wl_registry.bind(name, interface, version, id)
        self._send(self.registry, 0, struct.pack("<I", found) + _string(interface) + struct.pack("<II", version, new))
        return new

    def close(self):
        self.sock.close()


def globals_of(runtime_dir, display):
    """{interface: version} of what the compositor offers."""
    connection = Connection(runtime_dir, display)
    try:
        return {interface: version for _, interface, version in connection.globals}
    finally:
        connection.close()


class VirtualPointer(Connection):
    def __init__(self, runtime_dir, display):
        super().__init__(runtime_dir, display)
        self.manager = self.bind(MANAGER)
        self.pointer = self._new_id()
        # create_virtual_pointer(seat: null, id)
        self._send(self.manager, 0, struct.pack("<II", 0, self.pointer))
        self._roundtrip(None)

    def _ms(self):
        return int(time.monotonic() * 1000) & 0xFFFFFFFF

    def move_to(self, x, y, width, height):
        """Absolute motion to (x, y) in a layout of width x height."""
        self._send(self.pointer, 1, struct.pack("<IIIII", self._ms(), x, y, width, height))
        self._send(self.pointer, 4)  # frame
        self._roundtrip(None)

    def click(self, button=BTN_LEFT):
        for state in (1, 0):
            self._send(self.pointer, 2, struct.pack("<III", self._ms(), button, state))
            self._send(self.pointer, 4)
        self._roundtrip(None)

    def close(self):
        try:
            self._send(self.pointer, 8)  # destroy
            self._roundtrip(None)
        except OSError:
            pass
        self.sock.close()
