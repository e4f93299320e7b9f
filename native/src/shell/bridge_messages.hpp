#pragma once

#include "bridge/registry.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace oriel::shell {

// One call as a page sends it: {"id": ..., "cmd": "...", "args": {...}}.
struct PageCall {
    bridge::Arguments id;  // a string or a number, echoed back unchanged
    std::string command;
    bridge::Arguments args;
};

// Empty for anything that is not a well-formed call; such messages are dropped.
std::optional<PageCall> parse_page_call(std::string_view text);

// Items of a delivery batch: an answer to one call, or one event. Values stay
// JSON text inside the item so the page parses each exactly once.
std::string answer_item(const bridge::Arguments& id, const bridge::Answer& answer);
std::string event_item(std::string_view event, std::string_view payload_json);

// The script that hands a batch of items to the page's bridge.
std::string delivery_script(std::span<const std::string> items);

}  // namespace oriel::shell
