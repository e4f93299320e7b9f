#pragma once

#include <cstdint>
#include <string_view>

namespace oriel::nvs {

// The CRC-32 of NVS headers, entries and data: ESP-IDF's crc32_le, which is
// zlib's CRC-32 started from all ones instead of zero.
std::uint32_t crc(std::string_view bytes);

}  // namespace oriel::nvs
