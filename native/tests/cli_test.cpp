// The console companion end to end: the exact JSON lines of whole jobs, as a
// script driving `oriel-flint-cli invoke` would read them.
#include "platform/paths.hpp"
#include "platform/process.hpp"
#include "support/cli_run.hpp"
#include "support/environment.hpp"
#include "support/flashing_tool.hpp"
#include "support/test_port.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <signal.h>
#include <string.h>
#endif

namespace oriel::testing {
namespace {

std::string progress(const std::string& stage, int current, int total, const std::string& percentage,
                     const std::string& message) {
    return R"({"event":"flash-progress","payload":{"stage":")" + stage + R"(","current":)" + std::to_string(current) +
           R"(,"total":)" + std::to_string(total) + R"(,"percentage":)" + percentage + R"(,"message":")" + message +
           R"("}})";
}

const std::string preparing = progress("preparing", 0, 100, "0.0", "准备烧录...");
const std::string verifying = progress("verifying", 0, 100, "5.0", "验证文件完整性...");
std::string connecting() { return progress("connecting", 0, 100, "10.0", "连接到 " + test_port() + " (115200)"); }

// A package of two images, the second the LittleFS image, in a folder whose
// name has spaces and Chinese characters, with the tool on a private PATH and
// a home folder that holds no copy of it.
class CliJob : public ::testing::Test {
protected:
    void SetUp() override {
        write_file(package() / "app.bin", "app");
        write_file(package() / "fs.bin", "fs");
        write_file(package() / "manifest.json",
                   R"({"name":"n","version":"v","env":"e","chip":"esp32","flash_size":"4MB","baud":115200,)"
                   R"("flash_mode":"dio","flash_freq":"80m","erase_flash":false,"files":[)"
                   R"({"offset":"0x10000","path":"app.bin"},{"offset":"290000","path":"fs.bin","fs":"littlefs"}]})");
    }

    std::filesystem::path package() const { return root / utf8_path("固件 包 v1"); }

    // Where the search ends: the cargo folder in the profile, which Windows
    // takes from the known-folder service rather than from HOME.
    std::filesystem::path cargo_tool() const {
#ifdef _WIN32
        const auto home = platform::profile_dir().value();
#else
        const auto home = root.path();
#endif
        return home / ".cargo" / "bin" / tool_file_name;
    }

    std::vector<std::string> invoke_flash(bool littlefs) {
        const nlohmann::json request = {
            {"request",
             {{"port", test_port()}, {"firmware_path", package().string()}, {"include_littlefs", littlefs}}}};
        auto run = run_cli({"invoke", "flash_esp32", request.dump()});
        last_status = run.status;
        return run.lines;
    }

    TempDir root;
    ScopedEnvironment path{"PATH", (root / "bin").string()};
    ScopedEnvironment home{"HOME", root.path().string()};
    StandInControl tool;
    int last_status = -1;
};

TEST_F(CliJob, SuccessfulJobPrintsEveryEventThenNull) {
    install_tool(root / "bin" / tool_file_name);
    tool.script("out Writing 0%\nout Writing 50%\nout Writing 50%\nout Writing 100%\n");

    const std::vector<std::string> expected = {
        preparing,
        verifying,
        connecting(),
        progress("flashing", 1, 2, "50.0", "烧录 app.bin (1/2)"),
        progress("flashing", 1, 2, "10.0", "app.bin: 0%"),
        progress("flashing", 1, 2, "30.0", "app.bin: 50%"),
        progress("flashing", 1, 2, "50.0", "app.bin: 100%"),
        progress("flashing", 2, 2, "90.0", "烧录 fs.bin (2/2)"),
        progress("flashing", 2, 2, "50.0", "fs.bin: 0%"),
        progress("flashing", 2, 2, "70.0", "fs.bin: 50%"),
        progress("flashing", 2, 2, "90.0", "fs.bin: 100%"),
        progress("completed", 2, 2, "100.0", "烧录完成！"),
        R"({"event":"flash-complete","payload":{"message":"固件烧录成功","success":true}})",
        R"({"ok":null})",
    };
    EXPECT_EQ(invoke_flash(true), expected);
    EXPECT_EQ(last_status, 0);

    const auto runs = tool.runs();
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[1]["args"], nlohmann::json({"write-bin", "--port", test_port(), "--baud", "115200", "0x290000",
                                               (package() / "fs.bin").string()}));
}

