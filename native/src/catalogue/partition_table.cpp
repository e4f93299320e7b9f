/*
 * Parses the bytes of an ESP partition table into a list of partitions and picks particular ones
 * from it. Parsing walks the fixed-size rows first and then checks the list as a whole, so a
 * successful result is never empty and has no overlaps. The look-ups return pointers into the
 * caller's vector, or null when nothing matches, so that vector has to stay alive and unchanged
 * while they are used.
 */
#include "catalogue/partition_table.hpp"

#include "catalogue/flash_numbers.hpp"
#include "text/md5.hpp"

#include <algorithm>
#include <cstring>

namespace oriel::catalogue {

namespace {

// Reads two bytes without a length check; callers pass at least that many.
bool row_is(std::string_view row, unsigned char first, unsigned char second) {
    return static_cast<unsigned char>(row[0]) == first && static_cast<unsigned char>(row[1]) == second;
}

// Little-endian whatever the host's byte order: the bytes 00 00 01 00 give 0x10000.
std::uint32_t u32_at(std::string_view row, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) value |= std::uint32_t{static_cast<unsigned char>(row[at + i])} << (8 * i);
    return value;
}

std::string label_of(std::string_view row) {
    const std::string_view field = row.substr(12, 16);
    // A label filling all 16 bytes has no terminator; find() then returns npos and the minimum
    // keeps the whole field.
    return std::string(field.substr(0, std::min(field.find('\0'), field.size())));
}

std::string row_name(std::size_t index) { return "row " + std::to_string(index + 1); }

}  // namespace

bool looks_like_partition_table(std::string_view bytes) { return bytes.size() >= 2 && row_is(bytes, 0xAA, 0x50); }

Result<std::vector<Partition>> parse_partition_table(std::string_view bytes) {
    std::vector<Partition> partitions;
    bool ended = false;  // by a row of 0xFF
    const std::size_t limit = std::min(bytes.size(), partition_table_max_size);
    std::size_t at = 0;
    for (; at + partition_row_size <= limit; at += partition_row_size) {
        const std::string_view row = bytes.substr(at, partition_row_size);
        const std::size_t index = at / partition_row_size;
        if (row_is(row, 0xFF, 0xFF)) {
            ended = true;
            break;
        }
        if (row_is(row, 0xEB, 0xEB)) {
            // The digest covers every byte before this row: after three entries, the first 96. It
            // is stored in the row's second half. Reading goes on afterwards, so the end row is
            // still found.
            const auto digest = text::md5(bytes.substr(0, at));
            if (std::memcmp(digest.data(), row.data() + 16, digest.size()) != 0) {
                return fail(ErrorKind::refused_input, "MD5 row does not match the rows before it");
            }
            continue;
        }
        if (!row_is(row, 0xAA, 0x50))
            return fail(ErrorKind::refused_input, row_name(index) + " has no entry magic 0xAA 0x50");
        partitions.push_back({static_cast<std::uint8_t>(row[2]), static_cast<std::uint8_t>(row[3]), u32_at(row, 4),
                              u32_at(row, 8), label_of(row)});
    }
    // A table may end with its file (the erased flash after it ends it) or
    // fill the whole space: 95 entries and the MD5 row leave no room for an end row.
    if (!ended && at < limit)
        return fail(ErrorKind::refused_input, row_name(at / partition_row_size) + " is cut short");
    // Reached, for example, when the very first row is the end row.
    if (partitions.empty()) return fail(ErrorKind::refused_input, "no partitions");
    // The size limit leaves room for 0xC00 / 32 = 96 rows, so a table of 96 entries with neither
    // MD5 nor end row is refused here.
    if (partitions.size() > partition_table_max_entries) {
        return fail(ErrorKind::refused_input,
                    "more than " + std::to_string(partition_table_max_entries) + " partitions");
    }

    // Pointers are sorted rather than the partitions, because the result keeps the table's order
    // and the look-ups below depend on which entry comes first.
    std::vector<const Partition*> by_offset;
    by_offset.reserve(partitions.size());
    for (const Partition& partition : partitions) by_offset.push_back(&partition);
    std::ranges::sort(by_offset, {}, &Partition::offset);
    for (std::size_t i = 1; i < by_offset.size(); ++i) {
        const Partition& before = *by_offset[i - 1];
        const Partition& after = *by_offset[i];
        // Touching is allowed: 0x9000 plus 0x6000 ends at 0xF000, where the next may start.
        if (after.offset < before.end()) {
            return fail(ErrorKind::refused_input, "partition \"" + after.label + "\" at " + hex(after.offset) +
                                                      " overlaps \"" + before.label + "\" (" + hex(before.offset) +
                                                      " to " + hex(before.end()) + ")");
        }
    }
    return partitions;
}

// A factory app wins at once wherever it stands; the others are only remembered until the end.
// With ota_1 listed before ota_0, ota_0 is still chosen.
const Partition* boot_app_partition(const std::vector<Partition>& partitions) {
    const Partition* first_app = nullptr;
    const Partition* ota_0 = nullptr;
    for (const Partition& partition : partitions) {
        if (partition.type != static_cast<std::uint8_t>(PartitionType::app)) continue;
        if (partition.subtype == subtype_factory) return &partition;
        if (partition.subtype == subtype_ota_0 && !ota_0) ota_0 = &partition;
        if (!first_app) first_app = &partition;
    }
    return ota_0 ? ota_0 : first_app;
}

const Partition* filesystem_partition(const std::vector<Partition>& partitions) {
    const auto found = std::ranges::find_if(partitions, [](const Partition& partition) {
        return partition.type == static_cast<std::uint8_t>(PartitionType::data) &&
               (partition.subtype == subtype_spiffs || partition.subtype == subtype_littlefs);
    });
    return found == partitions.end() ? nullptr : &*found;
}

}  // namespace oriel::catalogue
