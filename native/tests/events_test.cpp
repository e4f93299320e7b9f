/*
 * Pins the exact JSON text that to_json gives for progress and result events: member order, number
 * format, escaping, and the error for text that is not valid UTF-8. Whole strings are compared
 * instead of parsed values, so a changed key order or digit count fails here even where the parsed
 * JSON would be equal.
 */
#include "flashing/events.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace oriel::flashing {
namespace {

TEST(ProgressJson, WritesMembersInOrderWithShortestFloat) {
    const struct {
        float percentage;
        const char* written;
    } cases[] = {
        {0.0f, "0.0"},
        {5.0f, "5.0"},
        {50.0f, "50.0"},
        {100.0f, "100.0"},
        {80.0f / 3.0f + 10.0f, "36.666664"},
        {2.0f * 80.0f / 3.0f + 10.0f, "63.333332"},
        {std::numeric_limits<float>::quiet_NaN(), "null"},
        {std::numeric_limits<float>::infinity(), "null"},
    };
    // JSON has no way to write NaN or infinity, so both become null and the call still succeeds.
    // Whole percentages keep their ".0", as in 5.0.
    for (const auto& c : cases) {
        const auto json = to_json(FlashProgress{"flashing", 2, 3, c.percentage, "a.bin: 5%"});
        ASSERT_TRUE(json) << json.error().text;
        EXPECT_EQ(*json, std::string("{\"stage\":\"flashing\",\"current\":2,\"total\":3,\"percentage\":") + c.written +
                             ",\"message\":\"a.bin: 5%\"}");
    }
}

TEST(ProgressJson, EscapesTextAndRejectsInvalidUtf8) {
    const auto escaped = to_json(FlashProgress{"connecting", 0, 100, 10.0f, "连接到 \"COM3\"\n"});
    ASSERT_TRUE(escaped);
    EXPECT_EQ(*escaped,
              "{\"stage\":\"connecting\",\"current\":0,\"total\":100,\"percentage\":10.0,"
              "\"message\":\"连接到 \\\"COM3\\\"\\n\"}");

    // The byte 0xFF cannot occur in UTF-8, so the conversion has to fail instead of passing on
    // text no JSON reader would accept.
    EXPECT_FALSE(to_json(FlashProgress{"flashing", 1, 1, 10.0f, "bad \xff path"}));
}

TEST(ResultJson, WritesMessageBeforeSuccess) {
    EXPECT_EQ(to_json(FlashResult{true, "固件烧录成功", std::nullopt}).value(),
              "{\"message\":\"固件烧录成功\",\"success\":true}");
    EXPECT_EQ(to_json(FlashResult{false, "烧录失败: x", std::nullopt}).value(),
              "{\"message\":\"烧录失败: x\",\"success\":false}");
    // A known board comes first, its keys in the same alphabetical order.
    EXPECT_EQ(to_json(FlashResult{false, "烧录失败: x", BoardFacts{"ESP32-S3", "24:0a:c4:12:34:56"}}).value(),
              "{\"chip\":\"ESP32-S3\",\"mac\":\"24:0a:c4:12:34:56\",\"message\":\"烧录失败: x\",\"success\":false}");
}

}  // namespace
}  // namespace oriel::flashing
