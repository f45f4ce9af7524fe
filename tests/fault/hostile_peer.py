#!/usr/bin/python3
"""A peer that babbles: on a TCP port of 127.0.0.1 or on a pseudo-terminal, it floods random
bytes or trickles them one at a time, after the first request (or at once with --at-once).

    hostile_peer.py tcp|pty flood BYTES [--pace BYTES_PER_S] [--at-once] [--limit S]
    hostile_peer.py tcp|pty trickle MS [--at-once] [--limit S]
    ... --connect tcp://127.0.0.1:PORT|DEVICE   (a client of a server or a device instead)

It prints "port N" or "pty PATH" when it is ready, "request" when the first bytes came,
"done N" once it stopped after N bytes, and ends when its client goes or after --limit
seconds.
"""
import argparse
import os
import select
import socket
import sys
import time
import tty

CHUNK = 64 * 1024


def say(text):
    print(text, flush=True)


class Line:
    def __init__(self, kind, target=None):
        self.kind = kind
        self.slave = None
        self.target = target
        if target:
            self.fd = None
        elif kind == "tcp":
            self.server = socket.socket()
            self.server.bind(("127.0.0.1", 0))
            self.server.listen(1)
            self.fd = None
            say("port %d" % self.server.getsockname()[1])
        else:
            self.master, self.slave = os.openpty()
            tty.setraw(self.slave)
            os.set_blocking(self.master, False)
            self.fd = self.master
            say("pty %s" % os.ttyname(self.slave))

    def connect(self, deadline):
        if self.target and self.kind == "tcp":
            host, port = self.target[len("tcp://"):].rsplit(":", 1)
            client = socket.create_connection((host, int(port)), timeout=10)
            client.setblocking(False)
            self.client = client
            self.fd = client.fileno()
        elif self.target:
            self.master = os.open(self.target, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
            tty.setraw(self.master)
            self.fd = self.master
        elif self.kind == "tcp":
            self.server.settimeout(max(0.1, deadline - time.monotonic()))
            client, _ = self.server.accept()
            client.setblocking(False)
            self.client = client
            self.fd = client.fileno()

    def gone(self):
        # The client has closed (for a pty: no slave is open any more).
        if self.slave is not None:
            return False
        ready = select.poll()
        ready.register(self.fd, select.POLLIN | select.POLLHUP | select.POLLERR)
        for _, events in ready.poll(0):
            if events & (select.POLLHUP | select.POLLERR):
                return True
            if events & select.POLLIN:
                try:
                    if not self.read():
                        return self.kind == "tcp"
                except OSError:
                    return True
        return False

    def read(self):
        if self.kind == "tcp":
            return self.client.recv(4096)
        return os.read(self.master, 4096)

    def wait_request(self, deadline):
        while time.monotonic() < deadline:
            ready, _, _ = select.select([self.fd], [], [], 0.1)
            if ready and self.read():
                break
        if self.slave is not None:
            # The client holds the slave now: its close is seen as a hang-up.
            os.close(self.slave)
            self.slave = None
        say("request")

    def write(self, data, deadline):
        """Bytes written before the deadline; None once the client is gone."""
        sent = 0
        while sent < len(data) and time.monotonic() < deadline:
            _, ready, _ = select.select([], [self.fd], [], 0.1)
            if not ready:
                if self.gone():
                    return None
                continue
            try:
                if self.kind == "tcp":
                    sent += self.client.send(data[sent:])
                else:
                    sent += os.write(self.master, data[sent:])
            except BlockingIOError:
                continue
            except OSError:
                return None
        return sent


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("line", choices=["tcp", "pty"])
    parser.add_argument("mode", choices=["flood", "trickle"])
    parser.add_argument("amount", type=int, help="bytes to flood, or ms between trickled bytes")
    parser.add_argument("--pace", type=int, default=0, help="flood at most this many bytes/s")
    parser.add_argument("--at-once", action="store_true", help="start without a request")
    parser.add_argument("--limit", type=float, default=120.0)
    parser.add_argument("--connect", help="a server (tcp://HOST:PORT) or device to flood")
    args = parser.parse_args()

    deadline = time.monotonic() + args.limit
    line = Line(args.line, args.connect)
    line.connect(deadline)
    if not args.at_once:
        line.wait_request(deadline)
    elif line.slave is not None:
        # Give the client time to open the slave before ours goes.
        time.sleep(1.0)
        os.close(line.slave)
        line.slave = None

    noise = os.urandom(CHUNK)
    total = 0
    started = time.monotonic()
    while time.monotonic() < deadline:
        if args.mode == "trickle":
            if line.write(noise[total % CHUNK:total % CHUNK + 1], deadline) is None:
                break
            total += 1
            time.sleep(args.amount / 1000.0)
            continue
        if total >= args.amount:
            break
        size = min(CHUNK, args.amount - total)
        if args.pace > 0:
            size = min(size, max(1, args.pace // 20))
            ahead = total / args.pace - (time.monotonic() - started)
            if ahead > 0:
                time.sleep(ahead)
        sent = line.write(noise[:size], deadline)
        if sent is None:
            break
        total += sent
    say("done %d" % total)
    # Silence after the flood, until the client goes.
    while time.monotonic() < deadline and not line.gone():
        time.sleep(0.05)


if __name__ == "__main__":
    sys.exit(main())
