#pragma once

#include "error/error.hpp"

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace oriel::catalogue {

inline constexpr std::uint32_t default_partition_table_offset = 0x8000;
// The bootloader reads no more than this; the rest of the sector is free.
inline constexpr std::size_t partition_table_max_size = 0xC00;
inline constexpr std::size_t partition_row_size = 32;
inline constexpr std::size_t partition_table_max_entries = 95;

enum class PartitionType : std::uint8_t { app = 0x00, data = 0x01 };
inline constexpr std::uint8_t subtype_factory = 0x00;
inline constexpr std::uint8_t subtype_ota_0 = 0x10;
inline constexpr std::uint8_t subtype_nvs = 0x02;
inline constexpr std::uint8_t subtype_spiffs = 0x82;
inline constexpr std::uint8_t subtype_littlefs = 0x83;

struct Partition {
    std::uint8_t type = 0;
    std::uint8_t subtype = 0;
    std::uint32_t offset = 0;
    std::uint32_t size = 0;
    std::string label;

    std::uint64_t end() const { return std::uint64_t{offset} + size; }
};

// True when `bytes` starts like a partition table (its first row's magic).
bool looks_like_partition_table(std::string_view bytes);

// Reads the rows of a partition table image: entries up to the first row of
// 0xFF, the MD5 row checked when there is one, and no two partitions
// overlapping. The reason when it does not parse.
Result<std::vector<Partition>> parse_partition_table(std::string_view bytes);

// The partition the application boots from: the factory app, else ota_0,
// else the first app partition.
const Partition* boot_app_partition(const std::vector<Partition>& partitions);

// The first data partition a LittleFS image goes into (subtype spiffs or littlefs).
const Partition* filesystem_partition(const std::vector<Partition>& partitions);

}  // namespace oriel::catalogue
