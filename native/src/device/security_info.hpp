#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace oriel::device {

// GET_SECURITY_INFO's answer: the security eFuse flags, and the chip's id
// where the ROM gives one (the ESP32-S2's answer is shorter and has none).
struct SecurityInfo {
    std::uint32_t flags = 0;
    std::optional<std::uint32_t> chip_id;

    bool secure_boot() const { return (flags & 1U << 0) != 0; }
    // Only uncompressed writes work then: no registers, no RAM, no digests.
    bool secure_download_mode() const { return (flags & 1U << 2) != 0; }
};

// Nothing when the data is too short to be such an answer.
std::optional<SecurityInfo> read_security_info(std::span<const std::uint8_t> data);

}  // namespace oriel::device
