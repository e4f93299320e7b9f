/*
 * Checks how images are packed, written and verified, and how the board is prepared beforehand and
 * released afterwards. Test data comes from seeded noise, is packed into a deflate stream with its
 * size and digest, and is sent by write_images through a Loader to a FakeRom on a
 * SerialLineDouble. The tests then compare the fake's flash, the recorded requests and the events
 * seen by a Recorder, or the error when the fake refuses, unplugs or corrupts something. The reset
 * and watchdog tests mostly need no FakeRom: they script the line's answers themselves and check
 * the exact order of register writes and line changes.
 */
#include "device/chips.hpp"
#include "device/deflate.hpp"
#include "device/image.hpp"
#include "device/watchdogs.hpp"
#include "device/writer.hpp"
#include "support/serial_line_double.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include <random>

namespace oriel::device {
namespace {

using namespace std::chrono_literals;
using testing::FakeRom;
using testing::SerialLineDouble;
using testing::word_at;

// The same size and seed give the same bytes on every platform, as the output of std::mt19937 is
// fixed by the standard.
Bytes noise(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    Bytes bytes(size);
    for (auto& byte : bytes) byte = static_cast<std::uint8_t>(random() % 7);  // compressible, but not trivially
    return bytes;
}

Image image(std::uint32_t offset, std::size_t size, unsigned seed) { return pack_image(offset, noise(size, seed)); }

// Collects the events of one write. The callbacks capture this, so the recorder has to outlive the
// write and stay where it is. Progress is checked but not listed in events, which keeps the
// expected order independent of the number of blocks.
struct Recorder {
    std::vector<std::string> events;
    std::vector<std::size_t> last_done;
    WriteEvents events_for() {
        return {
            .image_started = [this](std::size_t i) -> oriel::Result<void> {
                events.push_back("start " + std::to_string(i));
                // Makes room for this image's progress. Images must start in index order, or
                // progress's at(i) would look up the wrong entry or throw.
                last_done.push_back(0);
                return {};
            },
            .erasing = [this](std::size_t i) -> oriel::Result<void> {
                events.push_back("erase " + std::to_string(i));
                return {};
            },
            .progress =
                [this](std::size_t i, std::size_t done, std::size_t total) {
                    EXPECT_GE(done, last_done.at(i)) << "acknowledged bytes never go back";
                    EXPECT_LE(done, total);
                    last_done.at(i) = done;
                },
            .verifying = [this](std::size_t i) -> oriel::Result<void> {
                events.push_back("verify " + std::to_string(i));
                return {};
            },
        };
    }
};

const Chip& esp32() { return *chip_by_name("esp32"); }

// The argument may be just the start of a stream; the result is how many bytes that much of it
// inflates to. The unplugged-board test relies on this to work out how far the flash was written.
std::size_t inflated_size(std::span<const std::uint8_t> stream_start) {
    InflateCounter counter;
    return counter.add(stream_start);
}

// The packer has to carry its compression and digest state across calls, so that how the input is
// cut up leaves no trace in the result.
TEST(ImagePacker, PiecesOfAnySizeGiveTheStreamAndDigestOfTheWhole) {
    const Bytes bytes = noise(100000, 20);
    const Image whole = pack_image(0x10000, bytes);
    EXPECT_EQ(whole.size, bytes.size());
    EXPECT_EQ(inflated_size(whole.compressed), bytes.size());
    EXPECT_EQ(whole.md5, text::md5(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())));
    // Seven distinct values need under 3 bits of every 8, so the stream comes out below half the
    // size.
    EXPECT_LT(whole.compressed.size(), bytes.size() / 2);
    for (const std::size_t piece : {1UL, 1000UL, 65536UL}) {
        ImagePacker packer(0x10000);
        for (std::size_t at = 0; at < bytes.size(); at += piece) {
            // The last piece is cut to what remains: with 65536 the second piece is 100000 - 65536
            // = 34464 bytes.
            packer.add(std::span(bytes).subspan(at, std::min(piece, bytes.size() - at)));
        }
        const Image pieced = packer.finish();
        EXPECT_EQ(pieced.compressed, whole.compressed) << piece;
        EXPECT_EQ(pieced.md5, whole.md5) << piece;
        EXPECT_EQ(pieced.size, whole.size) << piece;
    }
    // An empty file is an empty stream, not a missing one.
    EXPECT_EQ(inflated_size(pack_image(0, {}).compressed), 0u);
    EXPECT_FALSE(pack_image(0, {}).compressed.empty());
}

// The chip ID is read only from a complete 24-byte header with the right first byte; 23 bytes
// already give none.
TEST(ImagePacker, AnEspImageNamesItsChipFromItsHeaderHoweverItIsRead) {
    Bytes header(24, 0);
    header[0] = 0xE9;
    // The low byte of a 16-bit ID; the high byte stays zero from the fill above.
    header[12] = 0x0D;  // ESP32-C6
    Bytes other = header;
    other[0] = 0xAA;  // a partition table, say
    struct Case {
        const char* what;
        Bytes bytes;
        std::optional<std::uint16_t> chip_id;
    };
    const std::vector<Case> cases = {
        {"an image", header, 0x0D},
        {"too short for a header", Bytes(header.begin(), header.end() - 1), std::nullopt},
        {"no image magic", other, std::nullopt},
        {"empty", {}, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pack_image(0, c.bytes).header_chip_id, c.chip_id) << c.what;
        ImagePacker bytewise(0);
        // Feeding single bytes means the header never arrives whole in one call, so the packer
        // must gather it across calls.
        for (const std::uint8_t byte : c.bytes) bytewise.add(std::span(&byte, 1));
        EXPECT_EQ(bytewise.finish().header_chip_id, c.chip_id) << c.what;
    }
}

// The first image ends at 0x1000 + 0x1800 = 0x2800, inside the 4 KiB sector at 0x2000, and the
// second starts at 0x3000. An erase that reached one sector too far would therefore damage a
// neighbour.
TEST(Writer, WritesEveryImageAtItsOffsetAndChecksThemAllAfterTheLast) {
    SerialLineDouble line;
    FakeRom rom(line);
    Loader loader(line);
    // The second image starts in the sector right after the first one's last byte.
    const std::vector<std::pair<std::uint32_t, Bytes>> files = {
        {0x1000, noise(0x1800, 1)}, {0x3000, noise(5000, 2)}, {0x10000, noise(70000, 3)}};
    std::vector<Image> images;
    for (const auto& [offset, bytes] : files) images.push_back(pack_image(offset, bytes));
    Recorder recorder;
    ASSERT_TRUE(write_images(loader, esp32(), images, recorder.events_for()));

    for (const auto& [offset, bytes] : files) {
        EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), rom.flash.begin() + offset));
    }
    // The ROM erases each image before its first block: a step of its own.
    const std::vector<std::string> order = {"start 0", "erase 0",  "start 1",  "erase 1", "start 2",
                                            "erase 2", "verify 0", "verify 1", "verify 2"};
    // All the verify events follow the last erase, because an image checked earlier could still be
    // damaged by a later one.
    EXPECT_EQ(recorder.events, order);
    for (std::size_t i = 0; i < images.size(); ++i) EXPECT_GT(recorder.last_done[i], 0u);

    // Begins ask to erase each image's own bytes, never a rounded-up block;
    // ESP32's ROM takes four words.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> erased;
    for (const Bytes& request : line.requests) {
        if (request[1] != 0x10) continue;
        EXPECT_EQ(request.size(), 8u + 16u);
        // In a begin request word 0 is the number of bytes to erase, word 2 the block size and
        // word 3 the flash offset.
        erased.emplace_back(word_at(request, 3), word_at(request, 0));
        EXPECT_EQ(word_at(request, 2), rom_loader.block_size);
    }
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> expected = {
        {0x1000, 0x1800}, {0x3000, 5000}, {0x10000, 70000}};
    EXPECT_EQ(erased, expected);
    EXPECT_EQ(std::ranges::count(line.commands(), 0x12), 0) << "FLASH_DEFL_END would leave the loader";
    // One digest request for each image.
    EXPECT_EQ(std::ranges::count(line.commands(), 0x13), 3);
}

