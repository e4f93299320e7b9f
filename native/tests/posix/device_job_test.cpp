/*
 * Runs flash, batch, erase, read and monitor work against simulated boards, then compares the
 * boards' flash and recorded commands with what was asked. Work enters through the harness's
 * `call` or through the console as a child process, which start_cli runs when a signal has to
 * reach it midway. package_for writes a firmware folder and keeps the same bytes in memory,
 * request wraps the folder into a job's body, and holds checks a flash against those bytes.
 * commands_of shows how a result came about where the flash alone cannot. Tests that write a board
 * and then use it again pause in between, so that it sees the port closed.
 */
#include "device/chips.hpp"
#include "support/cli_run.hpp"
#include "support/environment.hpp"
#include "support/esp_images.hpp"
#include "support/flashing_job.hpp"
#include "support/simulated_boards.hpp"
#include "text/utf8.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <thread>

namespace oriel::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

struct Package {
    // What a job reads from disk, while `images` keeps the same bytes for holds to compare with;
    // the two must stay in step.
    std::filesystem::path folder;
    std::vector<std::pair<std::uint32_t, std::string>> images;  // offset, bytes
};

// Bootloader at the chip's own offset, partition table and app, each image built for `chip`.
Package package_for(const std::filesystem::path& root, const device::Chip& chip, std::size_t app_size = 40 * 1024,
                    bool erase_flash = false) {
    // Every seventh byte is replaced by the low byte of i * 31, the rest stay 'x', so the app is
    // no single run of one value and its bytes are the same in each run.
    std::string app(app_size, 'x');
    for (std::size_t i = 0; i < app.size(); i += 7) app[i] = static_cast<char>(i * 31);
    Package package{root / std::string(chip.short_name) / "1.0.0", {}};
    package.images = {{chip.bootloader_offset, esp_image(chip.image_chip_id, flash_4mb, "boot")},
                      {0x8000, partition_table({{"factory", 0, 0x00, 0x10000, 0x100000}})},
                      {0x10000, esp_image(chip.image_chip_id, flash_4mb, app)}};
    // Paired with package.images by index: names[1] is the file for the image at 0x8000. An image
    // added without a name here would never reach the manifest, yet holds would expect it in the
    // flash.
    const std::vector<std::string> names = {"bootloader.bin", "partitions.bin", "app.bin"};
    json files = json::array();
    for (std::size_t i = 0; i < names.size(); ++i) {
        // Room for the longest 32-bit offset, "0xffffffff", which takes 11 bytes with its
        // terminator.
        char offset[16];
        std::snprintf(offset, sizeof offset, "0x%x", package.images[i].first);
        files.push_back({{"offset", offset}, {"path", names[i]}});
        write_file(package.folder / names[i], package.images[i].second);
    }
    const json manifest = {{"name", "Sample"},        {"version", "1.0.0"},  {"env", chip.short_name},
                           {"chip", chip.short_name}, {"flash_size", "4MB"}, {"baud", 921600},
                           {"flash_mode", "dio"},     {"flash_freq", "80m"}, {"erase_flash", erase_flash},
                           {"files", files}};
    // Written from the same `files` array that was filled while the images were saved, so the
    // manifest's paths and offsets match the folder's content.
    write_file(package.folder / "manifest.json", manifest.dump());
    return package;
}

// Builds a flash job's arguments. `where` carries what differs between tests: "port" for one
// board, "ports" for a batch, and "stub" where the way of writing matters.
json request(const json& where, const Package& package) {
    json body = {{"firmware_path", package.folder.string()},
                 {"include_littlefs", false},
                 {"custom_baud", nullptr},
                 {"flasher", "built-in"}};
    // Keys of `where` are added to the defaults above and replace those of the same name.
    body.update(where);
    return {{"request", body}};
}

// Compares the whole flash, not just the written ranges. The expected content starts as 0xFF
// throughout and gets the images laid over it, so a stray byte between or behind them fails the
// check as well. Each image must end within the flash, since the copy does not check for room.
bool holds(const std::string& flash, const Package& package) {
    std::string expected(flash.size(), '\xFF');
    for (const auto& [offset, bytes] : package.images) std::ranges::copy(bytes, expected.begin() + offset);
    return flash == expected;
}

