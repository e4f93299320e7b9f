import unittest

from tests.helpers import SYNC, BoardFixture, data_packet, words


class SecureDownloadTest(unittest.TestCase):
    def setUp(self):
        self.fx = BoardFixture("esp32s3", secure=True)
        self.addCleanup(self.fx.close)

    def test_security_info_says_so(self):
        for chip, length in (("esp32s2", 12), ("esp32c6", 20)):
            with self.subTest(chip=chip):
                fx = BoardFixture(chip, secure=True)
                self.addCleanup(fx.close)
                (_, _, body, status, _) = fx.command(0x14)[0]
                self.assertEqual((status, len(body)), (0, length))
                self.assertEqual(int.from_bytes(body[:4], "little") & 1 << 2, 1 << 2)

    def test_only_the_plain_write_and_its_setup_are_let_through(self):
        fx = self.fx
        allowed = [
            ("SYNC", lambda: fx.command(0x08, SYNC)),
            ("SPI_ATTACH", lambda: fx.command(0x0D, words(0, 0))),
            ("SPI_SET_PARAMS", lambda: fx.command(0x0B, words(0, 0x10000, 0x10000, 0x1000, 0x100, 0xFFFF))),
            ("CHANGE_BAUDRATE", lambda: fx.command(0x0F, words(115200, 0))),
            ("FLASH_BEGIN", lambda: fx.command(0x02, words(0x400, 1, 0x400, 0x1000, 0))),
            ("FLASH_DATA", lambda: fx.send(data_packet(0x03, 0, b"\x12" * 0x400))),
        ]
        refused = [
            ("READ_REG", lambda: fx.command(0x0A, words(0x40001000))),
            ("WRITE_REG", lambda: fx.command(0x09, words(0x60002000, 1 << 18, 0xFFFFFFFF, 0))),
            ("MEM_BEGIN", lambda: fx.command(0x05, words(0x100, 1, 0x1800, 0x40380000))),
            ("FLASH_DEFL_BEGIN", lambda: fx.command(0x10, words(0x400, 1, 0x400, 0x2000, 0))),
            ("SPI_FLASH_MD5", lambda: fx.command(0x13, words(0x1000, 0x400, 0, 0))),
            ("READ_FLASH_SLOW", lambda: fx.command(0x0E, words(0x1000, 64))),
        ]
        for name, send in allowed:
            with self.subTest(name):
                self.assertEqual(send()[-1][3], 0)
        for name, send in refused:
            with self.subTest(name):
                self.assertEqual(send()[-1][3:], (1, 0x05))
                self.assertEqual(fx.record()[-1]["why"], "not allowed in secure download mode")
        self.assertEqual(fx.board.flash.read(0x1000, 0x400), b"\x12" * 0x400)
        self.assertEqual(fx.command(0x04, words(0))[0][3], 0)
        self.assertFalse(fx.board.in_download)


if __name__ == "__main__":
    unittest.main()
