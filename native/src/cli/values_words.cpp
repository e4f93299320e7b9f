#include "cli/values_words.hpp"

#include <algorithm>
#include <utility>
#include <vector>

namespace oriel::cli {

std::string values_words(const nlohmann::ordered_json& payload) {
    const auto values = payload.find("per_board");
    if (values == payload.end() || !values->is_object() || values->empty()) return {};
    // In the order of the keys' names, whatever order the payload has them in.
    std::vector<std::pair<std::string, std::string>> words;
    for (const auto& [key, value] : values->items())
        words.emplace_back(key, value.is_string() ? value.get<std::string>() : value.dump());
    std::ranges::sort(words);
    std::string line = "每板数据:";
    for (const auto& [key, value] : words) {
        line += ' ';
        line += key;
        line += '=';
        line += value;
    }
    return line;
}

}  // namespace oriel::cli
