#pragma once

#include "catalogue/flasher.hpp"
#include "error/error.hpp"

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace oriel::flashing {

// One finished job, either flasher, as the flash log keeps it: what a factory
// needs to trace a board back to the firmware it got.
struct FlashLogEntry {
    std::chrono::system_clock::time_point time;
    std::string port;
    catalogue::Flasher flasher = catalogue::Flasher::built_in;
    std::string chip;  // empty when the job never learnt it
    std::string mac;
    std::string role;
    std::string version;
    bool success = false;
    std::string message;
    std::chrono::milliseconds duration{};  // the job's own time, start to end
    std::string boot = {};                 // the boot check's outcome word; empty when the console was not read
    // The board's own values, as taken: a failed board keeps them too.
    std::vector<std::pair<std::string, std::string>> board_values = {};
};

// The log's first line and one entry's line: RFC 4180 fields, CRLF at the end.
// Columns are only ever added at the end, so that readers of an older log keep theirs.
// The per_board field holds the board's values as key="value" pairs parted
// by spaces, a quote or backslash in a value escaped with a backslash.
std::string flash_log_header();
std::string flash_log_line(const FlashLogEntry& entry);

// flash-log.csv in the user's state folder; none when the system names no such folder.
std::optional<std::filesystem::path> flash_log_path();

// Appends the entry; the failure says which file and why.
Result<void> append_flash_log(const FlashLogEntry& entry,
                              const std::optional<std::filesystem::path>& path = flash_log_path());

}  // namespace oriel::flashing
