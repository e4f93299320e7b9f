// A page's message to the bridge: a call read from it is answered with an
// item that the page reads back as JSON, carrying the call's id unchanged.
#include "shell/bridge_messages.hpp"
#include "property.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto call = oriel::shell::parse_page_call(text);
    if (!call) return 0;
    FUZZ_REQUIRE(call->id.is_string() || call->id.is_number());

    // The answer's text is the raw input: a failing tool's words may be any bytes.
    const std::array items = {
        oriel::shell::answer_item(call->id, {true, std::string(text)}),
        oriel::shell::event_item(call->command, text),
    };
    for (const auto& item : items) FUZZ_REQUIRE(!nlohmann::json::parse(item, nullptr, false).is_discarded());
    const auto answer = nlohmann::ordered_json::parse(items[0]);
    FUZZ_REQUIRE(answer.at("a") == call->id);
    FUZZ_REQUIRE(answer.at("ok") == true);
    return 0;
}
