#pragma once

#include <cstddef>
#include <cstdio>
#include <optional>

namespace oriel::platform {

// True when `stream` writes to a terminal that takes cursor movements
// (ESC [ n A, ESC [ K); turns them on where the system needs that (the
// Windows console).
bool prepare_terminal(std::FILE* stream);

// The width of the terminal `stream` writes to, when it is one and tells it.
std::optional<std::size_t> terminal_columns(std::FILE* stream);

}  // namespace oriel::platform
