/*
 * Checks, decodes, repairs and cuts UTF-8 text. Validation, decoding and repair all go through
 * valid_sequence, so they agree on what is invalid and how many bytes one replacement stands for.
 * whole_characters looks only at lead and continuation bits around the cut and does no validation.
 */
#include "text/utf8.hpp"

#include <algorithm>
#include <cstdint>

namespace oriel::text {

namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";

// Length of the valid sequence starting at bytes[i], or 0 when it is invalid;
// `consumed` is then the length of the maximal invalid subpart to replace.
std::size_t valid_sequence(std::string_view bytes, std::size_t i, std::size_t& consumed) {
    auto at = [&](std::size_t k) { return static_cast<std::uint8_t>(bytes[k]); };
    // Read without a bounds check: callers must pass i below bytes.size().
    const std::uint8_t lead = at(i);
    consumed = 1;
    if (lead < 0x80) return 1;

    std::size_t length;
    std::uint8_t low = 0x80, high = 0xBF;  // allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;   // no overlong forms
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
    } else {
        return 0;
    }

    for (std::size_t k = 1; k < length; ++k) {
        // A sequence cut off by the end of the text is invalid too, and consumed then covers the
        // bytes that were there.
        if (i + k >= bytes.size()) return 0;
        const std::uint8_t b = at(i + k);
        const bool ok = k == 1 ? (b >= low && b <= high) : (b >= 0x80 && b <= 0xBF);
        if (!ok) return 0;
        // Counts only bytes that fitted: E2 82 41 gives consumed = 2, so one U+FFFD replaces E2 82
        // and the 'A' is kept.
        consumed = k + 1;
    }
    return length;
}

bool is_continuation(char byte) { return (static_cast<std::uint8_t>(byte) & 0xC0) == 0x80; }

}  // namespace

char32_t next_code_point(std::string_view bytes, std::size_t& at) {
    std::size_t consumed;
    const std::size_t length = valid_sequence(bytes, at, consumed);
    if (length == 0) {
        at += consumed;
        return U'\uFFFD';
    }
    const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(bytes[at + k]); };
    // The mask drops the length bits of the lead byte: 0x1F for two bytes, 0x0F for three, 0x07
    // for four.
    char32_t code = length == 1 ? byte(0) : byte(0) & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) code = (code << 6) | (byte(k) & 0x3F);
    at += length;
    return code;
}

// In 61 E2 82 AC a cut at 3 falls inside the last character: it steps back over 82 to 2, then over
// the lead E2 to 1. A cut past the end becomes the size.
std::size_t whole_characters(std::string_view bytes, std::size_t cut) {
    if (cut >= bytes.size() || !is_continuation(bytes[cut])) return std::min(cut, bytes.size());
    while (cut > 0 && is_continuation(bytes[cut - 1])) --cut;
    // Then the lead byte of the split character.
    return cut > 0 && static_cast<std::uint8_t>(bytes[cut - 1]) >= 0xC0 ? cut - 1 : cut;
}

bool is_valid_utf8(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        if (static_cast<std::uint8_t>(bytes[i]) < 0x80) {
            ++i;
            continue;
        }
        std::size_t consumed;
        const std::size_t length = valid_sequence(bytes, i, consumed);
        if (length == 0) return false;
        i += length;
    }
    return true;
}

// Valid text is copied whole after one pass; the slower rebuilding is for text with at least one
// fault.
std::string utf8_lossy(std::string_view bytes) {
    if (is_valid_utf8(bytes)) return std::string(bytes);
    std::string out;
    // A replacement takes three bytes and may stand for a single one, so the result can outgrow
    // the input; the string grows further if 8 spare bytes are too few.
    out.reserve(bytes.size() + 8);
    std::size_t i = 0;
    while (i < bytes.size()) {
        std::size_t consumed;
        const std::size_t length = valid_sequence(bytes, i, consumed);
        if (length == 0) {
            out += replacement;
            i += consumed;
        } else {
            out.append(bytes.substr(i, length));
            i += length;
        }
    }
    return out;
}

}  // namespace oriel::text
