#pragma once

#include "bridge/emitter.hpp"

#include <nlohmann/json.hpp>

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace oriel::testing {

struct EmittedEvent {
    std::string name;
    std::string payload;  // the JSON text exactly as sent

    nlohmann::json json() const { return nlohmann::json::parse(payload); }
};

// Keeps every event sent; `refuse` (set before the job starts) makes chosen
// sends fail with "emitter refused" the way a shell reports a failed delivery;
// `on_event` (likewise) sees each event kept, to act at a chosen moment.
class RecordingEmitter : public bridge::Emitter {
public:
    std::function<bool(std::string_view event, const nlohmann::json& payload)> refuse;
    std::function<void(std::string_view event, const nlohmann::json& payload)> on_event;

    std::expected<void, std::string> emit(std::string_view event, std::string_view payload_json) override {
        if (refuse && refuse(event, nlohmann::json::parse(payload_json))) {
            return std::unexpected(std::string("emitter refused"));
        }
        {
            std::lock_guard lock(mutex_);
            events_.push_back({std::string(event), std::string(payload_json)});
        }
        if (on_event) on_event(event, nlohmann::json::parse(payload_json));
        return {};
    }

    std::vector<EmittedEvent> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }

    void clear() {
        std::lock_guard lock(mutex_);
        events_.clear();
    }

    // The `stage` of each progress event, and "complete" for a completion.
    std::vector<std::string> stages() const {
        std::vector<std::string> stages;
        for (const auto& event : events()) {
            stages.push_back(event.name == "flash-complete" ? "complete" : event.json()["stage"].get<std::string>());
        }
        return stages;
    }

private:
    mutable std::mutex mutex_;
    std::vector<EmittedEvent> events_;
};

// Refuses sends of progress events with the given stage.
inline auto refuse_stage(std::string stage) {
    return [stage = std::move(stage)](std::string_view event, const nlohmann::json& payload) {
        return event == "flash-progress" && payload["stage"] == stage;
    };
}

}  // namespace oriel::testing
