// Reading what the real espflash writes: its terminal output on standard
// error and the board facts on standard output.
#include "flashing/espflash/bar_state.hpp"
#include "flashing/espflash/board_facts_reader.hpp"
#include "flashing/espflash/output_lines.hpp"
#include "flashing/espflash/progress_mapping.hpp"
#include "text/terminal_text.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace oriel::flashing::espflash {
namespace {

TEST(TerminalText, EscapeSequencesAreRemoved) {
    const struct {
        std::string bytes;
        std::string plain;
    } cases[] = {
        {"plain text", "plain text"},
        // env_logger's colours
        {"[\x1b[2m2026-12-16T10:00:00Z \x1b[0m\x1b[32mINFO \x1b[0m\x1b[2m]\x1b[0m Connecting...",
         "[2026-12-16T10:00:00Z INFO ] Connecting..."},
        // indicatif's redraw: clear the line, cursor up, hide and show the cursor
        {"\r\x1b[2K[00:00:01]\x1b[1A\x1b[?25l\x1b[?25h", "\r[00:00:01]"},
        // a window title ended by BEL, and one ended by ESC backslash
        {"a\x1b]0;title\x07"
         "b\x1b]2;t\x1b\\c",
         "abc"},
        // a character-set choice (intermediate and final), a bare two-byte sequence
        {"a\x1b(Bb\x1b"
         "7c",
         "abc"},
        // cut off at the end of what was kept
        {"tail\x1b[3", "tail"},
        {"tail\x1b", "tail"},
        {"tail\x1b]0;no end", "tail"},
        // the bytes of a multi-byte character are no part of any sequence
        {"\x1b[1m烧录\x1b[0m", "烧录"},
    };
    for (const auto& c : cases) EXPECT_EQ(text::without_escapes(c.bytes), c.plain) << c.bytes;
}

TEST(TerminalText, RedrawnLinesKeepTheirLastState) {
    const struct {
        std::string bytes;
        std::string settled;
    } cases[] = {
        {"one\ntwo\n", "one\ntwo\n"},
        {"one\r\ntwo", "one\ntwo"},  // a terminal's own line ends, and a last line without one
        {"\r\x1b[2K[00:00:00] [>   ]       0/8 0x1000\r\x1b[2K[00:00:01] [====]       8/8 0x1000 OK!\n"
         "Error: espflash::timeout\n",
         "[00:00:01] [====]       8/8 0x1000 OK!\nError: espflash::timeout\n"},
        // a bar left unfinished, then the error written over it
        {"\r\x1b[2K[00:00:01] [=>  ]       2/8 0x1000\r\x1b[2KError: espflash::serial_error\n",
         "Error: espflash::serial_error\n"},
        // a bar cleared away leaves no line at all; empty lines of the tool stay
        {"\r\x1b[2K[00:00:01] [=>  ]       2/8 0x1000\r\x1b[2K\n\nend\n", "\nend\n"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(text::settled_terminal_text(c.bytes), c.settled) << c.bytes;
}

TEST(BarState, ReadsPositionAndLengthOfTheBarOnly) {
    const struct {
        const char* line;
        std::optional<std::uint64_t> position;
        std::uint64_t length = 0;
    } cases[] = {
        {"[00:00:01] [========>                               ]    1234/4096    0x10000", 1234, 4096},
        {"[00:00:00] [                                        ]       0/64      0x1000", 0, 64},
        {"[00:00:02] [########################################]      64/64      0x1000 Verifying...", 64, 64},
        {"[00:00:02] [########################################]      64/64      0x1000 OK!", 64, 64},
        {"[01:02:03] [=]      64/64", 64, 64},  // no message
        {"  [00:00:01] [=]   1/2 x", 1, 2},
        // log lines and errors
        {"[2026-12-16T10:00:00Z INFO ] Serial port: '/dev/ttyUSB0'", std::nullopt},
        {"[2026-12-16T10:00:00Z INFO ] 3/4 done", std::nullopt},
        {"Error: espflash::connection_failed", std::nullopt},
        {"  × Error while connecting to device", std::nullopt},
        // broken or odd drawings
        {"[00:00:01] [=====]    12/0 0x1000", std::nullopt},  // no length to divide by
        {"[00:00:01] [=====]    12/ 0x1000", std::nullopt},
        {"[00:00:01] [=====]    12 /40", std::nullopt},
        {"[00:00:01] [=====]    12/40x", std::nullopt},
        {"[00:00:01] [=====    12/40", std::nullopt},
        {"[] [=]    12/40", std::nullopt},
        {"[00:00:01] [=]    99999999999999999999999/40", std::nullopt},  // does not fit
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto state = read_bar_state(c.line);
        ASSERT_EQ(state.has_value(), c.position.has_value()) << c.line;
        if (!state) continue;
        EXPECT_EQ(state->position, *c.position) << c.line;
        EXPECT_EQ(state->length, c.length) << c.line;
    }
}

TEST(BarState, PercentageIsWholeAndRoundedDown) {
    const struct {
        BarState state;
        std::int32_t percentage;
    } cases[] = {
        {{0, 4096}, 0},
        {{1, 3}, 33},
        {{2, 3}, 66},
        {{4095, 4096}, 99},
        {{4096, 4096}, 100},
        {{6, 4}, 150},
        {{UINT64_MAX, 1}, 2147483647},
        {{UINT64_MAX, UINT64_MAX}, 100},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(bar_percentage(c.state), c.percentage) << c.state.position << "/" << c.state.length;
    }
}

// The progress messages a stream of the tool's standard error leads to, cut
// into the given chunks as reads would deliver it.
std::vector<std::string> bar_messages(ImageProgress& progress, std::initializer_list<std::string_view> chunks) {
    std::vector<std::string> messages;
    OutputLines lines(OutputLines::Breaks::line_feed_and_carriage_return);
    const auto on_line = [&](std::string_view line) {
        if (auto event = progress.map_error_line(line)) messages.push_back(event->message);
    };
    for (const auto chunk : chunks) lines.feed(chunk, on_line);
    lines.finish(on_line);
    return messages;
}

TEST(ImageProgress, BarDrawingsBecomePercentages) {
    ImageProgress progress("app.bin", 2, 3);
    const auto messages = bar_messages(
        progress,
        {"\x1b[2m[\x1b[0m2026-12-16T10:00:00Z \x1b[32mINFO \x1b[0m\x1b[2m]\x1b[0m Serial port: '/dev/ttyUSB0'\n",
         "\r\x1b[2K[00:00:00] [>      ]       0/300     0x10000",
         "\r\x1b[2K[00:00:00] [>      ]       1/300     0x10000",  // still 0%: nothing new
         "\r\x1b[2K[00:00:01] [=>     ]     100/3",                // a drawing cut by the read
         "00     0x10000\r\x1b[2K[00:00:01] [==>  ]     150/300     0x10000",
         "\r\x1b[2K[00:00:02] [==>  ]     120/300     0x10000",  // never backwards
         "\r\x1b[2K[00:00:03] [=====]     300/300     0x10000 Verifying...",
         "\r\x1b[2K[00:00:03] [=====]     300/300     0x10000 OK!\r\n"});
    EXPECT_EQ(messages, (std::vector<std::string>{"app.bin: 0%", "app.bin: 33%", "app.bin: 50%", "app.bin: 100%"}));

    ImageProgress fresh("app.bin", 2, 3);
    const auto event = fresh.map_error_line("\x1b[2K[00:00:01] [=>     ]     100/200     0x10000").value();
    EXPECT_EQ(event.stage, "flashing");
    EXPECT_EQ(event.current, 2u);
    EXPECT_EQ(event.total, 3u);
    EXPECT_EQ(event.percentage, overall_percentage(50, 2, 3));
}

TEST(ImageProgress, SkippedImageJumpsToItsEnd) {
    ImageProgress progress("app.bin", 1, 1);
    EXPECT_EQ(
        bar_messages(progress, {"\r\x1b[2K[00:00:00] [>    ]       0/64      0x10000",
                                "\r\x1b[2K[00:00:00] [=====]      64/64      0x10000 Skipped! (checksum matches)\n"}),
        (std::vector<std::string>{"app.bin: 0%", "app.bin: 100%"}));
}

TEST(BoardFacts, ChipNamesAsEspressifWritesThem) {
    const struct {
        const char* espflash;
        std::optional<std::string> espressif;
    } cases[] = {
        {"esp32", "ESP32"},       {"esp32s3", "ESP32-S3"}, {"esp32c3", "ESP32-C3"}, {"esp32c6", "ESP32-C6"},
        {"esp32h2", "ESP32-H2"},  {"esp32p4", "ESP32-P4"}, {"esp8266", "ESP8266"},  {"ESP32-S3", "ESP32-S3"},
        {"esp32_c2", "ESP32-C2"}, {"esp", std::nullopt},   {"stm32", std::nullopt}, {"esp32 s3", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(espressif_chip_name(c.espflash), c.espressif) << c.espflash;
}

TEST(BoardFacts, MacAddressesInLowerCase) {
    EXPECT_EQ(mac_address("24:0A:c4:12:34:5F"), "24:0a:c4:12:34:5f");
    for (const char* bad : {"24:0a:c4:12:34", "24:0a:c4:12:34:56:78", "24-0a-c4-12-34-56", "24:0g:c4:12:34:56", ""}) {
        EXPECT_EQ(mac_address(bad), std::nullopt) << bad;
    }
}

TEST(BoardFacts, BothFactsFromTheToolsStandardOutput) {
    BoardFactsReader reader;
    for (const char* line : {"Serial port: '/dev/ttyUSB0'", "Chip type:         esp32s3 (revision v0.2)",
                             "Crystal frequency: 40 MHz", "Flash size:        8MB", "Features:          WiFi, BLE"}) {
        reader.read_line(line);
    }
    EXPECT_EQ(reader.facts(), std::nullopt) << "the chip alone is not a board's facts";
    reader.read_line("MAC address:       DC:54:75:C1:00:0A");
    const auto facts = reader.facts();
    ASSERT_TRUE(facts);
    EXPECT_EQ(facts->chip, "ESP32-S3");
    EXPECT_EQ(facts->mac, "dc:54:75:c1:00:0a");

    // What cannot be read leaves the facts as they were.
    reader.read_line("Chip type:         unknown");
    reader.read_line("MAC address:       (not read)");
    EXPECT_EQ(reader.facts()->chip, "ESP32-S3");
    EXPECT_EQ(reader.facts()->mac, "dc:54:75:c1:00:0a");
}

}  // namespace
}  // namespace oriel::flashing::espflash
