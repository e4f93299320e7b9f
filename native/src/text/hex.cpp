#include "text/hex.hpp"

namespace oriel::text {

std::string hex_number(std::uint64_t value, int digits) {
    constexpr std::string_view symbols = "0123456789abcdef";
    std::string text;
    do {
        text.insert(text.begin(), symbols[value & 0xF]);
        value >>= 4;
    } while (value != 0 || static_cast<int>(text.size()) < digits);
    return text;
}

std::string hex_bytes(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const char byte : bytes) text += hex_number(static_cast<unsigned char>(byte), 2);
    return text;
}

}  // namespace oriel::text
