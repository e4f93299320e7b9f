#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace oriel::text {

// MD5 (RFC 1321), for the integrity row of partition tables and for checking
// what a board holds after a write: no library that builds for both Linux and
// the MinGW cross build offers it.
std::array<unsigned char, 16> md5(std::string_view bytes);

// The same digest over bytes that arrive in pieces (a file read piece by piece).
class Md5 {
public:
    void add(std::string_view bytes);
    std::array<unsigned char, 16> finish();

private:
    std::array<std::uint32_t, 4> state_ = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
    std::string pending_;  // fewer than 64 bytes, waiting for the rest of their block
    std::uint64_t length_ = 0;
};

}  // namespace oriel::text
