"""NOR flash kept in a file: erase sets whole sectors to 0xFF, programming
can only clear bits."""

import hashlib
import mmap
import os

SECTOR = 0x1000
PAGE = 0x100


class OutOfRange(Exception):
    pass


class NorFlash:
    def __init__(self, path: str, size: int):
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

    def _check(self, offset: int, length: int):
        if offset < 0 or length < 0 or offset + length > self.size:
            raise OutOfRange(f"0x{offset:x}+0x{length:x} is outside the 0x{self.size:x}-byte flash")

    def erase(self, offset: int, length: int) -> int:
        """Erases every sector that [offset, offset+length) touches; returns
        how many."""
        self._check(offset, length)
        if length == 0:
            return 0
        first = offset // SECTOR * SECTOR
        last = -(-(offset + length) // SECTOR) * SECTOR
        self._map[first:last] = b"\xff" * (last - first)
        return (last - first) // SECTOR

    def program(self, offset: int, data: bytes) -> int:
        """Writes as a NOR chip does (old AND new); returns the pages touched."""
        self._check(offset, len(data))
        if not data:
            return 0
        end = offset + len(data)
        old = int.from_bytes(self._map[offset:end], "little")
        new = old & int.from_bytes(data, "little")
        self._map[offset:end] = new.to_bytes(len(data), "little")
        return (end - 1) // PAGE - offset // PAGE + 1

    def read(self, offset: int, length: int) -> bytes:
        self._check(offset, length)
        return self._map[offset : offset + length]

    def md5(self, offset: int, length: int) -> str:
        self._check(offset, length)
        return hashlib.md5(self._map[offset : offset + length]).hexdigest()


def parse_size(text: str) -> int:
    units = {"KB": 1024, "MB": 1024 * 1024}
    upper = text.strip().upper()
    for unit, factor in units.items():
        if upper.endswith(unit):
            return int(upper[: -len(unit)]) * factor
    return int(upper, 0)
