#pragma once

#include "device/slip.hpp"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace oriel::device {

struct StubSegment {
    std::uint32_t address = 0;
    Bytes bytes;
};

// Espressif's flasher stub for one chip, ready to load into its RAM.
struct StubImage {
    std::uint32_t entry = 0;
    std::vector<StubSegment> segments;  // in load order: text, then data
};

// The stub for `chip`, by the name of Espressif's stub file ("esp32c6";
// "esp32p4-rev1" for P4 chips before revision 3.00), inflated from the copy
// built into the program. Nothing for a chip without one.
std::optional<StubImage> stub_image(std::string_view chip);

}  // namespace oriel::device
