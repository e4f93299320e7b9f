#pragma once

#include <nlohmann/json.hpp>

#include <cstdio>
#include <string_view>

namespace oriel::cli {

// Draws flash events for a person: one redrawn bar on a terminal, one line per
// event when the output goes to a file or pipe.
class ProgressBar {
public:
    explicit ProgressBar(std::FILE* out);
    void show(std::string_view event, const nlohmann::json& payload);
    void finish();

private:
    std::FILE* out_;
    bool terminal_;
    bool drawn_ = false;
};

}  // namespace oriel::cli
