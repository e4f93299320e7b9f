// The console program's help and its answers to wrong command lines.
#include "cli/command_table.hpp"
#include "cli/usage.hpp"
#include "support/cli_run.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace oriel::testing {
namespace {

// Text without a line end comes back whole: find() then gives npos, and substr(0, npos) takes
// everything.
std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }

// The commands come from console_commands(), so a command added to that table is checked here with
// no change to the test.
TEST(CliUsage, HelpOfTheProgramAndOfEachCommandGoesToStandardOutput) {
    for (const char* flag : {"--help", "-h"}) {
        const auto run = run_cli({flag});
        EXPECT_EQ(run.status, 0) << flag;
        EXPECT_TRUE(run.error_output.empty()) << flag;
        ASSERT_FALSE(run.lines.empty()) << flag;
        EXPECT_EQ(run.lines.front(), "用法: oriel-flint-cli <命令> [选项]");
        for (const auto& command : cli::console_commands()) {
            // The two spaces before the name and the one after it tie the match to a listing line
            // of its own; a name that only appears inside another command's description does not
            // count.
            const auto listed = std::ranges::any_of(run.lines, [&](const std::string& line) {
                return line.starts_with("  " + std::string(command.name) + " ");
            });
            EXPECT_TRUE(listed) << command.name << " is missing from the program's help";
        }
    }
    for (const auto& command : cli::console_commands()) {
        const std::string name(command.name);
        // Help wins over whatever else the line holds, even a line that would be wrong.
        for (const std::vector<std::string>& arguments :
             {std::vector<std::string>{name, "--help"}, {name, "--colour", "-h"}}) {
            const auto run = run_cli(arguments);
            EXPECT_EQ(run.status, 0) << name;
            EXPECT_TRUE(run.error_output.empty()) << name;
            ASSERT_FALSE(run.lines.empty()) << name;
            // rfind() with position 0 can match only at the very start, so this is a "starts with"
            // check. What follows the name, the command's own options, is left open.
            EXPECT_EQ(run.lines.front().rfind("用法: oriel-flint-cli " + name, 0), 0u) << run.lines.front();
        }
    }
}

// An option counts only where it opens an indented line of the help. A mention in the usage line
// or within another option's description is not enough.
TEST(CliUsage, UsageListsEveryOption) {
    const struct {
        const char* command;
        std::vector<std::string> options;
    } cases[] = {
        {"flash",
         {"--port", "--all-ports", "--watch", "--firmware", "--littlefs", "--baud", "--flasher", "--no-stub",
          "--json"}},
        {"monitor", {"--port", "--baud", "--reset"}},
        {"check", {"--all", "--flasher", "--json"}},
        {"erase", {"--port", "--no-stub"}},
        {"read", {"--port", "--offset", "--size", "--out", "--no-stub"}},
    };
    for (const auto& c : cases) {
        const auto run = run_cli({c.command, "--help"});
        std::string text;
        // Each line gets its line end back because the search below needs the '\n' in front of an
        // option. The first line has none before it, so it cannot match.
        for (const auto& line : run.lines) text += line + '\n';
        for (const auto& option : c.options) {
            // The space after the option matters: without it "--all" would be found in a line for
            // "--all-ports", and a missing option would go unnoticed.
            EXPECT_NE(text.find("\n  " + option + ' '), std::string::npos) << c.command << " " << option;
        }
    }
}

TEST(CliUsage, VersionIsOneLine) {
    const auto run = run_cli({"--version"});
    EXPECT_EQ(run.status, 0);
    ASSERT_EQ(run.lines.size(), 1u);
    EXPECT_TRUE(run.lines.front().starts_with("oriel-flint-cli ")) << run.lines.front();
    // Longer than the bare prefix means that some version text follows. Its value is left open, so
    // a new version needs no change here.
    EXPECT_GT(run.lines.front().size(), std::string_view("oriel-flint-cli ").size());
}

