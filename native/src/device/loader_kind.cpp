#include "device/loader_kind.hpp"

#include <algorithm>

namespace oriel::device {

namespace {

// GET_SECURITY_INFO is missing from the ESP32's ROM only, which the chip table tells apart.
constexpr std::array rom_commands = {Command::flash_begin,
                                     Command::flash_data,
                                     Command::flash_end,
                                     Command::mem_begin,
                                     Command::mem_end,
                                     Command::mem_data,
                                     Command::sync,
                                     Command::write_reg,
                                     Command::read_reg,
                                     Command::spi_set_params,
                                     Command::spi_attach,
                                     Command::read_flash_slow,
                                     Command::change_baudrate,
                                     Command::flash_defl_begin,
                                     Command::flash_defl_data,
                                     Command::flash_defl_end,
                                     Command::spi_flash_md5,
                                     Command::get_security_info};

constexpr std::array stub_commands = {
    Command::flash_begin,       Command::flash_data,      Command::flash_end,      Command::mem_begin,
    Command::mem_end,           Command::mem_data,        Command::sync,           Command::write_reg,
    Command::read_reg,          Command::spi_set_params,  Command::spi_attach,     Command::change_baudrate,
    Command::flash_defl_begin,  Command::flash_defl_data, Command::flash_defl_end, Command::spi_flash_md5,
    Command::get_security_info, Command::erase_flash,     Command::erase_region,   Command::read_flash};

int hex_value(std::uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

const LoaderKind rom_loader{.name = "ROM",
                            .status_bytes = 4,
                            .block_size = 0x400,
                            .baud_word_is_current = false,
                            .md5_form = Md5Form::hex_text,
                            .spi_attach_size = 8,
                            .erases_at_begin = true,
                            .commands = rom_commands};

const LoaderKind stub_loader{.name = "stub",
                             .status_bytes = 2,
                             .block_size = 0x4000,
                             .baud_word_is_current = true,
                             .md5_form = Md5Form::raw_bytes,
                             .spi_attach_size = 4,
                             .answers_before_writing = true,
                             .erases_at_begin = false,
                             .commands = stub_commands};

bool LoaderKind::has(Command command) const { return std::ranges::find(commands, command) != commands.end(); }

std::optional<std::array<unsigned char, 16>> md5_from_answer(const LoaderKind& kind,
                                                             std::span<const std::uint8_t> data) {
    std::array<unsigned char, 16> digest{};
    if (kind.md5_form == Md5Form::raw_bytes) {
        if (data.size() != digest.size()) return std::nullopt;
        std::ranges::copy(data.first(digest.size()), digest.begin());
        return digest;
    }
    if (data.size() != 2 * digest.size()) return std::nullopt;
    for (std::size_t i = 0; i < digest.size(); ++i) {
        const int high = hex_value(data[2 * i]);
        const int low = hex_value(data[2 * i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        digest[i] = static_cast<unsigned char>(high << 4 | low);
    }
    return digest;
}

}  // namespace oriel::device
