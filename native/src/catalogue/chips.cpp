/*
 * Looks ESP chips up in one fixed table, either by a loosely spelled name or by the id from an
 * image header. Both lookups hand back a copy of the row, or nullopt when no row matches.
 */
#include "catalogue/chips.hpp"

#include <algorithm>
#include <array>

namespace oriel::catalogue {

namespace {

// Chip ids from ESP-IDF's esp_chip_id_t; bootloader offsets from its
// per-chip CONFIG_BOOTLOADER_OFFSET_IN_FLASH.
constexpr std::array<Chip, 9> chips = {{
    {"esp32", 0x0000, 0x1000},
    {"esp32s2", 0x0002, 0x1000},
    {"esp32c3", 0x0005, 0x0},
    {"esp32s3", 0x0009, 0x0},
    {"esp32c2", 0x000C, 0x0},
    {"esp32c6", 0x000D, 0x0},
    {"esp32h2", 0x0010, 0x0},
    {"esp32p4", 0x0012, 0x2000},
    {"esp32c5", 0x0017, 0x2000},
}};

// Folds ASCII letters only, whatever the locale: "ESP32-S3" becomes "esp32s3". Names in the table
// must therefore be lower case and free of separators, or no lookup could reach them.
std::string normalised(std::string_view name) {
    std::string plain;
    for (const char c : name) {
        if (c == '-' || c == '_') continue;
        plain += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return plain;
}

}  // namespace

std::optional<Chip> chip_by_name(std::string_view name) {
    const std::string plain = normalised(name);
    const auto found = std::ranges::find(chips, plain, &Chip::name);
    if (found == chips.end()) return std::nullopt;
    return *found;
}

std::optional<Chip> chip_by_id(std::uint16_t id) {
    const auto found = std::ranges::find(chips, id, &Chip::id);
    if (found == chips.end()) return std::nullopt;
    return *found;
}

}  // namespace oriel::catalogue
