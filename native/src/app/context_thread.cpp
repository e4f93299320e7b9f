#include "app/context_thread.hpp"

#include "app/context.hpp"

#include <pthread.h>

#include <cstring>
#include <exception>
#include <optional>

namespace oriel::app {

namespace {

constexpr std::size_t stack_size = 8 * 1024 * 1024;

struct Job {
    std::optional<shell::AppContext> context;
    std::string failure;
};

void* run(void* data) {
    auto& job = *static_cast<Job*>(data);
    try {
        job.context = make_context();
    } catch (const std::exception& e) {
        job.failure = e.what();
    } catch (...) {
        job.failure = "unknown failure";
    }
    return nullptr;
}

}  // namespace

std::expected<shell::AppContext, std::string> make_context_on_large_stack() {
    // std::thread cannot choose its stack size; pthreads can.
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    int error = pthread_attr_setstacksize(&attr, stack_size);
    Job job;
    pthread_t thread{};
    if (error == 0) error = pthread_create(&thread, &attr, run, &job);
    pthread_attr_destroy(&attr);
    if (error != 0) {
        return std::unexpected(std::string("unable to create thread with 8MiB stack: ") + std::strerror(error));
    }
    pthread_join(thread, nullptr);
    if (!job.context) {
        return std::unexpected(
            "failed to create the generated application context: it panicked during creation: " +
            job.failure);
    }
    return std::move(*job.context);
}

}  // namespace oriel::app
