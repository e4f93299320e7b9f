#include "text/control_escape.hpp"

#include "text/hex.hpp"

namespace oriel::text {

namespace {

void put_hex(std::string& out, std::string_view lead, unsigned char byte) {
    out += lead;
    out += hex_number(byte, 2);
}

std::string escaped(std::string_view text, bool keep_line_feeds) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (keep_line_feeds && byte == '\n') {
            out += '\n';
        } else if (byte < 0x20 || byte == 0x7F) {
            put_hex(out, "\\x", byte);
        } else if (byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            put_hex(out, "\\u00", static_cast<unsigned char>(text[++i]));
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace

std::string escape_controls(std::string_view text) { return escaped(text, false); }

std::string escape_controls_but_line_feeds(std::string_view text) { return escaped(text, true); }

}  // namespace oriel::text
