#include "cli/json_lines.hpp"

#include <nlohmann/json.hpp>

#include <cstdio>

namespace oriel::cli {

namespace {
std::string json_string(std::string_view text) {
    // Error texts can carry bytes from the OS or the tool; never fail on them.
    return nlohmann::ordered_json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}
}  // namespace

std::string event_line(std::string_view event, std::string_view payload_json) {
    return "{\"event\":" + json_string(event) + ",\"payload\":" + std::string(payload_json) + "}";
}

std::string answer_line(const bridge::Answer& answer) {
    return answer.ok ? "{\"ok\":" + answer.text + "}" : "{\"error\":" + json_string(answer.text) + "}";
}

void print_line(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

}  // namespace oriel::cli
