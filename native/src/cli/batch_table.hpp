#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace oriel::cli {

// Shows a batch's events for a person: on a terminal, one line per port
// (stage, percentage, board, time, last message, result) and a totals line,
// redrawn in place; otherwise one plain line per event, with the port first,
// and the totals at the end.
class BatchTable {
public:
    BatchTable(std::FILE* out, const std::vector<std::string>& ports);

    // batch-progress and batch-complete events; others are ignored.
    void show(std::string_view event, const nlohmann::ordered_json& payload);
    // Draws the final state and leaves the cursor below the table.
    void finish();

private:
    using Clock = std::chrono::steady_clock;

    struct Row {
        std::string port;
        std::string stage = "waiting";
        double percentage = 0.0;
        std::string message;
        std::string board;                         // chip and MAC, once the job names them
        std::optional<Clock::time_point> started;  // the job's first event
        std::optional<Clock::duration> took;       // once the job has ended
        std::optional<bool> succeeded;
        std::string result;  // empty until the port's job has ended
    };

    std::string format(const Row& row, std::size_t port_width, std::size_t board_width) const;
    std::string totals() const;
    void draw();

    std::FILE* out_;
    bool terminal_;
    Clock::time_point created_ = Clock::now();
    std::vector<Row> rows_;
    std::size_t drawn_lines_ = 0;
    Clock::time_point last_draw_{};
};

}  // namespace oriel::cli
