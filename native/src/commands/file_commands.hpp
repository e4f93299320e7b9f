#pragma once

#include "bridge/registry.hpp"

namespace oriel::commands {

// Shows the window's file dialog, `{"title": T, "filter": "*.csv"}`, listing
// only names that end in that extension (in any case); answers the chosen
// file's path, or null when the person dismissed the dialog.
asio::awaitable<bridge::CommandOutcome> choose_file_command(const bridge::AppHandle& app,
                                                            const bridge::Arguments& args);

}  // namespace oriel::commands
