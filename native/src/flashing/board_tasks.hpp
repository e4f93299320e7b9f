#pragma once

#include "error/error.hpp"
#include "flashing/events.hpp"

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

}  // namespace oriel::flashing
