/*
 * Checks how a boot is judged from console output, from a single line up to a live serial line.
 * Each line is first classified alone, then a reader carries what it has seen from line to line
 * and either decides at once or gives its verdict at the end. The same expected descriptor and
 * sample log serve most of these checks, with one line replaced or added to change the outcome.
 * Further tests cover whether an app ran, how the descriptor is read out of an image, and how the
 * serial reading handles rate, log size, time limit, lost line and stop.
 */
#include "flashing/boot_log.hpp"
#include "catalogue/app_descriptor.hpp"
#include "flashing/boot_check.hpp"
#include "support/esp_images.hpp"
#include "support/serial_line_double.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

namespace oriel::testing {
namespace {

using flashing::BootLine;
using flashing::BootOutcome;
using flashing::BootReport;
using Kind = BootLine::Kind;

// A full SHA-256 in hex is 64 digits, 16 here plus 48 ones. The sample console prints only the
// first 16, so the match has to be made on a prefix.
const std::string elf_sha256 = "2f8a1c3e9b7d4a60" + std::string(48, '1');
const catalogue::AppDescriptor written{"vesk", "1.1.0", elf_sha256};

TEST(BootLog, ReadsTheLinesOfRealEspIdfConsoles) {
    struct Case {
        const char* line;
        // An empty {} stands for a line that says nothing about the outcome. For project, version
        // and hash the text is the bare value: padding and the closing dots are gone, and the hash
        // is in lower case.
        BootLine expected;
    };
    const Case cases[] = {
        {"rst:0x1 (POWERON_RESET),boot:0x13 (SPI_FAST_FLASH_BOOT)", {Kind::rom_banner, ""}},
        {"rst:0xc (SW_CPU_RESET),boot:0x13 (SPI_FAST_FLASH_BOOT)", {Kind::rom_banner, ""}},
        {"rst:0x15 (USB_UART_CHIP_RESET),boot:0x8 (SPI_FAST_FLASH_BOOT)", {Kind::rom_banner, ""}},
        {"ESP-ROM:esp32s3-20210327", {}},
        {"ets Jun  8 2016 00:22:57", {}},
        {"waiting for download", {Kind::failure, ""}},
        {"I (29) boot: ESP-IDF v5.1.2 2nd stage bootloader", {}},
        {"I (250) boot: Loaded app from partition at offset 0x10000", {}},
        {"E (98) esp_image: invalid segment length 0xffffffff", {Kind::failure, ""}},
        {"E (86) esp_image: Checksum failed. Calculated 0x5c read 0x9a", {Kind::failure, ""}},
        {"E (71) esp_image: image at 0x10000 has invalid magic byte (nothing flashed here?)", {Kind::failure, ""}},
        {"E (94) esp_image: Image hash failed - image is corrupt", {Kind::failure, ""}},
        {"E (99) boot: Factory app partition is not bootable", {Kind::failure, ""}},
        {"E (105) boot: No bootable app partitions in the partition table", {Kind::failure, ""}},
        {"E (21) boot.esp32: Unknown flash size", {Kind::failure, ""}},
        {"E (12:03:44.120) boot: load partition table error!", {Kind::failure, ""}},
        {"Guru Meditation Error: Core  0 panic'ed (LoadProhibited). Exception was unhandled.", {Kind::failure, ""}},
        {"abort() was called at PC 0x400d2f4a on core 0", {Kind::failure, ""}},
        {"E (512) wifi: esp_wifi_connect failed", {}},  // an app's own error is no failed boot
        {"I (293) app_init: Project name:     vesk", {Kind::project, "vesk"}},
        {"I (298) app_init: App version:      1.1.0", {Kind::version, "1.1.0"}},
        {"I (245) cpu_start: App version:      v4.4-rc1-dirty", {Kind::version, "v4.4-rc1-dirty"}},
        {"I (309) app_init: ELF file SHA256:  2f8a1c3e9b7d4a60...", {Kind::elf_sha256, "2f8a1c3e9b7d4a60"}},
        {"I (309) cpu_start: ELF file SHA256:  2F8A1C3E9B7D4A60...", {Kind::elf_sha256, "2f8a1c3e9b7d4a60"}},
        {"I (410) main_task: Calling app_main()", {}},
        {"", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(flashing::classify_boot_line(c.line), c.expected) << c.line;
}

// Feeds a log as the live reading would, stopping at the first line that decides. A failure
// decides at once, but a good boot is confirmed only by at_end(), because a panic or reboot may
// still follow the app's own lines.
BootReport read_all(const std::vector<std::string>& lines,
                    const std::optional<catalogue::AppDescriptor>& expected = written) {
    // The reader remembers earlier lines, such as a first reset banner, so each log needs a new
    // one.
    flashing::BootLogReader reader(expected);
    for (const auto& line : lines) {
        if (auto decided = reader.read_line(line)) return *decided;
    }
    return reader.at_end();
}

// Other cases replace lines by index: 5 is the version and 6 the ELF hash. Inserting a line before
// these would make those cases change the wrong one.
const std::vector<std::string> good_boot = {
    "ets Jun  8 2016 00:22:57",
    "rst:0x1 (POWERON_RESET),boot:0x13 (SPI_FAST_FLASH_BOOT)",
    "I (29) boot: ESP-IDF v5.1.2 2nd stage bootloader",
    "I (250) boot: Loaded app from partition at offset 0x10000",
    "I (293) app_init: Project name:     vesk",
    "I (298) app_init: App version:      1.1.0",
    "I (309) app_init: ELF file SHA256:  2f8a1c3e9b7d4a60...",
    "I (410) main_task: Calling app_main()",
};

// Takes the log by value, so the shared good_boot stays as it is. It replaces a line and adds
// none, and the index must lie within the log.
std::vector<std::string> with(std::vector<std::string> lines, std::size_t at, const std::string& line) {
    lines[at] = line;
    return lines;
}

TEST(BootLog, DecidesTheBootFromTheWholeLog) {
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        // The detail of a failure quotes the deciding line with trailing blanks removed. The
        // reader leaves the report's log empty, hence the {} in each expected report.
        BootReport expected;
    };
    // The panic comes after all eight good lines, so a reader that confirmed the boot as soon as
    // project, version and hash matched would fail this case.
    auto panicking = good_boot;
    panicking.push_back("Guru Meditation Error: Core  0 panic'ed (LoadProhibited). Exception was unhandled.");
    // One reset banner opens a normal boot; a second one in the same log means the chip restarted,
    // and that alone counts as a failure.
    auto rebooting = good_boot;
    rebooting.push_back("rst:0xc (SW_CPU_RESET),boot:0x13 (SPI_FAST_FLASH_BOOT)");
    const Case cases[] = {
        {"the written app", good_boot, {BootOutcome::booted, "已启动: vesk 1.1.0", {}}},
        {"another version",
         with(good_boot, 5, "I (298) app_init: App version:      1.0.9"),
         {BootOutcome::failed, "启动失败: I (298) app_init: App version:      1.0.9", {}}},
        {"another build of the version",
         with(good_boot, 6, "I (309) app_init: ELF file SHA256:  9c0ffee000000000..."),
         {BootOutcome::failed, "启动失败: I (309) app_init: ELF file SHA256:  9c0ffee000000000...", {}}},
        {"a hash too short to tell",
         with(good_boot, 6, "I (309) app_init: ELF file SHA256:  2f8a..."),
         {BootOutcome::failed, "启动失败: I (309) app_init: ELF file SHA256:  2f8a...", {}}},
        {"a panic after the start",
         panicking,
         {BootOutcome::failed,
          "启动失败: Guru Meditation Error: Core  0 panic'ed (LoadProhibited). Exception was unhandled.",
          {}}},
        {"a reboot after the start",
         rebooting,
         {BootOutcome::failed, "启动失败: rst:0xc (SW_CPU_RESET),boot:0x13 (SPI_FAST_FLASH_BOOT)", {}}},
        {"a bad image",
         {"rst:0x1 (POWERON_RESET),boot:0x13 (SPI_FAST_FLASH_BOOT)",
          "E (86) esp_image: Checksum failed. Calculated 0x5c read 0x9a  ",
          "E (99) boot: Factory app partition is not bootable"},
         {BootOutcome::failed, "启动失败: E (86) esp_image: Checksum failed. Calculated 0x5c read 0x9a", {}}},
        {"a boot loop without words",
         {"rst:0x1 (POWERON_RESET),boot:0x13 (SPI_FAST_FLASH_BOOT)", "invalid header: 0xffffffff",
          "rst:0x10 (RTCWDT_RTC_RESET),boot:0x13 (SPI_FAST_FLASH_BOOT)"},
         {BootOutcome::failed, "启动失败: rst:0x10 (RTCWDT_RTC_RESET),boot:0x13 (SPI_FAST_FLASH_BOOT)", {}}},
        {"a quiet console",
         {"rst:0x1 (POWERON_RESET),boot:0x13 (SPI_FAST_FLASH_BOOT)"},
         {BootOutcome::unknown, "未确认启动", {}}},
        {"a firmware of another kind",
         {"hello from the app", "temperature 21.5"},
         {BootOutcome::unknown, "未确认启动", {}}},
        {"nothing", {}, {BootOutcome::unknown, "未确认启动", {}}},
    };
    for (const auto& c : cases) EXPECT_EQ(read_all(c.lines), c.expected) << c.name;
}

// With nothing to compare against, a good log stays unknown, yet a panic is still a failure
// because it needs no comparison.
TEST(BootLog, WithoutTheWrittenAppsDescriptorABootIsNeverConfirmed) {
    EXPECT_EQ(read_all(good_boot, std::nullopt), (BootReport{BootOutcome::unknown, "未确认启动", {}}));
    EXPECT_EQ(read_all({"Guru Meditation Error: Core  1 panic'ed (IllegalInstruction)"}, std::nullopt).outcome,
              BootOutcome::failed);
}

// The board left download mode where an app printed something of its own;
// the ROM's and the bootloader's words alone do not show it.
TEST(BootLog, AnAppRanWhereTheLogHoldsItsOwnOutput) {
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        // Independent of the boot's outcome: an app of the wrong version is a failed boot but
        // still ran. Plain text like "hello from the app" gives false, as nothing in it can be
        // recognised as an app's.
        bool ran;
    };
    const Case cases[] = {
        {"the written app", good_boot, true},
        {"another app", with(good_boot, 5, "I (298) app_init: App version:      1.0.9"), true},
        {"a panic before the app named itself",
         {"rst:0x1 (POWERON_RESET),boot:0x13 (SPI_FAST_FLASH_BOOT)",
          "Guru Meditation Error: Core  0 panic'ed (IllegalInstruction). Exception was unhandled."},
         true},
        {"the ROM still waiting for download",
         {"ets Jun  8 2016 00:22:57", "rst:0x1 (POWERON_RESET),boot:0x3 (DOWNLOAD_BOOT(UART0/UART1/SDIO_REI_REO_V2))",
          "waiting for download"},
         false},
        {"the bootloader's error",
         {"rst:0x1 (POWERON_RESET),boot:0x13 (SPI_FAST_FLASH_BOOT)",
          "E (105) boot: No bootable app partitions in the partition table"},
         false},
        {"a firmware of another kind", {"hello from the app"}, false},
        {"nothing", {}, false},
    };
    for (const auto& c : cases) {
        auto report = read_all(c.lines);
        // app_ran looks at the log lines, which the reader does not fill in, so the test adds them
        // as the serial reading would.
        report.log = c.lines;
        EXPECT_EQ(flashing::app_ran(report), c.ran) << c.name;
    }
}

TEST(AppDescriptor, ReadFromTheStartOfTheFirstSegment) {
    const auto sha = stand_in_elf_sha256("x");
    const auto app = esp_image(esp32_id, flash_4mb, app_descriptor("vesk", "1.1.0", sha) + "code");
    std::string sha_hex;
    for (const char c : sha) {
        constexpr std::string_view digits = "0123456789abcdef";
        // The cast to unsigned matters where char is signed: a byte such as 0xC5 would otherwise
        // be negative and index outside the digits. As unsigned it gives 12 and 5, so "c5".
        sha_hex += digits[static_cast<unsigned char>(c) >> 4];
        sha_hex += digits[static_cast<unsigned char>(c) & 0xF];
    }
    EXPECT_EQ(catalogue::read_app_descriptor(app), (catalogue::AppDescriptor{"vesk", "1.1.0", sha_hex}));

    // Names of 40 characters overrun their 32-byte fields, so each must come back cut to 31 and
    // must not spill into its neighbour.
    const auto long_names =
        esp_image(esp32_id, flash_4mb, app_descriptor(std::string(40, 'p'), std::string(40, 'v'), sha) + "code");
    const auto read = catalogue::read_app_descriptor(long_names);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->project, std::string(31, 'p'));  // the field keeps its closing NUL
    EXPECT_EQ(read->version, std::string(31, 'v'));

