#include "device/security_info.hpp"

namespace oriel::device {

namespace {

// Flags, the crypt count and seven key purposes; then the chip id and its ECO version.
constexpr std::size_t short_answer = 12;
constexpr std::size_t chip_id_at = 12;

std::uint32_t u32_at(std::span<const std::uint8_t> bytes, std::size_t at) {
    return std::uint32_t{bytes[at]} | std::uint32_t{bytes[at + 1]} << 8 | std::uint32_t{bytes[at + 2]} << 16 |
           std::uint32_t{bytes[at + 3]} << 24;
}

}  // namespace

std::optional<SecurityInfo> read_security_info(std::span<const std::uint8_t> data) {
    if (data.size() < short_answer) return std::nullopt;
    SecurityInfo info{.flags = u32_at(data, 0), .chip_id = std::nullopt};
    if (data.size() >= chip_id_at + 4) info.chip_id = u32_at(data, chip_id_at);
    return info;
}

}  // namespace oriel::device
