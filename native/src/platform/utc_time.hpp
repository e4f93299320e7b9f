#pragma once

#include <chrono>
#include <ctime>
#include <string>

namespace oriel::platform {

// The calendar's parts of `seconds` in UTC, through the system's thread-safe call.
std::tm utc_calendar(std::time_t seconds);

// `time` in UTC to the second, as ISO 8601 writes it: "2026-03-01T09:30:00Z".
std::string utc_timestamp(std::chrono::system_clock::time_point time);

}  // namespace oriel::platform
