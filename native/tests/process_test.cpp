#include "platform/process.hpp"

#include "support/flashing_tool.hpp"
#include "support/start_failure.hpp"

#include <gtest/gtest.h>

#include <array>

namespace oriel::platform {
namespace {

using testing::StandInControl;

struct Finished {
    std::string output;
    std::string error_output;
    int exit_code;
};

Finished run_to_end(const std::filesystem::path& program, const std::vector<std::string>& arguments) {
    auto child = ChildProcess::start(program, arguments);
    EXPECT_TRUE(child) << child.error();
    Finished finished{};
    std::array<char, 8192> buffer;
    while (auto got = child->read_output(buffer).value()) finished.output.append(buffer.data(), got);
    finished.exit_code = child->wait().value();
    finished.error_output = child->error_output();
    return finished;
}

TEST(ChildProcess, PassesArgumentsVerbatimWithoutAShell) {
    StandInControl tool;
    const std::vector<std::string> arguments = {"write-bin", "a b", "$HOME", "*", "", "\"quoted\"", "固件 包\\"};
    run_to_end(STAND_IN_TOOL, arguments);
    ASSERT_EQ(tool.runs().size(), 1u);
    EXPECT_EQ(tool.runs()[0]["program"], STAND_IN_TOOL);
    EXPECT_EQ(tool.runs()[0]["args"], nlohmann::json(arguments));
}

TEST(ChildProcess, SeparatesOutputsAndReportsTheExitCode) {
    StandInControl tool;
    tool.script("out one\nerr warn\nsleep 20\nout-raw two\nexit 7\n");
    const auto finished = run_to_end(STAND_IN_TOOL, {});
    EXPECT_EQ(finished.output, "one\ntwo");
    EXPECT_EQ(finished.error_output, "warn\n");
    EXPECT_EQ(finished.exit_code, 7);
}

TEST(ChildProcess, FloodOfStandardErrorNeitherStallsNorGrowsPastTheCap) {
    StandInControl tool;
    // Far more than a pipe holds, written before any output line.
    tool.script("repeat 40000 err-raw " + std::string(100, 'E') + "\nout done\nexit 1\n");
    const auto finished = run_to_end(STAND_IN_TOOL, {});
    EXPECT_EQ(finished.output, "done\n");
    EXPECT_EQ(finished.error_output, std::string(ChildProcess::error_output_cap, 'E'));
    EXPECT_EQ(finished.exit_code, 1);
}

TEST(ChildProcess, SignalEndCountsAsFailure) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no signals; /bin/sh kills itself here";
#endif
    const auto finished = run_to_end("/bin/sh", {"-c", "kill -9 $$"});
    EXPECT_EQ(finished.exit_code, 128 + 9);
}

TEST(ChildProcess, StartFailuresCarryTheSystemsText) {
    testing::TempDir folder;
    const struct {
        std::filesystem::path program;
        std::string text;
    } cases[] = {
#ifdef _WIN32
        {folder / "missing.exe", platform::windows::error_text(ERROR_FILE_NOT_FOUND)},
#else
        {folder / "missing", "No such file or directory"},
#endif
        {folder.path(), testing::folder_start_error()},
    };
    for (const auto& c : cases) {
        const auto child = ChildProcess::start(c.program, {});
        ASSERT_FALSE(child) << c.program;
        EXPECT_EQ(child.error(), c.text);
    }
}

}  // namespace
}  // namespace oriel::platform
