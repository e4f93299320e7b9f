#pragma once

#include "error/error.hpp"

#include "platform/kept_output.hpp"

#include <atomic>
#include <expected>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>

// Every child this process started and has not yet reaped, so that the
// program can end them all before it exits, and what both systems' process
// code does alike for each: stopping it once, whoever asks, and keeping its
// standard error. Nothing outside the platform layer uses it directly.
namespace oriel::platform::detail {

class RunningChild {
public:
    RunningChild(const RunningChild&) = delete;
    RunningChild& operator=(const RunningChild&) = delete;

    // Asks the child to end, the first time only, whoever asks (its stop
    // token, end_all_children()); the owner escalates and reaps. Safe from
    // any thread.
    void request_stop();
    bool stop_requested() const { return stop_requested_.load(); }

    // What the child wrote to standard error so far (KeptOutput).
    std::string error_output() const { return errors_.text(); }

    // Known to end_all_children() and to `stop` from here on; refused once
    // end_all_children() has begun: the program is ending and starts nothing.
    Result<void> enlist(std::stop_token stop);

    // Neither end_all_children() nor the stop token reaches the child once
    // this returns. Idempotent; the owner calls it once the child is reaped,
    // and the system's destructor before its own members go.
    void leave();

protected:
    explicit RunningChild(std::function<void(std::string_view)> on_error_output)
        : on_error_output_(std::move(on_error_output)) {}
    ~RunningChild() = default;

    // Keeps a piece of standard error and shows it to whoever asked to see it.
    void take_error_output(std::string_view piece);

private:
    // The system's way of asking: a signal, ending a job object.
    virtual void ask_to_end() = 0;

    std::atomic<bool> stop_requested_{false};
    KeptOutput errors_;
    std::function<void(std::string_view)> on_error_output_;
    std::optional<std::stop_callback<std::function<void()>>> on_stop_;
};

}  // namespace oriel::platform::detail
