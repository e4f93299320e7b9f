#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace oriel::catalogue {

// What the checks need to know of one ESP chip.
struct Chip {
    std::string_view name;            // as manifests and build systems write it: "esp32s3"
    std::uint16_t id;                 // the chip id of its image headers
    std::uint32_t bootloader_offset;  // where its ROM looks for the second-stage bootloader
};

// The chip a manifest or build names; case, '-' and '_' do not matter
// ("ESP32-S3" is esp32s3).
std::optional<Chip> chip_by_name(std::string_view name);
std::optional<Chip> chip_by_id(std::uint16_t id);

}  // namespace oriel::catalogue
