#pragma once

#include <optional>
#include <span>
#include <string>

namespace oriel::shell {

// Decompresses one stored file in full; empty when the data is not a complete
// Brotli stream.
std::optional<std::string> brotli_decode(std::span<const unsigned char> data);

}  // namespace oriel::shell
