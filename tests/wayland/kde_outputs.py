"""KWin's output order, changed as its display settings change it: a small
Wayland client spoken on the socket (kde_output_management_v2, one
configuration giving every output device a priority, applied)."""

import os
import socket
import struct


def _string(text):
    data = text.encode() + b"\0"
    return struct.pack("<I", len(data)) + data + b"\0" * (-len(data) % 4)


class _Wire:
    def __init__(self, runtime_dir, display):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.settimeout(10)
        self.sock.connect(os.path.join(runtime_dir, display))
        self.next_id = 2
        self.buffer = b""

    def new_id(self):
        self.next_id += 1
        return self.next_id - 1

    def send(self, obj, opcode, payload=b""):
        self.sock.sendall(struct.pack("<II", obj, ((8 + len(payload)) << 16) | opcode) + payload)

    def events_until_sync(self):
        """Every event until a wl_display.sync sent now is done."""
        callback = self.new_id()
        self.send(1, 0, struct.pack("<I", callback))
        events = []
        while True:
            while len(self.buffer) < 8 or len(self.buffer) < (struct.unpack("<II", self.buffer[:8])[1] >> 16):
                chunk = self.sock.recv(65536)
                if not chunk:
                    raise RuntimeError("the compositor closed the connection")
                self.buffer += chunk
            obj, word = struct.unpack("<II", self.buffer[:8])
            size = word >> 16
            body, self.buffer = self.buffer[8:size], self.buffer[size:]
            if obj == callback:
                return events
            if obj == 1 and (word & 0xFFFF) == 0:  # wl_display.error
                raise RuntimeError("protocol error %r" % (struct.unpack("<II", body[:8]),))
            events.append((obj, word & 0xFFFF, body))


def set_order(runtime_dir, display, first):
    """Makes the index-th output device (in the order KWin announces them)
    the first of the output order; True when KWin applied it."""
    w = _Wire(runtime_dir, display)
    try:
        registry = w.new_id()
        w.send(1, 1, struct.pack("<I", registry))
        devices, management = [], None
        for obj, opcode, body in w.events_until_sync():
            if obj == registry and opcode == 0:
                name, = struct.unpack("<I", body[:4])
                length, = struct.unpack("<I", body[4:8])
                interface = body[8:8 + length - 1].decode()
                version, = struct.unpack("<I", body[8 + length + (-length % 4):][:4])
                if interface == "kde_output_device_v2":
                    devices.append((name, min(version, 2)))
                elif interface == "kde_output_management_v2":
                    management = (name, min(version, 3))
        if management is None or management[1] < 3 or first >= len(devices):
            return False

        def bind(name, interface, version):
            new = w.new_id()
            w.send(registry, 0, struct.pack("<I", name) + _string(interface) + struct.pack("<II", version, new))
            return new

        ids = [bind(n, "kde_output_device_v2", v) for n, v in devices]
        manager = bind(management[0], "kde_output_management_v2", management[1])
        w.events_until_sync()
        config = w.new_id()
        w.send(manager, 0, struct.pack("<I", config))  # create_configuration
        order = [ids[first]] + [d for i, d in enumerate(ids) if i != first]
        for priority, device in enumerate(order, 1):
            w.send(config, 11, struct.pack("<II", device, priority))  # set_priority
        w.send(config, 5)  # apply
        for _ in range(50):
            for obj, opcode, _body in w.events_until_sync():
                if obj == config:
                    return opcode == 0  # applied, else failed
        return False
    finally:
        w.sock.close()
