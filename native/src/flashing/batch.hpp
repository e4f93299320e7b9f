#pragma once

#include "bridge/registry.hpp"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace oriel::flashing {

inline constexpr const char* batch_progress_event = "batch-progress";
inline constexpr const char* batch_complete_event = "batch-complete";

// The most ports one batch takes: each runs its tool on a thread of its own
// with a few descriptors, and a larger list is refused as an argument error.
inline constexpr std::size_t batch_port_limit = 256;

// The argument of flash_batch: one package written to every port of the list.
struct BatchRequest {
    std::vector<std::string> ports;
    std::string firmware_path;
    bool include_littlefs = false;
    std::optional<std::uint32_t> custom_baud;
};

// One flash job per port, all at once, each on a thread of its own for as
// long as its tool runs: a fixed pool would hold back every port beyond its
// size. Each job is the single job of flash_esp32; its progress comes as
// batch-progress with the port added, and each port gets one batch-complete.
// Answers once every job has ended:
// {"succeeded":[ports…],"failed":[{"port":…,"error":…}]}, ports in the order given.
asio::awaitable<bridge::CommandOutcome> flash_batch_command(const bridge::AppHandle& app,
                                                            const bridge::Arguments& args);

// Ends every running job of every batch; they fail with "已取消".
asio::awaitable<bridge::CommandOutcome> cancel_batch_command(const bridge::AppHandle& app,
                                                             const bridge::Arguments& args);

}  // namespace oriel::flashing
