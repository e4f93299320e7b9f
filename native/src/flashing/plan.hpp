#pragma once

#include "catalogue/app_descriptor.hpp"
#include "catalogue/manifest.hpp"
#include "error/error.hpp"
#include "flashing/job_options.hpp"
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

// What a job writes, as read from its package: the same for every port of a batch.
struct PackageContents {
    std::vector<catalogue::FlashFile> images = {};  // the selected images in manifest order
    std::filesystem::path package_dir = {};
    std::uint32_t baud = 0;       // the request's, else the manifest's
    std::string chip = {};        // the manifest's, which the board must be
    std::string flash_size = {};  // the manifest's label, "4MB"
    bool erase_flash = false;     // the manifest's: the whole flash erased first (built-in flasher only)
    // What the built-in flasher reads of the board's console after the write.
    std::uint32_t console_baud = 115200;
    catalogue::BootCheck boot_check = catalogue::BootCheck::shown;
    std::optional<catalogue::AppDescriptor> app = {};  // the descriptor of the package's app, if it has one
    // A package with per-board values: where they go (built-in flasher only).
    std::optional<per_board::Target> board_values = {};
    // The package folder, held for the whole run: a version replaced meanwhile
    // would give the board part of one version and part of another.
    std::shared_ptr<const platform::FolderHold> hold = {};
};

// What one run writes: the package's images and where to.
struct FlashPlan {
    PackageContents package;
    std::string port = {};
    JobOptions options = {};  // the built-in flasher follows its stub and its CSV of per-board values

    // The number of images, the divisor of the overall scale.
    std::uint32_t count() const { return static_cast<std::uint32_t>(package.images.size()); }
};

// The port, held for a job's whole run by either flasher; another job's port is
// refused as busy, in the words a job ends with.
Result<platform::PortLock> lock_job_port(const std::string& port);

}  // namespace oriel::flashing
