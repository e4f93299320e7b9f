/*
 * Checks hands_to_system, which decides from a click's address, button and modifiers, and from the
 * pages' own origin, whether the click goes to the system. Each row starts from one qualifying
 * click and changes only what its name tells, so a failing row points at the condition that broke.
 */
#include "shell/link_opener.hpp"

#include <gtest/gtest.h>

namespace oriel::shell {
namespace {

// Has no trailing "/", so the bare origin and any path below it both have to count as the
// program's own.
constexpr std::string_view origin = "oriel://app";

TEST(LinkOpener, HandsOnlyQualifyingClicksToTheSystem) {
    const LinkClick blank{.uri = "https://example.org/docs", .primary_button = true, .new_window = true};
    struct Case {
        const char* name;
        LinkClick click;
        bool expected;
    };
    // Works on a copy of blank, so one row's change cannot leak into the next.
    auto with = [&](auto change) {
        LinkClick c = blank;
        change(c);
        return c;
    };
    // Ctrl or Shift can stand in for the new-window flag, while Meta or Alt spoils a click that
    // would otherwise qualify. Schemes count whole and without regard to case: "HTTPS:" passes,
    // "httpsx:" does not.
    const Case cases[] = {
        {"target _blank to https", blank, true},
        {"http", with([](auto& c) { c.uri = "http://example.org"; }), true},
        {"mailto", with([](auto& c) { c.uri = "mailto:someone@example.org"; }), true},
        {"tel", with([](auto& c) { c.uri = "tel:+4930123"; }), true},
        {"scheme case", with([](auto& c) { c.uri = "HTTPS://example.org"; }), true},
        {"ctrl instead of _blank", with([](auto& c) { c.new_window = false, c.ctrl = true; }), true},
        {"shift instead of _blank", with([](auto& c) { c.new_window = false, c.shift = true; }), true},
        {"plain click stays", with([](auto& c) { c.new_window = false; }), false},
        {"meta held", with([](auto& c) { c.meta = true; }), false},
        {"alt held", with([](auto& c) { c.alt = true; }), false},
        {"not the primary button", with([](auto& c) { c.primary_button = false; }), false},
        {"own origin", with([](auto& c) { c.uri = "oriel://app/sync?x=1"; }), false},
        {"own origin root", with([](auto& c) { c.uri = "oriel://app"; }), false},
        {"look-alike origin", with([](auto& c) { c.uri = "oriel://app.evil/"; }), false},
        {"file scheme", with([](auto& c) { c.uri = "file:///etc/passwd"; }), false},
        {"javascript scheme", with([](auto& c) { c.uri = "javascript:alert(1)"; }), false},
        {"scheme prefix only", with([](auto& c) { c.uri = "httpsx://example.org"; }), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(hands_to_system(c.click, origin), c.expected) << c.name;
    }
}

}  // namespace
}  // namespace oriel::shell
