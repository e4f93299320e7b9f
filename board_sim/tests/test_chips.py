import unittest

from chips import CHIPS, with_revision
from tests.helpers import MAC, BoardFixture, words


def read_reg(fx, address):
    return fx.command(0x0A, words(address))[0][1]


def write_reg(fx, address, value):
    assert fx.command(0x09, words(address, value, 0xFFFFFFFF, 0))[0][3] == 0


def read_jedec_id(fx):
    """The register sequence esptool and espflash send for command 0x9F."""
    spi = fx.chip.spi
    at = lambda offset: spi.base + offset  # noqa: E731
    write_reg(fx, at(spi.miso_dlen), 24 - 1)
    write_reg(fx, at(spi.usr), 1 << 31 | 1 << 28)  # USR_COMMAND, USR_MISO
    write_reg(fx, at(spi.usr2), 7 << 28 | 0x9F)  # an 8-bit command
    write_reg(fx, at(spi.w0), 0)
    write_reg(fx, spi.base, 1 << 18)
    assert read_reg(fx, spi.base) & 1 << 18 == 0, "the user command never finished"
    return read_reg(fx, at(spi.w0))


class ChipTest(unittest.TestCase):
    """What a client reads to tell the nine chips apart, per chip."""

    CASES = [
        # chip, magic, GET_SECURITY_INFO length (None: refused), chip id, takes the encrypted word
        ("esp32", 0x00F01D83, None, None, False),
        ("esp32s2", 0x000007C6, 12, None, True),
        ("esp32s3", 0x00000009, 20, 9, True),
        ("esp32c2", 0x6F51306F, 20, 12, True),
        ("esp32c3", 0x1B31506F, 20, 5, True),
        ("esp32c5", 0x1101406F, 20, 23, True),
        ("esp32c6", 0x2CE0806F, 20, 13, True),
        ("esp32h2", 0xD7B73E80, 20, 16, True),
        ("esp32p4", 0x0ADDBAD0, 20, 18, True),
    ]

    def test_every_chip_is_in_the_table(self):
        self.assertEqual(sorted(c[0] for c in self.CASES), sorted(CHIPS))

    def test_magic_mac_security_info_and_begin_words(self):
        for chip, magic, info_len, chip_id, encrypted_word in self.CASES:
            with self.subTest(chip=chip):
                fx = BoardFixture(chip)
                self.addCleanup(fx.close)
                self.assertEqual(read_reg(fx, 0x40001000), magic)
                mac0, mac1 = read_reg(fx, fx.chip.mac0_reg), read_reg(fx, fx.chip.mac1_reg)
                got = bytes([mac1 >> 8 & 0xFF, mac1 & 0xFF]) + mac0.to_bytes(4, "big")
                self.assertEqual(got, MAC)
                (_, _, body, status, error) = fx.command(0x14)[0]
                if info_len is None:
                    self.assertEqual((status, error), (1, 0x05))
                else:
                    self.assertEqual((status, len(body), body[:4]), (0, info_len, bytes(4)))
                    if chip_id is not None:
                        self.assertEqual(int.from_bytes(body[12:16], "little"), chip_id)
                fx.attach()
                four = fx.command(0x10, words(0x1000, 1, 0x400, 0x1000))[0][3:]
                five = fx.command(0x10, words(0x1000, 1, 0x400, 0x1000, 0))[0][3:]
                self.assertEqual((four, five), ((1, 0x05), (0, 0)) if encrypted_word else ((0, 0), (1, 0x05)))

    def test_p4_revision_picks_its_stub(self):
        cases = [
            # revision given, major and minor read back, the stub it takes
            (None, (1, 0), "esp32p4-rev1"),
            ((2, 9), (2, 9), "esp32p4-rev1"),
            ((3, 0), (3, 0), "esp32p4"),
            ((5, 1), (5, 1), "esp32p4"),
        ]
        for revision, expected, stub in cases:
            with self.subTest(revision=revision):
                chip = CHIPS["esp32p4"] if revision is None else with_revision(CHIPS["esp32p4"], *revision)
                fx = BoardFixture(chip)
                self.addCleanup(fx.close)
                word = read_reg(fx, 0x5012D044 + 8)  # eFuse block 1, word 2, as esptool-js reads it
                self.assertEqual(((word >> 23 & 1) << 2 | word >> 4 & 3, word & 0xF), expected)
                self.assertEqual(chip.stub_name, stub)
                self.assertEqual(fx.start_stub()[-1], b"OHAI")


class JedecTest(unittest.TestCase):
    def test_every_chip_answers_the_id_of_its_flash_size(self):
        for chip in CHIPS:
            for size, third in ((2 << 20, 0x15), (16 << 20, 0x18)):
                with self.subTest(chip=chip, size=size):
                    fx = BoardFixture(chip, flash_size=size)
                    self.addCleanup(fx.close)
                    self.assertEqual(read_jedec_id(fx), 0xEF | 0x40 << 8 | third << 16)
                    self.assertEqual(fx.record()[-3]["spi_command"], 0x9F)

    def test_only_miso_bits_asked_for_come_back(self):
        fx = BoardFixture("esp32c3", flash_size=4 << 20)
        self.addCleanup(fx.close)
        spi = fx.chip.spi
        write_reg(fx, spi.base + spi.miso_dlen, 8 - 1)
        write_reg(fx, spi.base + spi.usr, 1 << 31 | 1 << 28)
        write_reg(fx, spi.base + spi.usr2, 7 << 28 | 0x9F)
        write_reg(fx, spi.base, 1 << 18)
        self.assertEqual(read_reg(fx, spi.base + spi.w0), 0xEF)

    def test_a_register_write_elsewhere_runs_nothing(self):
        fx = BoardFixture("esp32s3")
        self.addCleanup(fx.close)
        write_reg(fx, fx.chip.spi.base + 4, 1 << 18)  # the address register, not CMD
        self.assertEqual(read_reg(fx, fx.chip.spi.base + fx.chip.spi.w0), 0)
        self.assertNotIn("spi_command", fx.record()[-2])


if __name__ == "__main__":
    unittest.main()
