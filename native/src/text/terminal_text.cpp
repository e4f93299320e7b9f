#include "text/terminal_text.hpp"

#include <cstdint>

namespace oriel::text {

namespace {

constexpr char escape = '\x1b';
constexpr char bell = '\x07';

bool in_range(char c, unsigned low, unsigned high) {
    const auto byte = static_cast<std::uint8_t>(c);
    return byte >= low && byte <= high;
}

// The length of the escape sequence at bytes[at] (which is ESC), by the
// shapes of ECMA-48: control sequences (ESC [ … final), strings ended by BEL
// or ESC \ (ESC ] title, ESC P …), and ESC with intermediates and one final.
std::size_t sequence_length(std::string_view bytes, std::size_t at) {
    std::size_t i = at + 1;
    if (i == bytes.size()) return i - at;
    const char kind = bytes[i++];
    if (kind == '[') {
        while (i < bytes.size() && !in_range(bytes[i], 0x40, 0x7E)) ++i;
        return std::min(i + 1, bytes.size()) - at;
    }
    if (kind == ']' || kind == 'P' || kind == 'X' || kind == '^' || kind == '_') {
        for (; i < bytes.size(); ++i) {
            if (bytes[i] == bell) return i + 1 - at;
            if (bytes[i] == escape && i + 1 < bytes.size() && bytes[i + 1] == '\\') return i + 2 - at;
        }
        return i - at;
    }
    if (in_range(kind, 0x20, 0x2F)) {
        while (i < bytes.size() && in_range(bytes[i], 0x20, 0x2F)) ++i;
        return std::min(i + 1, bytes.size()) - at;
    }
    return i - at;
}

// The state a line was left in: the text after its last carriage return
// (one just before the line feed ends the line, as "\r\n" does). Empty when
// the last redraw cleared it.
std::string_view last_state(std::string_view line, bool& redrawn) {
    if (line.ends_with('\r')) line.remove_suffix(1);
    const auto cut = line.rfind('\r');
    redrawn = cut != std::string_view::npos;
    return redrawn ? line.substr(cut + 1) : line;
}

}  // namespace

std::string without_escapes(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t at = 0;
    while (at < bytes.size()) {
        const auto next = bytes.find(escape, at);
        if (next == std::string_view::npos) {
            out.append(bytes.substr(at));
            break;
        }
        out.append(bytes.substr(at, next - at));
        at = next + sequence_length(bytes, next);
    }
    return out;
}

std::string settled_terminal_text(std::string_view bytes) {
    // Lines are cut before the sequences go: a redraw that clears its line
    // ("\r" ESC "[2K") must not pass for a "\r\n" line end.
    std::string out;
    out.reserve(bytes.size());
    while (!bytes.empty()) {
        const auto end = bytes.find('\n');
        const bool has_end = end != std::string_view::npos;
        bool redrawn = false;
        const auto state = without_escapes(last_state(bytes.substr(0, has_end ? end : bytes.size()), redrawn));
        if (!(redrawn && state.empty())) {
            out.append(state);
            if (has_end) out += '\n';
        }
        bytes.remove_prefix(has_end ? end + 1 : bytes.size());
    }
    return out;
}

}  // namespace oriel::text
