import base64
import csv
import os
import struct
import unittest

from nvs import ENTRY, FIRST_ENTRY, PAGE, Value, crc32, read_nvs

GOLDEN = os.path.normpath(os.path.join(os.path.dirname(__file__), "..", "..", "..", "shared", "nvs-golden"))
IMAGES = {"basic": 0x3000, "blob": 0x6000, "long-string": 0x3000}


def golden(name: str) -> bytes:
    with open(os.path.join(GOLDEN, f"{name}-0x{IMAGES[name]:x}.bin"), "rb") as image:
        return image.read()


def csv_values(name: str) -> list[Value]:
    """What the generator was asked to store, read from its CSV as its own
    rows say (the last row of a key in a namespace counts)."""
    values = {}
    namespace = None
    with open(os.path.join(GOLDEN, f"{name}.csv"), newline="") as rows:
        for row in csv.DictReader(rows):
            if row["type"] == "namespace":
                namespace = row["key"]
                continue
            raw = row["value"]
            if row["type"] == "file":
                with open(os.path.join(GOLDEN, raw), "rb") as file:
                    raw = file.read()
                raw = raw if row["encoding"] == "binary" else raw.decode()
            encoding = row["encoding"]
            if encoding in ("string",):
                value = (encoding, raw)
            elif encoding in ("binary",):
                value = ("blob", raw)
            elif encoding == "hex2bin":
                value = ("blob", bytes.fromhex(raw))
            elif encoding == "base64":
                value = ("blob", base64.b64decode(raw))
            else:
                value = (encoding, int(raw, 0))
            values.pop((namespace, row["key"]), None)
            values[(namespace, row["key"])] = value
    return [Value(ns, key, kind, value) for (ns, key), (kind, value) in values.items()]


def entry(namespace: int, kind: int, key: str, data: bytes, span: int = 1, chunk: int = 0xFF) -> bytes:
    """One 32-byte entry with a good CRC."""
    raw = bytes([namespace, kind, span, chunk]) + bytes(4) + key.encode().ljust(16, b"\0") + data.ljust(8, b"\xff")
    return raw[:4] + struct.pack("<I", crc32(raw[:4] + raw[8:])) + raw[8:]


def put(image: bytearray, page: int, index: int, raw: bytes, state: int = 0b10):
    """Writes entries at `index` of `page` and sets their state bits."""
    at = page * PAGE + FIRST_ENTRY + index * ENTRY
    image[at : at + len(raw)] = raw
    for n in range(index, index + len(raw) // ENTRY):
        bits = page * PAGE + 32 + n // 4
        shift = n % 4 * 2
        image[bits] = image[bits] & ~(0b11 << shift) | state << shift


def first_free(image: bytes, page: int) -> int:
    return next(n for n in range(126) if image[page * PAGE + 32 + n // 4] >> (n % 4 * 2) & 0b11 == 0b11)


def find(image: bytes, key: str) -> int:
    """The offset of the first entry whose key is `key`."""
    at = image.index(key.encode().ljust(16, b"\0"))
    return at - 8


class GoldenImageTest(unittest.TestCase):
    def test_each_golden_image_reads_back_what_its_csv_stored(self):
        for name in IMAGES:
            with self.subTest(name):
                reading = read_nvs(golden(name))
                self.assertEqual(reading.faults, [])
                self.assertEqual(reading.values, csv_values(name))


class DamagedImageTest(unittest.TestCase):
    """What ESP-IDF passes over (an entry or page that fails its CRC, a page of
    another format version, an erased entry, a blob short of a chunk) is
    skipped and named; everything else is still read."""

    def keys(self, image) -> tuple[list[str], list[str]]:
        reading = read_nvs(bytes(image))
        return [v.key for v in reading.values], reading.faults

    def test_damage_skips_only_what_it_touches(self):
        basic = golden("basic")
        serial = find(basic, "serial")
        hw_rev = find(basic, "hw_rev")
        cert_chunk = find(golden("blob"), "device_cert")

        def flip(image, at):
            image = bytearray(image)
            image[at] ^= 0x01
            return image

        def erase_state(image, index):
            image = bytearray(image)
            put(image, 0, index, image[FIRST_ENTRY + index * ENTRY : FIRST_ENTRY + (index + 1) * ENTRY], 0b00)
            return image

        all_basic = [v.key for v in csv_values("basic")]
        cases = {
            "entry CRC": (flip(basic, hw_rev + 24), [k for k in all_basic if k != "hw_rev"],
                          [f"page 0 entry {(hw_rev - FIRST_ENTRY) // ENTRY}: CRC mismatch, skipped"]),
            "string data CRC": (flip(basic, serial + ENTRY + 3), all_basic[1:],
                                [f"page 0 entry {(serial - FIRST_ENTRY) // ENTRY}: data CRC mismatch, skipped"]),
            "page header CRC": (flip(basic, 5), [], ["page 0: header CRC mismatch, skipped"]),
            "erased entry": (erase_state(basic, (hw_rev - FIRST_ENTRY) // ENTRY),
                             [k for k in all_basic if k != "hw_rev"], []),
            "blob chunk lost": (flip(golden("blob"), cert_chunk + 24),
                                ["note", "serial", "serial"], ["page 0 entries 1-125: CRC mismatch, skipped",
                                                               "device_cert: blob chunk 0 missing"]),
        }
        for name, (image, keys, faults) in cases.items():
            with self.subTest(name):
                self.assertEqual(self.keys(image), (keys, faults))

    def test_a_page_of_another_format_version_is_not_read(self):
        image = bytearray(golden("basic"))
        image[8] = 0xFF
        image[28:32] = struct.pack("<I", crc32(bytes(image[4:28])))
        self.assertEqual(self.keys(image), ([], ["page 0: format version byte 0xff, skipped"]))

    def test_an_erased_partition_holds_nothing(self):
        self.assertEqual(self.keys(b"\xff" * 0x3000), ([], []))


class LaterWriteTest(unittest.TestCase):
    def test_a_key_written_again_reads_its_later_value_by_page_sequence_not_place(self):
        image = bytearray(golden("blob"))
        # Page 1 (sequence 1) is written after page 0: a newer "note" there
        # replaces page 0's. Swapping the pages in the partition changes nothing.
        text = b"rewritten\0"
        raw = entry(1, 0x21, "note", struct.pack("<HHI", len(text), 0xFFFF, crc32(text)), span=2)
        put(image, 1, first_free(image, 1), raw + text.ljust(ENTRY, b"\xff"))
        swapped = image[PAGE : 2 * PAGE] + image[:PAGE] + image[2 * PAGE :]
        for name, variant in (("in place", image), ("pages swapped", swapped)):
            with self.subTest(name):
                reading = read_nvs(bytes(variant))
                self.assertEqual(reading.faults, [])
                notes = [v.value for v in reading.values if v.key == "note"]
                self.assertEqual(notes, ["rewritten"])
                self.assertEqual(len([v for v in reading.values if v.key == "device_cert"][0].value), 5000)


if __name__ == "__main__":
    unittest.main()
