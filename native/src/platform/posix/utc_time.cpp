/*
 * Splits a time into UTC fields in a local buffer, through gmtime_r.
 */
#include "platform/utc_time.hpp"

namespace oriel::platform {

std::tm utc_calendar(std::time_t seconds) {
    std::tm parts{};
    ::gmtime_r(&seconds, &parts);
    return parts;
}

}  // namespace oriel::platform
