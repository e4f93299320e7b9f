#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace oriel::device {

// What the flasher must know of one chip's ROM loader.
struct ChipFacts {
    std::string_view name;                          // as Espressif writes it: "ESP32-S3"
    std::string_view short_name;                    // as manifests write it: "esp32s3"
    std::span<const std::uint32_t> magic_values;    // what the magic register reads on this chip
    std::optional<std::uint32_t> security_chip_id;  // its id in GET_SECURITY_INFO, where the ROM has it
    std::uint32_t mac_word0;                        // eFuse words holding the MAC address
    std::uint32_t mac_word1;
    std::size_t status_bytes;         // at the end of every ROM response
    bool begin_takes_encrypted_flag;  // a fifth word in FLASH_DEFL_BEGIN
};

// The register every ESP32-family ROM answers with its chip's magic value.
inline constexpr std::uint32_t chip_magic_register = 0x40001000;

// The status size of every ESP32-family ROM: enough to read any answer before the chip is known.
inline constexpr std::size_t rom_status_bytes = 4;

std::optional<ChipFacts> chip_by_magic(std::uint32_t magic);
std::optional<ChipFacts> chip_by_security_id(std::uint32_t chip_id);

// The MAC address from the chip's two eFuse words: six lower-case hexadecimal pairs joined by ':'.
std::string mac_text(std::uint32_t word0, std::uint32_t word1);

}  // namespace oriel::device
