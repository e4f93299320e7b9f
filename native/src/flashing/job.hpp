#pragma once

#include "error/error.hpp"
#include "flashing/events.hpp"
#include "flashing/job_options.hpp"
#include "flashing/plan.hpp"

#include <exception>
#include <expected>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace oriel::flashing {

class Runners;

inline constexpr std::string_view board_values_builtin_only_text = "此固件包有每板数据，只能用内置烧录器写入";
// What the flash log adds to a failed board's message once its values were taken.
inline constexpr const char* values_kept_text = "每板数据已取用，不再发放";

// The argument of flash_esp32.
struct FlashRequest {
    std::string port;
    JobOptions options;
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
    PackageContents contents;
    std::optional<Error> error;          // the first fault, which ends every job of this reading
    bool error_after_verifying = false;  // found among the images: the preparing and verifying stages come first
};
PackageReading read_package(const JobOptions& options);

// One whole job on the calling thread, from reading the package to the
// "completed" progress, with the runner of the request's flasher; the caller
// reports the outcome. Blocks while the tool or the board works, so the
// calling thread outlives every tool it starts. A stop requested on `stop`
// ends the work and fails the job with "已取消". Every job leaves a line in the flash log.
std::expected<void, JobFailure> run_flash_job(const Runners& runners, ProgressSink& sink, const FlashRequest& request,
                                              const std::stop_token& stop = {});
// The same, with the package already read.
std::expected<void, JobFailure> run_flash_job(const Runners& runners, ProgressSink& sink, const FlashRequest& request,
                                              const PackageReading& package, const std::stop_token& stop = {});

// How a job whose worker threw instead of returning is told.
Error worker_failure(const std::exception_ptr& failure);

}  // namespace oriel::flashing
