#pragma once

#include "catalogue/flasher.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace oriel::flashing {

// What a job is asked to do besides its port: the same for every port of a
// batch, and carried from the request into the plan the flasher follows.
struct JobOptions {
    std::string firmware_path;
    bool include_littlefs = false;
    std::optional<std::uint32_t> custom_baud;
    // Absent from a request, the job is the espflash job it was before there was a choice.
    catalogue::Flasher flasher = catalogue::Flasher::espflash;
    bool stub = true;                            // false keeps the built-in flasher with the chip's ROM
    std::optional<std::string> values_csv = {};  // the operator's CSV of per-board values
};

}  // namespace oriel::flashing
