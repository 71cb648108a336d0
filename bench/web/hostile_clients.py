#!/usr/bin/env python3
"""Holds slow and idle connections open against the web server under test.

    hostile_clients.py PORT SLOW IDLE SECONDS

SLOW connections trickle a request head, one byte every 3 seconds, and
never finish it; IDLE connections send one whole request, read its answer
and then stay open doing nothing (kept alive).  Connections come from the
loopback addresses 127.0.0.10 and up, at most 50 from each, so that they
stand for many clients.  A connection the server closes is opened again
at once, so the counts hold for the whole time.  Prints how many
connections of each kind were open at the end and how many were opened.
"""
import selectors
import socket
import sys
import time

PORT, SLOW, IDLE, SECONDS = (int(word) for word in sys.argv[1:5])
PER_ADDRESS = 50
HEAD = b"GET /picts/bench.gif HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: slow client\r\n"
REQUEST = b"GET /picts/bench.gif HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"

selector = selectors.DefaultSelector()
opened = {"slow": 0, "idle": 0}


class Connection:
    def __init__(self, kind, slot):
        self.kind, self.slot = kind, slot
        self.sent = 0
        self.next_byte = time.monotonic()
        address = "127.0.0.%d" % (10 + slot // PER_ADDRESS)
        self.socket = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.socket.bind((address, 0))
        self.socket.setblocking(False)
        self.socket.connect_ex(("127.0.0.1", PORT))
        selector.register(self.socket, selectors.EVENT_READ, self)
        if kind == "idle":
            self.pending = REQUEST
        opened[kind] += 1

    def close(self):
        selector.unregister(self.socket)
        self.socket.close()


def open_all():
    connections = {}
    slot = 0
    for kind, count in (("slow", SLOW), ("idle", IDLE)):
        for _ in range(count):
            connections[slot] = Connection(kind, slot)
            slot += 1
    return connections


connections = open_all()
end = time.monotonic() + SECONDS
while time.monotonic() < end:
    for key, _ in selector.select(timeout=0.2):
        connection = key.data
        try:
            data = connection.socket.recv(65536)
        except (BlockingIOError, InterruptedError):
            continue
        except OSError:
            data = b""
        if not data:
            # Closed by the server (a slow head timed out, an idle one was
            # given up): the client comes back at once.
            connection.close()
            connections[connection.slot] = Connection(connection.kind, connection.slot)
    now = time.monotonic()
    for connection in list(connections.values()):
        try:
            if connection.kind == "idle" and connection.pending:
                sent = connection.socket.send(connection.pending)
                connection.pending = connection.pending[sent:]
            elif connection.kind == "slow" and now >= connection.next_byte and connection.sent < len(HEAD):
                connection.socket.send(HEAD[connection.sent:connection.sent + 1])
                connection.sent += 1
                connection.next_byte = now + 3
        except (BlockingIOError, InterruptedError):
            pass
        except OSError:
            pass

counts = {"slow": 0, "idle": 0}
for connection in connections.values():
    counts[connection.kind] += 1
print("hostile clients: %d slow and %d idle connections open at the end; %d slow and %d idle opened in all"
      % (counts["slow"], counts["idle"], opened["slow"], opened["idle"]))
