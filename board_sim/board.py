"""One simulated board: the ROM's UART download mode over a byte stream.

The board is fed what a client writes and answers with timed emissions
[(when, bytes)]; a transport delivers them. It knows nothing of ptys or
sockets, so tests drive it directly.
"""

import hashlib
import json
import struct
import zlib
from dataclasses import dataclass, field

from boot import boot_log
from chips import CHIP_DETECT_MAGIC_REG, Chip, mac_words
from flash import SECTOR, NorFlash, OutOfRange
from framing import HEADER, REQUEST, SlipDecoder, checksum, response, slip_encode

ROM_BAUD = 115200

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
    0x0F: "CHANGE_BAUDRATE",
    0x10: "FLASH_DEFL_BEGIN",
    0x11: "FLASH_DEFL_DATA",
    0x12: "FLASH_DEFL_END",
    0x13: "SPI_FLASH_MD5",
    0x14: "GET_SECURITY_INFO",
}

# ROM loader error codes.
INVALID_MESSAGE = 0x05
FAILED_TO_ACT = 0x06
BAD_CHECKSUM = 0x07
DEFLATE_ERROR = 0x0B

SYNC_PAYLOAD = b"\x07\x07\x12\x20" + b"\x55" * 32
# The value field of the ROM's SYNC answers, as the documentation's trace shows it.
SYNC_VALUE = int.from_bytes(b"\x07\x12\x20\x55", "little")
SYNC_ANSWERS = 8


@dataclass
class Faults:
    silent: bool = False
    unplug_after: int | None = None  # flash data blocks answered before the port goes away
    bad_md5: bool = False
    corrupt_at: int | None = None  # 1-based number of the byte sent, counted over the run
    slow_erase: float = 0.0  # seconds added to each begin's erase
    panic: bool = False  # the app panics as soon as it runs
    quiet: bool = False  # after the ROM's banner the console prints nothing


@dataclass
class TimeModel:
    """Costs in seconds; all zero unless the time model is on."""

    enabled: bool = False
    sector_erase: float = 0.045  # one 4 KiB sector
    page_program: float = 0.0007  # one 256-byte page

    def wire(self, nbytes: int, baud: int) -> float:
        # 8N1: a start and a stop bit around each byte.
        return nbytes * 10 / baud if self.enabled else 0.0

    def erase(self, sectors: int) -> float:
        return sectors * self.sector_erase if self.enabled else 0.0

    def program(self, pages: int) -> float:
        return pages * self.page_program if self.enabled else 0.0


class Refused(Exception):
    def __init__(self, error: int, why: str):
        super().__init__(why)
        self.error = error


@dataclass
class _Write:
    kind: str  # "flash", "defl" or "mem"
    offset: int
    packets: int
    packet_size: int
    next_seq: int = 0
    written: int = 0
    inflater: object = None


@dataclass
class _Answer:
    """What one command produced: its answer frames, extra time, record fields."""

    frames: list = field(default_factory=list)
    cost: float = 0.0
    args: dict = field(default_factory=dict)
    extra: dict = field(default_factory=dict)
    leave_loader: bool = False
    boots: bool = False  # the board then boots from its flash


