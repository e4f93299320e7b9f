import os
import tempfile
import unittest

from flash import NorFlash
from tests.helpers import BoardFixture, data_packet, words


class NorFlashTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.path = os.path.join(self.dir.name, "flash")

    def tearDown(self):
        self.dir.cleanup()

    def test_programming_only_clears_bits(self):
        flash = NorFlash(self.path, 0x4000)
        flash.program(0x100, b"\xf0\x0f\xaa")
        flash.program(0x100, b"\x3c\xff\x55")  # no erase in between
        self.assertEqual(flash.read(0x100, 3), b"\x30\x0f\x00")
        flash.close()

    def test_erase_covers_whole_sectors_and_nothing_more(self):
        cases = [
            # offset, length, first byte erased, end of erase
            (0x1800, 0x100, 0x1000, 0x2000),
            (0x1000, 0x1000, 0x1000, 0x2000),
            (0x1FFF, 2, 0x1000, 0x3000),
            (0x0, 0x1001, 0x0, 0x2000),
            (0x2000, 0, None, None),
        ]
        for offset, length, first, end in cases:
            with self.subTest(offset=hex(offset), length=hex(length)):
                flash = NorFlash(self.path, 0x4000)
                flash.program(0, bytes(0x4000))
                flash.erase(offset, length)
                content = flash.read(0, 0x4000)
                if first is None:
                    self.assertEqual(content, bytes(0x4000))
                else:
                    self.assertEqual(content, bytes(first) + b"\xff" * (end - first) + bytes(0x4000 - end))
                flash.close()

    def test_file_is_erased_when_new_and_kept_when_it_exists(self):
        flash = NorFlash(self.path, 0x2000)
        self.assertEqual(flash.read(0, 0x2000), b"\xff" * 0x2000)
        flash.program(0x10, b"\x12\x34")
        flash.close()
        flash = NorFlash(self.path, 0x4000)
        self.assertEqual(flash.read(0x10, 2), b"\x12\x34")
        self.assertEqual(flash.read(0x2000, 0x2000), b"\xff" * 0x2000)
        self.assertEqual(os.path.getsize(self.path), 0x4000)
        flash.close()

    def test_addresses_past_the_size_wrap_to_the_start(self):
        flash = NorFlash(self.path, 0x4000)
        flash.program(0x3FFE, b"\x01\x02\x03\x04")
        self.assertEqual(flash.read(0x3FFE, 2) + flash.read(0, 2), b"\x01\x02\x03\x04")
        self.assertEqual(flash.read(0x7FFE, 4), b"\x01\x02\x03\x04")
        # A write at 4 + 0x10 lands on 0x10, over what is there.
        flash.program(0x10, b"\x0f")
        flash.program(0x4010, b"\xf1")
        self.assertEqual(flash.read(0x10, 1), b"\x01")
        self.assertEqual(flash.md5(0x4000, 0x10), flash.md5(0, 0x10))
        flash.erase(0x7000, 0x2000)  # the last sector and, wrapped, the first
        self.assertEqual(flash.read(0x3000, 0x1000) + flash.read(0, 0x1000), b"\xff" * 0x2000)
        flash.close()

    def test_sizes_are_powers_of_two(self):
        for size in (0x3000, 0x800, 0):
            with self.subTest(size=size), self.assertRaises(ValueError):
                NorFlash(self.path, size)

    def test_jedec_id_names_the_size(self):
        for size, third in ((256 << 10, 0x12), (4 << 20, 0x16), (16 << 20, 0x18)):
            with self.subTest(size=size):
                flash = NorFlash(self.path, size)
                self.assertEqual(flash.jedec_id, 0xEF | 0x40 << 8 | third << 16)
                flash.close()


class BoardFlashTest(unittest.TestCase):
    """The NOR rules as a client meets them through the loader."""

    def setUp(self):
        self.fx = BoardFixture()
        self.fx.attach()

    def tearDown(self):
        self.fx.close()

    def write(self, offset, image, erase_size=None):
        blocks = [image[i : i + 0x400] for i in range(0, len(image), 0x400)]
        self.fx.begin(0x02, len(image) if erase_size is None else erase_size, len(blocks), 0x400, offset)
        for seq, block in enumerate(blocks):
            self.assertEqual(self.fx.send(data_packet(0x03, seq, block))[0][3], 0)

    def test_rewrite_over_an_erase_replaces_the_data(self):
        self.write(0x2000, b"\x0f" * 0x400)
        self.write(0x2000, b"\xf0" * 0x400)
        self.assertEqual(self.fx.board.flash.read(0x2000, 0x400), b"\xf0" * 0x400)

    def test_writing_past_what_was_erased_corrupts(self):
        self.write(0x4000, b"\x0f" * 0x2000)
        # The second begin erases one sector only (it covers 0x4000-0x5000);
        # the next sector keeps its old bits, ANDed with the new ones.
        self.write(0x4000, b"\xf0" * 0x2000, erase_size=0x100)
        self.assertEqual(self.fx.board.flash.read(0x4000, 0x1000), b"\xf0" * 0x1000)
        self.assertEqual(self.fx.board.flash.read(0x5000, 0x1000), b"\x00" * 0x1000)

    def test_md5_covers_the_flash_as_it_is(self):
        import hashlib

        self.write(0x1000, bytes(range(256)) * 4)
        expected = hashlib.md5(self.fx.board.flash.read(0xF00, 0x600)).hexdigest().encode()
        self.assertEqual(self.fx.command(0x13, words(0xF00, 0x600, 0, 0))[0][2], expected)
        self.assertEqual(self.fx.command(0x13, words(0x1FF000, 0x2000, 0, 0))[0][3:], (1, 0x05))


if __name__ == "__main__":
    unittest.main()
