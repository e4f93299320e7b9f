#include "device/slip.hpp"

namespace oriel::device {

namespace {

constexpr std::uint8_t frame_end = 0xC0;
constexpr std::uint8_t escape = 0xDB;
constexpr std::uint8_t escaped_end = 0xDC;
constexpr std::uint8_t escaped_escape = 0xDD;
// Frames waiting to be read; a reader that falls this far behind loses the newest.
constexpr std::size_t max_pending = 64;
// Text kept from between frames: the ROM's boot text fits many times. The
// first bytes are kept, not the last: a board that boots its app goes on
// printing past its ROM's banner, which tells how it started.
constexpr std::size_t max_outside = 1024;

}  // namespace

// The packet C0 01 DB goes out as C0 DB DC 01 DB DD C0, so a bare 0xC0 on the wire is always a
// boundary.
void slip_encode(std::span<const std::uint8_t> packet, Bytes& out) {
    out.push_back(frame_end);
    for (const std::uint8_t byte : packet) {
        if (byte == frame_end) {
            out.push_back(escape);
            out.push_back(escaped_end);
        } else if (byte == escape) {
            out.push_back(escape);
            out.push_back(escaped_escape);
        } else {
            out.push_back(byte);
        }
    }
    out.push_back(frame_end);
}

void SlipReader::feed(std::span<const std::uint8_t> bytes) {
    for (const std::uint8_t byte : bytes) {
        switch (state_) {
            case State::outside:
                if (byte == frame_end) {
                    state_ = State::inside;
                } else {
                    if (outside_.size() < max_outside) outside_ += static_cast<char>(byte);
                }
                break;
            case State::skipping:
                // A broken frame ends at the next 0xC0, which may also open the next frame.
                if (byte == frame_end) state_ = State::inside;
                break;
            case State::inside:
                if (byte == frame_end) {
                    // Two 0xC0 in a row: the second opens a frame, the first closed nothing.
                    if (!partial_.empty() && frames_.size() - first_unread_ < max_pending) {
                        frames_.push_back(std::move(partial_));
                    }
                    partial_.clear();
                } else if (byte == escape) {
                    state_ = State::escaped;
                } else if (partial_.size() < max_frame_) {
                    partial_.push_back(byte);
                } else {
                    partial_.clear();
                    state_ = State::skipping;
                }
                break;
            case State::escaped:
                if ((byte == escaped_end || byte == escaped_escape) && partial_.size() < max_frame_) {
                    partial_.push_back(byte == escaped_end ? frame_end : escape);
                    state_ = State::inside;
                } else {
                    partial_.clear();
                    state_ = byte == frame_end ? State::inside : State::skipping;
                }
                break;
        }
    }
}

std::optional<Bytes> SlipReader::next_frame() {
    if (first_unread_ == frames_.size()) return std::nullopt;
    // Advancing an index avoids shifting the queue for each frame; the slots are released once the
    // last one is read.
    Bytes frame = std::move(frames_[first_unread_++]);
    if (first_unread_ == frames_.size()) {
        frames_.clear();
        first_unread_ = 0;
    }
    return frame;
}

void SlipReader::clear() {
    state_ = State::outside;
    partial_.clear();
    frames_.clear();
    first_unread_ = 0;
}

}  // namespace oriel::device
