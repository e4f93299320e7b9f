/*
 * Checks read_shell_options against a table of argument lists, which do not include the program's
 * name. A list either yields options or is refused with a message.
 */
#include "shell/shell.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace oriel::shell {
namespace {

TEST(ShellOptions, ReadsTheOneOptionAndRefusesEverythingElse) {
    struct Case {
        std::vector<std::string_view> arguments;
        std::optional<bool> automation;  // empty: refused
    };
    // Matching is exact in case and dashes, and repeating the option is harmless. One unknown
    // argument refuses the whole list, even after a valid one.
    const Case cases[] = {
        {{}, false},
        {{"--automation"}, true},
        {{"--automation", "--automation"}, true},
        {{"--automation", "--port=COM3"}, std::nullopt},
        {{"-automation"}, std::nullopt},
        {{"--Automation"}, std::nullopt},
        {{""}, std::nullopt},
        {{"index.html"}, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto options = read_shell_options(c.arguments);
        // Once both sides agree, dereferencing c.automation below is valid.
        ASSERT_EQ(options.has_value(), c.automation.has_value()) << testing::PrintToString(c.arguments);
        if (options) {
            EXPECT_EQ(options->automation, *c.automation);
        } else {
            EXPECT_NE(options.error().find("unknown option '"), std::string::npos) << options.error();
        }
    }
}

}  // namespace
}  // namespace oriel::shell
