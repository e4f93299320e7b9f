/*
 * Builds an NVS partition image in memory. make_image checks the size and names, then drives one
 * Writer, whose image starts as all 0xFF and is filled strictly forwards, with page_ and entry_
 * marking the next free slot. Each namespace becomes a u8 entry in namespace 0 whose value is its
 * index, and its items follow under that index. An entry is filled in, sealed with its CRC, copied
 * into the image and marked in the page's bitmap. Needing a page beyond the last data page ends
 * the work as refused input.
 */
#include "nvs/image.hpp"

#include "nvs/crc.hpp"

#include <algorithm>
#include <cstdint>
#include <string_view>

namespace oriel::nvs {

namespace {

constexpr std::size_t entry_size = 32;
// The header and the bitmap take 32 bytes each, so a page is 64 + 126 * 32 = 4096 bytes.
constexpr std::size_t entries_per_page = 126;
constexpr std::size_t bitmap_offset = 32;
constexpr std::size_t first_entry_offset = 64;

// Full differs from active by one more cleared bit, a change flash can take without an erase.
constexpr std::uint32_t page_active = 0xFFFFFFFE;
constexpr std::uint32_t page_full = 0xFFFFFFFC;
constexpr std::uint8_t format_version_2 = 0xFE;
constexpr std::uint8_t any_chunk = 0xFF;
constexpr std::uint8_t blob_data_type = 0x42;
constexpr std::uint8_t blob_index_type = 0x48;

// Low byte first: 0x1234 with width 2 is written as 34 12. Bytes above the width are dropped.
void put_le(std::string& out, std::size_t at, std::uint64_t value, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i) out[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Rounds up: 32 bytes take one entry, 33 take two, none take none.
std::size_t entries_for(std::size_t bytes) { return (bytes + entry_size - 1) / entry_size; }

std::size_t integer_width(ItemType type) { return static_cast<std::uint8_t>(type) & 0x0F; }

// An entry's 32 bytes: namespace index, type, span, chunk index, CRC, key, data.
struct Entry {
    // Bytes that are never set stay 0xFF, such as those after a u8 value in the data field.
    std::string bytes = std::string(entry_size, '\xff');

    Entry(std::uint8_t ns, std::uint8_t type, std::size_t span, std::uint8_t chunk, std::string_view key) {
        bytes[0] = static_cast<char>(ns);
        bytes[1] = static_cast<char>(type);
        bytes[2] = static_cast<char>(span);
        bytes[3] = static_cast<char>(chunk);
        std::fill(bytes.begin() + 8, bytes.begin() + 24, '\0');
        // The key must have passed check_name: at 15 bytes at most it leaves a NUL in the 16-byte
        // field, while a longer one could run into the data field.
        std::copy(key.begin(), key.end(), bytes.begin() + 8);
    }

    // The data field of a string or blob chunk: its size and its bytes' CRC.
    void describe(std::string_view data) {
        // Two bytes are enough: the largest chunk is 125 entries of 32 bytes, 4000 in all.
        put_le(bytes, 24, data.size(), 2);
        put_le(bytes, 28, crc(data), 4);
    }

    // The entry's own CRC covers everything but itself.
    std::string_view sealed() {
        // Call this after the last change to the entry, since the CRC covers bytes 0 to 3 and 8 to
        // 31. The view returned points into this entry.
        put_le(bytes, 4, crc(std::string(bytes.substr(0, 4)) + bytes.substr(8)), 4);
        return bytes;
    }
};

class Writer {
public:
    // One page is held back from the data: an image of 0x3000 bytes has two data pages, and its
    // third stays all 0xFF.
    explicit Writer(std::size_t size) : image_(size, '\xff'), data_pages_(size / page_size - 1) { start_page(); }

    Result<void> write(std::uint8_t ns, const Item& item) {
        if (item.type == ItemType::string) return write_string(ns, item);
        if (item.type == ItemType::blob) return write_blob(ns, item);
        return write_integer(ns, item.key, item.type, item.number);
    }

    Result<void> write_integer(std::uint8_t ns, std::string_view key, ItemType type, std::uint64_t value) {
        // A full page is left only when another entry needs a place, so integers that exactly fill
        // a page do not open a new one.
        if (entry_ == entries_per_page) {
            if (auto next = next_page(); !next) return next;
        }
        Entry entry(ns, static_cast<std::uint8_t>(type), 1, any_chunk, key);
        put_le(entry.bytes, 24, value, integer_width(type));
        put_entry(entry.sealed());
        return {};
    }

    std::string finish() && { return std::move(image_); }

private:
    // A string stays on one page; one that would reach the page's last entry
    // goes to the next page, as the generator places it.
    Result<void> write_string(std::uint8_t ns, const Item& item) {
        // The closing NUL is part of the data, counted in both the stored size and the CRC.
        const std::string data = item.bytes + '\0';
        const std::size_t span = 1 + entries_for(data.size());
        // The span counts the header entry, so the longest string has 124 data entries: 3968 bytes
        // with its NUL.
        if (span >= entries_per_page) {
            return fail(ErrorKind::refused_input,
                        "字符串 \"" + item.key + "\" 太长 (" + std::to_string(data.size()) + " 字节)，一页放不下");
        }
        // At entry 100 a span of 26 would end exactly on the page's last entry, yet it moves on; a
        // span of 25 stays. The entries left behind remain 0xFF.
        if (entry_ + span >= entries_per_page) {
            if (auto next = next_page(); !next) return next;
        }
        Entry entry(ns, static_cast<std::uint8_t>(ItemType::string), span, any_chunk, item.key);
        entry.describe(data);
        put_entry(entry.sealed());
        put_data(data);
        return {};
    }

    // A blob fills what is left of each page with one chunk, the last chunk
    // followed by the index that names their number and the blob's size.
    Result<void> write_blob(std::uint8_t ns, const Item& item) {
        if (entry_ == entries_per_page) {
            if (auto next = next_page(); !next) return next;
        }
        std::string_view rest = item.bytes;
        std::size_t chunks = 0;
        while (true) {
            // One entry is set aside for the chunk's header. At entry 125 the room is 0, and the
            // chunk is a header without data.
            const std::size_t room = (entries_per_page - entry_ - 1) * entry_size;
            const std::string_view chunk = rest.substr(0, std::min(room, rest.size()));
            rest.remove_prefix(chunk.size());
            Entry entry(ns, blob_data_type, 1 + entries_for(chunk.size()), static_cast<std::uint8_t>(chunks), item.key);
            entry.describe(chunk);
            put_entry(entry.sealed());
            put_data(chunk);
            ++chunks;
            // Chunk index 0xFF means "any": a blob may have 255 chunks at most.
            if (!rest.empty() && chunks == any_chunk) {
                return fail(ErrorKind::refused_input, "blob \"" + item.key + "\" 太大");
            }
            // Moves on when more data follows or no entry is left for the index. With room for 64
            // bytes, a last chunk of 40 uses both data entries and the index goes to the next
            // page; a last chunk of 32 leaves it one entry here.
            if (!rest.empty() || room - chunk.size() < entry_size) {
                if (auto next = next_page(); !next) return next;
            }
            if (rest.empty()) break;
        }
        Entry index(ns, blob_index_type, 1, any_chunk, item.key);
        put_le(index.bytes, 24, item.bytes.size(), 4);
        index.bytes[28] = static_cast<char>(chunks);
        index.bytes[29] = 0;  // the first chunk's index: this blob's version
        put_entry(index.sealed());
        return {};
    }

    std::size_t page_at() const { return page_ * page_size; }

    void start_page() {
        const std::size_t at = page_at();
        put_le(image_, at, page_active, 4);
        put_le(image_, at + 4, page_, 4);
        image_[at + 8] = static_cast<char>(format_version_2);
        // Covers bytes 4 to 27 and so leaves out the state word, which lets next_page() mark the
        // page full without a new CRC.
        put_le(image_, at + 28, crc(std::string_view(image_).substr(at + 4, 24)), 4);
        entry_ = 0;
    }

    Result<void> next_page() {
        // With two data pages, moving from page 0 to 1 succeeds and from 1 is refused, which keeps
        // the last page empty.
        if (page_ + 1 >= data_pages_) {
            return fail(ErrorKind::refused_input,
                        "NVS 分区太小: " + std::to_string(image_.size()) + " 字节放不下这些值 (最后一页须留空)");
        }
        // Has to come before page_ moves on, because page_at() follows it.
        put_le(image_, page_at(), page_full, 4);
        ++page_;
        start_page();
        return {};
    }

    // Marks the entry written (0b10 in its two bits of the state bitmap) and
    // moves past it.
    void mark_written() {
        const std::size_t at = page_at() + bitmap_offset + entry_ / 4;
        // Clears the lower of the entry's two bits: entry 5 is in bitmap byte 1 at bits 2 and 3,
        // so 0xFF becomes 0xFB.
        image_[at] = static_cast<char>(static_cast<unsigned char>(image_[at]) & ~(1U << ((entry_ % 4) * 2)));
        ++entry_;
    }

    void put_entry(std::string_view bytes) {
        // The copy comes first: mark_written() advances entry_, and with it the offset.
        std::copy(bytes.begin(), bytes.end(), image_.begin() + static_cast<std::ptrdiff_t>(entry_offset()));
        mark_written();
    }

    // Data entries after their header; the last one's tail stays 0xFF.
    void put_data(std::string_view data) {
        // Does not check for the end of the page; write_string and write_blob make sure beforehand
        // that the data fits.
        for (std::size_t at = 0; at < data.size(); at += entry_size) {
            const auto piece = data.substr(at, entry_size);
            std::copy(piece.begin(), piece.end(), image_.begin() + static_cast<std::ptrdiff_t>(entry_offset()));
            mark_written();
        }
    }

    std::size_t entry_offset() const { return page_at() + first_entry_offset + entry_ * entry_size; }

    std::string image_;
    std::size_t data_pages_;
    std::size_t page_ = 0;
    std::size_t entry_ = 0;
};

Result<void> check_name(std::string_view what, const std::string& name) {
    if (!name.empty() && name.size() <= max_key_length && name.find('\0') == std::string::npos) return {};
    return fail(ErrorKind::refused_input, std::string(what) + " \"" + name + "\" 须为 1 到 15 个字节");
}

}  // namespace

Result<std::string> make_image(std::span<const Namespace> namespaces, std::size_t size) {
    if (size % page_size != 0 || size < min_image_size) {
        return fail(ErrorKind::refused_input,
                    "NVS 分区大小须为 4096 的倍数且不小于 0x3000: " + std::to_string(size) + " 字节");
    }
    // The index is stored in one byte and 0 is taken by the namespace entries themselves, so
    // indexes run from 1 to 254.
    if (namespaces.size() > 254) return fail(ErrorKind::refused_input, "NVS 命名空间太多 (最多 254 个)");
    Writer writer(size);
    std::uint8_t index = 0;
    for (const auto& space : namespaces) {
        if (auto checked = check_name("命名空间", space.name); !checked) return fail(checked.error());
        ++index;
        // The namespace's own entry goes in before its items, and the first failure drops the
        // whole image.
        if (auto written = writer.write_integer(0, space.name, ItemType::u8, index); !written) {
            return fail(written.error());
        }
        for (const auto& item : space.items) {
            if (auto checked = check_name("键", item.key); !checked) return fail(checked.error());
            if (auto written = writer.write(index, item); !written) return fail(written.error());
        }
    }
    return std::move(writer).finish();
}

}  // namespace oriel::nvs
