#include "catalogue/littlefs_image.hpp"

#include <algorithm>

namespace oriel::catalogue {

namespace {

constexpr std::string_view littlefs_name = "littlefs";
constexpr std::size_t name_offset = 8;
constexpr std::size_t second_block = 4096;

bool names_littlefs_at(std::string_view head, std::size_t block) {
    return head.size() >= block + name_offset + littlefs_name.size() &&
           head.substr(block + name_offset, littlefs_name.size()) == littlefs_name;
}

}  // namespace

bool has_littlefs_superblock(std::string_view head) {
    return names_littlefs_at(head, 0) || names_littlefs_at(head, second_block);
}

bool is_erased(std::string_view bytes) {
    return std::ranges::all_of(bytes, [](char c) { return static_cast<unsigned char>(c) == 0xFF; });
}

}  // namespace oriel::catalogue
