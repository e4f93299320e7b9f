"""The benchmark's firmware package: an ESP32 bootloader, a partition table
and a 1 MiB app, generated the same on every run. The end-to-end tests use it
too, where a job must take long enough to be caught in the middle of an image:

    python3 board_sim/bench/package.py FOLDER [--baud N] [--app-size BYTES]

No real firmware ships with the project, so the images are made to compress
as real ESP-IDF builds do (about half to two thirds of their size): valid
image headers and segments, the code segment a stream of 2- and 3-byte
instruction words drawn with a skewed frequency (a few forms are most of
the code, as in compiled Xtensa code) over random registers and small
immediates, the read-only data log format strings from a fixed vocabulary
and tables of addresses, the initialised data mostly zeros and small words.
"""

import argparse
import hashlib
import json
import os
import random
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

from boot import app_descriptor  # noqa: E402

APP_SIZE = 1024 * 1024
BOOTLOADER_SIZE = 0x6800
TABLE_SIZE = 0xC00
PROJECT = "bench_app"
VERSION = "1.0.0"

_WORDS = (
    "wifi esp event task queue timer failed to init start stop connect disconnect state "
    "error invalid arg memory alloc handle config nvs flash partition read write open "
    "close sensor value update mqtt http client server socket buffer length timeout "
    "retry ready done ok not found mode level gpio uart spi i2c channel pin set get "
    "reset boot version app core heap free size bytes"
).split()


def _code(rng: random.Random, length: int) -> bytes:
    # A few instruction forms and registers make up most of compiled code, and
    # functions open and close alike and repeat short sequences of each other.
    forms = [(rng.randrange(256), 3 if rng.random() < 0.6 else 2) for _ in range(48)]
    form_weights = [1 / (rank + 1) for rank in range(len(forms))]
    reg_weights = [1 / (rank + 1) for rank in range(16)]
    prologue, epilogue = bytes([0x36, 0x41, 0x00]), bytes([0x1D, 0xF0])
    out = bytearray()
    while len(out) < length:
        out += prologue
        for _ in range(rng.randint(8, 60)):
            if len(out) > 64 and rng.random() < 0.08:
                start = rng.randrange(max(0, len(out) - 0x8000), len(out) - 32)
                out += out[start : start + rng.randint(6, 24)]
                continue
            (opcode, size), = rng.choices(forms, form_weights)
            a, b = rng.choices(range(16), reg_weights, k=2)
            out += bytes([opcode, a << 4 | b])
            if size == 3:
                out.append(rng.choice((0, 1, 2, 4, 8, 0xFF)) if rng.random() < 0.7 else rng.randrange(256))
        out += epilogue
    return bytes(out[:length])


def _rodata(rng: random.Random, length: int) -> bytes:
    out = bytearray()
    while len(out) < length:
        if rng.random() < 0.7:
            level = rng.choice("EWID")
            words = " ".join(rng.choices(_WORDS, k=rng.randint(3, 9)))
            out += f"{level} (%u) {rng.choice(_WORDS)}: {words} %d\n\0".encode()
        else:
            base = rng.choice((0x3F400000, 0x400D0000, 0x3FFB0000))
            for _ in range(rng.randint(4, 32)):
                out += struct.pack("<I", base + rng.randrange(0x10000) * 4)
    return bytes(out[:length])


def _data(rng: random.Random, length: int) -> bytes:
    out = bytearray(length)
    for i in range(0, length - 4, 4):
        if rng.random() < 0.3:
            struct.pack_into("<I", out, i, rng.choice((1, 2, 0x100, rng.randrange(1 << 16), rng.randrange(1 << 32))))
    return bytes(out)


