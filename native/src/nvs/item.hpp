#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace oriel::nvs {

// The item types of ESP-IDF's NVS, as their codes in an entry's type byte.
// A blob is written as BLOB_DATA chunks and their BLOB_IDX (format version 2).
enum class ItemType : std::uint8_t {
    u8 = 0x01,
    i8 = 0x11,
    u16 = 0x02,
    i16 = 0x12,
    u32 = 0x04,
    i32 = 0x14,
    u64 = 0x08,
    i64 = 0x18,
    string = 0x21,
    blob = 0x41,
};

// One value under its key. An integer's bits are in `number` (a negative one
// as its two's complement); a string's or blob's bytes in `bytes`, a string
// without its terminating NUL.
struct Item {
    std::string key;
    ItemType type = ItemType::u8;
    std::uint64_t number = 0;
    std::string bytes;
};

// A namespace and its items, in the order they are written.
struct Namespace {
    std::string name;
    std::vector<Item> items;
};

// Keys and namespace names hold at most 15 bytes (16 with their NUL).
inline constexpr std::size_t max_key_length = 15;

}  // namespace oriel::nvs
