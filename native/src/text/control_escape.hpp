#pragma once

#include <string>
#include <string_view>

namespace oriel::text {

// `text` with every control character written out, so that a hostile file
// name or label cannot move the cursor, clear the screen or fake a line of
// its own on a terminal: C0 controls and DEL as \xHH, C1 controls (U+0080 to
// U+009F) as \u00HH, and each byte that is no part of a UTF-8 character as
// \xHH. Everything else passes unchanged.
std::string escape_controls(std::string_view text);

// The same for a text of several lines (a tool's failure report): its line
// feeds stay, every other control is written out.
std::string escape_controls_but_line_feeds(std::string_view text);

}  // namespace oriel::text
