#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace oriel::cli {

// A completion payload's per-board values as "每板数据: serial=… mac=…";
// empty when it carries none.
std::string values_words(const nlohmann::ordered_json& payload);

}  // namespace oriel::cli
