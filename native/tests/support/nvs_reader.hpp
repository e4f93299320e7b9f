/*
 * Walks a flash image page by page, and within a page entry by entry, turning raw bytes into a
 * flat list of items that tests can compare with what they wrote. Two lookup tables outlive the
 * page loop: one turns namespace numbers into names, the other holds blob pieces until their index
 * entry arrives. Both are filled in reading order, so a namespace entry must come before its items
 * and blob pieces before their index. Checks are non-fatal expectations, so reading goes on after
 * a mismatch.
 */
#pragma once

// Reads an NVS image back the way ESP-IDF's library would find its items:
// page headers and entries checked by their CRCs, the state bitmap followed,
// strings and blob chunks put together. Only what the tests need: no erased
// entries, no duplicates, no encryption.
#include "nvs/crc.hpp"
#include "nvs/item.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace oriel::testing {

struct ReadItem {
    std::string space;
    nvs::Item item;
    bool operator==(const ReadItem&) const = default;
};

inline bool operator==(const nvs::Item& a, const nvs::Item& b) {
    return std::tie(a.key, a.type, a.number, a.bytes) == std::tie(b.key, b.type, b.number, b.bytes);
}

// Widens each byte before shifting, so widths up to 8 work; the bytes 34 12 with width 2 give
// 0x1234.
inline std::uint64_t read_le(std::string_view bytes, std::size_t at, std::size_t width) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i)
        value |= std::uint64_t{static_cast<unsigned char>(bytes[at + i])} << (8 * i);
    return value;
}

// Every item in the order its entry (a blob: its index) appears. A fault
// fails the calling test and is named.
inline std::vector<ReadItem> read_nvs(std::string_view image) {
    std::vector<ReadItem> items;
    std::map<unsigned, std::string> spaces;
    // Keyed by namespace number and key, then by chunk number, as a blob's chunks may lie on
    // earlier pages than its index.
    std::map<std::pair<unsigned, std::string>, std::map<unsigned, std::string>> chunks;
    for (std::size_t page = 0; page * 4096 < image.size(); ++page) {
        const auto bytes = image.substr(page * 4096, 4096);
        const auto state = read_le(bytes, 0, 4);
        if (state == 0xFFFFFFFF) {
            EXPECT_EQ(bytes.find_first_not_of('\xff'), std::string_view::npos) << "page " << page << " is not blank";
            continue;
        }
        EXPECT_TRUE(state == 0xFFFFFFFE || state == 0xFFFFFFFC) << "page " << page << " state " << state;
        EXPECT_EQ(static_cast<unsigned char>(bytes[8]), 0xFE) << "page " << page << " is not format version 2";
        // The CRC covers bytes 4 to 27 and leaves out the state word, which changes during a
        // page's life.
        EXPECT_EQ(read_le(bytes, 28, 4), nvs::crc(bytes.substr(4, 24))) << "page " << page << " header CRC";
        // Two bits per entry, starting at byte 32: entry 5 is in byte 33, shifted down by 2.
        const auto written = [&](std::size_t entry) {
            return ((static_cast<unsigned char>(bytes[32 + entry / 4]) >> ((entry % 4) * 2)) & 3) == 2;
        };
        // 64 bytes of header and bitmap plus 126 entries of 32 bytes fill the 4096-byte page.
        for (std::size_t entry = 0; entry < 126;) {
            const auto at = 64 + entry * 32;
            const auto e = bytes.substr(at, 32);
            if (!written(entry)) {
                EXPECT_EQ(e.find_first_not_of('\xff'), std::string_view::npos) << "page " << page << " entry " << entry;
                ++entry;
                continue;
            }
            // Bytes 4 to 7 hold the CRC itself, so it is computed over the bytes on either side.
            EXPECT_EQ(read_le(e, 4, 4), nvs::crc(std::string(e.substr(0, 4)) + std::string(e.substr(8))))
                << "page " << page << " entry " << entry << " CRC";
            const unsigned ns = static_cast<unsigned char>(e[0]);
            const unsigned type = static_cast<unsigned char>(e[1]);
            const std::size_t span = static_cast<unsigned char>(e[2]);
            const std::string key(e.substr(8, 16).substr(0, e.substr(8, 16).find('\0')));
            EXPECT_TRUE(span >= 1 && entry + span <= 126) << "page " << page << " entry " << entry << " span " << span;
            for (std::size_t i = 1; i < span; ++i) EXPECT_TRUE(written(entry + i)) << key << " data entry " << i;
            // The span counts the header entry too, so a span of 3 leaves 64 bytes of data.
            const auto data = bytes.substr(at + 32, (span - 1) * 32);
            if (type == 0x21 || type == 0x42) {
                const auto size = read_le(e, 24, 2);
                EXPECT_LE(size, data.size()) << key;
                const auto value = data.substr(0, size);
                EXPECT_EQ(read_le(e, 28, 4), nvs::crc(value)) << key << " data CRC";
                if (type == 0x42) {
                    chunks[{ns, key}][static_cast<unsigned char>(e[3])] = std::string(value);
                } else {
                    EXPECT_TRUE(value.ends_with('\0')) << key;
                    items.push_back(
                        {spaces[ns], {key, nvs::ItemType::string, 0, std::string(value.substr(0, size - 1))}});
                }
            } else if (type == 0x48) {
                std::string blob;
                const auto count = static_cast<unsigned char>(e[28]);
                const auto start = static_cast<unsigned char>(e[29]);
                // Joins chunks by number, not by page order: start 128 and count 2 take 128, then
                // 129. An absent chunk adds nothing, which the size check then shows.
                for (unsigned chunk = start; chunk < start + count; ++chunk) blob += chunks[{ns, key}][chunk];
                EXPECT_EQ(blob.size(), read_le(e, 24, 4)) << key << " blob size";
                items.push_back({spaces[ns], {key, nvs::ItemType::blob, 0, blob}});
            } else if (ns == 0) {
                // Namespace 0 lists the namespaces: the key is the name, byte 24 its number.
                spaces[static_cast<unsigned char>(e[24])] = key;
            } else {
                // The type's low four bits give the width in bytes. Nothing is sign-extended: a
                // one-byte -1 reads as 255.
                items.push_back({spaces[ns], {key, static_cast<nvs::ItemType>(type), read_le(e, 24, type & 0x0F), {}}});
            }
            entry += span;
        }
    }
    return items;
}

}  // namespace oriel::testing
