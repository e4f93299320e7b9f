// A program killed (SIGKILL) after it took a serial number, before or while it
// wrote the board: the number stays issued, and the counter goes on.
#include "per_board/counter.hpp"
#include "platform/paths.hpp"
#include "platform/process.hpp"
#include "support/cli_run.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <signal.h>

#include <string>
#include <vector>

namespace oriel::testing {
namespace {

std::string first_line(platform::ChildProcess& child) {
    std::string line;
    char byte = 0;
    while (true) {
        auto read = child.read_output(std::span(&byte, 1));
        if (!read || *read == 0 || byte == '\n') return line;
        line += byte;
    }
}

// The taker started through a shell that says the process id it then execs with.
struct Taker {
    platform::ChildProcess child;
    pid_t pid;
};

Taker start_taker(const std::vector<std::string>& arguments) {
    std::vector<std::string> shell = {"-c", "echo $$; exec \"$0\" \"$@\"", COUNTER_TAKER};
    shell.insert(shell.end(), arguments.begin(), arguments.end());
    auto child = platform::ChildProcess::start("/bin/sh", shell);
    EXPECT_TRUE(child) << child.error().text;
    const pid_t pid = static_cast<pid_t>(std::stol(first_line(*child)));
    return {std::move(*child), pid};
}

TEST(CounterKill, ANumberTakenByAKilledProgramIsNeverIssuedAgain) {
    TempDir state;
    const auto folder = platform::path_text(state.path());
    auto holder = start_taker({folder, "vesk", "1", "hold"});
    EXPECT_EQ(first_line(holder.child), "1");
    ASSERT_EQ(::kill(holder.pid, SIGKILL), 0);
    ASSERT_TRUE(holder.child.wait());
    // Its lock went with it; its number did not come back.
    EXPECT_EQ(per_board::take_number(state.path(), "vesk").value_or(0), 2u);
}

TEST(CounterKill, KilledWhileTakingLeavesAStateThatGoesOn) {
    TempDir state;
    const auto folder = platform::path_text(state.path());
    std::uint64_t highest = 0;
    for (int round = 0; round < 5; ++round) {
        auto taker = start_taker({folder, "vesk", "1000000"});
        for (int seen = 0; seen < 20 + round * 7; ++seen) {
            const auto line = first_line(taker.child);
            ASSERT_FALSE(line.empty());
            const auto number = std::stoull(line);
            ASSERT_GT(number, highest) << "issued twice";
            highest = number;
        }
        // Somewhere inside a take: between its lock, its write aside and its rename.
        ASSERT_EQ(::kill(taker.pid, SIGKILL), 0);
        ASSERT_TRUE(taker.child.wait());
        const auto next = per_board::take_number(state.path(), "vesk");
        ASSERT_TRUE(next) << next.error().text;
        ASSERT_GT(*next, highest) << "issued twice";
        highest = *next;
    }
}

}  // namespace
}  // namespace oriel::testing
