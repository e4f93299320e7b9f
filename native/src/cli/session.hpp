#pragma once

#include "bridge/registry.hpp"

#include <functional>
#include <string>
#include <string_view>

namespace oriel::cli {

using EventSink = std::function<void(std::string_view event, std::string_view payload_json)>;

// Runs one command through the same registry, runtime and dispatch as the
// window's bridge, hands every event to `on_event` as it is sent, and returns
// the call's one answer once the command and all work it started are done.
bridge::Answer run_command(std::string_view name, std::string_view args_json, EventSink on_event);

}  // namespace oriel::cli
