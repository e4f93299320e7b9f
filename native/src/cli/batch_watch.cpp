#include "cli/batch_watch.hpp"

#include "cli/batch_flash.hpp"
#include "cli/json_lines.hpp"
#include "cli/session.hpp"
#include "cli/watch_lines.hpp"
#include "platform/termination.hpp"
#include "text/control_escape.hpp"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace oriel::cli {

namespace {

constexpr auto poll_interval = std::chrono::milliseconds(500);
// A port counts as gone once two listings in a row miss it: a board that
// resets after its flash may drop off the bus for a moment, and a single
// missed listing must not flash it again.
constexpr int polls_until_gone = 2;

int interrupts() { return platform::interrupts_counted(); }

// The jobs started so far: which ports are being written, and whether any failed.
class Jobs {
public:
    void started(const std::string& port) {
        std::lock_guard lock(mutex_);
        running_.insert(port);
    }
    void ended(const std::string& port, bool succeeded) {
        std::lock_guard lock(mutex_);
        running_.erase(port);
        if (!succeeded) failed_ = true;
        changed_.notify_all();
    }
    bool running(const std::string& port) const {
        std::lock_guard lock(mutex_);
        return running_.contains(port);
    }
    std::size_t count() const {
        std::lock_guard lock(mutex_);
        return running_.size();
    }
    bool any_failed() const {
        std::lock_guard lock(mutex_);
        return failed_;
    }
    // Waits until no job runs or `give_up` says so, checking it now and then.
    template <class GiveUp>
    void wait_all(GiveUp give_up) {
        std::unique_lock lock(mutex_);
        while (!running_.empty() && !give_up()) changed_.wait_for(lock, std::chrono::milliseconds(50));
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::set<std::string> running_;
    bool failed_ = false;
};

void sleep_unless_interrupted(std::chrono::milliseconds span) {
    const auto until = std::chrono::steady_clock::now() + span;
    while (interrupts() == 0 && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace

int watch_ports(const FlashOptions& options) {
    Jobs jobs;
    WatchLines lines(stdout);
    Session session([&](std::string_view event, std::string_view payload) {
        if (options.json) {
            print_line(event_line(event, payload));
        } else {
            lines.show(event, nlohmann::ordered_json::parse(payload));
        }
    });

    auto present = port_names(session);
    if (!present) {
        std::fprintf(stderr, "%s\n", text::escape_controls_but_line_feeds(present.error().text).c_str());
        return 1;
    }
    // Ports already there are someone else's: only a port that arrives is flashed.
    std::map<std::string, int> known;  // port → listings in a row that missed it
    for (const auto& port : *present) known[port] = 0;
    std::fprintf(stderr, "正在等待新的串口（已有 %zu 个，不会烧录）；按 Ctrl-C 停止\n", present->size());

    // From here Ctrl-C is ours to answer: stop watching, then stop the jobs.
    platform::count_interrupts();
    bool listing_failed = false;
    while (interrupts() == 0) {
        sleep_unless_interrupted(poll_interval);
        if (interrupts() != 0) break;
        auto listed = port_names(session);
        if (!listed) {
            // Said once, not twice a second; the next good listing carries on.
            if (!listing_failed)
                std::fprintf(stderr, "%s\n", text::escape_controls_but_line_feeds(listed.error().text).c_str());
            listing_failed = true;
            continue;
        }
        listing_failed = false;
        const std::set<std::string> now(listed->begin(), listed->end());
        for (auto it = known.begin(); it != known.end();) {
            if (now.contains(it->first)) {
                it->second = 0;
                ++it;
            } else if (++it->second >= polls_until_gone) {
                it = known.erase(it);
            } else {
                ++it;
            }
        }
        for (const auto& port : *listed) {
            if (known.contains(port)) continue;
            known[port] = 0;
            if (jobs.running(port)) continue;  // back during its own job: that job carries on
            jobs.started(port);
            if (!options.json) lines.appeared(port);
            session.call("flash_batch", {{"request", batch_request(options, {port})}},
                         [&jobs, port](const bridge::Answer& answer) { jobs.ended(port, batch_status(answer) == 0); });
        }
    }

    if (jobs.count() > 0) {
        std::fprintf(stderr, "等待 %zu 个进行中的烧录结束；再按一次 Ctrl-C 停止它们\n", jobs.count());
        jobs.wait_all([] { return interrupts() > 1; });
        if (jobs.count() > 0) {
            session.call_and_wait("cancel_batch", nlohmann::ordered_json::object());
            jobs.wait_all([] { return false; });
        }
    }
    if (!options.json) lines.summary();
    return jobs.any_failed() ? 1 : 0;
}

}  // namespace oriel::cli
