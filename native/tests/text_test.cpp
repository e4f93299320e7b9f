#include "text/display_width.hpp"
#include "text/utf8.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace oriel::text {
namespace {

// One U+FFFD per maximal invalid subpart, as WHATWG decoders do.
TEST(Utf8, ReplacesEachMaximalInvalidSubpart) {
    struct Case {
        const char* label;
        std::string bytes;
        std::string lossy;
    };
    const std::vector<Case> cases = {
        {"empty", "", ""},
        {"ascii", "ttyUSB0", "ttyUSB0"},
        {"two to four bytes", "\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x94\xA5", "\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x94\xA5"},
        {"highest code point", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
        {"lone continuation", "a\x80z", "a\uFFFDz"},
        {"invalid lead bytes", "\xC0\xC1\xF5\xFF", "\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"overlong three bytes", "\xE0\x80\x80", "\uFFFD\uFFFD\uFFFD"},
        {"surrogate", "\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},
        {"above U+10FFFF", "\xF4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"truncated four bytes mid-text", "\xF0\x9F\x94z", "\uFFFDz"},
        {"truncated at the end", "ok\xE4\xB8", "ok\uFFFD"},
        {"lead byte then ascii", "\xC3(", "\uFFFD("},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(utf8_lossy(c.bytes), c.lossy) << c.label;
        EXPECT_EQ(is_valid_utf8(c.bytes), c.bytes == c.lossy) << c.label;
    }
}

// A table line must never wrap or steer the terminal, whatever the tool printed.
TEST(FitToColumns, CutsAtCharactersByTheirWidth) {
    const struct {
        const char* label;
        std::string text;
        std::size_t columns;
        std::string fitted;
    } cases[] = {
        {"fits", "ttyUSB0", 10, "ttyUSB0"},
        {"ascii cut", "ttyUSB0", 3, "tty"},
        {"wide characters take two columns", "烧录完成", 5, "烧录"},
        {"a wide character never half shown", "a烧录", 2, "a"},
        {"line breaks become spaces", "a\nb\r\tc", 10, "a b  c"},
        {"escapes are dropped", "a\x1b[2Jb\xc2\x9b", 10, "a[2Jb"},
        {"invalid bytes shown as U+FFFD", "a\xff", 10, "a\xef\xbf\xbd"},
        {"nothing fits", "abc", 0, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(fit_to_columns(c.text, c.columns), c.fitted) << c.label;
}

}  // namespace
}  // namespace oriel::text
