#pragma once

#include "device/chips.hpp"

namespace oriel::catalogue {

// The package checks read the one chip table the flasher uses.
using device::Chip;
using device::chip_by_image_id;
using device::chip_by_name;

}  // namespace oriel::catalogue
