#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace oriel::device {

// The SPI flash controller's user-command registers: base address, then each
// register's offset from it. The flash's JEDEC id is read through them.
struct SpiRegisters {
    std::uint32_t base = 0;
    std::uint32_t usr = 0;
    std::uint32_t usr1 = 0;
    std::uint32_t usr2 = 0;
    std::uint32_t mosi_dlen = 0;
    std::uint32_t miso_dlen = 0;
    std::uint32_t w0 = 0;
};

// The chip's own USB ports, besides a UART behind a USB bridge.
struct UsbKinds {
    bool serial_jtag = false;  // USB-Serial/JTAG, vendor 0x303A product 0x1001
    bool otg = false;          // USB-OTG's CDC-ACM
};

// The RTC (or LP) watchdog and the super watchdog. Nothing feeds them while
// the ROM waits on USB-Serial/JTAG, so they reset the chip in the middle of a
// write unless they are switched off after connecting.
struct Watchdogs {
    std::uint32_t rtc_config0 = 0;          // 0 disables the RTC watchdog
    std::uint32_t rtc_write_protect = 0;    // unlocked by rtc_key
    std::uint32_t super_config = 0;         // super_auto_feed set makes it feed itself
    std::uint32_t super_write_protect = 0;  // unlocked by super_key
    std::uint32_t super_auto_feed = 0;
};

inline constexpr std::uint32_t watchdog_rtc_key = 0x50D83AA1;
inline constexpr std::uint32_t watchdog_super_key = 0x8F1D312A;

// Everything the program knows of one chip of the family, for the loader
// (detection, MAC, flash id, begin words, watchdogs) and for the package
// check (image chip id, bootloader offset) alike.
struct Chip {
    std::string_view name;                          // as Espressif writes it: "ESP32-S3"
    std::string_view short_name;                    // as manifests and build systems write it: "esp32s3"
    std::span<const std::uint32_t> magic_values;    // what the register at chip_magic_register reads
    std::optional<std::uint32_t> security_chip_id;  // in GET_SECURITY_INFO's answer, where the ROM gives one
    std::uint16_t image_chip_id = 0;                // bytes 12-13 of the images built for it
    std::uint32_t mac_word0 = 0;                    // eFuse words holding the MAC address
    std::uint32_t mac_word1 = 0;
    std::uint32_t bootloader_offset = 0;  // where its ROM looks for the second-stage bootloader
    SpiRegisters spi;
    bool begin_takes_encrypted_flag = false;  // a fifth word in the ROM's FLASH_BEGIN and FLASH_DEFL_BEGIN
    UsbKinds usb;
    std::optional<Watchdogs> watchdogs;  // switched off after connecting over USB-Serial/JTAG
    // Its RTC watchdog can reset the whole chip, which samples the strapping
    // pins again: the way out of download mode on its USB-Serial/JTAG port,
    // where a core reset keeps the ROM waiting (the C6 and H2 can freeze so).
    bool watchdog_reset = false;
};

// The register every ESP32-family ROM answers with its chip's magic value.
inline constexpr std::uint32_t chip_magic_register = 0x40001000;

// The nine chips, ESP32 first.
std::span<const Chip> chips();

// Lookups in the table; nullptr for no chip of it.
const Chip* chip_by_magic(std::uint32_t magic);  // the first chip whose magic it is
const Chip* chip_by_security_id(std::uint32_t chip_id);
const Chip* chip_by_image_id(std::uint16_t image_chip_id);
// The chip a manifest or build names by its short name; case, '-' and '_'
// do not matter ("ESP32-S3" is esp32s3).
const Chip* chip_by_name(std::string_view name);

// The MAC address from the chip's two eFuse words: six lower-case hexadecimal pairs joined by ':'.
std::string mac_text(std::uint32_t word0, std::uint32_t word1);

}  // namespace oriel::device
