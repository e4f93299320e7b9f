#include "flashing/espflash/output_lines.hpp"

#include "text/utf8.hpp"

namespace oriel::flashing::espflash {

void OutputLines::keep(std::string_view part) {
    if (overflowed_) return;
    const std::size_t room = line_cap - pending_.size();
    if (part.size() <= room) {
        pending_.append(part);
        return;
    }
    overflowed_ = true;
    // When the cut falls inside a character, drop its kept bytes too, so the
    // kept text stays valid UTF-8 and is still examined. The byte after the
    // cut tells.
    pending_.append(part.substr(0, room + 1));
    pending_.resize(text::whole_characters(pending_, pending_.size() - 1));
}

}  // namespace oriel::flashing::espflash
