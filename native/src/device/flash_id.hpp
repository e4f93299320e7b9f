#pragma once

#include "device/chips.hpp"
#include "device/failure.hpp"
#include "device/loader.hpp"

#include <cstdint>
#include <expected>
#include <optional>

namespace oriel::device {

// The flash chip's 24-bit JEDEC id (manufacturer, memory type, capacity),
// asked with its command 0x9F through the chip's SPI controller: neither the
// ROM nor the stub has a command for it. After SPI_ATTACH; the registers it
// borrows are put back as they were. Nothing when the controller never
// finishes the command.
std::expected<std::optional<std::uint32_t>, Failure> read_flash_id(Loader& loader, const Chip& chip);

// The bytes the id's capacity byte names; nothing for a code that names no size.
std::optional<std::uint64_t> flash_size_from_id(std::uint32_t jedec_id);

}  // namespace oriel::device
