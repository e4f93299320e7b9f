#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

struct z_stream_s;

namespace oriel::device {

// Inflates a zlib stream block by block, as the board does with the blocks
// it receives, and counts the bytes: how much one block will make the board
// write (its timeout's measure) and how much the blocks so far amount to (how
// far an image got when the line went).
class InflateCounter {
public:
    InflateCounter();
    InflateCounter(const InflateCounter&) = delete;
    InflateCounter& operator=(const InflateCounter&) = delete;
    ~InflateCounter();

    // The bytes `block`, following every block added before it, inflates to.
    std::size_t add(std::span<const std::uint8_t> block);
    std::size_t total() const { return total_; }

private:
    std::unique_ptr<z_stream_s> stream_;
    std::size_t total_ = 0;
    bool ended_ = false;
};

}  // namespace oriel::device