// Picks the command names, in order, out of a board's record and skips entries without one. The
// record is fetched anew on each call, so a test can call this in a loop to wait for a command.
std::vector<std::string> commands_of(const SimulatedBoards& boards, std::size_t board) {
    std::vector<std::string> commands;
    for (const auto& line : boards.record(board)) {
        const auto entry = json::parse(line);
        if (entry.contains("command")) commands.push_back(entry["command"].get<std::string>());
    }
    return commands;
}

TEST(BuiltInFlasherChips, EveryChipOfTheFamilyIsWrittenAloneAndInABatch) {
    // Goes over the chip table itself, so a chip added there is tested without a change here.
    for (const device::Chip& chip : device::chips()) {
        const std::string name(chip.short_name);
        FlashJobHarness job;
        const Package package = package_for(job.root_.path(), chip);
        {
            // The inner scope ends this board before the pair for the batch starts. Its MAC is set
            // in the spec so that the completion event can be checked against a known value.
            SimulatedBoards board({name + ":mac=24:0a:c4:12:34:56"});
            ASSERT_TRUE(board.ready()) << name;
            const auto answer = job.call("flash_esp32", request({{"port", board.ports()[0]}}, package));
            ASSERT_TRUE(answer.ok) << name << ": " << answer.text;
            EXPECT_TRUE(holds(board.flash(0), package)) << name;
            // Relies on the completion being the job's last event, and is read before the batch
            // below adds events of its own.
            const auto complete = job.emitter_.events().back().json();
            EXPECT_EQ(complete["chip"], std::string(chip.name));
            EXPECT_EQ(complete["mac"], "24:0a:c4:12:34:56") << name;
        }
        SimulatedBoards boards({name, name});
        ASSERT_TRUE(boards.ready()) << name;
        const auto answer = job.call("flash_batch", request({{"ports", boards.ports()}}, package));
        ASSERT_TRUE(answer.ok) << name << ": " << answer.text;
        // The batch's answer carries a list of failures besides its ok, and both are checked.
        EXPECT_EQ(json::parse(answer.text)["failed"], json::array()) << name;
        for (std::size_t i = 0; i < 2; ++i) EXPECT_TRUE(holds(boards.flash(i), package)) << name << " board " << i;
    }
}

TEST(BuiltInFlasherChips, ABoardThatChattersAfterSyncHoldsNeitherItsJobNorTheBatch) {
    const device::Chip& chip = *device::chip_by_name("esp32");
    // The chattering board shares the batch with a plain one: the first shows that its own job
    // gets through, the second that the batch is not held up.
    SimulatedBoards boards({"esp32:fault=chatter", "esp32"});
    ASSERT_TRUE(boards.ready());
    FlashJobHarness job;
    const Package package = package_for(job.root_.path(), chip);
    const auto answer = job.call("flash_batch", request({{"ports", boards.ports()}}, package));
    ASSERT_TRUE(answer.ok) << answer.text;
    // The answers are found between the chatter: both boards are written, and the batch returns.
    EXPECT_EQ(json::parse(answer.text)["failed"], json::array());
    for (std::size_t i = 0; i < 2; ++i) EXPECT_TRUE(holds(boards.flash(i), package)) << i;
    EXPECT_FALSE(boards.record(0).empty());
}

