/*
 * Formats a time point as UTC text, by way of utc_calendar and strftime.
 */
#include "platform/utc_time.hpp"

namespace oriel::platform {

std::string utc_timestamp(std::chrono::system_clock::time_point time) {
    const std::tm parts = utc_calendar(std::chrono::system_clock::to_time_t(time));
    // A four-digit year needs 21 bytes, terminator included.
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

}  // namespace oriel::platform
