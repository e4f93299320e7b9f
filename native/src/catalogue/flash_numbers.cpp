/*
 * Converts offsets and flash sizes between the text of manifests and messages and plain numbers;
 * each parser takes the whole text or gives nullopt.
 */
#include "catalogue/flash_numbers.hpp"

#include "text/hex.hpp"

#include <charconv>

namespace oriel::catalogue {

namespace {

constexpr std::uint64_t megabyte = std::uint64_t{1024} * 1024;

}  // namespace

std::optional<std::uint32_t> parse_offset(std::string_view text) {
    if (text.starts_with("0x")) text.remove_prefix(2);
    if (text.empty()) return std::nullopt;
    std::uint32_t value = 0;
    // from_chars takes neither a prefix nor white space nor, for an unsigned type, a sign. The end
    // check then refuses trailing text, so "0x1000" gives 4096 and "0x10 " nothing.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<std::uint64_t> parse_flash_size(std::string_view label) {
    if (!label.ends_with("MB")) return std::nullopt;
    label.remove_suffix(2);
    std::uint64_t megabytes = 0;
    const auto [end, error] = std::from_chars(label.data(), label.data() + label.size(), megabytes);
    if (error != std::errc{} || end != label.data() + label.size()) return std::nullopt;
    // Tries 1, 2, 4 and so on up to 128, so "4MB" gives 4194304 while "3MB" matches none.
    for (std::uint64_t size = 1; size <= largest_flash_size / megabyte; size *= 2) {
        if (megabytes == size) return size * megabyte;
    }
    return std::nullopt;
}

std::string flash_size_label(std::uint64_t bytes) { return std::to_string(bytes / megabyte) + "MB"; }

std::string hex(std::uint64_t value) { return "0x" + text::hex_number(value); }

}  // namespace oriel::catalogue
