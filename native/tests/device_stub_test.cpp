/*
 * Runs the device code against a scripted serial line and checks what went over it. In most tests
 * a FakeRom attached to a SerialLineDouble answers the Loader's requests; the test then compares
 * the recorded request bytes with the fake's RAM, flash or registers and with the returned result.
 * Each case builds its own line, fake and loader, in that order because the latter two are
 * constructed from the line, so no state passes from one case to the next. Stub upload comes
 * first, then the choice of stub, the flash ID, a write through the stub, and identification from
 * security info alone.
 */
#include "device/chips.hpp"
#include "device/connect.hpp"
#include "device/flash_id.hpp"
#include "device/image.hpp"
#include "device/stub_choice.hpp"
#include "device/stub_start.hpp"
#include "device/writer.hpp"
#include "support/serial_line_double.hpp"

#include <gtest/gtest.h>

#include <random>

namespace oriel::device {
namespace {

using namespace std::chrono_literals;
using testing::FakeRom;
using testing::SerialLineDouble;
using testing::word_at;

// Every callback that can fail reports success, since a failure would end the write with
// event_failed before the requests under test were sent.
const WriteEvents quiet_events{.image_started = [](std::size_t) -> oriel::Result<void> { return {}; },
                               .erasing = [](std::size_t) -> oriel::Result<void> { return {}; },
                               .progress = [](std::size_t, std::size_t, std::size_t) {},
                               .verifying = [](std::size_t) -> oriel::Result<void> { return {}; }};

// Byte 1 of a request is its command code. The matches are copied in sending order, so they stay
// valid after line.requests is cleared.
std::vector<Bytes> requests_of(const SerialLineDouble& line, std::uint8_t command) {
    std::vector<Bytes> found;
    for (const Bytes& request : line.requests) {
        if (request.at(1) == command) found.push_back(request);
    }
    return found;
}

// Words are counted from the end of the eight-byte request header, so word_at(begin, 0) is the
// first argument of the command.
TEST(StartStub, LoadsEverySegmentInRamBlocksRunsItAndSpeaksItsProtocolOnceItGreets) {
    SerialLineDouble line;
    FakeRom rom(line);
    Loader loader(line);
    const auto stub = stub_image("esp32c3");
    ASSERT_TRUE(stub);
    ASSERT_TRUE(start_stub(loader, *stub));

    for (const StubSegment& segment : stub->segments) EXPECT_EQ(rom.ram[segment.address], segment.bytes);
    const auto begins = requests_of(line, 0x05);
    // An assertion rather than an expectation, because the lines below index into the list.
    ASSERT_EQ(begins.size(), 2u);
    EXPECT_EQ(word_at(begins[0], 0), stub->segments[0].bytes.size());
    EXPECT_EQ(word_at(begins[0], 2), 0x1800u) << "the RAM block of Espressif's own clients";
    // The block count is rounded up: with 0x1800 = 6144, a segment of 6144 bytes takes one block
    // and one of 6145 takes (6145 + 6143) / 6144 = 2.
    EXPECT_EQ(word_at(begins[0], 1), (stub->segments[0].bytes.size() + 0x17FF) / 0x1800);
    // Only an upper bound holds here, as the last block of a segment may be shorter.
    for (const Bytes& data : requests_of(line, 0x07)) EXPECT_LE(word_at(data, 0), 0x1800u);
    const auto ends = requests_of(line, 0x06);
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(word_at(ends[0], 0), 0u) << "0 runs the code";
    EXPECT_EQ(word_at(ends[0], 1), stub->entry);

    EXPECT_EQ(loader.kind().name, "stub");
    // Answers are read with the stub's two status bytes from here on.
    EXPECT_TRUE(loader.read_reg(0x40001000));
}

// The two halves fail at different points: the first after the whole upload, when no greeting
// comes, the second at the first request of the upload.
TEST(StartStub, AStubThatNeverGreetsOrAnUploadTheRomRefusesEndsWithTheRomInCharge) {
    const auto stub = stub_image("esp32");
    ASSERT_TRUE(stub);
    {
        SerialLineDouble line;
        FakeRom rom(line);
        rom.stub_greets = false;
        Loader loader(line);
        const auto started = std::chrono::steady_clock::now();
        const auto result = start_stub(loader, *stub);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().kind, Failure::Kind::stub_silent);
        // The wait for a greeting has to be bounded; without a limit a silent stub would hang the
        // caller.
        EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
        EXPECT_EQ(loader.kind().name, "ROM");
    }
    {
        SerialLineDouble line;
        FakeRom rom(line);
        // The index is the command to refuse and the value is the status byte to refuse it with;
        // that both are 5 is coincidence.
        rom.refuse[0x05] = 0x05;
        Loader loader(line);
        const auto result = start_stub(loader, *stub);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().kind, Failure::Kind::device_error);
        EXPECT_EQ(result.error().command, Command::mem_begin);
        EXPECT_TRUE(requests_of(line, 0x06).empty()) << "nothing was run";
    }
}

