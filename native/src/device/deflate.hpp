#pragma once

#include "device/slip.hpp"

#include <cstddef>
#include <span>

namespace oriel::device {

// `bytes` as one zlib stream at the strongest level: the ROM inflates what
// FLASH_DEFL_DATA carries, and fewer bytes on the wire is the whole point.
Bytes zlib_stream(std::span<const std::uint8_t> bytes);

// How many bytes the start of a zlib stream inflates to: the part of an
// image a board can have written from the blocks it acknowledged.
std::size_t inflated_size(std::span<const std::uint8_t> stream_start);

}  // namespace oriel::device
