/*
 * Formats a duration in tenths of a second, cut off and not rounded: 59,990 ms gives "59.9 秒".
 */
#include "cli/board_time.hpp"

#include <cstdio>

namespace oriel::cli {

std::string board_time(std::chrono::steady_clock::duration took) {
    const auto tenths = std::chrono::duration_cast<std::chrono::milliseconds>(took).count() / 100;
    char text[32];
    if (tenths < 600) {
        std::snprintf(text, sizeof text, "%lld.%lld 秒", static_cast<long long>(tenths / 10),
                      static_cast<long long>(tenths % 10));
    } else {
        // The tenths are dropped here: 1257 tenths are 125 seconds, shown as "2 分 05 秒".
        const auto seconds = tenths / 10;
        std::snprintf(text, sizeof text, "%lld 分 %02lld 秒", static_cast<long long>(seconds / 60),
                      static_cast<long long>(seconds % 60));
    }
    return text;
}

}  // namespace oriel::cli
