#pragma once

#include "bridge/registry.hpp"

#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace oriel::cli {

using EventSink = std::function<void(std::string_view event, std::string_view payload_json)>;

// Hands every event to the sink, one at a time: events come from runtime
// threads and job threads alike, and lines must stay whole.
class SinkEmitter final : public bridge::Emitter {
public:
    explicit SinkEmitter(EventSink sink) : sink_(std::move(sink)) {}
    std::expected<void, std::string> emit(std::string_view event, std::string_view payload_json) override;

private:
    std::mutex mutex_;
    EventSink sink_;
};

// The same registry, runtime and dispatch as the window's bridge, for as
// many calls as a console run makes.
class Session {
public:
    explicit Session(EventSink on_event);
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    // Waits for every call and all work it started.
    ~Session() = default;

    // Starts a call; `responder` gets its one answer, from any thread.
    void call(std::string_view name, bridge::Arguments args, const bridge::Responder& responder);
    // Starts a call and waits for its answer.
    bridge::Answer call_and_wait(std::string_view name, bridge::Arguments args);

private:
    SinkEmitter emitter_;
    bridge::Runtime runtime_;
    bridge::AppHandle app_;
    bridge::Registry registry_;
};

// Runs one command in a session of its own, hands every event to `on_event`
// as it is sent, and returns the call's one answer once the command and all
// work it started are done.
bridge::Answer run_command(std::string_view name, std::string_view args_json, EventSink on_event);

}  // namespace oriel::cli
