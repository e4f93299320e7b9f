"""The two programs that can answer on a board's UART: the ROM's loader and
Espressif's flasher stub once it runs. They share the packet format and
differ in status bytes, error codes and a few habits."""

from dataclasses import dataclass

# What went wrong, in the board's own words; each loader has its code for it.
LENGTH = "length"  # a payload of the wrong size
UNKNOWN = "unknown"  # a command this loader does not have
PARAMS = "params"  # well formed, but the values make no sense
NO_FLASH = "no-flash"  # a flash command before SPI_ATTACH
NOT_BEGUN = "not-begun"  # data or end without a begin
BLOCK_SIZE = "block-size"  # a block longer than the begin's packet size
TOO_MUCH = "too-much"  # more data than the begin announced
NOT_ENOUGH = "not-enough"  # an end before all of it came
CHECKSUM = "checksum"
DEFLATE = "deflate"
RANGE = "range"  # past the flash size the loader knows
FAILED = "failed"  # the loader cannot do what was asked (an encrypted write)


class Refused(Exception):
    """A command the loader answers with an error of this kind."""

    def __init__(self, kind: str, why: str):
        super().__init__(why)
        self.kind = kind


@dataclass(frozen=True)
class Loader:
    name: str
    status_bytes: int
    sync_answers: int
    sync_value: int
    errors: dict


# The ROM answers one SYNC eight times, its value field `07 12 20 55`.
ROM = Loader(
    name="rom",
    status_bytes=4,
    sync_answers=8,
    sync_value=int.from_bytes(b"\x07\x12\x20\x55", "little"),
    errors={LENGTH: 0x05, UNKNOWN: 0x05, PARAMS: 0x05, NO_FLASH: 0x06, NOT_BEGUN: 0x05, BLOCK_SIZE: 0x05,
            TOO_MUCH: 0x05, NOT_ENOUGH: 0x05, CHECKSUM: 0x07, DEFLATE: 0x0B, RANGE: 0x05, FAILED: 0x06},
)

# A running stub answers SYNC once, with value 0: that is how a client
# tells it from the ROM.
STUB = Loader(
    name="stub",
    status_bytes=2,
    sync_answers=1,
    sync_value=0,
    errors={LENGTH: 0xC0, UNKNOWN: 0xFF, PARAMS: 0xC0, NO_FLASH: 0xC6, NOT_BEGUN: 0xC6, BLOCK_SIZE: 0xC2,
            TOO_MUCH: 0xC9, NOT_ENOUGH: 0xC8, CHECKSUM: 0xC1, DEFLATE: 0xC7, RANGE: 0xC4, FAILED: 0xC4},
)

# All a ROM in secure download mode lets through.
SECURE_DOWNLOAD_COMMANDS = frozenset({0x02, 0x03, 0x04, 0x08, 0x0B, 0x0D, 0x0F, 0x14})
SECURE_DOWNLOAD_FLAG = 1 << 2  # in GET_SECURITY_INFO's flags
