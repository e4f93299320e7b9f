"""One simulated board: the ROM's UART download mode over a byte stream, and
the flasher stub once a client has uploaded and started it.

The board is fed what a client writes and answers with timed emissions
[(when, bytes)]; a transport delivers them. It knows nothing of ptys or
sockets, so tests drive it directly.
"""

import json
import struct
from dataclasses import dataclass, field

import loaders
import spi_controller
import stub_image
from boot import boot_log
from chips import CHIP_DETECT_MAGIC_REG, Chip, mac_words
from flash import NorFlash
from flash_commands import FlashCommands
from framing import HEADER, REQUEST, SlipDecoder, response, slip_encode
from loaders import LENGTH, PARAMS, UNKNOWN, Refused
from memory_commands import MemoryCommands
from read_commands import ReadCommands

ROM_BAUD = 115200
# The ROM assumes this much flash until SPI_SET_PARAMS says otherwise.
ROM_FLASH_SIZE = 2 * 1024 * 1024

NAMES = {
    0x02: "FLASH_BEGIN",
    0x03: "FLASH_DATA",
    0x04: "FLASH_END",
    0x05: "MEM_BEGIN",
    0x06: "MEM_END",
    0x07: "MEM_DATA",
    0x08: "SYNC",
    0x09: "WRITE_REG",
    0x0A: "READ_REG",
    0x0B: "SPI_SET_PARAMS",
    0x0D: "SPI_ATTACH",
    0x0E: "READ_FLASH_SLOW",
    0x0F: "CHANGE_BAUDRATE",
    0x10: "FLASH_DEFL_BEGIN",
    0x11: "FLASH_DEFL_DATA",
    0x12: "FLASH_DEFL_END",
    0x13: "SPI_FLASH_MD5",
    0x14: "GET_SECURITY_INFO",
    0xD0: "ERASE_FLASH",
    0xD1: "ERASE_REGION",
    0xD2: "READ_FLASH",
}

SYNC_PAYLOAD = b"\x07\x07\x12\x20" + b"\x55" * 32
# What a chattering board keeps sending: never a SLIP END, so never a frame.
CHATTER = b"\x00\xff" * 16
CHATTER_EVERY = 0.01  # seconds
# The watchdog's key that unlocks its registers, its CONFIG0 enable bit, and
# the slow clock its CONFIG1 counts in.
WATCHDOG_KEY = 0x50D83AA1
WATCHDOG_ENABLED = 1 << 31
SLOW_CLOCK_HZ = 150_000


@dataclass
class Faults:
    silent: bool = False
    unplug_after: int | None = None  # flash data blocks answered before the port goes away
    bad_md5: bool = False
    corrupt_at: int | None = None  # 1-based number of the byte sent, counted over the run
    slow_erase: float = 0.0  # seconds added to each erase
    chatter: bool = False  # bytes without end after the first SYNC
    no_ohai: bool = False  # the stub starts but never greets, nor answers
    panic: bool = False  # the app panics as soon as it runs
    quiet: bool = False  # after the ROM's banner the console prints nothing
    boots_app: bool = False  # a reset boots from the flash, never into download mode


@dataclass
class TimeModel:
    """Costs in seconds; all zero unless the time model is on."""

    enabled: bool = False
    sector_erase: float = 0.045  # one 4 KiB sector
    block_erase: float = 0.15  # one 64 KiB block
    chip_erase_per_mb: float = 2.5  # the whole chip, per MiB of it
    page_program: float = 0.0007  # one 256-byte page

    def wire(self, nbytes: int, baud: int) -> float:
        # 8N1: a start and a stop bit around each byte.
        return nbytes * 10 / baud if self.enabled else 0.0

    def erase(self, sectors: int) -> float:
        return sectors * self.sector_erase if self.enabled else 0.0

    def chip_erase(self, size: int) -> float:
        return size / (1 << 20) * self.chip_erase_per_mb if self.enabled else 0.0

    def program(self, pages: int) -> float:
        return pages * self.page_program if self.enabled else 0.0


@dataclass
class _Answer:
    """What one command produced: its answer frames, raw SLIP packets after
    them, extra time, record fields."""

    frames: list = field(default_factory=list)
    raw: list = field(default_factory=list)
    cost: float = 0.0
    background: float = 0.0  # flash work that goes on after the answer
    args: dict = field(default_factory=dict)
    extra: dict = field(default_factory=dict)
    leave_loader: bool = False
    boots: bool = False  # the board then boots from its flash
    then: object = None  # called with the answer once it is out; returns more emissions


