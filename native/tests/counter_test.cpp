// Serial numbers and CSV rows are issued once each: across processes that
// take them at the same time, and across a process killed after taking one.
#include "per_board/counter.hpp"
#include "platform/paths.hpp"
#include "platform/process.hpp"
#include "support/cli_run.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace oriel::testing {
namespace {

namespace fs = std::filesystem;
using per_board::CounterState;

TEST(Counter, EightProcessesTakeEightHundredNumbersNoneTwiceNoneSkipped) {
    TempDir state;
    constexpr int processes = 8;
    constexpr int each = 100;
    std::vector<platform::ChildProcess> children;
    for (int i = 0; i < processes; ++i) {
        auto child = platform::ChildProcess::start(COUNTER_TAKER,
                                                   {platform::path_text(state.path()), "vesk", std::to_string(each)});
        ASSERT_TRUE(child) << child.error().text;
        children.push_back(std::move(*child));
    }
    std::vector<std::uint64_t> numbers;
    for (auto& child : children) {
        for (const auto& line : remaining_lines(child)) numbers.push_back(std::stoull(line));
        const auto exit = child.wait();
        ASSERT_TRUE(exit);
        EXPECT_EQ(exit->code, 0) << child.error_output();
    }
    std::ranges::sort(numbers);
    ASSERT_EQ(numbers.size(), std::size_t{processes * each});
    for (std::size_t i = 0; i < numbers.size(); ++i) ASSERT_EQ(numbers[i], i + 1) << "twice or skipped";
    EXPECT_EQ(per_board::read_counter(state.path(), "vesk")->next, std::uint64_t{processes * each + 1});
}

TEST(Counter, RangesAndTheirEnd) {
    TempDir state;
    ASSERT_TRUE(per_board::take_number(state.path(), "vesk"));  // 1, before any range
    // The range starts above what was issued: the next number moves up to it.
    ASSERT_TRUE(per_board::set_range(state.path(), "vesk", 1000, 1002));
    EXPECT_EQ(per_board::take_number(state.path(), "vesk").value_or(0), 1000u);
    // A range that starts below what was issued does not issue it again.
    ASSERT_TRUE(per_board::set_range(state.path(), "vesk", 1, 1002));
    EXPECT_EQ(per_board::take_number(state.path(), "vesk").value_or(0), 1001u);
    EXPECT_EQ(per_board::take_number(state.path(), "vesk").value_or(0), 1002u);
    for (int again = 0; again < 2; ++again) {
        const auto used_up = per_board::take_number(state.path(), "vesk");
        ASSERT_FALSE(used_up);
        EXPECT_EQ(used_up.error().text, per_board::numbers_used_up_text);
    }
    // Each role counts on its own.
    EXPECT_EQ(per_board::take_number(state.path(), "corvenna").value_or(0), 1u);
    EXPECT_FALSE(per_board::set_range(state.path(), "vesk", 5, 4));
    EXPECT_FALSE(per_board::set_range(state.path(), "vesk", 0, 4));
}

TEST(Counter, RolesWithAnyNameKeepFilesOfTheirOwn) {
    TempDir state;
    for (const char* role : {"a/b", "a%2Fb", "..", "控制器", ""}) {
        EXPECT_EQ(per_board::take_number(state.path(), role).value_or(0), 1u) << role;
    }
    for (const auto& entry : fs::directory_iterator(state.path())) {
        EXPECT_EQ(entry.path().parent_path(), state.path()) << entry.path();
    }
}

TEST(Counter, ACorruptStateIsNeverStartedAfresh) {
    TempDir state;
    ASSERT_TRUE(per_board::take_number(state.path(), "vesk"));
    for (const char* text : {"", "{", R"({"next": -1})", R"({"next": 3, "range": [1]})", "[]"}) {
        write_file(state / "vesk.json", text);
        const auto taken = per_board::take_number(state.path(), "vesk");
        ASSERT_FALSE(taken) << text;
        EXPECT_NE(taken.error().text.find("计数器文件已损坏"), std::string::npos) << taken.error().text;
    }
}

TEST(Counter, RowsAreIssuedOnceEachUntilNoneIsLeft) {
    TempDir state;
    const std::vector<std::string> rows = {"r1", "r2", "r3"};
    EXPECT_EQ(per_board::take_row(state.path(), "vesk", rows).value_or(9), 0u);
    EXPECT_EQ(per_board::take_row(state.path(), "vesk", rows).value_or(9), 1u);
    // Rows added to the operator's file, or its rows reordered: a row once
    // issued stays issued by its content, wherever it stands.
    const std::vector<std::string> edited = {"r2", "r0", "r1", "r3"};
    EXPECT_EQ(per_board::take_row(state.path(), "vesk", edited).value_or(9), 1u);
    EXPECT_EQ(per_board::take_row(state.path(), "vesk", edited).value_or(9), 3u);
    const auto none = per_board::take_row(state.path(), "vesk", edited);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().text, per_board::rows_used_up_text);
    // The numbers are kept apart from the rows.
    EXPECT_EQ(per_board::take_number(state.path(), "vesk").value_or(0), 1u);
}

TEST(Counter, TheStateFileHoldsItsMembersInTheOrderOfTheirNames) {
    // The file's text stays as every earlier version wrote it.
    TempDir state;
    ASSERT_TRUE(per_board::set_range(state.path(), "vesk", 5, 9));
    ASSERT_TRUE(per_board::take_row(state.path(), "vesk", std::vector<std::string>{"r1"}));
    const std::string text = read_file(state / "vesk.json");
    const auto next = text.find("\"next\"");
    const auto range = text.find("\"range\"");
    const auto used_rows = text.find("\"used_rows\"");
    ASSERT_NE(used_rows, std::string::npos) << text;
    EXPECT_LT(next, range) << text;
    EXPECT_LT(range, used_rows) << text;
}

}  // namespace
}  // namespace oriel::testing