TEST(Writer, DataPacketsCarryTheirSequenceAndTheBlocksChecksum) {
    SerialLineDouble line;
    FakeRom rom(line);
    Loader loader(line);
    Recorder recorder;
    ASSERT_TRUE(write_images(loader, esp32(), {image(0x10000, 50000, 4)}, recorder.events_for()));
    std::uint32_t sequence = 0;
    for (const Bytes& request : line.requests) {
        if (request[1] != 0x11) continue;
        // The payload follows the 8-byte header and four argument words, 8 + 16 = 24 bytes.
        const std::span<const std::uint8_t> block(request.begin() + 24, request.end());
        EXPECT_EQ(word_at(request, 0), block.size());
        // Numbering starts at 0 and rises by one for each block, with no gap or repeat.
        EXPECT_EQ(word_at(request, 1), sequence++);
        // The checksum field is little-endian, low byte at index 4. It covers the compressed
        // payload alone, without the four argument words.
        const std::uint32_t checksum = std::uint32_t{request[4]} | std::uint32_t{request[5]} << 8;
        EXPECT_EQ(checksum, data_checksum(block));
        EXPECT_LE(block.size(), rom_loader.block_size);
    }
    // With a single block the sequence check would prove nothing, so the stream must need at least
    // two.
    EXPECT_GT(sequence, 1u);
}