TEST_F(CliJob, ToolFailureReportsItsStandardErrorBothWays) {
    install_tool(root / "bin" / tool_file_name);
    tool.script("err Error: failed to connect\nexit 1\n");

    const std::string error = R"(espflash 执行失败:\nSTDERR: Error: failed to connect\n\nSTDOUT: )";
    const std::vector<std::string> expected = {
        preparing,
        verifying,
        connecting(),
        progress("flashing", 1, 1, "90.0", "烧录 app.bin (1/1)"),
        R"({"event":"flash-complete","payload":{"message":"烧录失败: )" + error + R"(","success":false}})",
        R"({"error":")" + error + R"("})",
    };
    EXPECT_EQ(invoke_flash(false), expected);
    EXPECT_EQ(last_status, 1);
}

TEST_F(CliJob, MissingImageStopsBeforeTheToolRuns) {
    install_tool(root / "bin" / tool_file_name);
    std::filesystem::remove(package() / "fs.bin");

    const std::vector<std::string> expected = {
        preparing,
        verifying,
        nlohmann::json({{"error", "Firmware file not found: " + (package() / "fs.bin").string()}}).dump(),
    };
    EXPECT_EQ(invoke_flash(true), expected);
    EXPECT_EQ(last_status, 1);
    EXPECT_TRUE(tool.runs().empty());
}

TEST_F(CliJob, MissingToolEndsWithTheWholeSearchReport) {
    const auto lines = invoke_flash(false);
    // The whole output in every failure message: the search report depends on the machine.
    std::string printed = "status " + std::to_string(last_status) + ", output:\n";
    for (const auto& line : lines) printed += line + '\n';
    SCOPED_TRACE(printed);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[2], connecting());

    const auto complete = nlohmann::json::parse(lines[3], nullptr, false);
    const auto answer = nlohmann::json::parse(lines[4], nullptr, false);
    ASSERT_TRUE(complete.is_object() && answer.is_object() && answer.contains("error"));
    const std::string error = answer["error"];
    EXPECT_TRUE(error.starts_with("未找到 espflash 工具\n\n最后尝试路径: " + cargo_tool().string())) << error;
    EXPECT_TRUE(error.ends_with(std::string("\n3. 将 ") + tool_file_name +
                                " 放在程序同目录\n4. 或不用 espflash: 烧录方式选“内置”（命令行 --flasher built-in）"))
        << error;
    EXPECT_EQ(complete["event"], "flash-complete");
    EXPECT_EQ(complete["payload"]["message"], "烧录失败: " + error);
    EXPECT_EQ(complete["payload"]["success"], false);
    EXPECT_EQ(last_status, 1);
}

// Two console programs on one port: the second is refused before its tool
// runs, while a third on another port runs alongside the first. The first
// job's tool waits for the third's, so it holds the port however slow the
// refused program is to start.
TEST_F(CliJob, APortCarriesOneJobAcrossProcesses) {
    install_tool(root / "bin" / tool_file_name);
    const auto meeting = root / "meeting";
    std::filesystem::create_directories(meeting);
    tool.script("gather " + meeting.string() + " 2 60000\nout 100%\n");
    const auto flash = [&](const std::string& port) {
        return std::vector<std::string>{"flash",     "--port",   port,    "--firmware", package().string(),
                                        "--flasher", "espflash", "--json"};
    };

    auto first = platform::ChildProcess::start(CLI_PROGRAM, flash(test_port()));
    ASSERT_TRUE(first.has_value()) << first.error().text;
    // The port is held from before the first tool starts until the job ends.
    std::string seen;
    char buffer[4096];
    while (seen.find(R"("stage":"flashing")") == std::string::npos) {
        auto read = first->read_output(buffer);
        ASSERT_TRUE(read && *read > 0) << "the first job ended early:\n" << seen;
        seen.append(buffer, *read);
    }

    const auto refused = run_cli(flash(test_port()));
    const std::string busy = "串口 " + test_port() + " 正在烧录中";
    EXPECT_EQ(refused.status, 1);
    ASSERT_GE(refused.lines.size(), 2u);
    EXPECT_EQ(refused.lines[refused.lines.size() - 2],
              R"({"event":"flash-complete","payload":{"message":"烧录失败: )" + busy + R"(","success":false}})");
    EXPECT_EQ(refused.lines.back(), R"({"error":")" + busy + R"("})");

    const auto other = run_cli(flash(test_port("-other")));
    EXPECT_EQ(other.status, 0);
    EXPECT_EQ(other.lines.back(), R"({"ok":null})");

    const auto first_lines = remaining_lines(*first, seen);
    const auto first_exit = first->wait();
    EXPECT_TRUE(first_exit && first_exit->code == 0);
    EXPECT_EQ(first_lines.back(), R"({"ok":null})");
    // Two runs: the first job's and the other port's; the refused job started none.
    EXPECT_EQ(tool.runs().size(), 2u);
}