def esp_image(segments, total: int, chip_id: int = 0, hashed: bool = False) -> bytes:
    """Header, segments, checksum and (when `hashed`) the appended SHA-256, the
    code segment (the last) sized so the image is `total` bytes."""
    fixed = 24 + sum(8 + len(data) for _, data in segments[:-1]) + 8 + 16 + (32 if hashed else 0)
    addr, make = segments[-1]
    segments = segments[:-1] + [(addr, make(total - fixed))]
    out = bytearray([0xE9, len(segments), 2, 0x20])  # dio, 4 MB, 40 MHz
    out += struct.pack("<I", 0x40080400)
    out += bytes([0xEE, 0, 0, 0]) + struct.pack("<H", chip_id) + bytes(9) + bytes([1 if hashed else 0])
    checksum = 0xEF
    for load, data in segments:
        out += struct.pack("<II", load, len(data)) + data
        for b in data:
            checksum ^= b
    out += bytes(15 - len(out) % 16) + bytes([checksum])
    if hashed:
        out += hashlib.sha256(out).digest()
    assert len(out) == total, (len(out), total)
    return bytes(out)


def partition_table(rows) -> bytes:
    table = bytearray()
    for label, kind, subtype, offset, size in rows:
        table += struct.pack("<BBBBII", 0xAA, 0x50, kind, subtype, offset, size)
        table += label.encode().ljust(16, b"\0") + bytes(4)
    table += b"\xEB\xEB" + b"\xFF" * 14 + hashlib.md5(table).digest()
    return bytes(table.ljust(TABLE_SIZE, b"\xFF"))


def images(seed: int = 1, app_size: int = APP_SIZE):
    rng = random.Random(seed)
    bootloader = esp_image(
        [(0x3FFF0030, _rodata(rng, 0x600)), (0x40078000, lambda n: _code(rng, n))], BOOTLOADER_SIZE)
    rodata = _rodata(rng, 0x48000)
    # The app's descriptor opens its first segment, as ESP-IDF links it; the
    # "ELF" hash stands for the build's own.
    descriptor = app_descriptor(PROJECT, VERSION, hashlib.sha256(rodata).digest())
    app = esp_image(
        [(0x3F400020, descriptor + rodata[len(descriptor):]), (0x3FFB0000, _data(rng, 0x4000)),
         (0x40080000, _code(rng, 0x10000)), (0x400D0020, lambda n: _code(rng, n))], app_size, hashed=True)
    table = partition_table([("nvs", 1, 2, 0x9000, 0x6000), ("phy_init", 1, 1, 0xF000, 0x1000),
                             ("factory", 0, 0, 0x10000, 0x180000)])
    return [("bootloader.bin", 0x1000, bootloader), ("partitions.bin", 0x8000, table), ("app.bin", 0x10000, app)]


def write_package(folder: str, baud: int = 921600, app_size: int = APP_SIZE, boot_check: str | None = None):
    """Writes the package with its manifest; returns [(address, bytes)] in the manifest's order.
    `boot_check` goes into the manifest when given ("off" skips the read of the board's boot)."""
    os.makedirs(folder, exist_ok=True)
    files = []
    out = []
    for name, offset, data in images(app_size=app_size):
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
        files.append({"offset": hex(offset), "path": name})
        out.append((offset, data))
    manifest = {"name": "Benchmark package", "version": "1.0.0", "env": "bench", "chip": "esp32",
                "flash_size": "4MB", "baud": baud, "flash_mode": "dio", "flash_freq": "40m",
                "erase_flash": False, "files": files}
    if boot_check is not None:
        manifest["boot_check"] = boot_check
    with open(os.path.join(folder, "manifest.json"), "w", encoding="utf-8") as f:
        json.dump(manifest, f, indent=2)
    return out


if __name__ == "__main__":
    parser = argparse.ArgumentParser(description="Writes the benchmark's package into FOLDER.")
    parser.add_argument("folder")
    parser.add_argument("--baud", type=int, default=921600)
    parser.add_argument("--app-size", type=int, default=APP_SIZE)
    options = parser.parse_args()
    write_package(options.folder, options.baud, options.app_size)
