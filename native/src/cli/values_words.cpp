#include "cli/values_words.hpp"

namespace oriel::cli {

std::string values_words(const nlohmann::json& payload) {
    const auto values = payload.find("per_board");
    if (values == payload.end() || !values->is_object() || values->empty()) return {};
    std::string line = "每板数据:";
    for (const auto& [key, value] : values->items()) {
        line += ' ';
        line += key;
        line += '=';
        line += value.is_string() ? value.get<std::string>() : value.dump();
    }
    return line;
}

}  // namespace oriel::cli
