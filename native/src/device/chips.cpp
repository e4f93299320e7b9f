/*
 * Holds the fixed table of supported chips and the lookups that identify one by register value,
 * security id, image id or name. Each lookup passes a test to one shared search, which returns a
 * pointer into the table, so callers can keep it for the whole run and never own it. The small
 * helpers ahead of the table fill in register layouts that several chips share. Apart from the
 * table, the code formats a MAC address out of two register words.
 */
#include "device/chips.hpp"

#include "text/hex.hpp"

#include <algorithm>
#include <array>

namespace oriel::device {

namespace {

// The table keeps spans over these arrays, not copies, so they must have static storage. No value
// may stand under two chips, or the later one would never be found by it.
constexpr std::array<std::uint32_t, 1> esp32_magic = {0x00F01D83};
constexpr std::array<std::uint32_t, 1> esp32s2_magic = {0x000007C6};
constexpr std::array<std::uint32_t, 1> esp32s3_magic = {0x00000009};
constexpr std::array<std::uint32_t, 3> esp32c2_magic = {0x6F51306F, 0x7C41A06F, 0x0C21E06F};
constexpr std::array<std::uint32_t, 4> esp32c3_magic = {0x6921506F, 0x1B31506F, 0x4881606F, 0x4361606F};
constexpr std::array<std::uint32_t, 4> esp32c5_magic = {0x1101406F, 0x63E1406F, 0x5FD1406F, 0x30E1706F};
constexpr std::array<std::uint32_t, 1> esp32c6_magic = {0x2CE0806F};
constexpr std::array<std::uint32_t, 1> esp32h2_magic = {0xD7B73E80};
// Zero is a listed value here, so chip_by_magic(0) answers the ESP32-P4 and not nullptr.
constexpr std::array<std::uint32_t, 2> esp32p4_magic = {0x0, 0x0ADDBAD0};

// Every chip after the ESP32 lays its SPI user-command registers out alike.
constexpr SpiRegisters spi_at(std::uint32_t base) {
    // All but the base are offsets: with base 0x60002000, usr is at 0x60002018 and w0 at
    // 0x60002058. The ESP32 differs in each offset and so spells out its own in the table.
    return {.base = base, .usr = 0x18, .usr1 = 0x1C, .usr2 = 0x20, .mosi_dlen = 0x24, .miso_dlen = 0x28, .w0 = 0x58};
}

// The RTC_CNTL watchdogs of the S3 and C3, whose super watchdog feeds itself with bit 31.
constexpr Watchdogs rtc_cntl(std::uint32_t config0, std::uint32_t write_protect, std::uint32_t super_config,
                             std::uint32_t super_write_protect) {
    // The base is shared and only the offsets differ: config0 ends up at 0x60008098 on the S3 and
    // at 0x60008090 on the C3.
    constexpr std::uint32_t base = 0x60008000;
    return {.rtc_config0 = base + config0,
            .rtc_write_protect = base + write_protect,
            .super_config = base + super_config,
            .super_write_protect = base + super_write_protect,
            .super_auto_feed = 1U << 31};
}

// The LP_WDT block of the C5, C6, H2 and P4: one layout, its own base on each.
constexpr Watchdogs lp_wdt(std::uint32_t base) {
    // Here config0 sits at the base itself, so base 0x600B1C00 puts its write protection at
    // 0x600B1C18. The self-feeding bit is 18, not 31 as in rtc_cntl.
    return {.rtc_config0 = base,
            .rtc_write_protect = base + 0x18,
            .super_config = base + 0x1C,
            .super_write_protect = base + 0x20,
            .super_auto_feed = 1U << 18};
}

// One entry for each chip, ESP32 first, as the header promises. Image ids and short names must
// stay unique, because a search stops at the first match, and a short name must be lower case
// without '-' or '_' for chip_by_name to find it. A field left out takes the default from Chip:
// the C6 and H2 omit watchdog_reset and so have it false. Adding a chip means changing the array's
// size too.
const std::array<Chip, 9> table = {{
    {.name = "ESP32",
     .short_name = "esp32",
     .magic_values = esp32_magic,
     .security_chip_id = std::nullopt,
     .image_chip_id = 0,
     .mac_word0 = 0x3FF5A004,
     .mac_word1 = 0x3FF5A008,
     .bootloader_offset = 0x1000,
     .spi = {.base = 0x3FF42000,
             .usr = 0x1C,
             .usr1 = 0x20,
             .usr2 = 0x24,
             .mosi_dlen = 0x28,
             .miso_dlen = 0x2C,
             .w0 = 0x80},
     .begin_takes_encrypted_flag = false,
     .usb = {},
     .watchdogs = std::nullopt},
    // Its ROM answers GET_SECURITY_INFO with 12 bytes, which stop before a chip id.
    {.name = "ESP32-S2",
     .short_name = "esp32s2",
     .magic_values = esp32s2_magic,
     .security_chip_id = std::nullopt,
     .image_chip_id = 2,
     .mac_word0 = 0x3F41A044,
     .mac_word1 = 0x3F41A048,
     .bootloader_offset = 0x1000,
     .spi = spi_at(0x3F402000),
     .begin_takes_encrypted_flag = true,
     .usb = {.otg = true},
     .watchdogs = std::nullopt},
    {.name = "ESP32-S3",
     .short_name = "esp32s3",
     .magic_values = esp32s3_magic,
     .security_chip_id = 9,
     .image_chip_id = 9,
     .mac_word0 = 0x60007044,
     .mac_word1 = 0x60007048,
     .bootloader_offset = 0x0,
     .spi = spi_at(0x60002000),
     .begin_takes_encrypted_flag = true,
     .usb = {.serial_jtag = true},
     .watchdogs = rtc_cntl(0x98, 0xB0, 0xB4, 0xB8),
     .watchdog_reset = true},
    {.name = "ESP32-C2",
     .short_name = "esp32c2",
     .magic_values = esp32c2_magic,
     .security_chip_id = 12,
     .image_chip_id = 12,
     .mac_word0 = 0x60008840,
     .mac_word1 = 0x60008844,
     .bootloader_offset = 0x0,
     .spi = spi_at(0x60002000),
     .begin_takes_encrypted_flag = true,
     .usb = {},
     .watchdogs = std::nullopt},
    {.name = "ESP32-C3",
     .short_name = "esp32c3",
     .magic_values = esp32c3_magic,
     .security_chip_id = 5,
     .image_chip_id = 5,
     .mac_word0 = 0x60008844,
     .mac_word1 = 0x60008848,
     .bootloader_offset = 0x0,
     .spi = spi_at(0x60002000),
     .begin_takes_encrypted_flag = true,
     .usb = {.serial_jtag = true},
     .watchdogs = rtc_cntl(0x90, 0xA8, 0xAC, 0xB0),
     .watchdog_reset = true},
    {.name = "ESP32-C5",
     .short_name = "esp32c5",
     .magic_values = esp32c5_magic,
     .security_chip_id = 23,
     .image_chip_id = 23,
     .mac_word0 = 0x600B4844,
     .mac_word1 = 0x600B4848,
     .bootloader_offset = 0x2000,
     .spi = spi_at(0x60003000),
     .begin_takes_encrypted_flag = true,
     .usb = {.serial_jtag = true},
     .watchdogs = lp_wdt(0x600B1C00),
     .watchdog_reset = true},
    {.name = "ESP32-C6",
     .short_name = "esp32c6",
     .magic_values = esp32c6_magic,
     .security_chip_id = 13,
     .image_chip_id = 13,
     .mac_word0 = 0x600B0844,
     .mac_word1 = 0x600B0848,
     .bootloader_offset = 0x0,
     .spi = spi_at(0x60003000),
     .begin_takes_encrypted_flag = true,
     .usb = {.serial_jtag = true},
     .watchdogs = lp_wdt(0x600B1C00)},
    {.name = "ESP32-H2",
     .short_name = "esp32h2",
     .magic_values = esp32h2_magic,
     .security_chip_id = 16,
     .image_chip_id = 16,
     .mac_word0 = 0x600B0844,
     .mac_word1 = 0x600B0848,
     .bootloader_offset = 0x0,
     .spi = spi_at(0x60003000),
     .begin_takes_encrypted_flag = true,
     .usb = {.serial_jtag = true},
     .watchdogs = lp_wdt(0x600B1C00)},
    {.name = "ESP32-P4",
     .short_name = "esp32p4",
     .magic_values = esp32p4_magic,
     .security_chip_id = 18,
     .image_chip_id = 18,
     .mac_word0 = 0x5012D044,
     .mac_word1 = 0x5012D048,
     .bootloader_offset = 0x2000,
     .spi = spi_at(0x5008D000),
     .begin_takes_encrypted_flag = true,
     .usb = {.serial_jtag = true, .otg = true},
     .watchdogs = lp_wdt(0x50116000),
     .watchdog_reset = true},
}};

// Drops '-' and '_' and lowers ASCII letters without regard to locale: "ESP32-S3" and "esp32_s3"
// both become "esp32s3". Other characters stay, so a name with a space in it matches no chip.
std::string normalised(std::string_view name) {
    std::string plain;
    for (const char c : name) {
        if (c == '-' || c == '_') continue;
        plain += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return plain;
}

// Searches in table order and returns the address of the entry itself, or nullptr when the test
// holds for none.
template <typename Matches>
const Chip* find_chip(Matches matches) {
    const auto found = std::ranges::find_if(table, matches);
    return found == table.end() ? nullptr : &*found;
}

}  // namespace

std::span<const Chip> chips() { return table; }

// A chip can have several magic values, so the test looks through each chip's list: 0x1B31506F is
// the second of the ESP32-C3's and finds it.
const Chip* chip_by_magic(std::uint32_t magic) {
    return find_chip(
        [magic](const Chip& chip) { return std::ranges::find(chip.magic_values, magic) != chip.magic_values.end(); });
}

const Chip* chip_by_security_id(std::uint32_t chip_id) {
    // An empty optional equals no number, so the ESP32 and ESP32-S2, which have no security id,
    // are never found this way and need chip_by_magic.
    return find_chip([chip_id](const Chip& chip) { return chip.security_chip_id == chip_id; });
}

// Zero is a real id here, the ESP32's, so it can't stand for "no id"; callers must keep a missing
// id apart from it.
const Chip* chip_by_image_id(std::uint16_t image_chip_id) {
    return find_chip([image_chip_id](const Chip& chip) { return chip.image_chip_id == image_chip_id; });
}

// Only the given name is normalised; the table's short names are compared as they stand. An empty
// name matches nothing.
const Chip* chip_by_name(std::string_view name) {
    const std::string plain = normalised(name);
    return find_chip([&plain](const Chip& chip) { return chip.short_name == plain; });
}

// The address starts in the low half of word1 and goes on through word0 from its top byte down;
// the upper half of word1 is not used. With word0 0x12345678 and word1 0x0000A1B2 the text is
// "a1:b2:12:34:56:78".
std::string mac_text(std::uint32_t word0, std::uint32_t word1) {
    const std::array<std::uint32_t, 6> bytes = {word1 >> 8, word1, word0 >> 24, word0 >> 16, word0 >> 8, word0};
    std::string text;
    for (const std::uint32_t byte : bytes) {
        if (!text.empty()) text += ':';
        // The mask is what cuts each shifted word down to its lowest byte; the list above leaves
        // the higher bits in.
        text += text::hex_number(byte & 0xFF, 2);
    }
    return text;
}

}  // namespace oriel::device
