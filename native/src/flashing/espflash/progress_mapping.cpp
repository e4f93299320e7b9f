#include "flashing/espflash/progress_mapping.hpp"

#include "text/decimal_digits.hpp"
#include "text/terminal_text.hpp"
#include "text/utf8.hpp"

#include <algorithm>
#include <limits>

namespace oriel::flashing::espflash {

namespace {

std::optional<std::int32_t> parse_ascii_decimal(std::string_view digits) {
    std::int64_t value = 0;
    for (const char digit : digits) {
        if (digit < '0' || digit > '9') return std::nullopt;
        value = value * 10 + (digit - '0');
        if (value > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
    }
    return static_cast<std::int32_t>(value);
}

// Whether the character at line[at] is a decimal digit; moves `at` past it.
// Most of a tool's output is ASCII, which needs no decoding.
bool next_is_digit(std::string_view line, std::size_t& at) {
    const char c = line[at];
    if (static_cast<unsigned char>(c) < 0x80) {
        ++at;
        return c >= '0' && c <= '9';
    }
    return text::is_decimal_digit(text::next_code_point(line, at));
}

}  // namespace

std::optional<std::int32_t> find_percentage(std::string_view line) {
    // A match ends at a percent sign, so nothing after the last one matters,
    // and a line without one (most of them) needs no look at its characters.
    const auto last_percent = line.rfind('%');
    if (last_percent == std::string_view::npos) return std::nullopt;
    line = line.substr(0, last_percent + 1);
    std::size_t at = 0;
    while (at < line.size()) {
        const std::size_t start = at;
        if (!next_is_digit(line, at)) continue;
        // A match starting inside a run would end at the same place, so the
        // leftmost match is always a whole run.
        std::size_t end = at;
        while (end < line.size()) {
            std::size_t next = end;
            if (!next_is_digit(line, next)) break;
            end = next;
        }
        if (end < line.size() && line[end] == '%') return parse_ascii_decimal(line.substr(start, end - start));
        at = end;
    }
    return std::nullopt;
}

float image_start_percentage(std::uint32_t index, std::uint32_t count) {
    return static_cast<float>(index) * 80.0f / static_cast<float>(count) + 10.0f;
}

float overall_percentage(std::int32_t tool_percentage, std::uint32_t index, std::uint32_t count) {
    const float within = static_cast<float>(tool_percentage) / 100.0f + static_cast<float>(index - 1);
    return std::min(99.0f, std::max(10.0f, within * 80.0f / static_cast<float>(count) + 10.0f));
}

std::optional<FlashProgress> ImageProgress::map_line(std::string_view line) {
    if (!text::is_valid_utf8(line)) return std::nullopt;
    const auto value = find_percentage(line);
    if (!value || *value == last_sent_) return std::nullopt;
    return event(*value);
}

std::optional<FlashProgress> ImageProgress::map_error_line(std::string_view line) {
    // Only a drawing of the bar is worth its copy without escape sequences.
    if (line.find('/') == std::string_view::npos) return std::nullopt;
    const auto state = read_bar_state(text::without_escapes(line));
    if (!state) return std::nullopt;
    const auto value = bar_percentage(*state);
    if (value <= bar_highest_) return std::nullopt;
    bar_highest_ = value;
    if (value == last_sent_) return std::nullopt;
    return event(value);
}

FlashProgress ImageProgress::event(std::int32_t value) {
    last_sent_ = value;
    return FlashProgress{"flashing", index_, count_, overall_percentage(value, index_, count_),
                         path_ + ": " + std::to_string(value) + "%"};
}

}  // namespace oriel::flashing::espflash
