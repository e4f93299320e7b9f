#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace oriel::bridge {

// Delivers a named event to every listener. The payload is already JSON text,
// so it is serialised once per send whatever the number of listeners.
// Implementations must accept calls from any thread.
class Emitter {
public:
    virtual ~Emitter() = default;
    virtual std::expected<void, std::string> emit(std::string_view event, std::string_view payload_json) = 0;
};

}  // namespace oriel::bridge
