#pragma once

#include <string>
#include <string_view>

namespace oriel::text {

bool is_valid_utf8(std::string_view bytes);

// Decodes bytes as UTF-8, putting U+FFFD in place of each invalid sequence
// (one replacement per maximal invalid subpart, as WHATWG and Rust do).
std::string utf8_lossy(std::string_view bytes);

// Decodes the character at bytes[at] and moves `at` past it. An invalid
// sequence decodes as U+FFFD and is passed over like utf8_lossy replaces it.
char32_t next_code_point(std::string_view bytes, std::size_t& at);

// The length of the longest start of `bytes` that ends on a character
// boundary, for cutting text without splitting a character.
std::size_t whole_characters(std::string_view bytes, std::size_t cut);

}  // namespace oriel::text
