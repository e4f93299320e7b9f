/*
 * Builds the requests a loader is sent, each with its command, data words, checksum where needed
 * and the time to wait for an answer. Nothing is sent here: the functions only return values, and
 * they keep no state between calls. Shared helpers lay out words, data packets and begin requests,
 * so that the plain and the compressed flash commands stay alike. Waits grow with the number of
 * bytes the chip must erase, write or digest.
 */
#include "device/commands.hpp"

#include <algorithm>
#include <initializer_list>

namespace oriel::device {

namespace {

// Kept at 64 bits so that the products in per_mebibyte don't overflow for large flash sizes.
constexpr std::uint64_t mebibyte = std::uint64_t{1024} * 1024;
// esptool waits this long for a whole-chip erase; the largest chips take about as much.
constexpr milliseconds chip_erase_timeout{120000};

// Multiplies before dividing, so parts of a mebibyte count: 4096 bytes at 30000 ms per MiB come to
// 117 ms. A result shorter than default_timeout is raised to it, so zero bytes still get a usable
// wait.
milliseconds per_mebibyte(milliseconds per_mib, std::uint64_t bytes) {
    const auto scaled = milliseconds{static_cast<milliseconds::rep>(per_mib.count() * bytes / mebibyte)};
    return std::max(default_timeout, scaled);
}

Bytes words(std::initializer_list<std::uint32_t> values) {
    Bytes data;
    data.reserve(values.size() * 4);
    for (const std::uint32_t value : values) put_u32(data, value);
    return data;
}

// A data packet: size, sequence, two zero words, then the block; the checksum covers the block alone.
Request data_packet(Command command, std::span<const std::uint8_t> block, std::uint32_t sequence,
                    milliseconds timeout) {
    // The first word counts the block alone, not these 16 bytes: a block of 1024 bytes makes 1040
    // bytes of data.
    Bytes data = words({static_cast<std::uint32_t>(block.size()), sequence, 0, 0});
    data.insert(data.end(), block.begin(), block.end());
    return {.command = command, .data = std::move(data), .checksum = data_checksum(block), .timeout = timeout};
}

// Tells the ROM by the address of kind, so callers must pass rom_loader itself and not a copy. An
// ESP32-S3 then gets five words, 20 bytes; an ESP32, or any other loader, gets four.
Request begin(Command command, const Chip& chip, const LoaderKind& kind, std::uint32_t size, std::uint32_t blocks,
              std::uint32_t block_size, std::uint32_t offset) {
    Bytes data = words({size, blocks, block_size, offset});
    // Not an encrypted write; the stub checks the data's length and wants no such word.
    if (chip.begin_takes_encrypted_flag && &kind == &rom_loader) put_u32(data, 0);
    // The wait allows for erasing size bytes before the answer comes: 2 MiB gives 60000 ms.
    return {.command = command, .data = std::move(data), .timeout = erase_timeout(size)};
}

}  // namespace

milliseconds erase_timeout(std::uint64_t bytes) { return per_mebibyte(milliseconds{30000}, bytes); }
milliseconds write_timeout(std::uint64_t bytes) { return per_mebibyte(milliseconds{40000}, bytes); }
milliseconds digest_timeout(std::uint64_t bytes) { return per_mebibyte(milliseconds{8000}, bytes); }

namespace request {

Request sync() {
    // Always 36 bytes, four fixed ones and then 32 times 0x55, a byte whose bits alternate on the
    // line.
    Bytes data = {0x07, 0x07, 0x12, 0x20};
    data.insert(data.end(), 32, 0x55);
    return {.command = Command::sync, .data = std::move(data)};
}

Request read_reg(std::uint32_t address) { return {.command = Command::read_reg, .data = words({address})}; }

Request write_reg(std::uint32_t address, std::uint32_t value, std::uint32_t mask, std::uint32_t delay_us) {
    return {.command = Command::write_reg, .data = words({address, value, mask, delay_us})};
}

Request mem_begin(std::uint32_t size, std::uint32_t blocks, std::uint32_t block_size, std::uint32_t address) {
    return {.command = Command::mem_begin, .data = words({size, blocks, block_size, address})};
}

Request mem_data(std::span<const std::uint8_t> block, std::uint32_t sequence) {
    // Blocks for RAM need no flash write, so the default wait does, unlike in flash_data.
    return data_packet(Command::mem_data, block, sequence, default_timeout);
}

Request mem_end(std::uint32_t entry) {
    // The first word says whether there is nothing to run. Entry 0 sends {1, 0}, and the loader
    // stays; any other entry sends 0 and the address to jump to.
    return {.command = Command::mem_end, .data = words({entry == 0 ? 1U : 0U, entry})};
}

Request flash_begin(const Chip& chip, const LoaderKind& kind, std::uint32_t erase_size, std::uint32_t blocks,
                    std::uint32_t block_size, std::uint32_t offset) {
    return begin(Command::flash_begin, chip, kind, erase_size, blocks, block_size, offset);
}

Request flash_data(std::span<const std::uint8_t> block, std::uint32_t sequence) {
    return data_packet(Command::flash_data, block, sequence, write_timeout(block.size()));
}

// The word is the reverse of the argument: 0 asks for a reboot, 1 keeps the loader running.
Request flash_end(bool reboot) { return {.command = Command::flash_end, .data = words({reboot ? 0U : 1U})}; }

Request flash_defl_begin(const Chip& chip, const LoaderKind& kind, std::uint32_t size, std::uint32_t blocks,
                         std::uint32_t block_size, std::uint32_t offset) {
    return begin(Command::flash_defl_begin, chip, kind, size, blocks, block_size, offset);
}

// The wait follows the inflated size, because that is what gets written: a 16 KiB block that
// inflates to 1 MiB is given 40000 ms, where its own size would give 625.
Request flash_defl_data(std::span<const std::uint8_t> block, std::uint32_t sequence, std::uint64_t inflated) {
    return data_packet(Command::flash_defl_data, block, sequence, write_timeout(inflated));
}

Request flash_defl_end(bool reboot) { return {.command = Command::flash_defl_end, .data = words({reboot ? 0U : 1U})}; }

Request spi_attach(const LoaderKind& kind) {
    // The data is all zeros; only its length depends on the loader.
    return {.command = Command::spi_attach, .data = Bytes(kind.spi_attach_size, 0)};
}

Request spi_set_params(std::uint32_t total_size) {
    // Flash id 0, the size, 64 KiB blocks, 4 KiB sectors, 256-byte pages, every status bit.
    return {.command = Command::spi_set_params, .data = words({0, total_size, 64 * 1024, 4 * 1024, 256, 0xFFFF})};
}

// The second word is the current rate only for a loader whose kind asks for it; the others get 0.
Request change_baudrate(const LoaderKind& kind, std::uint32_t new_baud, std::uint32_t current_baud) {
    return {.command = Command::change_baudrate,
            .data = words({new_baud, kind.baud_word_is_current ? current_baud : 0U})};
}

Request spi_flash_md5(std::uint32_t offset, std::uint32_t size) {
    // Digesting takes time in proportion to the region: 16 MiB gives 128000 ms.
    return {.command = Command::spi_flash_md5, .data = words({offset, size, 0, 0}), .timeout = digest_timeout(size)};
}

Request get_security_info() { return {.command = Command::get_security_info}; }

// Carries no size to scale a wait by, hence the fixed one.
Request erase_flash() { return {.command = Command::erase_flash, .timeout = chip_erase_timeout}; }

Request erase_region(std::uint32_t offset, std::uint32_t size) {
    return {.command = Command::erase_region, .data = words({offset, size}), .timeout = erase_timeout(size)};
}

Request read_flash(std::uint32_t offset, std::uint32_t size, std::uint32_t packet_size, std::uint32_t in_flight) {
    // Answered at once; the data follows in packets of its own.
    return {.command = Command::read_flash, .data = words({offset, size, packet_size, in_flight})};
}

Request read_flash_slow(std::uint32_t offset, std::uint32_t size) {
    return {.command = Command::read_flash_slow, .data = words({offset, size})};
}

}  // namespace request

}  // namespace oriel::device
