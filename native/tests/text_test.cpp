/*
 * Checks the text helpers mostly by tables of input and expected output: UTF-8 decoding and
 * cutting, ASCII prefixes, fitting and escaping text for a terminal, hex, and reading and writing
 * decimals. Each table is local to its test, and a loop streams the row's label or text into the
 * failure so that the row can be found. Where a second answer is at hand the tests compare the
 * two: the lossy decoder with the one that goes character by character, and the float writer with
 * std::to_chars. No test depends on another or on the order they run in.
 */
#include "text/ascii.hpp"
#include "text/control_escape.hpp"
#include "text/display_width.hpp"
#include "text/exact_decimal.hpp"
#include "text/hex.hpp"
#include "text/shortest_float.hpp"
#include "text/utf8.hpp"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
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
    // How many U+FFFD a row expects depends on how far its bytes could still have become a
    // character. F0 9F 94 is a proper start of a four-byte character, so the three bytes give one.
    // F4 may only be followed by 80 to 8F, so in F4 90 80 80 the lead byte stands alone and the
    // other three are stray continuation bytes: four in all.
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
        // Lossy decoding changes nothing exactly when the input was valid, so the expected
        // validity needs no column of its own.
        EXPECT_EQ(is_valid_utf8(c.bytes), c.bytes == c.lossy) << c.label;
        // Decoding one character at a time agrees with the whole-text decoder.
        std::u32string decoded;
        // The loop has no step of its own: next_code_point moves `at` forward, and must do so on
        // invalid bytes too or this would never end.
        for (std::size_t at = 0; at < c.bytes.size();) decoded += next_code_point(c.bytes, at);
        std::u32string expected;
        for (std::size_t at = 0; at < c.lossy.size();) expected += next_code_point(c.lossy, at);
        EXPECT_EQ(decoded, expected) << c.label;
    }
    std::size_t at = 0;
    EXPECT_EQ(next_code_point("\xF0\x9F\x94\xA5", at), U'\U0001F525');
    EXPECT_EQ(at, 4u);
}

// A cut moves back to the start of the character it would split.
TEST(Utf8, WholeCharactersNeverSplitOne) {
    const std::string text = "a\xC3\xA9\xE4\xB8\xAD";  // a, é, 中
    // Indexed by the cut. The characters start at bytes 0, 1 and 3 and the text ends at 6, so a
    // cut at 2 falls inside é and moves back to 1, cuts at 4 and 5 move back to 3, and a cut at 7,
    // past the end, gives the whole length.
    const std::size_t kept[] = {0, 1, 1, 3, 3, 3, 6, 6};
    for (std::size_t cut = 0; cut < std::size(kept); ++cut) EXPECT_EQ(whole_characters(text, cut), kept[cut]) << cut;
    EXPECT_EQ(whole_characters("\x80\x80", 1), 0u);  // nothing but continuation bytes
}

TEST(Ascii, PrefixIgnoresTheCaseOfAsciiLettersOnly) {
    EXPECT_TRUE(starts_with_ascii_nocase("HTTPS://x", "https"));
    EXPECT_TRUE(starts_with_ascii_nocase("<!DocType html>", "<!doctype"));
    // A text shorter than the prefix is no match, even though all its characters agree.
    EXPECT_FALSE(starts_with_ascii_nocase("http", "https"));
    EXPECT_FALSE(starts_with_ascii_nocase("\xC3\x89", "\xC3\xA9"));  // É is not é here
    EXPECT_FALSE(starts_with_ascii_nocase("[", "{"));                // 0x5B and 0x7B differ by 0x20 too
}

