#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace oriel::text {

// Columns a terminal gives the code point: two for East Asian wide and
// full-width characters and most emoji, none for combining marks and
// controls, one otherwise.
int display_width(char32_t code_point);

// Columns a terminal gives the whole of `utf8` (invalid bytes count as
// their replacement character).
std::size_t display_columns(std::string_view utf8);

// The longest start of `utf8` that fits in `columns` terminal columns, cut at
// a character boundary; line breaks and tabs become spaces so that one text
// stays on one line.
std::string fit_to_columns(std::string_view utf8, std::size_t columns);

}  // namespace oriel::text