    EXPECT_FALSE(catalogue::read_app_descriptor(esp_image(esp32_id, flash_4mb, std::string(300, 'b'))))
        << "a bootloader has none";
    // One byte less than the descriptor's end is the longest input that must still be refused.
    EXPECT_FALSE(catalogue::read_app_descriptor(app.substr(0, catalogue::app_descriptor_end - 1))) << "cut short";
    auto not_an_image = app;
    // An ESP image starts with a magic byte; clearing it must be enough to refuse the file even
    // though the descriptor further in is intact.
    not_an_image[0] = 0;
    EXPECT_FALSE(catalogue::read_app_descriptor(not_an_image));
    auto bad_text = app;
    // The version starts after the 24-byte image header, the 8-byte segment header and 16 bytes of
    // descriptor, at offset 48. The byte 0xFF can never occur in UTF-8.
    bad_text[24 + 8 + 16] = '\xFF';
    EXPECT_FALSE(catalogue::read_app_descriptor(bad_text)) << "a version that is not UTF-8";
}

// The settle time is zero to keep the tests quick, and the window is the longest the reading may
// last when no line decides.
Result<BootReport> read_console(SerialLineDouble& line, std::chrono::milliseconds window,
                                const std::stop_token& stop = {}) {
    return flashing::read_boot(line, {.console_baud = 74880, .expected = written, .window = window, .settle = {}},
                               stop);
}

TEST(BootCheck, ReadsTheConsoleAtItsRateAndKeepsAPlainLog) {
    SerialLineDouble line;
    // The colour codes around this line must be stripped before it is classified and logged.
    line.queue("\x1b[0;32mI (29) boot: ESP-IDF v5.1.2 2nd stage bootloader\x1b[0m\r\n");
    line.queue("I (293) app_init: Project name:     vesk\r\nI (298) app_init: App version:      1.1.0\r\n");
    // The control byte 0x07 is logged as the visible text \x07, and the invalid 0xFF becomes
    // U+FFFD, the bytes EF BF BD. Neither spoils the boot that the lines before have shown.
    line.queue("I (309) app_init: ELF file SHA256:  2f8a1c3e9b7d4a60...\r\n\x07\xff odd\r\n");
    const auto report = read_console(line, std::chrono::milliseconds{2000});
    ASSERT_TRUE(report) << report.error().text;
    EXPECT_EQ(report->outcome, BootOutcome::booted);
    EXPECT_EQ(report->detail, "已启动: vesk 1.1.0");
    EXPECT_EQ(report->log, (std::vector<std::string>{
                               "I (29) boot: ESP-IDF v5.1.2 2nd stage bootloader",
                               "I (293) app_init: Project name:     vesk", "I (298) app_init: App version:      1.1.0",
                               "I (309) app_init: ELF file SHA256:  2f8a1c3e9b7d4a60...", "\\x07\xEF\xBF\xBD odd"}));
    // The rate is set exactly once, to the console's own.
    EXPECT_EQ(line.bauds, std::vector<std::uint32_t>{74880});
}

TEST(BootCheck, StopsAtTheFirstFailureAndBoundsItsLog) {
    SerialLineDouble line;
    // Each line is 11 + 100 = 111 characters, so 200 of them make 22200, meant to be more than the
    // log may hold.
    for (int i = 0; i < 200; ++i) line.queue("I (1) app: " + std::string(100, 'x') + "\n");
    // The abort arrives when the log is already full, so it shows that lines no longer kept are
    // still judged.
    line.queue("abort() was called at PC 0x400d2f4a on core 0\nI (2) after: not read\n");
    const auto report = read_console(line, std::chrono::milliseconds{5000});
    ASSERT_TRUE(report);
    EXPECT_EQ(report->detail, "启动失败: abort() was called at PC 0x400d2f4a on core 0");
    // The first whole lines, as many as the bytes allow: the shorter line after
    // those that no longer fit is not kept either, so the log has no gap.
    const std::string each = "I (1) app: " + std::string(100, 'x');
    // Whole-number division gives the count of complete lines that fit, with line ends not
    // counted.
    EXPECT_EQ(report->log, std::vector<std::string>(flashing::boot_log_bytes / each.size(), each));
}

TEST(BootCheck, ALostLineOrTheEndOfTheTimeLeavesTheBootUnknown) {
    SerialLineDouble gone;
    gone.queue("rst:0x1 (POWERON_RESET),boot:0x13 (SPI_FAST_FLASH_BOOT)\n");
    gone.gone = true;
    const auto lost = read_console(gone, std::chrono::milliseconds{5000});
    // A line lost during the reading is no error of the call: a report still comes back, with the
    // outcome unknown.
    ASSERT_TRUE(lost);
    EXPECT_EQ(lost->outcome, BootOutcome::unknown);
    EXPECT_EQ(lost->detail, "未确认启动");

    SerialLineDouble quiet;
    quiet.queue("rst:0x1 (POWERON_RESET),boot:0x13 (SPI_FAST_FLASH_BOOT)\npartial line without its end");
    const auto timed_out = read_console(quiet, std::chrono::milliseconds{200});
    ASSERT_TRUE(timed_out);
    EXPECT_EQ(timed_out->outcome, BootOutcome::unknown);
    // Text still waiting for its line end when the window closes is kept as a last line.
    EXPECT_EQ(timed_out->log, (std::vector<std::string>{"rst:0x1 (POWERON_RESET),boot:0x13 (SPI_FAST_FLASH_BOOT)",
                                                        "partial line without its end"}));
}

TEST(BootCheck, AStopEndsTheReadingAsCancelled) {
    SerialLineDouble line;
    std::stop_source stop;
    // Declared after the stop source, so it is destroyed, and thereby joined, first and never uses
    // a source that is gone.
    std::jthread stopper([&stop] {
        std::this_thread::sleep_for(std::chrono::milliseconds{100});
        stop.request_stop();
    });
    // The window is far longer than the 100 ms before the stop, so only the stop can end this
    // quickly. Unlike a lost line, it gives an error and no report.
    const auto report = read_console(line, std::chrono::minutes{10}, stop.get_token());
    ASSERT_FALSE(report);
    EXPECT_EQ(report.error().kind, ErrorKind::cancelled);
    EXPECT_EQ(report.error().text, "已取消");
}

}  // namespace
}  // namespace oriel::testing
