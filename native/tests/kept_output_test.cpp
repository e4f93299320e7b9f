#include "platform/kept_output.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace oriel::platform {
namespace {

constexpr std::size_t head = KeptOutput::head_cap;
constexpr std::size_t tail = KeptOutput::tail_cap;

std::string kept(const std::vector<std::string>& writes) {
    KeptOutput output;
    for (const auto& bytes : writes) output.append(bytes);
    return output.text();
}

TEST(KeptOutput, KeepsEverythingThatFitsAndHeadAndTailOfTheRest) {
    const std::string a(head, 'a');
    const std::string z(tail, 'z');
    const struct {
        const char* name;
        std::vector<std::string> writes;
        std::string text;
    } cases[] = {
        {"nothing", {}, ""},
        {"small, in pieces", {"one ", "two"}, "one two"},
        {"exactly head and tail", {a + z}, a + z},
        {"one byte more", {a, "x", z}, a + left_out_marker(1) + z},
        // Enough writes that the tail is trimmed more than once.
        {"many writes",
         {a, std::string(3 * tail, 'm'), std::string(3 * tail, 'm'), z},
         a + left_out_marker(6 * tail) + z},
    };
    for (const auto& c : cases) EXPECT_EQ(kept(c.writes), c.text) << c.name;
}

TEST(KeptOutput, CutsBetweenWholeCharacters) {
    // "中" is three bytes: one straddles the end of the head, one the start of the tail.
    const std::string han = "\xE4\xB8\xAD";
    const std::string first = std::string(head - 1, 'a') + han;  // head ends after its first byte
    const std::string last = han + std::string(tail - 1, 'z');   // tail starts at its last byte
    const std::string text = kept({first, std::string(100, '-'), last});
    EXPECT_EQ(text, std::string(head - 1, 'a') + left_out_marker(3 + 100 + 3) + std::string(tail - 1, 'z'));
}

}  // namespace
}  // namespace oriel::platform
