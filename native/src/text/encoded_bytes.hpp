#pragma once

// Bytes from the two texts that carry them in configuration files.

#include <optional>
#include <string>
#include <string_view>

namespace oriel::text {

// The bytes of base64 text (RFC 4648's alphabet, `=` padding optional on
// the last group); nothing for any other character or a dangling sixth
// bit. No library that builds for both Linux and the MinGW cross build
// offers it.
std::optional<std::string> base64_decode(std::string_view text);

// The bytes of hexadecimal text, two digits a byte, either case; nothing for
// an odd count or another character.
std::optional<std::string> hex_decode(std::string_view text);

}  // namespace oriel::text
