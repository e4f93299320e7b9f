/*
 * Checks the requests for a chip's loader as plain values, without a line to send them on. One
 * table compares the command, data, checksum and timeout of each built request with values written
 * out by hand. The other tests pin the timeout functions behind those requests, the differences
 * between the ROM loader and the stub, and the reading of an MD5 answer. The loader kind runs
 * through all of them: it decides the length of some requests, which commands exist and which form
 * a digest has.
 */
#include "device/chips.hpp"
#include "device/commands.hpp"
#include "device/loader_kind.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace oriel::device {
namespace {

using namespace std::chrono_literals;

// Rows state their data as 32-bit values in order; how a value becomes four bytes is left to
// put_u32.
Bytes words(std::initializer_list<std::uint32_t> values) {
    Bytes data;
    for (const std::uint32_t value : values) put_u32(data, value);
    return data;
}

// The head is taken by value, so it can grow and be returned while the caller's block stays as it
// was for the next row.
Bytes joined(Bytes head, const Bytes& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

// A new builder needs a row here with all four results written out. An expected timeout worked out
// by the same function as the builder's would hide a wrong rate.
TEST(RequestBuilders, EachLaysOutItsDataAndOwnsItsTimeout) {
    const Chip& esp32 = *chip_by_name("esp32");
    const Chip& esp32c6 = *chip_by_name("esp32c6");
    const Bytes block = {0x01, 0x02, 0x04, 0xEF};  // XOR with the seed 0xEF: 0x07 ^ 0xEF ^ 0xEF
    const std::uint32_t mib = 1024 * 1024;
    Bytes sync_data = {0x07, 0x07, 0x12, 0x20};
    // Four fixed bytes and then 32 times 0x55 make 36 bytes of SYNC data.
    sync_data.insert(sync_data.end(), 32, 0x55);

    struct Case {
        const char* what;
        Request built;
        Command command;
        Bytes data;
        // The checksum covers the block alone, not the four words in front of it. In the MEM_DATA
        // row the block gives 0x07; with the header's 4 and 3 mixed in it would come to 0.
        // Requests that carry no block expect 0.
        std::uint32_t checksum;
        // Timeouts follow the work the board has to do, not the size of the request. Erasing 2 MiB
        // gives 60 s although FLASH_BEGIN is only a few words long, and FLASH_DEFL_DATA goes by
        // the 1.5 MiB its four bytes stand for.
        std::chrono::milliseconds timeout;
    };
    // The rows for the two BEGIN commands come in variants because their length depends on both
    // chip and loader. A fifth word, for encryption, is expected only from the ROM of a chip later
    // than the ESP32; the stub gets four words on the ESP32-C6 too. A word too many or too few
    // would not match what the receiver reads.
    const std::vector<Case> cases = {
        {"SYNC", request::sync(), Command::sync, sync_data, 0, 3s},
        {"READ_REG", request::read_reg(0x40001000), Command::read_reg, words({0x40001000}), 0, 3s},
        {"WRITE_REG, every bit, no delay", request::write_reg(0x60008090, 7), Command::write_reg,
         words({0x60008090, 7, 0xFFFFFFFF, 0}), 0, 3s},
        {"MEM_BEGIN", request::mem_begin(0x2000, 2, 0x1800, 0x40380000), Command::mem_begin,
         words({0x2000, 2, 0x1800, 0x40380000}), 0, 3s},
        {"MEM_DATA", request::mem_data(block, 3), Command::mem_data, joined(words({4, 3, 0, 0}), block), 0x07, 3s},
        {"MEM_END with an entry runs it", request::mem_end(0x4038C000), Command::mem_end, words({0, 0x4038C000}), 0,
         3s},
        {"MEM_END without one stays", request::mem_end(0), Command::mem_end, words({1, 0}), 0, 3s},
        {"FLASH_BEGIN on the ESP32: four words", request::flash_begin(esp32, rom_loader, 2 * mib, 2048, 0x400, 0x10000),
         Command::flash_begin, words({2 * mib, 2048, 0x400, 0x10000}), 0, 60s},
        {"FLASH_BEGIN later: the encryption word", request::flash_begin(esp32c6, rom_loader, 0x1000, 4, 0x400, 0),
         Command::flash_begin, words({0x1000, 4, 0x400, 0, 0}), 0, 3s},
        {"FLASH_BEGIN to the stub: never the encryption word",
         request::flash_begin(esp32c6, stub_loader, 0x1000, 1, 0x4000, 0), Command::flash_begin,
         words({0x1000, 1, 0x4000, 0}), 0, 3s},
        {"FLASH_DATA: the block's own time", request::flash_data(block, 9), Command::flash_data,
         joined(words({4, 9, 0, 0}), block), 0x07, 3s},
        {"FLASH_END rebooting", request::flash_end(true), Command::flash_end, words({0}), 0, 3s},
        {"FLASH_END staying", request::flash_end(false), Command::flash_end, words({1}), 0, 3s},
        {"FLASH_DEFL_BEGIN erases the uncompressed size",
         request::flash_defl_begin(esp32, rom_loader, 4 * mib, 300, 0x4000, 0), Command::flash_defl_begin,
         words({4 * mib, 300, 0x4000, 0}), 0, 120s},
        {"FLASH_DEFL_BEGIN to the stub: four words on any chip",
         request::flash_defl_begin(esp32c6, stub_loader, 5000, 1, 0x4000, 0x10000), Command::flash_defl_begin,
         words({5000, 1, 0x4000, 0x10000}), 0, 3s},
        {"FLASH_DEFL_DATA: what this block inflates to", request::flash_defl_data(block, 2, 3 * mib / 2),
         Command::flash_defl_data, joined(words({4, 2, 0, 0}), block), 0x07, 60s},
        {"FLASH_DEFL_END rebooting", request::flash_defl_end(true), Command::flash_defl_end, words({0}), 0, 3s},
        {"SPI_ATTACH to the ROM", request::spi_attach(rom_loader), Command::spi_attach, Bytes(8, 0), 0, 3s},
        {"SPI_ATTACH to the stub", request::spi_attach(stub_loader), Command::spi_attach, Bytes(4, 0), 0, 3s},
        {"SPI_SET_PARAMS", request::spi_set_params(8 * mib), Command::spi_set_params,
         words({0, 8 * mib, 0x10000, 0x1000, 0x100, 0xFFFF}), 0, 3s},
        {"CHANGE_BAUDRATE to the ROM: no old rate", request::change_baudrate(rom_loader, 921600, 115200),
         Command::change_baudrate, words({921600, 0}), 0, 3s},
        {"CHANGE_BAUDRATE to the stub: the old rate", request::change_baudrate(stub_loader, 921600, 115200),
         Command::change_baudrate, words({921600, 115200}), 0, 3s},
        {"SPI_FLASH_MD5", request::spi_flash_md5(0x10000, 2 * mib), Command::spi_flash_md5,
         words({0x10000, 2 * mib, 0, 0}), 0, 16s},
        {"GET_SECURITY_INFO", request::get_security_info(), Command::get_security_info, {}, 0, 3s},
        {"ERASE_FLASH: the whole chip's time", request::erase_flash(), Command::erase_flash, {}, 0, 120s},
        {"ERASE_REGION", request::erase_region(0x9000, 2 * mib), Command::erase_region, words({0x9000, 2 * mib}), 0,
         60s},
        {"READ_FLASH", request::read_flash(0, 4 * mib, 0x1000, 64), Command::read_flash,
         words({0, 4 * mib, 0x1000, 64}), 0, 3s},
        {"READ_FLASH_SLOW", request::read_flash_slow(0x1000, 64), Command::read_flash_slow, words({0x1000, 64}), 0, 3s},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.built.command, c.command) << c.what;
        EXPECT_EQ(c.built.data, c.data) << c.what;
        EXPECT_EQ(c.built.checksum, c.checksum) << c.what;
        EXPECT_EQ(c.built.timeout, c.timeout) << c.what;
    }
}

TEST(RequestBuilders, TimeoutsGrowWithTheWorkAndNeverFallBelowTheDefault) {
    // At the rate of the next line, 30 s for each MiB, 4096 bytes would get about 0.12 s, so the
    // default of 3 s applies instead.
    EXPECT_EQ(erase_timeout(4096), default_timeout);
    EXPECT_EQ(erase_timeout(4 * 1024 * 1024), 120s);
    // Writing is given 40 s for each MiB, more than the 30 s for erasing, while the digest below
    // needs only 8 s for each: 2 * 8 = 16.
    EXPECT_EQ(write_timeout(1024 * 1024), 40s);
    EXPECT_EQ(digest_timeout(2 * 1024 * 1024), 16s);
    // A highly compressible block makes the board write far more than it carries.
    const Bytes tiny(16, 0);
    // 16 MiB * 40 s = 640 s, for a block of only 16 bytes.
    EXPECT_EQ(request::flash_defl_data(tiny, 0, 16 * 1024 * 1024).timeout, 640s);
}

TEST(LoaderKinds, RomAndStubDifferInTheirAnswersAndCommands) {
    EXPECT_EQ(rom_loader.status_bytes, 4u);
    EXPECT_EQ(stub_loader.status_bytes, 2u);
    // The block size sets how many blocks an image is cut into: 1 MiB makes 1024 blocks of 0x400
    // for the ROM, but 64 blocks of 0x4000 for the stub.
    EXPECT_EQ(rom_loader.block_size, 0x400u);
    EXPECT_EQ(stub_loader.block_size, 0x4000u);
    for (const Command only_stub : {Command::erase_flash, Command::erase_region, Command::read_flash}) {
        EXPECT_FALSE(rom_loader.has(only_stub)) << command_name(only_stub);
        EXPECT_TRUE(stub_loader.has(only_stub)) << command_name(only_stub);
    }
    EXPECT_TRUE(rom_loader.has(Command::read_flash_slow));
    // The two ways of reading flash exclude each other, so code that reads must ask has() or the
    // kind first and cannot fall back from one command to the other.
    EXPECT_FALSE(stub_loader.has(Command::read_flash_slow));
}

TEST(LoaderKinds, TheDigestIsReadInTheKindsForm) {
    // All sixteen bytes differ, so a digest read in another byte order is noticed, and as text
    // they use every hexadecimal digit.
    const std::array<unsigned char, 16> digest = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                                  0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
    const std::string lower = "00112233445566778899aabbccddeeff";
    const std::string upper = "00112233445566778899AABBCCDDEEFF";
    const Bytes raw(digest.begin(), digest.end());
    struct Case {
        const char* what;
        // A reference is enough, as both kinds are objects of the namespace and outlive the table.
        const LoaderKind& kind;
        Bytes data;
        std::optional<std::array<unsigned char, 16>> read;
    };
    const std::vector<Case> cases = {
        {"ROM, lower case", rom_loader, Bytes(lower.begin(), lower.end()), digest},
        {"ROM, upper case", rom_loader, Bytes(upper.begin(), upper.end()), digest},
        {"ROM, not hexadecimal", rom_loader, Bytes(32, 'g'), std::nullopt},
        {"ROM, short", rom_loader, Bytes(lower.begin(), lower.end() - 1), std::nullopt},
        {"ROM, raw bytes", rom_loader, raw, std::nullopt},
        {"stub, raw bytes", stub_loader, raw, digest},
        {"stub, hex text", stub_loader, Bytes(lower.begin(), lower.end()), std::nullopt},
    };
    // Length and form both have to fit the kind: 16 raw bytes are refused from the ROM and 32
    // characters of text from the stub, rather than guessed at. An answer that does not fit gives
    // nullopt, not a digest of wrong bytes.
    for (const Case& c : cases) EXPECT_EQ(md5_from_answer(c.kind, c.data), c.read) << c.what;
}

}  // namespace
}  // namespace oriel::device
