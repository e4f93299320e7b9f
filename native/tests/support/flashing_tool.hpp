#pragma once

#include "flashing/espflash/locator.hpp"
#include "support/environment.hpp"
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

// The tool's file name where the locator looks: espflash, or espflash.exe on Windows.
using flashing::espflash::tool_file_name;

// Puts the stand-in tool at `where`: a link on POSIX, so it runs from its
// build folder; a copy on Windows, where making links takes a privilege.
inline void install_tool(const fs::path& where) {
    fs::create_directories(where.parent_path());
#ifdef _WIN32
    fs::copy_file(STAND_IN_TOOL, where);
#else
    fs::create_symlink(STAND_IN_TOOL, where);
#endif
}

// Points the stand-in tool at a script and a record file for one test, and
// puts back the variables it found afterwards.
class StandInControl {
public:
    StandInControl()
        : record_(folder_ / "record.jsonl"),
          script_(folder_ / "script.txt"),
          record_variable_("STAND_IN_RECORD", record_.string()),
          script_variable_("STAND_IN_SCRIPT", std::nullopt) {}
    StandInControl(const StandInControl&) = delete;
    StandInControl& operator=(const StandInControl&) = delete;

    void script(const std::string& text) {
        write_file(script_, text);
        script_variable_.assign(script_.string());
    }

    // One entry per tool run: {"program": ..., "args": [...]}.
    std::vector<nlohmann::json> runs() const {
        std::vector<nlohmann::json> runs;
        std::ifstream record(record_, std::ios::binary);
        for (std::string line; std::getline(record, line);) runs.push_back(nlohmann::json::parse(line));
        return runs;
    }

private:
    TempDir folder_;
    fs::path record_;
    fs::path script_;
    ScopedEnvironment record_variable_;
    ScopedEnvironment script_variable_;
};

}  // namespace oriel::testing
