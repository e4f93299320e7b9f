#pragma once

#include "device/chips.hpp"
#include "device/loader_kind.hpp"
#include "device/packet.hpp"

#include <chrono>
#include <cstdint>
#include <span>

namespace oriel::device {

using std::chrono::milliseconds;

// The answer time of any command that does no flash work.
inline constexpr milliseconds default_timeout{3000};

// One request, ready for the line: its command, its data, the checksum that
// data commands carry, and how long its answer may take.
struct Request {
    Command command = Command::sync;
    Bytes data = {};
    std::uint32_t checksum = 0;
    milliseconds timeout = default_timeout;
};

// The time for the flash work a command asks for: per MiB, never under the default.
milliseconds erase_timeout(std::uint64_t bytes);   // 30 s per MiB erased
milliseconds write_timeout(std::uint64_t bytes);   // 40 s per MiB written
milliseconds digest_timeout(std::uint64_t bytes);  // 8 s per MiB read for a digest

// One builder per request, each owning its data's layout and its timeout.
// Where a loader kind or a chip changes a request, the builder takes it.
namespace request {

Request sync();
Request read_reg(std::uint32_t address);
Request write_reg(std::uint32_t address, std::uint32_t value, std::uint32_t mask = 0xFFFFFFFF,
                  std::uint32_t delay_us = 0);

// Loading code into RAM: `size` bytes at `address` in `blocks` packets of `block_size`.
Request mem_begin(std::uint32_t size, std::uint32_t blocks, std::uint32_t block_size, std::uint32_t address);
Request mem_data(std::span<const std::uint8_t> block, std::uint32_t sequence);
// Runs the loaded code from `entry`; 0 for no entry leaves the ROM in charge.
Request mem_end(std::uint32_t entry);

// Uncompressed writes: the ROM erases `erase_size` bytes from `offset` as it
// answers, so the begin's timeout grows with them. The ESP32's ROM takes no
// encryption word; every later chip's does, the stub never.
Request flash_begin(const Chip& chip, const LoaderKind& kind, std::uint32_t erase_size, std::uint32_t blocks,
                    std::uint32_t block_size, std::uint32_t offset);
Request flash_data(std::span<const std::uint8_t> block, std::uint32_t sequence);
Request flash_end(bool reboot);

// Compressed writes: `size` is the image's uncompressed size, the blocks carry
// its zlib stream; a block's timeout follows what that block inflates to.
Request flash_defl_begin(const Chip& chip, const LoaderKind& kind, std::uint32_t size, std::uint32_t blocks,
                         std::uint32_t block_size, std::uint32_t offset);
Request flash_defl_data(std::span<const std::uint8_t> block, std::uint32_t sequence, std::uint64_t inflated);
Request flash_defl_end(bool reboot);

// The default SPI pins; the ROM wants two words, the stub one.
Request spi_attach(const LoaderKind& kind);
// The flash chip's geometry: `total_size` bytes in 64 KiB blocks, 4 KiB sectors, 256-byte pages.
Request spi_set_params(std::uint32_t total_size);
// The answer comes at `current_baud`; the ROM wants 0 for it.
Request change_baudrate(const LoaderKind& kind, std::uint32_t new_baud, std::uint32_t current_baud);
Request spi_flash_md5(std::uint32_t offset, std::uint32_t size);
Request get_security_info();

// The stub's own: the whole chip, a 4 KiB-aligned region, and the fast read
// (`packet_size` bytes per packet, `in_flight` packets ahead of the host's acknowledgements).
Request erase_flash();
Request erase_region(std::uint32_t offset, std::uint32_t size);
Request read_flash(std::uint32_t offset, std::uint32_t size, std::uint32_t packet_size, std::uint32_t in_flight);
// The ROM's read, at most 64 bytes a request.
Request read_flash_slow(std::uint32_t offset, std::uint32_t size);

}  // namespace request

}  // namespace oriel::device
