#include "platform/child_registry.hpp"

#include "platform/process.hpp"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <utility>
#include <vector>

namespace oriel::platform {

namespace {

struct Registry {
    std::mutex mutex;
    std::condition_variable emptied;
    std::vector<detail::RunningChild*> children;
    bool ending = false;
};

Registry& registry() {
    // Never destroyed: children may still unregister from threads that
    // outlive static destruction at exit.
    static auto* instance = new Registry;
    return *instance;
}

}  // namespace

namespace detail {

void RunningChild::request_stop() {
    if (!stop_requested_.exchange(true)) ask_to_end();
}

Result<void> RunningChild::enlist(std::stop_token stop) {
    {
        auto& r = registry();
        std::lock_guard lock(r.mutex);
        if (r.ending) return fail(ErrorKind::cancelled, "the program is ending");
        r.children.push_back(this);
    }
    // Runs the request at once when the stop came before the start.
    if (stop.stop_possible()) on_stop_.emplace(std::move(stop), [this] { request_stop(); });
    return {};
}

void RunningChild::leave() {
    // Waits for a request running on another thread to finish.
    on_stop_.reset();
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    std::erase(r.children, this);
    if (r.children.empty()) r.emptied.notify_all();
}

void RunningChild::take_error_output(std::string_view piece) {
    errors_.append(piece);
    if (on_error_output_ && !piece.empty()) on_error_output_(piece);
}

}  // namespace detail

bool end_all_children() {
    auto& r = registry();
    std::unique_lock lock(r.mutex);
    r.ending = true;
    // Under the lock, so no child can be reaped and freed while it is asked.
    for (auto* child : r.children) child->request_stop();
    // Owners kill what ignores the request after the grace period; the margin
    // covers their reaping. Past it the program exits anyway and the system
    // ends the rest (parent-death signal, job object).
    return r.emptied.wait_for(lock, ChildProcess::stop_grace + std::chrono::seconds(3),
                              [&] { return r.children.empty(); });
}

}  // namespace oriel::platform
