// `ports` and `firmware` for people (a header and aligned columns) and for
// scripts (--json).
#include "cli/text_columns.hpp"
#include "support/cli_run.hpp"
#include "text/display_width.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <vector>

namespace oriel::testing {
namespace {

namespace fs = std::filesystem;

CliRun run_from_repository_root(const std::vector<std::string>& arguments) {
    const fs::path previous = fs::current_path();
    fs::current_path(SOURCE_ROOT);
    auto run = run_cli(arguments);
    fs::current_path(previous);
    return run;
}

// The terminal column where the cell that starts with `cell` begins.
std::size_t column_of(const std::string& line, const std::string& cell) {
    const auto at = line.find(cell);
    return at == std::string::npos ? std::string::npos : text::display_columns(line.substr(0, at));
}

TEST(CliListing, ColumnsAlignByTerminalWidth) {
    // A Chinese cell takes two columns a character, so bytes would misalign it.
    EXPECT_EQ(cli::aligned_columns({{"角色", "版本"}, {"vesk", "1.0"}, {"x", "2"}}),
              "角色  版本\n"
              "vesk  1.0\n"
              "x     2\n");
    // Rows may be shorter than the header; the last cell is never padded.
    EXPECT_EQ(cli::aligned_columns({{"a", "bb", "c"}, {"long", "d"}}),
              "a     bb  c\n"
              "long  d\n");
}

TEST(CliListing, FirmwareShowsAHeaderThenEachRoleAndVersionInOrder) {
    const auto run = run_from_repository_root({"firmware"});
    ASSERT_EQ(run.status, 0) << run.error_output;
    ASSERT_EQ(run.lines.size(), 6u);
    EXPECT_TRUE(run.lines[0].starts_with("角色  ")) << run.lines[0];
    const std::vector<std::pair<std::string, std::string>> expected = {{"corvenna", "1.0.0-sample"},
                                                                       {"lumbrick", "1.0.0-sample"},
                                                                       {"lumbrick", "1.1.0-serial"},
                                                                       {"vesk", "1.0.0-sample"},
                                                                       {"vesk", "1.1.0-sample"}};
    const std::size_t version_column = column_of(run.lines[0], "版本");
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const auto& line = run.lines[i + 1];
        EXPECT_TRUE(line.starts_with(expected[i].first + "  ")) << line;
        EXPECT_EQ(column_of(line, expected[i].second), version_column) << line;
        // The folder as the system writes paths (backslashes on Windows).
        const auto folder = (fs::path("firmware") / expected[i].first / expected[i].second).string();
        EXPECT_TRUE(line.ends_with(folder)) << line;
    }
}

TEST(CliListing, JsonIsOneObjectPerLineWithTheCommandsKeys) {
    const auto run = run_from_repository_root({"firmware", "--json"});
    ASSERT_EQ(run.status, 0);
    ASSERT_EQ(run.lines.size(), 5u);
    for (const auto& line : run.lines) {
        const auto item = nlohmann::ordered_json::parse(line);
        std::vector<std::string> keys;
        for (const auto& [key, value] : item.items()) keys.push_back(key);
        EXPECT_EQ(keys, (std::vector<std::string>{"env", "version", "name", "chip", "flash_size", "path"}));
    }
    const auto ports = run_cli({"ports", "--json"});
    EXPECT_EQ(ports.status, 0);
    for (const auto& line : ports.lines) EXPECT_TRUE(nlohmann::json::parse(line).contains("port_name")) << line;
}

}  // namespace
}  // namespace oriel::testing
