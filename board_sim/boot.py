"""What a board prints when it leaves download mode and boots from its own
flash, in the words of the ROM and of ESP-IDF's bootloader and app start-up.

The board's flash is checked as ESP-IDF checks it: the bootloader's header at
the chip's offset, the partition table at 0x8000 (entries and MD5 row), then
the first app partition's image (magic, segments, checksum, appended
SHA-256). An app image that passes prints its descriptor (esp_app_desc_t),
then, as an app that reads its NVS at start-up would, every value of each
NVS partition; one that fails prints ESP-IDF's errors and the board
reboots, again and again, as a real one does.
"""

import hashlib
import struct
from dataclasses import dataclass

from nvs import read_nvs

TABLE_OFFSET = 0x8000
TABLE_SIZE = 0xC00
IMAGE_MAGIC = 0xE9
APP_DESC_MAGIC = 0xABCD5432
MAX_SEGMENTS = 16
IDF_VERSION = "v5.1.2"

# Seconds between the pieces of a boot, and how many times a failing board
# reboots before the simulation stops printing (a reader has seen the loop
# by the second banner).
STEP = 0.005
REBOOT_DELAY = 0.1
LOOP_CYCLES = 3

NVS_TYPE, NVS_SUBTYPE = 1, 2
# A long blob prints its first bytes only, so that a line stays readable.
BLOB_SHOWN = 32


@dataclass(frozen=True)
class AppDescriptor:
    project: str
    version: str
    elf_sha256: bytes
    idf_version: str
    time: str
    date: str


class BadImage(Exception):
    """The image fails ESP-IDF's checks; the message is its esp_image error."""


class BadTable(Exception):
    """The partition table fails ESP-IDF's checks; the message is its flash_parts error."""


def _text(raw: bytes) -> str:
    return raw.split(b"\0", 1)[0].decode("utf-8", "replace")


def read_descriptor(segment: bytes) -> AppDescriptor | None:
    """The descriptor at the start of an app's first segment, if there is one."""
    if len(segment) < 176 or struct.unpack_from("<I", segment)[0] != APP_DESC_MAGIC:
        return None
    return AppDescriptor(project=_text(segment[48:80]), version=_text(segment[16:48]),
                         elf_sha256=segment[144:176], idf_version=_text(segment[112:144]),
                         time=_text(segment[80:96]), date=_text(segment[96:112]))


def app_descriptor(project: str, version: str, elf_sha256: bytes, idf_version: str = IDF_VERSION) -> bytes:
    """esp_app_desc_t's 256 bytes, for the images the tests and benchmark build."""
    out = struct.pack("<II", APP_DESC_MAGIC, 0) + bytes(8)
    for text, size in ((version, 32), (project, 32), ("00:00:00", 16), ("Jan  1 2026", 16), (idf_version, 32)):
        out += text.encode()[: size - 1].ljust(size, b"\0")
    out += elf_sha256[:32].ljust(32, b"\0")
    return out.ljust(256, b"\0")


def check_image(flash, offset: int, limit: int):
    """The segments [(load address, data, flash address)] of the image at
    `offset`, or BadImage with ESP-IDF's words."""
    header = flash.read(offset, 24)
    if header[0] != IMAGE_MAGIC:
        raise BadImage(f"image at 0x{offset:x} has invalid magic byte (nothing flashed here?)")
    count = header[1]
    if count > MAX_SEGMENTS:
        raise BadImage(f"image at 0x{offset:x} segment count {count} exceeds max {MAX_SEGMENTS}")
    at = offset + 24
    checksum = 0xEF
    segments = []
    for _ in range(count):
        load, length = struct.unpack("<II", flash.read(at, 8))
        if length % 4 or at + 8 + length > offset + limit:
            raise BadImage(f"invalid segment length 0x{length:x}")
        data = flash.read(at + 8, length)
        for byte in data:
            checksum ^= byte
        segments.append((load, data, at + 8))
        at += 8 + length
    at += 15 - (at - offset) % 16
    stored = flash.read(at, 1)[0]
    if stored != checksum:
        raise BadImage(f"Checksum failed. Calculated 0x{checksum:x} read 0x{stored:x}")
    at += 1
    if header[23] == 1:
        digest = hashlib.sha256(flash.read(offset, at - offset)).digest()
        if flash.read(at, 32) != digest:
            raise BadImage("Image hash failed - image is corrupt")
    return segments


