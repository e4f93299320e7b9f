#pragma once

#include "support/temp_dir.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace oriel::testing {

namespace fs = std::filesystem;

// Puts the stand-in tool at `where` (a link, so it runs from its build folder).
inline void install_tool(const fs::path& where) {
    fs::create_directories(where.parent_path());
    fs::create_symlink(STAND_IN_TOOL, where);
}

// Points the stand-in tool at a script and a record file for one test, and
// restores the environment afterwards.
class StandInControl {
public:
    StandInControl() : record_(folder_ / "record.jsonl"), script_(folder_ / "script.txt") {
        ::setenv("STAND_IN_RECORD", record_.c_str(), 1);
        ::unsetenv("STAND_IN_SCRIPT");
    }
    StandInControl(const StandInControl&) = delete;
    StandInControl& operator=(const StandInControl&) = delete;
    ~StandInControl() {
        ::unsetenv("STAND_IN_RECORD");
        ::unsetenv("STAND_IN_SCRIPT");
    }

    void script(const std::string& text) {
        write_file(script_, text);
        ::setenv("STAND_IN_SCRIPT", script_.c_str(), 1);
    }

    // One entry per tool run: {"program": ..., "args": [...]}.
    std::vector<nlohmann::json> runs() const {
        std::vector<nlohmann::json> runs;
        std::ifstream record(record_);
        for (std::string line; std::getline(record, line);) runs.push_back(nlohmann::json::parse(line));
        return runs;
    }

private:
    TempDir folder_;
    fs::path record_;
    fs::path script_;
};

}  // namespace oriel::testing
