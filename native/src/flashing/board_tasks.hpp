#pragma once

#include "error/error.hpp"
#include "flashing/events.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>

namespace oriel::flashing {

// What a job that writes no package does with a board, through the
// built-in flasher. Each blocks while the board works; a stop requested on
// `stop` ends it within a second with cancelled_text, and the board is sent
// out of download mode either way. The sink hears the steps ("已连接: …",
// which loader, the work) as progress.

// The whole flash set to 0xFF ("擦除整个闪存…").
Result<void> erase_board(ProgressSink& sink, const std::string& port, bool use_stub, const std::stop_token& stop = {});

struct ReadRequest {
    std::uint32_t offset = 0;
    std::optional<std::uint32_t> size;  // none: to the end of the flash
    std::filesystem::path out;
};

// The flash's bytes from `offset` into `out`, checked by MD5 as they came;
// progress counts the bytes ("reading" stage). `out` is written in place
// only once all of it came and matched. The bytes read, on success.
Result<std::uint32_t> read_board(ProgressSink& sink, const std::string& port, const ReadRequest& request, bool use_stub,
                                 const std::stop_token& stop = {});

}  // namespace oriel::flashing