def read_table(flash):
    """Partition rows (label, type, subtype, offset, size), or BadTable when
    the bootloader would not accept the table. An erased table is an empty one."""
    raw = flash.read(TABLE_OFFSET, TABLE_SIZE)
    rows = []
    for at in range(0, TABLE_SIZE, 32):
        entry = raw[at : at + 32]
        if entry[:2] == b"\xAA\x50":
            kind, subtype, offset, size = struct.unpack_from("<BBII", entry, 2)
            rows.append((_text(entry[12:28]), kind, subtype, offset, size))
        elif entry[:2] == b"\xEB\xEB":
            if hashlib.md5(raw[:at]).digest() != entry[16:32]:
                raise BadTable("incorrect checksum")
        elif entry[:2] == b"\xFF\xFF":
            return rows
        else:
            raise BadTable(f"partition {at // 32} invalid magic number 0x{struct.unpack_from('<H', entry)[0]:04x}")
    return rows


class _Log:
    """Lines stamped as ESP-IDF's early log does, with a clock in ms."""

    def __init__(self):
        self.pieces = []
        self.ms = 27

    def raw(self, text: str, delay: float = 0.0):
        self.pieces.append((delay, text.replace("\n", "\r\n").encode()))

    def line(self, level: str, tag: str, text: str):
        self.ms += 4
        self.raw(f"{level} ({self.ms}) {tag}: {text}\n", STEP)


def _rom_banner(chip, log: _Log):
    """The ROM's lines of a boot from flash: its own banner with the reset
    reason, and the strapping read as SPI boot."""
    banner, _, rest = chip.boot_text.decode().replace("\r\n", "\n").partition("rst:")
    reason = rest.split(",", 1)[0]
    boot = "0x13" if chip.bootloader_offset == 0x1000 else "0x8"
    log.raw(f"{banner}rst:{reason},boot:{boot} (SPI_FAST_FLASH_BOOT)\n", REBOOT_DELAY)


def _shown(value) -> str:
    """A value as the app prints it: integers in decimal, strings with
    control characters escaped, blobs in hexadecimal with their length."""
    if isinstance(value, int):
        return str(value)
    if isinstance(value, bytes):
        cut = "..." if len(value) > BLOB_SHOWN else ""
        return f"{value[:BLOB_SHOWN].hex()}{cut} ({len(value)} bytes)"
    return "".join(c if c.isprintable() else f"\\x{ord(c):02x}" for c in value)


def _print_nvs(rows, flash, log: _Log):
    """Each NVS partition's values, one line each, tagged with its namespace."""
    for label, kind, subtype, offset, size in rows:
        if (kind, subtype) != (NVS_TYPE, NVS_SUBTYPE):
            continue
        reading = read_nvs(flash.read(offset, size))
        log.line("I", "nvs", f'partition "{label}" at 0x{offset:x}: {len(reading.values)} values')
        for fault in reading.faults:
            log.line("W", "nvs", fault)
        for value in reading.values:
            log.line("I", value.namespace, f"{value.key} = {_shown(value.value)}")


