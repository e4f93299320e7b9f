/*
 * Holds a fixed table of three chips and finds a row by either of two ids a device may report.
 * Both lookups return a copy of the matching row, or nullopt for an unknown id, which leaves the
 * caller to try the other way or give up. mac_text stands apart and formats two register words.
 */
#include "device/chips.hpp"

#include <algorithm>
#include <array>
#include <string>

namespace oriel::device {

namespace {

// The table's rows keep spans over these arrays, not copies, so the arrays need static storage.
constexpr std::array<std::uint32_t, 1> esp32_magic = {0x00F01D83};
constexpr std::array<std::uint32_t, 1> esp32s3_magic = {0x00000009};
constexpr std::array<std::uint32_t, 4> esp32c3_magic = {0x6921506F, 0x1B31506F, 0x4881606F, 0x4361606F};

// The chips this flasher writes: the ones whose ROM and eFuse layout it was tested against.
const std::array<ChipFacts, 3> chips = {{
    {"ESP32", "esp32", esp32_magic, std::nullopt, 0x3FF5A004, 0x3FF5A008, 4, false},
    {"ESP32-S3", "esp32s3", esp32s3_magic, 9, 0x60007044, 0x60007048, 4, true},
    {"ESP32-C3", "esp32c3", esp32c3_magic, 5, 0x60008844, 0x60008848, 4, true},
}};

}  // namespace

std::optional<ChipFacts> chip_by_magic(std::uint32_t magic) {
    for (const ChipFacts& chip : chips) {
        if (std::ranges::find(chip.magic_values, magic) != chip.magic_values.end()) return chip;
    }
    return std::nullopt;
}

// A row without a security id holds nullopt, which equals no number, so the ESP32 is never found
// this way, not even for id 0.
std::optional<ChipFacts> chip_by_security_id(std::uint32_t chip_id) {
    for (const ChipFacts& chip : chips) {
        if (chip.security_chip_id == chip_id) return chip;
    }
    return std::nullopt;
}

std::string mac_text(std::uint32_t word0, std::uint32_t word1) {
    constexpr std::string_view digits = "0123456789abcdef";
    // The address starts in the low 16 bits of word1 and goes on through word0, high byte first.
    // The shifted values keep their upper bits, which the loop masks off: word1 0x0000AABB and
    // word0 0xCCDDEEFF give aa:bb:cc:dd:ee:ff.
    const std::array<std::uint32_t, 6> bytes = {word1 >> 8, word1, word0 >> 24, word0 >> 16, word0 >> 8, word0};
    std::string text;
    for (const std::uint32_t byte : bytes) {
        if (!text.empty()) text += ':';
        text += digits[(byte >> 4) & 0xF];
        text += digits[byte & 0xF];
    }
    return text;
}

}  // namespace oriel::device
