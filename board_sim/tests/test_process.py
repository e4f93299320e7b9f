"""The simulator as other tests use it: a process, pty links, TCP, signals."""

import json
import os
import select
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest

from framing import SlipDecoder, parse_response, request, slip_encode
from tests.helpers import SYNC, data_packet, words

SIMULATOR = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "board_sim.py")


def read_for(fd_or_sock, seconds, until=lambda out: False):
    """Collects what arrives within `seconds`, or until `until(what came)`."""
    out = b""
    end = time.monotonic() + seconds
    while time.monotonic() < end and not until(out):
        ready, _, _ = select.select([fd_or_sock], [], [], 0.05)
        if ready:
            try:
                chunk = fd_or_sock.recv(4096) if isinstance(fd_or_sock, socket.socket) else os.read(fd_or_sock, 4096)
            except OSError:
                break
            if not chunk:
                break
            out += chunk
    return out


def eventually(fetch, expected, seconds=5):
    """What `fetch` returns once it equals `expected`, or at the deadline."""
    end = time.monotonic() + seconds
    while (got := fetch()) != expected and time.monotonic() < end:
        time.sleep(0.02)
    return got


def frames(data):
    return [parse_response(f) for f in SlipDecoder().feed(data)]


def boot_text(out):
    return out.endswith(b"waiting for download\r\n")


def answers(n):
    return lambda out: len(SlipDecoder().feed(out)) >= n


class SimulatorProcessTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)
        self.proc = subprocess.Popen(
            [sys.executable, SIMULATOR, "--dir", self.dir.name, "--board", "esp32",
             "--board", "esp32c3:flash=2MB,fault=unplug:1", "--tcp", "127.0.0.1:0"],
            stdout=subprocess.PIPE, text=True)
        self.addCleanup(self._stop)
        self.lines = [self.proc.stdout.readline().strip() for _ in range(3)]

    def _stop(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self.proc.stdout.close()

    def link(self, i):
        return os.path.join(self.dir.name, f"ttyESP{i}")

    def events(self, i):
        with open(self.link(i) + ".jsonl", encoding="utf-8") as f:
            lines = [json.loads(line) for line in f]
        return [line.get("event") or line["command"] for line in lines]

    def test_lines_links_and_files(self):
        self.assertEqual(self.lines[2], "ready")
        for i, size in ((0, 4 << 20), (1, 2 << 20)):
            path, address = self.lines[i].split(" ")
            self.assertEqual(path, self.link(i))
            self.assertTrue(os.path.realpath(path).startswith("/dev/pts/"))
            self.assertRegex(address, r"^127\.0\.0\.1:\d+$")
            self.assertEqual(os.path.getsize(path + ".flash"), size)

    def test_each_open_of_the_pty_is_a_reset(self):
        for attempt in range(2):
            fd = os.open(self.link(0), os.O_RDWR | os.O_NOCTTY)
            try:
                boot = read_for(fd, 2, until=boot_text)
                self.assertTrue(boot.startswith(b"ets Jun  8 2016"), boot)
                os.write(fd, slip_encode(request(0x08, SYNC)))
                got = frames(read_for(fd, 2, until=answers(8)))
                self.assertEqual(len(got), 8, f"attempt {attempt}")
            finally:
                os.close(fd)
            expected = ["open", "SYNC", "close"] * (attempt + 1)
            # The next open must come after the simulator has seen this close.
            self.assertEqual(eventually(lambda: self.events(0), expected), expected)

    def test_unplug_takes_the_port_away_mid_write(self):
        host, port = self.lines[1].split(" ")[1].split(":")
        sock = socket.create_connection((host, int(port)))
        try:
            self.assertIn(b"esp32c3", read_for(sock, 2, until=boot_text))
            sock.sendall(slip_encode(request(0x0D, words(0, 0))))
            sock.sendall(slip_encode(request(0x02, words(0x800, 2, 0x400, 0, 0))))
            sock.sendall(slip_encode(data_packet(0x03, 0, bytes(0x400))))
            self.assertEqual(len(frames(read_for(sock, 2, until=answers(3)))), 3)
            sock.sendall(slip_encode(data_packet(0x03, 1, bytes(0x400))))
            self.assertEqual(read_for(sock, 2), b"")  # closed, no answer
        finally:
            sock.close()
        self.assertFalse(os.path.lexists(self.link(1)))
        with self.assertRaises(ConnectionRefusedError):
            socket.create_connection((host, int(port)), timeout=2).close()
        self.assertTrue(os.path.lexists(self.link(0)))

    def test_sigterm_removes_the_links_and_exits_zero(self):
        self.proc.send_signal(signal.SIGTERM)
        self.assertEqual(self.proc.wait(timeout=5), 0)
        for i in range(2):
            self.assertFalse(os.path.lexists(self.link(i)))
            self.assertTrue(os.path.exists(self.link(i) + ".flash"))



class ChatterTest(unittest.TestCase):
    def test_a_chattering_board_keeps_sending_over_tcp(self):
        with tempfile.TemporaryDirectory() as d:
            proc = subprocess.Popen([sys.executable, SIMULATOR, "--dir", d, "--tcp", "127.0.0.1:0",
                                     "--board", "esp32s3:fault=chatter"], stdout=subprocess.PIPE, text=True)
            try:
                host, port = proc.stdout.readline().split(" ")[1].strip().split(":")
                self.assertEqual(proc.stdout.readline().strip(), "ready")
                with socket.create_connection((host, int(port))) as sock:
                    read_for(sock, 2, until=boot_text)
                    self.assertEqual(read_for(sock, 0.3), b"")  # quiet before SYNC
                    sock.sendall(slip_encode(request(0x08, SYNC)))
                    read_for(sock, 2, until=answers(8))
                    for _ in range(3):
                        noise = read_for(sock, 0.2)
                        self.assertGreater(len(noise), 100)
                        self.assertEqual(SlipDecoder().feed(noise), [])
            finally:
                proc.terminate()
                self.assertEqual(proc.wait(timeout=5), 0)
                proc.stdout.close()


class SpecTest(unittest.TestCase):
    def test_board_options(self):
        sys.path.insert(0, os.path.dirname(SIMULATOR))
        from board_sim import parse_spec

        chip, size, _, faults, secure = parse_spec("esp32c6:flash=16MB,secure=1,fault=chatter,fault=no-ohai")
        self.assertEqual((chip.name, size, secure, faults.chatter, faults.no_ohai), ("ESP32-C6", 16 << 20, True, True, True))
        self.assertEqual(parse_spec("esp32p4:revision=3.1")[0].stub_name, "esp32p4")
        for spec, why in [
            ("esp32:secure=1", "no GET_SECURITY_INFO"),
            ("esp32s3:flash=3MB", "power of two"),
            ("esp32s3:secure=yes", "secure=0 or secure=1"),
            ("esp8266", "unknown chip"),
            ("esp32:fault=hum", "unknown fault"),
            ("esp32c6:revision=1.0", "only the ESP32-P4"),
            ("esp32p4:revision=3", "MAJOR.MINOR"),
        ]:
            with self.subTest(spec), self.assertRaisesRegex(ValueError, why):
                parse_spec(spec)


class BatchTest(unittest.TestCase):
    def test_sixteen_boards_in_one_process_answer_each_its_own(self):
        with tempfile.TemporaryDirectory() as d:
            proc = subprocess.Popen([sys.executable, SIMULATOR, "--dir", d, "--count", "8",
                                     "--board", "esp32", "--board", "esp32s3"],
                                    stdout=subprocess.PIPE, text=True)
            try:
                links = [proc.stdout.readline().strip() for _ in range(16)]
                self.assertEqual(proc.stdout.readline().strip(), "ready")
                fds = [os.open(link, os.O_RDWR | os.O_NOCTTY) for link in links]
                try:
                    for fd in fds:
                        read_for(fd, 2, until=boot_text)
                        os.write(fd, slip_encode(request(0x0A, words(0x40001000))))
                        os.write(fd, slip_encode(request(0x0A, words(0x3FF5A004))))
                    got = [frames(read_for(fd, 2, until=answers(2))) for fd in fds]
                finally:
                    for fd in fds:
                        os.close(fd)
                magics = [g[0][2] for g in got]
                self.assertEqual(magics, [0x00F01D83, 0x00000009] * 8)
                # ESP32s' MAC words (board index in the low bytes) differ board by board.
                macs = [g[1][2] for g in got[::2]]
                self.assertEqual(len(set(macs)), 8)
            finally:
                proc.terminate()
                self.assertEqual(proc.wait(timeout=5), 0)
                proc.stdout.close()


if __name__ == "__main__":
    unittest.main()