TEST_F(CliJob, HostileToolsStillEndTheJobWithTheirReason) {
    install_tool(root / "bin" / tool_file_name);
    const struct {
        const char* name;
        std::string script;
        std::string answer;  // the last line
    } cases[] = {
        // Without following the tool itself the job would wait out the grandchild's minute.
        {"grandchild holds the output", "out 50%\nleave-child 60000\nexit 0\n", R"({"ok":null})"},
        {"2 MB of log lines, the reason last",
         "repeat 20000 err " + std::string(99, 'E') + "\nerr Error: the reason\nexit 1\n", "Error: the reason"},
#ifndef _WIN32
        {"killed by a signal", "out 50%\nraise 11\n", "espflash terminated by signal 11 (SIGSEGV)"},
#endif
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tool.script(c.script);
        const auto lines = invoke_flash(false);
        ASSERT_FALSE(lines.empty());
        if (c.answer.starts_with("{")) {
            EXPECT_EQ(lines.back(), c.answer);
            EXPECT_EQ(last_status, 0);
            continue;
        }
        const auto answer = nlohmann::json::parse(lines.back());
        const std::string error = answer.value("error", "");
        EXPECT_TRUE(error.starts_with("espflash 执行失败:\nSTDERR: ")) << error.substr(0, 100);
        EXPECT_TRUE(error.ends_with(c.answer + (c.answer.starts_with("Error") ? "\n" : "") + "\nSTDOUT: "))
            << error.substr(error.size() - std::min<std::size_t>(error.size(), 100));
        EXPECT_EQ(last_status, 1);
    }
}

