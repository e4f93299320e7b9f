#include "flashing/espflash/runner.hpp"

#include "commands/events.hpp"

#include "flashing/espflash/output_lines.hpp"
#include "flashing/espflash/progress_mapping.hpp"
#include "platform/kept_output.hpp"
#include "platform/process.hpp"
#include "support/child_faults.hpp"
#include "support/flashing_emitter.hpp"
#include "support/flashing_tool.hpp"
#include "support/start_failure.hpp"
#include "support/test_port.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <regex>
#include <stop_token>

namespace oriel::flashing::espflash {
namespace {

using testing::RecordingEmitter;
using testing::StandInControl;
using testing::TempDir;
namespace fs = std::filesystem;

// One image, a.bin at 0 of the package /pkg, for the port p.
FlashPlan one_image_plan() {
    return {{.images = {{"0x0", "a.bin", std::nullopt}}, .package_dir = "/pkg", .baud = 1}, "p"};
}

// A digit run not followed directly by '%' is passed over: in "x12a34%" the 12 is, and 34 is the
// value. A run that is followed by it ends the search, readable or not. The largest 32-bit value,
// 2147483647, still reads; one more gives no value instead of wrapping round.
TEST(FindPercentage, TakesTheFirstDigitRunFollowedByPercent) {
    const struct {
        const char* line;
        std::optional<std::int32_t> value;
    } cases[] = {
        {"Flashing... 45%", 45},
        {"12% then 80%", 12},
        {"chunk 3/10 at 70%", 70},  // runs not followed by '%' are passed over
        {"x12a34%", 34},
        {"007%", 7},
        {"100 %", std::nullopt},
        {"no percentage", std::nullopt},
        {"%", std::nullopt},
        {"2147483647%", 2147483647},
        {"2147483648%", std::nullopt},
        {"99999999999% then 5%", std::nullopt},  // the first match decides the line
        {"\u0664\u0665%", std::nullopt},         // Arabic-Indic digits match but do not read as a number
        {"\u0664\u0665% then 5%", std::nullopt},
        {"4\u0665%", std::nullopt},  // one run mixing scripts
        {"\u0664 5%", 5},
        {"\u00B2%", std::nullopt},  // superscript two is no decimal digit
        {"\u00B25%", 5},
    };
    for (const auto& c : cases) EXPECT_EQ(find_percentage(c.line), c.value) << c.line;
}

// The images share the band from 10 to 90 equally. A percentage p of image i of n stands at 10 +
// 80 * ((i - 1) + p / 100) / n, so 0% of image 2 of 3 is 36.67 and its 100% is 63.33. The start
// value of an image is already the end of its share: image 1 of 3 gives 36.67.
TEST(OverallScale, SharesTheBandBetweenImages) {
    // Compared exactly, down to the last bit. The float nearest to 36.6667 prints as 36.666668, so
    // this value depends on the order of the float operations; rearranging the formula may change
    // it and the payloads expected further down.
    EXPECT_EQ(image_start_percentage(1, 3), 36.666664f);
    EXPECT_EQ(image_start_percentage(2, 3), 63.333332f);
    EXPECT_EQ(image_start_percentage(3, 3), 90.0f);
    EXPECT_EQ(image_start_percentage(1, 1), 90.0f);

    EXPECT_EQ(overall_percentage(0, 2, 3), 36.666664f);
    EXPECT_EQ(overall_percentage(100, 2, 3), 63.333332f);
    EXPECT_EQ(overall_percentage(0, 1, 1), 10.0f);
    EXPECT_EQ(overall_percentage(50, 1, 1), 50.0f);
    // 150% would come to 10 + 80 * 1.5 = 130, and is held at 99. The largest 32-bit value must end
    // at the same cap, without overflowing on the way.
    EXPECT_EQ(overall_percentage(150, 1, 1), 99.0f);
    EXPECT_EQ(overall_percentage(2147483647, 1, 4), 99.0f);
}

// Takes the progress by reference, as the last value sent must carry over from line to line.
std::vector<std::string> mapped(ImageProgress& progress, std::initializer_list<std::string_view> lines) {
    std::vector<std::string> messages;
    for (const auto line : lines) {
        if (auto event = progress.map_line(line)) messages.push_back(event->message);
    }
    return messages;
}

// Repeats are judged by number, not by text: after 45 the line "045%" is dropped. A fall is a
// change too, so 44 is sent. The line with the invalid byte must not count as having sent 50, or
// the closing "0050%" would be dropped as a repeat.
TEST(ImageProgress, SendsOnlyChangedValuesAndSkipsInvalidText) {
    ImageProgress progress("app.bin", 2, 3);
    EXPECT_EQ(mapped(progress, {"45%", "45%", "44%", "45%", "045%", "bad \xff 50%", "no value", "0050%"}),
              (std::vector<std::string>{"app.bin: 45%", "app.bin: 44%", "app.bin: 45%", "app.bin: 50%"}));

    // A fresh object has sent nothing yet, so even 0% is a change and gives an event.
    const auto event = ImageProgress("app.bin", 2, 3).map_line("0%").value();
    EXPECT_EQ(event.stage, "flashing");
    EXPECT_EQ(event.current, 2u);
    EXPECT_EQ(event.total, 3u);
    EXPECT_EQ(event.percentage, 36.666664f);
}

// Both calls matter: feed hands over lines ended by a line feed, and finish the remainder that had
// none.
std::vector<std::string> split(std::initializer_list<std::string_view> chunks) {
    std::vector<std::string> lines;
    OutputLines splitter;
    const auto keep = [&](std::string_view line) { lines.emplace_back(line); };
    for (const auto chunk : chunks) splitter.feed(chunk, keep);
    splitter.finish(keep);
    return lines;
}

// One carriage return goes with the line feed it stands directly before, even when the two come in
// different chunks ("c\r", "\nd"). Others stay: "x\r\r\n" keeps one, and the final "e\r" keeps its
// own since no line feed follows. A carriage return alone does not cut, so a bar redrawn with it
// is one long line.
TEST(OutputLines, CutsAtLineFeedsAcrossChunks) {
    using Lines = std::vector<std::string>;
    EXPECT_EQ(split({"a\nb\r\nc"}), (Lines{"a", "b", "c"}));
    EXPECT_EQ(split({"a\n", "\n"}), (Lines{"a", ""}));
    EXPECT_EQ(split({"10%\r20%\r30%\n"}), (Lines{"10%\r20%\r30%"}));
    EXPECT_EQ(split({"ab", "c\r", "\nd", "e\r"}), (Lines{"abc", "de\r"}));
    EXPECT_EQ(split({"x\r\r\n"}), (Lines{"x\r"}));
    // No output gives no line, rather than one empty line.
    EXPECT_EQ(split({}), Lines{});
}

TEST(OutputLines, CapsALineAtAWholeCharacter) {
    const std::size_t cap = OutputLines::line_cap;
    const std::string long_line = "5% " + std::string(cap, 'x');
    // The line is cap + 3 bytes long, so its last three are dropped. Dropping ends at the line
    // feed, and "next" is whole again.
    EXPECT_EQ(split({long_line, "\nnext\n"}), (std::vector<std::string>{long_line.substr(0, cap), "next"}));

    // A three-byte character straddling the cap is dropped whole, across a chunk boundary too.
    const std::string filler(cap - 1, 'y');
    // The first byte of the character would be byte number cap, with its other two in the next
    // chunk. Once it is dropped there is room for one byte, but " tail" must not fill it: what is
    // kept is an unbroken beginning of the line.
    const auto lines = split({filler + "\xE4", "\xB8\x80 tail\n"});
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], filler);
}

