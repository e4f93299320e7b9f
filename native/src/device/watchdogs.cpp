#include "device/watchdogs.hpp"

namespace oriel::device {

std::expected<void, Failure> disable_watchdogs(Loader& loader, const Chip& chip) {
    if (!chip.watchdogs) return {};
    const Watchdogs& dogs = *chip.watchdogs;
    for (const auto& [address, value] : {std::pair{dogs.rtc_write_protect, watchdog_rtc_key},
                                         std::pair{dogs.rtc_config0, 0U}, std::pair{dogs.rtc_write_protect, 0U}}) {
        if (auto written = loader.write_reg(address, value); !written) return written;
    }
    if (auto written = loader.write_reg(dogs.super_write_protect, watchdog_super_key); !written) return written;
    auto config = loader.read_reg(dogs.super_config);
    if (!config) return std::unexpected(std::move(config.error()));
    if (auto written = loader.write_reg(dogs.super_config, *config | dogs.super_auto_feed); !written) return written;
    return loader.write_reg(dogs.super_write_protect, 0);
}

}  // namespace oriel::device