// Each row is one command line with the start of the answer it must get. An empty usage leaves the
// second line unchecked, as in the rows where the first line is itself the usage, or where the
// command is unknown and has no usage of its own.
TEST(CliUsage, WrongCommandLinesSayWhatIsWrongThenTheUsage) {
    const struct {
        std::vector<std::string> arguments;
        std::string problem;  // the first line of standard error
        std::string usage;    // the start of the second line
    } cases[] = {
        {{}, "用法: oriel-flint-cli <命令> [选项]", ""},
        {{"flsh"}, "未知命令 (unknown command): flsh；是否要输入 flash？", ""},
        {{"banana"}, "未知命令 (unknown command): banana", ""},
        {{"flash", "--port", "p"}, "缺少 --firmware", "用法: oriel-flint-cli flash "},
        {{"flash", "--firmware", "d"}, "缺少 --port（或 --all-ports、--watch）", "用法: oriel-flint-cli flash "},
        {{"flash", "--port", "p", "--watch", "--firmware", "d"},
         "--port、--all-ports 和 --watch 只能用其中一种",
         "用法: oriel-flint-cli flash "},
        {{"flash", "--port", "p", "--firmware", "d", "--colour"},
         "多余的参数: --colour",
         "用法: oriel-flint-cli flash "},
        {{"flash", "--port", "p", "--firmware"}, "--firmware 缺少值", "用法: oriel-flint-cli flash "},
        {{"flash", "--port", "p", "--firmware", "d", "--flasher", "stub"},
         "没有这种烧录方式: stub（可选 built-in 或 espflash）",
         "用法: oriel-flint-cli flash "},
        {{"check"}, "缺少固件包目录（或 --all）", "用法: oriel-flint-cli check "},
        {{"check", "--verbose"}, "多余的参数: --verbose", "用法: oriel-flint-cli check "},
        {{"pack", "--from", "b"}, "缺少 --role", "用法: oriel-flint-cli pack "},
        {{"ports", "--all"}, "多余的参数: --all", "用法: oriel-flint-cli ports "},
        {{"firmware", "x"}, "多余的参数: x", "用法: oriel-flint-cli firmware "},
        {{"monitor", "--baud", "9600"}, "缺少 --port", "用法: oriel-flint-cli monitor "},
        {{"monitor", "--port", "p", "--baud", "fast"}, "不是波特率: fast", "用法: oriel-flint-cli monitor "},
        {{"monitor", "--port"}, "--port 缺少值", "用法: oriel-flint-cli monitor "},
        {{"invoke"}, "用法: oriel-flint-cli invoke ", ""},
    };
    for (const auto& c : cases) {
        const auto run = run_cli(c.arguments);
        // front() of an empty vector is undefined, so the row without arguments needs a label of
        // its own.
        const std::string shown = c.arguments.empty() ? "(none)" : c.arguments.front();
        // Wrong lines differ from a call for help in both ways: status 2 instead of 0, and
        // standard output left empty while the text goes to standard error.
        EXPECT_EQ(run.status, 2) << shown;
        EXPECT_TRUE(run.lines.empty()) << shown;
        // Only the start is compared, so the row for "invoke" can stop before the options that its
        // usage goes on to list.
        EXPECT_EQ(first_line(run.error_output).rfind(c.problem, 0), 0u) << run.error_output;
        if (!c.usage.empty()) {
            // With no line end in the output, npos + 1 wraps to 0 and "second" is the first line
            // again. That line holds the problem and not the usage, so the check below still fails
            // as it should.
            const std::string second = first_line(run.error_output.substr(run.error_output.find('\n') + 1));
            EXPECT_EQ(second.rfind(c.usage, 0), 0u) << run.error_output;
        }
    }
}

// "fla" lacks two letters of "flash" and is still understood, while "f" lacks four and gets no
// suggestion. Swapped neighbours, as in "porst", count as typos too.
TEST(CliUsage, ClosestCommandToATypo) {
    const struct {
        std::string_view typed;
        std::optional<std::string_view> meant;
    } cases[] = {
        {"flsh", "flash"},       {"falsh", "flash"},    {"fla", "flash"},         {"porst", "ports"},
        {"firmwre", "firmware"}, {"chek", "check"},     {"pakc", "pack"},         {"invoek", "invoke"},
        {"f", std::nullopt},     {"xyz", std::nullopt}, {"wibble", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(cli::closest_command(c.typed), c.meant) << c.typed;
}

}  // namespace
}  // namespace oriel::testing
