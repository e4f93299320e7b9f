#pragma once

#include "error/error.hpp"

#include "shell/app_context.hpp"

#include <expected>
#include <string>

namespace oriel::app {

// Runs make_context() on a short-lived thread with an 8 MiB stack and waits
// for it. The error is the fatal start-up message: the thread could not be
// started, or make_context failed on it.
Result<shell::AppContext> make_context_on_large_stack();

}  // namespace oriel::app
