#pragma once

#include "flashing/events.hpp"
#include "flashing/job.hpp"
#include "flashing/locator.hpp"

#include <asio/awaitable.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace oriel::flashing {

// The argument of flash_batch: one package written to every port of the list.
struct BatchRequest {
    std::vector<std::string> ports;
    std::string firmware_path;
    bool include_littlefs = false;
    std::optional<std::uint32_t> custom_baud;
    std::string flasher = std::string(espflash_flasher);
};

// One port's job of a batch: the single job of flash_esp32 for that port.
struct BatchJob {
    FlashRequest request;
    ProgressSink* progress = nullptr;
    std::stop_token stop;
};

// How one port's job ended: its error unless it succeeded, and the board when the job learnt it.
struct JobEnd {
    std::optional<std::string> error;
    std::optional<BoardFacts> board;
};

// Called on a job's own thread as it ends: its index, and how it ended.
using JobEnded = std::function<void(std::size_t index, const JobEnd& end)>;

// Runs every job at once, each on a thread of its own for as long as its tool
// runs: a fixed pool would hold back every port beyond its size. Resolves,
// without holding a thread of the awaiting executor, once every job has
// ended, with how each job ended in the order given.
asio::awaitable<std::vector<JobEnd>> run_batch(const ToolSearchEnvironment& environment,
                                               const std::vector<BatchJob>& jobs, const JobEnded& ended);

}  // namespace oriel::flashing
