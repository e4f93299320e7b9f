#pragma once

#include "catalogue/per_board.hpp"
#include "error/error.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace oriel::catalogue {

// One image of a firmware package.
struct FlashFile {
    std::string offset;             // flash address in hexadecimal, "0x" optional
    std::string path;               // relative to the package folder
    std::optional<std::string> fs;  // "littlefs" marks the LittleFS image
};

// What the built-in flasher does with the board's console after the write:
// read it and show the boot's outcome (the default), also fail the job on a
// failed boot ("required"), or not read it ("off").
enum class BootCheck { shown, required, off };

// The content of a package's manifest.json.
struct FirmwareManifest {
    std::string name;
    std::string version;
    std::string env;
    std::string chip;
    std::string flash_size;
    std::uint32_t baud = 0;
    std::string flash_mode;
    std::string flash_freq;
    bool erase_flash = false;
    std::vector<FlashFile> files;
    std::optional<PerBoard> per_board;  // what each board gets of its own; none for most packages
    // Optional, later additions that older readers pass over.
    std::uint32_t console_baud = 115200;  // the app's console, which the boot check reads
    BootCheck boot_check = BootCheck::shown;
};

// Reads one manifest.json strictly: every field required (but `fs`,
// `per_board`, read by parse_per_board, `console_baud` and `boot_check`), no key
// twice, exact JSON types, nothing but white space after the object. A file
// that cannot be read fails as its reading did; one that is not such a
// manifest, as refused input.
Result<FirmwareManifest> load_manifest(const std::filesystem::path& manifest_path);

// The same reading, of text already in memory.
Result<FirmwareManifest> parse_manifest(std::string_view text);

// Whether the package has a LittleFS image to write.
bool has_littlefs_image(const FirmwareManifest& manifest);

}  // namespace oriel::catalogue
