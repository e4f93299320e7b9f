#include "cli/single_flash.hpp"

#include "cli/json_lines.hpp"
#include "cli/progress_bar.hpp"
#include "cli/session.hpp"
#include "platform/termination.hpp"
#include "text/control_escape.hpp"

#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string_view>

namespace oriel::cli {

namespace {

// What a shell shows for a program that SIGINT ended.
constexpr int interrupted_status = 130;
constexpr auto interrupt_poll = std::chrono::milliseconds(50);
constexpr std::string_view cancelling_text = "正在取消…";

struct Ended {
    bridge::Answer answer;
    bool interrupted = false;
};

// Runs flash_esp32; an interrupt while it runs cancels it the way cancel_flash
// does for a window, so the job still ends through its own completion event.
// `on_cancel` says so at once: the job may take a moment to let go of its board.
Ended run_job(const FlashOptions& options, EventSink on_event, const std::function<void()>& on_cancel) {
    platform::count_interrupts(1);
    Session session(std::move(on_event));
    auto answer = std::make_shared<std::promise<bridge::Answer>>();
    auto answered = answer->get_future();
    session.call("flash_esp32", {{"request", single_request(options)}},
                 [answer](bridge::Answer a) { answer->set_value(std::move(a)); });
    bool cancelled = false;
    while (answered.wait_for(interrupt_poll) != std::future_status::ready) {
        if (!cancelled && platform::interrupts_counted() > 0) {
            cancelled = true;
            on_cancel();
            session.call_and_wait("cancel_flash", bridge::Arguments::object());
        }
    }
    return {answered.get(), platform::interrupts_counted() > 0};
}

int status(const Ended& ended) {
    if (ended.interrupted) return interrupted_status;
    return ended.answer.ok ? 0 : 1;
}

}  // namespace

int flash_port(const FlashOptions& options) {
    if (options.json) {
        const auto ended = run_job(
            options, [](std::string_view event, std::string_view payload) { print_line(event_line(event, payload)); },
            [] { std::fprintf(stderr, "%s\n", cancelling_text.data()); });
        print_line(answer_line(ended.answer));
        return status(ended);
    }
    ProgressBar bar(stdout);
    std::mutex drawing;  // events come from the job's threads, the note from this one
    const auto ended = run_job(
        options,
        [&](std::string_view event, std::string_view payload) {
            std::lock_guard lock(drawing);
            bar.show(event, nlohmann::ordered_json::parse(payload));
        },
        [&] {
            std::lock_guard lock(drawing);
            bar.note(cancelling_text);
        });
    bar.finish();
    // A job that ended through its completion line has said why; one that
    // stopped before it (no package, a refused request) says it here.
    if (!ended.answer.ok && !bar.completed())
        std::fprintf(stderr, "%s\n", text::escape_controls_but_line_feeds(ended.answer.text).c_str());
    return status(ended);
}

}  // namespace oriel::cli