// Each row gives the chip, its security info if it has any, and the register values the fake
// holds; the two C2 rows differ only in bit 20 of one register, so the low half 0xABCD must not
// affect the choice.
TEST(ChooseStub, AsEspressifsClientsChooseIt) {
    constexpr std::uint32_t secure_boot = 1U << 0;
    constexpr std::uint32_t secure_download = 1U << 2;
    struct Case {
        const char* name;
        const char* chip;
        std::optional<SecurityInfo> security;
        std::map<std::uint32_t, std::uint32_t> registers;
        std::optional<std::string_view> stub;  // the stub file it runs, or none
        // Compared only when no stub is expected; the other rows leave it at its default.
        RomReason reason;
    };
    const std::vector<Case> cases = {
        {"an ESP32", "esp32", std::nullopt, {}, "esp32", {}},
        {"an ESP32-C6", "esp32c6", SecurityInfo{0, 13}, {}, "esp32c6", {}},
        {"secure download mode", "esp32c6", SecurityInfo{secure_download, 13}, {}, {}, RomReason::secure_download_mode},
        {"an S3 with secure boot", "esp32s3", SecurityInfo{secure_boot, 9}, {}, {}, RomReason::secure_boot},
        {"a C3 with secure boot", "esp32c3", SecurityInfo{secure_boot, 5}, {}, {}, RomReason::secure_boot},
        {"a C6 with secure boot runs it", "esp32c6", SecurityInfo{secure_boot, 13}, {}, "esp32c6", {}},
        {"a C2 v0.0", "esp32c2", SecurityInfo{0, 12}, {{0x60008844, 0x0000ABCD}}, {}, RomReason::chip_revision},
        {"a C2 v1.0", "esp32c2", SecurityInfo{0, 12}, {{0x60008844, 0x0010ABCD}}, "esp32c2", {}},
        {"a P4 v1.0", "esp32p4", SecurityInfo{0, 18}, {{0x5012D04C, 0x10}}, "esp32p4-rev1", {}},
        {"a P4 v3.1", "esp32p4", SecurityInfo{0, 18}, {{0x5012D04C, 0x800011}}, "esp32p4", {}},
    };
    for (const Case& c : cases) {
        SerialLineDouble line;
        FakeRom rom(line);
        rom.registers = c.registers;
        Loader loader(line);
        const auto choice = choose_stub(loader, *chip_by_name(c.chip), c.security);
        ASSERT_TRUE(choice) << c.name;
        if (c.stub) {
            ASSERT_TRUE(choice->stub) << c.name;
            // The stub is recognised by its entry address.
            EXPECT_EQ(choice->stub->entry, stub_image(*c.stub)->entry) << c.name;
        } else {
            EXPECT_FALSE(choice->stub) << c.name;
            EXPECT_EQ(choice->reason, c.reason) << c.name;
        }
    }
}

