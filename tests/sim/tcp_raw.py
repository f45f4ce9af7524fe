#!/usr/bin/env python3
"""The simulator's TCP side checked by a client of its own: raw RTU frames over a plain socket,
the CRC computed here, every reply compared byte for byte.

Usage: tcp_raw.py PATH-TO-tqm5516-sim
"""

import os
import select
import socket
import subprocess
import sys
import tempfile
import time

WAIT = 10.0  # seconds; generous for a loaded machine
SILENCE = 0.3  # seconds without a byte after which no reply is taken as none (replies come in ~20 ms)


def crc16(data):
    crc = 0xFFFF
    for byte in data:
        crc ^= byte
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return bytes([crc & 0xFF, crc >> 8])


def frame(hex_text):
    body = bytes.fromhex(hex_text)
    return body + crc16(body)


def show(data):
    return " ".join("%02X" % b for b in data)


class Sim:
    def __init__(self, program, *arguments):
        self.log = tempfile.NamedTemporaryFile(prefix="tqm5516-sim-", suffix=".log", delete=False)
        self.log.close()
        self.process = subprocess.Popen(
            [program, "--tcp", "0", "--log", self.log.name] + list(arguments),
            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        ready, _, _ = select.select([self.process.stdout], [], [], WAIT)
        line = self.process.stdout.readline().decode() if ready else ""
        prefix = "serving on tcp://127.0.0.1:"
        if not line.startswith(prefix):
            self.close()
            raise AssertionError("unexpected first line %r" % line)
        self.port = int(line[len(prefix):].strip())

    def close(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(WAIT)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        os.unlink(self.log.name)
        return self.process.returncode

    def connect(self):
        s = socket.create_connection(("127.0.0.1", self.port), timeout=WAIT)
        s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        return s

    def logged(self):
        with open(self.log.name) as f:
            return f.read().splitlines()


def receive(sock, count):
    """Exactly count bytes, then whatever follows within SILENCE (so that extra bytes show)."""
    data = b""
    deadline = time.monotonic() + WAIT
    while len(data) < count and time.monotonic() < deadline:
        sock.settimeout(max(0.01, deadline - time.monotonic()))
        try:
            chunk = sock.recv(4096)
        except socket.timeout:
            break
        if not chunk:
            break
        data += chunk
    return data + quiet(sock)


def quiet(sock):
    """What arrives until the line stays silent for SILENCE."""
    data = b""
    while True:
        sock.settimeout(SILENCE)
        try:
            chunk = sock.recv(4096)
        except socket.timeout:
            return data
        if not chunk:
            return data
        data += chunk


failures = []


def check(name, got, expected):
    if got != expected:
        failures.append("%s:\n  expected %s\n  got      %s" % (name, show(expected), show(got)))
    else:
        print("ok   %s: %s" % (name, show(got)))


def exchanges(echo):
    """(name, request, reply) in order; the module's replies are written out by hand."""
    cases = [
        # station address 1, baud code 5 (9600), module temperature, id
        ("read station address and baud", frame("01 03 00 1E 00 02"), frame("01 03 04 00 01 00 05")),
        ("read stop bits and parity", frame("01 03 00 22 00 02"), frame("01 03 04 00 00 00 00")),
        ("write CH1 offset", frame("01 06 01 F4 00 64"), frame("01 06 01 F4 00 64")),
        ("read CH1 offset back", frame("01 03 01 F4 00 01"), frame("01 03 02 00 64")),
        ("write K of all channels",
         frame("01 10 06 04 00 08 10" + " 27 10" * 8), frame("01 10 06 04 00 08")),
        ("read K of CH1 to CH8",
         frame("01 03 06 04 00 08"), frame("01 03 10" + " 27 10" * 8)),
        ("station 0 answered as station 1", frame("00 03 01 F4 00 01"), frame("01 03 02 00 64")),
        ("unknown function: exception 01", frame("01 41 00 00 00 01"), frame("01 C1 01")),
        ("unwritable register: exception 02", frame("01 06 00 20 00 01"), frame("01 86 02")),
        ("bad CRC: silence", bytes.fromhex("01 03 00 1E 00 02 00 00"), b""),
        ("another station: silence", frame("07 03 00 1E 00 02"), b""),
    ]
    result = []
    for name, request, reply in cases:
        # An echoing adapter hands back every byte it put on the line, answered or not.
        result.append((name, request, (request if echo else b"") + reply))
    return result


def run(program, echo):
    tag = "echo" if echo else "plain"
    sim = Sim(program, *(["--echo"] if echo else []))
    try:
        with sim.connect() as sock:
            for name, request, expected in exchanges(echo):
                sock.sendall(request)
                check("%s: %s" % (tag, name), receive(sock, len(expected)), expected)

            # A frame that reaches the server in pieces is still one frame.
            request = frame("01 03 00 1E 00 01")
            expected = (request if echo else b"") + frame("01 03 02 00 01")
            sock.sendall(request[:3])
            time.sleep(0.001)
            sock.sendall(request[3:])
            check("%s: request in two pieces" % tag, receive(sock, len(expected)), expected)

            # One client at a time: a second one waits until the first has gone, and what it
            # sent meanwhile reaches the line then.
            with sim.connect() as second:
                request = frame("01 03 00 1F 00 01")
                second.sendall(request)
                check("%s: second client while the first is served" % tag, quiet(second), b"")
                sock.close()
                expected = (request if echo else b"") + frame("01 03 02 00 05")
                check("%s: second client once the first has gone" % tag,
                      receive(second, len(expected)), expected)
        logged = sim.logged()
    finally:
        code = sim.close()
    if code != 0:
        failures.append("%s: simulator ended with %s" % (tag, code))
    # The log shows what the module received and sent; the adapter's echo is not the module's.
    sent = [line for line in logged if line.startswith("TX ")]
    if sent[:1] != ["TX " + show(frame("01 03 04 00 01 00 05"))]:
        failures.append("%s: first logged reply %r" % (tag, sent[:1]))


def usage_errors(program):
    for arguments in (["--tcp", "70000"], ["--tcp", "four"], ["--tcp", ":4001"],
                      ["--tcp", "0", "--link", "/tmp/x"]):
        result = subprocess.run([program] + arguments, capture_output=True, timeout=WAIT)
        if result.returncode != 2 or b"--" not in result.stderr:
            failures.append("%s: exit %d, %r" % (" ".join(arguments), result.returncode,
                                                 result.stderr))
        else:
            print("ok   refused: %s" % " ".join(arguments))


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    usage_errors(sys.argv[1])
    for echo in (False, True):
        run(sys.argv[1], echo)
    for failure in failures:
        print("FAIL " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
