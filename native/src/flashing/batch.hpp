#pragma once

#include "flashing/events.hpp"
#include "flashing/job.hpp"
#include "flashing/job_options.hpp"

#include <asio/awaitable.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace oriel::flashing {

class Runners;

// The most ports one batch takes: each runs its tool on a thread of its own
// with a few descriptors, and a larger list is refused as an argument error.
inline constexpr std::size_t batch_port_limit = 256;

// The argument of flash_batch: one package written to every port of the list.
struct BatchRequest {
    std::vector<std::string> ports;
    JobOptions options;
};

// One port's job of a batch: the single job of flash_esp32 for that port.
struct BatchJob {
    FlashRequest request;
    ProgressSink* progress = nullptr;
    std::stop_token stop;
};

// Called on a job's own thread as it ends: its index, and its error unless it succeeded.
using JobEnded = std::function<void(std::size_t index, const std::optional<Error>& error)>;

// Runs every job at once, each on a thread of its own for as long as its tool
// runs: a fixed pool would hold back every port beyond its size, and the
// request's port limit bounds the threads. The jobs share one package (the
// first job's request names it), read once for all of them. Resolves,
// without holding a thread of the awaiting executor, once every job has
// ended, with each job's error in the order given.
asio::awaitable<std::vector<std::optional<Error>>> run_batch(const Runners& runners, const std::vector<BatchJob>& jobs,
                                                             const JobEnded& ended);

}  // namespace oriel::flashing
