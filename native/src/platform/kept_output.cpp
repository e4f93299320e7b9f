/*
 * Bounds a stream to its first bytes and a sliding tail: append fills the head before the tail,
 * and text() trims the tail to its cap and joins the two.
 */
#include "platform/kept_output.hpp"

#include <algorithm>

namespace oriel::platform {

namespace {

bool is_continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

std::size_t sequence_length(char lead) {
    const auto byte = static_cast<unsigned char>(lead);
    if (byte >= 0xF0) return 4;
    if (byte >= 0xE0) return 3;
    if (byte >= 0xC0) return 2;
    return 1;
}

// How many bytes at the end of `head` belong to a character cut short.
std::size_t cut_character_at_end(std::string_view head) {
    // Steps back to the last lead byte: a head ending in E2 82 finds E2 two back, needing three
    // bytes, so 2 are cut.
    for (std::size_t back = 1; back <= std::min<std::size_t>(4, head.size()); ++back) {
        const char byte = head[head.size() - back];
        if (is_continuation(byte)) continue;
        return sequence_length(byte) > back ? back : 0;
    }
    return 0;
}

// How many continuation bytes open `tail`: the rest of a character cut short.
std::size_t cut_character_at_start(std::string_view tail) {
    std::size_t count = 0;
    while (count < std::min<std::size_t>(3, tail.size()) && is_continuation(tail[count])) ++count;
    return count;
}

}  // namespace

void KeptOutput::append(std::string_view bytes) {
    const std::size_t to_head = std::min(head_cap - head_.size(), bytes.size());
    head_.append(bytes.substr(0, to_head));
    bytes.remove_prefix(to_head);
    if (bytes.empty()) return;
    tail_.append(bytes);
    if (tail_.size() > 2 * tail_cap) {
        // A tail of 129 KiB loses its oldest 65 KiB here and keeps 64.
        const std::size_t excess = tail_.size() - tail_cap;
        tail_.erase(0, excess);
        dropped_ += excess;
    }
}

std::string KeptOutput::text() const {
    std::string_view head = head_;
    std::string_view tail = tail_;
    // Works on copies, as the stored tail may hold up to two caps: 100 KiB stored adds 36 KiB to
    // the count.
    std::uint64_t dropped = dropped_;
    if (tail.size() > tail_cap) {
        dropped += tail.size() - tail_cap;
        tail.remove_prefix(tail.size() - tail_cap);
    }
    // With nothing dropped, head and tail adjoin, so a character split between them is whole again
    // and must not be trimmed.
    if (dropped == 0) return head_ + tail_;

    const std::size_t head_cut = cut_character_at_end(head);
    const std::size_t tail_cut = cut_character_at_start(tail);
    head.remove_suffix(head_cut);
    tail.remove_prefix(tail_cut);
    return std::string(head) + left_out_marker(dropped + head_cut + tail_cut) + std::string(tail);
}

std::string left_out_marker(std::uint64_t count) {
    return "\n[... " + std::to_string(count) + " bytes left out ...]\n";
}

}  // namespace oriel::platform