class Board:
    def __init__(self, chip: Chip, flash: NorFlash, mac: bytes, record_path: str,
                 faults: Faults | None = None, timing: TimeModel | None = None):
        self.chip = chip
        self.flash = flash
        self.mac = mac
        self.faults = faults or Faults()
        self.timing = timing or TimeModel()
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
            if frame is None or self.unplugged_at is not None or not self.in_download:
                continue
            self.busy_until = max(self.busy_until, now)
            out.extend(self._handle(frame))
        return out

    # -- internals --------------------------------------------------------

    def _reset(self):
        self._decoder = SlipDecoder()
        self.in_download = True
        self.spi_attached = False
        self.baud = ROM_BAUD
        self.registers = {}
        self.flash_params = None
        self._write = None
        self._pending_baud = None
        self._corrupted = False
        self.busy_until = 0.0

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
        out = []
        for delay, data in boot_log(self.chip, self.flash, self.faults):
            self.busy_until += delay
            out.append(self._emit(data))
        self._note({"event": "boot", "bytes": sum(len(d) for _, d in out)})
        return out

    def _status(self, error: int = 0) -> bytes:
        return bytes([1 if error else 0, error]) + bytes(self.chip.status_bytes - 2)

    def _handle(self, frame: bytes):
        if len(frame) < HEADER.size or frame[0] != REQUEST:
            return []  # not a request: noise the ROM ignores
        _, op, size, chk = HEADER.unpack_from(frame)
        data = frame[HEADER.size :]
        name = NAMES.get(op, f"0x{op:02X}")
        answer = _Answer()
        error = 0
        try:
            if size != len(data):
                raise Refused(INVALID_MESSAGE, "size field does not match the data")
            if op not in _HANDLERS:
                raise Refused(INVALID_MESSAGE, "unknown command")
            method, kind = _HANDLERS[op]
            handler = getattr(self, method)
            if kind:
                handler(kind, data, chk, answer)
            else:
                handler(data, chk, answer)
        except Refused as refused:
            error = refused.error
            answer.frames = [(0, b"")]
            answer.extra["why"] = str(refused)
        if self.unplugged_at is not None:
            self._note({"command": name, "args": answer.args, "event": "unplugged"})
            return []

        wire_in = len(slip_encode(frame))
        began = self.busy_until
        self.busy_until += self.timing.wire(wire_in, self.baud) + answer.cost
        self._corrupted = False
        first = self.bytes_sent
        out = []
        for value, body in answer.frames:
            packet = response(op, value, body + self._status(error))
            out.append(self._emit(slip_encode(packet)))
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
            raise Refused(INVALID_MESSAGE, f"expected {count} words, got {len(data)} bytes")
        return struct.unpack_from(f"<{count}I", data)

    def _need_flash(self):
        if not self.spi_attached:
            raise Refused(FAILED_TO_ACT, "no SPI flash attached (SPI_ATTACH first)")

    def _sync(self, data, chk, answer):
        if data != SYNC_PAYLOAD:
            raise Refused(INVALID_MESSAGE, "not the SYNC pattern")
        answer.frames = [(SYNC_VALUE, b"")] * SYNC_ANSWERS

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
            raise Refused(INVALID_MESSAGE, "WRITE_REG takes groups of four words")
        writes = []
        for address, value, mask, _delay in struct.iter_unpack("<4I", data):
            old = self.registers.get(address, 0)
            self.registers[address] = (old & ~mask) | (value & mask)
            writes.append({"address": address, "value": value, "mask": mask})
        answer.args = writes[0] if len(writes) == 1 else {"writes": writes}
        answer.frames = [(0, b"")]

    def _spi_attach(self, data, chk, answer):
        # The ROM takes a second word (0) after the pin configuration.
        config, _ = self._words(data, 2)
        answer.args = {"config": config}
        self.spi_attached = True
        answer.frames = [(0, b"")]

    def _spi_set_params(self, data, chk, answer):
        fid, total, block, sector, page, mask = self._words(data, 6)
        self.flash_params = answer.args = {"id": fid, "total_size": total, "block_size": block,
                                           "sector_size": sector, "page_size": page,
                                           "status_mask": mask}
        answer.frames = [(0, b"")]

    def _change_baudrate(self, data, chk, answer):
        new, old = self._words(data, 2)
        if new == 0:
            raise Refused(INVALID_MESSAGE, "baud rate 0")
        answer.args = {"baud": new, "old_baud": old}
        answer.frames = [(0, b"")]
        # The answer still goes out at the old rate; the switch follows it.
        self._pending_baud = new

    def _security_info(self, data, chk, answer):
        if not self.chip.security_info_len:
            raise Refused(INVALID_MESSAGE, "unknown command")
        if data:
            raise Refused(INVALID_MESSAGE, "GET_SECURITY_INFO takes no data")
        info = bytes(12)  # flags, flash_crypt_cnt, 7 key purposes: all clear
        if self.chip.security_info_len == 20:
            info += struct.pack("<II", self.chip.security_chip_id, 0)
        answer.frames = [(0, info)]

    def _begin(self, kind, data, chk, answer):
        words = self._words(data, 4 if kind == "mem" else self.chip.begin_words)
        size, packets, packet_size, offset = words[:4]
        answer.args = {"size" if kind == "mem" else "erase_size": size, "packets": packets,
                       "packet_size": packet_size, "offset": offset}
        if len(words) > 4:
            answer.args["encrypted"] = words[4]
            if words[4] == 1:
                raise Refused(FAILED_TO_ACT, "encrypted writes are not simulated")
        self._write = None
        if kind != "mem":
            self._need_flash()
            try:
                sectors = self.flash.erase(offset, size)
            except OutOfRange as e:
                raise Refused(INVALID_MESSAGE, str(e)) from None
            answer.cost = self.timing.erase(sectors) + self.faults.slow_erase
            answer.extra["erased"] = [offset // SECTOR * SECTOR, sectors * SECTOR]
        self._write = _Write(kind, offset, packets, packet_size,
                             inflater=zlib.decompressobj() if kind == "defl" else None)
        answer.frames = [(0, b"")]

    def _data(self, kind, data, chk, answer):
        if len(data) < 16:
            raise Refused(INVALID_MESSAGE, "data header too short")
        length, seq, _, _ = struct.unpack_from("<4I", data)
        block = data[16:]
        answer.args = {"seq": seq, "size": length}
        if kind != "mem":
            if (self.faults.unplug_after is not None
                    and self.data_blocks >= self.faults.unplug_after):
                self.unplugged_at = self.busy_until
                return
            self.data_blocks += 1
        w = self._write
        if length != len(block):
            raise Refused(INVALID_MESSAGE, "data length field does not match the block")
        if checksum(block) != chk & 0xFF:
            raise Refused(BAD_CHECKSUM, "checksum mismatch")
        if w is None or w.kind != kind:
            raise Refused(INVALID_MESSAGE, "no matching begin")
        if seq != w.next_seq:
            raise Refused(INVALID_MESSAGE, f"sequence {seq}, expected {w.next_seq}")
        if seq >= w.packets or length > w.packet_size:
            raise Refused(INVALID_MESSAGE, "more data than the begin announced")
        w.next_seq += 1
        if kind == "mem":
            answer.frames = [(0, b"")]
            return
        if kind == "defl":
            try:
                chunk = w.inflater.decompress(block)
            except zlib.error as e:
                raise Refused(DEFLATE_ERROR, str(e)) from None
            at = w.offset + w.written
        else:
            chunk = block
            at = w.offset + seq * w.packet_size
        try:
            pages = self.flash.program(at, chunk)
        except OutOfRange as e:
            raise Refused(INVALID_MESSAGE, str(e)) from None
        w.written += len(chunk)
        answer.cost = self.timing.program(pages)
        answer.frames = [(0, b"")]

    def _end(self, kind, data, chk, answer):
        if kind == "mem":
            execute, entry = self._words(data, 2)
            answer.args = {"execute": execute, "entry": entry}
            # A zero flag jumps to the entry point: the loader is left behind.
            answer.leave_loader = execute == 0
        else:
            (flag,) = self._words(data, 1)
            answer.args = {"reboot": flag == 0}
            # 0 reboots, 1 runs the user code: the loader is left either way.
            answer.leave_loader = True
            answer.boots = True
        self._write = None
        answer.frames = [(0, b"")]

    def _md5(self, data, chk, answer):
        address, size, _, _ = self._words(data, 4)
        answer.args = {"address": address, "size": size}
        self._need_flash()
        try:
            digest = self.flash.md5(address, size)
        except OutOfRange as e:
            raise Refused(INVALID_MESSAGE, str(e)) from None
        if self.faults.bad_md5:
            digest = hashlib.md5(digest.encode()).hexdigest()
        answer.extra["md5"] = digest
        # The ROM answers with hexadecimal text, the stub with raw bytes.
        answer.frames = [(0, digest.encode())]


# command -> (method, the write it belongs to, if any)
_HANDLERS = {
    0x02: ("_begin", "flash"),
    0x03: ("_data", "flash"),
    0x04: ("_end", "flash"),
    0x05: ("_begin", "mem"),
    0x06: ("_end", "mem"),
    0x07: ("_data", "mem"),
    0x08: ("_sync", None),
    0x09: ("_write_reg", None),
    0x0A: ("_read_reg", None),
    0x0B: ("_spi_set_params", None),
    0x0D: ("_spi_attach", None),
    0x0F: ("_change_baudrate", None),
    0x10: ("_begin", "defl"),
    0x11: ("_data", "defl"),
    0x12: ("_end", "defl"),
    0x13: ("_md5", None),
    0x14: ("_security_info", None),
}
