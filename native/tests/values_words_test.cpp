// The per-board values of a completion payload as the console program prints them.
#include "cli/values_words.hpp"

#include <gtest/gtest.h>

namespace oriel::cli {
namespace {

// An ordered_json keeps members in the order of the text, here serial, mac, batch, so the first
// case passes only when values_words puts the keys in order itself.
TEST(ValuesWords, NamesEachValueInTheOrderOfTheKeys) {
    const struct {
        const char* name;
        const char* payload;
        const char* words;
    } cases[] = {
        {"keys not in order in the payload", R"({"per_board": {"serial": "SN-7", "mac": "24:0A", "batch": "B2"}})",
         "每板数据: batch=B2 mac=24:0A serial=SN-7"},
        {"a value that is no string is written as JSON", R"({"per_board": {"n": 7}})", "每板数据: n=7"},
        {"no values", R"({"per_board": {}})", ""},
        {"no per-board member", R"({"success": true})", ""},
        {"a per-board member that is no object", R"({"per_board": "x"})", ""},
    };
    for (const auto& c : cases) {
        // The row's name is printed on a mismatch, and the loop goes on to the remaining rows.
        EXPECT_EQ(values_words(nlohmann::ordered_json::parse(c.payload)), c.words) << c.name;
    }
}

}  // namespace
}  // namespace oriel::cli
