// A board's console made safe for a terminal, as its bytes arrive in pieces.
#include "cli/console_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace oriel::cli {
namespace {

// Two kinds of literal need care when rows are added. "\x9A" and "ets" are written apart because
// the escape would take the 'e' as one more hex digit, and the text with a NUL gives its length,
// 6, or it would end at "a\tb".
TEST(ConsoleText, KeepsLinesAndWritesOutWhatIsNoText) {
    const struct {
        const char* name;
        std::vector<std::string> pieces;
        std::string shown;  // all the pieces' output, then what finish() gives
    } cases[] = {
        {"CR LF is a line end", {"I (31) boot: ESP-IDF v5.1\r\n"}, "I (31) boot: ESP-IDF v5.1\n"},
        {"CR LF cut between pieces", {"rst:0x1\r", "\nwaiting\r", "\n"}, "rst:0x1\nwaiting\n"},
        {"a CR alone is written out", {"50%\r60%\r"}, "50%\\x0d60%\\x0d"},
        {"a character cut between pieces", {"\xE5\x90", "\xAF\xE5\x8A\xA8\n"}, "启动\n"},
        {"a colour sequence", {"\x1B[0;32mI (5) main\x1B[0m\n"}, "\\x1b[0;32mI (5) main\\x1b[0m\n"},
        {"tab, NUL and DEL", {std::string("a\tb\0c\x7F", 6)}, "a\\x09b\\x00c\\x7f"},
        {"a C1 control", {"\xC2\x85x"}, "\\u0085x"},
        {"bytes of no character",
         {"\x9A"
          "ets \xFF\xC0\x80 end"},
         "\\x9aets \\xff\\xc0\\x80 end"},
        {"a lead byte whose next byte is no continuation",
         {"\xE5"
          "A"},
         "\\xe5A"},
        {"a surrogate's encoding", {"\xED\xA0\x80!"}, "\\xed\\xa0\\x80!"},
        {"an unfinished character at the end", {"ok \xE5\x90"}, "ok \\xe5\\x90"},
    };
    for (const auto& c : cases) {
        // Each row needs a new object, since a CR or half a character is held back between calls
        // and would spill into the next row.
        ConsoleText console;
        std::string shown;
        for (const auto& piece : c.pieces) shown += console.feed(piece);
        // A CR at the very end of "60%\r" is decided only here: until then a '\n' could still
        // follow and make it a line end.
        shown += console.finish();
        EXPECT_EQ(shown, c.shown) << c.name;
    }
}

}  // namespace
}  // namespace oriel::cli
