#pragma once

#include "bridge/registry.hpp"

namespace oriel::commands {

// One flash job per port, all at once. Each job's progress comes as
// batch-progress with the port added, and each port gets one batch-complete.
// Answers once every job has ended:
// {"succeeded":[ports…],"failed":[{"port":…,"error":…}]}, ports in the order given.
// Listed from the moment the call is accepted, so a cancel_batch that follows
// always finds it.
asio::awaitable<bridge::CommandOutcome> flash_batch_command(const bridge::AppHandle& app,
                                                            const bridge::Arguments& args);

// Ends every job of every batch accepted before it; they fail with "已取消".
asio::awaitable<bridge::CommandOutcome> cancel_batch_command(const bridge::AppHandle& app,
                                                             const bridge::Arguments& args);

}  // namespace oriel::commands
