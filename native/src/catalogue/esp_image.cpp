/*
 * Decodes the fixed header of an ESP image from raw bytes and rejects values outside the accepted
 * ranges. The parser checks the length before it touches a byte, then the magic, then fills the
 * fields and judges them last. A caller that gets a header back can therefore pass it to the size
 * helper without checking the size code again.
 */
#include "catalogue/esp_image.hpp"

#include <array>

namespace oriel::catalogue {

namespace {

// The ROM loads at most this many segments.
constexpr std::uint8_t max_segments = 16;
// Codes above 128MB name no flash that exists.
constexpr std::uint8_t max_flash_size_code = 7;
// Wider than the four modes that spi_mode_name has words for: 4 and 5 parse, yet have no name.
constexpr std::uint8_t max_spi_mode = 5;

// The cast keeps a byte such as 0xE9 from turning negative where char is signed.
std::uint8_t byte_at(std::string_view bytes, std::size_t at) { return static_cast<std::uint8_t>(bytes[at]); }

}  // namespace

Result<EspImageHeader> parse_esp_image_header(std::string_view bytes) {
    if (bytes.size() < esp_image_header_size) {
        return fail(ErrorKind::refused_input,
                    "shorter than an image header (" + std::to_string(bytes.size()) + " of 24 bytes)");
    }
    if (byte_at(bytes, 0) != esp_image_magic) return fail(ErrorKind::refused_input, "no image magic 0xE9");
    EspImageHeader header;
    header.segment_count = byte_at(bytes, 1);
    header.spi_mode = byte_at(bytes, 2);
    header.flash_frequency = byte_at(bytes, 3) & 0x0F;
    header.flash_size_code = byte_at(bytes, 3) >> 4;
    // Little-endian: bytes 0x09 0x00 give 0x0009, the id of the esp32s3.
    header.chip_id = static_cast<std::uint16_t>(byte_at(bytes, 12) | (byte_at(bytes, 13) << 8));
    const std::uint8_t hash_flag = byte_at(bytes, 23);
    header.hash_appended = hash_flag == 1;

    if (header.segment_count == 0 || header.segment_count > max_segments) {
        return fail(ErrorKind::refused_input,
                    "segment count " + std::to_string(header.segment_count) + " is not 1 to 16");
    }
    if (header.spi_mode > max_spi_mode)
        return fail(ErrorKind::refused_input, "unknown SPI mode " + std::to_string(header.spi_mode));
    if (header.flash_size_code > max_flash_size_code) {
        return fail(ErrorKind::refused_input, "unknown flash size code " + std::to_string(header.flash_size_code));
    }
    if (hash_flag > 1)
        return fail(ErrorKind::refused_input, "hash flag " + std::to_string(hash_flag) + " is not 0 or 1");
    return header;
}

std::uint64_t header_flash_size(const EspImageHeader& header) {
    // Code 2 gives 1 MiB << 2, which is 4 MiB. The parser admits codes up to 7, so a parsed header
    // gives at most 128 MiB.
    return std::uint64_t{1024} * 1024 << header.flash_size_code;
}

std::optional<std::string> spi_mode_name(std::uint8_t mode) {
    constexpr std::array<const char*, 4> names = {"qio", "qout", "dio", "dout"};
    if (mode >= names.size()) return std::nullopt;
    return names[mode];
}

}  // namespace oriel::catalogue
