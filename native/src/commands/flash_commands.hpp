#pragma once

#include "bridge/registry.hpp"

namespace oriel::commands {

// One job: flash-progress as it goes, flash-complete when the tool has run.
// Listed from the moment the call is accepted, so a cancel_flash that
// follows always finds it.
asio::awaitable<bridge::CommandOutcome> flash_esp32_command(const bridge::AppHandle& app,
                                                            const bridge::Arguments& args);

// Ends every single job accepted before it; each fails with "已取消".
asio::awaitable<bridge::CommandOutcome> cancel_flash_command(const bridge::AppHandle& app,
                                                             const bridge::Arguments& args);

// Every running job, single or batch, in the order they were accepted:
// [{"port","firmware_path","flasher","kind":"single"|"batch","progress":<last flash-progress payload or null>}].
asio::awaitable<bridge::CommandOutcome> running_jobs_command(const bridge::AppHandle& app,
                                                             const bridge::Arguments& args);

}  // namespace oriel::commands
