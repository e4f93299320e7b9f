import hashlib
import struct
import unittest
import zlib

import loaders
import stub_image
from chips import CHIPS
from framing import parse_response, request, slip_encode
from tests.helpers import SYNC, BoardFixture, data_packet, frames, words

OHAI = b"OHAI"


def stub_fixture(test, chip="esp32c6", **kwargs):
    fx = BoardFixture(chip, **kwargs)
    test.addCleanup(fx.close)
    assert fx.start_stub()[-1] == OHAI
    return fx


class StubStartTest(unittest.TestCase):
    def test_each_chip_greets_after_its_own_stub(self):
        for chip in CHIPS:
            with self.subTest(chip=chip):
                fx = BoardFixture(chip)
                self.addCleanup(fx.close)
                got = fx.start_stub()
                self.assertEqual(parse_response(got[-2])[1], 0x06)  # MEM_END's answer, then the greeting
                self.assertEqual(got[-1], OHAI)
                self.assertIs(fx.board.loader, loaders.STUB)
                self.assertTrue(fx.record()[-1]["stub"])

    def test_anything_but_the_exact_image_runs_as_unknown_code(self):
        stub = stub_image.load("esp32c6")
        (text_at, text), *rest = stub.segments.items()
        flipped = bytearray(text)
        flipped[len(text) // 2] ^= 0x01
        cases = [
            ("one byte changed", {text_at: bytes(flipped), **dict(rest)}, stub.entry),
            ("one byte short", {text_at: text[:-1], **dict(rest)}, stub.entry),
            ("the data segment left out", {text_at: text}, stub.entry),
            ("another entry point", stub.segments, stub.entry + 4),
            ("another chip's stub", stub_image.load("esp32c3").segments, stub_image.load("esp32c3").entry),
        ]
        for why, segments, entry in cases:
            with self.subTest(why):
                fx = BoardFixture("esp32c6")
                self.addCleanup(fx.close)
                got = fx.upload(segments, entry)
                self.assertNotIn(OHAI, got)
                self.assertIs(fx.board.loader, loaders.ROM)
                self.assertIn("not the flasher stub", fx.record()[-1]["why"])
                self.assertEqual(fx.command(0x08, SYNC), [])  # the loader is gone

    def test_without_the_npm_package_no_stub_starts(self):
        fx = BoardFixture("esp32")
        self.addCleanup(fx.close)
        fx.board.stub_dir = "/nonexistent"
        stub = stub_image.load("esp32")
        self.assertNotIn(OHAI, fx.upload(stub.segments, stub.entry))
        self.assertIn("no stub image installed", fx.record()[-1]["why"])


class StubCommandTest(unittest.TestCase):
    def setUp(self):
        self.fx = stub_fixture(self)

    def test_sync_is_answered_once_with_value_0_and_two_status_bytes(self):
        (_, raw), *more = self.fx.send_raw(slip_encode(request(0x08, SYNC)))
        self.assertEqual(more, [])
        _, op, value, body = parse_response(frames([(0, raw)])[0])
        self.assertEqual((op, value, body), (0x08, 0, b"\x00\x00"))

    def test_refusals_carry_the_stubs_codes(self):
        fx = self.fx
        cases = [
            ("SPI_ATTACH with the ROM's second word", lambda: fx.command(0x0D, words(0, 0)), 0xC0),
            ("a begin with the ROM's fifth word", lambda: fx.command(0x10, words(0x1000, 1, 0x4000, 0, 0)), 0xC0),
            ("a command the stub lacks", lambda: fx.command(0x0E, words(0, 64)), 0xFF),
            ("an unknown command", lambda: fx.command(0x55), 0xFF),
            ("data without a begin", lambda: fx.send(data_packet(0x11, 0, b"x")), 0xC6),
            ("an end without a begin", lambda: fx.command(0x12, words(1)), 0xC6),
            ("a misaligned erase region", lambda: fx.command(0xD1, words(0x1800, 0x1000)), 0xC0),
            ("ERASE_FLASH with data", lambda: fx.command(0xD0, words(0)), 0xC0),
            ("a begin past the flash", lambda: fx.command(0x02, words(0x2000, 1, 0x4000, 0xF000)), 0xC4),
        ]
        for why, send, error in cases:
            with self.subTest(why):
                self.assertEqual(send()[-1][3:], (1, error))

    def test_data_block_refusals(self):
        block = bytes(range(256)) * 4
        bad_checksum = bytearray(data_packet(0x03, 0, block))
        bad_checksum[4] ^= 0x01
        cases = [
            ("bad checksum", [bytes(bad_checksum)], 0xC1),
            ("a block longer than announced", [data_packet(0x03, 0, block + b"\x00")], 0xC2),
            ("more blocks than announced", [data_packet(0x03, 0, block), data_packet(0x03, 1, block)], 0xC9),
        ]
        for why, packets, error in cases:
            with self.subTest(why):
                self.fx.command(0x02, words(0x800, 1, 0x400, 0x1000))
                got = [self.fx.send(p)[0] for p in packets]
                self.assertEqual(got[-1][3:], (1, error))

    def test_compressed_write_must_be_exactly_the_begins_size(self):
        image = bytes(range(256)) * 20
        stream = zlib.compress(image)
        cases = [("too much", len(image) - 1, 0x11, 0xC9), ("not enough", len(image) + 1, 0x12, 0xC8)]
        for why, size, failing, error in cases:
            with self.subTest(why):
                self.fx.command(0x10, words(size, 1, 0x4000, 0x2000))
                got = self.fx.send(data_packet(0x11, 0, stream)) + self.fx.command(0x12, words(1))
                self.assertEqual(next(a for a in got if a[0] == failing)[3:], (1, error))

    def test_a_broken_stream_is_an_inflate_error(self):
        self.fx.command(0x10, words(0x100, 1, 0x4000, 0))
        self.assertEqual(self.fx.send(data_packet(0x11, 0, b"\xff" * 64))[0][3:], (1, 0xC7))

    def test_write_erases_as_it_goes_and_md5_is_raw(self):
        fx = self.fx
        fx.board.flash.program(0x3000, b"\x00" * 0x100)  # old data in the write's second sector
        image = bytes(range(256)) * 0x18  # 0x1800 bytes at 0x2000: two sectors
        end_answers = fx.write_deflated(0x2000, image, packet_size=0x4000) + fx.command(0x12, words(1))
        self.assertTrue(all(a[3] == 0 for a in end_answers))
        self.assertEqual(fx.board.flash.read(0x2000, len(image)), image)
        self.assertEqual(fx.board.flash.read(0x3800, 0x800), b"\xff" * 0x800)
        data = next(line for line in fx.record() if line.get("command") == "FLASH_DEFL_DATA")
        self.assertEqual(data["erased"], [[0x3000, 0x1000]])  # the blank sector at 0x2000 was left alone
        (_, _, body, status, _) = fx.command(0x13, words(0x2000, len(image), 0, 0))[0]
        self.assertEqual((status, body), (0, hashlib.md5(image).digest()))
        self.assertTrue(fx.board.in_download, "FLASH_DEFL_END 1 stays in the stub")
        fx.write_deflated(0x8000, b"last", packet_size=0x4000)
        self.assertEqual(fx.command(0x12, words(0))[0][3], 0)
        self.assertFalse(fx.board.in_download, "FLASH_DEFL_END 0 reboots")

    def test_erases_use_64_kib_blocks_where_aligned(self):
        fx = stub_fixture(self, "esp32s3", flash_size=0x40000)
        fx.board.flash.program(0, bytes(0x40000))
        got = fx.command(0xD1, words(0x1000 * 15, 0x1000 * 18))
        self.assertEqual(got[0][3], 0)
        self.assertEqual(fx.board.flash.read(0, 0x40000),
                         bytes(0xF000) + b"\xff" * 0x12000 + bytes(0x40000 - 0x21000))
        self.assertEqual(fx.command(0xD0)[0][3], 0)
        self.assertEqual(fx.board.flash.read(0, 0x40000), b"\xff" * 0x40000)

    def test_change_baudrate_takes_the_current_rate_as_old(self):
        self.assertEqual(self.fx.command(0x0F, words(921600, 115200))[0][3], 0)
        self.assertEqual(self.fx.board.baud, 921600)
        self.assertEqual(len(self.fx.command(0x0A, words(0x40001000))), 1)
        # Told the wrong old rate, the stub lands on another one: nothing is understood after.
        self.assertEqual(self.fx.command(0x0F, words(460800, 0))[0][3], 0)
        self.assertEqual(self.fx.command(0x0A, words(0x40001000)), [])


class StubTimeModelTest(unittest.TestCase):
    def test_blocks_are_acked_before_they_are_written(self):
        fx = stub_fixture(self, "esp32", timing=True)
        fx.board.flash.program(0, bytes(0x10000))  # nothing blank: every sector is erased
        fx.send_raw(slip_encode(request(0x0F, words(921600, 115200))))
        image = hashlib.sha256(b"seed").digest() * (0x8000 // 32)  # does not compress
        stream = zlib.compress(image, 0)
        blocks = [stream[i : i + 0x4000] for i in range(0, len(stream), 0x4000)]
        fx.send_raw(slip_encode(request(0x10, words(len(image), len(blocks), 0x4000, 0))))
        acks = []
        for seq, block in enumerate(blocks):
            before = fx.board.busy_until
            acks.append((before, fx.send_raw(slip_encode(data_packet(0x11, seq, block)))[-1][0]))
        t = fx.board.timing
        wire = lambda n: n * 10 / 921600  # noqa: E731
        first_in = len(slip_encode(data_packet(0x11, 0, blocks[0])))
        # The first block's answer follows its bytes at once, its writing after.
        self.assertAlmostEqual(acks[0][1] - acks[0][0], wire(first_in + 12), places=6)
        # The second waits for the first block's erase and program, not its own.
        first_work = 4 * t.sector_erase + 0x4000 // 0x100 * t.page_program
        self.assertGreater(first_work, wire(first_in))
        self.assertAlmostEqual(acks[1][1] - acks[0][1], first_work + wire(12), places=3)
        # The end comes once the last block is written too.
        pending = fx.board.flash_done
        self.assertGreater(pending, acks[-1][1])
        end = fx.send_raw(slip_encode(request(0x12, words(1))))[-1][0]
        self.assertAlmostEqual(end, pending + wire(12), places=6)
        lines = fx.record()
        self.assertAlmostEqual(sum(line.get("modelled", 0) for line in lines), end - fx.now, places=6)


class ReadFlashTest(unittest.TestCase):
    def test_stub_streams_packets_within_the_window_then_the_md5(self):
        fx = stub_fixture(self, "esp32h2")
        content = hashlib.sha256(b"content").digest() * 0x100  # 8 KiB
        fx.board.flash.program(0x1000, content)
        out = frames(fx.send_raw(slip_encode(request(0xD2, words(0x1000, 0x2000, 0x800, 2)))))
        self.assertEqual(parse_response(out[0])[3], b"\x00\x00")
        self.assertEqual(out[1:], [content[:0x800], content[0x800:0x1000]])  # two in flight, no more
        got, received = out[1:], 0x1000
        while received < 0x2000:
            for packet in frames(fx.send_raw(slip_encode(struct.pack("<I", received)))):
                got.append(packet)
                received += len(packet) if len(packet) == 0x800 else 0
        self.assertEqual(b"".join(got), content)
        md5 = frames(fx.send_raw(slip_encode(struct.pack("<I", 0x2000))))
        self.assertEqual(md5, [hashlib.md5(content).digest()])
        self.assertEqual(fx.record()[-1]["event"], "read-end")
        # Back to commands.
        self.assertEqual(len(fx.command(0x0A, words(0x40001000))), 1)

    def test_rom_reads_64_bytes_a_command(self):
        fx = BoardFixture("esp32s2")
        self.addCleanup(fx.close)
        fx.attach()
        fx.board.flash.program(0x40, bytes(range(64)))
        (_, _, body, status, _) = fx.command(0x0E, words(0x40, 16))[0]
        self.assertEqual((status, body), (0, bytes(range(64))))
        self.assertEqual(fx.command(0x0E, words(0x40, 65))[0][3:], (1, 0x05))


if __name__ == "__main__":
    unittest.main()
