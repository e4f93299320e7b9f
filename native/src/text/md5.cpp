/*
 * Computes MD5 over input of any length in blocks of 64 bytes. Md5::add mixes each full block into
 * state_ at once and keeps the rest in pending_, so how the input is cut into pieces doesn't
 * change the digest. Md5::finish pads that rest, mixes it in and reads the digest out of state_;
 * md5() does both for bytes already in memory.
 */
#include "text/md5.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <string>

namespace oriel::text {

namespace {

constexpr std::array<std::uint32_t, 64> sines = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};
// Four rotations for each of the four rounds, repeated through the round: step 17 is in round 1
// and takes entry 1 * 4 + 17 % 4 = 5, a rotation by 9.
constexpr std::array<int, 16> shifts = {7, 12, 17, 22, 5, 9, 14, 20, 4, 11, 16, 23, 6, 10, 15, 21};

void add_block(std::array<std::uint32_t, 4>& state, const unsigned char* block) {
    std::array<std::uint32_t, 16> words;
    for (std::size_t i = 0; i < 16; ++i) {
        // Words are little-endian by definition, so they are put together from bytes; this also
        // works at any alignment and host byte order.
        words[i] = std::uint32_t{block[4 * i]} | std::uint32_t{block[4 * i + 1]} << 8 |
                   std::uint32_t{block[4 * i + 2]} << 16 | std::uint32_t{block[4 * i + 3]} << 24;
    }
    auto [a, b, c, d] = state;
    for (std::size_t i = 0; i < 64; ++i) {
        std::uint32_t f = 0;
        std::size_t g = 0;
        switch (i / 16) {
            case 0:
                f = (b & c) | (~b & d);
                g = i;
                break;
            case 1:
                f = (d & b) | (~d & c);
                g = (5 * i + 1) % 16;
                break;
            case 2:
                f = b ^ c ^ d;
                g = (3 * i + 5) % 16;
                break;
            default:
                f = c ^ (b | ~d);
                g = (7 * i) % 16;
                break;
        }
        const std::uint32_t rotated = std::rotl(a + f + sines[i] + words[g], shifts[(i / 16) * 4 + i % 4]);
        a = d;
        d = c;
        c = b;
        b += rotated;
    }
    // The block's result is added to the old state, not put in its place.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

}  // namespace

void Md5::add(std::string_view bytes) {
    length_ += bytes.size();
    if (!pending_.empty()) {
        // With 60 bytes pending and 10 arriving, 4 complete the block and 6 go on to the code
        // below.
        const std::size_t taken = std::min(bytes.size(), 64 - pending_.size());
        pending_.append(bytes.substr(0, taken));
        bytes.remove_prefix(taken);
        if (pending_.size() < 64) return;
        add_block(state_, reinterpret_cast<const unsigned char*>(pending_.data()));
        pending_.clear();
    }
    const std::size_t whole = bytes.size() / 64 * 64;
    for (std::size_t at = 0; at < whole; at += 64) {
        add_block(state_, reinterpret_cast<const unsigned char*>(bytes.data() + at));
    }
    pending_.assign(bytes.substr(whole));
}

// Uses up pending_ and changes state_ without resetting either, so one object gives one digest.
std::array<unsigned char, 16> Md5::finish() {
    // The tail, a 0x80 byte, zeros up to 56 mod 64 and the length in bits.
    std::string tail = std::move(pending_);
    // A tail of 55 bytes needs no zeros and fills one block; one of 56 has no room left for the
    // length and runs to two.
    tail += static_cast<char>(0x80);
    while (tail.size() % 64 != 56) tail += '\0';
    const std::uint64_t bits = length_ * 8;
    for (int i = 0; i < 8; ++i) tail += static_cast<char>((bits >> (8 * i)) & 0xFF);
    for (std::size_t at = 0; at < tail.size(); at += 64) {
        add_block(state_, reinterpret_cast<const unsigned char*>(tail.data() + at));
    }

    std::array<unsigned char, 16> digest;
    for (std::size_t i = 0; i < 16; ++i) digest[i] = static_cast<unsigned char>(state_[i / 4] >> (8 * (i % 4)));
    return digest;
}

std::array<unsigned char, 16> md5(std::string_view bytes) {
    Md5 digest;
    digest.add(bytes);
    return digest.finish();
}

}  // namespace oriel::text
