#include "text/display_width.hpp"

#include "text/utf8.hpp"

#include <iterator>

namespace oriel::text {

namespace {

struct Range {
    char32_t first;
    char32_t last;
};

// The blocks that matter for this program's texts: CJK, Hangul, full-width
// forms and the emoji of warnings; not a full East Asian Width table.
constexpr Range wide[] = {
    {0x1100, 0x115F}, {0x2E80, 0x303E},   {0x3041, 0x33FF},   {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},
    {0xA000, 0xA4CF}, {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},   {0xFE30, 0xFE4F},   {0xFF00, 0xFF60},
    {0xFFE0, 0xFFE6}, {0x1F300, 0x1F64F}, {0x1F900, 0x1F9FF}, {0x20000, 0x3FFFD},
};

bool in(const Range* begin, const Range* end, char32_t code_point) {
    for (const Range* range = begin; range != end; ++range) {
        if (code_point >= range->first && code_point <= range->last) return true;
    }
    return false;
}

// One code point from the start of valid UTF-8; `length` gets its byte count.
char32_t decode(std::string_view utf8, std::size_t& length) {
    const auto lead = static_cast<unsigned char>(utf8[0]);
    length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    if (length > utf8.size()) length = utf8.size();
    char32_t code_point = length == 1 ? lead : lead & (0x3F >> (length - 1));
    for (std::size_t i = 1; i < length; ++i)
        code_point = (code_point << 6) | (static_cast<unsigned char>(utf8[i]) & 0x3F);
    return code_point;
}

}  // namespace

int display_width(char32_t code_point) {
    if (code_point < 0x20 || (code_point >= 0x7F && code_point < 0xA0)) return 0;
    if ((code_point >= 0x0300 && code_point <= 0x036F) || code_point == 0x200B || code_point == 0xFE0F) return 0;
    return in(std::begin(wide), std::end(wide), code_point) ? 2 : 1;
}

std::size_t display_columns(std::string_view utf8) {
    std::size_t columns = 0;
    for (std::size_t at = 0; at < utf8.size();)
        columns += static_cast<std::size_t>(display_width(next_code_point(utf8, at)));
    return columns;
}

std::string fit_to_columns(std::string_view utf8, std::size_t columns) {
    const std::string valid = utf8_lossy(utf8);
    std::string out;
    std::size_t used = 0;
    for (std::size_t at = 0; at < valid.size();) {
        std::size_t length = 0;
        const char32_t code_point = decode(std::string_view(valid).substr(at), length);
        const bool space = code_point == '\n' || code_point == '\r' || code_point == '\t';
        const auto width = static_cast<std::size_t>(space ? 1 : display_width(code_point));
        if (used + width > columns) break;
        const bool control = code_point < 0x20 || (code_point >= 0x7F && code_point < 0xA0);
        if (space) {
            out += ' ';
        } else if (!control) {  // a control byte could steer the terminal
            out.append(valid, at, length);
        }
        used += width;
        at += length;
    }
    return out;
}

}  // namespace oriel::text
