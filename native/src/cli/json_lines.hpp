#pragma once

#include "bridge/registry.hpp"

#include <string>
#include <string_view>

namespace oriel::cli {

// The machine-readable lines of the console companion, one JSON object each.
std::string event_line(std::string_view event, std::string_view payload_json);
std::string answer_line(const bridge::Answer& answer);

// Writes one line to standard output and flushes it: automation reads events
// as they happen.
void print_line(const std::string& line);

}  // namespace oriel::cli
