/*
 * Checks decide_navigation, which sorts each move of the view into one of three verdicts: follow
 * it in place, open it outside, or cancel it. The rows cross the kind of address with how the move
 * began, since the same address can get different verdicts.
 */
#include "shell/navigation_policy.hpp"

#include <gtest/gtest.h>

namespace oriel::shell {
namespace {

constexpr std::string_view origin = "https://oriel-flint.example";

TEST(NavigationPolicy, KeepsThePagesAndHandsOnlyQualifyingLinksOut) {
    using enum NavigationVerdict;
    struct Case {
        const char* name;
        LinkClick navigation;
        NavigationVerdict expected;
    };
    const Case cases[] = {
        {"own page", {.uri = "https://oriel-flint.example/sync?tab=2#top"}, follow},
        {"own origin root", {.uri = "https://oriel-flint.example"}, follow},
        {"frame without an origin", {.uri = "about:blank"}, follow},
        {"srcdoc frame", {.uri = "about:srcdoc"}, follow},
        {"file dropped onto the view", {.uri = "file:///C:/Users/me/app.bin"}, cancel},
        {"file dropped, from a click", {.uri = "file:///C:/a.bin", .primary_button = true}, cancel},
        {"look-alike host", {.uri = "https://oriel-flint.example.evil.org/"}, cancel},
        {"plain click to another site", {.uri = "https://example.org/", .primary_button = true}, cancel},
        {"script-driven top-level move", {.uri = "https://example.org/"}, cancel},
        {"new window to another site",
         {.uri = "https://example.org/docs", .primary_button = true, .new_window = true},
         open_outside},
        {"ctrl-click to another site",
         {.uri = "https://example.org/", .primary_button = true, .ctrl = true},
         open_outside},
        {"new window not from a click", {.uri = "https://example.org/", .new_window = true}, cancel},
        {"new window of our own pages",
         {.uri = "https://oriel-flint.example/sync", .primary_button = true, .new_window = true},
         cancel},
        {"new blank window", {.uri = "about:blank", .primary_button = true, .new_window = true}, cancel},
        {"new window for a file", {.uri = "file:///C:/a.bin", .primary_button = true, .new_window = true}, cancel},
    };
    for (const auto& c : cases) {
        // The row's name goes into the failure message, as the verdict alone would not tell which
        // case failed.
        EXPECT_EQ(decide_navigation(c.navigation, origin), c.expected) << c.name;
    }
}

}  // namespace
}  // namespace oriel::shell
