/*
 * Drives the device layer directly against simulated boards, with no job or console in between.
 * Each session follows one order on one open line: connect, identify, attach the flash, prepare
 * it, write the packed images, leave download mode. On a chip's own USB port the watchdogs are
 * also turned off once the chip is known and before anything is erased. The first test judges the
 * result by the flash's whole content, the second also by the order of commands in the board's
 * record.
 */
#include "device/connect.hpp"
#include "device/image.hpp"
#include "device/watchdogs.hpp"
#include "device/writer.hpp"
#include "platform/serial_line.hpp"
#include "support/simulated_boards.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>

#include <random>
#include <thread>

namespace oriel::device {
namespace {

using testing::SimulatedBoards;

// The seed fixes the content, since std::mt19937 yields the same sequence everywhere, so a failure
// can be repeated.
Bytes random_bytes(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    Bytes bytes(size);
    // Half random, half runs: neither all compressible nor all not.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = i % 512 < 256 ? static_cast<std::uint8_t>(random()) : 0x3C;
    return bytes;
}

// The pause handed to connect, prepare_flash and leave_download_mode, which take their waiting
// from the caller.
void sleep_for(std::chrono::milliseconds time) { std::this_thread::sleep_for(time); }

TEST(DeviceOnSimulatedBoard, EachChipIsFoundWrittenAndCheckedOverOneConnection) {
    struct Case {
        const char* spec;
        const char* chip;
        std::uint32_t bootloader_offset;
    };
    // The offsets differ by chip: the ESP32's bootloader lies at 0x1000, that of the other two at
    // 0.
    const std::vector<Case> cases = {
        {"esp32:mac=24:0a:c4:12:34:56", "ESP32", 0x1000},
        {"esp32s3:mac=24:0a:c4:12:34:56", "ESP32-S3", 0x0},
        {"esp32c3:mac=24:0a:c4:12:34:56", "ESP32-C3", 0x0},
    };
    for (const Case& c : cases) {
        SimulatedBoards boards({c.spec});
        ASSERT_TRUE(boards.ready());
        auto line = platform::open_serial_line(boards.ports().at(0), 115200);
        ASSERT_TRUE(line) << line.error().text;
        // Works on the line that `line` owns, which therefore has to stay open for as long as the
        // loader is used.
        Loader loader(**line);
        ASSERT_TRUE(connect(loader, {}, sleep_for)) << c.chip;
        const auto identity = identify(loader);
        ASSERT_TRUE(identity) << c.chip;
        EXPECT_EQ(identity->chip.name, c.chip);
        EXPECT_EQ(identity->mac, "24:0a:c4:12:34:56");
        ASSERT_TRUE(attach_flash(loader));
        // The size given here, 4 MiB, is also the length of the flash expected at the end.
        ASSERT_TRUE(prepare_flash(loader, {.flash_size = 4 << 20, .baud = 921600}, sleep_for));

        // Two of the lengths, 20463 and 307205 bytes, are odd, so the last block is not a full
        // one. Each file has its own seed, so contents that changed places would show.
        const std::vector<std::pair<std::uint32_t, Bytes>> files = {{c.bootloader_offset, random_bytes(0x5000 - 17, 1)},
                                                                    {0x8000, random_bytes(0xC00, 2)},
                                                                    {0x10000, random_bytes(300 * 1024 + 5, 3)}};
        std::vector<Image> images;
        for (const auto& [offset, bytes] : files) images.push_back(pack_image(offset, bytes));
        // The callbacks that return a Result all report success, so nothing on the caller's side
        // ends the write early.
        const WriteEvents events{.image_started = [](std::size_t) -> oriel::Result<void> { return {}; },
                                 .erasing = [](std::size_t) -> oriel::Result<void> { return {}; },
                                 .progress = [](std::size_t, std::size_t, std::size_t) {},
                                 .verifying = [](std::size_t) -> oriel::Result<void> { return {}; }};
        const auto written = write_images(loader, identity->chip, images, events);
        ASSERT_TRUE(written) << c.chip << ": kind " << static_cast<int>(written.error().kind);
        leave_download_mode(loader, ResetKind::classic, &identity->chip, sleep_for);

        // Every image byte for byte at its offset, and nothing else touched.
        std::string expected(4 << 20, '\xFF');
        for (const auto& [offset, bytes] : files) std::ranges::copy(bytes, expected.begin() + offset);
        // Compared inside EXPECT_TRUE, so a mismatch reports the chip and does not print two
        // strings of 4 MiB.
        EXPECT_TRUE(boards.flash(0) == expected) << c.chip;
    }
}

TEST(DeviceOnSimulatedBoard, OnItsOwnUsbPortEachChipRunsWithoutWatchdogsAndLeavesAsThatPortAllows) {
    // Collects the chips that were really run. The comparison after the loop keeps the test from
    // passing when the filter below skips too many.
    std::vector<std::string> tried;
    for (const Chip& chip : chips()) {
        if (!chip.usb.serial_jtag) continue;
        const std::string name(chip.short_name);
        tried.push_back(name);
        SimulatedBoards boards({name});
        ASSERT_TRUE(boards.ready());
        auto line = platform::open_serial_line(boards.ports().at(0), 115200);
        ASSERT_TRUE(line) << line.error().text;
        Loader loader(**line);
        // Only the USB reset is allowed, so connecting cannot fall back on another kind.
        ASSERT_TRUE(connect(loader, {.resets = {ResetKind::usb_jtag}}, sleep_for)) << name;
        const auto identity = identify(loader);
        ASSERT_TRUE(identity) << name;
        // Needs the identity, because the registers to write differ by chip, and comes before the
        // erase, which a running watchdog could cut short with a reset.
        ASSERT_TRUE(disable_watchdogs(loader, identity->chip)) << name;
        ASSERT_TRUE(attach_flash(loader)) << name;
        ASSERT_TRUE(prepare_flash(loader, {}, sleep_for)) << name;
        const Bytes app = random_bytes(40 * 1024 + 3, 4);
        const WriteEvents events{.image_started = [](std::size_t) -> oriel::Result<void> { return {}; },
                                 .erasing = [](std::size_t) -> oriel::Result<void> { return {}; },
                                 .progress = [](std::size_t, std::size_t, std::size_t) {},
                                 .verifying = [](std::size_t) -> oriel::Result<void> { return {}; }};
        ASSERT_TRUE(write_images(loader, identity->chip, {pack_image(0x10000, app)}, events)) << name;
        // Only the watchdog's system reset brings a board held in download mode out of it here.
        EXPECT_EQ(leave_download_mode(loader, ResetKind::usb_jtag, &identity->chip, sleep_for), chip.watchdog_reset)
            << name;
        // Closes the port; the loader refers to this line and must not be used from here on.
        line->reset();

        // The board's record: the RTC watchdog cleared before the first erase; after
        // the digest, either the watchdog armed to reset the system or FLASH_DEFL_END.
        std::vector<std::string> steps;
        for (const std::string& text : boards.record(0)) {
            const auto entry = nlohmann::json::parse(text);
            if (!entry.contains("command")) continue;
            const std::string command = entry["command"];
            const auto& args = entry["args"];
            // Both steps write the same register: zero turns the watchdog off, any other value
            // counts as arming it. Writes to other registers are passed over.
            if (command == "WRITE_REG" && args.contains("address") && args["address"] == chip.watchdogs->rtc_config0) {
                steps.push_back(args["value"] == 0 ? "watchdog off" : "watchdog armed");
            } else if (command == "FLASH_DEFL_BEGIN" || command == "SPI_FLASH_MD5" || command == "FLASH_DEFL_END") {
                steps.push_back(command);
            }
        }
        // The lists are compared whole, so a step that is missing, repeated or out of order fails.
        // With one image there is one begin and one digest.
        const std::vector<std::string> expected =
            chip.watchdog_reset
                ? std::vector<std::string>{"watchdog off", "FLASH_DEFL_BEGIN", "SPI_FLASH_MD5", "watchdog armed"}
                : std::vector<std::string>{"watchdog off", "FLASH_DEFL_BEGIN", "SPI_FLASH_MD5", "FLASH_DEFL_END"};
        EXPECT_EQ(steps, expected) << name;
        EXPECT_EQ(boards.flash(0).substr(0x10000, app.size()), std::string(app.begin(), app.end())) << name;
    }
    // In the order of the chip table. A new chip with this kind of USB port has to be added here
    // as well.
    EXPECT_EQ(tried, (std::vector<std::string>{"esp32s3", "esp32c3", "esp32c5", "esp32c6", "esp32h2", "esp32p4"}));
}

}  // namespace
}  // namespace oriel::device
