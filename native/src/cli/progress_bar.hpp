#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>

namespace oriel::cli {

// Draws flash events for a person: one redrawn bar on a terminal, one line per
// event when the output goes to a file or pipe. On a terminal the last
// message of the connecting stage (the board's chip and MAC, once known)
// stays on screen above the bar. Below the completion line comes the time the
// board took since the bar was made.
class ProgressBar {
public:
    explicit ProgressBar(std::FILE* out);
    void show(std::string_view event, const nlohmann::ordered_json& payload);
    // A line of its own between the bar's lines.
    void note(std::string_view text);
    void finish();
    // Whether the job's completion line has been shown.
    bool completed() const { return completed_; }

private:
    std::FILE* out_;
    bool terminal_;
    bool drawn_ = false;
    bool completed_ = false;
    std::string stage_;  // of the last event drawn
    std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
};

}  // namespace oriel::cli