TEST(BuiltInFlasherChips, ACancelInsideAnEraseEndsTheJobAndStillSendsTheBoardOutOfDownloadMode) {
    struct Case {
        const char* name;
        bool stub;
        // The ROM erases at the begin, before any data; the stub erases as the
        // first block lands and answers the next request once it is done.
        std::ptrdiff_t blocks_sent;
    };
    const device::Chip& chip = *device::chip_by_name("esp32c3");
    // Both ways of writing are cancelled during the first file, and they differ in how many data
    // blocks the board has received by then: none for the ROM, one for the stub.
    for (const Case& c : {Case{"ROM", false, 0}, Case{"stub", true, 1}}) {
        // The first erase takes 20 s: far longer than a cancel may wait.
        SimulatedBoards boards({"esp32c3:fault=slow-erase:20"});
        ASSERT_TRUE(boards.ready());
        FlashJobHarness job;
        const Package package = package_for(job.root_.path(), chip);
        std::jthread canceller;  // ends before the harness it calls
        std::chrono::steady_clock::time_point cancelled_at;
        job.emitter_.on_event = [&](std::string_view, const json& payload) {
            // The message for the first of three files marks the point just before its erase. The
            // match is on the exact text, so rewording the message means changing it here too, or
            // no cancel is ever sent.
            if (payload.contains("message") && payload["message"] == "烧录 bootloader.bin (1/3)") {
                // The wait runs on a thread of its own so that the callback returns and the job
                // can go on into the erase.
                canceller = std::jthread([&] {
                    // Well inside the erase the board was asked for.
                    std::this_thread::sleep_for(300ms);
                    cancelled_at = std::chrono::steady_clock::now();
                    std::ignore = job.call("cancel_flash", json::object());
                });
            }
        };
        const auto answer = job.call("flash_esp32", request({{"port", boards.ports()[0]}, {"stub", c.stub}}, package));
        const auto ended_at = std::chrono::steady_clock::now();
        // The canceller writes cancelled_at, and the join orders that write before the read below.
        canceller.join();
        ASSERT_FALSE(answer.ok) << c.name;
        EXPECT_EQ(answer.text, "已取消") << c.name;
        // Half of the 20 s erase. The cancel comes about 0.3 s in, so a job that sat the erase out
        // would need over 19 s and fail.
        EXPECT_LT(ended_at - cancelled_at, 10s) << c.name << ": the cancel ended the wait, not the erase";
        // The board takes its way out once its erase is over.
        std::vector<std::string> commands;
        // Polls for up to 30 s (300 times 100 ms), because the board handles the command that ends
        // download mode only after its 20 s erase.
        for (int i = 0; i < 300; ++i) {
            commands = commands_of(boards, 0);
            if (std::ranges::count(commands, "FLASH_DEFL_END") != 0) break;
            std::this_thread::sleep_for(100ms);
        }
        // Shows where the cancel struck: a further block would mean that the job went on writing
        // after it.
        EXPECT_EQ(std::ranges::count(commands, "FLASH_DEFL_DATA"), c.blocks_sent) << c.name;
        EXPECT_EQ(std::ranges::count(commands, "FLASH_DEFL_END"), 1)
            << c.name << ": the board was sent out of its download mode";
    }
}

// The console's --no-stub reaches every board of a run: each is written by its ROM and says so.
TEST(BuiltInFlasherChips, TheConsolesNoStubKeepsEachBoardWithItsRom) {
    const device::Chip& chip = *device::chip_by_name("esp32c6");
    TempDir root;
    ScopedEnvironment home{"HOME", root.path().string()};
    const Package package = package_for(root.path(), chip);
    // One board and two, so that the option is checked for a single port as well as for several.
    for (const std::size_t count : {1u, 2u}) {
        SimulatedBoards boards(std::vector<std::string>(count, "esp32c6"));
        ASSERT_TRUE(boards.ready());
        std::vector<std::string> arguments = {"flash", "--firmware", package.folder.string(), "--no-stub", "--json"};
        // --port is repeated, once for each board.
        for (const auto& port : boards.ports()) arguments.insert(arguments.end(), {"--port", port});
        const auto run = run_program(CLI_PROGRAM, arguments);
        EXPECT_EQ(run.status, 0) << run.error_output;
        std::size_t rom_lines = 0;
        // With --json each output line has to be a JSON document of its own; parse throws on any
        // other line and the test fails.
        for (const auto& line : run.lines) {
            const auto entry = json::parse(line);
            if (entry.contains("payload") &&
                entry["payload"].value("message", "") == "使用芯片 ROM 烧录: 已要求不加载烧录程序") {
                ++rom_lines;
            }
        }
        // One such line per board: a count of 1 in the run of two would mean that one board did
        // not say it.
        EXPECT_EQ(rom_lines, count);
        for (std::size_t i = 0; i < count; ++i) {
            EXPECT_TRUE(holds(boards.flash(i), package)) << count << " board " << i;
            const auto commands = commands_of(boards, i);
            // MEM_BEGIN opens a download into the chip's RAM, which is how a stub gets there, so
            // none may appear.
            EXPECT_EQ(std::ranges::count(commands, "MEM_BEGIN"), 0) << count << " board " << i;
        }
    }
}

