/*
 * Turns the window's flash, cancel and listing calls into work on one shared list of running jobs.
 * A flash call reads its request and enters the job in that list before it creates the coroutine
 * that runs it; the tool then runs on a blocking worker, and its progress passes through the
 * list's entry to the events. Cancelling and listing reach a job through that list alone.
 */
#include "commands/flash_commands.hpp"

#include "bridge/json_io.hpp"
#include "catalogue/flasher.hpp"
#include "commands/events.hpp"
#include "flashing/job.hpp"
#include "flashing/request_reading.hpp"
#include "flashing/runners.hpp"
#include "flashing/running_jobs.hpp"

namespace oriel::commands {

namespace {

// Takes the request and the entry by value, so that they live in the coroutine frame while the
// worker uses them. The app is held by reference and must outlive the job.
asio::awaitable<bridge::CommandOutcome> run_single_job(const bridge::AppHandle& app, flashing::FlashRequest request,
                                                       flashing::RunningJobs::Entry entry) {
    auto& emitter = app.emitter();
    ProgressEvents events(emitter);
    flashing::ListedProgress listed(entry, events);
    const flashing::Runners runners(
        flashing::espflash::ToolSearchEnvironment::from_system([&app] { return app.resource_dir(); }));
    // Captures the frame's locals by reference, which holds only while this coroutine stays
    // suspended until the work has ended.
    auto work = [&] { return flashing::run_flash_job(runners, listed, request, entry.stop_token()); };

    std::expected<void, flashing::JobFailure> done;
    try {
        done = co_await app.runtime().run_blocking(std::move(work));
    } catch (...) {
        // An exception from the worker becomes the call's error text, and no flash-complete is
        // sent for it.
        co_return std::unexpected(flashing::worker_failure(std::current_exception()).text);
    }
    // A failure outside the runner ends here without flash-complete; one inside it goes on to be
    // both sent as an event and returned.
    if (!done && !done.error().in_runner) co_return std::unexpected(std::move(done.error().error.text));

    const auto error = done ? std::nullopt : std::optional(std::move(done.error().error));
    // The event goes out before the call is answered. If sending fails, that error is returned in
    // place of the job's own.
    if (auto sent = send_complete(emitter, error, events.board(), events.boot(), events.board_values()); !sent)
        co_return std::unexpected(std::move(sent.error().text));
    if (error) co_return std::unexpected(error->text);
    co_return "null";
}

const char* kind_word(flashing::JobKind kind) { return kind == flashing::JobKind::single ? "single" : "batch"; }

}  // namespace

// Deliberately no coroutine: an awaitable's body starts only when awaited, whereas this one lists
// the job during the call itself.
asio::awaitable<bridge::CommandOutcome> flash_esp32_command(const bridge::AppHandle& app,
                                                            const bridge::Arguments& args) {
    auto request = bridge::read_argument(args, "flash_esp32", "request", flashing::read_flash_request);
    if (!request) return bridge::settled(std::unexpected(std::move(request.error().text)));
    auto& options = request->options;
    if (!options.values_csv) options.values_csv = flashing::values_csv_beside(args);
    // Must come before the return below, which moves the request's strings away.
    auto entry = flashing::running_jobs().add(
        {request->port, options.firmware_path, options.flasher, flashing::JobKind::single, std::nullopt});
    return run_single_job(app, std::move(*request), std::move(entry));
}

// Acts as it is accepted: every job accepted before it is ended, none after.
asio::awaitable<bridge::CommandOutcome> cancel_flash_command(const bridge::AppHandle&, const bridge::Arguments&) {
    flashing::running_jobs().cancel(flashing::JobKind::single);
    return bridge::settled("null");
}

asio::awaitable<bridge::CommandOutcome> running_jobs_command(const bridge::AppHandle&, const bridge::Arguments&) {
    auto listing = nlohmann::ordered_json::array();
    for (const auto& job : flashing::running_jobs().list()) {
        listing.push_back({
            {"port", job.port},
            {"firmware_path", job.firmware_path},
            {"flasher", catalogue::flasher_name(job.flasher)},
            {"kind", kind_word(job.kind)},
            {"progress", job.progress ? flashing::to_object(*job.progress) : nlohmann::ordered_json(nullptr)},
        });
        // The key is left out, not null, for a job without board values.
        if (job.board_values) listing.back()["per_board"] = flashing::values_object(*job.board_values);
    }
    co_return bridge::answer(json::write_json(listing));
}

}  // namespace oriel::commands
