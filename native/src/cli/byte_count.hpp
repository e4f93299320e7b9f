#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace oriel::cli {

// A count of bytes or an address as a command line writes it: decimal, or
// hexadecimal after "0x".
std::optional<std::uint64_t> byte_count(std::string_view text);

}  // namespace oriel::cli