// Five words instead of the ESP32's four, so 20 bytes of arguments; the extra one comes last and
// is 0 for a plain write.
TEST(Writer, ChipsAfterTheEsp32TakeTheEncryptionWordInTheBegin) {
    SerialLineDouble line;
    FakeRom rom(line);
    Loader loader(line);
    Recorder recorder;
    ASSERT_TRUE(write_images(loader, *chip_by_name("esp32s3"), {image(0x0, 100, 5)}, recorder.events_for()));
    const auto begin = std::ranges::find_if(line.requests, [](const Bytes& r) { return r[1] == 0x10; });
    ASSERT_NE(begin, line.requests.end());
    EXPECT_EQ(begin->size(), 8u + 20u);
    EXPECT_EQ(word_at(*begin, 4), 0u);
}

// Image 0 covers 0x1000 to 0x2FFF and image 1 starts at 0x2000, inside it. Both writes succeed,
// and only the digests taken after the last image reveal the damage.
TEST(Writer, ALaterImageThatOverwritesAnEarlierOneFailsTheCheckOfTheEarlier) {
    SerialLineDouble line;
    FakeRom rom(line);
    Loader loader(line);
    Recorder recorder;
    // Overlapping images: the second's erase wipes the first one's tail.
    const auto result =
        write_images(loader, esp32(), {image(0x1000, 0x2000, 6), image(0x2000, 0x100, 7)}, recorder.events_for());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, Failure::Kind::digest_mismatch);
    // The error names the image whose content is wrong, not the one that overwrote it.
    EXPECT_EQ(result.error().image, 0u);
}

// The flash content is written as usual here and only the reported digest is wrong, so the result
// depends on the comparison with the packed image's digest.
TEST(Writer, AWrongDigestFromTheBoardFailsTheCheck) {
    SerialLineDouble line;
    FakeRom rom(line);
    rom.corrupt_digest = true;
    Loader loader(line);
    Recorder recorder;
    const auto result = write_images(loader, esp32(), {image(0x10000, 3000, 8)}, recorder.events_for());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, Failure::Kind::digest_mismatch);
}

