#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace oriel::cli {

// What `flash --watch` prints for people, a line at a time, each with its
// port first: the port's arrival, each step of its job (a new stage, a new
// image or a new step within one, not every percentage), its result with the
// board and the time it took, and at the end the totals. Safe to call from any thread.
class WatchLines {
public:
    explicit WatchLines(std::FILE* out) : out_(out) {}

    void appeared(const std::string& port);
    // batch-progress and batch-complete events; others are ignored.
    void show(std::string_view event, const nlohmann::ordered_json& payload);
    // "成功 {n} · 失败 {n}" over every job, then one line per failed job.
    void summary();

private:
    struct Job {
        std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
        std::string stage;
        std::uint32_t image = 0;
        std::string message;  // of the last line printed
    };

    void print(const std::string& line);

    std::FILE* out_;
    std::mutex mutex_;
    std::map<std::string, Job> jobs_;  // by port, while its job runs
    std::size_t succeeded_ = 0;
    std::vector<std::pair<std::string, std::string>> failed_;  // port and failure, one per failed job
};

}  // namespace oriel::cli