// The test for a prefix is case-sensitive: "0X8000" gets a second one and becomes "0x0X8000". An
// empty offset becomes a bare "0x"; it is not refused here.
TEST(EspflashArguments, PrefixesOffsetsOnlyWithoutLowerCaseHex) {
    const struct {
        const char* offset;
        const char* argument;
    } cases[] = {{"0x8000", "0x8000"}, {"8000", "0x8000"}, {"0X8000", "0x0X8000"}, {"", "0x"}};
    for (const auto& c : cases) {
        EXPECT_EQ(espflash_arguments({c.offset, "fw/app.bin", std::nullopt}, "/pkg", "/dev/ttyUSB0", 921600),
                  (std::vector<std::string>{"write-bin", "--port", "/dev/ttyUSB0", "--baud", "921600", c.argument,
                                            (fs::path("/pkg") / "fw/app.bin").string()}));
    }
}

// A run against the stand-in tool installed in a temporary resource folder.
class RunnerTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so a test may remove the tool without harm to
    // the next.
    void SetUp() override { testing::install_tool(tool_path()); }

    fs::path tool_path() const { return resources_ / "bin" / testing::tool_file_name; }

    ToolSearchEnvironment environment() const {
        return {[this] { return std::optional(resources_.path()); },
                [] { return std::optional<fs::path>(); },
                {std::nullopt, std::nullopt},
                std::nullopt};
    }

    // Images count from 1 and take their offset from their number: the second is image2.bin at
    // 0x2000. There is no stop token here, so the test that stops a run midway builds its own
    // plan.
    oriel::Result<void> run(std::uint32_t image_count) {
        FlashPlan plan{{.package_dir = "/pkg", .baud = 460800}, testing::test_port()};
        for (std::uint32_t i = 1; i <= image_count; ++i) {
            plan.package.images.push_back(
                {"0x" + std::to_string(i) + "000", "image" + std::to_string(i) + ".bin", std::nullopt});
        }
        return flash_with_espflash(environment(), sink_, std::move(plan));
    }

    std::vector<std::string> messages() const {
        std::vector<std::string> messages;
        for (const auto& event : emitter_.events()) messages.push_back(event.json()["message"]);
        return messages;
    }

    TempDir resources_;
    StandInControl tool_;
    RecordingEmitter emitter_;
    // Sends on to emitter_, and so has to be declared after it.
    commands::ProgressEvents sink_{emitter_};
};

