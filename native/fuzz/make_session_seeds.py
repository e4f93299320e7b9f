#!/usr/bin/env python3
"""Writes the seeds of the builtin_session fuzz program into
corpus/builtin_session/: a board's answers, one record for each request the
session sends (and each rise of EN), as the ROM of that chip would give them.
Run it again when the session's order of requests changes."""

import hashlib
import pathlib
import struct

HERE = pathlib.Path(__file__).resolve().parent
OUT = HERE / "corpus" / "builtin_session"

MEM_BEGIN, MEM_END, MEM_DATA = 0x05, 0x06, 0x07
SYNC, WRITE_REG, READ_REG, SPI_SET_PARAMS, SPI_ATTACH, CHANGE_BAUDRATE = 0x08, 0x09, 0x0A, 0x0B, 0x0D, 0x0F
DEFL_BEGIN, DEFL_DATA, DEFL_END, MD5, SECURITY_INFO = 0x10, 0x11, 0x12, 0x13, 0x14

WAITING = b"rst:0x1 (POWERON_RESET),boot:0x3 (DOWNLOAD_BOOT(UART0/UART1/SDIO_REI_REO_V2))\r\nwaiting for download\r\n"
BOOTED = b"rst:0x1 (POWERON_RESET),boot:0x13 (SPI_FAST_FLASH_BOOT)\r\n"


def slip(packet: bytes) -> bytes:
    return b"\xc0" + packet.replace(b"\xdb", b"\xdb\xdd").replace(b"\xc0", b"\xdb\xdc") + b"\xc0"


def answer(command: int, value: int = 0, data: bytes = b"", status: int = 0, status_bytes: int = 4) -> bytes:
    """The ROM's answer (four status bytes) or the stub's (two)."""
    body = struct.pack("<I", value) + data + bytes([status] + [0] * (status_bytes - 1))
    return slip(struct.pack("<BBH", 1, command, len(body) - 4) + body)


def stub_answer(command: int, value: int = 0, data: bytes = b"") -> bytes:
    return answer(command, value, data, status_bytes=2)


def images():
    bootloader = bytes(i * 7 % 251 for i in range(3000))
    app = bytes(i % 13 for i in range(5000))
    return [bootloader, app]


def write_and_verify(md5s):
    records = []
    for _ in images():
        records += [answer(DEFL_BEGIN), answer(DEFL_DATA)]
    records += [answer(MD5, data=digest.encode()) for digest in md5s]
    return records


def seed(flags: int, records) -> bytes:
    out = bytes([flags])
    for record in records:
        assert len(record) < 256
        out += bytes([len(record)]) + record
    return out


def connect(boot=WAITING, modem=True):
    return ([boot] if modem else []) + [answer(SYNC, 0x20120707) * 8]


def main():
    OUT.mkdir(parents=True, exist_ok=True)
    md5s = [hashlib.md5(image).hexdigest() for image in images()]
    esp32 = [answer(READ_REG, 0x00F01D83), answer(READ_REG, 0x12345678), answer(READ_REG, 0x00AABBCC)]
    prepare = [answer(SPI_ATTACH), answer(SPI_SET_PARAMS)]

    # An ESP32 behind a USB-to-UART bridge, written and checked.
    (OUT / "esp32_bridge").write_bytes(
        seed(1, connect() + esp32 + prepare + write_and_verify(md5s) + [answer(DEFL_END), BOOTED]))

    # An ESP32-C3 on its own USB-Serial/JTAG port at 921600 baud: told by its
    # security info, watchdogs switched off, left through the RTC watchdog.
    info = struct.pack("<III", 0, 0, 0) + struct.pack("<II", 5, 0)
    c3 = [answer(READ_REG, 0x6921506F), answer(SECURITY_INFO, data=info), answer(READ_REG, 0x11223344),
          answer(READ_REG, 0x00556677)]
    watchdogs = [answer(WRITE_REG)] * 4 + [answer(READ_REG, 0x123)] + [answer(WRITE_REG)] * 2
    leave = [answer(WRITE_REG)] * 4
    (OUT / "esp32c3_usb_jtag").write_bytes(
        seed(7, connect() + c3 + watchdogs + prepare + [answer(CHANGE_BAUDRATE)] + write_and_verify(md5s) + leave))

    # A pseudo-terminal (no modem lines) whose board reads back a wrong digest.
    wrong = [md5s[0], hashlib.md5(b"other").hexdigest()]
    (OUT / "esp32_wrong_digest").write_bytes(
        seed(0, connect(modem=False) + esp32 + prepare + write_and_verify(wrong) + [answer(DEFL_END)]))

    # An ESP32 that takes the stub (the fuzz program's stand-in: a text segment
    # of two RAM blocks, a data segment of one), greets, and is written through
    # it: 2 status bytes, a READ_REG after each image's last block, raw digests.
    upload = [answer(MEM_BEGIN), answer(MEM_DATA), answer(MEM_DATA), answer(MEM_BEGIN), answer(MEM_DATA),
              answer(MEM_END) + slip(b"OHAI")]
    through_stub = [stub_answer(SPI_ATTACH), stub_answer(SPI_SET_PARAMS)]
    for _ in images():
        through_stub += [stub_answer(DEFL_BEGIN), stub_answer(DEFL_DATA), stub_answer(READ_REG, 0x00F01D83)]
    through_stub += [stub_answer(MD5, data=hashlib.md5(image).digest()) for image in images()]
    (OUT / "esp32_stub").write_bytes(
        seed(9, connect() + esp32 + [answer(SPI_ATTACH)] + upload + through_stub + [stub_answer(DEFL_END), BOOTED]))

    # A stub that never greets.
    (OUT / "stub_silent").write_bytes(
        seed(9, connect() + esp32 + [answer(SPI_ATTACH)] + upload[:-1] + [answer(MEM_END)]))

    # A board that booted its app instead of waiting for download.
    (OUT / "booted_instead").write_bytes(seed(1, [BOOTED, b"I (29) boot: ESP-IDF v5.2\r\n"] * 2))

    # A board that refuses the erase.
    (OUT / "erase_refused").write_bytes(
        seed(1, connect() + esp32 + prepare + [answer(DEFL_BEGIN, status=1)]))


if __name__ == "__main__":
    main()
