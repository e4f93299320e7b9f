/*
 * Reaches the chip's watchdogs through register reads and writes sent over the loader, at
 * addresses taken from the chip's description. Both functions write a key to a write-protect
 * register, change the configuration behind it, then write 0 to lock it again. The first access
 * that fails ends the sequence, and its error is returned.
 */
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
    // ORs the bit into the value just read, so the register's other settings stay as they were.
    if (auto written = loader.write_reg(dogs.super_config, *config | dogs.super_auto_feed); !written) return written;
    return loader.write_reg(dogs.super_write_protect, 0);
}

std::expected<void, Failure> watchdog_reset(Loader& loader, const Chip& chip) {
    if (!chip.watchdogs || !chip.watchdog_reset) {
        return std::unexpected(Failure{.kind = Failure::Kind::unsupported, .command = Command::write_reg});
    }
    const Watchdogs& dogs = *chip.watchdogs;
    // Enabled, its first stage resetting the system, after 2000 slow-clock ticks.
    constexpr std::uint32_t stage0_resets_system = (1U << 31) | (5U << 28) | (1U << 8) | 2U;
    constexpr std::uint32_t ticks = 2000;
    // The timeout register is the next 32-bit word after config0, hence 4 bytes on.
    const std::uint32_t config1 = dogs.rtc_config0 + 4;
    // The timeout is written before config0 enables the watchdog, so the countdown starts with its
    // 2000 ticks already set.
    for (const auto& [address, value] :
         {std::pair{dogs.rtc_write_protect, watchdog_rtc_key}, std::pair{config1, ticks},
          std::pair{dogs.rtc_config0, stage0_resets_system}, std::pair{dogs.rtc_write_protect, 0U}}) {
        if (auto written = loader.write_reg(address, value); !written) return written;
    }
    return {};
}

}  // namespace oriel::device
