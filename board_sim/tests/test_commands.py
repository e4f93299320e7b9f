import hashlib
import unittest
import zlib

from framing import request
from tests.helpers import SYNC, BoardFixture, data_packet, words


class CommandTest(unittest.TestCase):
    def setUp(self):
        self.fx = BoardFixture("esp32s3")

    def tearDown(self):
        self.fx.close()

    def test_sync_is_answered_eight_times_with_four_status_bytes(self):
        got = self.fx.command(0x08, SYNC)
        self.assertEqual(len(got), 8)
        self.assertTrue(all(a[0] == 0x08 and a[1] != 0 and a[3:] == (0, 0) for a in got))
        # The raw frame ends in four status bytes.
        (_, raw), *_ = self.fx.send_raw(b"\xc0" + request(0x08, SYNC) + b"\xc0")
        self.assertEqual(raw[3:5], b"\x04\x00")

    def test_refusals(self):
        fx = self.fx
        cases = [
            ("unknown command", lambda: fx.command(0x55, b""), 0x05),
            ("size field larger than the data", lambda: fx.send(b"\x00\x0a\x08\x00\x00\x00\x00\x00" + words(0)), 0x05),
            ("flash begin before SPI_ATTACH", lambda: fx.begin(0x10, 0x1000, 1, 0x400, 0), 0x06),
            ("MD5 before SPI_ATTACH", lambda: fx.command(0x13, words(0, 16, 0, 0)), 0x06),
            ("SPI_ATTACH without the ROM's second word", lambda: fx.command(0x0D, words(0)), 0x05),
            ("begin without the fifth word", lambda: (fx.attach(), fx.command(0x02, words(0x1000, 1, 0x400, 0)))[1], 0x05),
            # Until SPI_SET_PARAMS, the ROM takes the flash for 2 MB.
            ("begin past the flash's end", lambda: fx.begin(0x02, 0x2000, 2, 0x1000, 0x1FF000), 0x05),
            ("data without a begin", lambda: fx.send(data_packet(0x03, 0, b"\x00" * 16)), 0x05),
        ]
        for why, send, error in cases:
            with self.subTest(why):
                answer = send()[-1]
                self.assertEqual(answer[3:], (1, error))

    def test_data_block_errors(self):
        self.fx.attach()
        self.fx.begin(0x02, 0x2000, 2, 0x1000, 0)
        block = bytes(range(256)) * 16
        bad_checksum = bytearray(data_packet(0x03, 0, block))
        bad_checksum[4] ^= 0x01
        self.assertEqual(self.fx.send(bytes(bad_checksum))[0][3:], (1, 0x07))
        self.assertEqual(self.fx.send(data_packet(0x03, 1, block))[0][3:], (1, 0x05))  # skips seq 0
        self.assertEqual(self.fx.send(data_packet(0x03, 0, block))[0][3:], (0, 0))
        self.assertEqual(self.fx.send(data_packet(0x03, 0, block))[0][3:], (1, 0x05))  # seq 0 again
        self.assertEqual(self.fx.send(data_packet(0x03, 1, block))[0][3:], (0, 0))
        self.assertEqual(self.fx.send(data_packet(0x03, 2, block))[0][3:], (1, 0x05))  # past the begin
        self.assertEqual(self.fx.board.flash.read(0, 0x2000), block * 2)

    def test_compressed_write_is_one_stream_across_blocks(self):
        image = b"".join(hashlib.sha256(bytes([i, j])).digest() for i in range(8) for j in range(64))
        image += bytes(range(256)) * 40  # and a stretch that compresses
        self.fx.attach()
        got = self.fx.write_deflated(0x3000, image, packet_size=0x100)
        self.assertTrue(len(got) > 3 and all(a[3] == 0 for a in got))
        self.assertEqual(self.fx.board.flash.read(0x3000, len(image)), image)
        (_, _, body, status, _) = self.fx.command(0x13, words(0x3000, len(image), 0, 0))[0]
        self.assertEqual((status, body), (0, hashlib.md5(image).hexdigest().encode()))

    def test_broken_deflate_stream_is_a_deflate_error(self):
        self.fx.attach()
        self.fx.begin(0x10, 0x1000, 1, 0x400, 0)
        self.assertEqual(self.fx.send(data_packet(0x11, 0, b"\xff" * 64))[0][3:], (1, 0x0B))

    def test_end_leaves_the_loader_until_the_next_open(self):
        for op, arg in [(0x04, 0), (0x04, 1), (0x12, 0), (0x06, 0)]:
            with self.subTest(command=hex(op), arg=arg):
                self.fx.board.open(self.fx.now)
                self.assertEqual(self.fx.command(op, words(arg, 0) if op == 0x06 else words(arg))[0][3], 0)
                self.assertEqual(self.fx.command(0x08, SYNC), [])
        self.assertTrue(self.fx.board.open(self.fx.now))
        self.assertEqual(len(self.fx.command(0x08, SYNC)), 8)

    def test_mem_download_is_accepted_and_stays_in_the_loader(self):
        self.assertEqual(self.fx.command(0x05, words(32, 1, 32, 0x40080000))[0][3], 0)
        self.assertEqual(self.fx.send(data_packet(0x07, 0, bytes(32)))[0][3], 0)
        self.assertEqual(self.fx.command(0x06, words(1, 0))[0][3], 0)
        self.assertEqual(len(self.fx.command(0x08, SYNC)), 8)

    def test_open_is_a_reset(self):
        self.fx.attach()
        self.fx.command(0x09, words(0x3FF00000, 7, 0xFFFFFFFF, 0))
        boot = self.fx.board.open(self.fx.now)
        self.assertIn(b"waiting for download", boot[0][1])
        self.assertEqual(self.fx.command(0x0A, words(0x3FF00000))[0][1], 0)
        self.assertEqual(self.fx.command(0x13, words(0, 16, 0, 0))[0][3:], (1, 0x06))

    def test_record_lines(self):
        self.fx.attach()
        self.fx.write_deflated(0x1000, bytes(100))
        lines = self.fx.record()
        self.assertEqual(lines[0], {"event": "open"})
        begin = next(line for line in lines if line.get("command") == "FLASH_DEFL_BEGIN")
        self.assertEqual(begin["args"], {"erase_size": 100, "packets": 1, "packet_size": 0x400,
                                         "offset": 0x1000, "encrypted": 0})
        self.assertEqual((begin["status"], begin["error"], begin["erased"]), (0, 0, [0x1000, 0x1000]))
        data = lines[-1]
        self.assertEqual((data["command"], data["args"]["seq"], data["status"]), ("FLASH_DEFL_DATA", 0, 0))
        self.assertEqual(len(zlib.compress(bytes(100), 9)), data["args"]["size"])


