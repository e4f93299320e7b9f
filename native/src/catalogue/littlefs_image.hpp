#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace oriel::catalogue {

// How far into a LittleFS image its superblock must be read: the name at
// byte 8 and the geometry up to byte 32 of block 0, or of block 1 (the other
// half of the superblock pair) for the common 4 KiB block.
inline constexpr std::size_t littlefs_head_size = 4096 + 32;

// True when the superblock at the start of `head` (an image's first
// littlefs_head_size bytes or fewer) names "littlefs".
bool has_littlefs_superblock(std::string_view head);

// The geometry the superblock declares, when it names "littlefs" and its
// geometry entry follows the name as LittleFS writes it.
struct LittlefsGeometry {
    std::uint32_t block_size = 0;
    std::uint32_t block_count = 0;
    std::uint64_t bytes() const { return std::uint64_t{block_size} * block_count; }
};
std::optional<LittlefsGeometry> littlefs_geometry(std::string_view head);

// True when every byte is 0xFF, as erased flash reads.
bool is_erased(std::string_view bytes);

}  // namespace oriel::catalogue
