#pragma once

#include "error/error.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace oriel::catalogue {

// What a counter value's format may name.
struct FormatFields {
    std::uint64_t n = 0;
    int year = 0;
    int month = 0;
    int day = 0;
    std::string station;  // the bench's name; empty when none is set
};

// A counter's format with its fields put in: `{n}` the number, `{n:06}` the
// number at least six digits wide with leading zeros, `{yyyy}` `{mm}` `{dd}`
// the date, `{station}` the bench's name; `{{` and `}}` are braces. An
// unknown or unclosed field, or `{station}` with no station set, is refused
// input: a number must never be issued under a wrong label.
Result<std::string> expand_format(std::string_view format, const FormatFields& fields);

}  // namespace oriel::catalogue