// A table line must never wrap or steer the terminal, whatever the tool printed.
TEST(FitToColumns, CutsAtCharactersByTheirWidth) {
    // With two columns, "a烧录" keeps only "a": the next character would need columns two and three,
    // so one column stays unused. Of an escape sequence only the control byte goes, and its
    // printable rest, such as "[2J", stays as plain text.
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

// What reaches a terminal from a file name or a tool's report: no byte that steers it.
TEST(ControlEscape, WritesOutEveryControlAndKeepsLineFeedsWhereAsked) {
    const struct {
        const char* label;
        std::string text;
        std::string one_line;
        std::string lines;
    } cases[] = {
        {"printable text passes", "烧录 app.bin: 5%", "烧录 app.bin: 5%", "烧录 app.bin: 5%"},
        {"NUL, BEL, BS and DEL", std::string("a\0b\a\b\x7f", 6), "a\\x00b\\x07\\x08\\x7f", "a\\x00b\\x07\\x08\\x7f"},
        {"a title-setting sequence", "\x1b]0;pwned\x07x", "\\x1b]0;pwned\\x07x", "\\x1b]0;pwned\\x07x"},
        {"C1 controls, the CSI U+009B among them",
         "a\xc2\x9b"
         "2J\xc2\x80",
         "a\\u009b2J\\u0080", "a\\u009b2J\\u0080"},
        {"characters beyond C1 pass", "\xc2\xa0\xc3\xa9", "\xc2\xa0\xc3\xa9", "\xc2\xa0\xc3\xa9"},
        {"line feeds", "one\ntwo\n", "one\\x0atwo\\x0a", "one\ntwo\n"},
        {"carriage returns and tabs are not line feeds", "a\r\tb", "a\\x0d\\x09b", "a\\x0d\\x09b"},
        {"bytes of no character: a lone CSI, a lead byte at the end",
         "a\x9b"
         "2J\xff\xc2",
         "a\\x9b2J\\xff\\xc2", "a\\x9b2J\\xff\\xc2"},
        {"a replacement character is a character", "\xef\xbf\xbd", "\xef\xbf\xbd", "\xef\xbf\xbd"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(escape_controls(c.text), c.one_line) << c.label;
        EXPECT_EQ(escape_controls_but_line_feeds(c.text), c.lines) << c.label;
    }
}

TEST(Hex, WritesLowerCaseDigitsPaddedToTheWidthAsked) {
    // `digits` is a least width, not a limit: 0xABC at width 2 still gives all three digits.
    const struct {
        std::uint64_t value;
        int digits;
        const char* text;
    } numbers[] = {
        {0, 1, "0"},
        {0, 2, "00"},
        {0x7F, 2, "7f"},
        {0xABC, 2, "abc"},
        {0xF01D83, 8, "00f01d83"},
        {UINT64_MAX, 1, "ffffffffffffffff"},
    };
    for (const auto& n : numbers) EXPECT_EQ(hex_number(n.value, n.digits), n.text) << n.text;
    // The length is given because the first byte is NUL, which would otherwise make the string
    // empty.
    EXPECT_EQ(hex_bytes(std::string("\x00\xff\x10\xa5", 4)), "00ff10a5");
    EXPECT_EQ(hex_bytes(""), "");
}

// Decimals whose nearest number is easy to miss: a reader that rounds twice
// (through a wider type) goes wrong where the wider value lies halfway.
TEST(ExactDecimal, ReadsTheNearestNumberEvenWhereRoundingTwiceWouldMissIt) {
    // From 2^53 = 9007199254740992 on, doubles lie 2 apart, so ...993 is a tie and the smallest
    // digit after it tips the result up to ...994.
    const struct {
        const char* text;
        double value;
    } doubles[] = {
        {"9007199254740993", 9007199254740992.0},  // halfway: to the even one
        {"9007199254740993.0000000001", 9007199254740994.0},
        {"9007199254740992.9999999999", 9007199254740992.0},
        {"3.839223843572815e-239", 3.839223843572815e-239},
        {"1.5e-05", 1.5e-05},
        {"0.1", 0.1},
        {"-2.5", -2.5},
        {"1.7976931348623157e+308", std::numeric_limits<double>::max()},
        {"4.9406564584124654e-324", std::numeric_limits<double>::denorm_min()},
    };
    for (const auto& c : doubles) EXPECT_EQ(exact_double(c.text), c.value) << c.text;
    // Floats lie 2 apart from 2^24 = 16777216 on. Read through a double, 16777217.0000000000001
    // would lose its tail, become a tie and end at 16777216 instead of 16777218.
    const struct {
        const char* text;
        float value;
    } floats[] = {
        {"16777217", 16777216.0f},
        {"16777217.0000000000001", 16777218.0f},
        {"16777216.9999999999999", 16777216.0f},
        {"36.666664", 36.666664f},
        {"1e-45", std::numeric_limits<float>::denorm_min()},
        {"3.4028235e+38", std::numeric_limits<float>::max()},
    };
    for (const auto& c : floats) EXPECT_EQ(exact_float(c.text), c.value) << c.text;
}

TEST(ShortestFloat, WritesTheFewestDigitsThatReadBack) {
    struct Case {
        const char* label;
        std::string text;
        std::string expected;
    };
    // The texts are made while the table is built, so float and double rows can share it. "0.001"
    // and "1e-03" are equally long and the fixed form wins; "1e-05" beats "0.00001". Floats near
    // 397605984 lie 32 apart, so fewer digits would read back, yet the fixed form writes the whole
    // number out.
    const std::vector<Case> cases = {
        {"whole percentage", shortest_float(50.0f), "50.0"},
        {"a tenth", shortest_float(0.1f), "0.1"},
        {"an image's start level", shortest_float(10.0f + 80.0f / 3.0f), "36.666664"},
        {"zero", shortest_float(0.0f), "0.0"},
        {"negative zero", shortest_float(-0.0f), "-0.0"},
        {"fixed on a tie in length", shortest_float(0.001f), "0.001"},
        {"scientific when shorter", shortest_float(0.00001f), "1e-05"},
        {"large power of ten", shortest_float(1e10f), "1e+10"},
        {"whole number past its digits keeps them all", shortest_float(397605984.0f), "397605984.0"},
        {"negative", shortest_float(-2.5f), "-2.5"},
        {"smallest float", shortest_float(std::numeric_limits<float>::denorm_min()), "1e-45"},
        {"largest float", shortest_float(std::numeric_limits<float>::max()), "3.4028235e+38"},
        {"double tenth", shortest_float(0.3), "0.3"},
        {"double from a request", shortest_float(921600.5), "921600.5"},
        {"smallest double", shortest_float(std::numeric_limits<double>::denorm_min()), "5e-324"},
        {"largest double", shortest_float(std::numeric_limits<double>::max()), "1.7976931348623157e+308"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.text, c.expected) << c.label;
}

// The standard library's own answer, with the fractional part the JSON texts keep.
template <class Number>
std::string to_chars_text(Number value) {
    char text[64];
    std::string written(text, std::to_chars(text, text + sizeof text, value).ptr);
    // to_chars writes 50 as "50", which becomes "50.0", while "1e+10" already has an exponent and
    // stays. Infinity and NaN would wrongly gain a ".0" as well, so callers pass finite values
    // only.
    if (written.find_first_of(".e") == std::string::npos) written += ".0";
    return written;
}

// Random bit patterns cover every exponent; powers of two are where the
// numbers that read back lie unevenly around the value.
TEST(ShortestFloat, AgreesWithToCharsAcrossTheRange) {
    // The fixed seed gives the same numbers on every run, so a mismatch can be repeated.
    std::mt19937_64 random(18);
    // Returns whether the texts matched, so that the random loops stop at the first mismatch
    // instead of reporting thousands. Patterns that are infinity or NaN count as agreeing.
    auto agree = [](auto value) {
        if (!std::isfinite(value)) return true;
        const auto ours = shortest_float(value);
        const auto theirs = to_chars_text(value);
        EXPECT_EQ(ours, theirs);
        return ours == theirs;
    };
    for (int i = 0; i < 5000; ++i) {
        const auto bits = static_cast<std::uint32_t>(random());
        float value;
        std::memcpy(&value, &bits, sizeof value);
        if (!agree(value)) break;
    }
    for (int i = 0; i < 5000; ++i) {
        const std::uint64_t bits = random();
        double value;
        std::memcpy(&value, &bits, sizeof value);
        if (!agree(value)) break;
    }
    // From the smallest subnormal float, 2^-149, to the largest power of two a float holds, 2^127;
    // the next loop does the same for double. The results are not used here, so every exponent is
    // tried even after a mismatch.
    for (int e = -149; e <= 127; ++e) agree(std::ldexp(1.0f, e));
    for (int e = -1074; e <= 1023; e += 1) agree(std::ldexp(1.0, e));
}

}  // namespace
}  // namespace oriel::text
