#include "platform/utc_time.hpp"

namespace oriel::platform {

std::tm utc_calendar(std::time_t seconds) {
    std::tm parts{};
    ::gmtime_s(&parts, &seconds);
    return parts;
}

}  // namespace oriel::platform
