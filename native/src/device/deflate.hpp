#pragma once

#include <cstdint>

#include <cstddef>
#include <span>

namespace oriel::device {

// How many bytes the start of a zlib stream inflates to: the part of an
// image a board can have written from the blocks it acknowledged.
std::size_t inflated_size(std::span<const std::uint8_t> stream_start);

}  // namespace oriel::device
