#pragma once

#include "catalogue/app_descriptor.hpp"
#include "flashing/boot_report.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace oriel::flashing {

// What one line of an ESP32 console says about the boot.
struct BootLine {
    enum class Kind {
        other,
        rom_banner,  // "rst:0x1 (POWERON_RESET),boot:0x13 (SPI_FAST_FLASH_BOOT)": the chip (re)started
        failure,     // a panic, an abort, the bootloader's or the image check's error
        project,     // "Project name:     NAME"
        version,     // "App version:      VERSION"
        elf_sha256,  // "ELF file SHA256:  0123456789abcdef...": the hexadecimal prefix
    };
    Kind kind = Kind::other;
    std::string value;  // the name, version or hexadecimal prefix

    bool operator==(const BootLine&) const = default;
};

// Reads one console line (without its line end or escape sequences) in the
// words of the ESP32 ROM and of ESP-IDF's bootloader and app start-up.
BootLine classify_boot_line(std::string_view line);

// Whether the console shows an app's own output (its descriptor's lines, a
// panic or an abort): the board has left download mode and run an app, the
// one written or not.
bool app_ran(const BootReport& report);

// Follows a console from the board's reset on and decides the boot against
// the descriptor of the app that was written. A failure line, a second ROM
// banner (a reboot) or another app's descriptor is a failed boot at once;
// the written app's version and ELF SHA-256 prefix make it booted, unless a
// failure follows while the caller keeps reading.
class BootLogReader {
public:
    explicit BootLogReader(std::optional<catalogue::AppDescriptor> expected) : expected_(std::move(expected)) {}

    // A failed boot once the line shows it; nothing while undecided.
    std::optional<BootReport> read_line(std::string_view line);

    // Whether the written app has named itself: a caller may stop reading soon.
    bool app_confirmed() const { return confirmed_; }

    // The outcome when the reading ends without a failure: booted once the
    // app was confirmed, unknown otherwise.
    BootReport at_end() const;

private:
    std::optional<catalogue::AppDescriptor> expected_;
    int banners_ = 0;
    std::string project_;
    std::string version_line_;
    std::string version_;
    bool confirmed_ = false;
};

}  // namespace oriel::flashing
