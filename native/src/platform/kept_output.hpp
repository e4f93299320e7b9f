#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace oriel::platform {

// What a child wrote to one stream, bounded: its first and its last bytes.
// A tool's actual error is usually the last thing it prints, after any amount
// of log lines, so keeping only the beginning would lose exactly that.
class KeptOutput {
public:
    static constexpr std::size_t head_cap = std::size_t{64} * 1024;
    static constexpr std::size_t tail_cap = std::size_t{64} * 1024;

    void append(std::string_view bytes);

    // The head, then, when bytes were dropped between them, a line saying how
    // many, then the tail. The cuts fall between whole UTF-8 characters.
    std::string text() const;

    bool empty() const { return head_.empty(); }

private:
    std::string head_;
    // Grows up to twice the cap before its front is dropped, so that appending
    // stays linear however much is written.
    std::string tail_;
    std::uint64_t dropped_ = 0;
};

// The line that stands for `count` bytes left out between head and tail.
std::string left_out_marker(std::uint64_t count);

}  // namespace oriel::platform
