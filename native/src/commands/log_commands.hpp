#pragma once

#include "bridge/registry.hpp"

namespace oriel::commands {

// Today's jobs in the flash log and where it is:
// {"succeeded": n, "failed": n, "path": "<the log's path>" | null}; a
// cancelled job is in neither count, a log not yet written counts nothing.
asio::awaitable<bridge::CommandOutcome> flash_log_today_command(const bridge::AppHandle& app,
                                                                const bridge::Arguments& args);

// Shows the flash log's folder in the system's file manager, made first when
// no job has written the log yet; answers null.
asio::awaitable<bridge::CommandOutcome> open_log_folder_command(const bridge::AppHandle& app,
                                                                const bridge::Arguments& args);

}  // namespace oriel::commands
