#pragma once

#include "device/failure.hpp"
#include "device/loader.hpp"

#include <cstdint>
#include <expected>
#include <functional>
#include <span>

namespace oriel::device {

// Takes each piece of a read as it arrives, in order; a failure (a file that
// cannot be written) ends the read with its detail.
using ReadPieces = std::function<std::expected<void, std::string>(std::span<const std::uint8_t> piece)>;

// `size` bytes of flash from `offset`, after SPI_ATTACH and SPI_SET_PARAMS:
// through the stub's READ_FLASH (packets it streams while the client
// acknowledges what came, then the MD5 of what it sent, which must be the
// MD5 of what came); through the ROM's READ_FLASH_SLOW, 64 bytes a request,
// then checked against the ROM's SPI_FLASH_MD5 of the range. digest_mismatch
// when the check fails; a stop ends the read within a slice.
std::expected<void, Failure> read_flash(Loader& loader, std::uint32_t offset, std::uint32_t size,
                                        const ReadPieces& take);

}  // namespace oriel::device
