#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace oriel::flashing::espflash {

// One drawing of espflash's progress bar, "[00:00:03] [=====>   ]   1234/4096    0x10000":
// how far the image has come, in the tool's own units.
struct BarState {
    std::uint64_t position = 0;
    std::uint64_t length = 0;
};

// The state a line of the tool's standard error draws, with its escape
// sequences already removed; nothing for any other line (log lines, errors)
// or a bar whose length is 0.
std::optional<BarState> read_bar_state(std::string_view line);

// The whole percentage a state stands for: position × 100 ÷ length, rounded
// down; a position past the length reads above 100.
std::int32_t bar_percentage(const BarState& state);

}  // namespace oriel::flashing::espflash
