#include "flashing/output_lines.hpp"

#include <cstdint>

namespace oriel::flashing {

namespace {
bool is_continuation(char byte) { return (static_cast<std::uint8_t>(byte) & 0xC0) == 0x80; }
}  // namespace

void OutputLines::keep(std::string_view part) {
    if (overflowed_) return;
    const std::size_t room = line_cap - pending_.size();
    if (part.size() <= room) {
        pending_.append(part);
        return;
    }
    pending_.append(part.substr(0, room));
    overflowed_ = true;
    // When the cut falls inside a character, drop its kept bytes too, so the
    // kept text stays valid UTF-8 and is still examined.
    if (is_continuation(part[room])) {
        while (!pending_.empty() && is_continuation(pending_.back())) pending_.pop_back();
        if (!pending_.empty() && static_cast<std::uint8_t>(pending_.back()) >= 0xC0) pending_.pop_back();
    }
}

}  // namespace oriel::flashing