// The simulated board sees a closed port within 10 ms; a session that opens
// it again sooner may find the board still running what the last one left.
void let_the_board_see_the_port_closed() { std::this_thread::sleep_for(100ms); }

// A manifest's erase_flash: a board that held a longer app before holds only
// the new images after, through the stub and through the ROM.
TEST(BuiltInFlasherChips, AManifestsEraseFlashErasesTheWholeFlashFirst) {
    const device::Chip& chip = *device::chip_by_name("esp32c3");
    for (const bool stub : {true, false}) {
        // The runs without erase_flash are the control: they show that the old app's rest does
        // survive when nothing erases it.
        for (const bool erase : {true, false}) {
            const std::string name = std::string(stub ? "stub" : "ROM") + (erase ? ", erase_flash" : "");
            SimulatedBoards boards({"esp32c3:flash=2MB"});
            ASSERT_TRUE(boards.ready());
            FlashJobHarness job;
            const TempDir first_root, second_root;
            // With apps starting at 0x10000, 300 KiB of the first reach to about 0x5B000 and 40
            // KiB of the second to about 0x1A000. What lies between is old content that only an
            // erase of the whole flash removes.
            const Package first = package_for(first_root.path(), chip, 300 * 1024);
            const Package second = package_for(second_root.path(), chip, 40 * 1024, erase);
            const json where = {{"port", boards.ports()[0]}, {"stub", stub}};
            ASSERT_TRUE(job.call("flash_esp32", request(where, first)).ok) << name;
            let_the_board_see_the_port_closed();
            const auto answer = job.call("flash_esp32", request(where, second));
            ASSERT_TRUE(answer.ok) << name << ": " << answer.text;
            // Must hold in both directions: true after an erase, false without one, because the
            // longer app's tail is still there.
            EXPECT_EQ(holds(boards.flash(0), second), erase) << name;
            bool said = false;
            // The first package asks for no erase, so this message can only come from the second
            // job.
            for (const auto& event : job.emitter_.events()) {
                said = said || event.json().value("message", "") == "擦除整个闪存…";
            }
            EXPECT_EQ(said, erase) << name;
            const auto commands = commands_of(boards, 0);
            // ERASE_FLASH is a command of the stub. Through the ROM the erase shows as a
            // FLASH_BEGIN, which the count of 0 without erase_flash sets apart from the commands
            // that write the images.
            const auto erased = std::ranges::count(commands, stub ? "ERASE_FLASH" : "FLASH_BEGIN");
            EXPECT_EQ(erased, erase ? 1 : 0) << name;
        }
    }
}

// The console's erase and read run their program as the shell does, which
// says its process id first, so a test can interrupt it as Ctrl-C would.
platform::ChildProcess start_cli(const std::vector<std::string>& arguments, pid_t& pid, std::string& output) {
    // The shell prints its own process id and then execs the program, which keeps that id, so a
    // signal sent to `pid` reaches the program itself. CLI_PROGRAM becomes $0 and the arguments
    // "$@", so the shell does not split or expand them.
    std::vector<std::string> shell = {"-c", "echo $$; exec \"$0\" \"$@\"", CLI_PROGRAM};
    shell.insert(shell.end(), arguments.begin(), arguments.end());
    auto child = platform::ChildProcess::start("/bin/sh", shell);
    EXPECT_TRUE(child) << child.error().text;
    char buffer[4096];
    // A read may bring more than the first line. What follows the id stays in `output` for
    // output_until to search.
    while (output.find('\n') == std::string::npos) {
        const auto got = child->read_output(buffer);
        if (!got || *got == 0) break;
        output.append(buffer, *got);
    }
    pid = static_cast<pid_t>(std::stol(output.substr(0, output.find('\n'))));
    // Only the id and its newline are cut off.
    output.erase(0, output.find('\n') + 1);
    return std::move(*child);
}

