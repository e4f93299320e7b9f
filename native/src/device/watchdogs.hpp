#pragma once

#include "device/chips.hpp"
#include "device/failure.hpp"
#include "device/loader.hpp"

#include <expected>

namespace oriel::device {

// Switches off the chip's RTC watchdog and lets its super watchdog feed
// itself, each unlocked with its key and locked again, as a board reached over
// its own USB-Serial/JTAG port needs. Nothing for a chip without them.
std::expected<void, Failure> disable_watchdogs(Loader& loader, const Chip& chip);

// Resets the whole chip through its RTC watchdog, a moment after the last
// register is written; unsupported for a chip where that is not safe.
std::expected<void, Failure> watchdog_reset(Loader& loader, const Chip& chip);

}  // namespace oriel::device
