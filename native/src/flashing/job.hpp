#pragma once

#include "flashing/board_facts.hpp"
#include "flashing/events.hpp"
#include "flashing/locator.hpp"

#include <cstdint>
#include <exception>
#include <expected>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace oriel::flashing {

// The request's "flasher": the tool espflash (the default, as before the
// choice existed), or the flasher inside this program.
inline constexpr std::string_view espflash_flasher = "espflash";
inline constexpr std::string_view builtin_flasher = "built-in";

// The argument of flash_esp32.
struct FlashRequest {
    std::string port;
    std::string firmware_path;
    bool include_littlefs = false;
    std::optional<std::uint32_t> custom_baud;
    std::string flasher = std::string(espflash_flasher);  // espflash_flasher or builtin_flasher
};

// Why a job failed. Only the runner's failures are the outcome of a written
// job: what stops a job before the tool starts, or a failed last send, leaves
// the single job without a flash-complete.
struct JobFailure {
    std::string message;
    bool in_runner = false;
    std::optional<BoardFacts> board = std::nullopt;  // when the job got as far as asking the board
};

// One whole job on the calling thread, from reading the package to the
// "completed" progress, with the request's flasher; the caller reports the
// outcome. Blocks while the tool or the board works, so the calling thread
// outlives every tool it starts. A stop requested on `stop` ends the work and
// fails the job with "已取消". Every job that read its request leaves a line
// in the flash log. The board's facts, when the flasher learnt them.
std::expected<std::optional<BoardFacts>, JobFailure> run_flash_job(const ToolSearchEnvironment& environment,
                                                                   ProgressSink& sink, const FlashRequest& request,
                                                                   const std::stop_token& stop = {});

// How a job whose worker threw instead of returning is told.
std::string worker_failure(const std::exception_ptr& failure);

}  // namespace oriel::flashing
