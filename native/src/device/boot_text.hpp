#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace oriel::device {

// What a ROM's boot text says of how the chip started.
struct BootText {
    std::optional<std::string> boot_line;  // the line with "boot:0x..", as printed
    bool waiting_for_download = false;     // the ROM waits for a loader's commands
};

// Reads the text a board printed after its reset (anything, noise included):
// the last "boot:" line, and whether the ROM says it is waiting for download.
BootText read_boot_text(std::string_view text);

}  // namespace oriel::device