// Reads the program's output until `text` appears; false when it ends first.
bool output_until(platform::ChildProcess& child, std::string& output, std::string_view text) {
    char buffer[4096];
    // Searches what has been gathered so far, not the last read alone, so a text split over two
    // reads is still found, and one that start_cli already read is found without waiting.
    while (output.find(text) == std::string::npos) {
        const auto got = child.read_output(buffer);
        if (!got || *got == 0) return false;
        output.append(buffer, *got);
    }
    return true;
}

TEST(BoardTasks, EraseLeavesEveryByteBlankThroughTheStubAndTheRom) {
    const device::Chip& chip = *device::chip_by_name("esp32c6");
    for (const bool stub : {true, false}) {
        SimulatedBoards boards({"esp32c6:flash=2MB"});
        ASSERT_TRUE(boards.ready());
        FlashJobHarness job;
        const Package package = package_for(job.root_.path(), chip);
        // Writes the board first, without choosing a way, so that the erase has something to
        // remove.
        ASSERT_TRUE(job.call("flash_esp32", request({{"port", boards.ports()[0]}}, package)).ok);
        // Guards the test against passing for nothing: a board that was blank already would
        // satisfy the check after the erase. 2 << 20 is the 2MB of the spec, in bytes.
        ASSERT_NE(boards.flash(0), std::string(2 << 20, '\xFF'));
        let_the_board_see_the_port_closed();

        std::vector<std::string> arguments = {"erase", "--port", boards.ports()[0]};
        if (!stub) arguments.push_back("--no-stub");
        const auto run = run_cli(arguments);
        EXPECT_EQ(run.status, 0) << stub << ": " << run.error_output;
        EXPECT_EQ(boards.flash(0), std::string(2 << 20, '\xFF')) << stub;
        ASSERT_FALSE(run.lines.empty());
        // The spec names no MAC, so this is the one the simulation gives its first board.
        EXPECT_EQ(run.lines.front(), "已连接: ESP32-C6, MAC 24:0a:c4:00:00:00, 闪存 2MB") << stub;
        EXPECT_EQ(run.lines.back(), "闪存已擦除") << stub;
        // The board is sent on into its firmware, the stub's way or the ROM's.
        EXPECT_EQ(commands_of(boards, 0).back(), "FLASH_DEFL_END") << stub;
    }
}

TEST(BoardTasks, ReadWritesWhatTheFlashHoldsCheckedByItsDigest) {
    const device::Chip& chip = *device::chip_by_name("esp32s3");
    struct Case {
        const char* name;
        std::vector<std::string> options;
        std::uint32_t offset;
        std::size_t size;
    };
    // The odd range starts off any sector boundary and has 497 bytes (0x1F1). In the last row
    // "all" means from the offset to the end of the flash: 0x200000 - 0x1FF000 = 0x1000 bytes.
    const std::vector<Case> cases = {
        {"stub, a range", {"--offset", "0x8000", "--size", "3072"}, 0x8000, 3072},
        {"stub, all of it", {"--offset", "0", "--size", "all"}, 0, 2 << 20},
        {"ROM, an odd range", {"--offset", "0x10010", "--size", "0x1F1", "--no-stub"}, 0x10010, 0x1F1},
        {"stub, the tail", {"--offset", "0x1FF000", "--size", "all"}, 0x1FF000, 0x1000},
    };
    SimulatedBoards boards({"esp32s3:flash=2MB"});
    ASSERT_TRUE(boards.ready());
    FlashJobHarness job;
    const Package package = package_for(job.root_.path(), chip);
    ASSERT_TRUE(job.call("flash_esp32", request({{"port", boards.ports()[0]}}, package)).ok);
    // Taken once, after the write, as the reference for each case, so a read that altered the
    // flash would not change what is expected.
    const std::string flash = boards.flash(0);
    for (const Case& c : cases) {
        let_the_board_see_the_port_closed();
        // The cases share one path, so each read has to replace the file of the one before. The
        // 497 bytes that follow the 2 MiB read would fail the comparison if anything of the longer
        // file were left.
        const auto out = job.root_ / "read.bin";
        std::vector<std::string> arguments = {"read", "--port", boards.ports()[0], "--out", out.string()};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const auto run = run_cli(arguments);
        EXPECT_EQ(run.status, 0) << c.name << ": " << run.error_output;
        EXPECT_EQ(read_file(out), flash.substr(c.offset, c.size)) << c.name;
        ASSERT_FALSE(run.lines.empty()) << c.name;
        EXPECT_EQ(run.lines.back(), "已读取 " + std::to_string(c.size) + " 字节到 " + out.string()) << c.name;
        // The finished percentage, with its two leading spaces, must be printed exactly once, not
        // repeated and not left out.
        EXPECT_TRUE(std::ranges::count(run.lines, "  100%") == 1) << c.name;
    }
}

