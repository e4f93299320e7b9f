#pragma once

#include "error/error.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace oriel::catalogue {

// One image a build made, and where it goes.
struct BuiltImage {
    std::uint32_t offset = 0;
    std::filesystem::path file;
    bool littlefs = false;
};

// What a build folder says about the firmware it holds.
struct BuildOutput {
    std::string chip;
    std::string flash_mode;
    std::string flash_freq;
    std::string flash_size;
    std::vector<BuiltImage> images;  // by offset
};

// Reads an ESP-IDF build folder (flasher_args.json) or a PlatformIO one
// (.pio/build/<env>/ with bootloader.bin, partitions.bin, firmware.bin and
// maybe littlefs.bin). `chip` is used when the build does not tell its chip;
// `littlefs` is a LittleFS image to put at the table's file-system partition.
Result<BuildOutput> read_build_folder(const std::filesystem::path& folder, const std::optional<std::string>& chip,
                                      const std::optional<std::filesystem::path>& littlefs);

}  // namespace oriel::catalogue
