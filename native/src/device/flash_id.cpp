#include "device/flash_id.hpp"

namespace oriel::device {

namespace {

constexpr std::uint8_t read_jedec_id = 0x9F;
constexpr std::uint32_t id_bits = 24;
constexpr std::uint32_t usr_command = 1U << 31;
constexpr std::uint32_t usr_miso = 1U << 28;
constexpr std::uint32_t command_length_shift = 28;  // in USR2, the command's bits less one
constexpr std::uint32_t cmd_usr = 1U << 18;         // starts the user command; clears when it is done
// The controller sends three bytes in microseconds: a few reads see it done.
constexpr int done_polls = 10;

}  // namespace

std::expected<std::optional<std::uint32_t>, Failure> read_flash_id(Loader& loader, const Chip& chip) {
    const SpiRegisters& spi = chip.spi;
    auto usr = loader.read_reg(spi.base + spi.usr);
    if (!usr) return std::unexpected(std::move(usr.error()));
    auto usr2 = loader.read_reg(spi.base + spi.usr2);
    if (!usr2) return std::unexpected(std::move(usr2.error()));

    const std::uint32_t writes[][2] = {
        {spi.base + spi.mosi_dlen, 0},
        {spi.base + spi.miso_dlen, id_bits - 1},
        {spi.base + spi.usr, usr_command | usr_miso},
        {spi.base + spi.usr2, (8U - 1) << command_length_shift | read_jedec_id},
        {spi.base + spi.w0, 0},
        {spi.base, cmd_usr},
    };
    for (const auto& [address, value] : writes) {
        if (auto written = loader.write_reg(address, value); !written)
            return std::unexpected(std::move(written.error()));
    }
    bool done = false;
    for (int poll = 0; poll < done_polls && !done; ++poll) {
        auto cmd = loader.read_reg(spi.base);
        if (!cmd) return std::unexpected(std::move(cmd.error()));
        done = (*cmd & cmd_usr) == 0;
    }
    auto id = loader.read_reg(spi.base + spi.w0);
    if (!id) return std::unexpected(std::move(id.error()));
    for (const auto& [address, value] : {std::pair{spi.base + spi.usr, *usr}, std::pair{spi.base + spi.usr2, *usr2}}) {
        if (auto written = loader.write_reg(address, value); !written)
            return std::unexpected(std::move(written.error()));
    }
    if (!done) return std::nullopt;
    return *id & 0xFFFFFF;
}

std::optional<std::uint64_t> flash_size_from_id(std::uint32_t jedec_id) {
    const std::uint32_t capacity = jedec_id >> 16 & 0xFF;
    if (capacity >= 0x12 && capacity <= 0x1C) return std::uint64_t{1} << capacity;
    if (capacity >= 0x20 && capacity <= 0x22) return std::uint64_t{64} << 20 << (capacity - 0x20);
    if (capacity >= 0x32 && capacity <= 0x3A) return std::uint64_t{1} << (capacity - 0x20);
    return std::nullopt;
}

}  // namespace oriel::device
