"""One begin's data landing in flash: how the ROM and the stub place,
erase and time each block."""

import zlib
from dataclasses import dataclass, field

from flash import BLOCK, SECTOR
from loaders import DEFLATE, NOT_ENOUGH, TOO_MUCH, Refused


@dataclass
class Landed:
    """What one block cost: `cost` before its answer (the ROM writes, then
    answers), `background` after it (the stub answers, then writes)."""

    cost: float = 0.0
    background: float = 0.0
    erased: list = field(default_factory=list)


class FlashWrite:
    def __init__(self, flash, timing, kind, offset, size, packets, packet_size, stub, slow_erase=0.0):
        self.flash = flash
        self.timing = timing
        self.kind = kind  # "flash" or "defl"
        self.slow_erase = slow_erase  # added once, to the first block
        self.offset = offset
        self.size = size
        self.packets = packets
        self.packet_size = packet_size
        self.stub = stub
        self.next_seq = 0
        self.written = 0
        self.inflater = zlib.decompressobj() if kind == "defl" else None
        # The stub erases as it goes, from the first sector the write touches.
        self.erased_to = offset // SECTOR * SECTOR
        self.erase_end = -(-(offset + size) // SECTOR) * SECTOR

    def land(self, seq: int, block: bytes) -> Landed:
        if self.inflater is not None:
            try:
                chunk = self.inflater.decompress(block)
            except zlib.error as e:
                raise Refused(DEFLATE, str(e)) from None
            at = self.offset + self.written
        elif self.stub:
            chunk = block[: max(0, self.size - self.written)]  # the last block comes padded
            at = self.offset + self.written
        else:
            chunk = block
            at = self.offset + seq * self.packet_size
        if self.stub and self.written + len(chunk) > self.size:
            raise Refused(TOO_MUCH, f"0x{self.written + len(chunk):x} bytes for a 0x{self.size:x}-byte write")
        landed = Landed()
        work = self._erase_up_to(at + len(chunk), landed) if self.stub else 0.0
        work += self.timing.program(self.flash.program(at, chunk))
        # The slow-erase fault holds the first block of each write, blank or not.
        work, self.slow_erase = work + self.slow_erase, 0.0
        self.written += len(chunk)
        if self.stub:
            landed.background = work
        else:
            landed.cost = work
        return landed

    def _erase_up_to(self, end: int, landed: Landed) -> float:
        """4 KiB or, where aligned and wanted whole, 64 KiB erases ahead of
        the data; regions already blank are left alone."""
        cost = 0.0
        while self.erased_to < min(end, self.erase_end):
            at = self.erased_to
            unit = BLOCK if at % BLOCK == 0 and self.erase_end - at >= BLOCK else SECTOR
            if not self.flash.is_erased(at, unit):
                self.flash.erase(at, unit)
                cost += self.timing.block_erase if unit == BLOCK else self.timing.erase(1)
                landed.erased.append([at, unit])
            self.erased_to += unit
        return cost if self.timing.enabled else 0.0

    def finish(self):
        if self.stub and self.written < self.size:
            raise Refused(NOT_ENOUGH, f"0x{self.written:x} of 0x{self.size:x} bytes came")
