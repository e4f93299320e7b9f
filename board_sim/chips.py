"""What tells the simulated chips apart: the facts a client reads to identify
a chip and its MAC, and the ROM's own habits (boot text, begin parameters)."""

from dataclasses import dataclass

CHIP_DETECT_MAGIC_REG = 0x40001000


@dataclass(frozen=True)
class Chip:
    name: str
    magic: int
    # eFuse words the MAC is read from: the address is mac1>>8, mac1, mac0>>24 ...
    mac0_reg: int
    mac1_reg: int
    # GET_SECURITY_INFO's answer length (0: the ROM lacks the command; the
    # S2 ROM's 12 bytes stop before the chip id) and the chip id in it.
    security_info_len: int
    security_chip_id: int
    # ROMs of ESP32-S2 and later take a fifth word (encrypted write) in the
    # begin commands.
    begin_words: int
    bootloader_offset: int
    boot_text: bytes
    status_bytes: int = 4


CHIPS = {
    "esp32": Chip(
        name="ESP32",
        magic=0x00F01D83,
        mac0_reg=0x3FF5A004,
        mac1_reg=0x3FF5A008,
        security_info_len=0,
        security_chip_id=0,
        begin_words=4,
        bootloader_offset=0x1000,
        boot_text=(
            b"ets Jun  8 2016 00:22:57\r\n\r\n"
            b"rst:0x1 (POWERON_RESET),boot:0x3 (DOWNLOAD_BOOT(UART0/UART1/SDIO_REI_REO_V2))\r\n"
            b"waiting for download\r\n"
        ),
    ),
    "esp32s2": Chip(
        name="ESP32-S2",
        magic=0x000007C6,
        mac0_reg=0x3F41A044,
        mac1_reg=0x3F41A048,
        security_info_len=12,
        security_chip_id=2,
        begin_words=5,
        bootloader_offset=0x1000,
        boot_text=(
            b"ESP-ROM:esp32s2-rc4-20191025\r\nBuild:Oct 25 2019\r\n"
            b"rst:0x1 (POWERON),boot:0x0 (DOWNLOAD(USB/UART0/1))\r\n"
            b"waiting for download\r\n"
        ),
    ),
    "esp32s3": Chip(
        name="ESP32-S3",
        magic=0x00000009,
        mac0_reg=0x60007044,
        mac1_reg=0x60007048,
        security_info_len=20,
        security_chip_id=9,
        begin_words=5,
        bootloader_offset=0x0,
        boot_text=(
            b"ESP-ROM:esp32s3-20210327\r\nBuild:Mar 27 2021\r\n"
            b"rst:0x1 (POWERON),boot:0x0 (DOWNLOAD(USB/UART0))\r\n"
            b"waiting for download\r\n"
        ),
    ),
    "esp32c3": Chip(
        name="ESP32-C3",
        magic=0x1B31506F,
        mac0_reg=0x60008844,
        mac1_reg=0x60008848,
        security_info_len=20,
        security_chip_id=5,
        begin_words=5,
        bootloader_offset=0x0,
        boot_text=(
            b"ESP-ROM:esp32c3-api1-20210207\r\nBuild:Feb  7 2021\r\n"
            b"rst:0x1 (POWERON),boot:0x7 (DOWNLOAD(USB/UART0/1))\r\n"
            b"waiting for download\r\n"
        ),
    ),
}


def mac_words(mac: bytes) -> tuple[int, int]:
    """The two eFuse words a client turns back into `mac`."""
    mac0 = int.from_bytes(mac[2:6], "big")
    mac1 = int.from_bytes(mac[0:2], "big")
    return mac0, mac1