class Board(FlashCommands, MemoryCommands, ReadCommands):
    def __init__(self, chip: Chip, flash: NorFlash, mac: bytes, record_path: str,
                 faults: Faults | None = None, timing: TimeModel | None = None,
                 secure_download: bool = False, stub_dir: str = stub_image.DEFAULT_DIR):
        self.chip = chip
        self.flash = flash
        self.mac = mac
        self.faults = faults or Faults()
        self.timing = timing or TimeModel()
        self.secure_download = secure_download
        self.stub_dir = stub_dir
        self._record = open(record_path, "w", buffering=1, encoding="utf-8")
        self.bytes_sent = 0
        self.data_blocks = 0
        self.unplugged_at = None  # set once the unplug fault has fired
        self._reset()

    def close(self):
        self._record.close()
        self.flash.close()

    # -- what a transport calls -------------------------------------------

    def open(self, now: float):
        """A client opened the port: the chip resets and prints its boot text."""
        if self.unplugged_at is not None:
            return []  # a port that has gone cannot be opened
        self._reset()
        if self.faults.silent:
            self._note({"event": "open"})
            self.in_download = False
            return []
        if self.faults.boots_app:
            # The strapping pins were not held: the ROM boots the flash and
            # nothing answers a loader's commands.
            self._note({"event": "open"})
            self.in_download = False
            self.busy_until = now
            return self._boot()
        self.busy_until = now
        boot = self._emit(self.chip.boot_text)
        self._note({"event": "open", **self._modelled(now)})
        return [boot]

    def hang_up(self):
        self._note({"event": "close"})

    def feed(self, data: bytes, now: float):
        if not self.in_download or self.unplugged_at is not None:
            return []
        out = []
        for frame in self._decoder.feed(data):
            if frame is None or self.unplugged_at is not None or not self.in_download or self.deaf:
                continue
            self.busy_until = max(self.busy_until, now)
            if self._reading is not None:
                out.extend(self._read_ack(frame))
            else:
                out.extend(self._handle(frame))
        return out

    def idle(self, now: float):
        """Called while a client holds the port, as often as the transport
        likes: what the board sends unasked."""
        if self._watchdog_at is not None and now >= self._watchdog_at and self.unplugged_at is None:
            # The whole chip resets, samples its strapping pins again (none
            # held for download) and boots from its flash.
            self.in_download = False
            self.busy_until = max(self.busy_until, now)
            self._note({"event": "watchdog reset"})
            return self._boot()
        if self._chatter_from is None or not self.in_download or self.unplugged_at is not None:
            return []
        if now < self._chatter_from:
            return []
        self._chatter_from = now + CHATTER_EVERY
        return [(now, CHATTER)]

    # -- internals --------------------------------------------------------

    def _reset(self):
        self._decoder = SlipDecoder()
        self.in_download = True
        self.loader = loaders.ROM
        self.spi_attached = False
        self.flash_size = ROM_FLASH_SIZE  # the size the loader believes
        self.baud = ROM_BAUD
        self.registers = dict(self.chip.fixed_registers)
        self.flash_params = None
        self._write = None
        self._segments = []
        self._reading = None
        self._pending_baud = None
        self._corrupted = False
        self._chatter_from = None
        self.deaf = False  # a stub that hung, or a line at the wrong rate
        self.busy_until = 0.0
        self.flash_done = 0.0  # when the stub's flash work behind its answers ends
        self._watchdog_at = None  # when an armed watchdog resets the chip

    def _note(self, line: dict):
        self._record.write(json.dumps(line) + "\n")

    def _emit(self, data: bytes):
        """Timestamps bytes at the current baud and applies the corruption fault."""
        start = self.bytes_sent
        self.bytes_sent += len(data)
        at = self.faults.corrupt_at
        if at is not None and start < at <= self.bytes_sent:
            data = bytearray(data)
            data[at - start - 1] ^= 0xFF
            data = bytes(data)
            self._corrupted = True
        self.busy_until += self.timing.wire(len(data), self.baud)
        return (self.busy_until, data)

    def _modelled(self, since: float) -> dict:
        """The time model's charge since `since`: what no client can beat."""
        return {"modelled": self.busy_until - since} if self.timing.enabled else {}

    def _boot(self):
        """The boot log, at the console's 115200 whatever the loader ran at."""
        self.baud = ROM_BAUD
        self._pending_baud = None
        self._watchdog_at = None  # the bootloader takes the watchdog over
        out = []
        for delay, data in boot_log(self.chip, self.flash, self.faults):
            self.busy_until += delay
            out.append(self._emit(data))
        self._note({"event": "boot", "bytes": sum(len(d) for _, d in out)})
        return out

    def _handle(self, frame: bytes):
        if len(frame) < HEADER.size or frame[0] != REQUEST:
            return []  # not a request: noise the loader ignores
        _, op, size, chk = HEADER.unpack_from(frame)
        data = frame[HEADER.size :]
        name = NAMES.get(op, f"0x{op:02X}")
        answer = _Answer()
        error = 0
        loader = self.loader
        try:
            if size != len(data):
                raise Refused(LENGTH, "size field does not match the data")
            handler = _HANDLERS.get(op)
            if handler is None or loader.name not in handler[2]:
                raise Refused(UNKNOWN, "unknown command")
            if self.secure_download and op not in loaders.SECURE_DOWNLOAD_COMMANDS:
                raise Refused(UNKNOWN, "not allowed in secure download mode")
            method, kind, _ = handler
            if kind:
                getattr(self, method)(kind, data, chk, answer)
            else:
                getattr(self, method)(data, chk, answer)
        except Refused as refused:
            error = loader.errors[refused.kind]
            answer.frames = [(0, b"")]
            answer.raw = []
            answer.then = None
            answer.extra["why"] = str(refused)
        if self.unplugged_at is not None:
            self._note({"command": name, "args": answer.args, "event": "unplugged"})
            return []

        wire_in = len(slip_encode(frame))
        began = self.busy_until
        self.busy_until += self.timing.wire(wire_in, self.baud)
        # The stub answers once the flash work before this command is done.
        self.busy_until = max(self.busy_until, self.flash_done) + answer.cost
        self._corrupted = False
        first = self.bytes_sent
        out = []
        for value, body in answer.frames:
            packet = response(op, value, body + bytes([1 if error else 0, error]) + bytes(loader.status_bytes - 2))
            out.append(self._emit(slip_encode(packet)))
        for payload in answer.raw:
            out.append(self._emit(slip_encode(payload)))
        if answer.then:
            out.extend(answer.then(answer))
        if answer.background:
            self.flash_done = self.busy_until + answer.background
        line = {"command": name, "args": answer.args, "status": 1 if error else 0,
                "error": error, "tx_offset": first}
        line.update(answer.extra)
        line.update(self._modelled(began))
        if self._corrupted:
            line["corrupted"] = self.faults.corrupt_at
        self._note(line)
        if answer.leave_loader:
            self.in_download = False
        if answer.boots:
            out.extend(self._boot())
        if self._pending_baud:
            self.baud, self._pending_baud = self._pending_baud, None
        return out

    # -- commands ---------------------------------------------------------

    def _words(self, data: bytes, count: int):
        if len(data) != 4 * count:
            raise Refused(LENGTH, f"expected {count} words, got {len(data)} bytes")
        return struct.unpack_from(f"<{count}I", data)

    def _sync(self, data, chk, answer):
        if data != SYNC_PAYLOAD:
            raise Refused(PARAMS, "not the SYNC pattern")
        answer.frames = [(self.loader.sync_value, b"")] * self.loader.sync_answers
        if self.faults.chatter and self._chatter_from is None:
            self._chatter_from = 0.0

    def _read_reg(self, data, chk, answer):
        (address,) = self._words(data, 1)
        mac0, mac1 = mac_words(self.mac)
        fixed = {CHIP_DETECT_MAGIC_REG: self.chip.magic, self.chip.mac0_reg: mac0,
                 self.chip.mac1_reg: mac1}
        value = self.registers.get(address, fixed.get(address, 0))
        answer.args = {"address": address}
        answer.extra["value"] = value
        answer.frames = [(value, b"")]

    def _write_reg(self, data, chk, answer):
        if not data or len(data) % 16:
            raise Refused(LENGTH, "WRITE_REG takes groups of four words")
        writes = []
        for address, value, mask, _delay in struct.iter_unpack("<4I", data):
            old = self.registers.get(address, 0)
            self.registers[address] = (old & ~mask) | (value & mask)
            writes.append({"address": address, "value": value, "mask": mask})
            command = spi_controller.after_write(self.chip.spi, self.registers, address, self.flash.jedec_id)
            if command is not None:
                answer.extra["spi_command"] = command
            self._watchdog_written(address)
        answer.args = writes[0] if len(writes) == 1 else {"writes": writes}
        answer.frames = [(0, b"")]

    def _watchdog_written(self, address: int):
        """A write to the watchdog's CONFIG0 while its registers are unlocked
        arms it (its first stage then resets the chip after CONFIG1's ticks)
        or, without the enable bit, disarms it."""
        if self.chip.watchdog is None:
            return
        config0, protect = self.chip.watchdog
        if address != config0 or self.registers.get(protect, 0) != WATCHDOG_KEY:
            return
        if self.registers[config0] & WATCHDOG_ENABLED:
            ticks = self.registers.get(config0 + 4, 0)
            self._watchdog_at = self.busy_until + ticks / SLOW_CLOCK_HZ
        else:
            self._watchdog_at = None

    def _spi_attach(self, data, chk, answer):
        # The ROM takes a second word (0) after the pin configuration; the stub not.
        config = self._words(data, 2 if self.loader is loaders.ROM else 1)[0]
        answer.args = {"config": config}
        self.spi_attached = True
        answer.frames = [(0, b"")]

    def _spi_set_params(self, data, chk, answer):
        fid, total, block, sector, page, mask = self._words(data, 6)
        self.flash_params = answer.args = {"id": fid, "total_size": total, "block_size": block,
                                           "sector_size": sector, "page_size": page,
                                           "status_mask": mask}
        self.flash_size = total
        answer.frames = [(0, b"")]

    def _change_baudrate(self, data, chk, answer):
        new, old = self._words(data, 2)
        if new == 0:
            raise Refused(PARAMS, "baud rate 0")
        answer.args = {"baud": new, "old_baud": old}
        answer.frames = [(0, b"")]
        if self.loader is loaders.STUB and old != self.baud:
            # The stub sets its divider from the rate it is told it runs at:
            # told wrong, it lands on another rate and the line is garbage.
            answer.extra["why"] = f"old baud {old}, but the line runs at {self.baud}: nothing is understood after"
            self.deaf = True
        # The answer still goes out at the old rate; the switch follows it.
        self._pending_baud = new

    def _security_info(self, data, chk, answer):
        if not self.chip.security_info_len:
            raise Refused(UNKNOWN, "unknown command")
        if data:
            raise Refused(LENGTH, "GET_SECURITY_INFO takes no data")
        flags = loaders.SECURE_DOWNLOAD_FLAG if self.secure_download else 0
        # flags, flash_crypt_cnt, 7 key purposes, then the chip id and API version
        info = struct.pack("<I", flags) + bytes(8)
        if self.chip.security_info_len == 20:
            info += struct.pack("<II", self.chip.security_chip_id, 0)
        answer.frames = [(0, info)]