TEST(BoardTasks, AReadThatCannotBeCheckedOrLiesPastTheFlashLeavesNoFile) {
    struct Case {
        const char* board;
        std::vector<std::string> options;
        const char* error;
    };
    // Three different points of failure: a digest that does not match the bytes already read, a
    // range whose end (0x1FFF00 + 0x200 = 0x200100) lies 0x100 past the flash, and a flash size
    // that cannot be learned, without which "all" has no end.
    const std::vector<Case> cases = {
        {"esp32c3:flash=2MB,fault=bad-md5",
         {"--offset", "0", "--size", "256", "--no-stub"},
         "读取失败: 校验失败: 读出的内容与设备计算的 MD5 不一致"},
        {"esp32c3:flash=2MB",
         {"--offset", "0x1FFF00", "--size", "0x200"},
         "读取失败: 读取范围超出闪存: 设备闪存 0x200000 字节"},
        {"esp32s3:secure=1",
         {"--offset", "0", "--size", "all"},
         "读取失败: 无法读取设备的闪存容量（安全下载模式下不能擦除或读取整个闪存）"},
    };
    for (const Case& c : cases) {
        SimulatedBoards boards({c.board});
        ASSERT_TRUE(boards.ready());
        const TempDir root;
        const auto out = root / "read.bin";
        std::vector<std::string> arguments = {"read", "--port", boards.ports()[0], "--out", out.string()};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const auto run = run_cli(arguments);
        EXPECT_EQ(run.status, 1) << c.board;
        EXPECT_NE(run.error_output.find(c.error), std::string::npos) << c.board << ": " << run.error_output;
        EXPECT_FALSE(std::filesystem::exists(out)) << c.board;
        // Looks at the folder as a whole, since the check above would miss a temporary file under
        // another name.
        EXPECT_TRUE(std::filesystem::is_empty(root.path())) << c.board << ": no part file is left";
    }
}

// A port name and an out path that try to steer the terminal (a title, a
// screen clear, a byte of no character that some terminals take for a CSI):
// erase, read and monitor print them written out, never the raw bytes.
TEST(BoardTasks, HostileNamesOfPortsAndFilesReachNoTerminal) {
    SimulatedBoards boards({"esp32c3:flash=2MB"});
    ASSERT_TRUE(boards.ready());
    const std::string odd = "\x1b]0;title\x07\x9b";
    // The same bytes as they should appear: a backslash, an x and two hex digits stand for each
    // byte that must not reach the terminal.
    const std::string shown = "\\x1b]0;title\\x07\\x9b";
    const auto port = boards.dir() / ("tty" + odd);
    // A link under the odd name leads to the real port, so the read can succeed while its port and
    // out path both carry the bytes.
    std::filesystem::create_symlink(boards.ports()[0], port);
    const auto out = boards.dir() / ("read" + odd + ".bin");
    const auto missing = boards.dir() / ("gone" + odd);

    // Runs the console, checks its status and returns both of its outputs joined, so the checks
    // cover error messages too.
    const auto printed_by = [](const std::vector<std::string>& arguments, int status) {
        const auto run = run_cli(arguments);
        EXPECT_EQ(run.status, status) << arguments.front() << ": " << run.error_output;
        std::string printed;
        for (const auto& line : run.lines) printed += line + '\n';
        printed += run.error_output;
        EXPECT_TRUE(text::is_valid_utf8(printed)) << printed;
        // Counts control characters other than the newline, which ends each joined line. Bytes
        // from 0x80 up are not counted, whether char is signed or not; the UTF-8 check above is
        // what catches a lone 0x9b.
        EXPECT_EQ(std::ranges::count_if(printed, [](char c) { return (c >= 0 && c < 0x20 && c != '\n') || c == 0x7F; }),
                  0)
            << printed;
        return printed;
    };
    const std::string read =
        printed_by({"read", "--port", port.string(), "--offset", "0", "--size", "64", "--out", out.string()}, 0);
    // A file's name is shown as text: its byte of no character as U+FFFD.
    const std::string shown_in_path = "\\x1b]0;title\\x07\xEF\xBF\xBD";
    EXPECT_NE(read.find("已读取 64 字节到 " + (boards.dir() / "read").string() + shown_in_path + ".bin"),
              std::string::npos)
        << read;
    // The file is still found under its raw name: only what is printed changes, not the path that
    // is used.
    EXPECT_EQ(read_file(out), boards.flash(0).substr(0, 64));
    const std::vector<std::vector<std::string>> on_a_missing_port = {
        {"erase", "--port", missing.string()},
        {"read", "--port", missing.string(), "--offset", "0", "--size", "64", "--out", out.string()},
        {"monitor", "--port", missing.string()},
    };
    // Each of the three fails at opening its port, so the error has to name the port, and there
    // its last byte is written out as \x9b.
    for (const auto& arguments : on_a_missing_port) {
        const std::string failed = printed_by(arguments, 1);
        EXPECT_NE(failed.find((boards.dir() / "gone").string() + shown), std::string::npos)
            << arguments.front() << ": " << failed;
    }
}

