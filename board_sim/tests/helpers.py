"""A board on temporary files, and a tiny client that speaks to it."""

import os
import struct
import tempfile
import zlib

import loaders
import stub_image
from board import Board, Faults, TimeModel
from chips import CHIPS
from flash import NorFlash
from framing import SlipDecoder, checksum, parse_response, request, slip_encode

FLASH_SIZE = 64 * 1024
MAC = bytes.fromhex("240ac4c0dbff")
SYNC = b"\x07\x07\x12\x20" + b"\x55" * 32


def words(*values):
    return struct.pack(f"<{len(values)}I", *values)


def data_packet(op, seq, block):
    return request(op, words(len(block), seq, 0, 0) + block, checksum(block))


class BoardFixture:
    def __init__(self, chip="esp32", faults=None, timing=False, flash_size=FLASH_SIZE, secure=False):
        self._dir = tempfile.TemporaryDirectory()
        self.flash_path = os.path.join(self._dir.name, "flash")
        self.record_path = os.path.join(self._dir.name, "record.jsonl")
        self.chip = CHIPS[chip] if isinstance(chip, str) else chip
        self.board = Board(self.chip, NorFlash(self.flash_path, flash_size), MAC, self.record_path,
                           faults or Faults(), TimeModel(enabled=timing), secure_download=secure)
        self.now = 100.0
        self.boot = self.board.open(self.now)

    def close(self):
        self.board.close()
        self._dir.cleanup()

    def send_raw(self, raw: bytes):
        return self.board.feed(raw, self.now)

    def send(self, packet: bytes):
        """Sends one request; returns its answers as (op, value, body, status, error)."""
        # Answers carry the status bytes of the loader that was running when asked.
        status_bytes = self.board.loader.status_bytes
        return answers(self.send_raw(slip_encode(packet)), status_bytes)

    def command(self, op, data=b""):
        return self.send(request(op, data))

    def attach(self):
        assert self.command(0x0D, words(0, 0))[0][3] == 0

    def begin(self, op, *args):
        extra = (0,) if self.chip.begin_words == 5 and self.board.loader is loaders.ROM else ()
        return self.command(op, words(*args, *extra))

    def write_deflated(self, offset, image, packet_size=0x400):
        """FLASH_DEFL_BEGIN and the stream's blocks; returns every answer."""
        stream = zlib.compress(image, 9)
        blocks = [stream[i : i + packet_size] for i in range(0, len(stream), packet_size)]
        out = self.begin(0x10, len(image), len(blocks), packet_size, offset)
        for seq, block in enumerate(blocks):
            out += self.send(data_packet(0x11, seq, block))
        return out

    def upload(self, segments, entry):
        """MEM_BEGIN/MEM_DATA per segment in 0x1800-byte blocks, then MEM_END
        jumping to `entry`; returns every SLIP frame that came back."""
        out = []
        for offset, data in segments.items():
            blocks = [data[i : i + 0x1800] for i in range(0, len(data), 0x1800)]
            out += self.send_raw(slip_encode(request(0x05, words(len(data), len(blocks), 0x1800, offset))))
            for seq, block in enumerate(blocks):
                out += self.send_raw(slip_encode(data_packet(0x07, seq, block)))
        out += self.send_raw(slip_encode(request(0x06, words(0, entry))))
        return frames(out)

    def start_stub(self):
        """Uploads this chip's own stub; returns every frame that came back."""
        stub = stub_image.load(self.chip.stub_name)
        assert stub is not None, "esptool-js is not installed: make board-proof-deps"
        return self.upload(stub.segments, stub.entry)

    def record(self):
        import json

        with open(self.record_path, encoding="utf-8") as f:
            return [json.loads(line) for line in f]


def frames(emissions):
    decoder = SlipDecoder()
    return [f for _, data in emissions for f in decoder.feed(data)]


def answers(emissions, status_bytes=4):
    decoder = SlipDecoder()
    out = []
    for _, data in emissions:
        for frame in decoder.feed(data):
            direction, op, value, body = parse_response(frame)
            assert direction == 1
            status = body[-status_bytes:]
            out.append((op, value, body[:-status_bytes], status[0], status[1]))
    return out
