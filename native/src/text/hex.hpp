#pragma once

// Lower-case hexadecimal text: digests, MAC addresses, offsets, escapes.

#include <cstdint>
#include <string>
#include <string_view>

namespace oriel::text {

// `value` in hexadecimal, with zeros in front up to `digits` digits.
std::string hex_number(std::uint64_t value, int digits = 1);

// Two digits for each byte of `bytes`.
std::string hex_bytes(std::string_view bytes);

}  // namespace oriel::text
