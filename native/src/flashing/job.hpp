#pragma once

#include "bridge/registry.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace oriel::flashing {

// The argument of flash_esp32.
struct FlashRequest {
    std::string port;
    std::string firmware_path;
    bool include_littlefs = false;
    std::optional<std::uint32_t> custom_baud;
};

asio::awaitable<bridge::CommandOutcome> flash_esp32_command(const bridge::AppHandle& app, const bridge::Arguments& args);

}  // namespace oriel::flashing
