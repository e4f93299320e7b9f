#pragma once

#include "error/error.hpp"

#include "flashing/batch.hpp"
#include "flashing/job.hpp"
#include <nlohmann/json.hpp>

#include <expected>
#include <optional>
#include <string>

namespace oriel::flashing {

// Reads the `request` argument strictly: required members present and of
// their exact type, no member twice, unknown members ignored. Faults are
// found in document order, and read like the manifest reader's ("missing
// field `port`").
Result<FlashRequest> read_flash_request(const nlohmann::ordered_json& value);

// The same rules for the batch's request; the port list must also be
// non-empty and free of repeats.
Result<BatchRequest> read_batch_request(const nlohmann::ordered_json& value);

// The CSV of per-board values given beside the request rather than in it, as
// per_board_status takes it: the command's "values_csv" when it is a string.
std::optional<std::string> values_csv_beside(const nlohmann::ordered_json& args);

}  // namespace oriel::flashing
