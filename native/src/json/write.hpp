#pragma once

#include "error/error.hpp"

#include <nlohmann/json.hpp>

#include <expected>
#include <string>

namespace oriel::json {

// Writes a value as JSON text; a value that cannot be written (invalid UTF-8
// in a string) gives the writer's description of the fault instead.
Result<std::string> write_json(const nlohmann::ordered_json& value);

}  // namespace oriel::json