TEST(Writer, AnUnpluggedBoardIsALostConnectionAtTheAddressItWroteUpTo) {
    SerialLineDouble line;
    FakeRom rom(line);
    // The 100 bytes of image 0 fit in one block, which leaves two of the three blocks for image 1.
    rom.unplug_after = 3;
    Loader loader(line);
    Recorder recorder;
    const Bytes bytes = noise(200000, 9);
    // Kept in a variable so that the test can inflate the same stream again and compute the
    // expected offset.
    const Image second = pack_image(0x10000, bytes);
    const auto result = write_images(loader, esp32(), {image(0x1000, 100, 10), second}, recorder.events_for());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, Failure::Kind::connection_lost);
    EXPECT_EQ(result.error().image, 1u);
    // The first two blocks of image 1 (the first block went to image 0) arrived; what they inflate to is written.
    const auto written = inflated_size(std::span(second.compressed).first(2 * rom_loader.block_size));
    EXPECT_GT(written, 0u);
    // The offset counts inflated bytes on flash, not the compressed bytes sent, so it is an
    // address within the image as the user knows it.
    EXPECT_EQ(result.error().offset, 0x10000 + written);
    EXPECT_TRUE(
        std::equal(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(written), rom.flash.begin() + 0x10000));
}

TEST(Writer, ARefusedCommandIsTheBoardsError) {
    SerialLineDouble line;
    FakeRom rom(line);
    // Refuses each data block with status 0x08; the begin before it still succeeds, so the failure
    // has to be tied to the data command.
    rom.refuse[0x11] = 0x08;
    Loader loader(line);
    Recorder recorder;
    const auto result = write_images(loader, esp32(), {image(0x10000, 3000, 11)}, recorder.events_for());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, Failure::Kind::device_error);
    EXPECT_EQ(result.error().command, Command::flash_defl_data);
    // The board's status byte reaches the caller unchanged.
    EXPECT_EQ(result.error().status, 0x08);
}

// Cancelling takes effect at a block boundary: the exchange in progress is completed, then the
// write ends with its own failure kind instead of a connection error.
TEST(Writer, StopsBetweenBlocksWhenCancelled) {
    SerialLineDouble line;
    FakeRom rom(line);
    std::stop_source stop;
    // The fake passes the number of blocks taken so far, which puts the stop request at a known
    // point without threads or timing.
    rom.on_block = [&](std::size_t taken) {
        if (taken == 2) stop.request_stop();
    };
    Loader loader(line, stop.get_token());
    Recorder recorder;
    const auto result = write_images(loader, esp32(), {image(0x10000, 100000, 12)}, recorder.events_for());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, Failure::Kind::cancelled);
    // Exactly two: the block during which the stop was requested counts as taken, and no third one
    // follows.
    EXPECT_EQ(rom.blocks_taken, 2u);
}

// Both events come before the image's begin request, so a callback that fails in either leaves the
// flash untouched. The callback's own error text is carried over into the failure's detail.
TEST(Writer, AFailedStartOrEraseEventEndsTheWriteBeforeTheImage) {
    using Event = std::function<oriel::Result<void>(std::size_t)>;
    const Event gone = [](std::size_t) -> oriel::Result<void> {
        return oriel::fail(oriel::ErrorKind::system, "window gone");
    };
    const Event sent = [](std::size_t) -> oriel::Result<void> { return {}; };
    for (const bool start_fails : {true, false}) {
        SerialLineDouble line;
        FakeRom rom(line);
        Loader loader(line);
        // The two callbacks share the std::function type because the conditional operator needs a
        // common type, which two different lambdas do not have.
        const WriteEvents events{.image_started = start_fails ? gone : sent,
                                 .erasing = start_fails ? sent : gone,
                                 .progress = [](std::size_t, std::size_t, std::size_t) {},
                                 .verifying = sent};
        const auto result = write_images(loader, esp32(), {image(0x10000, 100, 13)}, events);
        ASSERT_FALSE(result) << start_fails;
        EXPECT_EQ(result.error().kind, Failure::Kind::event_failed);
        EXPECT_EQ(result.error().detail, "window gone");
        EXPECT_TRUE(line.requests.empty()) << "nothing erased";
    }
}

