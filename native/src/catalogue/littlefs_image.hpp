#pragma once

#include <cstddef>
#include <string_view>

namespace oriel::catalogue {

// How far into a LittleFS image its superblock names must be read: the name
// at byte 8 of block 0, or of block 1 (the other half of the superblock pair)
// for the common 4 KiB block.
inline constexpr std::size_t littlefs_head_size = 4096 + 16;

// True when the superblock at the start of `head` (an image's first
// littlefs_head_size bytes or fewer) names "littlefs".
bool has_littlefs_superblock(std::string_view head);

// True when every byte is 0xFF, as erased flash reads.
bool is_erased(std::string_view bytes);

}  // namespace oriel::catalogue