ROM_ONLY, STUB_ONLY, BOTH = ("rom",), ("stub",), ("rom", "stub")

# command -> (method, the write it belongs to, if any, which loaders have it)
_HANDLERS = {
    0x02: ("_begin", "flash", BOTH),
    0x03: ("_data", "flash", BOTH),
    0x04: ("_end", "flash", BOTH),
    0x05: ("_mem_begin", None, BOTH),
    0x06: ("_mem_end", None, BOTH),
    0x07: ("_mem_data", None, BOTH),
    0x08: ("_sync", None, BOTH),
    0x09: ("_write_reg", None, BOTH),
    0x0A: ("_read_reg", None, BOTH),
    0x0B: ("_spi_set_params", None, BOTH),
    0x0D: ("_spi_attach", None, BOTH),
    0x0E: ("_read_flash_slow", None, ROM_ONLY),
    0x0F: ("_change_baudrate", None, BOTH),
    0x10: ("_begin", "defl", BOTH),
    0x11: ("_data", "defl", BOTH),
    0x12: ("_end", "defl", BOTH),
    0x13: ("_md5", None, BOTH),
    0x14: ("_security_info", None, BOTH),
    0xD0: ("_erase_flash", None, STUB_ONLY),
    0xD1: ("_erase_region", None, STUB_ONLY),
    0xD2: ("_read_flash", None, STUB_ONLY),
}
