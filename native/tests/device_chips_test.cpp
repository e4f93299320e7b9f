/*
 * Checks the table of supported chips that the rest of the device code looks things up in. One
 * test feeds spellings to chip_by_name(), one walks chips() and looks every entry up again by each
 * of its keys, and the last pins the bootloader offsets and SPI registers to literal values. The
 * walk covers a new entry by itself, but the counts of 9 and the literal rows have to be extended
 * by hand.
 */
#include "device/chips.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace oriel::device {
namespace {

TEST(ChipTable, NamesAsManifestsWriteThemAndNothingElse) {
    struct Case {
        const char* written;
        const char* chip;  // nullptr: no chip
    };
    // Letter case is ignored, and the hyphen may be an underscore or absent, so "Esp32P4" is
    // ESP32-P4. A space is not forgiven, neither inside the name nor after it.
    const std::vector<Case> cases = {
        {"esp32", "ESP32"},      {"ESP32-S3", "ESP32-S3"}, {"esp32_c6", "ESP32-C6"},
        {"Esp32P4", "ESP32-P4"}, {"esp32-h2", "ESP32-H2"}, {"esp32 ", nullptr},
        {"ESP32 S3", nullptr},   {"esp8266", nullptr},     {"", nullptr},
        {"esp32s", nullptr},
    };
    for (const Case& c : cases) {
        const Chip* chip = chip_by_name(c.written);
        if (c.chip == nullptr) {
            EXPECT_EQ(chip, nullptr) << '"' << c.written << '"';
        } else {
            ASSERT_NE(chip, nullptr) << c.written;
            EXPECT_EQ(chip->name, c.chip);
        }
    }
}

TEST(ChipTable, EveryChipIsFoundByItsOwnKeysAndOnlyTheEsp32LacksTheEncryptionWord) {
    ASSERT_EQ(chips().size(), 9u);
    // Sets drop duplicates, so the sizes checked after the loop prove that no two chips share a
    // short name or an image id.
    std::set<std::string_view> short_names;
    std::set<std::uint16_t> image_ids;
    for (const Chip& chip : chips()) {
        short_names.insert(chip.short_name);
        image_ids.insert(chip.image_chip_id);
        // Addresses are compared, not contents: a lookup has to return the table's own entry.
        EXPECT_EQ(chip_by_name(chip.short_name), &chip);
        EXPECT_EQ(chip_by_name(chip.name), &chip) << "the display name reads as the short one";
        EXPECT_EQ(chip_by_image_id(chip.image_chip_id), &chip);
        if (chip.security_chip_id) {
            EXPECT_EQ(chip_by_security_id(*chip.security_chip_id), &chip);
        }
        EXPECT_EQ(chip.begin_takes_encrypted_flag, chip.name != "ESP32") << chip.name;
        // Where the chip has its own USB-Serial/JTAG port, the watchdogs must be dealt with there.
        EXPECT_EQ(chip.watchdogs.has_value(), chip.usb.serial_jtag) << chip.name;
    }
    EXPECT_EQ(short_names.size(), 9u);
    EXPECT_EQ(image_ids.size(), 9u);
    EXPECT_EQ(chip_by_image_id(0x7), nullptr);
    EXPECT_EQ(chip_by_magic(0x12345678), nullptr);
}

TEST(ChipTable, BootloaderOffsetsAndSpiRegistersPerChip) {
    struct Case {
        const char* chip;
        std::uint32_t bootloader;
        std::uint32_t spi_base;
        std::uint32_t w0;
    };
    const std::vector<Case> cases = {
        {"esp32", 0x1000, 0x3FF42000, 0x80},   {"esp32s2", 0x1000, 0x3F402000, 0x58},
        {"esp32s3", 0x0, 0x60002000, 0x58},    {"esp32c2", 0x0, 0x60002000, 0x58},
        {"esp32c3", 0x0, 0x60002000, 0x58},    {"esp32c5", 0x2000, 0x60003000, 0x58},
        {"esp32c6", 0x0, 0x60003000, 0x58},    {"esp32h2", 0x0, 0x60003000, 0x58},
        {"esp32p4", 0x2000, 0x5008D000, 0x58},
    };
    for (const Case& c : cases) {
        // The lookup is dereferenced at once, so a row may only use a name that the table knows.
        const Chip& chip = *chip_by_name(c.chip);
        EXPECT_EQ(chip.bootloader_offset, c.bootloader) << c.chip;
        EXPECT_EQ(chip.spi.base, c.spi_base) << c.chip;
        EXPECT_EQ(chip.spi.w0, c.w0) << c.chip;
    }
}

}  // namespace
}  // namespace oriel::device
