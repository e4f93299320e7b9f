/*
 * Converts a stream of console bytes into printable text piece by piece. Each feed() joins the
 * bytes held back last time to the new ones and walks them character by character. A CR or an
 * incomplete character at the end of the piece goes back into the held bytes, so finish() must be
 * called after the last piece to get them out.
 */
#include "cli/console_text.hpp"

#include "text/control_escape.hpp"
#include "text/hex.hpp"
#include "text/utf8.hpp"

namespace oriel::cli {

namespace {

void put_hex(std::string& out, unsigned char byte) {
    out += "\\x";
    out += text::hex_number(byte, 2);
}

// The length a UTF-8 character that starts with `lead` has; 0 for a byte no character starts with.
std::size_t sequence_length(unsigned char lead) {
    // C0 and C1 could only start overlong forms, and F5 upward would lie beyond U+10FFFF, so they
    // get 0.
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

// Continuation bytes have the top bits 10, which is the range 0x80 to 0xBF.
bool continues(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

}  // namespace

std::string ConsoleText::feed(std::string_view bytes) {
    std::string data;
    data.reserve(held_.size() + bytes.size());
    data.append(held_).append(bytes);
    held_.clear();
    std::string out;
    std::size_t at = 0;
    while (at < data.size()) {
        const auto lead = static_cast<unsigned char>(data[at]);
        if (lead == '\r') {
            if (at + 1 == data.size()) {
                held_.assign(1, '\r');  // the LF that makes it a line end may be in the next piece
                break;
            }
            // A CR before an LF is dropped and the LF handled in the next round; a lone CR is
            // written out as hex.
            if (data[at + 1] != '\n') put_hex(out, lead);
            ++at;
            continue;
        }
        if (lead == '\n') {
            out.push_back('\n');
            ++at;
            continue;
        }
        const std::size_t length = sequence_length(lead);
        if (length == 0) {
            put_hex(out, lead);
            ++at;
            continue;
        }
        // The piece ends inside this character. E4 B8 is held until AD arrives and completes 中; E4
        // 41 can no longer become a character, so E4 is written out and 41 is read again as "A".
        if (at + length > data.size()) {
            bool so_far = true;
            for (std::size_t i = at + 1; i < data.size(); ++i) so_far = so_far && continues(data[i]);
            if (so_far) {
                held_ = data.substr(at);
                break;
            }
            put_hex(out, lead);
            ++at;
            continue;
        }
        const std::string_view character(data.data() + at, length);
        if (!text::is_valid_utf8(character)) {
            put_hex(out, lead);
            // Skips the lead byte alone, so the bytes after it get their own chance: E4 41 42
            // still shows "AB".
            ++at;
            continue;
        }
        out += text::escape_controls(character);
        at += length;
    }
    return out;
}

// No more bytes will complete what is held, so each byte is written out as hex.
std::string ConsoleText::finish() {
    std::string out;
    for (const char byte : held_) put_hex(out, static_cast<unsigned char>(byte));
    held_.clear();
    return out;
}

}  // namespace oriel::cli