TEST_F(RunnerTest, WritesEveryImageWithItsOwnCommandLine) {
    ASSERT_TRUE(run(3));
    const auto runs = tool_.runs();
    ASSERT_EQ(runs.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(runs[i]["program"], tool_path().string());
        EXPECT_EQ(runs[i]["args"],
                  nlohmann::json({"write-bin", "--port", testing::test_port(), "--baud", "460800",
                                  "0x" + std::to_string(i + 1) + "000",
                                  (fs::path("/pkg") / ("image" + std::to_string(i + 1) + ".bin")).string()}));
    }
    // Six events per image put the start events at 0, 6 and 12. Image 2 starts with 63.33, the end
    // of its share, and its 0% then falls back to 36.67, so the percentages of a run do not simply
    // rise.
    const auto events = emitter_.events();
    ASSERT_EQ(events.size(), 18u);  // a start event and five percentages per image
    EXPECT_EQ(
        events[0].payload,
        R"j({"stage":"flashing","current":1,"total":3,"percentage":36.666664,"message":"烧录 image1.bin (1/3)"})j");
    EXPECT_EQ(
        events[6].payload,
        R"j({"stage":"flashing","current":2,"total":3,"percentage":63.333332,"message":"烧录 image2.bin (2/3)"})j");
    EXPECT_EQ(events[7].payload,
              R"j({"stage":"flashing","current":2,"total":3,"percentage":36.666664,"message":"image2.bin: 0%"})j");
    EXPECT_EQ(events[11].payload,
              R"j({"stage":"flashing","current":2,"total":3,"percentage":63.333332,"message":"image2.bin: 100%"})j");
}

TEST_F(RunnerTest, FirstPercentageOfEachImageIsSentEvenWhenRepeated) {
    // Both images run this script. Within one run the second 100% is a repeat and dropped; the
    // last value does not carry over to image 2, whose own 100% is sent.
    tool_.script("out 100%\nout 100%\n");
    ASSERT_TRUE(run(2));
    EXPECT_EQ(messages(), (std::vector<std::string>{"烧录 image1.bin (1/2)", "image1.bin: 100%",
                                                    "烧录 image2.bin (2/2)", "image2.bin: 100%"}));
}

