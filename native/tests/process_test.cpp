#include "platform/process.hpp"

#include "platform/kept_output.hpp"
#include "support/child_faults.hpp"
#include "support/flashing_tool.hpp"
#include "support/start_failure.hpp"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <future>
#include <optional>
#include <stop_token>
#include <thread>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#endif

namespace oriel::platform {
namespace {

using testing::StandInControl;

struct Finished {
    std::string output;
    std::string error_output;
    ChildExit exit;
};

std::string read_to_end(ChildProcess& child) {
    std::string output;
    std::array<char, 8192> buffer;
    while (auto got = child.read_output(buffer).value()) output.append(buffer.data(), got);
    return output;
}

Finished run_to_end(const std::filesystem::path& program, const std::vector<std::string>& arguments) {
    auto child = ChildProcess::start(program, arguments);
    EXPECT_TRUE(child) << child.error().text;
    Finished finished{};
    finished.output = read_to_end(*child);
    finished.exit = child->wait().value();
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
    EXPECT_EQ(finished.exit.code, 7);
    EXPECT_EQ(finished.exit.signal, 0);
}

TEST(ChildProcess, FloodOfStandardErrorKeepsItsHeadAndItsLastLine) {
    StandInControl tool;
    // 2 MB before any output line, far more than a pipe holds, then the reason.
    tool.script("repeat 20000 err-raw " + std::string(100, 'E') + "\nerr the reason\nout done\nexit 1\n");
    const auto finished = run_to_end(STAND_IN_TOOL, {});
    EXPECT_EQ(finished.output, "done\n");
    const std::string reason = "the reason\n";
    const std::size_t total = 2'000'000 + reason.size();
    EXPECT_EQ(finished.error_output, std::string(KeptOutput::head_cap, 'E') +
                                         left_out_marker(total - KeptOutput::head_cap - KeptOutput::tail_cap) +
                                         std::string(KeptOutput::tail_cap - reason.size(), 'E') + reason);
    EXPECT_EQ(finished.exit.code, 1);
}

TEST(ChildProcess, FollowsTheChildNotAProcessHoldingItsPipes) {
    StandInControl tool;
    // The grandchild holds both pipes open for a minute after the child exits.
    tool.script("out before\nerr reason\nleave-child 60000\nout after\nexit 3\n");
    const auto started = std::chrono::steady_clock::now();
    const auto finished = run_to_end(STAND_IN_TOOL, {});
    EXPECT_EQ(finished.output, "before\nafter\n");
    EXPECT_EQ(finished.error_output, "reason\n");
    EXPECT_EQ(finished.exit.code, 3);
    // Not a speed figure: without following the child this waits the whole minute.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
}

#ifndef _WIN32
TEST(ChildProcess, SignalEndIsReportedWithItsName) {
    StandInControl tool;
    tool.script("raise 11\n");
    const auto finished = run_to_end(STAND_IN_TOOL, {});
    EXPECT_EQ(finished.exit.code, 128 + 11);
    EXPECT_EQ(finished.exit.signal, 11);
    EXPECT_EQ(finished.exit.signal_name, "SIGSEGV");
}

TEST(ChildProcess, StopAsksFirstAndKillsWhatIgnoresIt) {
    const struct {
        const char* script;
        int signal;
    } cases[] = {
        {"out started\nsleep 60000\n", SIGTERM},
        {"ignore-term\nout started\nsleep 60000\n", SIGKILL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        StandInControl tool;
        tool.script(c.script);
        std::stop_source stop;
        auto child = ChildProcess::start(STAND_IN_TOOL, {}, stop.get_token());
        ASSERT_TRUE(child) << child.error().text;
        std::array<char, 64> buffer;
        // Once "started" is out, the script has run its ignore-term.
        ASSERT_EQ(std::string_view(buffer.data(), child->read_output(buffer).value()), "started\n");
        stop.request_stop();
        EXPECT_EQ(read_to_end(*child), "");
        const auto exit = child->wait().value();
        EXPECT_EQ(exit.signal, c.signal);
    }
}

TEST(ChildProcess, ChildOfAnEndedThreadIsKilled) {
    StandInControl tool;
    tool.script("out started\nsleep 60000\n");
    // The child is started on a thread that ends while the child runs: the
    // parent-death signal follows the thread that forked.
    std::optional<ChildProcess> child;
    std::thread([&] { child.emplace(ChildProcess::start(STAND_IN_TOOL, {}).value()); }).join();
    read_to_end(*child);
    EXPECT_EQ(child->wait().value().signal, SIGKILL);
}

TEST(ChildProcess, InheritsOnlyTheStandardStreams) {
    // A descriptor of ours without close-on-exec, as a library might leave one.
    const int leaked = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(leaked, 3);
    const auto finished = run_to_end("/bin/sh", {"-c", "ls /proc/$$/fd; :"});
    ::close(leaked);
    EXPECT_EQ(finished.output, "0\n1\n2\n");
}

TEST(ChildProcess, StandardErrorOnATerminalWhenAsked) {
    std::string seen;
    ChildOptions options{.error_on_terminal = true, .on_error_output = [&](std::string_view piece) { seen += piece; }};
    // What the child finds: which of its streams are terminals, the terminal's
    // size, its standard input, and the terminal it is controlled by (tty_nr of
    // /proc/PID/stat, 0 for none) against the one on its standard error.
    auto child = ChildProcess::start("/bin/sh",
                                     {"-c",
                                      "test -t 2 && echo 'error: terminal' >&2; test -t 1 || echo 'output: pipe'; "
                                      "echo \"size: $(stty size <&2)\"; echo \"input: $(readlink /proc/$$/fd/0)\"; "
                                      "echo \"controlled by: $(cut -d' ' -f7 /proc/$$/stat)\"; "
                                      "echo \"terminal: $(stat -L -c '%t %T' /proc/$$/fd/2)\""},
                                     {}, std::move(options));
    ASSERT_TRUE(child) << child.error().text;
    const auto output = read_to_end(*child);
    EXPECT_EQ(child->wait().value().code, 0);
    EXPECT_EQ(seen, "error: terminal\n") << "line feeds pass unchanged, not as \\r\\n";
    EXPECT_EQ(child->error_output(), seen);

    unsigned major = 0, minor = 0;
    long controlled_by = -1;
    char size[16] = {}, input[64] = {};
    ASSERT_EQ(
        std::sscanf(output.c_str(), "output: pipe\nsize: %15[0-9 ]\ninput: %63s\ncontrolled by: %ld\nterminal: %x %x\n",
                    size, input, &controlled_by, &major, &minor),
        5)
        << output;
    EXPECT_STREQ(size, "24 120");
    EXPECT_STREQ(input, "/dev/null");
    const long terminal = static_cast<long>((major << 8) | (minor & 0xffU) | ((minor & ~0xffU) << 12));
    EXPECT_NE(controlled_by, terminal) << "the terminal must not become the child's controlling terminal";
}
#endif

#ifdef _WIN32
TEST(ChildProcess, FailedResumeEndsTheStart) {
    StandInControl tool;
    const testing::FailingResume failing;
    // Started otherwise, the child would sit suspended and be waited for forever.
    const auto child = ChildProcess::start(STAND_IN_TOOL, {});
    ASSERT_FALSE(child);
    EXPECT_EQ(child.error().text, windows::error_text(testing::FailingResume::failure));
    EXPECT_TRUE(tool.runs().empty()) << "the suspended child must end without having run";
}
#else
// A child stuck in the kernel does not go away after SIGKILL. Ending the
// program must not wait for it beyond its bound, nor may its owner: waiting,
// and destroying it. The program's end is for good, so this runs in a process
// of its own.
void end_all_while_a_child_outlives_its_kill() {
    using Clock = std::chrono::steady_clock;
    // Each bound is a few seconds; this is far looser, for a loaded machine.
    // Past it the process ends at once: a blocked future would block its end too.
    const auto within_bound = [](auto& future, const char* what) {
        if (future.wait_for(std::chrono::seconds(30)) == std::future_status::ready) return;
        std::fprintf(stderr, "%s waits for ever\n", what);
        std::_Exit(2);
    };
    StandInControl tool;
    tool.script("ignore-term\nout started\nsleep 60000\n");
    std::optional<testing::ExitNeverSeen> stuck(std::in_place);
    auto started = ChildProcess::start(STAND_IN_TOOL, {});
    ASSERT_TRUE(started) << started.error().text;
    std::optional<ChildProcess> child(std::move(*started));
    std::array<char, 64> buffer;
    ASSERT_EQ(std::string_view(buffer.data(), child->read_output(buffer).value()), "started\n");

    auto ending = std::async(std::launch::async, [] {
        const auto began = Clock::now();
        const bool all_reaped = end_all_children();
        return std::pair(all_reaped, Clock::now() - began);
    });
    auto owner = std::async(std::launch::async, [&] {
        read_to_end(*child);
        return child->wait();
    });
    within_bound(owner, "the owner");
    const auto waited = owner.get();
    ASSERT_FALSE(waited);
    EXPECT_EQ(waited.error().text, "the tool did not end after it was killed");

    within_bound(ending, "ending the program");
    const auto [all_reaped, took] = ending.get();
    EXPECT_FALSE(all_reaped) << "the child was never reaped";
    EXPECT_GE(took, ChildProcess::stop_grace);

    auto destroyed = std::async(std::launch::async, [&] { child.reset(); });
    within_bound(destroyed, "destroying the child");
    // The system's own view again: the killed child can be reaped now.
    stuck.reset();
}

TEST(ChildProcessDeathTest, ChildThatOutlivesItsKillHoldsNothingUp) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            end_all_while_a_child_outlives_its_kill();
            std::exit(::testing::Test::HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}
#endif

TEST(ChildProcess, StartFailuresCarryTheSystemsText) {
    testing::TempDir folder;
    const struct {
        std::filesystem::path program;
        std::string text;
        ErrorKind kind;
    } cases[] = {
#ifdef _WIN32
        {folder / "missing.exe", platform::windows::error_text(ERROR_FILE_NOT_FOUND), ErrorKind::not_found},
#else
        {folder / "missing", "No such file or directory", ErrorKind::not_found},
#endif
        {folder.path(), testing::folder_start_error(), ErrorKind::system},
    };
    for (const auto& c : cases) {
        const auto child = ChildProcess::start(c.program, {});
        ASSERT_FALSE(child) << c.program;
        EXPECT_EQ(child.error().text, c.text);
        EXPECT_EQ(child.error().kind, c.kind) << c.program;
    }
}

}  // namespace
}  // namespace oriel::platform
