#pragma once

#include <string>
#include <string_view>

namespace oriel::text {

bool is_valid_utf8(std::string_view bytes);

// Decodes bytes as UTF-8, putting U+FFFD in place of each invalid sequence
// (one replacement per maximal invalid subpart, as WHATWG and Rust do).
std::string utf8_lossy(std::string_view bytes);

}  // namespace oriel::text
