#pragma once

#include "error/error.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace oriel::catalogue {

inline constexpr unsigned char esp_image_magic = 0xE9;
inline constexpr std::size_t esp_image_header_size = 24;

// The fields of an app or bootloader image's header that the checks use.
struct EspImageHeader {
    std::uint8_t segment_count = 0;
    std::uint8_t spi_mode = 0;         // 0 qio, 1 qout, 2 dio, 3 dout
    std::uint8_t flash_frequency = 0;  // the low nibble of byte 3
    std::uint8_t flash_size_code = 0;  // the high nibble of byte 3: 0 = 1MB, 1 = 2MB, ...
    std::uint16_t chip_id = 0;
    bool hash_appended = false;
};

// Reads the 24-byte header at the start of `bytes` (which starts with the
// magic); the reason when it is not one the ROM would load.
Result<EspImageHeader> parse_esp_image_header(std::string_view bytes);

// The flash size a header names, in bytes.
std::uint64_t header_flash_size(const EspImageHeader& header);

// The manifest's words for the header's SPI mode; nullopt for a code it has none for.
std::optional<std::string> spi_mode_name(std::uint8_t mode);

}  // namespace oriel::catalogue
