"""SLIP framing and the loader's packet layout."""

import struct

END = 0xC0
ESC = 0xDB
ESC_END = 0xDC
ESC_ESC = 0xDD

CHECKSUM_SEED = 0xEF

REQUEST = 0x00
RESPONSE = 0x01
HEADER = struct.Struct("<BBHI")  # direction, command, size, checksum or value


def slip_encode(payload: bytes) -> bytes:
    body = payload.replace(bytes([ESC]), bytes([ESC, ESC_ESC])).replace(
        bytes([END]), bytes([ESC, ESC_END])
    )
    return bytes([END]) + body + bytes([END])


class SlipDecoder:
    """Collects frames from a byte stream that arrives in pieces of any size.

    Bytes outside a frame (boot text, line noise) are dropped. A 0xC0 both
    ends one frame and may start the next, so back-to-back END bytes give
    empty frames, which are skipped. An escape followed by anything but
    0xDC/0xDD spoils the frame; it is reported as None so the board can count
    it, and decoding resumes at the next END.
    """

    def __init__(self):
        self._frame = None
        self._escaped = False

    def feed(self, data: bytes):
        frames = []
        for byte in data:
            if self._frame is None:
                if byte == END:
                    self._frame = bytearray()
                continue
            if self._escaped:
                self._escaped = False
                if byte == ESC_END:
                    self._frame.append(END)
                elif byte == ESC_ESC:
                    self._frame.append(ESC)
                else:
                    frames.append(None)
                    self._frame = None
                continue
            if byte == ESC:
                self._escaped = True
            elif byte == END:
                if self._frame:
                    frames.append(bytes(self._frame))
                # This END may also open the next frame.
                self._frame = bytearray()
            else:
                self._frame.append(byte)
        return frames


def checksum(data: bytes) -> int:
    value = CHECKSUM_SEED
    for byte in data:
        value ^= byte
    return value


def request(command: int, data: bytes = b"", chk: int = 0) -> bytes:
    """A request packet before SLIP encoding (used by tests and tools)."""
    return HEADER.pack(REQUEST, command, len(data), chk) + data


def response(command: int, value: int, data: bytes) -> bytes:
    return HEADER.pack(RESPONSE, command, len(data), value) + data


def parse_response(packet: bytes):
    direction, command, size, value = HEADER.unpack_from(packet)
    return direction, command, value, packet[HEADER.size : HEADER.size + size]
