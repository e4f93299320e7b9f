#pragma once

// Runs a build of the console companion and reads its standard output as lines.
#include "platform/process.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace oriel::testing {

struct CliRun {
    int status = -1;
    std::vector<std::string> lines;
    std::string error_output;
};

// What a started program printed from now to its end, as lines.
inline std::vector<std::string> remaining_lines(platform::ChildProcess& child, std::string output = {}) {
    char buffer[4096];
    while (true) {
        auto read = child.read_output(buffer);
        if (!read || *read == 0) break;
        output.append(buffer, *read);
    }
    std::vector<std::string> lines;
    std::istringstream stream(output);
    for (std::string line; std::getline(stream, line);) {
#ifdef _WIN32
        // Standard output is a text stream on Windows: lines end in CR LF there.
        if (line.ends_with('\r')) line.pop_back();
#endif
        lines.push_back(line);
    }
    return lines;
}

inline CliRun run_program(const std::filesystem::path& program, const std::vector<std::string>& arguments) {
    auto child = platform::ChildProcess::start(program, arguments);
    EXPECT_TRUE(child.has_value()) << child.error().text;
    if (!child) return {};
    CliRun run;
    run.lines = remaining_lines(*child);
    const auto exit = child->wait();
    run.status = exit ? exit->code : -1;
    run.error_output = child->error_output();
#ifdef _WIN32
    // Standard error is a text stream on Windows too.
    for (std::size_t at; (at = run.error_output.find("\r\n")) != std::string::npos;) run.error_output.erase(at, 1);
#endif
    return run;
}

inline CliRun run_cli(const std::vector<std::string>& arguments) { return run_program(CLI_PROGRAM, arguments); }

}  // namespace oriel::testing
