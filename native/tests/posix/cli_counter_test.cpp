// The console's counter command against a state folder of the test's own.
#include "per_board/counter.hpp"
#include "support/cli_run.hpp"
#include "support/environment.hpp"
#include "support/temp_dir.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace oriel::testing {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;

class CliCounter : public ::testing::Test {
protected:
    // The folder the console is expected to derive from XDG_STATE_HOME. The tests reach the same
    // files through it with the library's own calls.
    std::filesystem::path counters() const { return root_ / "state" / "oriel-flint" / "counters"; }

    TempDir root_;
    // Declared after root_, because its initialiser reads root_ and members are built in the order
    // of their declaration.
    ScopedEnvironment state_{"XDG_STATE_HOME", (root_ / "state").string()};
};

TEST_F(CliCounter, SetsTheBenchsRangeAndStationAndShowsThem) {
    // One number is taken first, so the range is set on a counter already in use and the next
    // number has to jump to 5000.
    ASSERT_TRUE(per_board::take_number(counters(), "vesk"));
    const auto set = run_cli({"counter", "--role", "vesk", "--set-range", "5000", "5999", "--station", "B2"});
    EXPECT_EQ(set.status, 0) << set.error_output;
    EXPECT_THAT(set.lines, Contains("工位: B2"));
    EXPECT_THAT(set.lines, Contains("下一个序号: 5000"));
    EXPECT_THAT(set.lines, Contains("号段: 5000 - 5999"));
    // Taking a number here shows that the library reads what the command stored, and it moves the
    // counter on to the 5001 that the second run must show.
    EXPECT_EQ(per_board::take_number(counters(), "vesk").value_or(0), 5000u);
    EXPECT_EQ(per_board::read_station(counters()).value_or(std::nullopt), "B2");

    const auto shown = run_cli({"counter", "--role", "vesk"});
    EXPECT_EQ(shown.status, 0);
    EXPECT_THAT(shown.lines, Contains("下一个序号: 5001"));
}

TEST_F(CliCounter, AWrongCommandLineChangesNothing) {
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string says;
    };
    // Status 2 goes with a command line that is incomplete or malformed, 1 with a well-formed one
    // whose values are refused.
    const Case cases[] = {
        {{"counter"}, 2, "缺少 --role 或 --station"},
        {{"counter", "--role", "vesk", "--set-range", "9"}, 2, "--set-range 缺少值"},
        {{"counter", "--role", "vesk", "--set-range", "9", "x"}, 2, "号段须为两个整数"},
        {{"counter", "--set-range", "1", "9"}, 2, "--set-range 需要 --role"},
        {{"counter", "--role", "vesk", "--set-range", "9", "1"}, 1, "号段须满足"},
        {{"counter", "--station", ""}, 1, "工位名称须为一行非空文字"},
    };
    for (const auto& c : cases) {
        const auto run = run_cli(c.arguments);
        EXPECT_EQ(run.status, c.status) << c.says;
        EXPECT_THAT(run.error_output, HasSubstr(c.says));
    }
    EXPECT_FALSE(std::filesystem::exists(counters() / "vesk.json"));
}

}  // namespace
}  // namespace oriel::testing
