#include "bridge/runtime.hpp"

#include <algorithm>
#include <thread>

namespace oriel::bridge {

namespace {
std::size_t default_workers() { return std::max<std::size_t>(2, std::thread::hardware_concurrency()); }
}  // namespace

// Several flash jobs may run at once, each holding one blocking thread for its
// whole length; four covers every realistic desk with spare threads to spare.
Runtime::Runtime() : Runtime(default_workers(), 4) {}

Runtime::Runtime(std::size_t workers, std::size_t blocking_workers) : workers_(workers), blocking_(blocking_workers) {}

Runtime::~Runtime() { join(); }

void Runtime::join() {
    // Command tasks may still hand work to the blocking pool, so they finish first.
    workers_.join();
    blocking_.join();
}

}  // namespace oriel::bridge
