/*
 * Parses the whole text as an unsigned 64-bit number: "0x1000" gives 4096.
 */
#include "cli/byte_count.hpp"

#include <charconv>

namespace oriel::cli {

std::optional<std::uint64_t> byte_count(std::string_view text) {
    int base = 10;
    if (text.starts_with("0x") || text.starts_with("0X")) {
        text.remove_prefix(2);
        base = 16;
    }
    std::uint64_t count = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count, base);
    // Refuses a bare "0x", trailing characters as in "12k", a sign and an overflow.
    if (text.empty() || error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return count;
}

}  // namespace oriel::cli
