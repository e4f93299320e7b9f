/*
 * Recognises a LittleFS image from its first bytes and reads the geometry its superblock declares.
 * Both queries rest on one bounds-checked name test, tried at byte 0 and then at byte 4096, so a
 * short or empty head simply gives no match. The geometry query also needs the entry after the
 * name to carry the expected type.
 */
#include "catalogue/littlefs_image.hpp"

#include <algorithm>

namespace oriel::catalogue {

namespace {

constexpr std::string_view littlefs_name = "littlefs";
constexpr std::size_t name_offset = 8;
constexpr std::size_t second_block = 4096;
// The entry after the name: its tag (XOR-chained to the name's), then
// version, block size and block count, little-endian.
constexpr std::size_t name_tag_offset = 4;
constexpr std::size_t geometry_tag_offset = 16;
constexpr std::size_t block_size_offset = 24;
constexpr std::size_t block_count_offset = 28;
constexpr std::uint32_t inline_struct_type = 0x201;

std::uint32_t u32_little(std::string_view bytes, std::size_t at) {
    std::uint32_t value = 0;
    // The test reads i before lowering it, so i runs 3, 2, 1, 0: bytes 00 10 00 00 give 0x1000.
    for (std::size_t i = 4; i-- > 0;) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

// For the tags, which are big-endian, unlike the geometry values.
std::uint32_t u32_big(std::string_view bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

bool names_littlefs_at(std::string_view head, std::size_t block) {
    return head.size() >= block + name_offset + littlefs_name.size() &&
           head.substr(block + name_offset, littlefs_name.size()) == littlefs_name;
}

}  // namespace

bool has_littlefs_superblock(std::string_view head) {
    return names_littlefs_at(head, 0) || names_littlefs_at(head, second_block);
}

std::optional<LittlefsGeometry> littlefs_geometry(std::string_view head) {
    for (const std::size_t block : {std::size_t{0}, second_block}) {
        // A block cut off before its byte 32 is passed over, which also keeps the reads below
        // within head.
        if (!names_littlefs_at(head, block) || head.size() < block + block_count_offset + 4) continue;
        // The first tag is XORed with all ones, each later one with the tag before it.
        const std::uint32_t name_tag = u32_big(head, block + name_tag_offset) ^ 0xFFFFFFFFu;
        const std::uint32_t geometry_tag = u32_big(head, block + geometry_tag_offset) ^ name_tag;
        // The type is the 11 bits from bit 20 up: a decoded tag of 0x20100018 gives 0x201.
        if (((geometry_tag >> 20) & 0x7FFu) != inline_struct_type) continue;
        return LittlefsGeometry{u32_little(head, block + block_size_offset),
                                u32_little(head, block + block_count_offset)};
    }
    return std::nullopt;
}

bool is_erased(std::string_view bytes) {
    // Also true for empty input.
    return std::ranges::all_of(bytes, [](char c) { return static_cast<unsigned char>(c) == 0xFF; });
}

}  // namespace oriel::catalogue
