/*
 * Turns progress and results of flash jobs into JSON events and hands them to the emitter.
 * Progress and the single job's completion report a failed write or a failed emit to the caller as
 * an Error. A batch's completion reports neither. The progress sinks also hold the board, boot
 * report and values of their job, which run_batch reads back for the completion event.
 */
#include "commands/events.hpp"

#include "json/write.hpp"

#include <tuple>

namespace oriel::commands {

namespace {

// An event that could not be written or handed on.
Result<void> delivered(const std::expected<void, std::string>& sent) {
    // The emitter's failure is bare text; it gets a kind here so that callers handle one error
    // type.
    if (!sent) return fail(ErrorKind::system, sent.error());
    return {};
}

}  // namespace

Result<void> ProgressEvents::progress(const flashing::FlashProgress& progress) {
    auto payload = flashing::to_json(progress);
    if (!payload) return fail(std::move(payload.error()));
    return delivered(out_.emit(progress_event, *payload));
}

Result<void> PortProgressEvents::progress(const flashing::FlashProgress& progress) {
    // Built as an object rather than text, so that the port can join the fields before writing.
    auto object = flashing::to_object(progress);
    object["port"] = port_;
    auto payload = json::write_json(object);
    if (!payload) return fail(std::move(payload.error()));
    return delivered(out_.emit(batch_progress_event, *payload));
}

Result<void> send_complete(bridge::Emitter& emitter, const std::optional<Error>& error,
                           const std::optional<flashing::BoardFacts>& board,
                           const std::optional<flashing::BootReport>& boot,
                           const std::optional<per_board::Values>& values) {
    auto outcome = flashing::job_outcome(error, board);
    outcome.boot = boot;
    outcome.board_values = values;
    auto payload = flashing::to_json(outcome);
    if (!payload) return fail(std::move(payload.error()));
    return delivered(emitter.emit(complete_event, *payload));
}

void send_batch_complete(bridge::Emitter& emitter, const std::string& port, const std::optional<Error>& error,
                         const std::optional<flashing::BoardFacts>& board,
                         const std::optional<flashing::BootReport>& boot,
                         const std::optional<per_board::Values>& values) {
    const auto outcome = flashing::job_outcome(error, board);
    nlohmann::ordered_json payload = {{"port", port}, {"success", outcome.success}, {"message", outcome.message}};
    // Unknown facts leave their keys out instead of sending null, so a reader has to test for the
    // key.
    if (board) {
        payload["chip"] = board->chip;
        payload["mac"] = board->mac;
    }
    if (boot) payload["boot"] = flashing::to_object(*boot);
    if (values) payload["per_board"] = flashing::values_object(*values);
    // With the replace handler, invalid UTF-8 in a message or value becomes U+FFFD; the default
    // one would throw, and the port would get no completion event.
    std::ignore =
        emitter.emit(batch_complete_event, payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

}  // namespace oriel::commands
