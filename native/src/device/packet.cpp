#include "device/packet.hpp"

namespace oriel::device {

namespace {

constexpr std::size_t header_size = 8;
constexpr std::uint8_t request_direction = 0x00;
constexpr std::uint8_t response_direction = 0x01;

// Little-endian: 78 56 34 12 gives 0x12345678. The span must hold at least four bytes.
std::uint32_t get_u32(std::span<const std::uint8_t> bytes) {
    return std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 | std::uint32_t{bytes[2]} << 16 |
           std::uint32_t{bytes[3]} << 24;
}

}  // namespace

std::string_view command_name(Command command) {
    switch (command) {
        case Command::flash_begin: return "FLASH_BEGIN";
        case Command::flash_data: return "FLASH_DATA";
        case Command::flash_end: return "FLASH_END";
        case Command::mem_begin: return "MEM_BEGIN";
        case Command::mem_end: return "MEM_END";
        case Command::mem_data: return "MEM_DATA";
        case Command::sync: return "SYNC";
        case Command::write_reg: return "WRITE_REG";
        case Command::read_reg: return "READ_REG";
        case Command::spi_set_params: return "SPI_SET_PARAMS";
        case Command::spi_attach: return "SPI_ATTACH";
        case Command::read_flash_slow: return "READ_FLASH_SLOW";
        case Command::change_baudrate: return "CHANGE_BAUDRATE";
        case Command::flash_defl_begin: return "FLASH_DEFL_BEGIN";
        case Command::flash_defl_data: return "FLASH_DEFL_DATA";
        case Command::flash_defl_end: return "FLASH_DEFL_END";
        case Command::spi_flash_md5: return "SPI_FLASH_MD5";
        case Command::get_security_info: return "GET_SECURITY_INFO";
        case Command::erase_flash: return "ERASE_FLASH";
        case Command::erase_region: return "ERASE_REGION";
        case Command::read_flash: return "READ_FLASH";
    }
    return "?";
}

std::uint32_t data_checksum(std::span<const std::uint8_t> block) {
    std::uint8_t sum = 0xEF;
    for (const std::uint8_t byte : block) sum ^= byte;
    return sum;
}

void put_u32(Bytes& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

void encode_request(Command command, std::span<const std::uint8_t> data, std::uint32_t checksum, Bytes& out) {
    Bytes packet;
    packet.reserve(header_size + data.size());
    packet.push_back(request_direction);
    packet.push_back(static_cast<std::uint8_t>(command));
    // Low byte first: 1040 data bytes (0x0410) are sent as 10 04. The field has 16 bits, so data
    // has to stay below 64 KiB.
    packet.push_back(static_cast<std::uint8_t>(data.size()));
    packet.push_back(static_cast<std::uint8_t>(data.size() >> 8));
    put_u32(packet, checksum);
    packet.insert(packet.end(), data.begin(), data.end());
    slip_encode(packet, out);
}

std::optional<Response> parse_response(std::span<const std::uint8_t> frame, std::size_t status_bytes) {
    if (frame.size() < header_size || frame[0] != response_direction) return std::nullopt;
    const std::size_t size = std::size_t{frame[2]} | std::size_t{frame[3]} << 8;
    // These checks come before any slicing: they keep size - status_bytes from wrapping below zero
    // and guarantee the two status bytes read further down.
    if (frame.size() != header_size + size || size < status_bytes || status_bytes < 2) return std::nullopt;
    const auto body = frame.subspan(header_size);
    // With a body of 36 bytes and 4 status bytes, the data is bytes 0 to 31 and the status starts
    // at byte 32.
    const auto status = body.subspan(size - status_bytes);
    Response response;
    response.command = frame[1];
    response.value = get_u32(frame.subspan(4, 4));
    response.data.assign(body.begin(), body.begin() + static_cast<std::ptrdiff_t>(size - status_bytes));
    response.status = status[0];
    response.error = status[1];
    return response;
}

}  // namespace oriel::device