// Ctrl-C inside a 20 s erase and inside a read that takes the time model's
// 45 s: the program ends at once with 130 and sends the board on.
TEST(BoardTasks, ACtrlCInsideAnEraseOrAReadEndsTheProgramAtOnce) {
    struct Case {
        const char* name;
        std::vector<std::string> boards;
        // Further arguments for the simulation, not for the console.
        std::vector<std::string> extra;
        std::vector<std::string> arguments;
        const char* working;  // the line after which the board is at work
    };
    const TempDir root;
    const auto out = root / "read.bin";
    const std::vector<Case> cases = {
        {"erase", {"esp32c3:fault=slow-erase:20"}, {}, {"erase"}, "擦除整个闪存…"},
        {"read",
         {"esp32c3:flash=2MB"},
         {"--timing"},
         {"read", "--offset", "0", "--size", "all", "--out", out.string()},
         "  10%"},
    };
    for (const Case& c : cases) {
        SimulatedBoards boards(c.boards, c.extra);
        ASSERT_TRUE(boards.ready());
        std::vector<std::string> arguments = c.arguments;
        // The port is known only once the boards run, so it is put in behind the subcommand:
        // {"erase"} becomes {"erase", "--port", ...}.
        arguments.insert(arguments.begin() + 1, {"--port", boards.ports()[0]});
        pid_t pid = 0;
        std::string output;
        auto cli = start_cli(arguments, pid, output);
        // Waits for the line that shows the board at work, so that the signal falls inside the
        // erase or read and not into the connecting before it.
        ASSERT_TRUE(output_until(cli, output, c.working)) << c.name << ": " << output << cli.error_output();
        const auto interrupted = std::chrono::steady_clock::now();
        ::kill(pid, SIGINT);
        const auto exit = cli.wait();
        const auto ended = std::chrono::steady_clock::now();
        ASSERT_TRUE(exit) << c.name;
        // 130 is 128 plus SIGINT's number 2, the status a shell reports for a program ended by
        // Ctrl-C; here the program returns it as its own exit code.
        EXPECT_EQ(exit->code, 130) << c.name << ": " << cli.error_output();
        // The bound lies well under the 20 s of the erase and the 45 s of the read, so waiting for
        // either to finish would fail.
        EXPECT_LT(ended - interrupted, 5s) << c.name << ": the interrupt ended the wait, not the board's work";
        EXPECT_NE(cli.error_output().find("正在取消…"), std::string::npos) << c.name;
        EXPECT_NE(cli.error_output().find("已取消"), std::string::npos) << c.name;
    }
    // The folder outlives the loop, so this one check at the end covers the read's target and any
    // temporary file beside it.
    EXPECT_TRUE(std::filesystem::is_empty(root.path())) << "the cancelled read left no file";
}

