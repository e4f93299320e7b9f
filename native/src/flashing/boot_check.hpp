#pragma once

#include "catalogue/app_descriptor.hpp"
#include "error/error.hpp"
#include "flashing/boot_report.hpp"
#include "platform/serial_line.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stop_token>

namespace oriel::flashing {

struct BootCheckSettings {
    std::uint32_t console_baud = 115200;
    std::optional<catalogue::AppDescriptor> expected;  // the written app's own
    // How long the console is read at most, and how long on after the app
    // has named itself, for a panic right after its start.
    std::chrono::milliseconds window{5000};
    std::chrono::milliseconds settle{1500};
};

// What is kept of the board's console for people to read.
inline constexpr std::size_t boot_log_lines = 80;
inline constexpr std::size_t boot_log_bytes = std::size_t{8} * 1024;
inline constexpr std::size_t boot_line_bytes = 512;

// Reads the console of a board just reset out of download mode, line by
// line, until the boot is decided or the time is up; a line that goes away
// ends the reading as the time would. A stop requested on `stop` ends it
// within a tenth of a second, as cancelled.
Result<BootReport> read_boot(platform::SerialLine& line, const BootCheckSettings& settings,
                             const std::stop_token& stop);

}  // namespace oriel::flashing
