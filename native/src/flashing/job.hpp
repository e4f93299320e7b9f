#pragma once

#include "catalogue/app_descriptor.hpp"
#include "catalogue/manifest.hpp"
#include "flashing/espflash/locator.hpp"
#include "flashing/events.hpp"
#include "per_board/board_values.hpp"
#include "platform/folder_hold.hpp"

#include <cstdint>
#include <exception>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace oriel::flashing {

// The request's "flasher": the tool espflash (the default, as before the
// choice existed), or the flasher inside this program.
inline constexpr std::string_view espflash_flasher = "espflash";
inline constexpr std::string_view builtin_flasher = "built-in";

inline constexpr std::string_view board_values_builtin_only_text = "此固件包有每板数据，只能用内置烧录器写入";
// What the flash log adds to a failed board's message once its values were taken.
inline constexpr const char* values_kept_text = "每板数据已取用，不再发放";

// The argument of flash_esp32.
struct FlashRequest {
    std::string port;
    std::string firmware_path;
    bool include_littlefs = false;
    std::optional<std::uint32_t> custom_baud;
    std::string flasher = std::string(espflash_flasher);  // espflash_flasher or builtin_flasher
    bool stub = true;                                     // false keeps the built-in flasher with the chip's ROM
    std::optional<std::string> values_csv = {};           // the operator's CSV of per-board values
};

// Why a job failed. Only the runner's failures are the outcome of a written
// job: what stops a job before the tool starts, or a failed last send, leaves
// the single job without a flash-complete.
struct JobFailure {
    Error error;
    bool in_runner = false;
};

// What a job reads of its package before it touches a port: the selected
// images, checked, with the folder held shared until the last job using this
// reading has ended. A batch reads its package once for all its ports.
struct PackageReading {
    std::filesystem::path package_dir;
    std::uint32_t baud = 0;
    std::string chip;          // the manifest's, which the board must be
    std::string flash_size;    // the manifest's label, "4MB"
    bool erase_flash = false;  // the manifest's: the whole flash erased first (built-in flasher only)
    std::uint32_t console_baud = 115200;
    catalogue::BootCheck boot_check = catalogue::BootCheck::shown;
    std::optional<catalogue::AppDescriptor> app;  // the descriptor of the package's app, if it has one
    std::vector<catalogue::FlashFile> images;
    std::optional<per_board::Target> board_values;  // a package with per-board values: where they go
    std::shared_ptr<const platform::FolderHold> hold;
    std::optional<Error> error;          // the first fault, which ends every job of this reading
    bool error_after_verifying = false;  // found among the images: the preparing and verifying stages come first
};
PackageReading read_package(const FlashRequest& request);

// One whole job on the calling thread, from reading the package to the
// "completed" progress, with the request's flasher; the caller reports the
// outcome. Blocks while the tool or the board works, so the calling thread
// outlives every tool it starts. A stop requested on `stop` ends the work and
// fails the job with "已取消". Every job leaves a line in the flash log.
std::expected<void, JobFailure> run_flash_job(const espflash::ToolSearchEnvironment& environment, ProgressSink& sink,
                                              const FlashRequest& request, const std::stop_token& stop = {});
// The same, with the package already read.
std::expected<void, JobFailure> run_flash_job(const espflash::ToolSearchEnvironment& environment, ProgressSink& sink,
                                              const FlashRequest& request, const PackageReading& package,
                                              const std::stop_token& stop = {});

// How a job whose worker threw instead of returning is told.
Error worker_failure(const std::exception_ptr& failure);

}  // namespace oriel::flashing
