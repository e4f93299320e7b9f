"""Reading flash back: the stub's READ_FLASH, which streams packets the
client acknowledges and ends with the MD5 of what it sent, and the ROM's
READ_FLASH_SLOW, 64 bytes a command."""

import hashlib
import struct
from dataclasses import dataclass, field

from framing import slip_encode
from loaders import PARAMS, Refused

SLOW_BLOCK = 64


@dataclass
class _Reading:
    offset: int
    length: int
    packet_size: int
    in_flight: int
    sent: int = 0
    acked: int = 0
    digest: object = field(default_factory=hashlib.md5)
    modelled: float = 0.0


class ReadCommands:
    def _read_flash(self, data, chk, answer):
        offset, length, packet_size, in_flight = self._words(data, 4)
        answer.args = {"offset": offset, "length": length, "packet_size": packet_size, "in_flight": in_flight}
        if packet_size == 0 or in_flight == 0:
            raise Refused(PARAMS, "packet size and packets in flight must not be 0")
        self._in_range(offset, length)
        answer.frames = [(0, b"")]
        self._reading = _Reading(offset, length, packet_size, in_flight)
        answer.then = lambda _answer: self._read_more()

    def _read_more(self, began=None):
        """Sends packets until as many are unacknowledged as the client allows;
        once all of it is acknowledged, the MD5 of what was sent. `began`: when
        the acknowledgement that asked for more came, for the time model."""
        r = self._reading
        out = []
        while r.sent < r.length and r.sent - r.acked < r.in_flight * r.packet_size:
            packet = self.flash.read(r.offset + r.sent, min(r.packet_size, r.length - r.sent))
            r.digest.update(packet)
            r.sent += len(packet)
            out.append(self._emit(slip_encode(packet)))
        if r.acked >= r.length:
            out.append(self._emit(slip_encode(r.digest.digest())))
        if began is not None:
            r.modelled += self.busy_until - began
        if r.acked >= r.length:
            self._note({"event": "read-end", "sent": r.sent, "md5": r.digest.hexdigest(),
                        **({"modelled": r.modelled} if self.timing.enabled else {})})
            self._reading = None
        return out

    def _read_ack(self, frame: bytes):
        """While reading, the stub takes each frame as an acknowledgement:
        the count of bytes received so far; anything else it waits past."""
        if len(frame) != 4:
            return []
        r = self._reading
        began = self.busy_until
        self.busy_until += self.timing.wire(len(slip_encode(frame)), self.baud)
        r.acked = max(r.acked, min(struct.unpack("<I", frame)[0], r.sent))
        return self._read_more(began)

    def _read_flash_slow(self, data, chk, answer):
        offset, length = self._words(data, 2)
        answer.args = {"offset": offset, "length": length}
        if not 0 < length <= SLOW_BLOCK:
            raise Refused(PARAMS, f"READ_FLASH_SLOW reads 1 to {SLOW_BLOCK} bytes")
        self._need_flash()
        self._in_range(offset, length)
        # The ROM always answers a whole 64-byte buffer; the client keeps what it asked for.
        answer.frames = [(0, self.flash.read(offset, SLOW_BLOCK))]