// SIGTERM inside an erase and SIGHUP inside a read: the task ends as Ctrl-C
// ends it (the board sent on where the line allows, no part of the read
// left, the cancel's line printed) before the program ends as its signal
// ends it.
TEST(BoardTasks, ASignalThatEndsTheProgramInsideAnEraseOrAReadFirstEndsItAsCtrlCDoes) {
    struct Case {
        const char* name;
        int signal;
        std::vector<std::string> boards;
        std::vector<std::string> extra;
        std::vector<std::string> arguments;
        const char* working;
        // A read's stub sends on to the end of its range, and a line without
        // modem lines cannot reset it: the program warns of that instead.
        bool sent_on;
    };
    const TempDir root;
    const auto out = root / "read.bin";
    // The two rows also differ in what may be asked of the board afterwards: only the erase case
    // expects it to be sent on.
    const std::vector<Case> cases = {
        // Longer than the bound below, short enough for the board to reach its way out soon after.
        {"SIGTERM inside an erase", SIGTERM, {"esp32c3:fault=slow-erase:8"}, {}, {"erase"}, "擦除整个闪存…", true},
        {"SIGHUP inside a read",
         SIGHUP,
         {"esp32c3:flash=2MB"},
         {"--timing"},
         {"read", "--offset", "0", "--size", "all", "--out", out.string()},
         "  10%",
         false},
    };
    for (const Case& c : cases) {
        SimulatedBoards boards(c.boards, c.extra);
        ASSERT_TRUE(boards.ready());
        std::vector<std::string> arguments = c.arguments;
        arguments.insert(arguments.begin() + 1, {"--port", boards.ports()[0]});
        pid_t pid = 0;
        std::string output;
        auto cli = start_cli(arguments, pid, output);
        ASSERT_TRUE(output_until(cli, output, c.working)) << c.name << ": " << output << cli.error_output();
        const auto signalled = std::chrono::steady_clock::now();
        ::kill(pid, c.signal);
        const auto exit = cli.wait();
        ASSERT_TRUE(exit) << c.name;
        EXPECT_LT(std::chrono::steady_clock::now() - signalled, 5s) << c.name;
        // Checks the signal and not an exit code: the parent must see a program ended by SIGTERM
        // or SIGHUP, unlike Ctrl-C, which gives the ordinary exit code 130.
        EXPECT_EQ(exit->signal, c.signal) << c.name << ": " << exit->code << " " << cli.error_output();
        EXPECT_NE(cli.error_output().find("失败: 已取消"), std::string::npos) << c.name << ": " << cli.error_output();
        if (!c.sent_on) continue;
        std::vector<std::string> commands;
        // Up to 15 s, enough for the 8 s erase to run out and the board to take the command queued
        // behind it.
        for (int i = 0; i < 150; ++i) {
            commands = commands_of(boards, 0);
            // Tests the last command and not a count: nothing may follow the one that ends
            // download mode.
            if (!commands.empty() && commands.back() == "FLASH_DEFL_END") break;
            std::this_thread::sleep_for(100ms);
        }
        EXPECT_EQ(commands.back(), "FLASH_DEFL_END") << c.name << ": the board was left in download mode";
    }
    EXPECT_TRUE(std::filesystem::is_empty(root.path())) << "the ended read left no file";
}

// The console's monitor refuses a rate the line cannot take in the flasher's words.
TEST(Monitor, ARateTheLineCannotTakeIsRefusedAsAFlashRefusesIt) {
    SimulatedBoards boards({"esp32"});
    ASSERT_TRUE(boards.ready());
    for (const std::string baud : {"12345", "4000000"}) {
        const auto run = run_cli({"monitor", "--port", boards.ports()[0], "--baud", baud});
        EXPECT_EQ(run.status, 1) << baud;
        // The whole error output is compared, so a second line or another wording fails, not only
        // a missing message.
        EXPECT_EQ(run.error_output, "串口 " + boards.ports()[0] + " 不支持波特率 " + baud + "\n") << baud;
    }
}

}  // namespace
}  // namespace oriel::testing
