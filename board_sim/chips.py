"""What tells the simulated chips apart: the facts a client reads to identify
a chip, its MAC and its flash, and the ROM's own habits (boot text, begin
parameters)."""

from dataclasses import dataclass, field, replace

CHIP_DETECT_MAGIC_REG = 0x40001000


@dataclass(frozen=True)
class SpiRegisters:
    """The SPI controller's user-command registers a client drives to send
    the flash a command of its own (0x9F, the JEDEC id): the CMD register at
    `base`, the others at these offsets from it."""

    base: int
    usr: int = 0x18
    usr1: int = 0x1C
    usr2: int = 0x20
    mosi_dlen: int = 0x24
    miso_dlen: int = 0x28
    w0: int = 0x58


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
    # Only the ESP32 ROM lacks the fifth begin word (encrypted write).
    begin_words: int
    bootloader_offset: int
    spi: SpiRegisters
    boot_text: bytes
    # The flasher stub's image in esptool-js's stub_flasher folder.
    stub_name: str
    # Registers that read other than 0 on a fresh chip (eFuse words a client
    # reads the revision from).
    fixed_registers: dict = field(default_factory=dict)
    # The RTC (or LP) watchdog's CONFIG0 register and its write protection,
    # where the chip has one that resets the whole chip (CONFIG1, the time
    # to its first stage in slow-clock ticks, follows CONFIG0).
    watchdog: tuple[int, int] | None = None


def _boot(rom: bytes, mode: bytes) -> bytes:
    return rom + b"rst:0x1 (POWERON),boot:" + mode + b"\r\nwaiting for download\r\n"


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
        spi=SpiRegisters(0x3FF42000, usr=0x1C, usr1=0x20, usr2=0x24, mosi_dlen=0x28, miso_dlen=0x2C, w0=0x80),
        boot_text=(
            b"ets Jun  8 2016 00:22:57\r\n\r\n"
            b"rst:0x1 (POWERON_RESET),boot:0x3 (DOWNLOAD_BOOT(UART0/UART1/SDIO_REI_REO_V2))\r\n"
            b"waiting for download\r\n"
        ),
        stub_name="esp32",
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
        spi=SpiRegisters(0x3F402000),
        boot_text=_boot(b"ESP-ROM:esp32s2-rc4-20191025\r\nBuild:Oct 25 2019\r\n", b"0x0 (DOWNLOAD(USB/UART0/1))"),
        stub_name="esp32s2",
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
        spi=SpiRegisters(0x60002000),
        boot_text=_boot(b"ESP-ROM:esp32s3-20210327\r\nBuild:Mar 27 2021\r\n", b"0x0 (DOWNLOAD(USB/UART0))"),
        stub_name="esp32s3",
        watchdog=(0x60008098, 0x600080B0),
    ),
    "esp32c2": Chip(
        name="ESP32-C2",
        magic=0x6F51306F,
        mac0_reg=0x60008840,
        mac1_reg=0x60008844,
        security_info_len=20,
        security_chip_id=12,
        begin_words=5,
        bootloader_offset=0x0,
        spi=SpiRegisters(0x60002000),
        boot_text=_boot(b"ESP-ROM:esp8684-api2-20220127\r\nBuild:Jan 27 2022\r\n", b"0x4 (DOWNLOAD(UART0))"),
        stub_name="esp32c2",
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
        spi=SpiRegisters(0x60002000),
        boot_text=_boot(b"ESP-ROM:esp32c3-api1-20210207\r\nBuild:Feb  7 2021\r\n", b"0x7 (DOWNLOAD(USB/UART0/1))"),
        stub_name="esp32c3",
        watchdog=(0x60008090, 0x600080A8),
    ),
    "esp32c5": Chip(
        name="ESP32-C5",
        magic=0x1101406F,
        mac0_reg=0x600B4844,
        mac1_reg=0x600B4848,
        security_info_len=20,
        security_chip_id=23,
        begin_words=5,
        bootloader_offset=0x2000,
        spi=SpiRegisters(0x60003000),
        boot_text=_boot(b"ESP-ROM:esp32c5-eco2-20250121\r\nBuild:Jan 21 2025\r\n", b"0x18 (DOWNLOAD(USB/UART0/SDIO_FEI_FEO))"),
        stub_name="esp32c5",
        watchdog=(0x600B1C00, 0x600B1C18),
    ),
    "esp32c6": Chip(
        name="ESP32-C6",
        magic=0x2CE0806F,
        mac0_reg=0x600B0844,
        mac1_reg=0x600B0848,
        security_info_len=20,
        security_chip_id=13,
        begin_words=5,
        bootloader_offset=0x0,
        spi=SpiRegisters(0x60003000),
        boot_text=_boot(b"ESP-ROM:esp32c6-20220919\r\nBuild:Sep 19 2022\r\n", b"0x4 (DOWNLOAD(USB/UART0/SDIO_FEI_FEO))"),
        stub_name="esp32c6",
        watchdog=(0x600B1C00, 0x600B1C18),
    ),
    "esp32h2": Chip(
        name="ESP32-H2",
        magic=0xD7B73E80,
        mac0_reg=0x600B0844,
        mac1_reg=0x600B0848,
        security_info_len=20,
        security_chip_id=16,
        begin_words=5,
        bootloader_offset=0x0,
        spi=SpiRegisters(0x60003000),
        boot_text=_boot(b"ESP-ROM:esp32h2-20221101\r\nBuild:Nov  1 2022\r\n", b"0x4 (DOWNLOAD(USB/UART0))"),
        stub_name="esp32h2",
        watchdog=(0x600B1C00, 0x600B1C18),
    ),
    "esp32p4": Chip(
        name="ESP32-P4",
        magic=0x0ADDBAD0,
        mac0_reg=0x5012D044,
        mac1_reg=0x5012D048,
        security_info_len=20,
        security_chip_id=18,
        begin_words=5,
        bootloader_offset=0x2000,
        spi=SpiRegisters(0x5008D000),
        boot_text=_boot(b"ESP-ROM:esp32p4-eco2-20240710\r\nBuild:Jul 10 2024\r\n", b"0x4 (DOWNLOAD(USB/UART0/SPI))"),
        stub_name="esp32p4-rev1",
        watchdog=(0x50116000, 0x50116018),
        fixed_registers={0x5012D044 + 8: 0x10},  # v1.0: see with_revision
    ),
}

P4_REVISION_REG = 0x5012D044 + 8  # eFuse block 1, word 2


def with_revision(chip: Chip, major: int, minor: int) -> Chip:
    """The ESP32-P4 of another revision: its eFuse word (minor in bits 0-3,
    major in bits 4-5 and 23) and, from v3.00 on, the stub built for those."""
    if chip.name != "ESP32-P4":
        raise ValueError(f"only the ESP32-P4's revision can be chosen, not the {chip.name}'s")
    if not (0 <= major < 8 and 0 <= minor < 16):
        raise ValueError(f"no such revision: v{major}.{minor}")
    word = minor | (major & 3) << 4 | (major >> 2) << 23
    return replace(chip, fixed_registers={P4_REVISION_REG: word},
                   stub_name="esp32p4" if major * 100 + minor >= 300 else "esp32p4-rev1")


def mac_words(mac: bytes) -> tuple[int, int]:
    """The two eFuse words a client turns back into `mac`."""
    mac0 = int.from_bytes(mac[2:6], "big")
    mac1 = int.from_bytes(mac[0:2], "big")
    return mac0, mac1
