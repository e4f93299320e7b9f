#pragma once

#include "bridge/registry.hpp"
#include "flashing/locator.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>

namespace oriel::flashing {

// The argument of flash_esp32.
struct FlashRequest {
    std::string port;
    std::string firmware_path;
    bool include_littlefs = false;
    std::optional<std::uint32_t> custom_baud;
};

// One whole job on the calling thread, from reading the package to the
// "completed" progress; the caller reports the outcome. Blocks while the tool
// runs, so the calling thread outlives every tool it starts. A stop requested
// on `stop` ends the tool and fails the job with "已取消".
std::expected<void, std::string> run_flash_job(const ToolSearchEnvironment& environment, bridge::Emitter& emitter,
                                               const FlashRequest& request, const std::stop_token& stop = {});

asio::awaitable<bridge::CommandOutcome> flash_esp32_command(const bridge::AppHandle& app,
                                                            const bridge::Arguments& args);

}  // namespace oriel::flashing
