#pragma once

#include "bridge/registry.hpp"

#include <string>
#include <string_view>

namespace oriel::cli {

// The machine-readable lines of the console companion, one JSON object each.
std::string event_line(std::string_view event, std::string_view payload_json);
std::string answer_line(const bridge::Answer& answer);

}  // namespace oriel::cli