// A package, a port and a tool's report that each try to steer the terminal:
// everything the console program prints for a person shows their controls
// written out, and the tool's report keeps its lines, the one after a NUL too.
TEST_F(CliJob, ControlCharactersReachNoTerminalAndNoLog) {
    install_tool(root / "bin" / tool_file_name);
    const std::string image =
        "app\xc2\x9b"
        "2J.bin";  // U+009B, a terminal's CSI
    write_file(package() / utf8_path(image), "app");
    write_file(package() / "manifest.json",
               R"({"name":"n","version":"v","env":"e","chip":"esp32","flash_size":"4MB","baud":115200,)"
               R"("flash_mode":"dio","flash_freq":"80m","erase_flash":false,"files":[)"
               R"({"offset":"0x10000","path":"app\u009b2J.bin"}]})");
    tool.script(
        "out 5%\nerr-raw Error: bad\\x00\\x07\\x08\\x7f\\xc2\\x9b"
        "2J\\n\nerr the last line\nexit 1\n");
    ScopedEnvironment state("XDG_STATE_HOME", (root / "state").string());
    const std::string port = test_port() + "\x1b]0;title\x07";

    // Standard output and error as one text, which must hold no control but the line feed.
    const auto printed_by = [](const std::vector<std::string>& arguments) {
        const auto run = run_cli(arguments);
        EXPECT_EQ(run.status, 1);
        std::string printed;
        for (const auto& line : run.lines) printed += line + '\n';
        printed += run.error_output;
        for (std::size_t i = 0; i < printed.size(); ++i) {
            const auto byte = static_cast<unsigned char>(printed[i]);
            EXPECT_FALSE(byte < 0x20 && byte != '\n')
                << "control 0x" << std::hex << int(byte) << " at " << std::dec << i << " of:\n"
                << printed;
            EXPECT_FALSE(byte == 0x7F || (byte == 0xC2 && i + 1 < printed.size() &&
                                          static_cast<unsigned char>(printed[i + 1]) >= 0x80 &&
                                          static_cast<unsigned char>(printed[i + 1]) <= 0x9F))
                << "DEL or a C1 control at " << i << " of:\n"
                << printed;
        }
        return printed;
    };
    const std::string shown_port = test_port() + "\\x1b]0;title\\x07";
    const std::string report = "STDERR: Error: bad\\x00\\x07\\x08\\x7f\\u009b2J\nthe last line\n";

    const auto one = printed_by({"flash", "--port", port, "--firmware", package().string(), "--flasher", "espflash"});
    EXPECT_NE(one.find("连接到 " + shown_port + " (115200)"), std::string::npos) << one;
    EXPECT_NE(one.find("烧录 app\\u009b2J.bin (1/1)"), std::string::npos) << one;
    EXPECT_NE(one.find(report), std::string::npos) << "the failure reason, whole:\n" << one;

    // A batch's lines: the hostile port's row follows its job to the end.
    const auto two = printed_by({"flash", "--port", port, "--port", test_port("-b"), "--firmware", package().string(),
                                 "--flasher", "espflash"});
    EXPECT_NE(two.find(shown_port + ": espflash 执行失败:\n" + report), std::string::npos) << two;
    EXPECT_NE(two.find(shown_port + "  烧录"), std::string::npos) << two;

    // The event carries the same text, and so does the flash log.
    const auto events =
        run_cli({"flash", "--port", port, "--firmware", package().string(), "--flasher", "espflash", "--json"});
    ASSERT_GE(events.lines.size(), 2u);
    const auto complete = nlohmann::json::parse(events.lines[events.lines.size() - 2]);
    EXPECT_NE(complete["payload"]["message"].get<std::string>().find(report), std::string::npos) << complete.dump();
#ifndef _WIN32
    std::ifstream log(root / "state" / "oriel-flint" / "flash-log.csv", std::ios::binary);
    const std::string logged((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_NE(logged.find(report), std::string::npos) << logged;
#endif
}

#ifndef _WIN32
// A process's parent, from /proc; 0 when it is gone.
pid_t parent_of(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(text.substr(close + 2));
    char state = 0;
    pid_t parent = 0;
    fields >> state >> parent;
    return parent;
}

// Still running: present and not a zombie.
bool running(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    return close != std::string::npos && text.size() > close + 2 && text[close + 2] != 'Z';
}

TEST_F(CliJob, EndedBySignalEndsItsToolThenItself) {
    install_tool(root / "bin" / tool_file_name);
    const auto pid_file = root / "tool.pid";
    // An interrupt cancels the job instead: it ends through its completion event, then the
    // program exits 130 by itself.
    const std::string cancelled =
        R"({"event":"flash-complete","payload":{"message":"烧录失败: 已取消\n该板未写完","success":false}})"
        "\n"
        R"({"error":"已取消"})"
        "\n";
    const struct {
        int signal;
        const char* tool_first;  // what the tool does before it starts working
    } cases[] = {
        {SIGINT, ""},  {SIGTERM, ""}, {SIGHUP, ""}, {SIGTERM, "ignore-term\n"},  // killed after the grace period
        {SIGKILL, ""},  // the system ends the tool: the parent-death signal
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(strsignal(c.signal)) + " " + c.tool_first);
        std::filesystem::remove(pid_file);
        tool.script(std::string(c.tool_first) + "pid " + pid_file.string() + "\nout 5%\nsleep 60000\n");
        auto cli = platform::ChildProcess::start(CLI_PROGRAM, {"flash", "--port", test_port(), "--firmware",
                                                               package().string(), "--flasher", "espflash", "--json"});
        ASSERT_TRUE(cli) << cli.error().text;

        // The tool has written its pid and its first percentage: it is at work.
        std::string output;
        char buffer[4096];
        while (output.find("app.bin: 5%") == std::string::npos) {
            const auto got = cli->read_output(buffer);
            ASSERT_TRUE(got && *got > 0) << output;
            output.append(buffer, *got);
        }
        pid_t tool_pid = 0;
        std::ifstream(pid_file) >> tool_pid;
        ASSERT_GT(tool_pid, 0);
        const pid_t cli_pid = parent_of(tool_pid);
        ASSERT_GT(cli_pid, 1);

        ::kill(cli_pid, c.signal);
        for (auto got = cli->read_output(buffer); got && *got > 0; got = cli->read_output(buffer)) {
            output.append(buffer, *got);
        }
        const auto exit = cli->wait();
        ASSERT_TRUE(exit) << exit.error().text;
        if (c.signal == SIGINT) {
            EXPECT_EQ(exit->signal, 0);
            EXPECT_EQ(exit->code, 130);
            EXPECT_TRUE(output.ends_with(cancelled)) << output;
        } else {
            EXPECT_EQ(exit->signal, c.signal);
        }
        if (c.signal != SIGKILL) {
            // Ended and reaped by the program itself before it went.
            EXPECT_FALSE(running(tool_pid));
        } else {
            // The kernel's signal is immediate, but the tool may take a moment to go.
            for (int i = 0; i < 50 && running(tool_pid); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            EXPECT_FALSE(running(tool_pid));
        }
    }
}
#endif

TEST(Cli, BridgeRejectionsAreAnswerLines) {
    struct Case {
        std::vector<std::string> arguments;
        std::string line;
    };
    const std::vector<Case> cases = {
        {{"invoke", "List_serial_ports"}, R"({"error":"Command List_serial_ports not found"})"},
        {{"invoke", "flash_esp32"},
         R"({"error":"invalid args `request` for command `flash_esp32`: command flash_esp32 missing required key request"})"},
        {{"invoke", "flash_esp32", R"({"request":{"port":"p"}})"},
         R"({"error":"invalid args `request` for command `flash_esp32`: missing field `firmware_path`"})"},
        // The arguments reach the command as written: a repeated key is seen.
        {{"invoke", "flash_esp32",
          R"({"request":{"port":"p","firmware_path":"/x","port":"q","include_littlefs":false}})"},
         R"({"error":"invalid args `request` for command `flash_esp32`: duplicate field `port`"})"},
        {{"invoke", "flash_esp32", R"({"request":{"port":"p\u0000q","firmware_path":"/x","include_littlefs":false}})"},
         R"({"error":"invalid args `request` for command `flash_esp32`: invalid value: string \"p\\u0000q\", expected a string without NUL characters"})"},
    };
    for (const auto& c : cases) {
        const auto run = run_cli(c.arguments);
        EXPECT_EQ(run.lines, std::vector<std::string>{c.line}) << c.arguments[1];
        EXPECT_EQ(run.status, 1);
    }
}

// Values a job could not honour are refused with the command line's status,
// naming the argument, before any job starts.
TEST(Cli, FlashValuesThatCannotBeHonouredNameTheirArgument) {
    struct Case {
        std::vector<std::string> arguments;
        std::string error;
    };
    std::vector<Case> cases = {
        {{"--port", "/dev/ttyUSB0", "--baud", "0"}, "不是波特率: 0\n"},
    };
#ifndef _WIN32
    // A Windows command line is UTF-16, which always converts: only POSIX can pass such bytes.
    cases.push_back(
        {{"--port", "/dev/tty\xff"},
         "--port 的值不是 UTF-8 文本: /dev/tty\xef\xbf\xbd（串口和文件夹的名字以文本传递，必须是 UTF-8）\n"});
    cases.push_back(
        {{"--port", "/dev/ttyUSB0", "--port", "/dev/ttyUSB1\xfe"},
         "--port 的值不是 UTF-8 文本: /dev/ttyUSB1\xef\xbf\xbd（串口和文件夹的名字以文本传递，必须是 UTF-8）\n"});
#endif
    for (auto& c : cases) {
        std::vector<std::string> arguments = {"flash", "--firmware", "/nowhere"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const auto run = run_cli(arguments);
        EXPECT_EQ(run.status, 2) << c.error;
        EXPECT_TRUE(run.lines.empty()) << c.error;
        // The problem first, then the command's usage.
        EXPECT_TRUE(run.error_output.starts_with(c.error)) << run.error_output;
    }
}

}  // namespace
}  // namespace oriel::testing
