/*
 * Builds the application context on a thread with its own large stack and turns a failure to start
 * or to build into an error result.
 */
#include "app/context_thread.hpp"

#include "app/context.hpp"
#include "platform/large_stack.hpp"

#include <exception>
#include <optional>

namespace oriel::app {

namespace {

// The thread-start message below states this size as 8MiB; change both together.
constexpr std::size_t stack_size = std::size_t{8} * 1024 * 1024;

}  // namespace

Result<shell::AppContext> make_context_on_large_stack() {
    std::optional<shell::AppContext> context;
    std::string failure;
    auto started = platform::run_on_large_stack(stack_size, [&] {
        // An exception leaving a thread's function would end the program, so its text is kept and
        // returned as an error.
        try {
            context = make_context();
        } catch (const std::exception& e) {
            failure = e.what();
        } catch (...) {
            failure = "unknown failure";
        }
    });
    if (!started) return fail(started.error().prefix("unable to create thread with 8MiB stack: "));
    if (!context) {
        return fail(ErrorKind::system,
                    "failed to create the generated application context: it panicked during creation: " + failure);
    }
    return std::move(*context);
}

}  // namespace oriel::app
