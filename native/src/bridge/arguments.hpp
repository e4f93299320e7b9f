#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string_view>

namespace oriel::bridge {

// A call's arguments as the page wrote them: members in document order, a
// repeated key kept as often as it was written. The strict readers of the
// commands report a repeat; a plain lookup finds the first.
using Arguments = nlohmann::ordered_json;

// Reads one JSON value; nothing for text that is not exactly one.
std::optional<Arguments> parse_arguments(std::string_view text);

}  // namespace oriel::bridge
