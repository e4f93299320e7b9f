/*
 * Turns a port name into text fit for a file name, escaping bytes outside a small plain set and
 * shortening long results with a hash.
 */
#include "platform/port_lock.hpp"

#include <cstdint>

namespace oriel::platform {

namespace {
// File names stop at 255 bytes; a longer key keeps its start and a hash of the whole.
constexpr std::size_t longest_key = 160;

std::uint64_t fnv1a(std::string_view text) {
    std::uint64_t hash = 14695981039346656037ull;
    for (const char c : text) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    return hash;
}
}  // namespace

std::string port_lock_key(std::string_view port) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string key;
    for (const char c : port) {
        const auto byte = static_cast<unsigned char>(c);
        const bool plain =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
        if (plain) {
            key += c;
        } else {
            // '_' is itself escaped, as _5F, so an escape can't be confused with plain text;
            // "/dev/ttyS0" becomes "_2Fdev_2FttyS0".
            key += '_';
            key += hex[byte >> 4];
            key += hex[byte & 0xF];
        }
    }
    if (key.size() > longest_key) {
        const std::uint64_t hash = fnv1a(port);
        // Keeps 143 characters, leaving room for '-' and 16 hex digits: 160 in all.
        key.resize(longest_key - 17);
        key += '-';
        for (int shift = 60; shift >= 0; shift -= 4) key += hex[(hash >> shift) & 0xF];
    }
    return key;
}

}  // namespace oriel::platform
