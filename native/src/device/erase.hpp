#pragma once

#include "device/chips.hpp"
#include "device/failure.hpp"
#include "device/loader.hpp"

#include <cstdint>
#include <expected>

namespace oriel::device {

// Every sector of a `flash_size`-byte flash set to 0xFF, after SPI_ATTACH and
// SPI_SET_PARAMS: the stub's ERASE_FLASH; a ROM has no such command and
// erases what a FLASH_BEGIN names before it takes any data, so there one
// begin names the whole flash. A stop ends the wait at once.
std::expected<void, Failure> erase_whole_flash(Loader& loader, const Chip& chip, std::uint32_t flash_size);

}  // namespace oriel::device
