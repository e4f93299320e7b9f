#pragma once

#include "error/error.hpp"

#include <cstddef>
#include <expected>
#include <functional>
#include <string>

namespace oriel::platform {

// Runs `work` on a new thread whose stack holds `bytes`, and waits for it
// (std::thread cannot choose its stack size). The error is the system's
// reason the thread could not be started; `work` must not throw.
Result<void> run_on_large_stack(std::size_t bytes, const std::function<void()>& work);

}  // namespace oriel::platform
