import hashlib
import re
import unittest

from bench.package import esp_image, partition_table
from board import Faults
from framing import request, slip_encode
from boot import LOOP_CYCLES, app_descriptor, boot_log
from tests.helpers import SYNC, BoardFixture, answers, words
from tests.test_nvs import find, golden

BANNER = b"rst:0x1 (POWERON_RESET),boot:0x13 (SPI_FAST_FLASH_BOOT)"
ELF = hashlib.sha256(b"sample app").digest()
APP_ROWS = [("nvs", 1, 2, 0x9000, 0x6000), ("factory", 0, 0, 0x10000, 0x10000)]


def app(hashed=True, descriptor=app_descriptor("sample_app", "2.4.1", ELF)):
    return esp_image([(0x3F400020, descriptor), (0x400D0020, lambda n: (bytes(range(256)) * 16)[:n])],
                     0x1000, hashed=hashed)


def bootloader():
    return esp_image([(0x40078000, lambda n: (b"\x36\x41\x00\x00" * 512)[:n])], 0x800)


class BootTest(unittest.TestCase):
    def fixture(self, images, **faults):
        fx = BoardFixture("esp32", Faults(**faults), flash_size=0x20000)
        self.addCleanup(fx.close)
        for offset, data in images:
            fx.board.flash.erase(offset, len(data))
            fx.board.flash.program(offset, data)
        return fx

    def log(self, images, **faults):
        fx = self.fixture(images, **faults)
        return b"".join(data for _, data in boot_log(fx.chip, fx.board.flash, fx.board.faults))

    def good(self, replace=None):
        images = {0x1000: bootloader(), 0x8000: partition_table(APP_ROWS), 0x10000: app()}
        images.update(replace or {})
        return list(images.items())

    def test_a_good_package_boots_into_its_app_and_names_it(self):
        log = self.log(self.good())
        self.assertEqual(log.count(BANNER), 1)
        for line in (b"I (31) boot: ESP-IDF v5.1.2 2nd stage bootloader\r\n",
                     b"boot:  1 factory          factory app    00 00 00010000 00010000\r\n",
                     b"boot: Loaded app from partition at offset 0x10000\r\n",
                     b"app_init: Project name:     sample_app\r\n",
                     b"app_init: App version:      2.4.1\r\n",
                     b"app_init: ELF file SHA256:  " + ELF.hex()[:16].encode() + b"...\r\n",
                     b"main_task: Calling app_main()\r\n"):
            self.assertIn(line, log)
        self.assertNotIn(b"E (", log)

    def test_images_that_fail_the_checks_print_esp_idfs_errors_and_boot_loop(self):
        corrupt = bytearray(app())
        corrupt[0x40] ^= 0x01  # inside the descriptor, so the checksum no longer matches
        bad_hash = bytearray(app())
        bad_hash[-1] ^= 0x01
        cases = {
            "checksum": (self.good({0x10000: bytes(corrupt)}), b"E (", b"esp_image: Checksum failed."),
            "hash": (self.good({0x10000: bytes(bad_hash)}), b"E (",
                     b"esp_image: Image hash failed - image is corrupt"),
            "erased app": (self.good({0x10000: b"\xff" * 0x1000}), b"E (",
                           b"esp_image: image at 0x10000 has invalid magic byte (nothing flashed here?)"),
            "no app partition": (self.good({0x8000: partition_table(APP_ROWS[:1])}), b"E (",
                                 b"boot: No bootable app partitions in the partition table"),
            "erased table": (self.good({0x8000: b"\xff" * 0xC00}), b"E (",
                             b"boot: No bootable app partitions in the partition table"),
            "not a table": (self.good({0x8000: bytes(0xC00)}), b"E (",
                            b"flash_parts: partition 0 invalid magic number 0x0000"),
            "table checksum": (self.good({0x8000: partition_table(APP_ROWS).replace(b"nvs", b"nvz")}), b"E (",
                               b"flash_parts: incorrect checksum"),
            "no bootloader": (self.good({0x1000: b"\xff" * 0x800}), b"invalid header: 0xffffffff", b""),
        }
        for name, (images, first, line) in cases.items():
            with self.subTest(name):
                log = self.log(images)
                self.assertIn(first, log)
                self.assertIn(line, log)
                self.assertEqual(log.count(BANNER), LOOP_CYCLES)
                self.assertNotIn(b"Project name:", log)
        self.assertIn(b"E (", self.log(self.good({0x10000: bytes(corrupt)})).split(b"Checksum failed")[0])
        self.assertIn(b"boot: Factory app partition is not bootable",
                      self.log(self.good({0x10000: bytes(corrupt)})))

    def test_an_app_without_a_hash_or_descriptor_still_boots(self):
        log = self.log(self.good({0x10000: app(hashed=False, descriptor=bytes(256))}))
        self.assertIn(b"Loaded app from partition at offset 0x10000", log)
        self.assertNotIn(b"Project name:", log)
        self.assertEqual(log.count(BANNER), 1)

    def test_a_panicking_app_reboots_after_its_descriptor(self):
        log = self.log(self.good(), panic=True)
        self.assertEqual(log.count(BANNER), LOOP_CYCLES)
        self.assertEqual(log.count(b"Guru Meditation Error: Core  0 panic'ed (LoadProhibited)"), LOOP_CYCLES)
        self.assertLess(log.index(b"App version:      2.4.1"), log.index(b"Guru Meditation Error"))

    def test_the_app_prints_each_nvs_partitions_values_after_its_descriptor(self):
        basic = golden("basic")
        corrupt = bytearray(basic)
        corrupt[find(basic, "hw_rev") + 24] ^= 0x01
        rows = APP_ROWS + [("certs", 1, 2, 0x1A000, 0x6000)]
        cases = {
            "one partition": (self.good({0x9000: basic}), [
                b'I (?) nvs: partition "nvs" at 0x9000: 12 values\r\n',
                b"I (?) factory: serial = OF-202612-000042\r\n", b"I (?) factory: mac = 24:0a:c4:12:34:56\r\n",
                b"factory: hw_rev = 3\r\n", b"factory: skew = -9223372036854775808\r\n",
                b"factory: made_at = 18446744073709551615\r\n",
                b"factory: key_hex = 00112233445566778899aabbccddeeff (16 bytes)\r\n",
                b"factory: key_b64 = 4f7269656c20666c696e74 (11 bytes)\r\n"], [b"W ("]),
            "two partitions, a long blob": (
                self.good({0x8000: partition_table(rows), 0x9000: basic, 0x1A000: golden("blob")}), [
                    b'nvs: partition "certs" at 0x1a000: 4 values\r\n',
                    b"certs: note = Board made for the line test.\\x0aSecond line of the note.\\x0a\r\n",
                    b"other: serial = second-namespace-same-key\r\n",
                    b"certs: device_cert = " + golden("blob")[0x80:0xA0].hex().encode() + b"... (5000 bytes)\r\n"], []),
            "a damaged entry": (self.good({0x9000: bytes(corrupt)}), [
                b'nvs: partition "nvs" at 0x9000: 11 values\r\n',
                b"W (?) nvs: page 0 entry 5: CRC mismatch, skipped\r\n"], [b"hw_rev ="]),
            "an erased partition": (self.good(), [b'nvs: partition "nvs" at 0x9000: 0 values\r\n'], [b"factory:"]),
            "no nvs partition": (self.good({0x8000: partition_table(APP_ROWS[1:])}), [], [b"nvs:"]),
        }
        for name, (images, present, absent) in cases.items():
            with self.subTest(name):
                log = self.log(images)
                # The clock's reading is the one part of a line left unchecked.
                after = re.sub(rb"^([IW]) \(\d+\)", rb"\1 (?)", log.split(b"Calling app_main()\r\n", 1)[1], flags=re.M)
                for line in present:
                    self.assertIn(line, after)
                for text in absent:
                    self.assertNotIn(text, log)

    def test_a_quiet_console_prints_the_rom_banner_only(self):
        log = self.log(self.good(), quiet=True)
        self.assertEqual(log, b"ets Jun  8 2016 00:22:57\r\n\r\n" + BANNER + b"\r\n")

    def test_a_board_that_boots_its_app_on_reset_never_enters_download_mode(self):
        fx = self.fixture(self.good(), boots_app=True)
        text = b"".join(data for _, data in fx.board.open(fx.now))
        self.assertIn(BANNER + b"\r\n", text)
        self.assertIn(b"main_task: Calling app_main()", text)
        self.assertNotIn(b"waiting for download", text)
        self.assertEqual(fx.command(0x08, SYNC), [])
        self.assertEqual(fx.command(0x02, words(0x1000, 1, 0x1000, 0)), [])
        # Nothing it was sent reached the loader: no command in its record.
        self.assertEqual([line for line in fx.record() if "command" in line], [])

    def test_leaving_download_mode_boots_after_the_answer_at_115200(self):
        fx = self.fixture(self.good())
        fx.board.timing.enabled = True
        fx.attach()
        fx.command(0x0F, words(921600, 0))
        out = fx.send_raw(slip_encode(request(0x12, words(0))))
        self.assertEqual(len(answers(out[:1])), 1)
        boot = out[1:]
        text = b"".join(data for _, data in boot)
        self.assertIn(b"App version:      2.4.1", text)
        # Each piece arrives after the one before, at the console's rate.
        times = [when for when, _ in boot]
        self.assertEqual(times, sorted(times))
        self.assertGreaterEqual(times[-1] - out[0][0], len(text) * 10 / 115200)
        self.assertEqual(fx.record()[-1]["event"], "boot")
        self.assertEqual(fx.command(0x08, SYNC), [])  # out of the loader now

    def test_an_armed_watchdog_resets_the_chip_into_its_app(self):
        """The way out of download mode on a USB-Serial/JTAG port: the RTC
        watchdog's first stage, unlocked, set and locked again."""
        key, enabled = 0x50D83AA1, (1 << 31) | (5 << 28) | (1 << 8) | 2
        config0, protect = 0x60008090, 0x600080A8  # the ESP32-C3's RTC_CNTL

        def wrote(fx, *writes):
            for address, value in writes:
                self.assertEqual(fx.command(0x09, words(address, value, 0xFFFFFFFF, 0))[0][3], 0)

        cases = {
            "armed": ([(protect, key), (config0 + 4, 2000), (config0, enabled), (protect, 0)], True),
            "locked": ([(config0 + 4, 2000), (config0, enabled)], False),
            "armed, then switched off": ([(protect, key), (config0, enabled), (config0, 0), (protect, 0)], False),
        }
        for name, (writes, resets) in cases.items():
            with self.subTest(name):
                fx = BoardFixture("esp32c3", flash_size=0x20000)
                self.addCleanup(fx.close)
                for offset, data in ((0x0, bootloader()), (0x8000, partition_table(APP_ROWS)), (0x10000, app())):
                    fx.board.flash.erase(offset, len(data))
                    fx.board.flash.program(offset, data)
                fx.attach()
                wrote(fx, *writes)
                # Not at once: 2000 ticks of the slow clock are some milliseconds.
                self.assertEqual(fx.board.idle(fx.now), [])
                text = b"".join(data for _, data in fx.board.idle(fx.now + 1))
                if not resets:
                    self.assertEqual(text, b"")
                    self.assertEqual(fx.command(0x08, SYNC)[0][3], 0, "still in the loader")
                    continue
                self.assertIn(b"boot:0x8 (SPI_FAST_FLASH_BOOT)", text)
                self.assertIn(b"App version:      2.4.1", text)
                self.assertEqual([line["event"] for line in fx.record()[-2:]], ["watchdog reset", "boot"])
                self.assertEqual(fx.command(0x08, SYNC), [])
                self.assertEqual(fx.board.idle(fx.now + 2), [], "one reset, one boot")


if __name__ == "__main__":
    unittest.main()
