#pragma once

#include "device/slip.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace oriel::device {

// The loaders' commands (0xD0 on: the flasher stub's only).
enum class Command : std::uint8_t {
    flash_begin = 0x02,
    flash_data = 0x03,
    flash_end = 0x04,
    mem_begin = 0x05,
    mem_end = 0x06,
    mem_data = 0x07,
    sync = 0x08,
    write_reg = 0x09,
    read_reg = 0x0A,
    spi_set_params = 0x0B,
    spi_attach = 0x0D,
    read_flash_slow = 0x0E,
    change_baudrate = 0x0F,
    flash_defl_begin = 0x10,
    flash_defl_data = 0x11,
    flash_defl_end = 0x12,
    spi_flash_md5 = 0x13,
    get_security_info = 0x14,
    erase_flash = 0xD0,
    erase_region = 0xD1,
    read_flash = 0xD2,
};

// The name Espressif's documentation gives the command: "FLASH_DEFL_DATA".
std::string_view command_name(Command command);

// The checksum of a data command: the block's bytes XORed, starting from 0xEF.
std::uint32_t data_checksum(std::span<const std::uint8_t> block);

// Appends one request as a SLIP frame: direction 0, command, data size, checksum, data.
void encode_request(Command command, std::span<const std::uint8_t> data, std::uint32_t checksum, Bytes& out);

// Appends `value` to `out` in little-endian order.
void put_u32(Bytes& out, std::uint32_t value);

struct Response {
    std::uint8_t command = 0;
    std::uint32_t value = 0;  // READ_REG's result
    Bytes data;               // what comes before the status bytes
    std::uint8_t status = 0;  // 0 is success
    std::uint8_t error = 0;   // the reason when status is not 0
};

// One frame read as a response whose status takes `status_bytes` bytes at its
// end. Nothing when the frame is no well-formed response: wrong direction, a
// size that disagrees with the frame, too short for its status.
std::optional<Response> parse_response(std::span<const std::uint8_t> frame, std::size_t status_bytes);

}  // namespace oriel::device
