/*
 * Pins down both directions of the text exchanged with a page: parse_page_call turns a page's JSON
 * into a call or nothing, and answer_item and event_item build the JSON that goes back. Built
 * items are parsed again and compared as JSON values, so key order and spacing don't matter.
 */
#include "shell/bridge_messages.hpp"

#include <gtest/gtest.h>

namespace oriel::shell {
namespace {

using nlohmann::json;

TEST(BridgeMessages, ReadsWellFormedCalls) {
    // The unknown key "extra" must not spoil the call, and a null inside args must stay a null.
    auto call = parse_page_call(R"({"id":"p1:7","cmd":"flash_esp32","args":{"request":null},"extra":1})");
    ASSERT_TRUE(call.has_value());
    EXPECT_EQ(call->id, "p1:7");
    EXPECT_EQ(call->command, "flash_esp32");
    EXPECT_EQ(call->args, json({{"request", nullptr}}));

    auto numbered = parse_page_call(R"({"id":3,"cmd":"list_serial_ports"})");
    ASSERT_TRUE(numbered.has_value());
    // The id keeps the JSON type the page chose: text above, a number here.
    EXPECT_EQ(numbered->id, 3);
    EXPECT_EQ(numbered->args, json::object()) << "absent args read as an empty object";

    // Whatever args the page sent is the registry's to judge.
    auto odd_args = parse_page_call(R"({"id":1,"cmd":"x","args":[1,2]})");
    ASSERT_TRUE(odd_args.has_value());
    EXPECT_EQ(odd_args->args, json({1, 2}));
}

TEST(BridgeMessages, DropsMalformedMessages) {
    // Besides broken JSON and non-objects, a null or object id and a cmd that is not text are
    // refused.
    for (const char* text :
         {"", "not json", "{\"id\":1,\"cmd\":\"x\"", "[]", "null", "\"text\"", R"({"cmd":"x"})", R"({"id":1})",
          R"({"id":null,"cmd":"x"})", R"({"id":{},"cmd":"x"})", R"({"id":1,"cmd":7})", R"({"id":1,"cmd":null})"}) {
        EXPECT_FALSE(parse_page_call(text).has_value()) << text;
    }
}

TEST(BridgeMessages, ItemsCarryValuesAsTextThatSurvivesAnyBytes) {
    // "v" is JSON text inside a JSON string, not a nested object.
    auto answer = json::parse(answer_item("p:1", {true, R"({"path":"C:\\fw","n":[1,2]})"}));
    EXPECT_EQ(answer, json({{"a", "p:1"}, {"ok", true}, {"v", R"({"path":"C:\\fw","n":[1,2]})"}}));

    // A failing tool's output may not be UTF-8; the answer must still be valid JSON.
    auto rejected = json::parse(answer_item(2, {false, "bad \xff byte"}));
    // The stray byte 0xff comes back as U+FFFD, which is EF BF BD in UTF-8.
    EXPECT_EQ(rejected["ok"], false);
    EXPECT_EQ(rejected["v"], "bad \xEF\xBF\xBD byte");

    auto event = json::parse(event_item("flash-progress", R"({"percentage":42})"));
    EXPECT_EQ(event, json({{"e", "flash-progress"}, {"p", R"({"percentage":42})"}}));
}

}  // namespace
}  // namespace oriel::shell
