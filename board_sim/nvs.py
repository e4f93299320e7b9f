"""ESP-IDF's NVS partition format (version 2), read back as an app's
nvs_get_* calls would see it.

A partition is a run of 4 KiB pages. A page has a 32-byte header (state,
sequence number, format version, CRC32 of bytes 4–27), a 32-byte bitmap of
two bits per entry (11 empty, 10 written, 00 erased) and 126 entries of 32
bytes. An entry carries namespace index, type, span, chunk index, a CRC32
of its other 28 bytes, a 16-byte key and 8 bytes of data: the value itself
for integers; for strings and blob chunks their size and the CRC32 of the
bytes held in the span − 1 entries after it; for a blob's index its total
size, chunk count and first chunk index. Namespace 0 holds the namespaces
themselves, as u8 entries from name to index. Where a key was written
twice, the later write counts.
"""

import struct
import zlib
from dataclasses import dataclass, field

PAGE = 4096
ENTRY = 32
ENTRIES = 126
FIRST_ENTRY = 64
VERSION_2 = 0xFE
UNINITIALISED = 0xFFFFFFFF
# Active, full and freeing pages hold entries; a corrupt or unknown state does not.
READABLE_STATES = {0xFFFFFFFE: "active", 0xFFFFFFFC: "full", 0xFFFFFFF8: "freeing"}
WRITTEN = 0b10

INTEGERS = {0x01: ("u8", "<B"), 0x11: ("i8", "<b"), 0x02: ("u16", "<H"), 0x12: ("i16", "<h"),
            0x04: ("u32", "<I"), 0x14: ("i32", "<i"), 0x08: ("u64", "<Q"), 0x18: ("i64", "<q")}
STRING = 0x21
BLOB_DATA = 0x42
BLOB_INDEX = 0x48


@dataclass(frozen=True)
class Value:
    namespace: str
    key: str
    type: str  # "u8" … "i64", "string" or "blob"
    value: int | str | bytes


@dataclass
class Reading:
    values: list[Value] = field(default_factory=list)
    faults: list[str] = field(default_factory=list)  # what was skipped, and why


def crc32(data: bytes) -> int:
    """NVS's CRC32: zlib's CRC-32 carried on from 0xFFFFFFFF (every CRC of
    Espressif's generator's images matches it)."""
    return zlib.crc32(data, 0xFFFFFFFF)


def _text(raw: bytes) -> str:
    return raw.split(b"\0", 1)[0].decode("utf-8", "replace")


def _pages(partition: bytes, faults: list[str]):
    """(sequence number, page number, page) of each page that holds entries,
    in the order they were written."""
    pages = []
    for number in range(len(partition) // PAGE):
        page = partition[number * PAGE : (number + 1) * PAGE]
        state, sequence = struct.unpack_from("<II", page)
        if state == UNINITIALISED:
            continue
        if state not in READABLE_STATES:
            faults.append(f"page {number}: state 0x{state:08x}, skipped")
        elif crc32(page[4:28]) != struct.unpack_from("<I", page, 28)[0]:
            faults.append(f"page {number}: header CRC mismatch, skipped")
        elif page[8] != VERSION_2:
            faults.append(f"page {number}: format version byte 0x{page[8]:02x}, skipped")
        else:
            pages.append((sequence, number, page))
    return sorted(pages)


def _state(page: bytes, index: int) -> int:
    return page[32 + index // 4] >> (index % 4 * 2) & 0b11


def _entries(number: int, page: bytes, faults: list[str]):
    """(namespace index, type, chunk index, key, data field, payload) of each
    written entry whose CRCs hold; payload is the bytes a string or blob
    chunk holds in the entries after it."""
    # A header that fails its CRC gives no span to trust, so the entries of
    # its payload fail one by one after it: a run of them is one fault.
    bad = []

    def report_bad():
        if bad:
            which = f"entry {bad[0]}" if len(bad) == 1 else f"entries {bad[0]}-{bad[-1]}"
            faults.append(f"page {number} {which}: CRC mismatch, skipped")
            bad.clear()

    index = 0
    while index < ENTRIES:
        if _state(page, index) != WRITTEN:
            index += 1
            continue
        entry = page[FIRST_ENTRY + index * ENTRY : FIRST_ENTRY + (index + 1) * ENTRY]
        where = f"page {number} entry {index}"
        if crc32(entry[:4] + entry[8:]) != struct.unpack_from("<I", entry, 4)[0]:
            bad.append(index)
            index += 1
            continue
        report_bad()
        namespace, kind, span, chunk = entry[:4]
        data = entry[24:32]
        payload = b""
        if kind in (STRING, BLOB_DATA):
            size, _, data_crc = struct.unpack("<HHI", data)
            if span < 1 or index + span > ENTRIES or size > (span - 1) * ENTRY:
                faults.append(f"{where}: span {span} does not hold {size} bytes, skipped")
                index += 1
                continue
            start = FIRST_ENTRY + (index + 1) * ENTRY
            payload = page[start : start + size]
            if crc32(payload) != data_crc:
                faults.append(f"{where}: data CRC mismatch, skipped")
                index += max(span, 1)
                continue
        yield namespace, kind, chunk, _text(entry[8:24]), data, payload
        index += max(span, 1)
    report_bad()


def read_nvs(partition: bytes) -> Reading:
    """Every value the partition holds, in the order of its latest write."""
    reading = Reading()
    namespaces = {}
    items = {}  # (namespace index, key) -> (type, value); a dict keeps write order
    chunks = {}  # (namespace index, key, chunk index) -> bytes
    for _, number, page in _pages(partition, reading.faults):
        for namespace, kind, chunk, key, data, payload in _entries(number, page, reading.faults):
            if namespace == 0:
                if kind == 0x01:
                    namespaces[data[0]] = key
                continue
            if kind in INTEGERS:
                name, form = INTEGERS[kind]
                item = (name, struct.unpack_from(form, data)[0])
            elif kind == STRING:
                item = ("string", payload[:-1].decode("utf-8", "replace") if payload.endswith(b"\0") else
                        payload.decode("utf-8", "replace"))
            elif kind == BLOB_DATA:
                chunks[(namespace, key, chunk)] = payload
                continue
            elif kind == BLOB_INDEX:
                item = ("blob", struct.unpack_from("<IBB", data))
            else:
                reading.faults.append(f"page {number}: {key}: type 0x{kind:02x} not read")
                continue
            items.pop((namespace, key), None)
            items[(namespace, key)] = item
    for (namespace, key), (kind, value) in items.items():
        if namespace not in namespaces:
            reading.faults.append(f"{key}: namespace index {namespace} has no name")
            continue
        if kind == "blob":
            value = _blob(namespace, key, value, chunks, reading.faults)
            if value is None:
                continue
        reading.values.append(Value(namespaces[namespace], key, kind, value))
    return reading


def _blob(namespace: int, key: str, index, chunks, faults: list[str]) -> bytes | None:
    size, count, start = index
    parts = [chunks.get((namespace, key, start + n)) for n in range(count)]
    if None in parts:
        faults.append(f"{key}: blob chunk {start + parts.index(None)} missing")
        return None
    data = b"".join(parts)
    if len(data) != size:
        faults.append(f"{key}: blob chunks hold {len(data)} bytes, its index says {size}")
        return None
    return data
