"""The SPI controller's user command, the way clients read the flash's JEDEC
id: they fill USR, USR1/USR2, MOSI/MISO_DLEN and W0 with WRITE_REG, set the
CMD register's USR bit, read CMD until the bit clears, then read W0."""

from chips import SpiRegisters

CMD_USR = 1 << 18
USR_COMMAND = 1 << 31
USR_MISO = 1 << 28
READ_ID = 0x9F


def after_write(spi: SpiRegisters, registers: dict, address: int, jedec_id: int) -> int | None:
    """Runs the user command when `address` was CMD with the USR bit set;
    returns the command byte sent to the flash, or None."""
    cmd = spi.base
    if address != cmd or not registers.get(cmd, 0) & CMD_USR:
        return None
    usr = registers.get(spi.base + spi.usr, 0)
    command = registers.get(spi.base + spi.usr2, 0) & 0xFF
    if usr & USR_COMMAND and command == READ_ID:
        bits = registers.get(spi.base + spi.miso_dlen, 0) + 1 if usr & USR_MISO else 0
        registers[spi.base + spi.w0] = jedec_id & ((1 << min(bits, 32)) - 1)
    # The controller is done at once: the bit reads clear.
    registers[cmd] &= ~CMD_USR
    return command if usr & USR_COMMAND else None
