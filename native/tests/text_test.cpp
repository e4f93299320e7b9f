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

}  // namespace
}  // namespace oriel::text
