#pragma once

#include <string>
#include <string_view>

namespace oriel::text {

// `bytes` without the terminal's escape sequences (colours, cursor moves,
// line clearing, window titles). A sequence cut off at the end is dropped.
std::string without_escapes(std::string_view bytes);

// What a terminal would have left on screen of a tool's standard error, as
// plain lines: escape sequences removed, and of a line redrawn with carriage
// returns (a progress bar) only its last state; a line whose last state was
// cleared is left out. Line feeds stay; "\r\n" counts as one line feed.
std::string settled_terminal_text(std::string_view bytes);

}  // namespace oriel::text