// The flash size is set first and at the old rate. The rate change has to be requested at the old
// rate too, since the board would not understand a request sent at a rate it has not yet switched
// to.
TEST(Prepare, SetsTheFlashSizeAndChangesTheBaudAfterTheAnswer) {
    SerialLineDouble line;
    FakeRom rom(line);
    Loader loader(line);
    ASSERT_TRUE(prepare_flash(loader, {.flash_size = 8 * 1024 * 1024, .baud = 921600}, line.sleep()));
    EXPECT_EQ(line.commands(), (std::vector<std::uint8_t>{0x0B, 0x0F}));
    EXPECT_EQ(word_at(line.requests[0], 1), 8u * 1024 * 1024);
    EXPECT_EQ(word_at(line.requests[1], 0), 921600u);
    EXPECT_EQ(word_at(line.requests[1], 1), 0u);
    // The host side of the line changes once, to the rate just requested; without it the two ends
    // would no longer match.
    EXPECT_EQ(line.bauds, std::vector<std::uint32_t>{921600});

    // At the ROM's own rate nothing changes.
    SerialLineDouble same;
    FakeRom rom_same(same);
    Loader loader_same(same);
    ASSERT_TRUE(prepare_flash(loader_same, {.baud = 115200}, same.sleep()));
    // The flash parameters are still sent, even with no flash size given and no rate change.
    EXPECT_EQ(same.commands(), (std::vector<std::uint8_t>{0x0B}));
    EXPECT_TRUE(same.bauds.empty());
}

// Nothing answers on this line, yet the call succeeds: the request to run the app is an attempt,
// and the reset pulse follows whether or not it was answered.
TEST(LeaveDownloadMode, AsksTheRomToRunTheAppThenPulsesEn) {
    SerialLineDouble line;
    Loader loader(line);
    EXPECT_TRUE(leave_download_mode(loader, ResetKind::classic, &esp32(), line.sleep()));
    ASSERT_EQ(line.commands(), std::vector<std::uint8_t>{0x12});
    EXPECT_EQ(word_at(line.requests[0], 0), 0u) << "0: run the app";
    // The line is asserted at once and released 100 ms later, and nothing else may change.
    const std::vector<SerialLineDouble::Change> pulse = {{0ms, 'R', true}, {100ms, 'R', false}};
    EXPECT_EQ(line.changes, pulse);

    // A board that is gone gets only the reset.
    SerialLineDouble unplugged;
    unplugged.gone = true;
    Loader unplugged_loader(unplugged);
    // No chip is known here, and the null pointer is accepted: on a classic port the pulse needs
    // no chip data.
    leave_download_mode(unplugged_loader, ResetKind::classic, nullptr, unplugged.sleep());
    EXPECT_EQ(unplugged.changes, pulse);
}

// Leaving counts as done if either way worked, the pulse or the ROM's answer; only when both are
// missing is the result false. The request is sent in all three cases.
TEST(LeaveDownloadMode, SaysWhenNoResetReachedTheBoard) {
    struct Case {
        const char* what;
        bool modem_lines;
        bool rom_answers;
        bool left;
    };
    const std::vector<Case> cases = {
        {"EN pulsed, the ROM silent", true, false, true},
        {"no modem lines, the ROM leaves", false, true, true},
        {"no modem lines, the ROM silent", false, false, false},
    };
    for (const Case& c : cases) {
        SerialLineDouble line;
        line.has_modem_lines = c.modem_lines;
        // Without a handler the request is recorded but gets no answer.
        if (c.rom_answers) line.answer = [&line](const Bytes& request) { line.respond(request.at(1)); };
        Loader loader(line);
        EXPECT_EQ(leave_download_mode(loader, ResetKind::classic, &esp32(), line.sleep()), c.left) << c.what;
        EXPECT_EQ(line.commands(), std::vector<std::uint8_t>{0x12}) << c.what;
    }
}

