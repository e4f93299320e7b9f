#pragma once

#include <array>
#include <string_view>

namespace oriel::catalogue {

// MD5 (RFC 1321), only for the integrity row of partition tables: no library
// that builds for both Linux and the MinGW cross build offers it.
std::array<unsigned char, 16> md5(std::string_view bytes);

}  // namespace oriel::catalogue
