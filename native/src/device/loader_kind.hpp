#pragma once

#include "device/packet.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace oriel::device {

// How SPI_FLASH_MD5 answers: 32 hexadecimal characters (the ROM) or the 16 bytes themselves (the stub).
enum class Md5Form { hex_text, raw_bytes };

// What the program on the other end of the line is: the chip's ROM loader or
// the flasher stub loaded into its RAM. The two speak the same frames and
// differ in these facts only; the Loader reads answers by its kind, and the
// request builders word requests by it.
struct LoaderKind {
    std::string_view name;                 // "ROM", "stub"
    std::size_t status_bytes = 4;          // at the end of every answer
    std::uint32_t block_size = 0x400;      // data bytes of one FLASH_DATA or FLASH_DEFL_DATA packet
    bool baud_word_is_current = false;     // CHANGE_BAUDRATE's second word: the current baud, else 0
    Md5Form md5_form = Md5Form::hex_text;  // SPI_FLASH_MD5's answer
    std::size_t spi_attach_size = 8;       // SPI_ATTACH's data: two words, or the stub's one
    bool answers_before_writing = false;   // a data block's answer comes before that block is on flash
    // FLASH_DEFL_BEGIN answers only once the image's sectors are erased (the
    // ROM); the stub erases as the blocks come.
    bool erases_at_begin = true;
    std::span<const Command> commands;  // what it answers

    bool has(Command command) const;
};

// Every ESP32-family ROM: 4 status bytes, 1 KiB blocks, hex digests, no erase or fast read.
extern const LoaderKind rom_loader;
// Espressif's flasher stub: 2 status bytes, 16 KiB blocks, raw digests, erase and read.
extern const LoaderKind stub_loader;

// The 16 bytes of an SPI_FLASH_MD5 answer's data in `kind`'s form; nothing
// when the data is not a digest of that form (hexadecimal in either case of letters).
std::optional<std::array<unsigned char, 16>> md5_from_answer(const LoaderKind& kind,
                                                             std::span<const std::uint8_t> data);

}  // namespace oriel::device
