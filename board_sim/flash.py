"""NOR flash kept in a file: erase sets whole sectors to 0xFF, programming
can only clear bits, and addresses past the chip's size wrap around to its
start, as a NOR part ignores the address bits it does not have."""

import hashlib
import mmap
import os

SECTOR = 0x1000
BLOCK = 0x10000
PAGE = 0x100

# The JEDEC id's first two bytes: a Winbond W25Q part (manufacturer 0xEF,
# memory type 0x40); the third is log2 of the size.
JEDEC_MAKER = 0xEF
JEDEC_TYPE = 0x40


class NorFlash:
    def __init__(self, path: str, size: int):
        if size < SECTOR or size & (size - 1):
            raise ValueError(f"a flash size is a power of two of at least 4 KiB, not {size}")
        self.size = size
        fd = os.open(path, os.O_RDWR | os.O_CREAT, 0o644)
        try:
            old = os.fstat(fd).st_size
            if old < size:
                # Fresh flash (or the part a bigger size adds) is erased.
                os.pwrite(fd, b"\xff" * (size - old), old)
            elif old > size:
                os.ftruncate(fd, size)
            # The map writes straight into the file, so a test can read the
            # flash while the board runs.
            self._map = mmap.mmap(fd, size)
        finally:
            os.close(fd)

    def close(self):
        self._map.close()

    @property
    def jedec_id(self) -> int:
        """What command 0x9F shifts out, as the SPI controller's W0 holds it."""
        return JEDEC_MAKER | JEDEC_TYPE << 8 | (self.size.bit_length() - 1) << 16

    def _pieces(self, offset: int, length: int):
        """[offset, offset+length) as (chip address, length) runs, wrapped."""
        while length > 0:
            at = offset % self.size
            run = min(length, self.size - at)
            yield at, run
            offset += run
            length -= run

    def erase(self, offset: int, length: int) -> int:
        """Erases every sector that [offset, offset+length) touches; returns
        how many."""
        if length == 0:
            return 0
        first = offset // SECTOR * SECTOR
        last = -(-(offset + length) // SECTOR) * SECTOR
        for at, run in self._pieces(first, min(last - first, self.size)):
            self._map[at : at + run] = b"\xff" * run
        return (last - first) // SECTOR

    def is_erased(self, offset: int, length: int) -> bool:
        return all(self._map[at : at + run].count(0xFF) == run for at, run in self._pieces(offset, length))

    def program(self, offset: int, data: bytes) -> int:
        """Writes as a NOR chip does (old AND new); returns the pages touched."""
        if not data:
            return 0
        done = 0
        for at, run in self._pieces(offset, len(data)):
            old = int.from_bytes(self._map[at : at + run], "little")
            new = old & int.from_bytes(data[done : done + run], "little")
            self._map[at : at + run] = new.to_bytes(run, "little")
            done += run
        end = offset + len(data)
        return (end - 1) // PAGE - offset // PAGE + 1

    def read(self, offset: int, length: int) -> bytes:
        return b"".join(self._map[at : at + run] for at, run in self._pieces(offset, length))

    def md5(self, offset: int, length: int) -> bytes:
        digest = hashlib.md5()
        for at, run in self._pieces(offset, length):
            digest.update(self._map[at : at + run])
        return digest.digest()


def parse_size(text: str) -> int:
    units = {"KB": 1024, "MB": 1024 * 1024}
    upper = text.strip().upper()
    for unit, factor in units.items():
        if upper.endswith(unit):
            return int(upper[: -len(unit)]) * factor
    return int(upper, 0)
