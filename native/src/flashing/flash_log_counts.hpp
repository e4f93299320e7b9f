#pragma once

#include "error/error.hpp"

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

namespace oriel::flashing {

// How a day's jobs ended, as the flash log recorded them; a cancelled job
// says nothing about its board and is in neither count.
struct DayCounts {
    std::size_t succeeded = 0;
    std::size_t failed = 0;
};

// The calendar day a moment falls on where the bench is.
using DayOf = std::function<std::chrono::year_month_day(std::chrono::sys_seconds)>;

// The day of the system's own time zone.
std::chrono::year_month_day local_day(std::chrono::sys_seconds time);

// Counts the jobs of `log` (the flash log's text, header first) that ended on
// `day`. Columns are found by the header's names, so a log of older or newer
// columns reads alike; records that do not read (a line cut short by a crash)
// are passed over.
DayCounts count_day(std::string_view log, std::chrono::year_month_day day, const DayOf& day_of = local_day);

// Today's counts of the log at `path`; a log not yet written counts nothing.
Result<DayCounts> count_today(const std::optional<std::filesystem::path>& path);

}  // namespace oriel::flashing
