import unittest

from framing import END, ESC, SlipDecoder, request, slip_encode
from tests.helpers import SYNC, BoardFixture, answers, words


class SlipTest(unittest.TestCase):
    def test_special_bytes_survive_at_every_position(self):
        base = bytes(range(1, 9))
        for special in (b"\xc0", b"\xdb", b"\xdb\xdc", b"\xc0\xdb"):
            for pos in range(len(base) + 1):
                payload = base[:pos] + special + base[pos:]
                with self.subTest(special=special.hex(), pos=pos):
                    encoded = slip_encode(payload)
                    self.assertNotIn(END, encoded[1:-1])
                    self.assertEqual(SlipDecoder().feed(encoded), [payload])

    def test_bad_escape_spoils_only_its_frame(self):
        decoder = SlipDecoder()
        frames = decoder.feed(bytes([END, 1, ESC, 0x41, 2, END]) + slip_encode(b"next"))
        self.assertEqual(frames, [None, b"next"])


class BoardFramingTest(unittest.TestCase):
    def setUp(self):
        self.fx = BoardFixture()

    def tearDown(self):
        self.fx.close()

    def test_register_address_with_escaped_bytes_at_each_position(self):
        for special in (0xC0, 0xDB):
            for pos in range(4):
                address = bytearray(b"\x10\x20\x30\x40")
                address[pos] = special
                value = int.from_bytes(address, "little")
                with self.subTest(special=hex(special), pos=pos):
                    self.fx.command(0x09, words(value, value, 0xFFFFFFFF, 0))
                    (answer,) = self.fx.command(0x0A, bytes(address))
                    self.assertEqual(answer[1], value)

    def test_request_split_into_single_bytes(self):
        stream = slip_encode(request(0x08, SYNC)) + slip_encode(request(0x0A, words(0x40001000)))
        emissions = []
        for i in range(len(stream)):
            emissions += self.fx.send_raw(stream[i : i + 1])
        got = answers(emissions)
        self.assertEqual([a[0] for a in got], [0x08] * 8 + [0x0A])
        self.assertEqual(got[-1][1], 0x00F01D83)

    def test_noise_between_frames_is_ignored(self):
        noise = [
            b"ets Jun  8 2016\r\nwaiting for download\r\n",
            bytes([0x55] * 40),
            bytes([END, END, END]),
            slip_encode(b"\x01\x0a\x04\x00" + bytes(8)),  # a response, not a request
            slip_encode(b"\x00\x0a"),  # too short to be a request
        ]
        stream = b"".join(n + slip_encode(request(0x0A, words(0x40001000))) for n in noise)
        got = answers(self.fx.send_raw(stream))
        self.assertEqual(len(got), len(noise))
        self.assertTrue(all(a[0] == 0x0A and a[1] == 0x00F01D83 for a in got))


if __name__ == "__main__":
    unittest.main()