def _boot_once(chip, flash, log: _Log, panic: bool) -> bool:
    """One boot; True when it ends in the running app, False on a reboot."""
    _rom_banner(chip, log)
    try:
        segments = check_image(flash, chip.bootloader_offset, TABLE_OFFSET - chip.bootloader_offset)
    except BadImage:
        magic = struct.unpack("<I", flash.read(chip.bootloader_offset, 4))[0]
        log.raw(f"invalid header: 0x{magic:08x}\n", STEP)
        return False
    for load, data, _ in segments:
        log.raw(f"load:0x{load:08x},len:{len(data)}\n")
    entry = struct.unpack("<I", flash.read(chip.bootloader_offset + 4, 4))[0]
    log.raw(f"entry 0x{entry:08x}\n")
    log.line("I", "boot", f"ESP-IDF {IDF_VERSION} 2nd stage bootloader")
    log.line("I", "boot", "compile time Jan  1 2026 00:00:00")
    try:
        rows = read_table(flash)
    except BadTable as bad:
        log.line("E", "flash_parts", str(bad))
        log.line("E", "boot", "Failed to verify partition table")
        log.line("E", "boot", "load partition table error!")
        return False
    log.line("I", "boot", "Partition Table:")
    log.line("I", "boot", "## Label            Usage          Type ST Offset   Length")
    for i, (label, kind, subtype, offset, size) in enumerate(rows):
        usage = "factory app" if (kind, subtype) == (0, 0) else ("OTA app" if kind == 0 else "data")
        log.line("I", "boot", f"{i:2d} {label:16} {usage:14} {kind:02x} {subtype:02x} {offset:08x} {size:08x}")
    log.line("I", "boot", "End of partition table")
    apps = [row for row in rows if row[1] == 0]
    if not apps:
        log.line("E", "boot", "No bootable app partitions in the partition table")
        return False
    label, _, subtype, offset, size = apps[0]
    try:
        segments = check_image(flash, offset, size)
    except BadImage as bad:
        log.line("E", "esp_image", str(bad))
        name = "Factory app" if subtype == 0 else f"OTA app {label}"
        log.line("E", "boot", f"{name} partition is not bootable")
        log.line("E", "boot", "No bootable app partitions in the partition table")
        return False
    for i, (load, data, at) in enumerate(segments):
        log.line("I", "esp_image", f"segment {i}: paddr={at:08x} vaddr={load:08x} size={len(data):05x}h ({len(data):6d}) load")
    log.line("I", "boot", f"Loaded app from partition at offset 0x{offset:x}")
    log.line("I", "boot", "Disabling RNG early entropy source...")
    descriptor = read_descriptor(segments[0][1]) if segments else None
    if descriptor is not None:
        log.line("I", "cpu_start", "Pro cpu start user code")
        log.line("I", "app_init", "Application information:")
        log.line("I", "app_init", f"Project name:     {descriptor.project}")
        log.line("I", "app_init", f"App version:      {descriptor.version}")
        log.line("I", "app_init", f"Compile time:     {descriptor.date} {descriptor.time}")
        log.line("I", "app_init", f"ELF file SHA256:  {descriptor.elf_sha256.hex()[:16]}...")
        log.line("I", "app_init", f"ESP-IDF:          {descriptor.idf_version}")
        log.line("I", "main_task", "Started on CPU0")
        log.line("I", "main_task", "Calling app_main()")
    _print_nvs(rows, flash, log)
    if panic:
        log.raw("Guru Meditation Error: Core  0 panic'ed (LoadProhibited). Exception was unhandled.\n\n", STEP)
        log.raw("Core  0 register dump:\nPC      : 0x400d2f4a  PS      : 0x00060430  A0      : 0x800d3a1c\n\n")
        log.raw("Backtrace: 0x400d2f47:0x3ffb4f20 0x400d3a19:0x3ffb4f40\n\nRebooting...\n")
        return False
    return True


def boot_log(chip, flash, faults):
    """What the board prints after leaving download mode: [(delay, bytes)],
    each delay counted from the piece before. A quiet console prints the
    ROM's banner and nothing after; a board that fails reboots a few times."""
    log = _Log()
    if faults.quiet:
        _rom_banner(chip, log)
        return log.pieces
    for _ in range(LOOP_CYCLES):
        if _boot_once(chip, flash, log, faults.panic):
            break
        log.ms = 27
    return log.pieces
