#pragma once

#include <array>
#include <string_view>

namespace oriel::text {

// MD5 (RFC 1321), for the integrity row of partition tables and for checking
// what a board holds after a write: no library that builds for both Linux and
// the MinGW cross build offers it.
std::array<unsigned char, 16> md5(std::string_view bytes);

}  // namespace oriel::text
