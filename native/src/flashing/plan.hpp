#pragma once

#include "catalogue/app_descriptor.hpp"
#include "catalogue/manifest.hpp"
#include "error/error.hpp"
#include "per_board/board_values.hpp"
#include "platform/folder_hold.hpp"
#include "platform/port_lock.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace oriel::flashing {

// What one run writes: the selected images in manifest order and where to.
struct FlashPlan {
    std::vector<catalogue::FlashFile> images;
    std::filesystem::path package_dir;
    std::string port;
    std::uint32_t baud = 0;
    std::uint32_t count = 0;  // number of images, the divisor of the overall scale
    // The package folder, held for the whole run: a version replaced meanwhile
    // would give the board part of one version and part of another.
    std::shared_ptr<const platform::FolderHold> package_hold = nullptr;
    std::string chip = {};        // the manifest's, which the board must be
    std::string flash_size = {};  // the manifest's label, "4MB"
    bool erase_flash = false;     // the built-in flasher erases the whole flash before the first image
    // Where the firmware folder is looked for: a board of another chip is told which roles fit it.
    std::optional<std::filesystem::path> resource_dir = std::nullopt;
    bool use_stub = true;  // the built-in flasher loads the flasher stub where the board runs it
    // What the built-in flasher reads of the board's console after the write.
    std::uint32_t console_baud = 115200;
    catalogue::BootCheck boot_check = catalogue::BootCheck::shown;
    std::optional<catalogue::AppDescriptor> app = std::nullopt;  // the written app's descriptor
    // Each board's own values, written after the images (built-in flasher only).
    std::optional<per_board::Target> board_values = {};
    std::optional<std::filesystem::path> values_csv = {};
};

// The port, held for a job's whole run by either flasher; another job's port is
// refused as busy, in the words a job ends with.
Result<platform::PortLock> lock_job_port(const std::string& port);

}  // namespace oriel::flashing
