#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace oriel::catalogue {

// The flash sector: the unit the tool erases, so offsets are normally multiples of it.
inline constexpr std::uint32_t flash_sector = 0x1000;

// A manifest offset as the runner hands it to the tool: hexadecimal digits,
// with a lower-case "0x" or without (the runner then adds it), within 32 bits.
std::optional<std::uint32_t> parse_offset(std::string_view text);

// The largest flash an ESP image header can name: 128 MiB.
inline constexpr std::uint64_t largest_flash_size = std::uint64_t{128} * 1024 * 1024;

// A flash size label such as "4MB" in bytes; nullopt for one that is not a
// power of two from 1MB to 128MB (the sizes an ESP image header can name).
std::optional<std::uint64_t> parse_flash_size(std::string_view label);

// The label of a size in whole megabytes: 4 MiB -> "4MB".
std::string flash_size_label(std::uint64_t bytes);

// "0x" and lower-case hexadecimal digits.
std::string hex(std::uint64_t value);

}  // namespace oriel::catalogue