class TimeModelTest(unittest.TestCase):
    def test_wire_time_follows_the_baud_rate_change_after_its_answer(self):
        fx = BoardFixture("esp32", timing=True)
        try:
            board, now = fx.board, fx.now
            frame_len = 14  # a READ_REG answer: C0 + 8-byte header + 4 status bytes + C0
            request_len = 14
            emissions = fx.send_raw(b"\xc0" + request(0x0F, words(921600, 0)) + b"\xc0")
            # request and answer both at 115200 (the boot text went out first)
            boot_done = now + len(fx.chip.boot_text) * 10 / 115200
            expected = boot_done + (18 + 14) * 10 / 115200
            self.assertAlmostEqual(emissions[0][0], expected, places=6)
            t0 = board.busy_until
            emissions = fx.send_raw(b"\xc0" + request(0x0A, words(0)) + b"\xc0")
            self.assertAlmostEqual(emissions[0][0], t0 + (request_len + frame_len) * 10 / 921600, places=6)
        finally:
            fx.close()

    def test_erase_and_program_costs(self):
        fx = BoardFixture("esp32", timing=True)
        try:
            fx.attach()
            start = fx.board.busy_until
            emissions = fx.send_raw(b"\xc0" + request(0x02, words(0x4000, 1, 0x400, 0)) + b"\xc0")
            wire = (2 + 8 + 16 + 14) * 10 / 115200
            self.assertAlmostEqual(emissions[0][0] - start, wire + 4 * 0.045, places=6)
            self.assertAlmostEqual(fx.record()[-1]["modelled"], wire + 4 * 0.045, places=6)
        finally:
            fx.close()

    def test_the_record_adds_up_to_the_last_answer(self):
        # The lower bound a benchmark divides by: boot text, then each command's charge.
        fx = BoardFixture("esp32", timing=True)
        try:
            fx.attach()
            fx.send_raw(b"\xc0" + request(0x0F, words(921600, 0)) + b"\xc0")
            fx.write_deflated(0x1000, bytes(range(256)) * 40)
            last = fx.send_raw(b"\xc0" + request(0x13, words(0x1000, 10240, 0, 0)) + b"\xc0")[-1][0]
            lines = fx.record()
            self.assertEqual(lines[0]["event"], "open")
            self.assertTrue(all("modelled" in line for line in lines))
            self.assertAlmostEqual(sum(line["modelled"] for line in lines), last - fx.now, places=6)
        finally:
            fx.close()

    def test_no_model_no_charge_in_the_record(self):
        fx = BoardFixture("esp32")
        try:
            fx.attach()
            self.assertFalse(any("modelled" in line for line in fx.record()))
        finally:
            fx.close()


if __name__ == "__main__":
    unittest.main()
