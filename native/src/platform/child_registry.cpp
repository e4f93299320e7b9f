#include "platform/child_registry.hpp"

#include "platform/process.hpp"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace oriel::platform {

namespace {

struct Registry {
    std::mutex mutex;
    std::condition_variable emptied;
    std::vector<detail::StoppableChild*> children;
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

bool register_child(StoppableChild& child) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    if (r.ending) return false;
    r.children.push_back(&child);
    return true;
}

void unregister_child(StoppableChild& child) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    std::erase(r.children, &child);
    if (r.children.empty()) r.emptied.notify_all();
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
