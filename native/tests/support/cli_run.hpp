#pragma once

#include "platform/process.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace oriel::testing {

struct CliRun {
    int status = -1;
    std::vector<std::string> lines;  // standard output
    std::string error_output;
};

// Runs oriel-flint-cli to its end.
inline CliRun run_cli(const std::vector<std::string>& arguments) {
    auto child = platform::ChildProcess::start(CLI_PROGRAM, arguments);
    EXPECT_TRUE(child.has_value()) << child.error();
    if (!child) return {};
    std::string output;
    char buffer[4096];
    while (true) {
        auto read = child->read_output(buffer);
        if (!read || *read == 0) break;
        output.append(buffer, *read);
    }
    CliRun run;
    auto exit = child->wait();
    run.status = exit ? exit->code : -1;
    run.error_output = child->error_output();
#ifdef _WIN32
    // Standard error is a text stream on Windows too.
    for (std::size_t at; (at = run.error_output.find("\r\n")) != std::string::npos;) run.error_output.erase(at, 1);
#endif
    std::istringstream stream(output);
    for (std::string line; std::getline(stream, line);) {
#ifdef _WIN32
        // Standard output is a text stream on Windows: lines end in CR LF there.
        if (line.ends_with('\r')) line.pop_back();
#endif
        run.lines.push_back(line);
    }
    return run;
}

}  // namespace oriel::testing