TEST_F(RunnerTest, ToolOutputOddities) {
    // The redrawn bar is one line, as lone carriage returns do not cut, and its first percentage
    // counts. The huge line is 12000 * 100 = 1,200,000 bytes with no line feed, so "9%" still
    // belongs to it, lies past the cap and is lost; "8%" is a line of its own.
    const struct {
        const char* name;
        std::string script;
        std::vector<std::string> after_start;
    } cases[] = {
        {"no percentages", "out connected\nout done\n", {}},
        {"redrawn with carriage returns", "out-raw 10%\\r20%\\r30%\\r\\n\n", {"image1.bin: 10%"}},
        {"invalid UTF-8 line skipped", "out \\xff 10%\nout 20%\n", {"image1.bin: 20%"}},
        {"last line without line feed", "out 10%\nout-raw 20%\n", {"image1.bin: 10%", "image1.bin: 20%"}},
        {"huge line read past its cap",
         "repeat 12000 out-raw " + std::string(100, 'x') + "\nout 9%\nout 8%\n",
         {"image1.bin: 8%"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StandInControl tool;
        tool.script(c.script);
        // The emitter belongs to the fixture and would otherwise still hold the events of the case
        // before.
        emitter_.clear();
        ASSERT_TRUE(run(1));
        auto expected = c.after_start;
        expected.insert(expected.begin(), "烧录 image1.bin (1/1)");
        EXPECT_EQ(messages(), expected);
    }
}

TEST_F(RunnerTest, FailedImageStopsTheRunWithItsStandardError) {
    tool_.script("run 2\nout 50%\nerr Error: \\xffno serial port\nexit 1\n");
    const auto result = run(3);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, oriel::ErrorKind::tool);
    // The invalid byte is replaced by U+FFFD, where a progress line holding one is skipped whole.
    // The STDOUT part is empty although the tool printed 50% there.
    EXPECT_EQ(result.error().text, "espflash 执行失败:\nSTDERR: Error: \uFFFDno serial port\n\nSTDOUT: ");
    EXPECT_EQ(tool_.runs().size(), 2u);
    EXPECT_EQ(messages().back(), "image2.bin: 50%");
}

TEST_F(RunnerTest, FailureTextIsWhatATerminalWouldShow) {
    // A coloured log line, a bar redrawn in place, then the error over it.
    tool_.script(
        "err-raw \\x1b[2m[\\x1b[0m2026-12-16T10:00:00Z \\x1b[32mINFO \\x1b[0m\\x1b[2m]\\x1b[0m Connecting...\\n\n"
        "err-raw \\r\\x1b[2K[00:00:00] [>   ]       0/8       0x1000\n"
        "err-raw \\r\\x1b[2K[00:00:01] [==> ]       4/8       0x1000\\n\n"
        "err Error: espflash::timeout\n"
        "err \n"
        "err   \\x1b[31m×\\x1b[0m Error while running FlashData command\n"
        "exit 1\n");
    const auto result = run(1);
    ASSERT_FALSE(result);
    // Colour codes leave no trace. The second drawing goes back to the start of the line and
    // erases it, so 4/8 stays and 0/8 is gone. The empty "err" line remains as a blank line.
    EXPECT_EQ(result.error().text,
              "espflash 执行失败:\nSTDERR: [2026-12-16T10:00:00Z INFO ] Connecting...\n"
              "[00:00:01] [==> ]       4/8       0x1000\nError: espflash::timeout\n\n"
              "  × Error while running FlashData command\n\nSTDOUT: ");
}

// The stand-in writing like the real espflash: no percent sign anywhere, its bar
// on standard error only because that is a terminal.
TEST_F(RunnerTest, RealToolsBarDrawingsBecomePercentages) {
#ifdef _WIN32
    if (testing::running_under_wine()) {
        GTEST_SKIP() << "wine's pseudo console shows nothing, so there the tool's standard error stays a pipe, on "
                        "which the real tool draws no bar";
    }
#endif
    // A bar of 8 steps gives whole percentages, rounded down: 1/8 is 12.5 and shows as 12%, 3/8 as
    // 37%. With the content already in the flash, the bar goes from 0% straight to 100%.
    const struct {
        const char* name;
        const char* script;
        std::vector<std::string> image_messages;
    } cases[] = {
        {"written and verified", "real ok 8\n", {"0%", "12%", "25%", "37%", "50%", "62%", "75%", "87%", "100%"}},
        {"already in the flash", "real skip 8\n", {"0%", "100%"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StandInControl tool;
        tool.script(c.script);
        emitter_.clear();
        ASSERT_TRUE(run(2));
        std::vector<std::string> expected;
        for (const std::string image : {"image1.bin", "image2.bin"}) {
            expected.push_back("烧录 " + image + (image == "image1.bin" ? " (1/2)" : " (2/2)"));
            for (const auto& value : c.image_messages) expected.push_back(image + ": " + value);
        }
        EXPECT_EQ(messages(), expected);
        // Each drawing's share of its image's part of the whole.
        const auto events = emitter_.events();
        // Event 0 is the start and event 1 the 0%, so event 2 is the second value of image 1 of 2:
        // 12% gives 10 + 80 * 0.12 / 2 = 14.8, and 100% gives 50.
        EXPECT_EQ(events.at(2).json()["percentage"].get<float>(),
                  overall_percentage(std::stoi(c.image_messages[1]), 1, 2));
    }
}

TEST_F(RunnerTest, RealToolsFailureReadsAsPlainText) {
#ifdef _WIN32
    if (testing::running_under_wine()) {
        GTEST_SKIP() << "wine's pseudo console shows nothing, so there the tool's standard error stays a pipe, on "
                        "which the real tool draws no bar";
    }
#endif
    tool_.script("real fail 8\n");
    const auto result = run(1);
    ASSERT_FALSE(result);
    const std::string& text = result.error().text;
    // Log lines, the bar as it was left, then miette's report; timestamps vary.
    const std::regex shape(
        "espflash 执行失败:\nSTDERR: \\[[-0-9T:]+Z INFO \\] Serial port: '[^']+'\n"
        "\\[[-0-9T:]+Z INFO \\] Connecting...\n\\[[-0-9T:]+Z INFO \\] Using flash stub\n"
        "\\[00:00:00\\] \\[====================> {19}\\]       4/8       0x1000\n"
        "Error: espflash::timeout\n\n  × Error while running FlashData command\n"
        "  ╰─▶ Timeout while running FlashData command\n\nSTDOUT: ");
    // regex_match takes the whole text, so a leftover escape sequence or an extra drawing of the
    // bar fails it. In "> {19}" the count belongs to the space.
    EXPECT_TRUE(std::regex_match(text, shape)) << text;
    // The bar stopped at 4 of 8, so 50% is the last event; failing adds none.
    EXPECT_EQ(messages(), (std::vector<std::string>{"烧录 image1.bin (1/1)", "image1.bin: 0%", "image1.bin: 12%",
                                                    "image1.bin: 25%", "image1.bin: 37%", "image1.bin: 50%"}));
}

TEST_F(RunnerTest, ReadFailureOfTheOutputSaysSo) {
    // Reading fails once the tool has said 10%, with more of it still to come.
    tool_.script("out 10%\nsleep 300\nout 20%\nsleep 60000\n");
    std::optional<testing::FailingReads> failing;
    // Reads are made to fail from inside the event, when 10% has certainly been read. The pause in
    // the script keeps 20% out of that same read, and the check on failing keeps the fault from
    // being set up twice.
    emitter_.on_event = [&](std::string_view, const nlohmann::json& payload) {
        if (payload["message"] == "image1.bin: 10%" && !failing) failing.emplace();
    };
    const auto result = run(1);
    ASSERT_FALSE(result);
    // The fault is in reading, not in the tool, hence system and not the tool kind that a bad exit
    // code gives.
    EXPECT_EQ(result.error().kind, oriel::ErrorKind::system);
    EXPECT_EQ(result.error().text, "espflash 输出读取失败: " + testing::FailingReads::text());
}

TEST_F(RunnerTest, FloodOfLogLinesKeepsTheReasonPrintedLast) {
    tool_.script("repeat 20000 err " + std::string(99, 'E') + "\nerr Error: the reason\nexit 1\n");
    const auto result = run(1);
    ASSERT_FALSE(result);
    const std::string& text = result.error().text;
    const std::string reason = "Error: the reason\n";
    // 20000 lines of 99 letters and a line feed are 2,000,000 bytes, to which the reason adds 18.
    // What exceeds the two caps is left out of the middle, and the marker tells how much.
    const std::size_t written = 2'000'000 + reason.size();
    const std::size_t left_out = written - platform::KeptOutput::head_cap - platform::KeptOutput::tail_cap;
    const std::string head = "espflash 执行失败:\nSTDERR: " + std::string(99, 'E') + "\n";
    const std::string tail = platform::left_out_marker(left_out);
    EXPECT_TRUE(text.starts_with(head)) << text.substr(0, 200);
    EXPECT_NE(text.find(tail), std::string::npos);
    EXPECT_TRUE(text.ends_with(std::string(99, 'E') + "\n" + reason + "\nSTDOUT: ")) << text.substr(text.size() - 200);
    // The 100 bytes of the first log line are in head and also part of head_cap, so they are taken
    // off once.
    EXPECT_EQ(text.size(), head.size() - 100 + platform::KeptOutput::head_cap + tail.size() +
                               platform::KeptOutput::tail_cap + std::string("\nSTDOUT: ").size());
}

#ifndef _WIN32
// The sentence about the signal stands in for a standard error that is empty; "out 10%" does not
// count, being on the other stream. When the tool did write a reason, that is given alone, without
// the signal.
TEST_F(RunnerTest, ToolEndedBySignalSaysSoWhenItSaidNothing) {
    const struct {
        const char* script;
        const char* stderr_part;
    } cases[] = {
        {"out 10%\nraise 11\n", "espflash terminated by signal 11 (SIGSEGV)"},
        {"err Error: dying\nraise 6\n", "Error: dying\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        StandInControl tool;
        tool.script(c.script);
        const auto result = run(1);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().text, std::string("espflash 执行失败:\nSTDERR: ") + c.stderr_part + "\nSTDOUT: ");
    }
}
#endif

TEST_F(RunnerTest, ToolThatLeavesAChildHoldingItsOutputEndsTheImage) {
    // The tool's own exit code 0 decides the image, and the second image follows while the first
    // one's leftover child still holds its pipes.
    tool_.script("out 50%\nleave-child 60000\nexit 0\n");
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(run(2));
    EXPECT_EQ(tool_.runs().size(), 2u);
    // Not a speed figure: waiting for the pipes would take the child's whole minute per image.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
}

TEST_F(RunnerTest, StopEndsTheToolAndStartsNoOther) {
    // The first image's tool says it started, then works for a minute.
    tool_.script("run 1\nout 5%\nsleep 60000\n");
    std::stop_source stop;
    // The stop comes from inside the handling of an event, while the tool is in its long sleep, so
    // the run has to end a tool that prints nothing more.
    emitter_.on_event = [&](std::string_view, const nlohmann::json& payload) {
        if (payload["message"] == "image1.bin: 5%") stop.request_stop();
    };
    FlashPlan plan{{.images = {{"0x1000", "image1.bin", std::nullopt}, {"0x2000", "image2.bin", std::nullopt}},
                    .package_dir = "/pkg",
                    .baud = 460800},
                   "/dev/ttyUSB0"};
    const auto result = flash_with_espflash(environment(), sink_, std::move(plan), stop.get_token());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, oriel::ErrorKind::cancelled);
    EXPECT_EQ(result.error().text, cancelled_text);
    EXPECT_EQ(tool_.runs().size(), 1u);
    // No event follows the stop, not even the start event of image 2.
    EXPECT_EQ(messages().back(), "image1.bin: 5%");
}

// A stop requested beforehand is noticed ahead of the first start event, so neither a run nor an
// event is recorded.
TEST_F(RunnerTest, StoppedBeforeItBeginsRunsNothing) {
    std::stop_source stop;
    stop.request_stop();
    const auto result = flash_with_espflash(environment(), sink_, one_image_plan(), stop.get_token());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, oriel::ErrorKind::cancelled);
    EXPECT_EQ(result.error().text, cancelled_text);
    EXPECT_TRUE(tool_.runs().empty());
    EXPECT_TRUE(emitter_.events().empty());
}

TEST_F(RunnerTest, FailedStartEventEndsTheRunBeforeTheTool) {
    // The first event with current 2 is the start event of image 2. It is sent before that image's
    // tool is started, so one run is recorded.
    emitter_.refuse = [](std::string_view, const nlohmann::json& payload) { return payload["current"] == 2; };
    const auto result = run(3);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text, "Failed to emit progress: emitter refused");
    EXPECT_EQ(tool_.runs().size(), 1u);
}

