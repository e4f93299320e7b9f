#pragma once

#include "bridge/emitter.hpp"

#include <cstdint>
#include <expected>
#include <string>

namespace oriel::flashing {

inline constexpr const char* progress_event = "flash-progress";
inline constexpr const char* complete_event = "flash-complete";

// Payload of flash-progress; members are written in this order.
struct FlashProgress {
    std::string stage;
    std::uint32_t current = 0;
    std::uint32_t total = 100;
    float percentage = 0.0f;
    std::string message;
};

// Payload of flash-complete; written with its keys in alphabetical order.
struct FlashResult {
    bool success = false;
    std::string message;
};

// JSON text of a payload; fails with the writer's description when a text is
// not valid UTF-8.
std::expected<std::string, std::string> to_json(const FlashProgress& progress);
std::expected<std::string, std::string> to_json(const FlashResult& result);

std::expected<void, std::string> send_progress(bridge::Emitter& emitter, const FlashProgress& progress);
std::expected<void, std::string> send_complete(bridge::Emitter& emitter, const FlashResult& result);

}  // namespace oriel::flashing
