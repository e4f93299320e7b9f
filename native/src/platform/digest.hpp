#pragma once

#include <string>
#include <string_view>

namespace oriel::platform {

// The SHA-256 digest of `bytes` in lower-case hexadecimal, from the system's
// own cryptography library.
std::string sha256_hex(std::string_view bytes);

}  // namespace oriel::platform
