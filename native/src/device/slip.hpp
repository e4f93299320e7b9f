#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace oriel::device {

using Bytes = std::vector<std::uint8_t>;

// Appends `packet` to `out` as one SLIP frame: 0xC0, the escaped bytes, 0xC0.
void slip_encode(std::span<const std::uint8_t> packet, Bytes& out);

// Cuts a byte stream into SLIP frames. Whatever arrives outside a frame (the
// ROM's boot text, line noise) is dropped; so is a frame that grows past
// `max_frame` bytes or holds an escape the protocol does not know, and at most
// 64 frames wait to be read, so a babbling line cannot make it grow.
class SlipReader {
public:
    explicit SlipReader(std::size_t max_frame = 4096) : max_frame_(max_frame) {}

    void feed(std::span<const std::uint8_t> bytes);

    // The oldest complete frame, unescaped, if one has arrived.
    std::optional<Bytes> next_frame();

    // Forgets frames and partial frames, as after the line's input is discarded.
    void clear();

    // The first bytes that arrived outside any frame since forget_outside()
    // (a ROM's boot text), at most 1 KiB of them.
    const std::string& outside() const { return outside_; }
    void forget_outside() { outside_.clear(); }

private:
    enum class State { outside, inside, escaped, skipping };

    std::size_t max_frame_;
    State state_ = State::outside;
    Bytes partial_;
    std::vector<Bytes> frames_;
    std::size_t first_unread_ = 0;
    std::string outside_;
};

}  // namespace oriel::device
