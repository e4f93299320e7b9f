#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace oriel::cli {

// The boot check's line of a flash-complete or batch-complete payload
// ("已启动: …", "启动失败: …", "未确认启动"); empty when the console was not read.
std::string boot_detail(const nlohmann::ordered_json& payload);

}  // namespace oriel::cli