// Unlike a start event, a percentage that cannot be sent does not end the run: the later ones
// still arrive and the result is a success.
TEST_F(RunnerTest, FailedPercentageEventIsIgnored) {
    emitter_.refuse = [](std::string_view, const nlohmann::json& payload) {
        return payload["message"] == "image1.bin: 50%";
    };
    ASSERT_TRUE(run(1));
    EXPECT_EQ(messages().back(), "image1.bin: 100%");
}

TEST_F(RunnerTest, ToolThatCannotStart) {
    fs::remove(tool_path());
    // A folder in the tool's place passes the search and fails when it is started, which gives
    // another kind and text than a missing tool does.
    fs::create_directories(tool_path());
    const auto result = run(1);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, oriel::ErrorKind::system);
    EXPECT_EQ(result.error().text, "Failed to execute espflash: " + testing::folder_start_error());
}

TEST_F(RunnerTest, MissingToolEndsBeforeAnyEvent) {
    fs::remove(tool_path());
    // The tool is looked for before the first start event, so the user sees no image begin.
    const auto result = run(2);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, oriel::ErrorKind::not_found);
    EXPECT_TRUE(result.error().text.starts_with("未找到 espflash 工具\n")) << result.error().text;
    EXPECT_TRUE(emitter_.events().empty());
}

