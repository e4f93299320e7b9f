/*
 * Runs one flash job per port and cancels batch jobs together. flash_batch_command reads the
 * request, lists a job for each port and hands both to run_batch, whose coroutine frame owns them
 * until the batch ends. There each job gets its entry's stop token and a progress sink tied to its
 * port; as a job ends, its result is sent and its entry ended, and the combined answer follows
 * once the whole batch is done.
 */
#include "commands/batch_commands.hpp"

#include "bridge/json_io.hpp"
#include "commands/events.hpp"
#include "commands/flash_commands.hpp"
#include "flashing/batch.hpp"
#include "flashing/request_reading.hpp"
#include "flashing/runners.hpp"
#include "flashing/running_jobs.hpp"

#include <deque>

namespace oriel::commands {

namespace {

// Takes request and entries by value because the caller's locals are gone once it returns the
// awaitable; app is a reference and must outlive the batch.
asio::awaitable<bridge::CommandOutcome> run_batch(const bridge::AppHandle& app, flashing::BatchRequest request,
                                                  std::deque<flashing::RunningJobs::Entry> entries) {
    auto& emitter = app.emitter();
    const flashing::Runners runners(
        flashing::espflash::ToolSearchEnvironment::from_system([&app] { return app.resource_dir(); }));
    // Where each job's progress goes; they stay in place while the jobs run.
    std::deque<PortProgressEvents> events;
    // A deque, since the jobs keep pointers to its elements: emplace_back leaves those valid,
    // where a growing vector would move them.
    std::deque<flashing::ListedProgress> listed;
    std::vector<flashing::BatchJob> jobs;
    // Entry, events and job number i all belong to request.ports[i]; the result callback and the
    // answer rely on this shared index.
    for (std::size_t i = 0; i < request.ports.size(); ++i) {
        const auto& port = request.ports[i];
        listed.emplace_back(entries[i], events.emplace_back(emitter, port));
        jobs.push_back({{port, request.options}, &listed.back(), entries[i].stop_token()});
    }
    const auto errors = co_await flashing::run_batch(runners, jobs, [&](std::size_t i, const auto& error) {
        send_batch_complete(emitter, request.ports[i], error, events[i].board(), events[i].boot(),
                            events[i].board_values());
        // After its event: a page that no longer finds the job listed has its end.
        entries[i].end();
    });

    nlohmann::ordered_json answer = {{"succeeded", nlohmann::ordered_json::array()},
                                     {"failed", nlohmann::ordered_json::array()}};
    // An empty errors[i] means success. Walking by index keeps both lists in the order of the
    // ports, not the order in which jobs ended.
    for (std::size_t i = 0; i < errors.size(); ++i) {
        if (errors[i]) {
            answer["failed"].push_back({{"port", request.ports[i]}, {"error", errors[i]->text}});
        } else {
            answer["succeeded"].push_back(request.ports[i]);
        }
    }
    co_return bridge::answer(json::write_json(answer));
}

}  // namespace

// Not a coroutine itself: an awaitable's body starts only when awaited, so listing the jobs inside
// run_batch would let an early cancel miss them.
asio::awaitable<bridge::CommandOutcome> flash_batch_command(const bridge::AppHandle& app,
                                                            const bridge::Arguments& args) {
    auto request = bridge::read_argument(args, "flash_batch", "request", flashing::read_batch_request);
    if (!request) return bridge::settled(std::unexpected(std::move(request.error().text)));
    auto& options = request->options;
    // A values_csv already in the options stands; args is consulted only without one.
    if (!options.values_csv) options.values_csv = flashing::values_csv_beside(args);
    std::deque<flashing::RunningJobs::Entry> entries;
    for (const auto& port : request->ports) {
        entries.push_back(flashing::running_jobs().add(
            {port, options.firmware_path, options.flasher, flashing::JobKind::batch, std::nullopt}));
    }
    return run_batch(app, std::move(*request), std::move(entries));
}

// Acts as it is accepted: every batch accepted before it is ended, none after.
asio::awaitable<bridge::CommandOutcome> cancel_batch_command(const bridge::AppHandle&, const bridge::Arguments&) {
    flashing::running_jobs().cancel(flashing::JobKind::batch);
    return bridge::settled("null");
}

}  // namespace oriel::commands
