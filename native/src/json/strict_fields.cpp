/*
 * Builds the fault texts for strict JSON reading, quoting keys as given without escaping, and
 * turns a byte offset into a line and column.
 */
#include "json/strict_fields.hpp"

#include <algorithm>

namespace oriel::json {

std::string duplicate_field(std::string_view key) { return "duplicate field `" + std::string(key) + "`"; }

std::string missing_field(std::string_view key) { return "missing field `" + std::string(key) + "`"; }

std::string invalid_type(std::string_view unexpected, std::string_view expected) {
    return "invalid type: " + std::string(unexpected) + ", expected " + std::string(expected);
}

std::string invalid_value(std::string_view unexpected, std::string_view expected) {
    return "invalid value: " + std::string(unexpected) + ", expected " + std::string(expected);
}

std::string position_suffix(std::string_view text, std::size_t end) {
    const std::string_view before = text.substr(0, end);
    const std::size_t line = 1 + static_cast<std::size_t>(std::ranges::count(before, '\n'));
    const std::size_t last_newline = before.rfind('\n');
    const std::size_t column = last_newline == std::string_view::npos ? end : end - last_newline - 1;
    return " at line " + std::to_string(line) + " column " + std::to_string(column);
}

}  // namespace oriel::json
