// A counter value's label: the number and the date as a factory prints them.
#include "catalogue/serial_format.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace oriel::catalogue {
namespace {

// A row holding nullopt is a format that must be refused. The accepted padding widths run from 1
// to 20, written after a zero: "{n:020}" passes, while "{n:6}", "{n:00}" and "{n:021}" don't.
TEST(SerialFormat, ExpandsEachField) {
    const FormatFields fields{42, 2026, 3, 7, "bench-2"};
    const struct {
        const char* format;
        std::optional<std::string> expanded;
    } cases[] = {
        {"{n}", "42"},
        {"OF-{yyyy}{mm}-{n:06}", "OF-202603-000042"},
        {"{n:01}", "42"},
        {"{n:02}", "42"},
        {"{n:03}", "042"},
        {"{n:020}", "00000000000000000042"},
        {"{dd}.{mm}.{yyyy}", "07.03.2026"},
        {"{station}/{n}", "bench-2/42"},
        {"{{n}} is {n}", "{n} is 42"},
        {"plain", "plain"},
        {"", ""},
        {"{n:6}", std::nullopt},
        {"{n:00}", std::nullopt},
        {"{n:021}", std::nullopt},
        {"{n:0x}", std::nullopt},
        {"{N}", std::nullopt},
        {"{yy}", std::nullopt},
        {"{}", std::nullopt},
        {"{n", std::nullopt},
        {"n}", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        const auto expanded = expand_format(c.format, fields);
        // Presence is compared first, so both dereferences below are valid. A mismatch ends the
        // test at that row, and the trace names its format.
        ASSERT_EQ(expanded.has_value(), c.expanded.has_value()) << (expanded ? *expanded : expanded.error().text);
        if (expanded) {
            EXPECT_EQ(*expanded, *c.expanded);
        } else {
            EXPECT_EQ(expanded.error().kind, ErrorKind::refused_input);
        }
    }
}

TEST(SerialFormat, NumbersWiderThanTheirPaddingAndNoStation) {
    // Padding is a minimum width: six digits under "{n:03}" stay whole. value_or turns a refusal
    // into "?", which fails the comparison without touching a missing value.
    EXPECT_EQ(expand_format("{n:03}", {123456, 2026, 12, 31, ""}).value_or("?"), "123456");
    // The largest 64-bit unsigned value, 20 digits long, would come out wrong through a signed or
    // narrower type.
    EXPECT_EQ(expand_format("{n}", {18446744073709551615ULL, 2026, 12, 31, ""}).value_or("?"), "18446744073709551615");
    // A label that names the bench is never made without one.
    const auto unnamed = expand_format("{station}-{n}", {1, 2026, 12, 31, ""});
    // Must stop here on success, since error() may only be read when no value is held.
    ASSERT_FALSE(unnamed);
    EXPECT_NE(unnamed.error().text.find("工位名称"), std::string::npos) << unnamed.error().text;
}

}  // namespace
}  // namespace oriel::catalogue
