"""The board's flash commands: begin, data and end of a write (plain or
compressed), the MD5 check, and the stub's erases."""

import hashlib
import struct

import loaders
from flash import BLOCK, SECTOR
from flash_writes import FlashWrite
from framing import checksum
from loaders import BLOCK_SIZE, CHECKSUM, FAILED, LENGTH, NO_FLASH, NOT_BEGUN, PARAMS, RANGE, TOO_MUCH, Refused


class FlashCommands:
    def _need_flash(self):
        if not self.spi_attached:
            raise Refused(NO_FLASH, "no SPI flash attached (SPI_ATTACH first)")

    def _in_range(self, offset: int, size: int):
        if offset + size > self.flash_size:
            raise Refused(RANGE, f"0x{offset:x}+0x{size:x} is past the 0x{self.flash_size:x}-byte flash")

    def _begin(self, kind, data, chk, answer):
        stub = self.loader is loaders.STUB
        words = self._words(data, 4 if stub else self.chip.begin_words)
        size, packets, packet_size, offset = words[:4]
        answer.args = {"erase_size": size, "packets": packets, "packet_size": packet_size, "offset": offset}
        self._write = None
        if len(words) > 4:
            answer.args["encrypted"] = words[4]
            if words[4] == 1:
                raise Refused(FAILED, "encrypted writes are not simulated")
        self._need_flash()
        self._in_range(offset, size)
        if not stub:
            # The ROM erases the whole range before it takes any data.
            sectors = self.flash.erase(offset, size)
            answer.cost = self.timing.erase(sectors) + self.faults.slow_erase
            answer.extra["erased"] = [offset // SECTOR * SECTOR, sectors * SECTOR]
        self._write = FlashWrite(self.flash, self.timing, kind, offset, size, packets, packet_size, stub=stub,
                                 slow_erase=self.faults.slow_erase if stub else 0.0)
        answer.frames = [(0, b"")]

    def _data_header(self, data, answer):
        if len(data) < 16:
            raise Refused(LENGTH, "data header too short")
        length, seq, _, _ = struct.unpack_from("<4I", data)
        answer.args = {"seq": seq, "size": length}
        return length, seq

    def _data_block(self, data, chk, answer):
        """The header and checks every data command shares; returns (seq, block)."""
        length, seq = self._data_header(data, answer)
        block = data[16:]
        if length != len(block):
            raise Refused(LENGTH, "data length field does not match the block")
        if checksum(block) != chk & 0xFF:
            raise Refused(CHECKSUM, "checksum mismatch")
        return seq, block

    def _data(self, kind, data, chk, answer):
        self._data_header(data, answer)
        if self.faults.unplug_after is not None and self.data_blocks >= self.faults.unplug_after:
            self.unplugged_at = self.busy_until
            return
        self.data_blocks += 1
        seq, block = self._data_block(data, chk, answer)
        w = self._write
        if w is None or w.kind != kind:
            raise Refused(NOT_BEGUN, "no matching begin")
        if seq != w.next_seq:
            raise Refused(PARAMS, f"sequence {seq}, expected {w.next_seq}")
        if seq >= w.packets:
            raise Refused(TOO_MUCH, "more blocks than the begin announced")
        if len(block) > w.packet_size:
            raise Refused(BLOCK_SIZE, f"a 0x{len(block):x}-byte block, 0x{w.packet_size:x} announced")
        w.next_seq += 1
        landed = w.land(seq, block)
        answer.cost = landed.cost
        answer.background = landed.background
        if landed.erased:
            answer.extra["erased"] = landed.erased
        answer.frames = [(0, b"")]

    def _end(self, kind, data, chk, answer):
        (flag,) = self._words(data, 1)
        answer.args = {"reboot": flag == 0}
        w, self._write = self._write, None
        if self.loader is loaders.STUB:
            if w is None or w.kind != kind:
                raise Refused(NOT_BEGUN, "not writing")
            w.finish()
            # 1 stays in the stub, 0 reboots into the app.
            answer.leave_loader = answer.boots = flag == 0
        else:
            # 0 reboots, 1 runs the user code: the ROM's loader is left either way.
            answer.leave_loader = answer.boots = True
        answer.frames = [(0, b"")]

    def _md5(self, data, chk, answer):
        address, size, _, _ = self._words(data, 4)
        answer.args = {"address": address, "size": size}
        self._need_flash()
        self._in_range(address, size)
        digest = self.flash.md5(address, size)
        if self.faults.bad_md5:
            digest = hashlib.md5(digest).digest()
        answer.extra["md5"] = digest.hex()
        # The ROM answers with hexadecimal text, the stub with raw bytes.
        answer.frames = [(0, digest if self.loader is loaders.STUB else digest.hex().encode())]

    def _erase_flash(self, data, chk, answer):
        if data:
            raise Refused(LENGTH, "ERASE_FLASH takes no data")
        self.flash.erase(0, self.flash.size)
        answer.cost = self.timing.chip_erase(self.flash.size) + self.faults.slow_erase
        answer.extra["erased"] = [0, self.flash.size]
        answer.frames = [(0, b"")]

    def _erase_region(self, data, chk, answer):
        offset, size = self._words(data, 2)
        answer.args = {"offset": offset, "size": size}
        if offset % SECTOR or size % SECTOR:
            raise Refused(PARAMS, "offset and size are whole 4 KiB sectors")
        self._in_range(offset, size)
        cost, at = 0.0, offset
        while at < offset + size:
            unit = BLOCK if at % BLOCK == 0 and offset + size - at >= BLOCK else SECTOR
            self.flash.erase(at, unit)
            cost += self.timing.block_erase if unit == BLOCK else self.timing.sector_erase
            at += unit
        answer.cost = (cost if self.timing.enabled else 0.0) + self.faults.slow_erase
        answer.extra["erased"] = [offset, size]
        answer.frames = [(0, b"")]