// The capacity byte is bits 16 to 23 of the ID. 0x164020 gives 0x16 = 22, and 2^22 is 4 MiB. The
// higher codes are not plain exponents: 0x20 stands for 2^26 and 0x32 for 2^18. 0x11 and 0x23 lie
// just outside the accepted codes and give no size.
TEST(FlashId, TheCapacityByteNamesTheSize) {
    struct Case {
        std::uint32_t id;
        std::optional<std::uint64_t> size;
    };
    const std::vector<Case> cases = {
        {0x164020, 4u << 20},     {0x1840EF, 16u << 20},    {0x124020, 256u << 10},   {0x1C40EF, 256u << 20},
        {0x2040EF, 64u << 20},    {0x2240EF, 256u << 20},   {0x3260C2, 256u << 10},   {0x3A60C2, 64u << 20},
        {0x1140EF, std::nullopt}, {0x2340EF, std::nullopt}, {0xFFFFFF, std::nullopt}, {0x000000, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(flash_size_from_id(c.id), c.size) << std::hex << c.id;
}

TEST(FlashId, ReadThroughTheChipsSpiRegistersWhichAreThenAsBefore) {
    for (const char* name : {"esp32", "esp32c6", "esp32p4"}) {
        SerialLineDouble line;
        FakeRom rom(line);
        rom.flash_id = 0x1740C8;
        const Chip& chip = *chip_by_name(name);
        // The two registers start with different values, so a restore that was skipped or swapped
        // between them would show.
        rom.registers[chip.spi.base + chip.spi.usr] = 0x11;
        rom.registers[chip.spi.base + chip.spi.usr2] = 0x22;
        Loader loader(line);
        const auto id = read_flash_id(loader, chip);
        ASSERT_TRUE(id) << name;
        // The outer result says whether the reading worked, the inner optional whether it yielded
        // an ID; both are checked.
        EXPECT_EQ(*id, std::optional<std::uint32_t>(0x1740C8)) << name;
        EXPECT_EQ(rom.registers[chip.spi.base + chip.spi.usr2], 0x22u) << name;
        EXPECT_EQ(rom.registers[chip.spi.base + chip.spi.usr], 0x11u) << name;
        // The length register holds the bit count minus one. Unlike the two above, it is expected
        // to keep the value the read gave it.
        EXPECT_EQ(rom.registers[chip.spi.base + chip.spi.miso_dlen], 23u) << name << ": 24 bits read back";
    }
}

TEST(WriteWithTheStub, SixteenKibBlocksNoEncryptionWordRawDigestsAndTheLastBlockAwaited) {
    SerialLineDouble line;
    FakeRom rom(line);
    Loader loader(line);
    ASSERT_TRUE(start_stub(loader, *stub_image("esp32c3")));
    // Drops the requests of the stub's own upload, so the checks below see only the write.
    line.requests.clear();
    std::mt19937 random(7);
    Bytes bytes(200 * 1024);
    // Full-range random bytes barely compress, so the stream stays near 200 KiB and fills about 13
    // blocks of 16 KiB.
    for (auto& byte : bytes) byte = static_cast<std::uint8_t>(random());
    const std::vector<Image> images = {pack_image(0x10000, bytes)};
    ASSERT_TRUE(write_images(loader, *chip_by_name("esp32c3"), images, quiet_events));

    const auto commands = line.commands();
    const auto begin = requests_of(line, 0x10).at(0);
    EXPECT_EQ(begin.size(), 8u + 16) << "four words: the stub takes no encryption word";
    EXPECT_EQ(word_at(begin, 2), 0x4000u);
    const auto blocks = requests_of(line, 0x11);
    EXPECT_EQ(blocks.size(), (images[0].compressed.size() + 0x3FFF) / 0x4000);
    // After the last block and before the digest: a request the stub answers once that block is on flash.
    const auto last_block = std::find(commands.rbegin(), commands.rend(), std::uint8_t{0x11});
    ASSERT_NE(last_block, commands.rend());
    // The search runs backwards, so std::prev on the reverse iterator steps to the command sent
    // after the last block. That step needs a later command to exist, which this line ensures.
    ASSERT_NE(last_block, commands.rbegin());
    EXPECT_EQ(*std::prev(last_block), 0x0A);
    EXPECT_EQ(commands.back(), 0x13);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), rom.flash.begin() + 0x10000));
}

TEST(Identify, InSecureDownloadModeTheChipIsTheOneTheSecurityInfoNames) {
    struct Case {
        Bytes info;
        const char* chip;
    };
    // The flags are a little-endian word, so 0x04 in the first byte sets bit 2.
    Bytes s3 = {0x04, 0, 0, 0};  // flags: secure download mode
    s3.resize(12);
    // The copy must be taken before the insert below: the S2 answer ends after 12 bytes and
    // carries no chip ID, while the S3 answer goes on with the ID 9.
    Bytes s2 = s3;
    s3.insert(s3.end(), {9, 0, 0, 0, 0, 0, 0, 0});
    for (const Case& c : {Case{s3, "ESP32-S3"}, Case{s2, "ESP32-S2"}}) {
        SerialLineDouble line;
        line.answer = [&line, &c](const Bytes& request) {
            if (request.at(1) == 0x14) {
                line.respond(0x14, 0, c.info);
            } else {
                line.respond(request.at(1), 0, {}, 1, 0x05);  // registers are not read in this mode
            }
        };
        Loader loader(line);
        const auto identity = identify(loader);
        ASSERT_TRUE(identity) << c.chip;
        EXPECT_EQ(identity->chip.name, c.chip);
        // The MAC stays empty and identification still succeeds, as every request other than 0x14
        // is refused.
        EXPECT_EQ(identity->mac, "");
        ASSERT_TRUE(identity->security);
        EXPECT_TRUE(identity->security->secure_download_mode());
    }
}

}  // namespace
}  // namespace oriel::device