// The ROM answers every request here, so an answer alone is not enough on this kind of port: the
// C6 and H2 rows still give false. The last row shows that the port decides as well as the chip,
// as the same C3 on a classic port gets the ordinary way out.
TEST(LeaveDownloadMode, OnUsbSerialJtagTheWatchdogResetsTheChipWhereItMay) {
    struct Case {
        const char* chip;
        ResetKind port;
        bool by_watchdog;
        bool left;  // false: the board may wait for a reset by hand
    };
    const std::vector<Case> cases = {
        {"esp32c3", ResetKind::usb_jtag, true, true},
        {"esp32s3", ResetKind::usb_jtag, true, true},
        {"esp32p4", ResetKind::usb_jtag, true, true},
        // The C6 and H2 can freeze on a watchdog reset: EN is pulsed as on any
        // port, a core reset there that a board held in download mode outlasts.
        {"esp32c6", ResetKind::usb_jtag, false, false},
        {"esp32h2", ResetKind::usb_jtag, false, false},
        {"esp32c3", ResetKind::classic, false, true},
    };
    for (const Case& c : cases) {
        const Chip& chip = *chip_by_name(c.chip);
        SerialLineDouble line;
        line.answer = [&line](const Bytes& request) { line.respond(request.at(1)); };
        Loader loader(line);
        EXPECT_EQ(leave_download_mode(loader, c.port, &chip, line.sleep()), c.left) << c.chip;
        if (!c.by_watchdog) {
            EXPECT_EQ(line.commands(), std::vector<std::uint8_t>{0x12}) << c.chip;
            // The watchdog registers are looked up only for chips reset that way.
            continue;
        }
        // Unlocked, a short timeout, armed to reset the system, locked again; no FLASH_DEFL_END, no pulse.
        const std::uint32_t config0 = chip.watchdogs->rtc_config0;
        const std::uint32_t protect = chip.watchdogs->rtc_write_protect;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> writes;
        for (const Bytes& request : line.requests) {
            // Every request must be a register write, which also rules out a request to run the
            // app and any register read.
            ASSERT_EQ(request.at(1), 0x09) << c.chip;
            writes.emplace_back(word_at(request, 0), word_at(request, 1));
        }
        // The order matters as much as the values. The write protection has to be opened first,
        // and the timeout at config0 + 4 set before config0 arms the watchdog, or it would start
        // with whatever timeout was there before.
        const std::vector<std::pair<std::uint32_t, std::uint32_t>> expected = {
            {protect, 0x50D83AA1}, {config0 + 4, 2000}, {config0, 0xD0000102}, {protect, 0}};
        EXPECT_EQ(writes, expected) << c.chip;
        EXPECT_TRUE(line.changes.empty()) << c.chip;
    }
}

// The first three steps deal with one watchdog and the last four with the other, each with its own
// protection register. The first configuration is simply zeroed; the second is read, changed and
// written back.
TEST(Watchdogs, SwitchedOffOverUsbSerialJtagEachUnlockedAndLockedAgain) {
    const Chip& chip = *chip_by_name("esp32c3");
    SerialLineDouble line;
    line.answer = [&line](const Bytes& request) {
        // The super watchdog's configuration holds other bits that must stay.
        line.respond(request.at(1), request.at(1) == 0x0A ? 0x00000123 : 0);
    };
    Loader loader(line);
    ASSERT_TRUE(disable_watchdogs(loader, chip));
    std::vector<std::string> steps;
    for (const Bytes& request : line.requests) {
        // The longest text, a write with two eight-digit numbers, is 23 characters plus the
        // terminator.
        char step[48];
        if (request.at(1) == 0x0A) {
            std::snprintf(step, sizeof step, "read %08x", word_at(request, 0));
        } else {
            // A write carries the address in word 0 and the value in word 1; a read has the
            // address alone.
            std::snprintf(step, sizeof step, "write %08x=%08x", word_at(request, 0), word_at(request, 1));
        }
        steps.emplace_back(step);
    }
    const std::vector<std::string> expected = {
        "write 600080a8=50d83aa1", "write 60008090=00000000", "write 600080a8=00000000", "write 600080b0=8f1d312a",
        "read 600080ac",           "write 600080ac=80000123", "write 600080b0=00000000"};
    // The value read, 0x123, comes back as 0x80000123: bit 31 is added and the other bits are
    // kept.
    EXPECT_EQ(steps, expected);

    // A chip without its own USB port has nothing to switch off.
    SerialLineDouble quiet;
    Loader quiet_loader(quiet);
    // This is a success with no traffic, so callers can make the call for either kind of chip.
    ASSERT_TRUE(disable_watchdogs(quiet_loader, *chip_by_name("esp32")));
    EXPECT_TRUE(quiet.requests.empty());
}

}  // namespace
}  // namespace oriel::device
