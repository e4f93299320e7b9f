#pragma once

#include "flashing/board_facts.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace oriel::flashing::espflash {

// "ESP32-S3" for espflash's "esp32s3" (also for "ESP32-S3" itself); nothing
// for a name that is no Espressif chip's.
std::optional<std::string> espressif_chip_name(std::string_view name);

// "24:0a:c4:12:34:56" for six hexadecimal pairs joined by colons, in any case.
std::optional<std::string> mac_address(std::string_view text);

// Picks the board's facts out of the tool's standard output, where espflash
// prints "Chip type:         esp32 (revision v3.0)" and
// "MAC address:       24:0a:c4:12:34:56" among its other facts.
class BoardFactsReader {
public:
    void read_line(std::string_view line);

    // Both facts, once both were seen.
    std::optional<BoardFacts> facts() const;

private:
    std::optional<std::string> chip_;
    std::optional<std::string> mac_;
};

}  // namespace oriel::flashing::espflash
