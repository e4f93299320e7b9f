#include "cli/session.hpp"

#include "app/commands.hpp"
#include "platform/paths.hpp"

#include <future>
#include <mutex>

namespace oriel::cli {

namespace {

class SinkEmitter final : public bridge::Emitter {
public:
    explicit SinkEmitter(EventSink sink) : sink_(std::move(sink)) {}

    std::expected<void, std::string> emit(std::string_view event, std::string_view payload_json) override {
        // Events may come from a runtime thread and a blocking worker; keep lines whole.
        std::lock_guard lock(mutex_);
        sink_(event, payload_json);
        return {};
    }

private:
    std::mutex mutex_;
    EventSink sink_;
};

}  // namespace

bridge::Answer run_command(std::string_view name, std::string_view args_json, EventSink on_event) {
    auto args = bridge::parse_arguments(args_json);
    if (!args) return {false, "invalid arguments: not a JSON value"};

    SinkEmitter emitter(std::move(on_event));
    bridge::Runtime runtime;
    bridge::AppHandle app(platform::resource_dir, emitter, runtime);
    bridge::Registry registry(app);
    app::register_commands(registry);

    std::promise<bridge::Answer> answer;
    auto answered = answer.get_future();
    registry.call(name, std::move(*args), [&answer](bridge::Answer a) { answer.set_value(std::move(a)); });
    auto result = answered.get();
    runtime.join();
    return result;
}

}  // namespace oriel::cli