// The warning is about Chinese characters, not about everything outside ASCII: the katakana folder
// gives none. Both Chinese names warn, with and without a space.
TEST(RunnerWarning, ChinesePathWarnsOnceAndGoesOn) {
    const struct {
        const char* folder;
        bool warns;
    } cases[] = {{"固件工具", true}, {"固件 工具", true}, {"ツール", false}, {"plain", false}};
    for (const auto& c : cases) {
        TempDir root;
        StandInControl tool;
        tool.script("out 50%\n");
        const fs::path folder = root / testing::utf8_path(c.folder);
        testing::install_tool(folder / "bin" / testing::tool_file_name);
        RecordingEmitter emitter;
        commands::ProgressEvents sink(emitter);
        const ToolSearchEnvironment environment{[&] { return std::optional(folder); },
                                                [] { return std::optional<fs::path>(); },
                                                {std::nullopt, std::nullopt},
                                                std::nullopt};
        ASSERT_TRUE(flash_with_espflash(environment, sink, one_image_plan()));
        // The copy in that folder is the one that ran, and it heard its own name intact.
        ASSERT_EQ(tool.runs().size(), 1u) << c.folder;
        EXPECT_EQ(tool.runs()[0]["program"], (folder / "bin" / testing::tool_file_name).string()) << c.folder;
        const auto events = emitter.events();
        // The start event and the 50%. A warning comes ahead of them, once, and the run still
        // succeeds.
        std::vector<std::string> expected_stages = {"flashing", "flashing"};
        if (c.warns) {
            expected_stages.insert(expected_stages.begin(), "warning");
            EXPECT_EQ(events[0].payload, R"j({"stage":"warning","current":0,"total":100,"percentage":0.0,)j"
                                         R"j("message":"⚠️ 警告: 检测到包含中文的安装路径，可能导致烧录失败"})j");
        }
        EXPECT_EQ(emitter.stages(), expected_stages) << c.folder;
    }
}

}  // namespace
}  // namespace oriel::flashing::espflash
