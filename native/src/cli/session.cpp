/*
 * Runs registered commands within this process and turns their callback answers into return
 * values. Session wires an emitter, a runtime and a registry together, while run_command checks
 * the arguments first and then builds a Session for a single call.
 */
#include "cli/session.hpp"

#include "commands/commands.hpp"

#include <future>
#include <memory>

namespace oriel::cli {

std::expected<void, std::string> SinkEmitter::emit(std::string_view event, std::string_view payload_json) {
    // Held while the sink runs, so a sink must not emit through the same emitter: the mutex is not
    // recursive.
    std::lock_guard lock(mutex_);
    sink_(event, payload_json);
    return {};
}

// Members are built in declaration order, so emitter_ and runtime_ exist before the handle that is
// given both, and they are destroyed after it.
Session::Session(EventSink on_event)
    : emitter_(std::move(on_event)), app_(commands::program_app_handle(emitter_, runtime_)), registry_(app_) {
    commands::register_commands(registry_);
}

void Session::call(std::string_view name, bridge::Arguments args, const bridge::Responder& responder) {
    registry_.call(name, std::move(args), responder);
}

bridge::Answer Session::call_and_wait(std::string_view name, bridge::Arguments args) {
    // Shared with the responder, which may still be inside set_value on another thread when get()
    // returns here; a promise on this stack could be gone by then.
    auto answer = std::make_shared<std::promise<bridge::Answer>>();
    auto answered = answer->get_future();
    call(name, std::move(args), [answer](bridge::Answer a) { answer->set_value(std::move(a)); });
    return answered.get();
}

bridge::Answer run_command(std::string_view name, std::string_view args_json, EventSink on_event) {
    auto args = bridge::parse_arguments(args_json);
    if (!args) return {false, "invalid arguments: not a JSON value"};
    Session session(std::move(on_event));
    return session.call_and_wait(name, std::move(*args));
}

}  // namespace oriel::cli
