#include "flashing/espflash/bar_state.hpp"

#include <algorithm>
#include <charconv>
#include <limits>

namespace oriel::flashing::espflash {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads a run of ASCII digits at the front of `text` and moves past it.
std::optional<std::uint64_t> take_number(std::string_view& text) {
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end == text.data()) return std::nullopt;
    text.remove_prefix(static_cast<std::size_t>(end - text.data()));
    return value;
}

void skip_spaces(std::string_view& text) {
    const auto first = text.find_first_not_of(' ');
    text.remove_prefix(first == std::string_view::npos ? text.size() : first);
}

}  // namespace

std::optional<BarState> read_bar_state(std::string_view line) {
    // "[{elapsed_precise}] [{bar}] {pos:>7}/{len:7} {msg}": the elapsed time is
    // digits and colons, which no log line's timestamp is (env_logger writes a
    // date first).
    skip_spaces(line);
    if (!line.starts_with('[')) return std::nullopt;
    const auto elapsed_end = line.find(']');
    if (elapsed_end == std::string_view::npos || elapsed_end == 1) return std::nullopt;
    const auto elapsed = line.substr(1, elapsed_end - 1);
    if (!std::ranges::all_of(elapsed, [](char c) { return is_digit(c) || c == ':'; })) return std::nullopt;
    line.remove_prefix(elapsed_end + 1);
    if (!line.starts_with(" [")) return std::nullopt;
    // The bar itself is drawn with any characters but its closing bracket.
    const auto bar_end = line.find(']', 2);
    if (bar_end == std::string_view::npos) return std::nullopt;
    line.remove_prefix(bar_end + 1);

    if (!line.starts_with(' ')) return std::nullopt;
    skip_spaces(line);
    const auto position = take_number(line);
    if (!position || !line.starts_with('/')) return std::nullopt;
    line.remove_prefix(1);
    const auto length = take_number(line);
    if (!length || *length == 0 || !(line.empty() || line.starts_with(' '))) return std::nullopt;
    return BarState{*position, *length};
}

std::int32_t bar_percentage(const BarState& state) {
    constexpr auto most = static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max());
    // Divided first where the product would not fit; only a position far past
    // the length comes near that.
    const std::uint64_t whole = state.position <= std::numeric_limits<std::uint64_t>::max() / 100
                                    ? state.position * 100 / state.length
                                    : state.position / state.length * 100;
    return static_cast<std::int32_t>(std::min(whole, most));
}

}  // namespace oriel::flashing::espflash
