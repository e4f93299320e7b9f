#pragma once

#include "device/chips.hpp"

#include <filesystem>
#include <optional>
#include <string>

namespace oriel::flashing {

// For a board of the wrong chip: which roles of the firmware folder have
// packages for the chip it is ("可用于 ESP32-S3 的角色: corvenna"), or that
// none has.
std::string roles_for_chip_text(const device::Chip& chip, const std::optional<std::filesystem::path>& resource_dir);

}  // namespace oriel::flashing
