#pragma once

#include "support/child_output.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace oriel::testing {

// The simulated boards of board_sim/, started for one test and ended with it:
// each board a pseudo-terminal that behaves like a chip in its ROM's download
// mode, with its flash and its record of commands in files beside it.
class SimulatedBoards {
public:
    // `specs` as board_sim.py takes them after --board: "esp32", "esp32s3:fault=silent".
    // `flashes`: what board i's flash holds at the start (erased where none is given).
    explicit SimulatedBoards(const std::vector<std::string>& specs, const std::vector<std::string>& extra = {},
                             const std::vector<std::string>& flashes = {}) {
        for (std::size_t i = 0; i < flashes.size(); ++i) {
            std::ofstream(dir_.path() / ("ttyESP" + std::to_string(i) + ".flash"), std::ios::binary) << flashes[i];
        }
        std::vector<std::string> args = {"/usr/bin/python3", std::string(SOURCE_ROOT) + "/board_sim/board_sim.py",
                                         "--dir", dir_.path().string()};
        for (const auto& spec : specs) {
            args.push_back("--board");
            args.push_back(spec);
        }
        args.insert(args.end(), extra.begin(), extra.end());
        const auto child = start_with_output(std::move(args));
        if (child.pid < 0) return;
        pid_ = child.pid;
        // One line per board, then "ready".
        std::FILE* lines = child.out;
        char buffer[4096];
        while (std::fgets(buffer, sizeof buffer, lines) != nullptr) {
            std::string line(buffer);
            if (!line.empty() && line.back() == '\n') line.pop_back();
            if (line == "ready") {
                ready_ = true;
                break;
            }
            ports_.push_back(line.substr(0, line.find(' ')));
        }
        out_ = lines;
    }
    SimulatedBoards(const SimulatedBoards&) = delete;
    SimulatedBoards& operator=(const SimulatedBoards&) = delete;
    ~SimulatedBoards() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
        if (out_ != nullptr) std::fclose(out_);
    }

    bool ready() const { return ready_; }
    const std::vector<std::string>& ports() const { return ports_; }
    const TempDir& dir() const { return dir_; }

    // Board i's flash, as it is now.
    std::string flash(std::size_t board) const { return read(ports_.at(board) + ".flash"); }

    // Board i's record: one JSON object per line.
    std::vector<std::string> record(std::size_t board) const {
        std::ifstream in(ports_.at(board) + ".jsonl");
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

private:
    static std::string read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    TempDir dir_;
    pid_t pid_ = -1;
    std::FILE* out_ = nullptr;
    bool ready_ = false;
    std::vector<std::string> ports_;
};

}  // namespace oriel::testing
