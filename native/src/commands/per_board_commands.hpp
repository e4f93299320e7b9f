#pragma once

#include "bridge/registry.hpp"

namespace oriel::commands {

// per_board_status {"role", "version"[, "values_csv"]}: what the package's
// next board would get and what this bench has left; null for a package
// without per-board values.
asio::awaitable<bridge::CommandOutcome> per_board_status_command(const bridge::AppHandle& app,
                                                                 const bridge::Arguments& args);

}  // namespace oriel::commands
