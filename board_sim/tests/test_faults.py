import hashlib
import unittest

from board import Faults
from framing import request, slip_encode
from tests.helpers import SYNC, BoardFixture, answers, data_packet, words


def flash_session(fx, blocks=3):
    """SPI_ATTACH, a begin and `blocks` data blocks; returns the data blocks' answers."""
    fx.attach()
    fx.begin(0x02, 0x400 * blocks, blocks, 0x400, 0)
    return [fx.send(data_packet(0x03, seq, bytes([seq]) * 0x400)) for seq in range(blocks)]


class FaultTest(unittest.TestCase):
    def fixture(self, **faults):
        fx = BoardFixture("esp32", Faults(**faults))
        self.addCleanup(fx.close)
        return fx

    def test_silent_board_never_answers(self):
        fx = self.fixture(silent=True)
        self.assertEqual(fx.boot, [])
        self.assertEqual(fx.command(0x08, SYNC), [])
        self.assertEqual(fx.board.open(fx.now), [])

    def test_unplug_after_n_blocks(self):
        fx = self.fixture(unplug_after=2)
        got = flash_session(fx, blocks=4)
        self.assertEqual([len(a) for a in got], [1, 1, 0, 0])
        self.assertIsNotNone(fx.board.unplugged_at)
        self.assertEqual(fx.board.open(fx.now), [])  # the port stays gone
        self.assertEqual(fx.record()[-1]["event"], "unplugged")
        self.assertEqual(fx.board.flash.read(0x400, 0x400), b"\x01" * 0x400)

    def test_bad_md5_answers_wrong_digest_over_right_flash(self):
        fx = self.fixture(bad_md5=True)
        flash_session(fx, blocks=2)
        expected = hashlib.md5(b"\x00" * 0x400 + b"\x01" * 0x400).hexdigest()
        self.assertEqual(fx.board.flash.md5(0, 0x800).hex(), expected)
        (_, _, body, status, _) = fx.command(0x13, words(0, 0x800, 0, 0))[0]
        self.assertEqual(status, 0)
        self.assertEqual(len(body), 32)
        self.assertNotEqual(body.decode(), expected)

    def test_corrupt_inverts_exactly_the_nth_byte_sent(self):
        clean = self.fixture()
        stream = slip_encode(request(0x08, SYNC)) + slip_encode(request(0x0A, words(0x40001000)))
        sent = b"".join(d for _, d in clean.boot + clean.send_raw(stream))
        boot_len = len(clean.boot[0][1])
        for n in (1, boot_len, boot_len + 1, boot_len + 10, len(sent)):
            with self.subTest(n=n):
                fx = self.fixture(corrupt_at=n)
                got = b"".join(d for _, d in fx.boot + fx.send_raw(stream))
                expected = bytearray(sent)
                expected[n - 1] ^= 0xFF
                self.assertEqual(got, bytes(expected))

    def test_corruption_is_recorded_on_the_answer_it_hit(self):
        clean = self.fixture()
        clean.command(0x08, SYNC)
        read_at = len(clean.boot[0][1]) + 8 * 14  # after the boot text and eight SYNC answers
        fx = self.fixture(corrupt_at=read_at + 6)  # first byte of READ_REG's value
        fx.command(0x08, SYNC)
        (answer,) = answers(fx.send_raw(slip_encode(request(0x0A, words(0x40001000)))))
        self.assertEqual(answer[1], 0x00F01D83 ^ 0xFF)
        self.assertEqual(fx.record()[-1]["corrupted"], read_at + 6)
        self.assertEqual(fx.record()[-1]["tx_offset"], read_at)

    def test_slow_erase_delays_each_begin_answer(self):
        fx = self.fixture(slow_erase=2.5)
        fx.attach()
        begin = fx.send_raw(slip_encode(request(0x02, words(0x1000, 1, 0x400, 0))))
        self.assertGreaterEqual(begin[0][0], fx.now + 2.5)
        # What follows waits behind it, but costs nothing more itself.
        data = fx.send_raw(slip_encode(data_packet(0x03, 0, bytes(0x400))))
        self.assertEqual(data[0][0], begin[-1][0])


if __name__ == "__main__":
    unittest.main()


class NewFaultTest(unittest.TestCase):
    def fixture(self, chip="esp32c3", **faults):
        fx = BoardFixture(chip, Faults(**faults))
        self.addCleanup(fx.close)
        return fx

    def test_chatter_begins_with_the_first_sync_and_ends_with_a_reset(self):
        fx = self.fixture(chatter=True)
        self.assertEqual(fx.board.idle(fx.now), [])
        self.assertEqual(len(fx.command(0x08, SYNC)), 8)
        noise = fx.board.idle(fx.now + 1)
        self.assertTrue(noise and all(0xC0 not in data for _, data in noise))
        # However often it is asked, 32 bytes every 10 ms.
        self.assertEqual(fx.board.idle(fx.now + 1.005), [])
        self.assertTrue(fx.board.idle(fx.now + 1.011))
        # Commands are still answered between the noise.
        self.assertEqual(fx.command(0x0A, words(0x40001000))[0][1], 0x1B31506F)
        self.assertTrue(fx.board.idle(fx.now + 2))
        fx.board.open(fx.now + 3)
        self.assertEqual(fx.board.idle(fx.now + 3), [])

    def test_a_stub_that_never_greets_answers_nothing_until_a_reset(self):
        fx = self.fixture(no_ohai=True)
        got = fx.start_stub()
        self.assertNotIn(b"OHAI", got)
        self.assertEqual(fx.record()[-1]["why"], "the stub hung before its greeting")
        self.assertEqual(fx.command(0x08, SYNC), [])
        fx.board.open(fx.now)
        self.assertEqual(len(fx.command(0x08, SYNC)), 8)

    def test_slow_erase_holds_the_stubs_erases(self):
        fx = self.fixture(slow_erase=2.5)
        fx.start_stub()
        erase = fx.send_raw(slip_encode(request(0xD0)))
        self.assertGreaterEqual(erase[0][0], fx.now + 2.5)
        # In a write, the first block is acknowledged at once; what follows waits for its erase.
        fx.send_raw(slip_encode(request(0x02, words(0x800, 2, 0x400, 0))))
        first = fx.send_raw(slip_encode(data_packet(0x03, 0, bytes(0x400))))
        second = fx.send_raw(slip_encode(data_packet(0x03, 1, bytes(0x400))))
        self.assertLess(first[0][0], erase[0][0] + 0.1)
        self.assertGreaterEqual(second[0][0], first[0][0] + 2.5)
