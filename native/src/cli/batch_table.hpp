#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace oriel::cli {

// Shows a batch's events for a person: on a terminal, one line per port
// (stage, percentage, last message, result) redrawn in place; otherwise one
// plain line per event, with the port first.
class BatchTable {
public:
    BatchTable(std::FILE* out, const std::vector<std::string>& ports);

    // batch-progress and batch-complete events; others are ignored.
    void show(std::string_view event, const nlohmann::json& payload);
    // Draws the final state and leaves the cursor below the table.
    void finish();

private:
    struct Row {
        std::string port;
        std::string stage = "waiting";
        double percentage = 0.0;
        std::string message;
        std::string result;  // empty until the port's job has ended
    };

    std::string format(const Row& row, std::size_t port_width) const;
    void draw();

    std::FILE* out_;
    bool terminal_;
    std::vector<Row> rows_;
    std::size_t drawn_lines_ = 0;
    std::chrono::steady_clock::time_point last_draw_{};
};

}  // namespace oriel::cli
