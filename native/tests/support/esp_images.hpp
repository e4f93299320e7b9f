#pragma once

// Builds the bytes of ESP firmware images for tests and for the sample
// packages: app and bootloader images, partition tables, LittleFS images.

#include "text/md5.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace oriel::testing {

namespace esp_image_detail {

inline void put_u32(std::string& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}
inline void put_u32_big_endian(std::string& out, std::uint32_t value) {
    for (int i = 3; i >= 0; --i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

}  // namespace esp_image_detail

// Chip ids of image headers.
inline constexpr std::uint16_t esp32_id = 0x0000;
inline constexpr std::uint16_t esp32c3_id = 0x0005;
inline constexpr std::uint16_t esp32s3_id = 0x0009;

// Flash size codes of image headers.
inline constexpr std::uint8_t flash_4mb = 2;
inline constexpr std::uint8_t flash_8mb = 3;

// An app or bootloader image as the ROM loads it: the header, one segment
// holding `payload` (padded to a word), the checksum closing a 16-byte block;
// then 0xFF up to `size` when that is larger.
inline std::string esp_image(std::uint16_t chip_id, std::uint8_t flash_size_code = flash_4mb,
                             std::string_view payload = "sample", std::size_t size = 0) {
    using esp_image_detail::put_u32;
    std::string data(payload);
    while (data.size() % 4 != 0) data += '\0';

    std::string image;
    image += static_cast<char>(0xE9);
    image += static_cast<char>(1);                     // one segment
    image += static_cast<char>(2);                     // dio
    image += static_cast<char>(flash_size_code << 4);  // size code, frequency 0
    put_u32(image, 0x40080000);                        // entry address
    image += static_cast<char>(0xEE);                  // no WP pin
    image.append(3, '\0');                             // pin drive
    image += static_cast<char>(chip_id & 0xFF);
    image += static_cast<char>(chip_id >> 8);
    image.append(10, '\0');      // minimum revisions, reserved, no hash appended
    put_u32(image, 0x3FFB0000);  // segment load address
    put_u32(image, static_cast<std::uint32_t>(data.size()));
    image += data;

    unsigned char checksum = 0xEF;
    for (const char c : data) checksum ^= static_cast<unsigned char>(c);
    while (image.size() % 16 != 15) image += '\0';
    image += static_cast<char>(checksum);
    if (image.size() < size) image.append(size - image.size(), static_cast<char>(0xFF));
    return image;
}

// ESP-IDF's app descriptor (esp_app_desc_t, 256 bytes), which opens an app
// image's first segment: put it first in esp_image's payload. `elf_sha256`
// is the 32 bytes of the build's ELF hash.
inline std::string app_descriptor(std::string_view project, std::string_view version, std::string_view elf_sha256) {
    using esp_image_detail::put_u32;
    std::string out;
    put_u32(out, 0xABCD5432);
    put_u32(out, 0);  // secure version
    out.append(8, '\0');
    const auto text = [&out](std::string_view value, std::size_t size) {
        std::string field(value.substr(0, size - 1));
        field.resize(size, '\0');
        out += field;
    };
    text(version, 32);
    text(project, 32);
    text("00:00:00", 16);
    text("Jan  1 2026", 16);
    text("v5.1.2", 32);
    std::string hash(elf_sha256.substr(0, 32));
    hash.resize(32, '\0');
    out += hash;
    out.resize(256, '\0');
    return out;
}

// 32 bytes that stand for an ELF file's SHA-256 in images built without one.
inline std::string stand_in_elf_sha256(std::string_view seed) {
    const auto first = text::md5(seed);
    const auto second = text::md5(std::string(seed) + " elf");
    return std::string(reinterpret_cast<const char*>(first.data()), first.size()) +
           std::string(reinterpret_cast<const char*>(second.data()), second.size());
}

struct PartitionRow {
    std::string label;
    std::uint8_t type = 0;  // 0 app, 1 data
    std::uint8_t subtype = 0;
    std::uint32_t offset = 0;
    std::uint32_t size = 0;
};

// A partition table image: the rows, the MD5 row when asked for, and an end
// row of 0xFF.
inline std::string partition_table(const std::vector<PartitionRow>& rows, bool md5_row = true) {
    using esp_image_detail::put_u32;
    std::string table;
    for (const PartitionRow& row : rows) {
        table += static_cast<char>(0xAA);
        table += static_cast<char>(0x50);
        table += static_cast<char>(row.type);
        table += static_cast<char>(row.subtype);
        put_u32(table, row.offset);
        put_u32(table, row.size);
        std::string label = row.label.substr(0, 16);
        label.resize(16, '\0');
        table += label;
        put_u32(table, 0);  // flags
    }
    if (md5_row) {
        const auto digest = text::md5(table);
        std::string row(2, static_cast<char>(0xEB));
        row.append(14, static_cast<char>(0xFF));
        row.append(reinterpret_cast<const char*>(digest.data()), digest.size());
        table += row;
    }
    table.append(32, static_cast<char>(0xFF));
    return table;
}

// A LittleFS image of `blocks` 4 KiB blocks whose block 0 holds the
// superblock entries (revision, name "littlefs", geometry); the rest erased.
// It carries no commit CRC, so LittleFS itself formats it on first mount.
inline std::string littlefs_image(std::uint32_t blocks = 2) {
    using esp_image_detail::put_u32;
    using esp_image_detail::put_u32_big_endian;
    constexpr std::uint32_t block_size = 4096;
    constexpr std::uint32_t superblock_tag = (0x0FFu << 20) | 8;      // name, 8 bytes
    constexpr std::uint32_t inline_struct_tag = (0x201u << 20) | 24;  // geometry, 24 bytes
    std::string image;
    put_u32(image, 1);  // revision count
    put_u32_big_endian(image, superblock_tag ^ 0xFFFFFFFFu);
    image += "littlefs";
    put_u32_big_endian(image, inline_struct_tag ^ superblock_tag);
    put_u32(image, 0x00020000);  // disk version 2.0
    put_u32(image, block_size);
    put_u32(image, blocks);
    put_u32(image, 255);         // longest name
    put_u32(image, 0x7FFFFFFF);  // largest file
    put_u32(image, 1022);        // largest attribute
    image.resize(std::size_t{blocks} * block_size, static_cast<char>(0xFF));
    return image;
}

}  // namespace oriel::testing
