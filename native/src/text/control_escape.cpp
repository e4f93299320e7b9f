#include "text/control_escape.hpp"

#include "text/hex.hpp"
#include "text/utf8.hpp"

namespace oriel::text {

namespace {

constexpr std::string_view replacement_character = "\xEF\xBF\xBD";

void put_hex(std::string& out, std::string_view lead, unsigned char byte) {
    out += lead;
    out += hex_number(byte, 2);
}

std::string escaped(std::string_view text, bool keep_line_feeds) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t start = at;
        const char32_t code = next_code_point(text, at);
        const std::string_view piece = text.substr(start, at - start);
        if (code == U'\uFFFD' && piece != replacement_character) {
            // Bytes of no character: a terminal would take a lone 0x9B for a CSI.
            for (const char byte : piece) put_hex(out, "\\x", static_cast<unsigned char>(byte));
        } else if (keep_line_feeds && code == U'\n') {
            out += '\n';
        } else if (code < 0x20 || code == 0x7F) {
            put_hex(out, "\\x", static_cast<unsigned char>(code));
        } else if (code >= 0x80 && code <= 0x9F) {
            put_hex(out, "\\u00", static_cast<unsigned char>(code));
        } else {
            out += piece;
        }
    }
    return out;
}

}  // namespace

std::string escape_controls(std::string_view text) { return escaped(text, false); }

std::string escape_controls_but_line_feeds(std::string_view text) { return escaped(text, true); }

}  // namespace oriel::text
